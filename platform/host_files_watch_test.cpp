// A file the service keeps open, met again while the change watch holds
// for it: whatever another program changed meanwhile, the service answers
// as a look at the host would, with the watch in use, with it read either
// way, and with it failing or off the file system's word.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file_stamp.h"
#include "platform/host_calls.h"
#include "platform/host_files.h"
#include "tests/support/unit/environment.h"
#include "tests/support/unit/lost_events.h"
#include "tests/support/unit/mounts.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::Access;
using platform::ChangeWatch;
using platform::FileFailure;
using platform::FileStamp;
using platform::FileStatus;
using platform::HostFileService;
using testing_support::MountLoop;
using testing_support::ScopedEnv;
using testing_support::mount_tmpfs;
using testing_support::past_a_mount_look;
using testing_support::unmount_all;
using testing_support::ScratchDir;
using testing_support::WorkingDirectory;

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// What another program does between two visits of C:\X\DESCRIPT.ION (the
// drive's root is `c` below the scratch folder), and the host path the
// output is then, or the failure the open meets.
struct RevisitCase {
  const char* name;
  void (*change)(const ScratchDir& dir);
  const char* now_at;  // below the scratch folder; nullptr when the open fails
  FileFailure failure;
  bool unseen = false;              // nothing the revisit stands on changed: with the watch, no look
  const char* mounted_on = nullptr;  // the change mounts there (taken off after the case, if still on)
};

const RevisitCase revisit_cases[] = {
    {"nothing", [](const ScratchDir&) {}, "c/x/descript.ion", FileFailure::none, true},
    {"a line appended", [](const ScratchDir& d) { d.write("c/x/descript.ion", d.read("c/x/descript.ion") + "b\r\n"); },
     "c/x/descript.ion", FileFailure::none},
    {"replaced",
     [](const ScratchDir& d) {
       d.write("c/x/new", "other\r\n");
       ASSERT_EQ(rename((d / "c/x/new").c_str(), (d / "c/x/descript.ion").c_str()), 0);
     },
     "c/x/descript.ion", FileFailure::none},
    {"removed", [](const ScratchDir& d) { unlink((d / "c/x/descript.ion").c_str()); }, nullptr,
     FileFailure::file_not_found},
    {"made read-only", [](const ScratchDir& d) { chmod((d / "c/x/descript.ion").c_str(), 0444); }, nullptr,
     FileFailure::access_denied},
    {"given a second name",
     [](const ScratchDir& d) { ASSERT_EQ(link((d / "c/x/descript.ion").c_str(), (d / "c/y/hard").c_str()), 0); },
     nullptr, FileFailure::access_denied},
    {"its folder renamed and made again",
     [](const ScratchDir& d) {
       run("mv '" + (d / "c/x") + "' '" + (d / "c/old") + "'");
       d.write("c/x/descript.ion", "new\r\n");
     },
     "c/x/descript.ion", FileFailure::none},
    {"a folder spelled exactly put beside it", [](const ScratchDir& d) { d.write("c/X/descript.ion", "exact\r\n"); },
     "c/X/descript.ion", FileFailure::none},
    {"its folder swapped with a link out of the drive",
     [](const ScratchDir& d) {
       d.write("outside/descript.ion", "victim\r\n");
       run("mv '" + (d / "c/x") + "' '" + (d / "c/old") + "' && ln -s '" + (d / "outside") + "' '" + (d / "c/x") + "'");
     },
     nullptr, FileFailure::bad_name},
    {"the drive's root replaced",
     [](const ScratchDir& d) {
       run("mv '" + (d / "c") + "' '" + (d / "c.old") + "'");
       d.write("c/x/descript.ion", "new root\r\n");
     },
     "c/x/descript.ion", FileFailure::none},
    // Mounts, which the kernel's change notifications do not tell.
    {"a folder outside the drive mounted",
     [](const ScratchDir& d) {
       mount_tmpfs(d / "elsewhere");
       past_a_mount_look();
     },
     "c/x/descript.ion", FileFailure::none, true, "elsewhere"},
    {"a folder outside the drive mounted and unmounted",
     [](const ScratchDir& d) {
       mount_tmpfs(d / "elsewhere");
       unmount_all(d / "elsewhere");
       past_a_mount_look();
     },
     "c/x/descript.ion", FileFailure::none, true, "elsewhere"},
    {"a folder beside its folder mounted",
     [](const ScratchDir& d) {
       mount_tmpfs(d / "c/y");
       past_a_mount_look();
     },
     "c/x/descript.ion", FileFailure::none, false, "c/y"},
    {"a file system mounted over its folder",
     [](const ScratchDir& d) {
       mount_tmpfs(d / "c/x");
       past_a_mount_look();
     },
     nullptr, FileFailure::file_not_found, false, "c/x"},
    {"a file system mounted over the drive's root",
     [](const ScratchDir& d) {
       mount_tmpfs(d / "c");
       past_a_mount_look();
     },
     nullptr, FileFailure::path_not_found, false, "c"},
    {"another file bound over it",
     [](const ScratchDir& d) {
       d.write("elsewhere/other", "other\r\n");
       ASSERT_EQ(mount((d / "elsewhere/other").c_str(), (d / "c/x/descript.ion").c_str(), nullptr, MS_BIND, nullptr), 0)
           << std::strerror(errno);
       past_a_mount_look();
     },
     "c/x/descript.ion", FileFailure::none, false, "c/x/descript.ion"},
};

// Takes off what a case mounted once the case is done.
struct Unmounted {
  std::string path;
  ~Unmounted() {
    if (!path.empty()) unmount_all(path);
  }
};

// How the watch is run for a pass over the cases.
struct WatchMode {
  const char* name;
  ChangeWatch::Reading reading;
  void (*calls)(platform::HostCalls& calls);  // nullptr: the kernel's
  bool watching;                              // the revisit is taken on the watch's word
  bool beside_mounts = false;                 // file systems mounted and unmounted elsewhere meanwhile
};

const WatchMode watch_modes[] = {
    {"Signalled", ChangeWatch::Reading::signalled, nullptr, true},
    {"Polled", ChangeWatch::Reading::polled, nullptr, true},
    {"BesideAMountLoop", ChangeWatch::Reading::signalled, nullptr, true, true},
    {"NoInstance", ChangeWatch::Reading::signalled,
     [](platform::HostCalls& c) { c.inotify_init1 = [](int) { errno = EMFILE; return -1; }; }, false},
    {"NoWatches", ChangeWatch::Reading::signalled,
     [](platform::HostCalls& c) { c.inotify_add_watch = [](int, const char*, std::uint32_t) { errno = ENOSPC; return -1; }; },
     false},
    // Every event that comes is lost: the first one ends the watch.
    {"EventsLost", ChangeWatch::Reading::signalled, [](platform::HostCalls& c) { c.read = testing_support::overflowing_read; },
     true},
    // A FUSE file system: nothing is kept on its word, and nothing watched.
    {"UntrustedFileSystem", ChangeWatch::Reading::signalled,
     [](platform::HostCalls& c) {
       c.fstatfs = [](int fd, struct statfs* info) {
         const int result = platform::kernel_calls().fstatfs(fd, info);
         info->f_type = 0x65735546;
         return result;
       };
     },
     false},
};

// Looks at a kept file's path and opens, which the watch saves.
int path_looks = 0;
// Changes of the mount table the watch has been told of.
int mount_changes_seen = 0;

class WatchedRevisit : public ::testing::TestWithParam<WatchMode> {};

TEST_P(WatchedRevisit, AnsweredAsALookAtTheHostWould) {
  const WatchMode& mode = GetParam();
  std::string no_mounts;
  const bool mounting = testing_support::own_mount_namespace(no_mounts);
  std::unique_ptr<MountLoop> loop;
  if (mode.beside_mounts) {
    loop = std::make_unique<MountLoop>();
    if (!loop->running()) GTEST_SKIP() << loop->why_not();
  }
  mount_changes_seen = 0;
  for (const RevisitCase& c : revisit_cases) {
    if (c.mounted_on && !mounting) continue;
    ScratchDir dir;
    Unmounted unmounted{c.mounted_on ? dir / c.mounted_on : std::string()};
    dir.write("c/x/descript.ion", "a\r\n");
    dir.make_dir("c/y");
    dir.make_dir("c/old");
    dir.make_dir("elsewhere");
    WorkingDirectory here(dir.path());
    ScopedEnv drive("DOS_DRIVE_C", (dir / "c").c_str());
    platform::HostCalls calls = platform::kernel_calls();
    if (mode.calls) mode.calls(calls);
    calls.fstatat = [](int folder, const char* path, struct stat* info, int flags) {
      if (folder == AT_FDCWD && std::strstr(path, "descript.ion")) ++path_looks;
      return platform::kernel_calls().fstatat(folder, path, info, flags);
    };
    calls.openat2 = [](int folder, const char* path, const struct open_how* how, std::size_t size) {
      ++path_looks;
      return platform::kernel_calls().openat2(folder, path, how, size);
    };
    calls.poll = [](pollfd* fds, nfds_t count, int timeout) {
      const int ready = platform::kernel_calls().poll(fds, count, timeout);
      if (ready > 0 && (fds[0].revents & POLLPRI) != 0) ++mount_changes_seen;
      return ready;
    };
    platform::HostCallsOverride counting(calls);
    HostFileService service(platform::FolderListings::wall_clock_ns, 16, mode.reading);
    const std::string output = "C:\\X\\DESCRIPT.ION";
    const auto visit = [&] {
      path_looks = 0;
      int handle = -1;
      ASSERT_TRUE(service.open_existing(output, Access::write, handle).ok()) << c.name;
      ASSERT_TRUE(service.close(handle).ok()) << c.name;
    };
    // Opened, met again (from then on watched), and met once more.
    for (int visit_number = 0; visit_number < 3; ++visit_number) visit();
    // The watch's new claims stand once a look at the mount table has found
    // it still since they were made, which is asked within 10 ms (at once
    // while mounts come and go); anything mounted meanwhile, elsewhere too,
    // voids them, and the next visit makes them again.
    for (int again = 0; again < 50 && mode.watching; ++again) {
      if (loop) {
        ASSERT_TRUE(loop->wait_for_a_round()) << c.name;
      }
      past_a_mount_look();
      visit();
      visit();
      if (path_looks == 0) break;
    }
    if (loop) {
      ASSERT_TRUE(loop->wait_for_a_round()) << c.name;
      past_a_mount_look();
      visit();
    }
    // (The check against the long way, when asked for, makes looks of its own.)
    if (std::string(c.name) == "nothing" && !platform::fast_path_checks_requested()) {
      EXPECT_EQ(path_looks == 0, mode.watching) << "path looks on a revisit";
    }
    c.change(dir);
    if (loop) {
      ASSERT_TRUE(loop->wait_for_a_round()) << c.name;
      past_a_mount_look();
    }
    path_looks = 0;
    int handle = -1;
    const FileStatus status = service.open_existing(output, Access::write, handle);
    EXPECT_EQ(status.failure, c.failure) << c.name;
    if (c.unseen && !platform::fast_path_checks_requested()) {
      EXPECT_EQ(path_looks == 0, mode.watching) << c.name << ": path looks on the revisit";
    }
    if (!status.ok()) continue;
    struct stat held, info;
    ASSERT_EQ(fstat(handle, &held), 0) << c.name;
    ASSERT_EQ(lstat((dir / c.now_at).c_str(), &info), 0) << c.name;
    EXPECT_EQ(platform::stamp_of(held), platform::stamp_of(info)) << c.name << ": not the file the path names now";
    EXPECT_TRUE(service.close(handle).ok());
  }
  if (loop) {
    EXPECT_GT(mount_changes_seen, 0) << "the watch never saw the mount table change";
  }
  if (!mounting) GTEST_SKIP() << no_mounts << "; the cases that mount were left out";
}

// The same for an input: what is read, and its stamp, are the file's as
// the path names it now.
TEST_P(WatchedRevisit, AnInputIsReadAsItIsNow) {
  const WatchMode& mode = GetParam();
  struct Case {
    const char* name;
    void (*change)(const ScratchDir& dir);
    const char* content;
  };
  const Case cases[] = {
      {"nothing", [](const ScratchDir&) {}, "old list"},
      {"rewritten in place to the same length", [](const ScratchDir& d) { d.write("c/FILEDIR.1ST", "new list"); },
       "new list"},
      {"replaced",
       [](const ScratchDir& d) {
         d.write("c/new", "replaced");
         ASSERT_EQ(rename((d / "c/new").c_str(), (d / "c/FILEDIR.1ST").c_str()), 0);
       },
       "replaced"},
      {"a link put in its place",
       [](const ScratchDir& d) {
         d.write("c/y/list", "linked");
         unlink((d / "c/FILEDIR.1ST").c_str());
         ASSERT_EQ(symlink((d / "c/y/list").c_str(), (d / "c/FILEDIR.1ST").c_str()), 0);
       },
       "linked"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("c/FILEDIR.1ST", "old list");
    dir.make_dir("c/y");
    WorkingDirectory here(dir / "c");
    platform::HostCalls calls = platform::kernel_calls();
    if (mode.calls) mode.calls(calls);
    platform::HostCallsOverride changed(calls);
    HostFileService service(platform::FolderListings::wall_clock_ns, 16, mode.reading);
    auto read_all = [&](FileStamp& stamp) {
      int handle = -1;
      if (!service.open_existing("C:\\FILEDIR.1ST", Access::read, handle).ok()) return std::string("<failed>");
      char buffer[64];
      std::size_t got = 0;
      EXPECT_TRUE(service.read(handle, buffer, sizeof buffer, got).ok());
      // What the run would keep its reading of the list by.
      if (!service.identify(handle, stamp)) {
        struct stat held;
        EXPECT_EQ(fstat(handle, &held), 0);
        stamp = platform::stamp_of(held);
      }
      EXPECT_TRUE(service.close(handle).ok());
      return std::string(buffer, got);
    };
    FileStamp stamp;
    for (int visit = 0; visit < 3; ++visit) ASSERT_EQ(read_all(stamp), "old list") << c.name;
    usleep(10000);  // beyond the clock tick of file times
    c.change(dir);
    EXPECT_EQ(read_all(stamp), c.content) << c.name;
    struct stat info;
    ASSERT_EQ(stat((dir / "c/FILEDIR.1ST").c_str(), &info), 0);
    EXPECT_EQ(stamp, platform::stamp_of(info)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WatchedRevisit, ::testing::ValuesIn(watch_modes),
                         [](const ::testing::TestParamInfo<WatchMode>& info) { return std::string(info.param.name); });

}  // namespace
