// Texts at the longest a text may be (32 767 bytes), met by the built
// programs: catalogue and listing lines of 32 766 bytes are read, one byte
// more fails with 5; a description or an entry line that would pass the
// limit fails with 5. Whatever was written before stays in its file.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

const std::string path_shown = path_message("C:\\A\\descript.ion");
const std::string report_5 = "\r\n" + report(5, 1000);

std::string crlf(const std::string& line) { return line + "\r\n"; }

// A listing line: entry number, two blanks, the description filled to 40, the path.
std::string listing_line(const std::string& number, const std::string& description, const std::string& path) {
  return number + "  " + described(description) + path;
}

// Description records whose cleaned text is exactly `length` characters:
// chunks of letters joined by the single blank the cleaning puts between
// records (a record's text needs two characters to count).
std::string description_records(std::size_t length, std::string& description) {
  std::string records;
  description.clear();
  std::size_t left = length;
  for (std::size_t n = 0; left > 0; ++n) {
    std::size_t chunk = left < 100 ? left : 100;
    if (left - chunk > 0 && left - chunk < 3) chunk -= 3;  // the next record: a blank and two letters at least
    const std::string text = std::to_string(n % 10) + std::string(chunk - 1, static_cast<char>('a' + n % 26));
    records += crlf("3 " + text);
    description += (description.empty() ? "" : " ") + text;
    left -= chunk + (left > chunk ? 1 : 0);
  }
  return records;
}

class LongTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.make_dir("a");
    dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A")}));
  }
  ScratchDir dir;
};

TEST_F(LongTexts, CatalogueLineOfTheLongestLengthIsReadAndOneMoreFails) {
  const std::string first = group("A", "ONE.TXT", "First");
  const std::string second = group("A", "TWO.TXT", "Second");
  for (std::size_t length : {32766u, 32767u}) {
    SCOPED_TRACE(length);
    // A line of no record kind between the groups, read and passed over.
    dir.write("IONFILES.TXT", first + crlf(std::string(length, 'x')) + second);
    const bool existed = dir.exists("a/descript.ion");
    const std::string old = existed ? dir.read("a/descript.ion") : "";
    const ProcessResult run = run_in(dir.path(), descbuild_binary());
    if (length == 32766) {
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.output, descbuild_announcement + path_shown + summary(9, 2));
      EXPECT_EQ(dir.read("a/descript.ion"), "one.txt  First\r\ntwo.txt  Second\r\n");
    } else {
      // The error report puts the file back as the run before left it.
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.output, descbuild_announcement + path_shown + report_5 + "\r\n" + summary(4, 1));
      EXPECT_TRUE(existed);
      EXPECT_EQ(dir.read("a/descript.ion"), old);
    }
  }
}

TEST_F(LongTexts, ListingLineOfTheLongestLengthIsConvertedAndOneMoreFails) {
  const std::string before = crlf(listing_line("  1", "Before", "C:\\TOOLS\\"));
  const std::string after = crlf(listing_line("  3", "After", "C:\\GAMES\\"));
  const std::string before_converted = crlf("/1      /mnt/DOS_C/tools" + std::string(25, ' ') + "Before");
  for (std::size_t length : {32766u, 32767u}) {
    SCOPED_TRACE(length);
    const std::string long_line = listing_line("  2", "Long", "C:\\" + std::string(length - 49, 'P') + "\\");
    ASSERT_EQ(long_line.size(), length);
    dir.write("MAKEDATA.001", before + crlf(long_line) + after);
    const std::string old = dir.exists("filedirg.001") ? dir.read("filedirg.001") : "";
    const ProcessResult run = run_in(dir.path(), listconv_binary());
    EXPECT_EQ(run.exit_status, length == 32766 ? 0 : 1);
    if (length == 32766) {
      EXPECT_EQ(run.output, listconv_announcement);
      EXPECT_EQ(dir.read("filedirg.001"), before_converted +
                                              crlf("/2      /mnt/DOS_C/" + std::string(30, 'p') + "Long") +
                                              crlf("/3      /mnt/DOS_C/games" + std::string(25, ' ') + "After"));
    } else {
      EXPECT_EQ(run.output, listconv_announcement + report_5);
      EXPECT_NE(old, "");
      EXPECT_EQ(dir.read("filedirg.001"), old);
    }
  }
}

// The entry line is the file name field (5 bytes here), two blanks and the
// description: 32 760 characters of description make the longest line.
TEST_F(LongTexts, DescriptionsUpToTheLongestEntryLineAreWrittenWhole) {
  struct Case {
    std::size_t description_length;
    bool written;
  };
  for (const Case& c : {Case{32760, true}, Case{32761, false}, Case{32767, false}}) {
    SCOPED_TRACE(c.description_length);
    std::string description;
    const std::string records = description_records(c.description_length, description);
    ASSERT_EQ(description.size(), c.description_length);
    const std::string first = group("A", "ONE.TXT", "First");
    dir.write("IONFILES.TXT", first + crlf("1 A") + crlf("2 F.TXT") + records + crlf(""));
    const int lines = 4 + 2 + static_cast<int>(std::count(records.begin(), records.end(), '\n')) + 1;
    const std::string old = dir.exists("a/descript.ion") ? dir.read("a/descript.ion") : "";

    const ProcessResult run = run_in(dir.path(), descbuild_binary());

    EXPECT_EQ(run.exit_status, c.written ? 0 : 1);
    if (c.written) {
      EXPECT_EQ(run.output, descbuild_announcement + path_shown + summary(lines, 2));
      EXPECT_EQ(dir.read("a/descript.ion"), "one.txt  First\r\n" + crlf("f.txt  " + description));
    } else {
      // The entry line would pass the limit when it is joined.
      EXPECT_EQ(run.output, descbuild_announcement + path_shown + report_5 + "\r\n" + summary(lines, 1));
      EXPECT_EQ(dir.read("a/descript.ion"), old);
      EXPECT_NE(old, "");
    }
  }
}

TEST_F(LongTexts, DescriptionGrowingPastTheLimitFailsAtItsRecord) {
  std::string description;
  const std::string records = description_records(40000, description);
  const std::string first = group("A", "ONE.TXT", "First");
  dir.write("IONFILES.TXT", first + crlf("1 A") + crlf("2 F.TXT") + records + crlf("") + first);
  // The record that takes the text past 32 767 is the last line read.
  const int failing_record = 1 + static_cast<int>(std::count(description.begin(), description.begin() + 32768, ' '));
  const int lines = 4 + 2 + failing_record;

  const ProcessResult run = run_in(dir.path(), descbuild_binary());

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, descbuild_announcement + path_shown + report_5 + "\r\n" + summary(lines, 1));
  EXPECT_FALSE(dir.exists("a/descript.ion"));
}

}  // namespace
