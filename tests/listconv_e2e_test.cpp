// The built listconv on real listings, output compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using testing_support::blanks;
using testing_support::described;
using testing_support::listconv_announcement;
using testing_support::listconv_binary;
using testing_support::report;
using testing_support::run_in;
using testing_support::ScratchDir;

// One run covers the ordinary entries and the odd ones together, so the expected text also fixes
// their order and shows that an odd line does not stop those after it.
TEST(ListconvEndToEnd, ConvertsTheListingAndStopsAtTheMarker) {
  ScratchDir dir;
  // Entries 43 and 44 differ in their path only by the case of the drive letter, yet only 44 has a
  // line in the expected output. Entry 46 follows the 0x1A byte and must not appear.
  const std::string listing = " 42  " + described("Text editors") + "C:\\TOOLS\\EDIT\\\r\n" +
                              "123" + described("Packers") + "D:\\UTIL\\ARC\\\r\n" +
                              " 43  " + described("Old uploads") + "D:\\SCRAP\\OLD\\\r\n" +
                              "\r\n" +
                              " 44  " + described("Lower drive") + "d:\\SCRAP\\OLD\\\r\n" +
                              "-7   " + described("Minus") + "C:\\TOOLS\\NOTES\nTXT\r\n" +
                              " 45  " + described("Last") + "C:\\\r\n\x1a" +
                              " 46  never converted\r\n";
  dir.write("MAKEDATA.001", listing);
  // At 2000 bytes this is longer than the new output, so any tail left from it would fail the
  // comparison below.
  dir.write("filedirg.001", std::string(2000, 'o'));  // an old listing is replaced

  const auto result = run_in(dir.path(), listconv_binary());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, listconv_announcement);
  // The number field fills 8 columns and the path 41: "/42" takes 5 blanks, and the 21 characters
  // of "/mnt/DOS_C/tools/edit" take 20. The path loses its last character whatever it is, so TXT
  // ends as "tx". The empty line still gives an entry, numbered 0.
  const std::string expected = "/42" + blanks(5) + "/mnt/DOS_C/tools/edit" + blanks(20) + "Text editors\r\n" +
                               "/123" + blanks(4) + "/mnt/DOS_D/util/arc" + blanks(22) + "Packers\r\n" +
                               "/0" + blanks(6) + "/mnt/DOS_" + blanks(32) + "\r\n" +
                               "/44" + blanks(5) + "/mnt/DOS_d/scrap/old" + blanks(21) + "Lower drive\r\n" +
                               // A lone LF is no line end: it stays in the path.
                               "/7" + blanks(6) + "/mnt/DOS_C/tools/notes\ntx" + blanks(16) + "Minus\r\n" +
                               "/45" + blanks(5) + "/mnt/DOS_C" + blanks(31) + "Last\r\n";
  EXPECT_EQ(dir.read("filedirg.001"), expected);
}

TEST(ListconvEndToEnd, EmptyListingGivesEmptyOutput) {
  ScratchDir dir;
  dir.write("makedata.001", "");  // found whatever the case of its host name
  const auto result = run_in(dir.path(), listconv_binary());
  EXPECT_EQ(result.exit_status, 0);
  // Checked apart from the content, because an empty listing must still produce a file.
  EXPECT_TRUE(dir.exists("filedirg.001"));
  EXPECT_EQ(dir.read("filedirg.001"), "");
}

TEST(ListconvEndToEnd, MissingListingLeavesTheOldOutputUntouched) {
  ScratchDir dir;
  // The old output must survive, so the missing listing has to be noticed before this file is
  // replaced.
  dir.write("filedirg.001", "old\r\n");
  const auto result = run_in(dir.path(), listconv_binary());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, listconv_announcement + "\r\n" + report(53, 1000));
  EXPECT_EQ(dir.read("filedirg.001"), "old\r\n");
}

}  // namespace
