#include "descbuild/kept_entries.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace descbuild {
namespace {

using Lines = std::vector<std::string>;

TEST(EntryNameTest, QuotedNamesAreReadWhole) {
  struct Case {
    std::string line;
    std::string name;
  };
  const Case cases[] = {
      {"sort.exe  Sorts lines", "sort.exe"},
      {"\"my notes.txt\"  Personal notes", "my notes.txt"},
      {"\"my notes.txt\"", "my notes.txt"},
      {"\"never closed  x", "never closed  x"},
      {"readme\tA TAB after the name", "readme"},
      {"bare.txt", "bare.txt"},
      {" starts with a blank", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_name_of(c.line), c.name) << c.line;
}

TEST(EntryLinesTest, EveryLineEndAndTheEndOfData) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"CR LF", "a  1\r\nb  2\r\n", {"a  1", "b  2"}},
      {"LF alone", "a  1\nb  2\n", {"a  1", "b  2"}},
      {"CR alone", "a  1\rb  2\r", {"a  1", "b  2"}},
      {"no final line end", "a  1\r\nb  2", {"a  1", "b  2"}},
      {"blank lines are no entries", "\r\na  1\r\n\n  \t \r\n\r\rb  2\n", {"a  1", "b  2"}},
      {"byte 26 ends the data", "a  1\r\n\x1A" "b  2\r\n", {"a  1"}},
      {"byte 26 inside a line", "a  1\x1A" "b\r\n", {"a  1"}},
      {"extended description bytes kept", "a  one\x04\xC2two\\nthree\r\n", {"a  one\x04\xC2two\\nthree"}},
      {"bytes 0 and 128-255 kept", std::string("a  x\0y\x82\r\n", 9), {std::string("a  x\0y\x82", 7)}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_lines_of(c.bytes), c.lines) << c.name;
}

TEST(DescribedNamesTest, NamesMatchAsDosMatchesThem) {
  DescribedNames described;
  for (const char* field : {"sort.exe", "readme.txt  ", "pkzip204.exe", "my notes.txt", "caf\x82.doc"}) {
    described.add(field);
  }
  struct Case {
    const char* entry_name;
    bool described;
  };
  const Case cases[] = {
      {"sort.exe", true},
      {"SORT.EXE", true},
      {"Sort.Exe", true},
      {"readme.txt", true},        // blanks after the catalogue's name do not count
      {"PKZIP204G.EXE", true},     // a long host name by its 8.3 form
      {"pkzip204.zip", false},
      {"my notes.txt", true},
      {"MY NOTES.TXT", true},
      {"my", false},               // the first word of a name with a blank
      {"caf\xC3\xA9.doc", true},   // the host's UTF-8 spelling
      {"sort.ex", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(described.describes(c.entry_name), c.described) << c.entry_name;
  // A group without a file name writes an entry without one, which names it.
  described.add("  ");
  EXPECT_TRUE(described.describes(""));
}

TEST(LinesKeptTest, OnlyEntriesForFilesNotDescribedInTheirOrder) {
  DescribedNames described;
  described.add("one.txt");
  described.add("my notes.txt");
  const Lines old = {"zeta.txt  last by hand", "ONE.TXT  old", "\"my notes.txt\"  old", "\"a b.txt\"  hand",
                     "alpha.txt  first by hand\x04\xC2more"};
  EXPECT_EQ(lines_kept(old, described),
            (Lines{"zeta.txt  last by hand", "\"a b.txt\"  hand", "alpha.txt  first by hand\x04\xC2more"}));
}

// One file reached by two paths gathers what both describe, and so does
// one path whose file the file system numbers anew; each file keeps what it
// held at its first opening, in the order the files were first opened; a
// file with nothing left to keep is not continued.
TEST(KeptEntriesTest, PerFileWhateverPathReachesIt) {
  KeptEntries kept;
  // How a run opens a path: the file is read only when the path is new.
  auto open = [&kept](const rf::Text& path, const std::string& identity, const std::optional<std::string>& bytes) {
    if (!kept.reopened(path)) kept.opened(path, identity, bytes);
  };
  EXPECT_FALSE(kept.reopened("C:\\A\\descript.ion"));
  open("C:\\A\\descript.ion", "1:10", "hand.txt  a\r\none.txt  old\r\ntwo.txt  old\r\n");
  kept.describe("one.txt");
  open("C:\\B\\descript.ion", "1:20", "b.txt  by hand\nbb.txt  old\n");
  kept.describe("x.txt");
  open("C:\\C\\descript.ion", "1:30", "c.txt  old\r\n");
  kept.describe("c.txt");
  open("D:\\descript.ion", "1:10", std::nullopt);
  kept.describe("two.txt");
  open("C:\\B\\descript.ion", "1:99", std::nullopt);
  kept.describe("bb.txt");
  EXPECT_TRUE(kept.reopened("C:\\A\\descript.ion"));
  kept.describe("three.txt");

  const std::vector<KeptEntries::FileToKeep> files = kept.files_to_keep();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "C:\\A\\descript.ion");
  EXPECT_EQ(files[0].lines, Lines{"hand.txt  a"});
  EXPECT_TRUE(files[0].written_now) << "opened last";
  EXPECT_EQ(files[1].path, "C:\\B\\descript.ion");
  EXPECT_EQ(files[1].lines, Lines{"b.txt  by hand"});
  EXPECT_FALSE(files[1].written_now);
}

}  // namespace
}  // namespace descbuild
