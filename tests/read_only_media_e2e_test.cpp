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

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

bool is_mount_point(const std::string& path) {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::stringstream fields(line);
    std::string id, parent, device, root, mount_point;
    fields >> id >> parent >> device >> root >> mount_point;
    if (mount_point == path) return true;
  }
  return false;
}

// An ISO image of the scratch folder's "cd" folder, mounted read-write by
// fuseiso in the foreground as our child at the folder "mnt".
class CdImage {
 public:
  explicit CdImage(const ScratchDir& dir) : image_(dir / "cd.iso"), mount_point_(dir / "mnt"), dir_(dir) {
    dir.make_dir("mnt");
  }
  ~CdImage() {
    if (daemon_ > 0) unmount();
  }

  // Makes and mounts the image; the reason it could not otherwise.
  std::string mount() {
    const std::string make = find_program("genisoimage"), serve = find_program("fuseiso");
    if (make.empty() || serve.empty()) return "genisoimage or fuseiso is not installed";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "FUSE is missing (/dev/fuse)";
    if (run_process(make, ProcessOptions{}, {"-quiet", "-o", image_, dir_ / "cd"}).exit_status != 0) {
      return "genisoimage could not make the image";
    }
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    daemon_ = start_process(serve, {image_, mount_point_, "-f"}, "", {}, {null, null, null});
    close(null);
    for (int tries = 0; tries < 200; ++tries) {
      if (is_mount_point(mount_point_)) return "";
      int status;
      if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
        daemon_ = -1;
        return "fuseiso could not mount the image (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
      }
      pause_for(0.05);
    }
    unmount();
    return "the FUSE mount did not appear within 10 seconds";
  }

  void unmount() {
    run_process(find_program("fusermount"), ProcessOptions{}, {"-u", "-z", mount_point_});
    for (int tries = 0; tries < 200 && waitpid(daemon_, nullptr, WNOHANG) != daemon_; ++tries) pause_for(0.05);
    if (waitpid(daemon_, nullptr, WNOHANG) == 0) {
      kill(daemon_, SIGKILL);
      waitpid(daemon_, nullptr, 0);
    }
    daemon_ = -1;
  }

  const std::string& mount_point() const { return mount_point_; }

 private:
  std::string image_;
  std::string mount_point_;
  const ScratchDir& dir_;
  pid_t daemon_ = -1;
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
