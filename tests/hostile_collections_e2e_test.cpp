// The built programs on collections and machines that work against them:
// process limits (file size, a working folder deeper than the host's path
// limit; a descriptor limit that is reached is left to the unit tests, as
// the sanitizers of the test build need descriptors of their own; one that
// only the kept files could reach is tried here), inputs that never end or never come (FIFOs, a link to
// /dev/zero), standard output that nobody reads, and a second run writing
// the same folder while the first one is between two visits of it (and a
// program writing it without a lock).
#include <chrono>
#include <csignal>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/fifo_writer.h"
#include "tests/support/end_to_end/live_run.h"
#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

constexpr double generous_seconds = 20;

// The one folder of a small collection: C:\UTILS, one group.
void write_small_collection(const ScratchDir& dir) {
  dir.make_dir("utils");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\UTILS", "Utilities")}));
  dir.write("IONFILES.TXT", group("Utilities", "SORT.EXE", "Sorts"));
}

// ----- process limits -----

struct LimitCase {
  const char* name;
  std::string shell_prelude;  // run by sh before the program takes its place
  std::string output;
  std::string descript_ion;  // what utils/descript.ion holds afterwards
};

void PrintTo(const LimitCase& limit, std::ostream* out) { *out << limit.name; }

class ProcessLimit : public ::testing::TestWithParam<LimitCase> {};

// Fifty folders of 100 letters: a path of 5 000 bytes, beyond PATH_MAX.
const std::string deep_name(100, 'd');
std::string deep_folders() {
  return "for i in $(seq 50); do mkdir " + deep_name + " && cd -P " + deep_name + " || exit 9; done";
}

TEST_P(ProcessLimit, IsReportedWithItsOwnNumber) {
  ScratchDir dir;
  write_small_collection(dir);
  ProcessOptions options;
  options.working_directory = dir.path();
  options.timeout_seconds = 30;
  // The program takes the place of the shell, limits and working folder kept.
  const ProcessResult run =
      run_process("/bin/sh", options, {"-c", GetParam().shell_prelude + " && exec \"$0\"", descbuild_binary()});
  // Too deep for the scratch folder's own clean-up.
  run_process("/bin/rm", ProcessOptions{}, {"-rf", dir / deep_name});

  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.output, GetParam().output);
  EXPECT_EQ(dir.read("utils/descript.ion"), GetParam().descript_ion);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ProcessLimit,
    ::testing::Values(
        // Nothing fits under a size limit of 0: the last write-out at the
        // close is a full disk, and the shutdown runs again.
        LimitCase{"FileSizeLimitIsAFullDisk", "ulimit -f 0",
                  descbuild_announcement + path_message("C:\\UTILS\\descript.ion") + summary(4, 1) + "\r\n" +
                      report(61, 14465) + "\r\n" + summary(4, 1),
                  ""},
        LimitCase{"WorkingFolderBeyondThePathLimitIsABadName", deep_folders(),
                  descbuild_announcement + "\r\n" + report(64, 1000) + "\r\n" + summary(0, 0), ""}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// A run that visits more folders in turn than its descriptor limit would
// let it hold open: the files it keeps open for their next visit never
// cost it a file. Compared with the same run without the limit.
TEST(DescriptorLimit, ManyFoldersVisitedInTurnFitUnderALowLimit) {
  auto make_collection = [](const ScratchDir& dir) {
    std::vector<std::string> folders;
    std::string catalogue;
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 100; ++i) {
        const std::string name = "F" + std::to_string(100 + i);
        if (round == 0) {
          dir.make_dir(name);
          folders.push_back(folder_line("C", "\\" + name, name));
        }
        catalogue += group(name, "R" + std::to_string(round) + ".TXT", "round " + std::to_string(round));
      }
    }
    dir.write("FILEDIR.1ST", crlf_lines(folders));
    dir.write("IONFILES.TXT", catalogue);
  };
  ScratchDir limited, unlimited;
  make_collection(limited);
  make_collection(unlimited);
  ProcessOptions options;
  options.working_directory = limited.path();
  const ProcessResult low =
      run_process("/bin/sh", options, {"-c", "ulimit -n 64 && exec \"$0\"", descbuild_binary()});
  const ProcessResult free = run_in(unlimited.path(), descbuild_binary());

  EXPECT_EQ(low.exit_status, 0) << low.errors;
  EXPECT_EQ(low.output, free.output);
  EXPECT_NE(low.output.find(summary(800, 200)), std::string::npos) << low.output;
  for (const char* folder : {"F100", "F150", "F199"}) {
    EXPECT_EQ(limited.read(std::string(folder) + "/descript.ion"), unlimited.read(std::string(folder) + "/descript.ion"));
  }
  EXPECT_EQ(limited.read("F199/descript.ion"), "r0.txt  round 0\r\nr1.txt  round 1\r\n");
}

// ----- breaks while the host blocks or spins -----

// The system call the program's main thread is blocked in, -1 while it
// runs (from /proc/PID/syscall).
long blocked_in(pid_t pid) {
  std::ifstream state("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(state >> first) || first == "running") return -1;
  try {
    return std::stol(first);
  } catch (const std::exception&) {
    return -1;
  }
}

bool wait_until_blocked_in(const LiveRun& run, long call) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(generous_seconds);
  while (Clock::now() < deadline) {
    if (blocked_in(run.pid()) == call) return true;
    pause_for(0.02);
  }
  return false;
}

bool wait_for_end(LiveRun& run) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(generous_seconds);
  while (run.running() && Clock::now() < deadline) pause_for(0.02);
  return !run.running();
}

struct BreakCase {
  const char* name;
  bool listconv;
  void (*prepare)(const ScratchDir&);
  long blocking_call;  // waited for before the signal; -1 to signal while it runs
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

void make_fifo(const ScratchDir& dir, const std::string& name) {
  if (mkfifo((dir / name).c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + name);
}

// The small collection with one of its inputs replaced by a FIFO, or by a
// link to /dev/zero.
void collection_with_fifo_as(const ScratchDir& dir, const std::string& name) {
  write_small_collection(dir);
  unlink((dir / name).c_str());
  make_fifo(dir, name);
}

void collection_with_endless_device_as(const ScratchDir& dir, const std::string& name) {
  write_small_collection(dir);
  unlink((dir / name).c_str());
  if (symlink("/dev/zero", (dir / name).c_str()) != 0) throw std::runtime_error("symlink " + name);
}

class BreakWhileTheHostWaits : public ::testing::TestWithParam<BreakCase> {};

// One SIGTERM ends the run in the break stop, with no reader or writer to
// help it along.
TEST_P(BreakWhileTheHostWaits, OneSignalEndsTheRun) {
  const BreakCase& c = GetParam();
  ScratchDir dir;
  c.prepare(dir);
  LiveRun run(c.listconv ? listconv_binary() : descbuild_binary(), dir.path(), Input::empty_file);
  ASSERT_TRUE(run.wait_until_ready());
  if (c.blocking_call >= 0) {
    ASSERT_TRUE(wait_until_blocked_in(run, c.blocking_call)) << "never blocked in system call " << c.blocking_call;
  }

  run.signal(SIGTERM);

  EXPECT_TRUE(wait_for_end(run)) << "the break was lost";
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.output().substr(0, 2), "\r\n") << "the announcement was not written out at the break";
  EXPECT_EQ(run.output().substr(run.output().size() - 7), "*Break*");
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, BreakWhileTheHostWaits,
    ::testing::Values(
        BreakCase{"CatalogueIsAFifoNobodyWrites", false,
                  [](const ScratchDir& dir) { collection_with_fifo_as(dir, "IONFILES.TXT"); }, SYS_openat},
        BreakCase{"FolderListIsAFifoNobodyWrites", false,
                  [](const ScratchDir& dir) { collection_with_fifo_as(dir, "FILEDIR.1ST"); }, SYS_openat},
        BreakCase{"ListingIsAFifoNobodyWrites", true,
                  [](const ScratchDir& dir) { collection_with_fifo_as(dir, "MAKEDATA.001"); }, SYS_openat},
        // Bytes 0 are dropped, so the first line never ends.
        BreakCase{"CatalogueIsALinkToDevZero", false,
                  [](const ScratchDir& dir) { collection_with_endless_device_as(dir, "IONFILES.TXT"); }, -1},
        BreakCase{"ListingIsALinkToDevZero", true,
                  [](const ScratchDir& dir) { collection_with_endless_device_as(dir, "MAKEDATA.001"); }, -1}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

// Standard output a pipe that is never read: the run blocks in a write of
// its screen once the pipe is full; a break still ends it, and every
// descript.ion holds whole lines.
TEST(BreakWhileTheScreenIsStuck, OneSignalEndsTheRunWithWholeLines) {
  ScratchDir dir;
  dir.make_dir("a");
  dir.make_dir("b");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A"), folder_line("C", "\\B", "B")}));
  // Each group changes the folder, and each change shows a path: far more
  // than a pipe holds.
  std::string catalogue;
  for (int i = 0; i < 8000; ++i) catalogue += group(i % 2 ? "B" : "A", "F" + std::to_string(i) + ".TXT", "Text");
  dir.write("IONFILES.TXT", catalogue);
  LiveRun run(descbuild_binary(), dir.path(), Input::empty_file);
  ASSERT_TRUE(run.wait_until_ready());
  ASSERT_TRUE(wait_until_blocked_in(run, SYS_write));

  run.signal(SIGTERM);

  EXPECT_TRUE(wait_for_end(run)) << "the break was lost";
  EXPECT_EQ(run.finish(), 0);
  for (const char* file : {"a/descript.ion", "b/descript.ion"}) {
    const std::string lines = dir.read(file);
    EXPECT_FALSE(lines.empty()) << file;
    EXPECT_EQ(lines.substr(lines.size() - 2), "\r\n") << file;
  }
}

// ----- two runs over the same folder -----

struct SecondRunCase {
  const char* name;
  // When run B writes X: after A's first group for X has been read (X
  // still A's current folder), or once A has gone on to folder Y.
  bool after_a_left_x;
  std::string output_a;
  std::string output_b;
  std::string x_lines;
};

void PrintTo(const SecondRunCase& c, std::ostream* out) { *out << c.name; }

class TwoRunsOverOneFolder : public ::testing::TestWithParam<SecondRunCase> {};

// Run A reads its catalogue from a FIFO that the test paces: a group for X,
// one for Y, one for X again. Run B writes X in between. Whichever run
// reports no error has every line it counted in X.
TEST_P(TwoRunsOverOneFolder, NoRunReportsSuccessWithALineMissing) {
  const SecondRunCase& c = GetParam();
  ScratchDir dir;
  dir.make_dir("x");
  dir.make_dir("y");
  dir.make_dir("run-b");
  const std::string folders = crlf_lines({folder_line("C", "\\X", "X"), folder_line("C", "\\Y", "Y")});
  dir.write("FILEDIR.1ST", folders);
  dir.write("run-b/FILEDIR.1ST", folders);
  dir.write("run-b/IONFILES.TXT", group("X", "B1", "from B"));
  make_fifo(dir, "IONFILES.TXT");

  LiveRun run_a(descbuild_binary(), dir.path(), Input::empty_file);
  FifoWriter catalogue(dir / "IONFILES.TXT");
  catalogue.send(group("X", "A1", "from A"));
  // A redirected screen gathers its messages: how far run A is shows in
  // the files it opens.
  ASSERT_TRUE(wait_for_file(dir / "x/descript.ion"));
  if (c.after_a_left_x) {
    catalogue.send(group("Y", "A2", "from A"));
    ASSERT_TRUE(wait_for_file(dir / "y/descript.ion"));
  }

  ProcessOptions options;
  options.working_directory = dir / "run-b";
  options.environment = {{"DOS_DRIVE_C", dir.path()}};
  const ProcessResult run_b = run_process(descbuild_binary(), options);

  if (!c.after_a_left_x) catalogue.send(group("Y", "A2", "from A"));
  catalogue.send(group("X", "A3", "from A"));
  catalogue.close_fifo();

  EXPECT_EQ(run_a.finish(), 0);
  EXPECT_EQ(run_b.exit_status, 0);
  EXPECT_EQ(run_a.output(), c.output_a);
  EXPECT_EQ(run_b.output, c.output_b);
  EXPECT_EQ(dir.read("x/descript.ion"), c.x_lines);
  EXPECT_EQ(dir.read("y/descript.ion"), "a2  from A\r\n");
}

const std::string x_path = path_message("C:\\X\\descript.ion");
const std::string y_path = path_message("C:\\Y\\descript.ion");

// A program that writes without taking a lock is not kept out by the lock
// the run holds on X; the run sees X changed when it comes back, and
// reports it instead of success.
TEST(WriterWithoutALock, BetweenTwoVisitsIsSeenWhenTheRunComesBack) {
  ScratchDir dir;
  dir.make_dir("x");
  dir.make_dir("y");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\X", "X"), folder_line("C", "\\Y", "Y")}));
  make_fifo(dir, "IONFILES.TXT");

  LiveRun run(descbuild_binary(), dir.path(), Input::empty_file);
  FifoWriter catalogue(dir / "IONFILES.TXT");
  catalogue.send(group("X", "A1", "from A") + group("Y", "A2", "from A"));
  // Y's file is opened once X's is closed, with its lines.
  ASSERT_TRUE(wait_for_file(dir / "y/descript.ion"));
  dir.write("x/descript.ion", dir.read("x/descript.ion") + "b1  from B\r\n");
  catalogue.send(group("X", "A3", "from A"));
  catalogue.close_fifo();

  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.output(),
            descbuild_announcement + x_path + y_path + x_path + "\r\n" + report(70, 1000) + "\r\n" + summary(12, 2));
  EXPECT_EQ(dir.read("x/descript.ion"), "a1  from A\r\nb1  from B\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    SecondRun, TwoRunsOverOneFolder,
    ::testing::Values(
        // B finds X locked: its one line is not written, A's are all kept.
        SecondRunCase{"WhileTheFirstHoldsTheFolder", false,
                      descbuild_announcement + x_path + y_path + x_path + summary(12, 3),
                      descbuild_announcement + x_path + "\r\n" + report(70, 1000) + "\r\n" + summary(4, 0),
                      "a1  from A\r\na3  from A\r\n"},
        // A holds X, with its lock, for the whole run once it has opened
        // it: B is refused also after A has gone on to Y.
        SecondRunCase{"BetweenTheFirstsVisits", true,
                      descbuild_announcement + x_path + y_path + x_path + summary(12, 3),
                      descbuild_announcement + x_path + "\r\n" + report(70, 1000) + "\r\n" + summary(4, 0),
                      "a1  from A\r\na3  from A\r\n"}),
    [](const ::testing::TestParamInfo<SecondRunCase>& info) { return std::string(info.param.name); });

}  // namespace
