#include "runframe/check_report.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "runframe/channels.h"
#include "tests/support/unit/scratch_drive.h"

namespace rf {
namespace {

// An input read to its end as a check reads it, in a fresh folder that is
// drive C:; what the check says of it and the exit status.
class DescribeInputTest : public testing_support::ScratchDriveTest {
 protected:
  struct Said {
    std::string text;
    int status;
  };
  // cut_to, when not npos, is the size the file is cut to after it was
  // read and before it is described, as another program may do.
  Said described(const std::string& bytes, std::size_t cut_to = std::string::npos) {
    dir.write("IN.TXT", bytes);
    CheckReport report;
    EXPECT_TRUE(open_input(report, "IN.TXT", 1));
    while (!text_at_end(1)) read_text_line(1);
    if (cut_to != std::string::npos) {
      EXPECT_EQ(::truncate((dir / "IN.TXT").c_str(), static_cast<off_t>(cut_to)), 0);
    }
    describe_input(report, "IN.TXT", 1);
    close_channel(1);
    ::testing::internal::CaptureStdout();
    const int status = report.finish();
    return {::testing::internal::GetCapturedStdout(), status};
  }
};

// The line on the file's line ends names the first line that does not end
// in CR LF, whichever kind of other end comes first.
TEST_F(DescribeInputTest, LineEndsNameTheFirstLineNotEndedByCrLf) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;
  };
  const Case cases[] = {
      {"CR LF alone", "A\r\nB\r\n", "IN.TXT: found, 2 lines, line ends CR LF\n"},
      {"an LF alone before a CR alone", "A\r\nB\nC\r\nD\rE\r\n",
       "IN.TXT: found, 4 lines, line ends mixed (CR LF, LF alone, CR alone), the first not CR LF in line 2\n"},
      {"a CR alone before an LF alone", "A\rB\r\nC\r\nD\nE\r\n",
       "IN.TXT: found, 4 lines, line ends mixed (CR LF, LF alone, CR alone), the first not CR LF in line 1\n"},
      {"CR alone after CR LF", "A\r\nB\r\nC\r", "IN.TXT: found, 3 lines, line ends mixed (CR LF, CR alone), "
                                                "the first not CR LF in line 3\n"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(described(c.bytes).text.find(c.line), std::string::npos) << c.name;
  }
}

// Byte 26 ends the data: a mark at the very end loses nothing; one byte
// after it is a loss; a file cut back to the mark since it was read has no
// size left that tells what followed it.
TEST_F(DescribeInputTest, AnEndOfFileMarkTellsWhatFollowsIt) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t cut_to;
    std::string line;
    int status;
  };
  const Case cases[] = {
      {"mark at the very end", "A\r\n\x1a", std::string::npos, "  byte 26 (end of file mark) at the very end\n", 0},
      {"one byte after the mark", "A\r\n\x1a" "B", std::string::npos,
       "  byte 26 (end of file mark) in line 2 ends the data: 1 byte after it are never read\n", 1},
      {"the mark in a line", "A\r\nBC\x1a" "DE\r\n", std::string::npos,
       "  byte 26 (end of file mark) in line 2 ends the data: 4 bytes after it are never read\n", 1},
      {"file cut back to the mark after it was read", "A\r\n\x1a" "B", 3,
       "  byte 26 (end of file mark) in line 2 ends the data: whatever follows it is never read\n", 0},
  };
  for (const Case& c : cases) {
    const Said said = described(c.bytes, c.cut_to);
    EXPECT_NE(said.text.find(c.line), std::string::npos) << c.name << ":\n" << said.text;
    EXPECT_EQ(said.status, c.status) << c.name;
  }
}

}  // namespace
}  // namespace rf
