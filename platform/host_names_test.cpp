/*
 * Checks how a component is matched to an entry of one host folder, from the reduction of a single
 * name to 8.3 up to the tailed names of entries that collide. The look-up tests are tables of
 * folder contents, component and expected entry, run through one helper that builds a fresh index
 * per row. The later tests keep one index across several calls, because tails depend on everything
 * added so far and must be worked out anew after an add. Splitting a path into names is checked
 * last, apart from the index.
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
  // Lengths are counted in bytes from the start: "abcdefghijklm" fills the name with eight, I, J
  // and K become the extension, and the last two are dropped. A leading "." leaves the name part
  // empty, so ".profile" becomes ".PRO".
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
      // Comparing optionals makes a wrongly rejected name a plain mismatch, so the loop goes on to
      // the remaining rows.
      EXPECT_EQ(form, std::optional<std::string>(c.form)) << c.host;
    } else {
      EXPECT_FALSE(form.has_value()) << c.host << " gave " << form.value_or("");
    }
  }
}

// A look-up by DOS name: entry names of one folder, the component, and the
// entry that must be chosen (nullptr: none).
struct LookUpCase {
  const char* name;
  std::vector<std::string> entries;
  const char* component;
  const char* chosen;
};

// The look-up is passed as a member pointer so that find and find_own_name share the same kind of
// table. Entries are added in the order the row lists them, which lets a row show that the listing
// order does not decide the result.
void expect_chosen(const LookUpCase& c,
                   std::optional<std::string> (HostNameIndex::*look_up)(const std::string&) const) {
  HostNameIndex index;
  for (const std::string& entry : c.entries) index.add(entry);
  const std::optional<std::string> chosen = (index.*look_up)(c.component);
  if (c.chosen) {
    EXPECT_EQ(chosen, std::optional<std::string>(c.chosen)) << c.name;
  } else {
    EXPECT_FALSE(chosen.has_value()) << c.name << " gave " << chosen.value_or("");
  }
}

TEST(HostNamesTest, ChoosesExactSpellingElseFirstInByteOrder) {
  // Case twins: in byte order GAMES comes before Games and games, so GAMES keeps the form, Games
  // gets GAMES~2 and games gets GAMES~3. Bytes compare unsigned, so 'a' (0x61) precedes 0xE9;
  // compared as signed values the order would turn round. The long UTF-8 name is cut after
  // conversion to the code page: its first eight characters are then eight bytes, and "202"
  // follows as the extension. Literals are split before "b" and "B" because a hex escape would
  // otherwise take those letters in as further digits.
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
  // The same folders would give an entry through find: "DESCRIPTION" shortens to DESCRIPT.ION, and
  // "archive_2024" has the tail asked for in the last row. Here both must give nothing, since
  // neither entry is spelled that way in any case.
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
  // Three names share ARCHIVE_.202, and "archiv~3.202" occupies a tail they would otherwise use.
  // The upper-case ARCHIVE_2025 sorts first and keeps the form, although its number is the
  // highest.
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
    ASSERT_TRUE(dos_name.has_value()) << entry;
    // insert reports false for a name already in the set, which would mean two entries answer to
    // one DOS name.
    EXPECT_TRUE(given.insert(*dos_name).second) << *dos_name << " given twice";
    // A DOS name must be its own 8.3 form. This also holds tails to the limits: "ARCHIV~2" is
    // shortened to six letters so that the tail still fits in eight bytes.
    EXPECT_EQ(dos_form_of(*dos_name), dos_name) << *dos_name << " is no DOS name";
    EXPECT_EQ(index.find(*dos_name), std::optional<std::string>(entry)) << *dos_name;
  }
  EXPECT_EQ(index.dos_name_of("archive_2024"), std::optional<std::string>("ARCHIV~4.202"));  // ~3 is an entry's own
  EXPECT_FALSE(index.dos_name_of("missing.txt").has_value());
  // Added after tails were handed out. The two UTF-8 bytes of the last letter become the single
  // byte 0x82, which upper-casing leaves alone because it changes a to z only.
  index.add("Caf\xC3\xA9");
  EXPECT_EQ(index.dos_name_of("Caf\xC3\xA9"), std::optional<std::string>("CAF\x82"));

  const std::vector<HostNameIndex::SharedForm> shared = index.shared_forms();
  // The indexing below needs this count, hence an assertion that stops the test. Forms are
  // expected in byte order, "." before "A" before "N".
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
  // Asking here makes the index assign its tails before the next add, so the checks after it would
  // catch tails left over from this state.
  EXPECT_EQ(index.find("ARCHIV~2.202"), std::optional<std::string>("archive_2024"));
  index.add("archiv~2.202");
  EXPECT_EQ(index.find("ARCHIV~2.202"), std::optional<std::string>("archiv~2.202"));
  // The new entry owns ~2 by its own name, so the displaced one moves on to ~3.
  EXPECT_EQ(index.dos_name_of("archive_2024"), std::optional<std::string>("ARCHIV~3.202"));
}

TEST(HostNamesTest, PathNamesBetweenSeparators) {
  // Each character of the second argument separates by itself, and a separator at the end adds no
  // empty name. Case is left as it is.
  EXPECT_EQ(platform::path_names("C\\GAMES//x\\", "\\/"), (std::vector<std::string>{"C", "GAMES", "x"}));
  // With "/" alone as separator, a backslash is an ordinary byte of a name.
  EXPECT_EQ(platform::path_names("a\\b/c", "/"), (std::vector<std::string>{"a\\b", "c"}));
  EXPECT_EQ(platform::path_names("", "/"), std::vector<std::string>{});
  EXPECT_EQ(platform::path_names("///", "/"), std::vector<std::string>{});
}

}  // namespace
