/*
 * Checks the rules for finding host files by DOS names, with literal tables of names and the
 * results they must give. The free functions are called directly. For the index, entries of one
 * folder are added first, then a DOS component is looked up and the chosen entry compared, with
 * nullptr in a table meaning that nothing may be found. Most look-up cases go through one shared
 * helper that takes the look-up method as a parameter. The remaining tests build their own
 * indexes, because they depend on an add after a look-up or on several readings of one folder.
 */
#include "platform/host_names.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using platform::dos_form_of;
using platform::HostNameIndex;

TEST(HostNamesTest, DosFormOfHostNames) {
  struct Case {
    const char* host;
    const char* form;  // nullptr: the name rules reject it
  };
  // The base takes at most eight bytes and the extension three. For "description" the first eight
  // give DESCRIPT, the ninth byte "i" starts the extension, and the result is DESCRIPT.ION;
  // "abcdefghijklm" gives ABCDEFGH.IJK and loses "lm". An empty base or a bare final dot is still
  // a form here (".PRO", "NOEXT."), while "." and ".." have none.
  const Case cases[] = {
      {"readme.txt", "README.TXT"},
      {"MiXeD.Txt", "MIXED.TXT"},
      {"descript.ion", "DESCRIPT.ION"},
      {"description", "DESCRIPT.ION"},    // ninth byte starts the extension
      {"abcdefghij", "ABCDEFGH.IJ"},
      {"abcdefgh", "ABCDEFGH"},
      {"file.html", "FILE.HTM"},           // extension bytes after the third dropped
      {"abcdefghijklm", "ABCDEFGH.IJK"},
      {"noext.", "NOEXT."},
      {".profile", ".PRO"},
      {"\xE4pfel.txt", "\xE4PFEL.TXT"},    // only a to z change case
      {"my file.txt", "MY FILE.TXT"},
      {"archive.tar.gz", nullptr},         // a second "."
      {"abcdefghij.txt", nullptr},         // a long name followed by its own "." (host_form_of finds it)
      {"a+b.txt", nullptr},
      {"semi;colon", nullptr},
      {"star*", nullptr},
      {"tab\there", nullptr},
      {".", nullptr},
      {"..", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> form = dos_form_of(c.host);
    if (c.form) {
      // Both sides are optionals, so a name wrongly rejected shows up as a plain mismatch and no
      // empty optional is read.
      EXPECT_EQ(form, std::optional<std::string>(c.form)) << c.host;
    } else {
      EXPECT_FALSE(form.has_value()) << c.host << " gave " << form.value_or("");
    }
  }
}

// A look-up by DOS name: entry names of one folder, the component, and the
// entry that must be chosen (nullptr: none).
struct LookUpCase {
  // Goes into the failure message, the only sign of which row of a table failed.
  const char* name;
  std::vector<std::string> entries;
  const char* component;
  const char* chosen;
};

// Takes the look-up as a pointer to member, so that one table format serves both find and
// find_own_name, whose signatures are the same. A fresh index for every case keeps entries of one
// row from claiming names in the next.
void expect_chosen(const LookUpCase& c,
                   std::optional<std::string> (HostNameIndex::*look_up)(const std::string&) const) {
  HostNameIndex index;
  // Entries go in as the row lists them, often out of byte order on purpose: the result must
  // depend on the names and not on the order a directory listing returns.
  for (const std::string& entry : c.entries) index.add(entry);
  const std::optional<std::string> chosen = (index.*look_up)(c.component);
  if (c.chosen) {
    EXPECT_EQ(chosen, std::optional<std::string>(c.chosen)) << c.name;
  } else {
    EXPECT_FALSE(chosen.has_value()) << c.name << " gave " << chosen.value_or("");
  }
}

TEST(HostNamesTest, ChoosesExactSpellingElseFirstInByteOrder) {
  // Upper case sorts before lower: of games, Games and GAMES, GAMES keeps the form, Games gets
  // GAMES~2 and games GAMES~3. In the unsigned case both names shorten to FILE.TXT, and 0x61 ("a")
  // must come before 0xE9; compared as signed chars, 0xE9 would be negative and win. Some literals
  // are split, as in "\x93" "b", because b is a hex digit and would otherwise be read as part of
  // the escape.
  const LookUpCase cases[] = {
      {"single match", {"other.txt", "file.txt"}, "FILE.TXT", "file.txt"},
      {"exact spelling wins over earlier ones", {"ABCDEFGH-X", "ABCDEFGH.-X"}, "ABCDEFGH.-X", "ABCDEFGH.-X"},
      {"first in byte order, not listing order", {"file.txt", "File.TXT", "fILE.txt"}, "FILE.TXT", "File.TXT"},
      {"upper-case match against 8.3 form", {"filename", "filenam.e"}, "FILENAM.E", "filenam.e"},
      {"8.3 form of a long name", {"descript.ion.bak", "description"}, "DESCRIPT.ION", "description"},
      {"bytes compare unsigned", {"file.txt\xE9", "file.txta"}, "FILE.TXT", "file.txta"},
      {"no match", {"file.txt", "files.txt"}, "FILE.TX", nullptr},
      {"the first of a shared form keeps it", {"archive_2024", "archive_2023"}, "ARCHIVE_.202", "archive_2023"},
      {"the second gets the tail 2", {"archive_2024", "archive_2023"}, "ARCHIV~2.202", "archive_2024"},
      {"tails count on in byte order", {"archive_2025", "archive_2023", "archive_2024"}, "ARCHIV~3.202", "archive_2025"},
      {"case twins are told apart", {"games", "Games", "GAMES"}, "GAMES~3", "games"},
      {"a tail skips a name an entry has", {"archiv~2.202", "archive_2023", "archive_2024"}, "ARCHIV~3.202", "archive_2024"},
      {"an entry named like a tail is itself", {"archiv~2.202", "archive_2023", "archive_2024"}, "ARCHIV~2.202", "archiv~2.202"},
      {"a tail is no name of a lone entry", {"archive_2023"}, "ARCHIV~2.202", nullptr},
      {"a long name before its dot by its first eight and three", {"PKZIP204G.EXE"}, "PKZIP204.EXE", "PKZIP204G.EXE"},
      {"a name that is its own form keeps it", {"PKZIP204G.EXE", "pkzip204.exe"}, "PKZIP204.EXE", "pkzip204.exe"},
      {"and the longer one gets the tail", {"PKZIP204G.EXE", "pkzip204.exe"}, "PKZIP2~2.EXE", "PKZIP204G.EXE"},
      {"an own form before an earlier long name", {"ABCDEFGH-X", "abcdefgh.-x"}, "ABCDEFGH.-X", "abcdefgh.-x"},
      {"two dots after a long name give no form", {"pkzip204g.tar.gz"}, "PKZIP204.TAR", nullptr},
      {"a UTF-8 name by its code page bytes", {"Caf\xC3\xA9"}, "CAF\x82", "Caf\xC3\xA9"},
      {"a long UTF-8 name by its 8.3 form", {"R\xC3\xA9sum\xC3\xA9s 2024"}, "R\x82SUM\x82S .202", "R\xC3\xA9sum\xC3\xA9s 2024"},
      {"a UTF-8 name still by its own bytes", {"Caf\xC3\xA9"}, "CAF\xC3\xA9", "Caf\xC3\xA9"},
      {"code page bytes on disk are their own name", {"Caf\x82"}, "CAF\x82", "Caf\x82"},
      {"a character the code page lacks keeps the bytes", {"a\xE2\x80\x93" "b"}, "A\xE2\x80\x93" "B", "a\xE2\x80\x93" "b"},
      {"an exact spelling wins over a UTF-8 look-alike", {"Caf\xC3\xA9", "CAF\x82"}, "CAF\x82", "CAF\x82"},
      {"empty directory", {}, "FILE.TXT", nullptr},
  };
  for (const LookUpCase& c : cases) expect_chosen(c, &HostNameIndex::find);
}

TEST(HostNamesTest, OwnNameNeverAShortenedForm) {
  // DESCRIPTION shortens to DESCRIPT.ION, so find would return it for that component, but
  // find_own_name must return nothing. Where only case differs, "Descript.Ion" beats
  // "descript.ion", since D (0x44) sorts before d (0x64).
  const LookUpCase cases[] = {
      {"a longer name is not the file", {"DESCRIPTION", "descriptions"}, "DESCRIPT.ION", nullptr},
      {"the file beside a longer name", {"DESCRIPTION", "descript.ion"}, "DESCRIPT.ION", "descript.ion"},
      {"exact spelling first", {"DESCRIPT.ION", "descript.ion"}, "descript.ion", "descript.ion"},
      {"else without regard to case, first in byte order", {"descript.ion", "Descript.Ion"}, "DESCRIPT.ION",
       "Descript.Ion"},
      {"a tailed name is not the file", {"archive_2023", "archive_2024"}, "ARCHIV~2.202", nullptr},
  };
  for (const LookUpCase& c : cases) expect_chosen(c, &HostNameIndex::find_own_name);
}

// Every entry with an 8.3 form has one DOS name, and that name finds it again.
TEST(HostNamesTest, EachEntryHasOneDosNameThatLeadsBackToIt) {
  // Three forms are shared here. ARCHIVE_2025 sorts first by its capitals and keeps ARCHIVE_.202;
  // archive_2023 gets ~2, and archive_2024 must pass over ~3, which archiv~3.202 has as its own
  // name, and gets ~4. Notes.txt keeps NOTES.TXT before notes.txt, and .pro keeps .PRO before
  // .profile.
  const std::vector<std::string> entries = {"archive_2023", "archive_2024", "ARCHIVE_2025", "archiv~3.202",
                                            "notes.txt",    "Notes.txt",    "archive.tar.gz", ".pro",
                                            ".profile",     "abcdefgh.-x"};
  HostNameIndex index;
  for (const std::string& entry : entries) index.add(entry);
  std::unordered_set<std::string> given;
  for (const std::string& entry : entries) {
    const std::optional<std::string> dos_name = index.dos_name_of(entry);
    if (entry == "archive.tar.gz") {
      EXPECT_FALSE(dos_name.has_value()) << "a name without an 8.3 form has none";
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(dos_name.has_value()) << entry;
    EXPECT_TRUE(given.insert(*dos_name).second) << *dos_name << " given twice";
    // Taking the 8.3 form again must change nothing: this proves that a tailed name too is upper
    // case and within eight and three characters.
    EXPECT_EQ(dos_form_of(*dos_name), dos_name) << *dos_name << " is no DOS name";
    EXPECT_EQ(index.find(*dos_name), std::optional<std::string>(entry)) << *dos_name;
  }
  EXPECT_EQ(index.dos_name_of("archive_2024"), std::optional<std::string>("ARCHIV~4.202"));  // ~3 is an entry's own
  EXPECT_FALSE(index.dos_name_of("missing.txt").has_value());
  // Added after look-ups were made, and its form CAF\x82 is shared with no other entry, so the
  // count of shared forms below stays at three.
  index.add("Caf\xC3\xA9");
  EXPECT_EQ(index.dos_name_of("Caf\xC3\xA9"), std::optional<std::string>("CAF\x82"));

  const std::vector<HostNameIndex::SharedForm> shared = index.shared_forms();
  // Stops the test before the indexing below if the list is shorter. The forms are expected in
  // byte order: "." (0x2E) before "A" before "N".
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_EQ(shared[0].form, ".PRO");
  EXPECT_EQ(shared[1].form, "ARCHIVE_.202");
  EXPECT_EQ(shared[1].keeper, "ARCHIVE_2025");
  ASSERT_EQ(shared[1].others.size(), 2u);
  EXPECT_EQ(shared[1].others[0], std::make_pair(std::string("archive_2023"), std::string("ARCHIV~2.202")));
  EXPECT_EQ(shared[2].form, "NOTES.TXT");
}

// An entry added after a look-up may take a name a tail had.
TEST(HostNamesTest, TailsFollowLaterEntries) {
  HostNameIndex index;
  index.add("archive_2023");
  index.add("archive_2024");
  // Has to run before the next add: it makes the index give out its tails, so the checks after the
  // add show that they are worked out anew and not left from this look-up.
  EXPECT_EQ(index.find("ARCHIV~2.202"), std::optional<std::string>("archive_2024"));
  index.add("archiv~2.202");
  EXPECT_EQ(index.find("ARCHIV~2.202"), std::optional<std::string>("archiv~2.202"));
  EXPECT_EQ(index.dos_name_of("archive_2024"), std::optional<std::string>("ARCHIV~3.202"));
}

// Windows gives every long name a short one: the basis without blanks and
// dots, six characters of it, "~N", three of the extension after the last
// dot; N from 1 in byte order among the names of one stem.
TEST(HostNamesTest, LongNamesByTheirWindowsShortNames) {
  // Gives "Area 0000" to "Area 0011". The padding makes byte order equal number order; without it
  // "Area 0010" would sort before "Area 002". Without the blank the first six characters are
  // AREA00 for all twelve, so 0000 to 0008 take ~1 to ~9, and 0009 becomes AREA0~10, with one
  // character less to stay within eight.
  std::vector<std::string> areas;
  for (int i = 0; i < 12; ++i) areas.push_back("Area 00" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  // Ten names each for the stems AREA0A and AREA0B. Their single-digit numbers cannot meet, but
  // the tenth of both is cut to AREA0 and asks for AREA0~10. "area0a 9" gets it and "area0b 9"
  // moves on to AREA0~11.
  std::vector<std::string> two_stems;
  for (const char* stem : {"area0a ", "area0b "}) {
    for (int i = 0; i < 10; ++i) two_stems.push_back(stem + std::to_string(i));
  }
  // The last dot splits off the extension before the basis is cut: "version 1.2.3" has the
  // extension 3 and the basis VERSION12, cut to VERSIO. In the last rows archive_2023,
  // archive_2024 and archivex2024 share the stem ARCHIV and are numbered 1 to 3; the third, having
  // no dot, is also found with its 8.3 form's extension, as ARCHIV~3.202.
  const LookUpCase cases[] = {
      {"blanks removed", {"Program Files"}, "PROGRA~1", "Program Files"},
      {"with its extension", {"My Notes.txt"}, "MYNOTE~1.TXT", "My Notes.txt"},
      {"no extension without a dot", {"Long Folder Name"}, "LONGFO~1", "Long Folder Name"},
      {"a basis of six or fewer is whole", {"my doc.txt"}, "MYDOC~1.TXT", "my doc.txt"},
      {"a two-character basis", {"a b"}, "AB~1", "a b"},
      {"an extension of four or more: its first three", {"index.html"}, "INDEX~1.HTM", "index.html"},
      {"and its 8.3 form still finds it", {"index.html"}, "INDEX.HTM", "index.html"},
      {"several dots: the last starts the extension", {"archive.tar.gz"}, "ARCHIV~1.GZ", "archive.tar.gz"},
      {"the other dots dropped", {"a.b.c.txt"}, "ABC~1.TXT", "a.b.c.txt"},
      {"dots and blanks between digits", {"version 1.2.3"}, "VERSIO~1.3", "version 1.2.3"},
      {"a leading dot starts no extension", {".profile"}, "PROFIL~1", ".profile"},
      {"a leading dot before another", {".bashrc.bak"}, "BASHRC~1.BAK", ".bashrc.bak"},
      {"characters outside the DOS set as _", {"a+b;c.txt"}, "A_B_C~1.TXT", "a+b;c.txt"},
      {"a character the code page lacks as _", {"a\xE2\x80\x93" "b.txt"}, "A_B~1.TXT", "a\xE2\x80\x93" "b.txt"},
      {"a UTF-8 name by its code page bytes", {"R\xC3\xA9sum\xC3\xA9s 2024"}, "R\x82SUM\x82~1", "R\xC3\xA9sum\xC3\xA9s 2024"},
      {"a valid 8.3 name in lower case has none", {"readme.txt"}, "README~1.TXT", nullptr},
      {"nor one in mixed case", {"ReadMe.Txt"}, "README~1.TXT", nullptr},
      {"nor a code page name", {"Caf\xC3\xA9.doc"}, "CAF\x82~1.DOC", nullptr},
      {"a name of dots only has none", {"..."}, "~1", nullptr},
      {"numbered in byte order", {"My Notes 2.txt", "My Notes 1.txt"}, "MYNOTE~2.TXT", "My Notes 2.txt"},
      {"each extension numbered apart", {"My Notes.txt", "My Notes.doc"}, "MYNOTE~1.TXT", "My Notes.txt"},
      {"a name an entry has is skipped", {"mynote~1.txt", "My Notes.txt"}, "MYNOTE~2.TXT", "My Notes.txt"},
      {"and the entry keeps it", {"mynote~1.txt", "My Notes.txt"}, "MYNOTE~1.TXT", "mynote~1.txt"},
      {"the ninth of one basis", areas, "AREA00~9", "Area 0008"},
      {"the tenth leaves five of the basis", areas, "AREA0~10", "Area 0009"},
      {"and so on", areas, "AREA0~12", "Area 0011"},
      {"no tenth with six", areas, "AREA00~10", nullptr},
      {"a tenth name two stems give: the first stem's", two_stems, "AREA0~10", "area0a 9"},
      {"the other stem's tenth takes the next number", two_stems, "AREA0~11", "area0b 9"},
      {"today's form of a dotless name", {"archive_2023"}, "ARCHIVE_.202", "archive_2023"},
      {"its short name", {"archive_2023"}, "ARCHIV~1", "archive_2023"},
      {"its short name with the 8.3 form's extension", {"archive_2023"}, "ARCHIV~1.202", "archive_2023"},
      {"today's tail before a short name", {"archive_2023", "archive_2024", "archivex2024"}, "ARCHIV~2.202",
       "archive_2024"},
      {"the short name beside it", {"archive_2023", "archive_2024", "archivex2024"}, "ARCHIV~3.202",
       "archivex2024"},
  };
  for (const LookUpCase& c : cases) expect_chosen(c, &HostNameIndex::find);

  HostNameIndex index;
  for (const char* name : {"Program Files", "readme.txt", "mynote~1.txt", "My Notes.txt"}) index.add(name);
  EXPECT_EQ(index.short_name_of("Program Files"), std::optional<std::string>("PROGRA~1"));
  EXPECT_EQ(index.short_name_of("My Notes.txt"), std::optional<std::string>("MYNOTE~2.TXT"));
  EXPECT_FALSE(index.short_name_of("readme.txt").has_value());
  EXPECT_EQ(index.dos_name_of("readme.txt"), std::optional<std::string>("README.TXT"));
  // The ninth byte "F" starts the extension, and the blank stays as the eighth character. The
  // short name PROGRA~1 is a further way to find the entry and does not replace this DOS name.
  EXPECT_EQ(index.dos_name_of("Program Files"), std::optional<std::string>("PROGRAM .FIL")) << "today's DOS name stays";
  EXPECT_TRUE(platform::is_short_name("CAF\x82.DOC"));
  // A dot must be followed by at least one character here, although dos_form_of accepts the same
  // name and gives NOEXT.
  EXPECT_FALSE(platform::is_short_name("noext."));
}

// A later reading of a folder keeps the names its first reading gave; what
// came since takes none of them.
TEST(HostNamesTest, ALaterReadingKeepsTheNamesGivenFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> first, later;
    const char* component;
    const char* chosen;
  };
  // Most rows would come out differently if the later reading stood alone. "descript.ion" is its
  // own 8.3 form and would take it from "descript.ion_a"; "My Notes 0.txt" sorts before "My
  // Notes.txt", blank (0x20) before dot (0x2E), and would get ~1; with archive_2023 gone,
  // archive_2024 would move up to ARCHIVE_.202.
  const Case cases[] = {
      {"the first of a shared form keeps it", {"descript.ion_a", "descript.ion_b"},
       {"descript.ion", "descript.ion_a", "descript.ion_b"}, "DESCRIPT.ION", "descript.ion_a"},
      {"a tail stays", {"descript.ion_a", "descript.ion_b"}, {"descript.ion", "descript.ion_a", "descript.ion_b"},
       "DESCRI~2.ION", "descript.ion_b"},
      {"the new entry takes no tail", {"descript.ion_a", "descript.ion_b"},
       {"descript.ion", "descript.ion_a", "descript.ion_b"}, "DESCRI~3.ION", nullptr},
      {"but its exact spelling", {"descript.ion_a"}, {"descript.ion", "descript.ion_a"}, "descript.ion",
       "descript.ion"},
      {"a case twin takes no name given", {"readme.txt"}, {"ReadMe.txt", "readme.txt"}, "README.TXT", "readme.txt"},
      {"a form nobody had", {"a.txt"}, {"a.txt", "B.txt"}, "B.TXT", "B.txt"},
      {"no short name for what came since", {"a.txt"}, {"a.txt", "My Notes.txt"}, "MYNOTE~1.TXT", nullptr},
      {"a short name stays", {"My Notes.txt"}, {"My Notes 0.txt", "My Notes.txt"}, "MYNOTE~1.TXT", "My Notes.txt"},
      {"an entry gone keeps its name", {"archive_2023", "archive_2024"}, {"archive_2024"}, "ARCHIVE_.202", nullptr},
      {"and the others theirs", {"archive_2023", "archive_2024"}, {"archive_2024"}, "ARCHIV~2.202", "archive_2024"},
  };
  for (const Case& c : cases) {
    HostNameIndex first;
    for (const std::string& entry : c.first) first.add(entry);
    HostNameIndex later;
    for (const std::string& entry : c.later) later.add(entry);
    // Comes after the later reading has all its entries and before its first look-up. The first
    // index is moved from here and not used again.
    later.keep_names_of(std::move(first));
    const std::optional<std::string> chosen = later.find(c.component);
    if (c.chosen) {
      EXPECT_EQ(chosen, std::optional<std::string>(c.chosen)) << c.name;
    } else {
      EXPECT_FALSE(chosen.has_value()) << c.name << " gave " << chosen.value_or("");
    }
  }
  // Three readings: what came in the second keeps its form in the third.
  HostNameIndex first;
  first.add("x");
  HostNameIndex second;
  for (const char* entry : {"x", "readme.txt"}) second.add(entry);
  second.keep_names_of(std::move(first));
  HostNameIndex third;
  for (const char* entry : {"x", "readme.txt", "ReadMe.txt"}) third.add(entry);
  // Names must pass through two hand-overs. ReadMe.txt sorts before readme.txt and would keep
  // README.TXT in a reading on its own, but the second reading already gave that form to
  // readme.txt, so ReadMe.txt is left with no DOS name.
  third.keep_names_of(std::move(second));
  EXPECT_EQ(third.find("README.TXT"), std::optional<std::string>("readme.txt"));
  EXPECT_EQ(third.dos_name_of("readme.txt"), std::optional<std::string>("README.TXT"));
  EXPECT_FALSE(third.dos_name_of("ReadMe.txt").has_value());
  // Still the entries of the very first reading, neither those of the second nor the ones that
  // came since.
  EXPECT_EQ(third.first_reading_names(), std::vector<std::string>{"x"});
}

TEST(HostNamesTest, PathNamesBetweenSeparators) {
  // The doubled and the trailing separator give no empty names. The extra parentheses around the
  // vector are needed: the preprocessor would take the commas inside the braces as separating
  // macro arguments.
  EXPECT_EQ(platform::path_names("C\\GAMES//x\\", "\\/"), (std::vector<std::string>{"C", "GAMES", "x"}));
  // Only the characters passed as separators split, so with "/" alone the backslash stays part of
  // the first name.
  EXPECT_EQ(platform::path_names("a\\b/c", "/"), (std::vector<std::string>{"a\\b", "c"}));
  EXPECT_EQ(platform::path_names("", "/"), std::vector<std::string>{});
  EXPECT_EQ(platform::path_names("///", "/"), std::vector<std::string>{});
}

}  // namespace
