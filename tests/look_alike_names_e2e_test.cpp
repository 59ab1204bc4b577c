// The built programs in folders whose host names give one DOS name twice:
// each host folder keeps a DOS name of its own, so a run reads and writes
// the files of the folder it was started in, never those of a look-alike.
#include <string>

#include <gtest/gtest.h>

#include "platform/drive_table.h"
#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

// archive_2023 and archive_2024 both shorten to ARCHIVE_.202; the run is
// started in each of them in turn, with the drive set to their parent.
class LookAlikeFolders : public ::testing::TestWithParam<const char*> {
 protected:
  ScratchDir drive;
  void SetUp() override {
    for (const std::string folder : {"archive_2023", "archive_2024"}) {
      drive.make_dir(folder + "/utils");
      drive.write(folder + "/IONFILES.TXT", group("Utilities", "SORT.EXE", "Sorted in " + folder));
      drive.write(folder + "/FILEDIR.1ST", crlf_lines({folder_line("C", "UTILS", "Utilities")}));
      drive.write(folder + "/MAKEDATA.001", "  1  " + described("Listed in " + folder) + "C:\\TOOLS\\\r\n");
    }
  }
  ProcessResult run(const std::string& program) {
    return run_in(drive / GetParam(), program, {{"DOS_DRIVE_C", drive.path()}});
  }
  std::string other() const { return std::string(GetParam()) == "archive_2023" ? "archive_2024" : "archive_2023"; }
};

TEST_P(LookAlikeFolders, DescbuildReadsAndWritesItsOwnFolder) {
  const ProcessResult result = run(descbuild_binary());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(drive.read(std::string(GetParam()) + "/utils/descript.ion"),
            "sort.exe  Sorted in " + std::string(GetParam()) + "\r\n");
  EXPECT_FALSE(drive.exists(other() + "/utils/descript.ion"));
}

TEST_P(LookAlikeFolders, ListconvReadsAndWritesItsOwnFolder) {
  const ProcessResult result = run(listconv_binary());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_NE(drive.read(std::string(GetParam()) + "/filedirg.001").find("Listed in " + std::string(GetParam())),
            std::string::npos);
  EXPECT_FALSE(drive.exists(other() + "/filedirg.001"));
}

// Folders named in UTF-8, as a copy to Linux names them, are found by the
// code page 437 names a catalogue of the collection gives them, and the
// run finds its own working folder among them.
TEST(Utf8FolderNames, AreFoundByTheirCodePageNames) {
  ScratchDir drive;
  drive.make_dir("Caf\xC3\xA9/R\xC3\xA9sum\xC3\xA9s");
  drive.make_dir("Caf\xC3\xA9/Caf\xC3\xA9");
  drive.write("Caf\xC3\xA9/FILEDIR.1ST", crlf_lines({folder_line("C", "\\CAF\x82\\R\x82SUM\x82S", "Resumes"),
                                                        folder_line("C", "CAF\x82", "Cafe")}));
  drive.write("Caf\xC3\xA9/IONFILES.TXT",
              group("Resumes", "CV.TXT", "Curriculum") + group("Cafe", "MENU.TXT", "Menu"));
  const ProcessResult result = run_in(drive / "Caf\xC3\xA9", descbuild_binary(), {{"DOS_DRIVE_C", drive.path()}});
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(drive.read("Caf\xC3\xA9/R\xC3\xA9sum\xC3\xA9s/descript.ion"), "cv.txt  Curriculum\r\n");
  EXPECT_EQ(drive.read("Caf\xC3\xA9/Caf\xC3\xA9/descript.ion"), "menu.txt  Menu\r\n");
}

// Case twins side by side: each is reached by its own DOS name, and the
// check names them with the DOS names the others have.
TEST(CaseTwins, EachFolderByItsOwnDosNameAndTheCheckNamesThem) {
  ScratchDir dir;
  for (const char* folder : {"GAMES", "Games", "games"}) dir.make_dir(folder);
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\GAMES", "Upper"), folder_line("C", "\\GAMES~2", "Mixed"),
                                        folder_line("C", "\\GAMES~3", "Lower")}));
  dir.write("IONFILES.TXT", group("Upper", "A.EXE", "In GAMES") + group("Mixed", "B.EXE", "In Games") +
                                group("Lower", "C.EXE", "In games"));
  const ProcessResult check = run_in(dir.path(), descbuild_binary(), {}, {"--check"});
  const std::string here = platform::canonical(dir.path());
  EXPECT_NE(check.output.find("\n  C:\\GAMES is " + here + "/GAMES; " + here + "/Games is C:\\GAMES~2, " + here +
                              "/games is C:\\GAMES~3\n"),
            std::string::npos)
      << check.output;
  EXPECT_EQ(check.exit_status, 0) << "nothing is dropped";

  const ProcessResult run = run_in(dir.path(), descbuild_binary());
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(dir.read("GAMES/descript.ion"), "a.exe  In GAMES\r\n");
  EXPECT_EQ(dir.read("Games/descript.ion"), "b.exe  In Games\r\n");
  EXPECT_EQ(dir.read("games/descript.ion"), "c.exe  In games\r\n");
}

// A longer host name whose 8.3 form is the output's name is not the output:
// the run makes its file beside it and leaves it as it was.
TEST(OutputsByTheirOwnName, NeverIntoALongerNameOfTheSameForm) {
  for (const char* longer : {"DESCRIPTION", "descriptions", "description-long"}) {
    ScratchDir dir;
    dir.make_dir("pkg");
    dir.write(std::string("pkg/") + longer, "Package: kept as it is\n");
    dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\PKG", "Package")}));
    dir.write("IONFILES.TXT", group("Package", "README", "Read me"));
    const ProcessResult check = run_in(dir.path(), descbuild_binary(), {}, {"--check"});
    EXPECT_EQ(check.output.find("Existing descript.ion"), std::string::npos) << longer << "\n" << check.output;
    const ProcessResult run = run_in(dir.path(), descbuild_binary());
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(dir.read(std::string("pkg/") + longer), "Package: kept as it is\n") << longer;
    EXPECT_EQ(dir.read("pkg/descript.ion"), "readme  Read me\r\n") << longer;
  }
  ScratchDir dir;
  dir.write("filedirg.0012", "kept\n");
  dir.write("MAKEDATA.001", "  1  " + described("Editors") + "C:\\EDIT\\\r\n");
  const ProcessResult run = run_in(dir.path(), listconv_binary());
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(dir.read("filedirg.0012"), "kept\n");
  EXPECT_TRUE(dir.exists("filedirg.001"));
}

INSTANTIATE_TEST_SUITE_P(BothFolders, LookAlikeFolders, ::testing::Values("archive_2023", "archive_2024"));

}  // namespace
