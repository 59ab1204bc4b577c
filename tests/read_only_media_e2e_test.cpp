// The programs on a medium that cannot be written although its mount says
// it can: a CD image made by genisoimage and mounted read-write through
// FUSE by fuseiso, which answers every create with ENOSYS. The check
// foresees that the folder cannot be written instead of promising a clean
// run, and the run reports the "cannot be written" kind of error (75) with
// the medium named on standard error.
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/fuse_daemon.h"
#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

// An ISO image of the scratch folder's "cd" folder, mounted read-write by
// fuseiso in the foreground as our child at the folder "mnt".
class CdImage {
 public:
  explicit CdImage(const ScratchDir& dir) : image_(dir / "cd.iso"), mount_point_(dir / "mnt"), dir_(dir) {
    dir.make_dir("mnt");
  }
  // Makes and mounts the image; the reason it could not otherwise.
  std::string mount() {
    const std::string make = find_program("genisoimage"), serve = find_program("fuseiso");
    if (make.empty() || serve.empty()) return "genisoimage or fuseiso is not installed";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "FUSE is missing (/dev/fuse)";
    if (run_process(make, ProcessOptions{}, {"-quiet", "-o", image_, dir_ / "cd"}).exit_status != 0) {
      return "genisoimage could not make the image";
    }
    return daemon_.start(serve, {image_, mount_point_, "-f"}, mount_point_);
  }

  const std::string& mount_point() const { return mount_point_; }

 private:
  std::string image_;
  std::string mount_point_;
  const ScratchDir& dir_;
  FuseDaemon daemon_;
};

const std::string medium = "is on an image of read-only media served by FUSE (fuse.fuseiso), which takes no new files";

struct MediumCase {
  const char* name;
  bool listconv;  // listconv in a working folder on the image; descbuild writing into D: there
};

void PrintTo(const MediumCase& c, std::ostream* out) { *out << c.name; }

class ReadOnlyMedium : public ::testing::TestWithParam<MediumCase> {};

TEST_P(ReadOnlyMedium, CheckAndRunSayTheDiskCannotBeWritten) {
  const MediumCase& c = GetParam();
  ScratchDir dir;
  dir.make_dir("cd");
  dir.make_dir("cd/games");
  dir.write("cd/games/chess.exe", "x");
  dir.write("cd/makedata.001", "  1  Text editors                            C:\\TOOLS\\EDIT\\\r\n");
  dir.make_dir("work");
  dir.write("work/FILEDIR.1ST", crlf_lines({folder_line("D", "\\GAMES", "Games")}));
  dir.write("work/IONFILES.TXT", group("Games", "CHESS.EXE", "Chess"));
  CdImage cd(dir);
  const std::string problem = cd.mount();
  if (!problem.empty()) GTEST_SKIP() << problem;
  const std::string working = c.listconv ? cd.mount_point() : dir / "work";
  const std::string program = c.listconv ? listconv_binary() : descbuild_binary();
  const Environment drives = {{"DOS_DRIVE_D", cd.mount_point()}};

  const ProcessResult check = run_in(working, program, drives, {"--check"});
  const ProcessResult run = run_in(working, program, drives);

  // The check foresees the error instead of promising a clean run.
  EXPECT_EQ(check.exit_status, 2) << check.output;
  EXPECT_NE(check.output.find("error 75, Path/File access error"), std::string::npos) << check.output;
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_NE(run.output.find(report(75, 1000)), std::string::npos) << run.output;
  EXPECT_NE(run.errors.find(medium), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Media, ReadOnlyMedium,
                         ::testing::Values(MediumCase{"DescbuildWritingOntoTheImage", false},
                                           MediumCase{"ListconvWorkingOnTheImage", true}),
                         [](const ::testing::TestParamInfo<MediumCase>& info) { return std::string(info.param.name); });

}  // namespace
