// The run's change watch on what a parent can hand it: SIGIO blocked in
// the signal mask the run inherits, or ignored. The watch hears of a
// change between two visits all the same, and the run answers as it does
// with the signal as it comes by default.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/fifo_writer.h"
#include "tests/support/end_to_end/live_run.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

// How SIGIO is handed to the run: as it comes, blocked or ignored.
enum class Inherited { as_default, blocked, ignored };

// Sets SIGIO as the run is to inherit it for the guard's lifetime: the
// test process is the launcher, and what it holds at the fork goes through
// the exec.
class InheritedIoSignal {
 public:
  explicit InheritedIoSignal(Inherited how) {
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    pthread_sigmask(how == Inherited::blocked ? SIG_BLOCK : SIG_UNBLOCK, &io, &mask_);
    struct sigaction action {};
    action.sa_handler = how == Inherited::ignored ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGIO, &action, &action_);
  }
  ~InheritedIoSignal() {
    sigaction(SIGIO, &action_, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  InheritedIoSignal(const InheritedIoSignal&) = delete;
  InheritedIoSignal& operator=(const InheritedIoSignal&) = delete;

 private:
  sigset_t mask_;
  struct sigaction action_ {};
};

// Whether the signal set on that line of /proc/PID/status ("SigBlk:",
// "SigIgn:") holds SIGIO.
bool holds_io_signal(pid_t pid, const std::string& line_name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(line_name, 0) != 0) continue;
    return (std::stoull(line.substr(line_name.size()), nullptr, 16) >> (SIGIO - 1)) & 1;
  }
  return false;
}

bool wait_for_content(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (; std::chrono::steady_clock::now() < end; pause_for(0.01)) {
    if (dir.exists(name) && dir.read(name) == bytes) return true;
  }
  return false;
}

class WatchWhateverTheRunInherits : public ::testing::TestWithParam<Inherited> {};

// X is visited, left, visited again (from then on watched) and left; then
// another program moves X away and makes a new empty X. The run's next
// visit finds its descript.ion gone (70) and writes nothing into the moved
// folder.
TEST_P(WatchWhateverTheRunInherits, AFolderMovedAndMadeAgainIsSeen) {
  ScratchDir dir;
  dir.make_dir("x");
  dir.make_dir("y");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\X", "X"), folder_line("C", "\\Y", "Y")}));
  ASSERT_EQ(mkfifo((dir / "IONFILES.TXT").c_str(), 0644), 0);
  std::unique_ptr<LiveRun> run;
  {
    InheritedIoSignal launcher(GetParam());
    ASSERT_EQ(holds_io_signal(getpid(), "SigBlk:"), GetParam() == Inherited::blocked);
    ASSERT_EQ(holds_io_signal(getpid(), "SigIgn:"), GetParam() == Inherited::ignored);
    run = std::make_unique<LiveRun>(descbuild_binary(), dir.path(), Input::empty_file);
  }
  FifoWriter catalogue(dir / "IONFILES.TXT");
  catalogue.send(group("X", "A1", "from A") + group("Y", "A2", "from A") + group("X", "A3", "from A") +
                 group("Y", "A4", "from A"));
  const std::string written = "a1  from A\r\na3  from A\r\n";
  // X is closed with both lines once the run is back at Y.
  ASSERT_TRUE(wait_for_content(dir, "x/descript.ion", written));

  ASSERT_EQ(std::rename((dir / "x").c_str(), (dir / "x2").c_str()), 0);
  dir.make_dir("x");
  catalogue.send(group("X", "A5", "from A"));
  catalogue.close_fifo();

  // The report stops the run (exit status 1); the file it made is no
  // longer where it made it, so the moved one is left as the move left it.
  EXPECT_EQ(run->finish(), 1);
  const std::string x_path = path_message("C:\\X\\descript.ion");
  const std::string y_path = path_message("C:\\Y\\descript.ion");
  EXPECT_EQ(run->output(), descbuild_announcement + x_path + y_path + x_path + y_path + x_path + "\r\n" +
                               report(70, 1000) + "\r\n" + summary(20, 4));
  EXPECT_EQ(dir.read("x2/descript.ion"), written);
  EXPECT_FALSE(dir.exists("x/descript.ion"));
}

INSTANTIATE_TEST_SUITE_P(IoSignal, WatchWhateverTheRunInherits,
                         ::testing::Values(Inherited::as_default, Inherited::blocked, Inherited::ignored),
                         [](const ::testing::TestParamInfo<Inherited>& info) {
                           switch (info.param) {
                             case Inherited::as_default: return std::string("AsDefault");
                             case Inherited::blocked: return std::string("Blocked");
                             case Inherited::ignored: return std::string("Ignored");
                           }
                           return std::string();
                         });

}  // namespace
