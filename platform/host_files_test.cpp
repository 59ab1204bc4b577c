#include "platform/host_files.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/host_calls.h"
#include "tests/support/unit/environment.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::Access;
using platform::CriticalCode;
using platform::FileFailure;
using platform::FileStatus;
using platform::HostFileService;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WorkingDirectory;

// Every test starts with no drive set and works inside a scratch folder.
class HostFilesTest : public ::testing::Test {
 protected:
  void set_drive(char drive, const std::string& root) {
    settings_.push_back(std::make_unique<ScopedEnv>(std::string("DOS_DRIVE_") + drive, root.c_str()));
  }

  // Opens through the service and reads the whole file back.
  std::string read_through(HostFileService& service, const std::string& full_path) {
    int handle = -1;
    FileStatus status = service.open_existing(full_path, Access::read, handle);
    if (!status.ok()) return "<failure " + std::to_string(static_cast<int>(status.failure)) + ">";
    std::string content;
    char buffer[7];  // small, so that reading takes several calls
    std::size_t got = 0;
    do {
      EXPECT_TRUE(service.read(handle, buffer, sizeof buffer, got).ok());
      content.append(buffer, got);
    } while (got > 0);
    EXPECT_TRUE(service.close(handle).ok());
    return content;
  }

  ScratchDir scratch_;

 private:
  std::vector<std::unique_ptr<ScopedEnv>> settings_;
};

TEST_F(HostFilesTest, WorkingDirectoryIsDriveCWhenNothingIsSet) {
  scratch_.write("notes.txt", "hello");
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  EXPECT_EQ(service.current_drive(), 'C');
  std::string directory = "junk";
  ASSERT_TRUE(service.current_directory('C', directory));
  EXPECT_EQ(directory, "");
  EXPECT_TRUE(service.query_drive('C').ok());
  EXPECT_EQ(read_through(service, "C:\\NOTES.TXT"), "hello");
  EXPECT_EQ(service.query_drive('D').failure, FileFailure::no_drive);
}

TEST_F(HostFilesTest, DrivesAreTheDirectoriesOfTheirSettings) {
  scratch_.write("cd/readme.txt", "on d");
  scratch_.write("work/readme.txt", "on c");
  set_drive('D', scratch_ / "cd");
  WorkingDirectory here(scratch_ / "work");
  HostFileService service;
  // C: is still the working directory, which D: does not hold.
  EXPECT_EQ(service.current_drive(), 'C');
  EXPECT_EQ(read_through(service, "D:\\README.TXT"), "on d");
  EXPECT_EQ(read_through(service, "C:\\README.TXT"), "on c");
  std::string directory = "junk";
  ASSERT_TRUE(service.current_directory('D', directory));
  EXPECT_EQ(directory, "");
  for (char absent : {'A', 'E', 'Z'}) {
    EXPECT_EQ(service.query_drive(absent).failure, FileFailure::no_drive) << absent;
    int handle = -1;
    EXPECT_EQ(service.open_existing(std::string(1, absent) + ":\\README.TXT", Access::read, handle).failure,
              FileFailure::no_drive)
        << absent;
  }
}

TEST_F(HostFilesTest, CurrentDriveIsTheDeepestRootHoldingTheWorkingDirectory) {
  scratch_.make_dir("collection/Games/Arcade");
  set_drive('C', scratch_.path());
  set_drive('G', scratch_ / "collection");
  set_drive('H', scratch_ / "collection/Games/Arcade/../../..");  // scratch again, other spelling
  WorkingDirectory here(scratch_ / "collection/Games/Arcade");
  HostFileService service;
  EXPECT_EQ(service.current_drive(), 'G');
  std::string directory;
  ASSERT_TRUE(service.current_directory('G', directory));
  EXPECT_EQ(directory, "GAMES\\ARCADE");
  ASSERT_TRUE(service.current_directory('C', directory));
  EXPECT_EQ(directory, "");  // other drives stand at their root
}

TEST_F(HostFilesTest, WorkingDirectoryAtADriveRootIsItsRoot) {
  scratch_.make_dir("d");
  set_drive('D', scratch_ / "d");
  WorkingDirectory here(scratch_ / "d");
  HostFileService service;
  EXPECT_EQ(service.current_drive(), 'D');
  std::string directory = "junk";
  ASSERT_TRUE(service.current_directory('D', directory));
  EXPECT_EQ(directory, "");
  // Once a set drive holds the working directory, C: is only what it is set to.
  EXPECT_EQ(service.query_drive('C').failure, FileFailure::no_drive);
}

TEST_F(HostFilesTest, WorkingDirectoryOutsideEveryDriveLeavesItUnreadable) {
  scratch_.make_dir("c");
  scratch_.make_dir("elsewhere");
  set_drive('C', scratch_ / "c");
  WorkingDirectory here(scratch_ / "elsewhere");
  HostFileService service;
  EXPECT_EQ(service.current_drive(), 'C');
  std::string directory;
  EXPECT_FALSE(service.current_directory('C', directory));
  EXPECT_TRUE(service.query_drive('C').ok());
}

TEST_F(HostFilesTest, OneServiceFollowsSettingsAndWorkingDirectoryAsTheyChange) {
  scratch_.write("d/sub/file.txt", "on d");
  HostFileService service;  // made before anything is set, as the process-wide one is
  WorkingDirectory here(scratch_ / "d/sub");
  EXPECT_EQ(service.current_drive(), 'C');
  EXPECT_EQ(read_through(service, "C:\\FILE.TXT"), "on d");
  set_drive('D', scratch_ / "d");
  EXPECT_EQ(service.current_drive(), 'D');
  std::string directory;
  ASSERT_TRUE(service.current_directory('D', directory));
  EXPECT_EQ(directory, "SUB");
  EXPECT_EQ(service.query_drive('C').failure, FileFailure::no_drive);
  {
    WorkingDirectory outside(scratch_.path());  // no drive holds it: C: is the working directory
    EXPECT_EQ(service.current_drive(), 'C');
    EXPECT_EQ(read_through(service, "C:\\D\\SUB\\FILE.TXT"), "on d");
  }
  EXPECT_EQ(service.current_drive(), 'D') << "back in a folder of D:";
}

// The drive check's answer is kept while a stat of the root shows it
// unchanged; a root removed, or replaced by a file or another folder, is
// seen at the next check.
TEST_F(HostFilesTest, DriveCheckSeesTheRootChangeAfterAKeptAnswer) {
  const std::string root = scratch_ / "d";
  auto expect_not_ready = [](const FileStatus& status, const char* what) {
    ASSERT_EQ(status.failure, FileFailure::critical) << what;
    EXPECT_EQ(status.critical.code, CriticalCode::not_ready) << what;
  };
  scratch_.write("d/file.txt", "x");
  set_drive('D', root);
  WorkingDirectory here(scratch_.path());
  // A clock well ahead: the root counts as unchanged for long, so the
  // answer is kept.
  HostFileService service([] { return platform::FolderListings::wall_clock_ns() + 10'000'000'000; });
  ASSERT_TRUE(service.query_drive('D').ok());
  ASSERT_TRUE(service.query_drive('D').ok()) << "answer kept";

  std::filesystem::rename(root, scratch_ / "d-away");
  expect_not_ready(service.query_drive('D'), "root removed");
  scratch_.write("d", "");
  expect_not_ready(service.query_drive('D'), "a file in the root's place");
  std::filesystem::remove(root);
  std::filesystem::rename(scratch_ / "d-away", root);
  EXPECT_TRUE(service.query_drive('D').ok()) << "the folder back";
  std::filesystem::rename(root, scratch_ / "d-away");
  std::filesystem::create_directory(root);
  EXPECT_TRUE(service.query_drive('D').ok()) << "another folder";
  const std::string not_found = "<failure " + std::to_string(static_cast<int>(FileFailure::file_not_found)) + ">";
  EXPECT_EQ(read_through(service, "D:\\FILE.TXT"), not_found) << "the open after the check looks into the new folder";
}

// Folder times frozen at one instant, as on a file system whose clock is
// too coarse to tell a change within its tick, and a root whose
// readability the test decides.
constexpr std::int64_t frozen_ns = 1'700'000'000'000'000'000;
bool root_readable = true;

int frozen_times(int result, struct stat* info) {
  if (result == 0 && S_ISDIR(info->st_mode)) {
    info->st_mtim = info->st_ctim = {frozen_ns / 1'000'000'000, frozen_ns % 1'000'000'000};
  }
  return result;
}

// A root found readable just after its last change, within the tick of
// its times, is asked again at the next check: read access taken away in
// that tick is seen. One found so well after its last change keeps the
// answer while its times stay.
TEST_F(HostFilesTest, ARootChangedJustNowIsAskedAgain) {
  struct Case {
    const char* name;
    std::int64_t (*now)();
    bool still_ready;
  };
  const Case cases[] = {
      {"checked just after the change", [] { return frozen_ns + 1; }, false},
      {"checked long after the change", [] { return frozen_ns + 3'000'000'000; }, true},
  };
  WorkingDirectory here(scratch_.path());
  platform::HostCalls calls = platform::kernel_calls();
  calls.stat = [](const char* path, struct stat* info) { return frozen_times(platform::kernel_calls().stat(path, info), info); };
  calls.fstat = [](int fd, struct stat* info) { return frozen_times(platform::kernel_calls().fstat(fd, info), info); };
  calls.faccessat = [](int folder, const char* path, int mode, int flags) {
    if (std::string(path) != "." || root_readable) return platform::kernel_calls().faccessat(folder, path, mode, flags);
    errno = EACCES;
    return -1;
  };
  // No change watch, which could vouch for the root instead.
  calls.inotify_init1 = [](int) {
    errno = EMFILE;
    return -1;
  };
  platform::HostCallsOverride frozen(calls);
  for (const Case& c : cases) {
    root_readable = true;
    HostFileService service(c.now);
    ASSERT_TRUE(service.query_drive('C').ok()) << c.name;
    root_readable = false;
    EXPECT_EQ(service.query_drive('C').ok(), c.still_ready) << c.name;
  }
  root_readable = true;
}

TEST_F(HostFilesTest, MissingDriveDirectoryIsNotReady) {
  set_drive('D', scratch_ / "gone");
  set_drive('E', scratch_ / "plain-file");
  scratch_.write("plain-file", "");
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  for (char drive : {'D', 'E'}) {
    FileStatus status = service.query_drive(drive);
    ASSERT_EQ(status.failure, FileFailure::critical) << drive;
    EXPECT_EQ(status.critical.code, CriticalCode::not_ready) << drive;
    EXPECT_TRUE(status.critical.on_disk) << drive;
    EXPECT_EQ(status.critical.device, std::string(1, drive) + ":");
  }
  int handle = -1;
  FileStatus opened = service.open_existing("D:\\FILE.TXT", Access::read, handle);
  ASSERT_EQ(opened.failure, FileFailure::critical);
  EXPECT_EQ(opened.critical.code, CriticalCode::not_ready);
  EXPECT_EQ(opened.critical.device, "D:");
}

TEST_F(HostFilesTest, NamesFindHostEntriesWithoutRegardToCase) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // host name, content
    const char* full_path;
    std::string expected;  // content read, or the failure as read_through shows it
  };
  const std::string file_not_found = "<failure " + std::to_string(static_cast<int>(FileFailure::file_not_found)) + ">";
  const std::string path_not_found = "<failure " + std::to_string(static_cast<int>(FileFailure::path_not_found)) + ">";
  const std::vector<Case> cases = {
      {"lower-case host name", {{"filedir.1st", "a"}}, "C:\\FILEDIR.1ST", "a"},
      {"mixed-case directories", {{"Games/Arcade/Ionfiles.Txt", "b"}}, "C:\\GAMES\\ARCADE\\IONFILES.TXT", "b"},
      {"forward separators", {{"games/x.txt", "s"}}, "C:\\GAMES/X.TXT", "s"},
      // "ABCDEFGH-X" comes first in byte order and also matches by its 8.3 form.
      {"exact spelling wins", {{"ABCDEFGH-X", "long"}, {"ABCDEFGH.-X", "exact"}}, "C:\\ABCDEFGH.-X", "exact"},
      {"else first in byte order", {{"readme.txt", "lower"}, {"ReadMe.txt", "mixed"}}, "C:\\README.TXT", "mixed"},
      {"long host name by its 8.3 form", {{"description", "long"}}, "C:\\DESCRIPT.ION", "long"},
      {"long directory name", {{"documentation/index.html", "doc"}}, "C:\\DOCUMENT.ATI\\INDEX.HTM", "doc"},
      {"rejected host name matches nothing", {{"archive.tar.gz", "x"}}, "C:\\ARCHIVE.TAR", file_not_found},
      {"missing file", {{"other.txt", "x"}}, "C:\\MISSING.TXT", file_not_found},
      {"missing directory", {{"other.txt", "x"}}, "C:\\NODIR\\FILE.TXT", path_not_found},
      {"file where a directory should be", {{"plain", "x"}}, "C:\\PLAIN\\FILE.TXT", path_not_found},
      {"no way above the root", {{"inside.txt", "x"}}, "C:\\..\\INSIDE.TXT", path_not_found},
  };
  for (const Case& c : cases) {
    ScratchDir drive;
    for (const auto& [name, content] : c.files) drive.write(name, content);
    WorkingDirectory here(drive.path());
    HostFileService service;
    EXPECT_EQ(read_through(service, c.full_path), c.expected) << c.name;
    // A look-up without opening finds what the open finds.
    const FileStatus found = service.look_up(c.full_path, Access::read);
    const std::string failure = "<failure " + std::to_string(static_cast<int>(found.failure)) + ">";
    EXPECT_EQ(found.ok() ? "found" : failure, c.expected.rfind("<failure", 0) == 0 ? c.expected : "found") << c.name;
  }
}

TEST_F(HostFilesTest, LookUpOpensNothing) {
  // A FIFO without a writer would block an open for reading.
  ASSERT_EQ(mkfifo((scratch_ / "pipe.txt").c_str(), 0644), 0);
  scratch_.make_dir("descript.ion");
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  // A folder in the place of a file is found, but cannot be written.
  EXPECT_TRUE(service.look_up("C:\\DESCRIPT.ION", Access::read).ok());
  EXPECT_EQ(service.look_up("C:\\DESCRIPT.ION", Access::write).failure, FileFailure::access_denied);
  EXPECT_EQ(service.look_up("C:\\NEW.TXT", Access::write).failure, FileFailure::file_not_found);
  EXPECT_TRUE(service.look_up("C:\\PIPE.TXT", Access::read).ok());
  // For writing it is refused as a write open refuses it: no regular file.
  EXPECT_EQ(service.look_up("C:\\PIPE.TXT", Access::write).failure, FileFailure::access_denied);
  EXPECT_EQ(service.look_up("Q:\\PIPE.TXT", Access::read).failure, FileFailure::no_drive);
}

TEST_F(HostFilesTest, CreateMakesTheFileUnderTheGivenSpelling) {
  scratch_.make_dir("Folder");
  WorkingDirectory here(scratch_.path());
  const mode_t mask = umask(022);
  HostFileService service;
  ASSERT_TRUE(service.create("C:\\FOLDER\\DESCRIPT.ION", "descript.ion").ok());
  umask(mask);
  ASSERT_TRUE(scratch_.exists("Folder/descript.ion"));
  EXPECT_EQ(scratch_.read("Folder/descript.ion"), "");
  struct stat info;
  ASSERT_EQ(stat((scratch_ / "Folder/descript.ion").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(read_through(service, "C:\\FOLDER\\DESCRIPT.ION"), "");
}

TEST_F(HostFilesTest, CreateLeavesAnExistingMatchAlone) {
  scratch_.write("Descript.ION", "kept");
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  ASSERT_TRUE(service.create("C:\\DESCRIPT.ION", "descript.ion").ok());
  EXPECT_FALSE(scratch_.exists("descript.ion"));
  EXPECT_EQ(scratch_.read("Descript.ION"), "kept");
}

TEST_F(HostFilesTest, CreateInAMissingDirectoryIsPathNotFound) {
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  EXPECT_EQ(service.create("C:\\NODIR\\DESCRIPT.ION", "descript.ion").failure, FileFailure::path_not_found);
}

TEST_F(HostFilesTest, ADirectoryOfThatNameIsAccessDenied) {
  scratch_.make_dir("descript.ion");
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  int handle = -1;
  for (Access access : {Access::read, Access::write}) {
    EXPECT_EQ(service.open_existing("C:\\DESCRIPT.ION", access, handle).failure, FileFailure::access_denied);
  }
  EXPECT_EQ(service.open_existing("C:\\", Access::read, handle).failure, FileFailure::access_denied);
  // The name is taken, so there is nothing to create either.
  EXPECT_TRUE(service.create("C:\\DESCRIPT.ION", "descript.ion").ok());
}

// Read-only as the DOS attribute is, for every user: root too.
TEST_F(HostFilesTest, ReadOnlyFileIsAccessDeniedForWriting) {
  scratch_.write("locked.txt", "old");
  chmod((scratch_ / "locked.txt").c_str(), 0444);
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  int handle = -1;
  EXPECT_EQ(service.open_existing("C:\\LOCKED.TXT", Access::write, handle).failure, FileFailure::access_denied);
  EXPECT_EQ(service.look_up("C:\\LOCKED.TXT", Access::write).failure, FileFailure::access_denied);
  EXPECT_EQ(read_through(service, "C:\\LOCKED.TXT"), "old");
}

TEST_F(HostFilesTest, OpenFilesShareLikeDos) {
  struct Case {
    Access first;
    Access second;
    FileFailure expected;
  };
  const Case cases[] = {
      {Access::read, Access::read, FileFailure::none},
      {Access::read, Access::write, FileFailure::sharing_violation},
      {Access::write, Access::read, FileFailure::sharing_violation},
      {Access::write, Access::write, FileFailure::sharing_violation},
  };
  scratch_.write("shared.txt", "data");
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  for (const Case& c : cases) {
    const std::string label = std::to_string(static_cast<int>(c.first)) + " then " + std::to_string(static_cast<int>(c.second));
    int first = -1, second = -1;
    ASSERT_TRUE(service.open_existing("C:\\SHARED.TXT", c.first, first).ok()) << label;
    EXPECT_EQ(service.open_existing("C:\\SHARED.TXT", c.second, second).failure, c.expected) << label;
    if (c.expected == FileFailure::none) {
      EXPECT_TRUE(service.close(second).ok());
    }
    EXPECT_TRUE(service.close(first).ok());
  }
  // Closing gives the lock back.
  int handle = -1;
  ASSERT_TRUE(service.open_existing("C:\\SHARED.TXT", Access::write, handle).ok());
  EXPECT_TRUE(service.close(handle).ok());
}

TEST_F(HostFilesTest, LockHeldByAnotherProgramIsASharingViolation) {
  scratch_.write("busy.txt", "data");
  const int other = open((scratch_ / "busy.txt").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  int handle = -1;
  EXPECT_EQ(service.open_existing("C:\\BUSY.TXT", Access::read, handle).failure, FileFailure::sharing_violation);
  close(other);
  EXPECT_EQ(read_through(service, "C:\\BUSY.TXT"), "data");
}

TEST_F(HostFilesTest, OpeningForWritingKeepsTheContentUntilAZeroLengthWrite) {
  scratch_.write("out.txt", "0123456789");
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  int handle = -1;
  ASSERT_TRUE(service.open_existing("C:\\OUT.TXT", Access::write, handle).ok());
  EXPECT_TRUE(service.close(handle).ok());
  EXPECT_EQ(scratch_.read("out.txt"), "0123456789");

  ASSERT_TRUE(service.open_existing("C:\\OUT.TXT", Access::write, handle).ok());
  std::size_t written = 0;
  ASSERT_TRUE(service.write(handle, "ab", 2, written).ok());
  EXPECT_EQ(written, 2u);
  ASSERT_TRUE(service.cut(handle).ok());  // cut off at the position
  EXPECT_TRUE(service.close(handle).ok());
  EXPECT_EQ(scratch_.read("out.txt"), "ab");
}

// A file opened for writing is cut off only once new bytes stand over the
// old ones, yet after every call it holds what it would had the cut been
// made at the zero-length write: the new bytes and nothing behind them.
TEST_F(HostFilesTest, OldContentIsCutOffBehindTheNewBytesAtEveryCall) {
  struct Case {
    const char* name;
    std::string old_content;
    std::vector<std::string> writes;  // after the zero-length write
  };
  const std::string block(512, 'n');
  const std::vector<Case> cases = {
      {"longer old file", std::string(2000, 'o'), {block, block, "tail\r\n"}},
      {"shorter old file", "old\r\n", {block, "tail\r\n"}},
      {"old file of the same length", std::string(512, 'o'), {block}},
      {"empty old file", "", {block, "x"}},
      {"nothing written", std::string(700, 'o'), {}},
  };
  WorkingDirectory here(scratch_.path());
  for (const Case& c : cases) {
    scratch_.write("out.txt", c.old_content);
    HostFileService service;
    int handle = -1;
    ASSERT_TRUE(service.open_existing("C:\\OUT.TXT", Access::write, handle).ok()) << c.name;
    std::size_t written = 0;
    ASSERT_TRUE(service.cut(handle).ok()) << c.name;
    std::string expected;
    for (const std::string& bytes : c.writes) {
      ASSERT_TRUE(service.write(handle, bytes.data(), bytes.size(), written).ok()) << c.name;
      EXPECT_EQ(written, bytes.size()) << c.name;
      expected += bytes;
      EXPECT_EQ(scratch_.read("out.txt"), expected) << c.name << " after " << expected.size() << " bytes";
    }
    EXPECT_TRUE(service.close(handle).ok()) << c.name;
    EXPECT_EQ(scratch_.read("out.txt"), expected) << c.name << " after the close";
  }
}

// On a full disk the new bytes first take the old file's room; where the
// writing stops, the file ends, with no old byte behind the new ones.
TEST_F(HostFilesTest, FullDiskEndsTheFileWhereTheWritingStopped) {
  const std::string disk = scratch_ / "disk";
  scratch_.make_dir("disk");
  if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << "); this needs root";
  }
  const std::string old_content(20000, 'o');
  testing_support::write_file(disk + "/out.txt", old_content);
  {  // the rest of the disk taken by another file
    const int filler = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
  }
  set_drive('D', disk);
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  int handle = -1;
  ASSERT_TRUE(service.open_existing("D:\\OUT.TXT", Access::write, handle).ok());
  std::size_t written = 0;
  ASSERT_TRUE(service.cut(handle).ok());
  const std::string block(512, 'n');
  std::size_t total = 0;
  do {
    ASSERT_TRUE(service.write(handle, block.data(), block.size(), written).ok());
    total += written;
    ASSERT_EQ(testing_support::read_file(disk + "/out.txt"), std::string(total, 'n')) << "after " << total << " bytes";
  } while (written == block.size() && total < 100000);
  EXPECT_LT(total, 100000u) << "the disk never filled";
  EXPECT_GE(total, old_content.size()) << "the old file's room is the new bytes' room";
  EXPECT_TRUE(service.close(handle).ok());
  EXPECT_EQ(testing_support::read_file(disk + "/out.txt"), std::string(total, 'n'));
  umount2(disk.c_str(), MNT_DETACH);
}

// Regular files are read from the kernel in large blocks: every byte comes
// in order whatever the size asked, and bytes added after the end was
// reached are still read.
TEST_F(HostFilesTest, LargeFilesReadWholeAndGrowingFilesReadOn) {
  std::string content;
  for (int i = 0; content.size() < 200000; ++i) content += "line " + std::to_string(i) + "\r\n";
  scratch_.write("big.txt", content);
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  EXPECT_EQ(read_through(service, "C:\\BIG.TXT"), content);

  int handle = -1;
  ASSERT_TRUE(service.open_existing("C:\\BIG.TXT", Access::read, handle).ok());
  std::string read;
  std::vector<char> buffer(512);
  std::size_t got = 0;
  do {
    ASSERT_TRUE(service.read(handle, buffer.data(), buffer.size(), got).ok());
    if (got < buffer.size() && got > 0) {
      EXPECT_EQ(read.size() + got, content.size()) << "short only at the end";
    }
    read.append(buffer.data(), got);
  } while (got > 0);
  EXPECT_EQ(read, content);
  const int appender = open((scratch_ / "big.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_EQ(::write(appender, "more\r\n", 6), 6);
  close(appender);
  ASSERT_TRUE(service.read(handle, buffer.data(), buffer.size(), got).ok());
  EXPECT_EQ(std::string(buffer.data(), got), "more\r\n");
  EXPECT_TRUE(service.close(handle).ok());
}

// The service keeps folder listings for the run, and what they last showed
// decides which name it tries first; a change made by another process
// between two opens is seen all the same (a name given before staying its
// file's), whether the folder is spelled
// as DOS spells it (found by one stat of its path) or not (found through
// its parent's listing).
TEST_F(HostFilesTest, ChangesByAnotherProcessAreSeenBetweenOpens) {
  const std::string not_found = "<failure " + std::to_string(static_cast<int>(FileFailure::file_not_found)) + ">";
  for (const std::string folder : {"AREA", "Area"}) {
    ScratchDir drive;
    drive.write(folder + "/readme.txt", "lower");
    const timespec past[2] = {{0, UTIME_OMIT}, {946684800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (drive / folder).c_str(), past, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, drive.path().c_str(), past, 0), 0);
    WorkingDirectory here(drive.path());
    // A clock well ahead: every listing counts as read long after its change.
    HostFileService service([] { return platform::FolderListings::wall_clock_ns() + 10'000'000'000; });
    auto another_process = [&](const std::string& command) {
      ASSERT_EQ(std::system(("cd '" + drive.path() + "' && " + command).c_str()), 0) << command;
    };
    EXPECT_EQ(read_through(service, "C:\\AREA\\README.TXT"), "lower") << folder;
    EXPECT_EQ(read_through(service, "C:\\AREA\\README.TXT"), "lower") << folder << ", listings kept";
    another_process("echo -n mixed > " + folder + "/ReadMe.txt");
    EXPECT_EQ(read_through(service, "C:\\AREA\\README.TXT"), "lower")
        << folder << ": a case variant first in byte order takes no name given before";
    another_process("echo -n exact > " + folder + "/README.TXT");
    EXPECT_EQ(read_through(service, "C:\\AREA\\README.TXT"), "exact") << folder << ": the exact spelling";
    another_process("rm " + folder + "/README.TXT " + folder + "/ReadMe.txt " + folder + "/readme.txt");
    EXPECT_EQ(read_through(service, "C:\\AREA\\README.TXT"), not_found) << folder << ": all removed";
    if (folder != "AREA") {
      another_process("mkdir AREA && echo -n beside > AREA/readme.txt");
      EXPECT_EQ(read_through(service, "C:\\AREA\\README.TXT"), "beside") << "a folder spelled exactly added beside";
    }
  }
}

TEST_F(HostFilesTest, SeekToEndContinuesAFile) {
  scratch_.write("log.txt", "first\r\n");
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  int handle = -1;
  ASSERT_TRUE(service.open_existing("C:\\LOG.TXT", Access::write, handle).ok());
  ASSERT_TRUE(service.seek_to_end(handle).ok());
  std::size_t written = 0;
  ASSERT_TRUE(service.write(handle, "second\r\n", 8, written).ok());
  EXPECT_TRUE(service.close(handle).ok());
  EXPECT_EQ(scratch_.read("log.txt"), "first\r\nsecond\r\n");
}

// Whatever stands in an output's place that is no regular file is refused
// for writing without being opened through, and is left as it was; a read
// still follows a link.
TEST_F(HostFilesTest, OnlyARegularFileIsOpenedForWriting) {
  struct Case {
    const char* name;
    void (*make)(const ScratchDir&);
    bool readable;
  };
  const Case cases[] = {
      {"link to a file outside", [](const ScratchDir& dir) {
         ASSERT_EQ(symlink((dir / "outside/victim").c_str(), (dir / "c/out.txt").c_str()), 0);
       }, true},
      {"dangling link", [](const ScratchDir& dir) {
         ASSERT_EQ(symlink((dir / "outside/nothing").c_str(), (dir / "c/out.txt").c_str()), 0);
       }, false},
      {"FIFO without a reader", [](const ScratchDir& dir) { ASSERT_EQ(mkfifo((dir / "c/out.txt").c_str(), 0644), 0); },
       false},
      {"link to a device", [](const ScratchDir& dir) {
         ASSERT_EQ(symlink("/dev/full", (dir / "c/out.txt").c_str()), 0);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.make_dir("c");
    dir.make_dir("outside");
    dir.write("outside/victim", "precious\n");
    c.make(dir);
    WorkingDirectory here(dir / "c");
    HostFileService service;
    int handle = -1;
    EXPECT_EQ(service.open_existing("C:\\OUT.TXT", Access::write, handle).failure, FileFailure::access_denied);
    EXPECT_EQ(service.look_up("C:\\OUT.TXT", Access::write).failure, FileFailure::access_denied);
    EXPECT_TRUE(service.create("C:\\OUT.TXT", "out.txt").ok());  // the name is taken: nothing is made
    EXPECT_EQ(dir.read("outside/victim"), "precious\n");
    EXPECT_FALSE(dir.exists("outside/nothing"));
    if (c.readable) {
      EXPECT_EQ(read_through(service, "C:\\OUT.TXT"), "precious\n");
    }
  }
}

// A create refused as a link in the way (ELOOP, as some file systems answer
// where others say EEXIST) finds the name taken, as a link listed in the
// folder shows it is: the open that follows refuses the link.
int create_meets_link(int error, int folder, const char* path, int flags) {
  struct stat info;
  if (error == EEXIST && (flags & O_CREAT) != 0 &&
      platform::kernel_calls().fstatat(folder, path, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return error;
}

TEST_F(HostFilesTest, ACreateRefusedByALinkFindsTheNameTaken) {
  scratch_.make_dir("c");
  scratch_.write("outside/victim", "precious\n");
  ASSERT_EQ(symlink((scratch_ / "outside/victim").c_str(), (scratch_ / "c/out.txt").c_str()), 0);
  WorkingDirectory here(scratch_ / "c");
  platform::HostCalls calls = platform::kernel_calls();
  calls.openat2 = [](int folder, const char* path, const struct open_how* how, std::size_t size) {
    const int fd = platform::kernel_calls().openat2(folder, path, how, size);
    if (fd < 0) errno = create_meets_link(errno, folder, path, static_cast<int>(how->flags));
    return fd;
  };
  calls.openat = [](int folder, const char* path, int flags, mode_t mode) {
    const int fd = platform::kernel_calls().openat(folder, path, flags, mode);
    if (fd < 0) errno = create_meets_link(errno, folder, path, flags);
    return fd;
  };
  platform::HostCallsOverride eloop(calls);
  HostFileService service;
  EXPECT_TRUE(service.create("C:\\OUT.TXT", "out.txt").ok());
  int handle = -1;
  EXPECT_EQ(service.open_existing("C:\\OUT.TXT", Access::write, handle).failure, FileFailure::access_denied);
  EXPECT_EQ(scratch_.read("outside/victim"), "precious\n");
}

// A folder reached through a link is written to only while its real path
// lies inside a set drive; reading through it stays allowed.
TEST_F(HostFilesTest, FolderLinksAreWrittenThroughOnlyInsideTheDrives) {
  struct Case {
    const char* name;
    const char* target;  // of the link c/linked, from the scratch folder
    bool drive_d_set;
    FileFailure expected;
  };
  const Case cases[] = {
      {"to a folder of the same drive", "c/real", false, FileFailure::none},
      {"to a folder of another set drive", "d/real", true, FileFailure::none},
      {"out of every drive", "outside/real", false, FileFailure::bad_name},
      {"to a drive folder that is not set", "d/real", false, FileFailure::bad_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const char* folder : {"c/real", "d/real", "outside/real"}) {
      std::filesystem::create_directories(dir / folder);
    }
    ASSERT_EQ(symlink((dir / c.target).c_str(), (dir / "c/linked").c_str()), 0);
    dir.write(std::string(c.target) + "/old.txt", "old");
    WorkingDirectory here(dir / "c");
    std::unique_ptr<ScopedEnv> drive_d;
    if (c.drive_d_set) drive_d = std::make_unique<ScopedEnv>("DOS_DRIVE_D", (dir / "d").c_str());
    HostFileService service;
    int handle = -1;
    // A look-up for writing, which makes nothing, tells the same beforehand.
    EXPECT_EQ(service.look_up("C:\\LINKED\\NEW.TXT", Access::write).failure,
              c.expected == FileFailure::none ? FileFailure::file_not_found : c.expected);
    EXPECT_EQ(service.look_up("C:\\LINKED\\OLD.TXT", Access::write).failure, c.expected);
    EXPECT_EQ(service.create("C:\\LINKED\\NEW.TXT", "new.txt").failure, c.expected);
    EXPECT_EQ(dir.exists(std::string(c.target) + "/new.txt"), c.expected == FileFailure::none);
    const FileStatus opened = service.open_existing("C:\\LINKED\\OLD.TXT", Access::write, handle);
    EXPECT_EQ(opened.failure, c.expected);
    if (opened.ok()) {
      EXPECT_TRUE(service.close(handle).ok());
    }
    EXPECT_EQ(read_through(service, "C:\\LINKED\\OLD.TXT"), "old");
  }
}

// Another program's record lock, POSIX or open-file-description, counts as
// a sharing violation as an flock does.
TEST_F(HostFilesTest, RecordLocksOfOtherProgramsAreSharingViolations) {
  struct Case {
    const char* name;
    int command;
    short type;
    Access access;
  };
  const Case cases[] = {
      {"POSIX write lock against a read", F_SETLK, F_WRLCK, Access::read},
      {"POSIX read lock against a write", F_SETLK, F_RDLCK, Access::write},
      {"open-file-description write lock against a write", F_OFD_SETLK, F_WRLCK, Access::write},
  };
  scratch_.write("busy.txt", "data");
  WorkingDirectory here(scratch_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFileService service;  // the closed file's lock goes with it
    const int other = open((scratch_ / "busy.txt").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock whole_file {};
    whole_file.l_type = c.type;
    whole_file.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(other, c.command, &whole_file), 0);
    int handle = -1;
    EXPECT_EQ(service.open_existing("C:\\BUSY.TXT", c.access, handle).failure, FileFailure::sharing_violation);
    close(other);
    ASSERT_TRUE(service.open_existing("C:\\BUSY.TXT", c.access, handle).ok());
    EXPECT_TRUE(service.close(handle).ok());
  }
}

// Takes every descriptor the process may still open, under a low limit.
class DescriptorsUsedUp {
 public:
  DescriptorsUsedUp() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = 32;
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~DescriptorsUsedUp() {
    for (int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

TEST_F(HostFilesTest, NoFreeDescriptorIsNoFreeHandle) {
  scratch_.write("file.txt", "x");
  WorkingDirectory here(scratch_.path());
  // The sanitizers check the service's type at its first calls, which
  // needs a descriptor; that service ends, so nothing is kept that could
  // give way.
  {
    HostFileService first;
    EXPECT_EQ(read_through(first, "C:\\FILE.TXT"), "x");
  }
  HostFileService service;
  int handle = -1;
  FileStatus status;
  {
    DescriptorsUsedUp none_left;
    status = service.open_existing("C:\\FILE.TXT", Access::read, handle);
  }
  EXPECT_EQ(status.failure, FileFailure::no_free_handle);
}

TEST_F(HostFilesTest, KeptDescriptorsGiveWayWhenNoneIsLeft) {
  scratch_.write("kept.txt", "x");
  scratch_.write("new.txt", "y");
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  EXPECT_EQ(read_through(service, "C:\\KEPT.TXT"), "x");
  int handle = -1;
  FileStatus status;
  {
    DescriptorsUsedUp none_left;
    status = service.open_existing("C:\\NEW.TXT", Access::read, handle);
  }
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(service.close(handle).ok());
}

// A closed file stays open with its lock until the service ends.
TEST_F(HostFilesTest, AClosedFileKeepsItsLockUntilTheServiceEnds) {
  scratch_.write("out.txt", "old");
  WorkingDirectory here(scratch_.path());
  std::optional<HostFileService> service(std::in_place);
  int handle = -1;
  ASSERT_TRUE(service->open_existing("C:\\OUT.TXT", Access::write, handle).ok());
  EXPECT_TRUE(service->close(handle).ok());
  const int other = open((scratch_ / "out.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0);
  service.reset();
  EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
  close(other);
}

// A FUSE file system (a FAT image, say) may not move a file's times when
// it is rewritten in place: nothing is kept on their word there, neither
// the descriptor nor what a caller would keep by the file's stamp.
TEST_F(HostFilesTest, NothingIsKeptWhereTheFileSystemsTimesAreNotTrusted) {
  for (const bool fuse : {false, true}) {
    SCOPED_TRACE(fuse ? "FUSE" : "tmpfs or disk");
    ScratchDir dir;
    dir.write("out.txt", "old");
    WorkingDirectory here(dir.path());
    platform::HostCalls calls = platform::kernel_calls();
    if (fuse) {
      calls.fstatfs = [](int, struct statfs* info) {
        *info = {};
        info->f_type = 0x65735546;  // FUSE
        return 0;
      };
    }
    platform::HostCallsOverride file_system(calls);
    HostFileService service;
    int handle = -1;
    ASSERT_TRUE(service.open_existing("C:\\OUT.TXT", Access::write, handle).ok());
    platform::FileStamp stamp;
    EXPECT_EQ(service.identify(handle, stamp), !fuse);
    EXPECT_TRUE(service.close(handle).ok());
    const int other = open((dir / "out.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB) == 0, fuse) << "the closed file's descriptor was kept";
    close(other);
  }
}

struct ReopenCase {
  const char* name;
  const char* meanwhile;  // what another process does between the close and the next open
  FileFailure expected;
};

void PrintTo(const ReopenCase& c, std::ostream* out) { *out << c.name; }

class HostFilesReopenTest : public HostFilesTest, public ::testing::WithParamInterface<ReopenCase> {};

// Writing a file again after its close behaves as a fresh open would:
// from the first byte, cut behind the new bytes, into the file the path
// names now.
TEST_P(HostFilesReopenTest, WritingAgainReachesTheFileThePathNamesNow) {
  const ReopenCase& c = GetParam();
  scratch_.write("out.txt", "first content");
  WorkingDirectory here(scratch_.path());
  HostFileService service;
  auto write_all = [&](const std::string& bytes) {
    int handle = -1;
    FileStatus status = service.open_existing("C:\\OUT.TXT", Access::write, handle);
    if (!status.ok()) return status.failure;
    std::size_t written = 0;
    EXPECT_TRUE(service.cut(handle).ok());
    EXPECT_TRUE(service.write(handle, bytes.data(), bytes.size(), written).ok());
    EXPECT_TRUE(service.close(handle).ok());
    return FileFailure::none;
  };
  ASSERT_EQ(write_all("0123456789"), FileFailure::none);
  ASSERT_EQ(std::system(("cd '" + scratch_.path() + "' && " + c.meanwhile).c_str()), 0);
  EXPECT_EQ(write_all("ab"), c.expected);
  if (c.expected == FileFailure::none) {
    EXPECT_EQ(scratch_.read("out.txt"), "ab");
    // The file the path named before is left as it was.
    if (scratch_.exists("old")) {
      EXPECT_EQ(scratch_.read("old"), "0123456789");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, HostFilesReopenTest,
    ::testing::Values(ReopenCase{"Nothing", "true", FileFailure::none},
                      ReopenCase{"ReplacedByRename", "ln out.txt old && echo -n replaced > new && mv new out.txt",
                                 FileFailure::none},
                      ReopenCase{"Removed", "rm out.txt", FileFailure::file_not_found},
                      ReopenCase{"LinkPutInItsPlace", "mv out.txt elsewhere && ln -s elsewhere out.txt",
                                 FileFailure::access_denied}),
    [](const ::testing::TestParamInfo<ReopenCase>& info) { return std::string(info.param.name); });

}  // namespace
