/*
 * Feeds whole record lines to add_description_record and compares the text that gathers in a
 * Description, mostly from tables of named cases. A Description carries its text and last kept
 * character from one record to the next, so the records of a case run in order on one object, and
 * a new case or charset starts with a new one. The table description_cases serves three tests: the
 * plain cleaning, the agreement of the charsets on ASCII, and the cleaning under an observer.
 * Later tests cover the reset, the length limit and what a DropObserver is told.
 */
#include "descbuild/description.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "runframe/run_error.h"

namespace descbuild {
namespace {

// The expected text is what stands after the last record, so a case also shows what one record
// leaves behind for the next.
struct DescriptionCase {
  const char* name;
  std::vector<std::string> records;  // whole lines, "3" in column 1
  std::string expected;
};

// A record counts only if two characters or more remain after column 2 once trailing blanks are
// gone: "3 x   " adds nothing, not even a separator, while "3  q" adds "q". The test comes before
// the dropping, so "3 \x01\x02" counts and leaves "ab " behind "ab". The separator also becomes
// the last kept character: after "ab-", the record "3 --cd" adds a blank, keeps its first hyphen
// and loses the second, giving "ab- -cd".
const DescriptionCase description_cases[] = {
    {"records joined by one blank", {"3 ab", "3 cd"}, "ab cd"},
    {"ruling runs shrink to one", {"3 ----- Title -----"}, "- Title -"},
    {"blank runs collapse", {"3 a   b"}, "a b"},
    {"leading blanks dropped", {"3    lead"}, "lead"},
    {"repeated equals sign", {"3 A=B==C"}, "A=B=C"},
    {"four more ruling characters", {"3 <<<>>>***___"}, "<>*_"},
    {"other runs stay whole", {"3 a..b!!"}, "a..b!!"},
    {"separating blank breaks a ruling run", {"3 ab-", "3 --cd"}, "ab- -cd"},
    {"ruling run at record starts", {"3 ==", "3 ==x"}, "= =x"},
    {"one-character record between", {"3 ab", "3 x", "3 cd"}, "ab cd"},
    {"tab dropped, not a blank", {"3 a\tb"}, "ab"},
    {"code 130 dropped only", {"3 e\x82 xy"}, "e xy"},
    {"codes 127 and 255 dropped", {"3 a\x7f\xff" "b"}, "ab"},
    {"box drawing closes up", {"3 \xc4\xc4 a \xb3 b"}, "a b"},
    {"record of just 3", {"3"}, ""},
    {"record of two characters", {"3x"}, ""},
    {"two-character record between", {"3 ab", "3x", "3 cd"}, "ab cd"},
    {"one character after column 2", {"3 q"}, ""},
    {"one character and blanks", {"3 ab", "3 x   ", "3 cd"}, "ab cd"},
    {"only blanks", {"3 ab", "3     ", "3 cd"}, "ab cd"},
    {"blank then one letter counts", {"3  q"}, "q"},
    {"blank then one letter joined", {"3 ab", "3  q"}, "ab q"},
    {"control characters leave the separator", {"3 ab", "3 \x01\x02"}, "ab "},
    {"dropped tail keeps the last blank", {"3 ab \t"}, "ab "},
    {"trailing blanks of a record removed", {"3 ab   ", "3 cd"}, "ab cd"},
    {"leading blanks of a later record", {"3 ab", "3    cd"}, "ab cd"},
    {"column 2 is not read", {"3Xab", "3-cd"}, "ab cd"},
    {"case kept", {"3 Read ME"}, "Read ME"},
    {"no records", {}, ""},
    {"all records ignored", {"3", "3 x", "3   "}, ""},
};

TEST(DescriptionTest, CleansAndJoinsRecords) {
  for (const auto& c : description_cases) {
    Description description;
    for (const auto& record : c.records) add_description_record(description, record);
    EXPECT_EQ(description.text, c.expected) << c.name;
  }
}

// Sets the charset before the first record and leaves lacking at nullptr, so beyond ascii the
// encoding is judged record by record.
std::string cleaned(const std::vector<std::string>& records, rf::Charset charset) {
  Description description;
  description.charset = charset;
  for (const auto& record : records) add_description_record(description, record);
  return description.text;
}

// Records of ASCII alone come out the same whatever is kept beyond it.
TEST(DescriptionTest, CharsetsAgreeOnAscii) {
  for (const auto& c : description_cases) {
    const bool ascii = std::all_of(c.records.begin(), c.records.end(), [](const std::string& record) {
      // Where char is signed, bytes from 0x80 up are negative. Cases holding one are skipped,
      // because their expected text has those bytes dropped, which holds for ascii alone.
      return std::all_of(record.begin(), record.end(), [](char ch) { return ch >= 0; });
    });
    if (!ascii) continue;
    EXPECT_EQ(cleaned(c.records, rf::Charset::cp437), c.expected) << c.name;
    EXPECT_EQ(cleaned(c.records, rf::Charset::utf8), c.expected) << c.name;
  }
}

TEST(DescriptionTest, CharactersBeyondAsciiByCharset) {
  // One set of records with the text expected under each charset; the cp437 text is in code page
  // bytes, the utf8 text in UTF-8.
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::string ascii, cp437, utf8;
  };
  // Some literals are split, as in "\x9c" "5", because a hex escape would otherwise take the
  // following digit or letter a to f as its own. In the "für Käthe" record, cp437 turns the letter
  // C3 A4 into byte 84 and the dash E2 80 93, which it lacks, into a plain hyphen. With ascii and
  // no lacking characters the dash is simply dropped, and the blanks around it collapse to one.
  const Case cases[] = {
      {"code page letters", {"3 R\x82sum\x82 \x84 \x9c" "5 \xab"}, "Rsum 5 ", "R\x82sum\x82 \x84 \x9c" "5 \xab",
       "R\xC3\xA9sum\xC3\xA9 \xC3\xA4 \xC2\xA3" "5 \xC2\xBD"},
      {"box drawing runs shrink", {"3 Keen\xc4\xc4\xc4" "episode"}, "Keenepisode", "Keen\xc4" "episode",
       "Keen\xE2\x94\x80" "episode"},
      {"a UTF-8 record is read as UTF-8", {"3 f\xC3\xBCr K\xC3\xA4the \xE2\x80\x93 \xE2\x80\x9CGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9D"},
       "fr Kthe Gre", "f\x81r K\x84the - \"Gr\x81\xE1" "e\"", "f\xC3\xBCr K\xC3\xA4the \xE2\x80\x93 \xE2\x80\x9CGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9D"},
      {"a UTF-8 box drawing run shrinks", {"3 a\xE2\x95\x90\xE2\x95\x90" "b"}, "ab", "a\xCD" "b", "a\xE2\x95\x90" "b"},
      {"records read each on its own", {"3 caf\xC3\xA9", "3 caf\x82"}, "caf caf", "caf\x82 caf\x82",
       "caf\xC3\xA9 caf\xC3\xA9"},
      {"controls and the byte order mark dropped", {"3 \xEF\xBB\xBF" "a\tb\xC2\x85" "c\x7f"}, "abc", "abc", "abc"},
      {"blanks collapse across kept characters", {"3 \x82  \x82"}, "", "\x82 \x82", "\xC3\xA9 \xC3\xA9"},
      {"the last block element shrinks as a ruling run, the shape after it does not",
       {"3 a\xE2\x96\x9F\xE2\x96\x9F" "b\xE2\x96\xA0\xE2\x96\xA0" "c"}, "abc", "ab\xFE\xFE" "c",
       "a\xE2\x96\x9F" "b\xE2\x96\xA0\xE2\x96\xA0" "c"},
      {"the last C1 control dropped, the character after them kept", {"3 a\xC2\x9F" "b\xC2\xA0" "c"}, "abc",
       "ab\xFF" "c", "ab\xC2\xA0" "c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleaned(c.records, rf::Charset::ascii), c.ascii) << c.name;
    EXPECT_EQ(cleaned(c.records, rf::Charset::cp437), c.cp437) << c.name;
    EXPECT_EQ(cleaned(c.records, rf::Charset::utf8), c.utf8) << c.name;
  }
}

// A record of a catalogue read in another charset: code page 437 bytes,
// byte 0 for each character the code page lacks. Every charset reads it
// character by character, ascii too, and a record that happens to be valid
// UTF-8 is not taken for UTF-8.
TEST(DescriptionTest, DecodedRecordsByCharset) {
  struct Case {
    const char* name;
    std::string record;
    // One character for each byte 0 of the record, taken in order from the left.
    std::u32string lacking;
    std::string ascii, cp437, utf8;
  };
  // Records holding byte 0 are built with a length, since a plain literal would end at the first
  // one. In "\0 \0x" the zero in column 1 uses up U+00A0 although that column is not read, so the
  // zero in column 3 stands for the euro sign: utf8 keeps it, the others give "x". In "a\0\0-b"
  // both dashes become hyphens in ascii and cp437 and shrink with the real one to "a-b".
  const Case cases[] = {
      {"Windows punctuation and letters", std::string("3 \0Fast\0 sort \0 by Ren\x82, \0" "5 \0", 30), U"“”–€…",
       "\"Fast\" sort - by Ren, 5 ...", "\"Fast\" sort - by Ren\x82, 5 ...",
       "\xE2\x80\x9C" "Fast\xE2\x80\x9D sort \xE2\x80\x93 by Ren\xC3\xA9, \xE2\x82\xAC" "5 \xE2\x80\xA6"},
      {"code page letters are dropped by ascii alone", "3 \xAE" "caf\x82\xAF", U"", "caf", "\xAE" "caf\x82\xAF",
       "\xC2\xAB" "caf\xC3\xA9\xC2\xBB"},
      {"bytes that look like UTF-8 stay code page 437", "3 \xC3\xA9", U"", "", "\xC3\xA9", "\xE2\x94\x9C\xE2\x8C\x90"},
      {"a character of the first columns is not the record's", std::string("\0 \0x", 4), U"\u00A0€", "x", "x",
       "\xE2\x82\xAC" "x"},
      {"dashes become a ruling run", std::string("3 a\0\0-b", 7), U"–—", "a-b", "a-b", "a\xE2\x80\x93\xE2\x80\x94-b"},
      {"controls beyond ASCII are dropped", std::string("3 a\0b", 5), U"\u0085", "ab", "ab", "ab"},
  };
  for (const Case& c : cases) {
    for (const auto& [charset, expected] : {std::pair{rf::Charset::ascii, c.ascii}, std::pair{rf::Charset::cp437, c.cp437},
                                            std::pair{rf::Charset::utf8, c.utf8}}) {
      Description description;
      description.charset = charset;
      // Only a pointer is stored; the string belongs to the case, which outlives the description.
      description.lacking = &c.lacking;
      add_description_record(description, c.record);
      EXPECT_EQ(description.text, expected) << c.name << ", charset " << static_cast<int>(charset);
    }
  }
}

TEST(DescriptionTest, StartDescriptionForgetsTheLastKeptCharacter) {
  Description description;
  add_description_record(description, "3 ab-");
  // The first record ends in a hyphen and the next begins with one, so a last kept character
  // surviving the reset could show in the text.
  start_description(description);
  // A hyphen after the reset is kept: the last kept character is a blank again.
  add_description_record(description, "3 -x");
  EXPECT_EQ(description.text, "-x");
}

TEST(DescriptionTest, GrowingPastTheTextLimitFailsWithFive) {
  Description description;
  const std::string record = "3 " + std::string(1000, 'x');
  try {
    // No character is lost to collapsing, as x is not a ruling character: the first record adds
    // 1000 characters and each later one 1001 with its separator, 40039 in all if nothing failed.
    for (int i = 0; i < 40; ++i) add_description_record(description, record);
    FAIL() << "no failure at " << description.text.size() << " characters";
  } catch (const rf::RunError& error) {
    EXPECT_EQ(static_cast<int>(error.number), 5);
    // The failing record must not leave a text over the limit behind.
    EXPECT_LE(description.text.size(), rf::max_text_length);
  }
}

// Records what the cleaning says it dropped.
struct RecordedDrops : DropObserver {
  // Copies the view, which need not outlive the call. Each call replaces the last, so only the
  // latest record with losses is held.
  void dropped(const rf::Text&, std::string_view added_text, const std::vector<DroppedRun>& dropped_runs) override {
    added = std::string(added_text);
    runs = dropped_runs;
  }
  // Stays if dropped is never called, which sets that apart from a call whose added text is empty.
  std::string added = "(not told)";
  std::vector<DroppedRun> runs;
};

struct DropCase {
  const char* name;
  std::string before;  // a record cleaned first, unobserved ("" for none)
  std::string record;
  std::string added;   // what the record adds, as told; "(not told)" when nothing is lost
  std::vector<std::tuple<std::size_t, std::size_t, bool>> runs;  // column, length, glued
};

TEST(DescriptionTest, TellsTheObserverWhatItDrops) {
  // Columns count from 1 over the whole line: in "3 R\x82sum\x82" the R is column 3, so the runs
  // start at 4 and 8. The first is glued, between R and s; the second has nothing after it. The
  // added text includes the separator, as in " cd", and that blank keeps the run behind it from
  // being glued.
  const DropCase cases[] = {
      {"tab between letters glues them", "", "3 a\tb", "ab", {{4, 1, true}}},
      {"box drawing run is one run", "", "3 Keen\xC4\xC4" "episode", "Keenepisode", {{7, 2, true}}},
      {"after a blank nothing is glued", "", "3 a \xC4" "b", "a b", {{5, 1, false}}},
      {"at the end nothing is glued", "", "3 ab\x82", "ab", {{5, 1, false}}},
      {"at the start nothing is glued", "", "3 \x82" "ab", "ab", {{3, 1, false}}},
      {"after the separator nothing is glued", "3 ab", "3 \x01" "cd", " cd", {{3, 1, false}}},
      {"two runs in one record", "", "3 R\x82sum\x82", "Rsum", {{4, 1, true}, {8, 1, false}}},
      {"a ruling repeat after the drop still closes up", "", "3 -\xC4-", "-", {{4, 1, true}}},
      {"ruling repeats and blanks are no loss", "", "3 a  ----b", "(not told)", {}},
  };
  for (const auto& c : cases) {
    Description description;
    if (!c.before.empty()) add_description_record(description, c.before);
    RecordedDrops drops;
    add_description_record(description, c.record, &drops);
    EXPECT_EQ(drops.added, c.added) << c.name;
    // Stops here on a different count, as the loop below indexes both lists by the expected size.
    ASSERT_EQ(drops.runs.size(), c.runs.size()) << c.name;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(drops.runs[i].column, std::get<0>(c.runs[i])) << c.name;
      EXPECT_EQ(drops.runs[i].length, std::get<1>(c.runs[i])) << c.name;
      EXPECT_EQ(drops.runs[i].glued, std::get<2>(c.runs[i])) << c.name;
    }
  }
}

// The observed cleaning gives the text the run's cleaning gives.
TEST(DescriptionTest, ObservedCleaningGivesTheSameText) {
  for (const auto& c : description_cases) {
    Description plain, observed;
    RecordedDrops drops;
    for (const auto& record : c.records) {
      add_description_record(plain, record);
      add_description_record(observed, record, &drops);
    }
    EXPECT_EQ(observed.text, plain.text) << c.name;
    // A difference here might not show in the text until a further record is added.
    EXPECT_EQ(observed.last_kept, plain.last_kept) << c.name;
  }
}

}  // namespace
}  // namespace descbuild
