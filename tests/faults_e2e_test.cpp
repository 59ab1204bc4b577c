// Real faults met by the built programs: full and read-only disks (small
// tmpfs mounts, so these need root), missing drives and folders, a
// directory in the output's place, a lock held by another process, a
// folder list that climbs out of its drive. Each run's report line is
// checked byte for byte, and the files afterwards: nothing written before
// the fault is lost, nothing is written where it should not be.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/end_to_end/small_disk.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Every directory, file, link and FIFO below a folder with its bytes or
// its target, to tell that a failed run changed nothing.
std::map<std::string, std::string> tree_of(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      tree[name] = "(link to " + fs::read_symlink(entry.path()).string() + ")";
    } else if (entry.is_fifo()) {
      tree[name] = "(FIFO)";
    } else {
      tree[name] = entry.is_directory() ? std::string("(directory)") : read_file(entry.path().string());
    }
  }
  return tree;
}

// An exclusive lock held on a file by this process: an flock, as another
// run of the programs would hold it, or a record lock, as other programs
// take them with fcntl (an open-file-description one: a POSIX one would go
// with the first close of the file in this process).
enum class LockKind { flock, record };

class HeldLock {
 public:
  explicit HeldLock(const std::string& path, LockKind kind = LockKind::flock)
      : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock whole_file {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    const bool locked = kind == LockKind::flock ? flock(fd_, LOCK_EX | LOCK_NB) == 0
                                                : fcntl(fd_, F_OFD_SETLK, &whole_file) == 0;
    if (fd_ < 0 || !locked) throw std::runtime_error("cannot lock " + path);
  }
  ~HeldLock() { close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

// The entry lines of a catalogue of `count` groups in one folder, each line
// 64 bytes with its CR LF, so that eight fill one write-out.
struct LongCatalogue {
  std::string catalogue;
  std::string entries;
  std::size_t line_size = 64;
};

LongCatalogue long_catalogue(const std::string& folder, std::size_t count) {
  LongCatalogue result;
  for (std::size_t i = 1; i <= count; ++i) {
    char name[16], lower_name[16], number[8];
    std::snprintf(name, sizeof name, "FILE%04zu.TXT", i);
    std::snprintf(lower_name, sizeof lower_name, "file%04zu.txt", i);
    std::snprintf(number, sizeof number, "%04zu", i);
    const std::string description = "Entry " + std::string(number) + " " + std::string(37, 'x');
    result.catalogue += group(folder, name, description);
    result.entries += std::string(lower_name) + "  " + description + "\r\n";
  }
  return result;
}

// Every run has standard input empty (so every wait ends at once), output
// redirected, and no drive set but those the test gives.
class FaultsEndToEnd : public ::testing::Test {
 protected:
  // descbuild on the catalogue, with FILEDIR.1ST listing Docs as D:\DOCS
  // and drive D: the folder root/d.
  ProcessResult run_into_drive_d(const std::string& catalogue) const {
    root.write("c/FILEDIR.1ST", crlf_lines({folder_line("D", "\\DOCS", "Docs")}));
    root.write("c/IONFILES.TXT", catalogue);
    return run_in(drive_c, descbuild_binary(), {{"DOS_DRIVE_D", root / "d"}});
  }

  // root/c is drive C: and the working folder; root/outside lies beside it.
  ScratchDir root;
  std::string drive_c = root / "c";
};

// ----- descbuild: the open of a descript.ion fails -----

struct OpenFault {
  const char* name;
  std::string drive;      // column 18 of the failing folder's line
  std::string directory;  // columns 19 to 48
  std::string report;
  std::function<Environment(const ScratchDir&)> prepare;  // gives drive settings
};

void PrintTo(const OpenFault& fault, std::ostream* out) { *out << fault.name; }

class DescbuildOpenFault : public FaultsEndToEnd, public ::testing::WithParamInterface<OpenFault> {};

// A first folder is written and closed, then the second folder's open
// fails: the first descript.ion is removed again, and nothing is changed.
TEST_P(DescbuildOpenFault, ReportsTheFaultAndPutsBackWhatItBegan) {
  const OpenFault& fault = GetParam();
  fs::create_directories(drive_c + "/good");
  fs::create_directories(root / "outside");
  root.write("c/FILEDIR.1ST", crlf_lines({folder_line("C", "\\GOOD", "Good"),
                                          folder_line(fault.drive, fault.directory, "Failing")}));
  root.write("c/IONFILES.TXT", group("Good", "KEPT.TXT", "Written before the fault") +
                                   group("Failing", "LOST.TXT", "Never written"));
  const auto drives = fault.prepare ? fault.prepare(root) : Environment{};
  const std::map<std::string, std::string> expected_tree = tree_of(root.path());

  std::string failing_path = fault.drive + ":" + fault.directory + "\\descript.ion";
  for (char& c : failing_path) c = c == '/' ? '\\' : c;
  const ProcessResult run = run_in(drive_c, descbuild_binary(), drives);

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, descbuild_announcement + path_message("C:\\GOOD\\descript.ion") + path_message(failing_path) +
                            "\r\n" + fault.report + "\r\n" + summary(8, 1));
  EXPECT_EQ(tree_of(root.path()), expected_tree);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DescbuildOpenFault,
    ::testing::Values(
        OpenFault{"DirectoryInTheFilesPlace", "C", "\\BAD", report(75, 1000),
                  [](const ScratchDir& root) {
                    fs::create_directories(root / "c/bad/descript.ion");
                    return Environment{};
                  }},
        OpenFault{"DirectoryMissing", "C", "\\NOWHERE", report(76, 1000), nullptr},
        OpenFault{"DirectoryOfThePathMissing", "C", "\\NOWHERE\\DEEPER", report(76, 1000), nullptr},
        OpenFault{"DriveWithoutASetting", "Q", "\\DOCS", report(68, 1000), nullptr},
        OpenFault{"DriveWhoseDirectoryIsMissing", "D", "\\DOCS", report(71, 1000, 2, "D:"),
                  [](const ScratchDir& root) {
                    return Environment{{"DOS_DRIVE_D", root / "no-such-disk"}};
                  }},
        OpenFault{"DriveSettingNamesAFile", "D", "\\DOCS", report(71, 1000, 2, "D:"),
                  [](const ScratchDir& root) {
                    root.write("not-a-folder", "");
                    return Environment{{"DOS_DRIVE_D", root / "not-a-folder"}};
                  }},
        OpenFault{"ClimbsAboveTheRoot", "C", "\\..\\OUTSIDE", report(64, 1000), nullptr},
        OpenFault{"ClimbsAboveTheRootWithSlashes", "C", "/good/../../outside", report(64, 1000), nullptr},
        OpenFault{"ClimbsFromTheCurrentDirectory", "C", "..\\OUTSIDE", report(64, 1000), nullptr},
        // Links in the way of an output: nothing is written through them.
        OpenFault{"LinkToAFileOutsideInTheFilesPlace", "C", "\\BAD", report(75, 1000),
                  [](const ScratchDir& root) {
                    fs::create_directories(root / "c/bad");
                    root.write("outside/victim", "precious\n");
                    fs::create_symlink(root / "outside/victim", root / "c/bad/descript.ion");
                    return std::vector<std::pair<std::string, std::string>>{};
                  }},
        OpenFault{"DanglingLinkInTheFilesPlace", "C", "\\BAD", report(75, 1000),
                  [](const ScratchDir& root) {
                    fs::create_directories(root / "c/bad");
                    fs::create_symlink(root / "outside/made-through-the-link", root / "c/bad/descript.ion");
                    return std::vector<std::pair<std::string, std::string>>{};
                  }},
        OpenFault{"FifoInTheFilesPlace", "C", "\\BAD", report(75, 1000),
                  [](const ScratchDir& root) {
                    fs::create_directories(root / "c/bad");
                    if (mkfifo((root / "c/bad/descript.ion").c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
                    return std::vector<std::pair<std::string, std::string>>{};
                  }},
        OpenFault{"FolderLinkOutOfTheDrives", "C", "\\LINKED", report(64, 1000),
                  [](const ScratchDir& root) {
                    fs::create_directory_symlink(root / "outside", root / "c/linked");
                    return std::vector<std::pair<std::string, std::string>>{};
                  }},
        OpenFault{"FolderLinkOutOfTheDrivesDeeper", "C", "\\LINKED\\SUB", report(64, 1000),
                  [](const ScratchDir& root) {
                    fs::create_directories(root / "outside/sub");
                    root.write("outside/sub/descript.ion", "precious\r\n");
                    fs::create_directory_symlink(root / "outside", root / "c/linked");
                    return std::vector<std::pair<std::string, std::string>>{};
                  }},
        OpenFault{"ClimbsOutOfASecondDrive", "D", "\\..\\C\\GOOD", report(64, 1000),
                  [](const ScratchDir& root) {
                    fs::create_directories(root / "d");
                    return Environment{{"DOS_DRIVE_D", root / "d"}};
                  }}),
    [](const ::testing::TestParamInfo<OpenFault>& info) { return std::string(info.param.name); });

// Another run holds the descript.ion: its lines stay as they are.
TEST_F(FaultsEndToEnd, DescriptIonLockedByAnotherProcessIsPermissionDenied) {
  root.write("c/locked/descript.ion", "another run's line\r\n");
  root.write("c/FILEDIR.1ST", crlf_lines({folder_line("C", "\\LOCKED", "Locked")}));
  root.write("c/IONFILES.TXT", group("Locked", "F.TXT", "Text"));
  const std::map<std::string, std::string> before = tree_of(root.path());
  HeldLock lock(root / "c/locked/descript.ion");

  const ProcessResult run = run_in(drive_c, descbuild_binary());

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, descbuild_announcement + path_message("C:\\LOCKED\\descript.ion") + "\r\n" +
                            report(70, 1000) + "\r\n" + summary(4, 0));
  EXPECT_EQ(tree_of(root.path()), before);
}

// ----- listconv: the output or the listing cannot be opened -----

struct ListingFault {
  const char* name;
  std::string report;
  std::function<std::unique_ptr<HeldLock>(const ScratchDir&)> prepare;
};

void PrintTo(const ListingFault& fault, std::ostream* out) { *out << fault.name; }

class ListconvOpenFault : public FaultsEndToEnd, public ::testing::WithParamInterface<ListingFault> {};

TEST_P(ListconvOpenFault, ReportsTheFaultAndChangesNothing) {
  root.write("c/MAKEDATA.001", "  1  Text editors                            C:\\TOOLS\\EDIT\\\r\n");
  std::unique_ptr<HeldLock> lock = GetParam().prepare(root);
  const std::map<std::string, std::string> before = tree_of(root.path());

  const ProcessResult run = run_in(drive_c, listconv_binary());

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, listconv_announcement + "\r\n" + GetParam().report);
  EXPECT_EQ(tree_of(root.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ListconvOpenFault,
    ::testing::Values(ListingFault{"DirectoryInTheOutputsPlace", report(75, 1000),
                                   [](const ScratchDir& root) {
                                     fs::create_directories(root / "c/filedirg.001");
                                     return std::unique_ptr<HeldLock>();
                                   }},
                      ListingFault{"OutputLockedByAnotherProcess", report(70, 1000),
                                   [](const ScratchDir& root) {
                                     root.write("c/filedirg.001", "another run's line\r\n");
                                     return std::make_unique<HeldLock>(root / "c/filedirg.001");
                                   }},
                      ListingFault{"OutputLockedWithARecordLock", report(70, 1000),
                                   [](const ScratchDir& root) {
                                     root.write("c/filedirg.001", "another program's line\r\n");
                                     return std::make_unique<HeldLock>(root / "c/filedirg.001", LockKind::record);
                                   }},
                      ListingFault{"LinkToAFileOutsideInTheOutputsPlace", report(75, 1000),
                                   [](const ScratchDir& root) {
                                     root.write("victim", "precious\n");
                                     fs::create_symlink(root / "victim", root / "c/filedirg.001");
                                     return std::unique_ptr<HeldLock>();
                                   }},
                      ListingFault{"ListingLockedByAnotherProcess", report(70, 1000),
                                   [](const ScratchDir& root) {
                                     root.write("c/filedirg.001", "old listing\r\n");
                                     return std::make_unique<HeldLock>(root / "c/MAKEDATA.001");
                                   }}),
    [](const ::testing::TestParamInfo<ListingFault>& info) { return std::string(info.param.name); });

// ----- disks that refuse to be written -----

// The whole drive C: is a disk made read-only once its files are in place:
// the host's EROFS is the write-protect critical error on drive C:.
TEST_F(FaultsEndToEnd, ReadOnlyDiskIsWriteProtectedOnItsDrive) {
  struct Case {
    const char* name;
    bool listconv;
    bool old_descript_ion;
  };
  for (const Case& c : {Case{"descbuild, new descript.ion", false, false},
                        Case{"descbuild, existing descript.ion", false, true},
                        Case{"listconv, new filedirg.001", true, false}}) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string drive = scratch / "c";
    SmallDisk disk(drive, "1m");
    if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();
    fs::create_directories(drive + "/docs");
    if (c.old_descript_ion) write_file(drive + "/docs/descript.ion", "old line\r\n");
    write_file(drive + "/FILEDIR.1ST", crlf_lines({folder_line("C", "\\DOCS", "Docs")}));
    write_file(drive + "/IONFILES.TXT", group("Docs", "F.TXT", "Text"));
    write_file(drive + "/MAKEDATA.001", "  1  Text editors                            C:\\TOOLS\\EDIT\\\r\n");
    ASSERT_TRUE(disk.make_read_only()) << std::strerror(errno);

    const ProcessResult run = run_in(drive, c.listconv ? listconv_binary() : descbuild_binary());

    EXPECT_EQ(run.exit_status, 1);
    const std::string expected_report = report(70, 1000, 0, "C:");
    EXPECT_EQ(run.output, c.listconv ? listconv_announcement + "\r\n" + expected_report
                                     : descbuild_announcement + path_message("C:\\DOCS\\descript.ion") + "\r\n" +
                                           expected_report + "\r\n" + summary(4, 0));
  }
}

// Drive D: has no room for one more directory entry (tmpfs out of inodes):
// creating descript.ion is refused as a full directory, 67.
TEST_F(FaultsEndToEnd, DiskWithoutRoomForANewEntryIsTooManyFiles) {
  // Two inodes: the root and the folder.
  SmallDisk disk(root / "d", "1m,nr_inodes=2");
  if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();
  fs::create_directories(root / "d/docs");

  const ProcessResult run = run_into_drive_d(group("Docs", "F.TXT", "Text"));

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, descbuild_announcement + path_message("D:\\DOCS\\descript.ion") + "\r\n" +
                            report(67, 1000) + "\r\n" + summary(4, 0));
  EXPECT_FALSE(fs::exists(root / "d/docs/descript.ion"));
}

// Drive D: is a small disk with the folder DOCS, and the catalogue on C:
// gives DOCS more entry lines than the disk holds.
class FullDiskEndToEnd : public FaultsEndToEnd {
 protected:
  void SetUp() override {
    if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();
    fs::create_directories(root / "d/docs");
    room = disk.free_bytes();
    ASSERT_GE(room, 1024u);
    ASSERT_EQ(room % 512, 0u);
  }

  // descbuild writing `count` entry lines of 64 bytes into D:\DOCS.
  ProcessResult run_with_lines(std::size_t count) {
    catalogue = long_catalogue("Docs", count);
    EXPECT_EQ(catalogue.entries.size(), count * catalogue.line_size);
    return run_into_drive_d(catalogue.catalogue);
  }

  SmallDisk disk{root / "d", "16k"};
  std::size_t room = 0;  // what a new file on the disk can take
  LongCatalogue catalogue;
};

// The write-out that finds the disk full fails with 61, and the summary
// counts the lines handed over before the failing one; the descript.ion
// the run made is removed again.
TEST_F(FullDiskEndToEnd, WhileWritingStopsAndPutsBackWhatItBegan) {
  const ProcessResult run = run_with_lines(room / 64 + 20);

  // The failing write-out is asked for by the first byte past room + 512:
  // the first byte of that line, as every line is 64 bytes.
  const std::size_t written = (room + 512) / catalogue.line_size;
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, descbuild_announcement + path_message("D:\\DOCS\\descript.ion") + "\r\n" +
                            report(61, 1000) + "\r\n" + summary(4 * (written + 1), written));
  EXPECT_FALSE(fs::exists(root / "d/docs/descript.ion"));
  EXPECT_EQ(disk.free_bytes(), room);
}

// The last write-out happens only at the close in the shutdown: the report
// shows section 14465, and the shutdown runs again, summary and all.
TEST_F(FullDiskEndToEnd, FoundAtTheCloseIsReportedInTheShutdown) {
  // Four lines (256 bytes) more than the disk holds: all in the last buffer.
  const std::size_t line_count = room / 64 + 4;
  const ProcessResult run = run_with_lines(line_count);

  const std::string counts = summary(static_cast<long>(4 * line_count), static_cast<long>(line_count));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, descbuild_announcement + path_message("D:\\DOCS\\descript.ion") + counts + "\r\n" +
                            report(61, 14465) + "\r\n" + counts);
  EXPECT_FALSE(fs::exists(root / "d/docs/descript.ion"));
}

// listconv on a full working drive, which also has no room for the run's
// journal: the listing stops with 61 and filedirg.001 is removed again.
TEST_F(FaultsEndToEnd, FullDiskStopsTheListingAndPutsBackWhatItBegan) {
  const std::string drive = root / "c";
  SmallDisk disk(drive, "32k");
  if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();
  // Each entry gives an output line of 62 bytes and CR LF.
  std::string listing, converted;
  for (int i = 0; i < 300; ++i) {
    char description[16];
    std::snprintf(description, sizeof description, "Entry no %04d", i);
    listing += "  1  " + std::string(description) + std::string(27, ' ') + "C:\\TOOLS\\EDIT\\\r\n";
    converted += "/1      /mnt/DOS_C/tools/edit" + std::string(20, ' ') + description + "\r\n";
  }
  write_file(drive + "/MAKEDATA.001", listing);
  const std::size_t room = disk.free_bytes();
  ASSERT_GE(room, 1024u);
  ASSERT_LT(room, converted.size());

  const ProcessResult run = run_in(drive, listconv_binary());

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, listconv_announcement + "\r\n" + report(61, 1000));
  EXPECT_FALSE(fs::exists(drive + "/filedirg.001"));
  EXPECT_EQ(disk.free_bytes(), room);
}

}  // namespace
