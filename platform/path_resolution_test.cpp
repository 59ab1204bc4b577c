// The host service's way down from a drive root to a file, with the
// kernel's resolving open and with the walk that stands in for it, on the
// same table of links, special names and races; and host calls made to fail.
#include "platform/path_resolution.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/host_calls.h"
#include "platform/host_files.h"
#include "tests/support/unit/environment.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::Access;
using platform::FileFailure;
using platform::FileStatus;
using platform::HostCalls;
using platform::HostCallsOverride;
using platform::HostFileService;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WorkingDirectory;

// How the service finds its way down.
enum class Way { resolving_open, walk, resolving_open_missing, resolving_open_filtered };

const char* name_of(Way way) {
  switch (way) {
    case Way::resolving_open: return "ResolvingOpen";
    case Way::walk: return "Walk";
    case Way::resolving_open_missing: return "ResolvingOpenMissing";
    case Way::resolving_open_filtered: return "ResolvingOpenFiltered";
  }
  return "";
}

void PrintTo(Way way, std::ostream* out) { *out << name_of(way); }

int openat2_missing(int, const char*, const struct open_how*, std::size_t) {
  errno = ENOSYS;
  return -1;
}
int openat2_filtered(int, const char*, const struct open_how*, std::size_t) {
  errno = EPERM;
  return -1;
}

// Puts the way in place for a test: the walk is forced directly, or found
// by the service itself when the kernel's call is missing or filtered.
class WayInUse {
 public:
  explicit WayInUse(Way way) {
    HostCalls calls = platform::kernel_calls();
    if (way == Way::resolving_open_missing) calls.openat2 = openat2_missing;
    if (way == Way::resolving_open_filtered) calls.openat2 = openat2_filtered;
    calls_ = std::make_unique<HostCallsOverride>(calls);
    if (way == Way::resolving_open) platform::use_resolving_open(true);
    if (way == Way::walk) platform::use_resolving_open(false);
    if (way == Way::resolving_open_missing) platform::use_resolving_open(true);  // learnt at the first call
    if (way == Way::resolving_open_filtered) platform::reset_resolving_open();   // learnt by the first probe
  }
  ~WayInUse() { platform::reset_resolving_open(); }

 private:
  std::unique_ptr<HostCallsOverride> calls_;
};

class EachWay : public ::testing::TestWithParam<Way> {
 protected:
  WayInUse way_{GetParam()};
  ScratchDir dir_;
};

// ----- links and special files on the way -----

struct PathCase {
  const char* name;
  void (*prepare)(const ScratchDir& dir);  // below the scratch folder: c/ is C:, d/ D:, outside/ neither
  const char* full_path;
  FileFailure reading;  // of open_existing for reading
  FileFailure writing;  // of open_existing for writing, and of a look-up for writing
};

void link_at(const ScratchDir& dir, const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), (dir / link).c_str()), 0) << link;
}

const PathCase path_cases[] = {
    {"PlainFile", [](const ScratchDir&) {}, "C:\\REAL\\OLD.TXT", FileFailure::none, FileFailure::none},
    {"RelativeLinkInsideTheDrive", [](const ScratchDir& d) { link_at(d, "real", "c/linked"); },
     "C:\\LINKED\\OLD.TXT", FileFailure::none, FileFailure::none},
    {"AbsoluteLinkInsideTheDrive", [](const ScratchDir& d) { link_at(d, d / "c/real", "c/linked"); },
     "C:\\LINKED\\OLD.TXT", FileFailure::none, FileFailure::none},
    {"LinkIntoAnotherSetDrive", [](const ScratchDir& d) { link_at(d, "../d/real", "c/linked"); },
     "C:\\LINKED\\OLD.TXT", FileFailure::none, FileFailure::none},
    {"LinkOutOfEveryDrive", [](const ScratchDir& d) { link_at(d, "../outside/real", "c/linked"); },
     "C:\\LINKED\\OLD.TXT", FileFailure::none, FileFailure::bad_name},
    {"LinkOutDeeperDown",
     [](const ScratchDir& d) {
       d.make_dir("c/real/sub");
       link_at(d, "../../../outside", "c/real/sub/up");
     },
     "C:\\REAL\\SUB\\UP\\REAL\\OLD.TXT", FileFailure::none, FileFailure::bad_name},
    {"FolderLinkLoop", [](const ScratchDir& d) { link_at(d, "loop", "c/loop"); }, "C:\\LOOP\\OLD.TXT",
     FileFailure::bad_name, FileFailure::bad_name},
    {"LinkInTheFilesPlace", [](const ScratchDir& d) { link_at(d, "../../outside/real/old.txt", "c/real/out.txt"); },
     "C:\\REAL\\OUT.TXT", FileFailure::none, FileFailure::access_denied},
    {"DanglingLinkInTheFilesPlace", [](const ScratchDir& d) { link_at(d, "nothing", "c/real/gone.txt"); },
     "C:\\REAL\\GONE.TXT", FileFailure::file_not_found, FileFailure::access_denied},
    {"HardLinkFromOutside",
     [](const ScratchDir& d) { ASSERT_EQ(link((d / "outside/real/old.txt").c_str(), (d / "c/real/hard.txt").c_str()), 0); },
     "C:\\REAL\\HARD.TXT", FileFailure::none, FileFailure::access_denied},
    {"NoWriteBit", [](const ScratchDir& d) { ASSERT_EQ(chmod((d / "c/real/old.txt").c_str(), 0444), 0); },
     "C:\\REAL\\OLD.TXT", FileFailure::none, FileFailure::access_denied},
};

struct WayAndPath {
  Way way;
  PathCase path;
};

class PathOnEachWay : public ::testing::TestWithParam<WayAndPath> {
 protected:
  WayInUse way_{GetParam().way};
  ScratchDir dir_;
};

TEST_P(PathOnEachWay, OpensAndLooksUpAsTheRulesSay) {
  const PathCase& c = GetParam().path;
  for (const char* folder : {"c/real", "d/real", "outside/real"}) std::filesystem::create_directories(dir_ / folder);
  for (const char* file : {"c/real/old.txt", "d/real/old.txt", "outside/real/old.txt"}) dir_.write(file, "old");
  c.prepare(dir_);
  WorkingDirectory here(dir_ / "c");
  ScopedEnv drive_c("DOS_DRIVE_C", (dir_ / "c").c_str());
  ScopedEnv drive_d("DOS_DRIVE_D", (dir_ / "d").c_str());
  HostFileService service;

  int handle = -1;
  const FileStatus read = service.open_existing(c.full_path, Access::read, handle);
  EXPECT_EQ(read.failure, c.reading);
  if (read.ok()) {
    EXPECT_TRUE(service.close(handle).ok());
  }

  EXPECT_EQ(service.look_up(c.full_path, Access::write).failure, c.writing) << "look-up";
  const FileStatus written = service.open_existing(c.full_path, Access::write, handle);
  EXPECT_EQ(written.failure, c.writing);
  if (written.ok()) {
    std::size_t count = 0;
    EXPECT_TRUE(service.cut(handle).ok());
    EXPECT_TRUE(service.write(handle, "new", 3, count).ok());
    EXPECT_TRUE(service.close(handle).ok());
  }
  // Nothing outside the drives is ever written.
  EXPECT_EQ(dir_.read("outside/real/old.txt"), "old");
  EXPECT_FALSE(dir_.exists("outside/real/new.txt"));
  if (c.writing != FileFailure::none) return;
  EXPECT_TRUE(service.create(std::string(c.full_path).replace(std::string(c.full_path).rfind('\\'), 8, "\\NEW.TXT"),
                             "new.txt")
                  .ok());
}

std::vector<WayAndPath> every_way_and_path() {
  std::vector<WayAndPath> all;
  for (Way way : {Way::resolving_open, Way::walk, Way::resolving_open_missing, Way::resolving_open_filtered}) {
    for (const PathCase& c : path_cases) all.push_back({way, c});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Paths, PathOnEachWay, ::testing::ValuesIn(every_way_and_path()),
                         [](const ::testing::TestParamInfo<WayAndPath>& info) {
                           return std::string(name_of(info.param.way)) + "_" + info.param.path.name;
                         });

// ----- a folder swapped with a link while the writes go on -----

// Another thread swaps c/d/b, a real folder, with c/d/l, a link out of the
// drive, as fast as it can. Each round creates a file and writes one; some
// rounds find the folder and some the link, and not one byte may land
// outside the drive whichever the open meets.
TEST_P(EachWay, AFolderSwappedWithALinkOutNeverLeadsAWriteOutside) {
  dir_.make_dir("c/d/b");
  dir_.make_dir("out");
  ASSERT_EQ(symlink("../../out", (dir_ / "c/d/l").c_str()), 0);
  WorkingDirectory here(dir_ / "c");
  HostFileService service(platform::FolderListings::wall_clock_ns, 0);

  std::atomic<bool> stop = false;
  std::atomic<long> swaps = 0;
  std::thread swapper([&] {
    const std::string b = dir_ / "c/d/b", l = dir_ / "c/d/l";
    while (!stop) {
      if (syscall(SYS_renameat2, AT_FDCWD, b.c_str(), AT_FDCWD, l.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  int written = 0, refused = 0;
  std::map<int, int> other_failures;  // by failure, for the message
  for (int round = 0; round < 3000 && (written < 50 || refused < 50 || round < 500); ++round) {
    // As a run does: a create refused is the end of the round.
    const FileStatus created = service.create("C:\\D\\B\\NEW.TXT", "new.txt");
    if (!created.ok()) {
      if (created.failure == FileFailure::bad_name) ++refused;
      else ++other_failures[static_cast<int>(created.failure)];
      continue;
    }
    int handle = -1;
    const FileStatus opened = service.open_existing("C:\\D\\B\\NEW.TXT", Access::write, handle);
    if (opened.ok()) {
      std::size_t count = 0;
      service.write(handle, "x", 1, count);
      service.close(handle);
      ++written;
    } else if (opened.failure == FileFailure::bad_name) {
      ++refused;
    } else {
      ++other_failures[static_cast<int>(opened.failure)];
    }
  }
  stop = true;
  swapper.join();
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "out")) << "written outside the drive";
  // Both sides of the race were met, so the test did not pass by luck.
  EXPECT_GT(swaps.load(), 100);
  EXPECT_GT(written, 0);
  EXPECT_GT(refused, 0);
  // Whichever it met, the open said so: the folder is never "not there".
  for (const auto& [failure, count] : other_failures) ADD_FAILURE() << count << " times failure " << failure;
}

// The host's path limit holds for a path below a root whichever way opens
// it: the walk, taking one folder at a time, would pass a longer one.
TEST_P(EachWay, APathBeyondTheHostLimitIsABadNameAtItsBoundary) {
  const int root = open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  // "m/m/.../m" with a last name that brings it to the length wanted.
  auto path_of_length = [](std::size_t length) {
    std::string path;
    while (path.size() + 4 < length) path += "m/";
    return path + std::string(length - path.size(), 'f');
  };
  std::filesystem::create_directories(dir_ / path_of_length(PATH_MAX - 1).substr(0, 2000));
  for (const std::size_t length : {std::size_t{PATH_MAX - 1}, std::size_t{PATH_MAX}}) {
    errno = 0;
    const int fd = platform::open_beneath(root, path_of_length(length), O_RDONLY);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, length < PATH_MAX ? ENOENT : ENAMETOOLONG) << length << " bytes";
    if (fd >= 0) close(fd);
  }
  close(root);
}

INSTANTIATE_TEST_SUITE_P(Ways, EachWay,
                         ::testing::Values(Way::resolving_open, Way::walk, Way::resolving_open_missing,
                                           Way::resolving_open_filtered),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(name_of(info.param)); });

// ----- host calls that fail -----

ssize_t pread_fails(int, void*, std::size_t, off_t) {
  errno = EIO;
  return -1;
}
int ftruncate_fails(int, off_t) {
  errno = EIO;
  return -1;
}
ssize_t getdents_fails(int, void*, std::size_t) {
  errno = EIO;
  return -1;
}
int flock_busy(int, int) {
  errno = EWOULDBLOCK;
  return -1;
}
int openat2_no_room(int, const char*, const struct open_how*, std::size_t) {
  errno = ENOSPC;  // a stacked file system that cannot copy the file up
  return -1;
}

struct CallFault {
  const char* name;
  void (*fault)(HostCalls& calls);
  FileStatus (*step)(HostFileService& service);  // the call that meets the fault
  FileStatus expected;
};

FileStatus read_a_file(HostFileService& service) {
  int handle = -1;
  FileStatus status = service.open_existing("C:\\OLD.TXT", Access::read, handle);
  if (!status.ok()) return status;
  char buffer[16];
  std::size_t got = 0;
  status = service.read(handle, buffer, sizeof buffer, got);
  service.close(handle);
  return status;
}

FileStatus rewrite_a_file(HostFileService& service) {
  int handle = -1;
  FileStatus status = service.open_existing("C:\\OLD.TXT", Access::write, handle);
  if (!status.ok()) return status;
  std::size_t count = 0;
  service.cut(handle);
  status = service.write(handle, "n", 1, count);
  const FileStatus closed = service.close(handle);
  return status.ok() ? closed : status;
}

FileStatus open_by_a_case_free_name(HostFileService& service) {
  int handle = -1;
  FileStatus status = service.open_existing("C:\\old.TXT", Access::read, handle);
  if (status.ok()) service.close(handle);
  return status;
}

const CallFault call_faults[] = {
    {"ReadFails", [](HostCalls& c) { c.pread = pread_fails; }, read_a_file,
     platform::critical_failure(platform::CriticalCode::general_failure, "C:")},
    {"CutFails", [](HostCalls& c) { c.ftruncate = ftruncate_fails; }, rewrite_a_file,
     platform::critical_failure(platform::CriticalCode::general_failure, "C:")},
    {"FolderListingFails", [](HostCalls& c) { c.getdents64 = getdents_fails; }, open_by_a_case_free_name,
     platform::critical_failure(platform::CriticalCode::general_failure, "C:")},
    {"LockedByAnother", [](HostCalls& c) { c.flock = flock_busy; }, read_a_file,
     platform::failed(FileFailure::sharing_violation)},
    {"NoRoomToCopyUp", [](HostCalls& c) { c.openat2 = openat2_no_room; }, rewrite_a_file,
     platform::failed(FileFailure::disk_full)},
};

class HostCallFault : public ::testing::TestWithParam<CallFault> {};

TEST_P(HostCallFault, IsReportedAsItsDosFailure) {
  ScratchDir dir;
  dir.write("OLD.TXT", "old content");
  WorkingDirectory here(dir.path());
  platform::use_resolving_open(true);
  HostCalls calls = platform::kernel_calls();
  GetParam().fault(calls);
  HostCallsOverride faulty(calls);
  HostFileService service;
  const FileStatus status = GetParam().step(service);
  EXPECT_EQ(status.failure, GetParam().expected.failure);
  EXPECT_EQ(status.critical.code, GetParam().expected.critical.code);
  EXPECT_EQ(dir.read("OLD.TXT").substr(1), "ld content") << "the file's bytes stay but for what was written";
  platform::reset_resolving_open();
}

INSTANTIATE_TEST_SUITE_P(Faults, HostCallFault, ::testing::ValuesIn(call_faults),
                         [](const ::testing::TestParamInfo<CallFault>& info) { return std::string(info.param.name); });

}  // namespace
