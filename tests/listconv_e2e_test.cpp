// The built listconv on real listings, output compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::run_process;
using testing_support::ScratchDir;

std::string blanks(std::size_t count) { return std::string(count, ' '); }
std::string described(const std::string& text) { return text + blanks(40 - text.size()); }

ProcessOptions in(const ScratchDir& dir) {
  ProcessOptions options;
  options.working_directory = dir.path();
  options.unset = {"DOS_DRIVE_C"};
  return options;
}

TEST(ListconvEndToEnd, ConvertsTheListingAndStopsAtTheMarker) {
  ScratchDir dir;
  const std::string listing = " 42  " + described("Text editors") + "C:\\TOOLS\\EDIT\\\r\n" +
                              "123" + described("Packers") + "D:\\UTIL\\ARC\\\r\n" +
                              " 43  " + described("Old uploads") + "D:\\SCRAP\\OLD\\\r\n" +
                              "\r\n" +
                              " 44  " + described("Lower drive") + "d:\\SCRAP\\OLD\\\r\n" +
                              "-7   " + described("Minus") + "C:\\TOOLS\\NOTES\nTXT\r\n" +
                              " 45  " + described("Last") + "C:\\\r\n\x1a" +
                              " 46  never converted\r\n";
  dir.write("MAKEDATA.001", listing);
  dir.write("filedirg.001", std::string(2000, 'o'));  // an old listing is replaced

  const auto result = run_process(testing_support::listconv_binary(), in(dir));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "\r\n \xEC Converting MAKEDATA.001 to filedirg.001\r\n");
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
  const auto result = run_process(testing_support::listconv_binary(), in(dir));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(dir.exists("filedirg.001"));
  EXPECT_EQ(dir.read("filedirg.001"), "");
}

TEST(ListconvEndToEnd, MissingListingLeavesTheOldOutputUntouched) {
  ScratchDir dir;
  dir.write("filedirg.001", "old\r\n");
  const auto result = run_process(testing_support::listconv_binary(), in(dir));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            "\r\n \xEC Converting MAKEDATA.001 to filedirg.001\r\n\r\n"
            " \xEC Internal Error 53   Line 1000   Dev 0   <Return>");
  EXPECT_EQ(dir.read("filedirg.001"), "old\r\n");
}

}  // namespace
