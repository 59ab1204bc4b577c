// The built programs on collections and machines that work against them:
// process limits (file size, a working folder deeper than the host's path
// limit; a descriptor limit that is reached is left to the unit tests, as
// the sanitizers of the test build need descriptors of their own; one that
// only the kept files could reach is tried here), inputs that never end or never come (FIFOs, a link to
// /dev/zero), standard output that nobody reads, and a second run writing
// the same folder while the first one is between two visits of it (and a
// program writing it without a lock), and collections whose links, hard
// links, permissions and stacked file systems try to lead a write astray,
// each tried with --check too, which must tell what the run then does.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <tuple>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/fifo_writer.h"
#include "tests/support/end_to_end/live_run.h"
#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/small_disk.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

constexpr double generous_seconds = 20;

int reported_error(const std::string& screen);
void link_or_fail(const std::string& target, const std::string& link);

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

  // Both end in an error report, which removes the descript.ion begun.
  EXPECT_EQ(run.exit_status, 1) << run.errors;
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

// True when the process sleeps (state S in its stat line).
bool asleep(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'S';
}

// Stands for either open call: the kernel's resolving open, or the plain
// one where the kernel lacks the other.
constexpr long an_open = -2;

// Blocked, not just passing through: a run makes other opens on its way
// (a busy machine may catch one of them at the moment of a look), so the
// call must be seen asleep at three looks in a row.
bool wait_until_blocked_in(const LiveRun& run, long call) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(generous_seconds);
  int looks_in_a_row = 0;
  while (Clock::now() < deadline) {
    const long now = blocked_in(run.pid());
    const bool in_call = now == call || (call == an_open && (now == SYS_openat || now == SYS_openat2));
    looks_in_a_row = in_call && asleep(run.pid()) ? looks_in_a_row + 1 : 0;
    if (looks_in_a_row == 3) return true;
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
  EXPECT_EQ(run.finish(), 128 + SIGTERM);
  // A run blocked in its open is past its announcement, which the break
  // writes out; one signalled as soon as it takes signals may be stopped at
  // any step of it (nothing, its line end, the whole announcement).
  const std::string announcement = c.listconv ? listconv_announcement : descbuild_announcement;
  std::vector<std::string> ends = {announcement + "*Break*"};
  if (c.blocking_call < 0) ends.insert(ends.end(), {"*Break*", "\r\n*Break*"});
  EXPECT_NE(std::find(ends.begin(), ends.end(), run.output()), ends.end())
      << "not the announcement written out at the break: " << run.output();
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, BreakWhileTheHostWaits,
    ::testing::Values(
        BreakCase{"CatalogueIsAFifoNobodyWrites", false,
                  [](const ScratchDir& dir) { collection_with_fifo_as(dir, "IONFILES.TXT"); }, an_open},
        BreakCase{"FolderListIsAFifoNobodyWrites", false,
                  [](const ScratchDir& dir) { collection_with_fifo_as(dir, "FILEDIR.1ST"); }, an_open},
        BreakCase{"ListingIsAFifoNobodyWrites", true,
                  [](const ScratchDir& dir) { collection_with_fifo_as(dir, "MAKEDATA.001"); }, an_open},
        // Bytes 0 are dropped, so the first line never ends.
        BreakCase{"CatalogueIsALinkToDevZero", false,
                  [](const ScratchDir& dir) { collection_with_endless_device_as(dir, "IONFILES.TXT"); }, -1},
        BreakCase{"ListingIsALinkToDevZero", true,
                  [](const ScratchDir& dir) { collection_with_endless_device_as(dir, "MAKEDATA.001"); }, -1}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

// Standard output a pipe that is never read: the run blocks in a write of
// its screen once the pipe is full; a break still ends it, and every
// descript.ion it made is removed again.
TEST(BreakWhileTheScreenIsStuck, OneSignalEndsTheRunAndPutsBackWhatItBegan) {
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
  EXPECT_EQ(run.finish(), 128 + SIGTERM);
  for (const char* file : {"a/descript.ion", "b/descript.ion"}) EXPECT_FALSE(dir.exists(file)) << file;
}

// A soft descriptor limit below what the run keeps open: the run raises it
// to the hard one, so the file it wrote first stays open with its lock
// while it goes on through many more folders, and a second run is refused
// it (70) rather than writing it behind the first run's back.
TEST(DescriptorLimit, ALowSoftLimitDoesNotLetAKeptLockGo) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 512) GTEST_SKIP() << "the hard limit is too low";
  ScratchDir dir;
  std::vector<std::string> folders = {folder_line("C", "\\X", "X")};
  std::string catalogue = group("X", "A1", "from A");
  dir.make_dir("x");
  for (int i = 100; i < 250; ++i) {
    const std::string name = "F" + std::to_string(i);
    dir.make_dir(name);
    folders.push_back(folder_line("C", "\\" + name, name));
    catalogue += group(name, "A.TXT", "from A");
  }
  dir.write("FILEDIR.1ST", crlf_lines(folders));
  dir.make_dir("run-b");
  dir.write("run-b/FILEDIR.1ST", crlf_lines({folder_line("C", "\\X", "X")}));
  dir.write("run-b/IONFILES.TXT", group("X", "B1", "from B"));
  make_fifo(dir, "IONFILES.TXT");
  dir.write("limited", "#!/bin/sh\nulimit -Sn 64 && exec '" + descbuild_binary() + "'\n");
  chmod((dir / "limited").c_str(), 0755);

  LiveRun run_a(dir / "limited", dir.path(), Input::empty_file);
  FifoWriter fifo(dir / "IONFILES.TXT");
  fifo.send(catalogue);
  // A redirected screen gathers its messages: how far run A is shows in
  // the files it opens.
  ASSERT_TRUE(wait_for_file(dir / "F249/descript.ion"));
  ProcessOptions options;
  options.working_directory = dir / "run-b";
  options.environment = {{"DOS_DRIVE_C", dir.path()}};
  const ProcessResult run_b = run_process(descbuild_binary(), options);
  fifo.send(group("X", "A3", "from A"));
  fifo.close_fifo();

  EXPECT_EQ(run_a.finish(), 0);
  EXPECT_EQ(reported_error(run_a.output()), 0) << run_a.output();
  EXPECT_EQ(reported_error(run_b.output), 70) << run_b.output;
  EXPECT_EQ(dir.read("x/descript.ion"), "a1  from A\r\na3  from A\r\n");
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
  EXPECT_EQ(run_b.exit_status, 1);
  EXPECT_EQ(run_a.output(), c.output_a);
  EXPECT_EQ(run_b.output, c.output_b);
  EXPECT_EQ(dir.read("x/descript.ion"), c.x_lines);
  EXPECT_EQ(dir.read("y/descript.ion"), "a2  from A\r\n");
}

const std::string x_path = path_message("C:\\X\\descript.ion");
const std::string y_path = path_message("C:\\Y\\descript.ion");

// What another program does to X while the run is at Y, before it comes
// back to X: the run reports it instead of success, and leaves X as the
// other program left it.
struct BetweenVisitsCase {
  const char* name;
  bool unprivileged;  // the run as nobody, for whom permissions count
  void (*change)(const ScratchDir& dir);
  int error;
  // X afterwards, given what the run had written into it before the change.
  bool (*x_as_left)(const std::string& x, const std::string& written);
  // The change mounts a file system over x, taken off again before X is read.
  bool mounts = false;
};

void PrintTo(const BetweenVisitsCase& c, std::ostream* out) { *out << c.name; }

// The change comes at the run's first return to X, or at a later one, when
// the host watches X's way for changes instead of looking at it again.
enum class Return { first, watched };

class BetweenTwoVisits : public ::testing::TestWithParam<std::tuple<BetweenVisitsCase, Return>> {};

// Waits until the file holds the bytes; false after the timeout.
bool wait_for_content(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
  for (const auto end = Clock::now() + std::chrono::seconds(15); Clock::now() < end; pause_for(0.01)) {
    if (dir.exists(name) && dir.read(name) == bytes) return true;
  }
  return false;
}

// A program that writes without taking a lock is not kept out by the lock
// the run holds on X; the run sees X changed when it comes back.
TEST_P(BetweenTwoVisits, AChangeIsSeenWhenTheRunComesBack) {
  const auto& [c, comes_back] = GetParam();
  ScratchDir dir;
  dir.make_dir("x");
  dir.make_dir("y");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\X", "X"), folder_line("C", "\\Y", "Y")}));
  make_fifo(dir, "IONFILES.TXT");
  std::string program = descbuild_binary();
  if (c.unprivileged) {
    if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl is not installed (Debian package acl)";
    // The run as nobody, in a collection nobody may write; X another
    // user's file that everyone may write, until the ACL says otherwise.
    for (const char* folder : {"", "/x", "/y"}) chmod((dir.path() + folder).c_str(), 0777);
    chmod((dir / "IONFILES.TXT").c_str(), 0666);
    dir.write("x/descript.ion", "");
    chmod((dir / "x/descript.ion").c_str(), 0666);
    program = dir / "as-nobody";
    dir.write("as-nobody", "#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup --clear-groups '" +
                               descbuild_binary() + "'\n");
    chmod(program.c_str(), 0755);
  }
  if (c.mounts) {
    dir.make_dir("probe");
    if (mount("none", (dir / "probe").c_str(), "tmpfs", 0, nullptr) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << "); this needs root";
    }
    umount2((dir / "probe").c_str(), MNT_DETACH);
  }

  LiveRun run(program, dir.path(), Input::empty_file);
  FifoWriter catalogue(dir / "IONFILES.TXT");
  catalogue.send(group("X", "A1", "from A") + group("Y", "A2", "from A"));
  // Y's file is opened once X's is closed, with its lines.
  ASSERT_TRUE(wait_for_file(dir / "y/descript.ion"));
  std::string written = "a1  from A\r\n";
  std::string paths = x_path + y_path;
  long groups = 2;
  if (comes_back == Return::watched) {
    // Back at X, then at Y again: X is closed with both lines, and watched.
    catalogue.send(group("X", "A3", "from A") + group("Y", "A4", "from A"));
    written += "a3  from A\r\n";
    ASSERT_TRUE(wait_for_content(dir, "x/descript.ion", written));
    paths += x_path + y_path;
    groups += 2;
  }
  pause_for(0.05);  // beyond the clock tick of file times, so a change shows in them
  c.change(dir);
  catalogue.send(group("X", "A5", "from A"));
  catalogue.close_fifo();

  EXPECT_EQ(run.finish(), 1);
  if (c.mounts) umount2((dir / "x").c_str(), MNT_DETACH);
  EXPECT_EQ(run.output(), descbuild_announcement + paths + x_path + "\r\n" + report(c.error, 1000) + "\r\n" +
                              summary(4 * (groups + 1), groups));
  const std::string x = dir.exists("x/descript.ion") ? dir.read("x/descript.ion") : "<gone>";
  EXPECT_TRUE(c.x_as_left(x, written)) << x;
}

const BetweenVisitsCase between_visits_cases[] = {
    BetweenVisitsCase{"LineAppendedWithoutALock", false,
                      [](const ScratchDir& d) { d.write("x/descript.ion", d.read("x/descript.ion") + "b1  from B\r\n"); },
                      70, [](const std::string& x, const std::string& w) { return x == w + "b1  from B\r\n"; }},
    // The same length, so only the times tell.
    BetweenVisitsCase{"RewrittenToTheSameLength", false,
                      [](const ScratchDir& d) { d.write("x/descript.ion", std::string(d.read("x/descript.ion").size() - 2, 'b') + "\r\n"); },
                      70, [](const std::string& x, const std::string& w) { return x == std::string(w.size() - 2, 'b') + "\r\n"; }},
    // The same length and its modification time set back (as cp -p or
    // rsync -t leave it): only its change time tells.
    BetweenVisitsCase{"RewrittenWithItsTimeSetBack", false,
                      [](const ScratchDir& d) {
                        struct stat before;
                        ASSERT_EQ(stat((d / "x/descript.ion").c_str(), &before), 0);
                        d.write("x/descript.ion", std::string(d.read("x/descript.ion").size() - 2, 'b') + "\r\n");
                        const timespec times[2] = {before.st_atim, before.st_mtim};
                        ASSERT_EQ(utimensat(AT_FDCWD, (d / "x/descript.ion").c_str(), times, 0), 0);
                      },
                      70, [](const std::string& x, const std::string& w) { return x == std::string(w.size() - 2, 'b') + "\r\n"; }},
    // Not made again: the file stays gone, as the other program left it.
    BetweenVisitsCase{"Removed", false, [](const ScratchDir& d) { unlink((d / "x/descript.ion").c_str()); }, 70,
                      [](const std::string& x, const std::string&) { return x == "<gone>"; }},
    BetweenVisitsCase{"ReplacedByAnotherFile", false,
                      [](const ScratchDir& d) {
                        d.write("x/new", "b1  from B\r\n");
                        ASSERT_EQ(rename((d / "x/new").c_str(), (d / "x/descript.ion").c_str()), 0);
                      },
                      70, [](const std::string& x, const std::string&) { return x == "b1  from B\r\n"; }},
    BetweenVisitsCase{"FolderMovedAndMadeAgain", false,
                      [](const ScratchDir& d) {
                        ASSERT_EQ(rename((d / "x").c_str(), (d / "x.old").c_str()), 0);
                        d.make_dir("x");
                      },
                      70, [](const std::string& x, const std::string&) { return x == "<gone>"; }},
    // The file itself unchanged, a link to it in its place: never written
    // through.
    BetweenVisitsCase{"FolderMovedAndALinkToItsFileLeft", false,
                      [](const ScratchDir& d) {
                        ASSERT_EQ(rename((d / "x").c_str(), (d / "x.old").c_str()), 0);
                        d.make_dir("x");
                        link_or_fail("../x.old/descript.ion", d / "x/descript.ion");
                      },
                      75, [](const std::string& x, const std::string& w) { return x == w; }},
    BetweenVisitsCase{"WriteBitsTakenAway", false,
                      [](const ScratchDir& d) { chmod((d / "x/descript.ion").c_str(), 0444); }, 75,
                      [](const std::string& x, const std::string& w) { return x == w; }},
    // The mode bits stay; only the change time tells the kept file.
    BetweenVisitsCase{"WriteTakenAwayByAnAcl", true,
                      [](const ScratchDir& d) {
                        const std::string command = "setfacl -m u:nobody:r-- '" + (d / "x/descript.ion") + "'";
                        ASSERT_EQ(std::system(command.c_str()), 0);
                      },
                      75, [](const std::string& x, const std::string& w) { return x == w; }},
    // A file system mounted over the folder: the kernel's change watch does
    // not tell of it; X beneath it keeps what it had.
    BetweenVisitsCase{"FileSystemMountedOverTheFolder", false,
                      [](const ScratchDir& d) {
                        ASSERT_EQ(mount("none", (d / "x").c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
                      },
                      70, [](const std::string& x, const std::string& w) { return x == w; }, true},
    BetweenVisitsCase{"AnotherFolderBoundOverIt", false,
                      [](const ScratchDir& d) {
                        ASSERT_EQ(mount((d / "y").c_str(), (d / "x").c_str(), nullptr, MS_BIND, nullptr), 0)
                            << std::strerror(errno);
                      },
                      70, [](const std::string& x, const std::string& w) { return x == w; }, true},
};

INSTANTIATE_TEST_SUITE_P(
    Changes, BetweenTwoVisits,
    ::testing::Combine(::testing::ValuesIn(between_visits_cases), ::testing::Values(Return::first, Return::watched)),
    [](const ::testing::TestParamInfo<std::tuple<BetweenVisitsCase, Return>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Return::first ? "AtTheFirstReturn" : "WhileWatched");
    });

// A folder moved out of the drive between two visits, a link to where it
// went put in its place: the return is refused as a path out of the drive
// whether the folder and its DESCRIPT.ION are spelled as their DOS names
// (as on a copied CD) or not, by the kernel's resolving open or the walk.
struct MovedOutCase {
  const char* name;
  const char* spelling;     // the host folder's name for C:\X
  bool without_resolving_open;
};

void PrintTo(const MovedOutCase& c, std::ostream* out) { *out << c.name; }

class FolderMovedOutOfTheDrive : public ::testing::TestWithParam<std::tuple<MovedOutCase, Return>> {};

TEST_P(FolderMovedOutOfTheDrive, IsAPathOutsideTheDriveAtTheReturn) {
  const auto& [c, comes_back] = GetParam();
  ScratchDir dir;
  const std::string x = std::string("c/") + c.spelling;
  dir.make_dir(x);
  dir.write(x + "/DESCRIPT.ION", "");
  dir.make_dir("c/y");
  dir.make_dir("out");
  dir.write("c/FILEDIR.1ST", crlf_lines({folder_line("C", "\\X", "X"), folder_line("C", "\\Y", "Y")}));
  make_fifo(dir, "c/IONFILES.TXT");
  std::string program = descbuild_binary();
  if (c.without_resolving_open) {
    program = dir / "walking";
    dir.write("walking", "#!/bin/sh\nexec '" + without_resolving_open_binary() + "' '" + descbuild_binary() + "'\n");
    chmod(program.c_str(), 0755);
  }

  LiveRun run(program, dir / "c", Input::empty_file);
  FifoWriter catalogue(dir / "c/IONFILES.TXT");
  catalogue.send(group("X", "A1", "from A") + group("Y", "A2", "from A"));
  ASSERT_TRUE(wait_for_file(dir / "c/y/descript.ion"));
  std::string written = "a1  from A\r\n";
  if (comes_back == Return::watched) {
    catalogue.send(group("X", "A3", "from A") + group("Y", "A4", "from A"));
    written += "a3  from A\r\n";
    ASSERT_TRUE(wait_for_content(dir, x + "/DESCRIPT.ION", written));
  }
  pause_for(0.05);
  const std::string moved = dir / (std::string("out/") + c.spelling);
  ASSERT_EQ(rename((dir / x).c_str(), moved.c_str()), 0);
  link_or_fail(moved, dir / x);
  catalogue.send(group("X", "A5", "from A"));
  catalogue.close_fifo();

  // The error report stops the run, which puts back what it had written:
  // the moved file holds what it held before the run, and no later line.
  EXPECT_EQ(run.finish(), 1);
  EXPECT_EQ(reported_error(run.output()), 64) << run.output();
  EXPECT_EQ(dir.read(std::string("out/") + c.spelling + "/DESCRIPT.ION"), "") << "not as it was before the run";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FolderMovedOutOfTheDrive,
    ::testing::Combine(::testing::Values(MovedOutCase{"SpelledAsItsDosName", "X", false},
                                         MovedOutCase{"SpelledInLowerCase", "x", false},
                                         MovedOutCase{"SpelledAsItsDosNameByTheWalk", "X", true},
                                         MovedOutCase{"SpelledInLowerCaseByTheWalk", "x", true}),
                       ::testing::Values(Return::first, Return::watched)),
    [](const ::testing::TestParamInfo<std::tuple<MovedOutCase, Return>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Return::first ? "AtTheFirstReturn" : "WhileWatched");
    });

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

// ----- collections that try to lead a write astray -----

// The error number of the report a run shows, 0 when it shows none.
int reported_error(const std::string& screen) {
  const std::string mark = "Internal Error ";
  const std::size_t at = screen.find(mark);
  return at == std::string::npos ? 0 : std::atoi(screen.c_str() + at + mark.size());
}

// The error number --check says a run meets ("error 75, ..."), 0 for none.
int foreseen_error(const std::string& report) {
  for (std::size_t at = 0; (at = report.find("error ", at)) != std::string::npos; ++at) {
    std::size_t end = at + 6;
    while (end < report.size() && std::isdigit(static_cast<unsigned char>(report[end]))) ++end;
    if (end > at + 6 && end < report.size() && report[end] == ',') return std::atoi(report.c_str() + at + 6);
  }
  return 0;
}

struct HostileCase {
  const char* name;
  bool listconv;
  void (*prepare)(const ScratchDir& dir);
  Environment drives;  // values relative to the scratch folder
  int error;           // the run's report and the check's foresight; 0 for none
  void (*verify)(const ScratchDir& dir);  // what the files hold after the run
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

void link_or_fail(const std::string& target, const std::string& link) {
  if (symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink " + link);
}

void hard_link_or_fail(const std::string& target, const std::string& link) {
  if (::link(target.c_str(), link.c_str()) != 0) throw std::runtime_error("link " + link);
}

// Catalogue groups for folders of the scratch folder as drive C:.
void collection_of(const ScratchDir& dir, const std::vector<std::pair<std::string, std::string>>& folders,
                   const std::string& catalogue) {
  std::vector<std::string> lines;
  for (const auto& [drive_and_path, name] : folders) {
    lines.push_back(folder_line(drive_and_path.substr(0, 1), drive_and_path.substr(2), name));
  }
  dir.write("FILEDIR.1ST", crlf_lines(lines));
  dir.write("IONFILES.TXT", catalogue);
}

const HostileCase hostile_cases[] = {
    // Another name of the output's file, outside every drive, is never
    // written through.
    {"DescriptIonHardLinkedFromOutside", false,
     [](const ScratchDir& d) {
       write_small_collection(d);
       d.write("outside.txt", "not ours\r\n");
       hard_link_or_fail(d / "outside.txt", d / "utils/descript.ion");
     },
     {}, 75, [](const ScratchDir& d) { EXPECT_EQ(d.read("outside.txt"), "not ours\r\n"); }},
    {"FiledirgHardLinkedFromOutside", true,
     [](const ScratchDir& d) {
       copy_examples_into(d);
       d.write("outside.txt", "not ours\r\n");
       hard_link_or_fail(d / "outside.txt", d / "filedirg.001");
     },
     {}, 75, [](const ScratchDir& d) { EXPECT_EQ(d.read("outside.txt"), "not ours\r\n"); }},
    // No write bit is the read-only attribute, for root too.
    {"DescriptIonWithoutWriteBits", false,
     [](const ScratchDir& d) {
       write_small_collection(d);
       d.write("utils/descript.ion", "old.txt  kept\r\n");
       chmod((d / "utils/descript.ion").c_str(), 0444);
     },
     {}, 75, [](const ScratchDir& d) { EXPECT_EQ(d.read("utils/descript.ion"), "old.txt  kept\r\n"); }},
    {"FiledirgWithoutWriteBits", true,
     [](const ScratchDir& d) {
       copy_examples_into(d);
       d.write("filedirg.001", "old\r\n");
       chmod((d / "filedirg.001").c_str(), 0444);
     },
     {}, 75, [](const ScratchDir& d) { EXPECT_EQ(d.read("filedirg.001"), "old\r\n"); }},
    // Two DOS paths to one folder: one file of the run, continued, every
    // line in it.
    {"FolderLinkInsideTheDrive", false,
     [](const ScratchDir& d) {
       d.make_dir("real");
       link_or_fail("real", d / "latest");
       collection_of(d, {{"C:\\LATEST", "Latest"}, {"C:\\REAL", "Real"}},
                     group("Latest", "A.TXT", "first") + group("Real", "B.TXT", "second") +
                         group("Latest", "C.TXT", "third"));
     },
     {}, 0,
     [](const ScratchDir& d) { EXPECT_EQ(d.read("real/descript.ion"), "a.txt  first\r\nb.txt  second\r\nc.txt  third\r\n"); }},
    {"SecondDriveBelowTheFirst", false,
     [](const ScratchDir& d) {
       d.make_dir("sub");
       collection_of(d, {{"C:\\SUB", "Sub"}, {"D:\\", "Root of D"}},
                     group("Sub", "A.TXT", "first") + group("Root of D", "B.TXT", "second"));
     },
     {{"DOS_DRIVE_C", "."}, {"DOS_DRIVE_D", "sub"}}, 0,
     [](const ScratchDir& d) { EXPECT_EQ(d.read("sub/descript.ion"), "a.txt  first\r\nb.txt  second\r\n"); }},
    // An input met as an output is never written.
    {"FolderListIsTheOutput", false,
     [](const ScratchDir& d) {
       write_small_collection(d);
       std::rename((d / "FILEDIR.1ST").c_str(), (d / "utils/descript.ion").c_str());
       link_or_fail("utils/descript.ion", d / "FILEDIR.1ST");
     },
     {}, 75,
     [](const ScratchDir& d) {
       EXPECT_EQ(d.read("utils/descript.ion"), crlf_lines({folder_line("C", "\\UTILS", "Utilities")}));
     }},
    // A folder link that leads round in a loop, or out of the drives.
    {"FolderLinkLoop", false,
     [](const ScratchDir& d) {
       link_or_fail("loop", d / "loop");
       collection_of(d, {{"C:\\LOOP", "Loop"}}, group("Loop", "A.TXT", "first"));
     },
     {}, 64, [](const ScratchDir&) {}},
    {"FolderLinkOutOfTheDrives", false,
     [](const ScratchDir& d) {
       d.make_dir("c");
       d.make_dir("out");
       link_or_fail("../out", d / "c/away");
       d.write("c/FILEDIR.1ST", crlf_lines({folder_line("C", "\\AWAY", "Away")}));
       d.write("c/IONFILES.TXT", group("Away", "A.TXT", "first"));
     },
     {{"DOS_DRIVE_C", "c"}}, 64, [](const ScratchDir& d) { EXPECT_FALSE(d.exists("out/descript.ion")); }},
};

class HostileCollection : public ::testing::TestWithParam<HostileCase> {};

// The check foresees what the run then meets, and the run writes nothing
// it must not.
TEST_P(HostileCollection, CheckAndRunAgreeAndNothingIsWrittenAstray) {
  const HostileCase& c = GetParam();
  ScratchDir dir;
  c.prepare(dir);
  Environment drives;
  for (const auto& [name, value] : c.drives) drives.emplace_back(name, value == "." ? dir.path() : dir / value);
  const std::string working = c.drives.empty() || dir.exists("FILEDIR.1ST") ? dir.path() : dir / "c";
  const std::string program = c.listconv ? listconv_binary() : descbuild_binary();

  const ProcessResult check = run_in(working, program, drives, {"--check"});
  const ProcessResult run = run_in(working, program, drives);

  EXPECT_EQ(run.exit_status, c.error == 0 ? 0 : 1) << run.errors;
  EXPECT_EQ(reported_error(run.output), c.error) << run.output;
  EXPECT_EQ(foreseen_error(check.output), c.error) << check.output;
  EXPECT_EQ(check.exit_status == 0 || check.exit_status == 1, c.error == 0) << check.output;
  c.verify(dir);
}

INSTANTIATE_TEST_SUITE_P(Collections, HostileCollection, ::testing::ValuesIn(hostile_cases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Short runs repeat while another process swaps a real folder with a link
// out of the drive as fast as it can: no run writes outside, and each one
// either writes its line or reports the link (64).
TEST(FolderSwappedWithALink, NeverLeadsARunOutsideTheDrive) {
  ScratchDir dir;
  dir.make_dir("c/d/b");
  dir.make_dir("out");
  link_or_fail("../../out", dir / "c/d/l");
  dir.write("c/FILEDIR.1ST", crlf_lines({folder_line("C", "\\D\\B", "B")}));
  dir.write("c/IONFILES.TXT", group("B", "A.TXT", "a line"));
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    const std::string b = dir / "c/d/b", l = dir / "c/d/l";
    while (!stop) syscall(SYS_renameat2, AT_FDCWD, b.c_str(), AT_FDCWD, l.c_str(), RENAME_EXCHANGE);
  });
  int written = 0, refused = 0;
  std::string others;
  for (int round = 0; round < 200 && (round < 40 || written == 0 || refused == 0); ++round) {
    const ProcessResult run = run_in(dir / "c", descbuild_binary(), {{"DOS_DRIVE_C", dir / "c"}});
    const int error = reported_error(run.output);
    if (error == 0) ++written;
    else if (error == 64) ++refused;
    else others += run.output + "\n";
  }
  stop = true;
  swapper.join();
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << "a run wrote outside the drive";
  EXPECT_GT(written, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(others, "");
}

// A shell loop of rm -f removes descript.ion again and again: the runs
// that make it and then open it carry on with a new one, and none reports
// it missing (53, 67).
TEST(OutputRemovedByAnotherProgram, BetweenCreateAndOpenIsMadeAgain) {
  ScratchDir dir;
  write_small_collection(dir);
  const pid_t remover = fork();
  ASSERT_GE(remover, 0);
  if (remover == 0) {
    execl("/bin/sh", "sh", "-c", ("while :; do rm -f '" + (dir / "utils/descript.ion") + "'; done").c_str(), nullptr);
    _exit(127);
  }
  int missing = 0, written = 0;
  for (int round = 0; round < 200; ++round) {
    const int error = reported_error(run_in(dir.path(), descbuild_binary()).output);
    if (error == 53 || error == 67) ++missing;
    if (error == 0) ++written;
  }
  kill(remover, SIGKILL);
  waitpid(remover, nullptr, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_GT(written, 0);
}

// A stacked file system whose upper layer is full: writing a large file of
// the lower layer needs a copy of it that does not fit, a full disk (61),
// and the lower layer keeps its file.
TEST(StackedFileSystem, FullUpperLayerIsAFullDisk) {
  ScratchDir dir;
  SmallDisk upper_disk(dir / "upper_disk", "256k");
  if (!upper_disk.problem().empty()) GTEST_SKIP() << upper_disk.problem();
  dir.make_dir("upper_disk/upper");
  dir.make_dir("upper_disk/work");
  dir.make_dir("lower/utils");
  dir.make_dir("merged");
  const std::string large(1 << 20, 'x');
  dir.write("lower/utils/descript.ion", large);
  dir.write("lower/FILEDIR.1ST", crlf_lines({folder_line("C", "\\UTILS", "Utilities")}));
  dir.write("lower/IONFILES.TXT", group("Utilities", "SORT.EXE", "Sorts"));
  const std::string options =
      "lowerdir=" + (dir / "lower") + ",upperdir=" + (dir / "upper_disk/upper") + ",workdir=" + (dir / "upper_disk/work");
  if (mount("overlay", (dir / "merged").c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount an overlay file system: " << std::strerror(errno);
  }
  // (A check cannot foresee this: only the copy itself finds the room short.)
  const ProcessResult run = run_in(dir / "merged", descbuild_binary());
  umount2((dir / "merged").c_str(), MNT_DETACH);
  EXPECT_EQ(reported_error(run.output), 61) << run.output;
  EXPECT_EQ(dir.read("lower/utils/descript.ion"), large);
}

}  // namespace
