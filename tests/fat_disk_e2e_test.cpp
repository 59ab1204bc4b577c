// descbuild writing onto a real FAT file system: an image made by mkfs.vfat,
// mounted through FUSE as drive A:, and read back after unmounting by mtools,
// a reader of the disk that knows nothing of our host layer.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/fifo_writer.h"
#include "tests/support/end_to_end/fuse_daemon.h"
#include "tests/support/end_to_end/live_run.h"
#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

// Runs a tool to its end; mtools is told not to insist on floppy geometry.
ProcessResult run_tool(const std::string& name, const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.environment = {{"MTOOLS_SKIP_CHECK", "1"}, {"LC_ALL", "C"}};
  return run_process(find_program(name), options, arguments);
}

// "1 456 640 bytes free" in mdir's listing, as a number.
long free_bytes(const std::string& listing) {
  std::size_t end = listing.rfind(" bytes free");
  if (end == std::string::npos) return -1;
  std::size_t start = listing.rfind('\n', end);
  std::string digits;
  for (std::size_t i = start == std::string::npos ? 0 : start + 1; i < end; ++i) {
    if (listing[i] >= '0' && listing[i] <= '9') digits += listing[i];
  }
  return digits.empty() ? -1 : std::stol(digits);
}

// A FAT image in a scratch folder, mounted by fusefat running in the
// foreground as our child, so that after unmounting we can wait until it
// has written everything back into the image.
class FatDisk {
 public:
  FatDisk(const ScratchDir& dir, int kilobytes) : image_(dir / "disk.img"), mount_point_(dir / "A") {
    dir.make_dir("A");
    made_ = run_tool("mkfs.vfat", {"-C", "-s", "1", image_, std::to_string(kilobytes)}).exit_status == 0;
  }
  bool made() const { return made_; }
  const std::string& image() const { return image_; }
  const std::string& mount_point() const { return mount_point_; }

  void make_dir(const std::string& dos_path) const { run_tool("mmd", {"-i", image_, "::" + dos_path}); }

  // Mounts the image; the reason it could not be mounted otherwise.
  std::string mount() {
    return daemon_.start(find_program("fusefat"), {"-f", "-o", "rw+", image_, mount_point_}, mount_point_);
  }
  // Unmounts and waits for fusefat to end, so the image holds every write.
  void unmount() { daemon_.stop(); }

  // A file of the image as mtools reads it, byte for byte.
  std::string read(const std::string& dos_path) const {
    return run_tool("mtype", {"-i", image_, "::" + dos_path}).output;
  }
  std::string listing(const std::string& dos_path) const {
    return run_tool("mdir", {"-i", image_, "-a", "::" + dos_path}).output;
  }
  // Writes a file of the given size into the image, to take up room.
  void fill(const ScratchDir& dir, const std::string& dos_path, long bytes) const {
    dir.write("filler", std::string(static_cast<std::size_t>(bytes), 'F'));
    run_tool("mcopy", {"-i", image_, dir / "filler", "::" + dos_path});
  }
  // fsck.fat's verdict on the image: 0 when it finds nothing wrong.
  int check() const { return run_tool("fsck.vfat", {"-n", image_}).exit_status; }

 private:
  std::string image_;
  std::string mount_point_;
  bool made_ = false;
  FuseDaemon daemon_;
};

class FatDiskEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"mkfs.vfat", "fusefat", "fusermount", "mmd", "mcopy", "mtype", "mdir", "fsck.vfat"}) {
      if (find_program(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    int fuse = open("/dev/fuse", O_RDWR);
    if (fuse < 0) GTEST_SKIP() << "no FUSE here: /dev/fuse cannot be opened (" << std::strerror(errno) << ")";
    close(fuse);
    dir.make_dir("work");
  }

  // descbuild in the work folder with the disk as drive A:; the disk is
  // unmounted afterwards, so that the image holds every write.
  ProcessResult run_descbuild(FatDisk& disk) {
    ProcessResult run = run_in(dir / "work", descbuild_binary(), {{"DOS_DRIVE_A", disk.mount_point()}});
    disk.unmount();
    return run;
  }

  ScratchDir dir;
};

TEST_F(FatDiskEndToEnd, FoldersOnDriveAGetTheirDescriptIonByteForByte) {
  FatDisk disk(dir, 1440);
  ASSERT_TRUE(disk.made()) << "mkfs.vfat could not make the image";
  disk.make_dir("/UTILS");
  disk.make_dir("/GAMES");
  disk.make_dir("/DOCS");
  disk.make_dir("/DOCS/DEEP");
  std::string problem = disk.mount();
  if (!problem.empty()) GTEST_SKIP() << problem;
  // Each folder's groups stand together: fusefat refuses to append to a
  // file of less than one cluster once it has been closed, so a folder that
  // comes back is left to the tests on the host's own file system.
  dir.write("work/IONFILES.TXT",
            "1 Utilities\r\n2 SORT.TXT\r\n3 ----- Sorting notes -----\r\n3 Sorts the lines\tof a file.\r\n\r\n"
            "1 Utilities\r\n2 LIST.COM\r\n3 Shows a file\r\n3 page by page\r\n\r\n"
            "1 Games\r\n2 CHESS.EXE   1995-02-01\r\n3 Chess \x82 with commentary\r\n\r\n"
            "1 Deep\r\n2 NOTES.TXT\r\n\r\n");
  dir.write("work/FILEDIR.1ST", crlf_lines({folder_line("A", "\\utils", "Utilities"), folder_line("A", "/GAMES", "Games"),
                                            folder_line("a", "\\Docs/Deep", "Deep")}));

  ProcessResult run = run_descbuild(disk);

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, descbuild_announcement + path_message("A:\\utils\\descript.ion") +
                            path_message("A:\\GAMES\\descript.ion") + path_message("a:\\Docs\\Deep\\descript.ion") +
                            summary(17, 4));
  EXPECT_EQ(disk.read("/UTILS/DESCRIPT.ION"),
            "sort.txt  - Sorting notes - Sorts the linesof a file.\r\nlist.com  Shows a file page by page\r\n");
  EXPECT_EQ(disk.read("/GAMES/DESCRIPT.ION"), "chess.exe     Chess with commentary\r\n");
  EXPECT_EQ(disk.read("/DOCS/DEEP/DESCRIPT.ION"), "notes.txt  \r\n");
  EXPECT_NE(disk.listing("/GAMES").find("descript.ion"), std::string::npos)
      << "the file keeps the lower-case name the program gave it:\n" << disk.listing("/GAMES");
  EXPECT_EQ(disk.check(), 0) << "fsck.fat finds the image damaged";
}

// A disk whose DESCRIPT.ION came with entries of its own, rewritten: a run
// replaces them, and with --keep writes them after the catalogue's into the
// file it has open, with no second opening (which fusefat refuses for a file
// shorter than a cluster). The old bytes, saved first so that a failed run
// can put them back, are read apart from the descriptor that writes:
// fusefat keeps one cursor per open file whatever offset a call gives.
TEST_F(FatDiskEndToEnd, TheDisksOwnDescriptIonIsRewrittenInPlace) {
  const std::string catalogue_entries = "sort.exe  Sorts lines\r\n\"my notes.txt\"  Notes\r\n";
  const struct {
    std::vector<std::string> options;
    std::string written;
  } cases[] = {{{}, catalogue_entries},
               {{"--keep"}, catalogue_entries + "\"read me.txt\"  By hand\x04\xC2more\r\n"}};
  for (const auto& c : cases) {
    const std::string name = c.options.empty() ? "without --keep" : "with --keep";
    ScratchDir scratch;
    FatDisk disk(scratch, 1440);
    ASSERT_TRUE(disk.made()) << "mkfs.vfat could not make the image";
    disk.make_dir("/UTILS");
    scratch.write("old", "SORT.EXE  From the disk\r\n\"read me.txt\"  By hand\x04\xC2more\r\n");
    run_tool("mcopy", {"-i", disk.image(), scratch / "old", "::/UTILS/DESCRIPT.ION"});
    std::string problem = disk.mount();
    if (!problem.empty()) GTEST_SKIP() << problem;
    scratch.write("work/IONFILES.TXT",
                  group("Utilities", "SORT.EXE", "Sorts lines") + group("Utilities", "MY NOTES.TXT", "Notes"));
    scratch.write("work/FILEDIR.1ST", crlf_lines({folder_line("A", "\\UTILS", "Utilities")}));

    ProcessResult run = run_in(scratch / "work", descbuild_binary(), {{"DOS_DRIVE_A", disk.mount_point()}}, c.options);
    disk.unmount();

    EXPECT_EQ(run.exit_status, 0) << name << ": " << run.errors;
    EXPECT_EQ(run.output, descbuild_announcement + path_message("A:\\UTILS\\descript.ion") + summary(8, 2)) << name;
    EXPECT_EQ(disk.read("/UTILS/DESCRIPT.ION"), c.written) << name;
    EXPECT_EQ(disk.check(), 0) << name << ": fsck.fat finds the image damaged";
  }
}

// A FUSE program may refuse new files whatever its mount says, and nothing
// short of a write tells: the check says it cannot promise the drive.
TEST_F(FatDiskEndToEnd, TheCheckSaysItCannotTellWhetherTheDiskTakesFiles) {
  FatDisk disk(dir, 1440);
  ASSERT_TRUE(disk.made()) << "mkfs.vfat could not make the image";
  disk.make_dir("/DOCS");
  std::string problem = disk.mount();
  if (!problem.empty()) GTEST_SKIP() << problem;
  dir.write("work/IONFILES.TXT", group("Docs", "A.TXT", "Text"));
  dir.write("work/FILEDIR.1ST", crlf_lines({folder_line("A", "\\DOCS", "Docs")}));

  const ProcessResult check = run_in(dir / "work", descbuild_binary(), {{"DOS_DRIVE_A", disk.mount_point()}}, {"--check"});
  disk.unmount();

  EXPECT_EQ(check.exit_status, 0) << check.output;
  EXPECT_NE(check.output.find("A: (" + disk.mount_point() + ") is served by FUSE (fuse"), std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("whether it takes new files only a run can tell.\n"), std::string::npos) << check.output;
}

// A full disk is an error report: the descript.ion the run made is
// removed again, and the disk is left as it was.
TEST_F(FatDiskEndToEnd, FullDiskStopsWithDiskFullAndPutsBackWhatItBegan) {
  FatDisk disk(dir, 160);
  ASSERT_TRUE(disk.made()) << "mkfs.vfat could not make the image";
  disk.make_dir("/DOCS");
  // Leave exactly two 512-byte clusters free: two buffers of entry lines.
  long room = free_bytes(disk.listing("/"));
  ASSERT_GT(room, 2048) << disk.listing("/");
  disk.fill(dir, "/FILLER.DAT", room - 1024);
  ASSERT_EQ(free_bytes(disk.listing("/")), 1024) << disk.listing("/");
  std::string problem = disk.mount();
  if (!problem.empty()) GTEST_SKIP() << problem;
  std::string catalogue, entries;
  for (int i = 1; i <= 50; ++i) {
    char name[16], description[64];
    std::snprintf(name, sizeof name, "FILE%03d.TXT", i);
    std::snprintf(description, sizeof description, "Description of file number %03d, long enough", i);
    catalogue += group("Docs", name, description);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    entries += lower + "  " + description + "\r\n";
  }
  ASSERT_GT(entries.size(), 1536u);
  dir.write("work/IONFILES.TXT", catalogue);
  dir.write("work/FILEDIR.1ST", crlf_lines({folder_line("A", "\\DOCS", "Docs")}));

  ProcessResult run = run_descbuild(disk);

  EXPECT_EQ(run.exit_status, 1);
  // The third write-out found the disk full, at the group of line 108.
  EXPECT_EQ(run.errors, "descbuild: A:\\DOCS\\DESCRIPT.ION: " + disk.mount_point() +
                            "/DOCS/descript.ion: the disk is full, or the file size limit (ulimit -f) is reached (A: is "
                            "DOS_DRIVE_A=" + disk.mount_point() + ")\n"
                            "descbuild: stopped at catalogue line 108; the 1 descript.ion file it had begun is as it was "
                            "before the run\n");
  EXPECT_NE(run.output.find("\r\n\r\n" + report(61, 1000) + "\r\nRecords READ: "), std::string::npos) << run.output;
  EXPECT_EQ(disk.listing("/DOCS").find("descript.ion"), std::string::npos) << disk.listing("/DOCS");
  EXPECT_EQ(free_bytes(disk.listing("/")), 1024) << disk.listing("/");
  EXPECT_EQ(disk.check(), 0) << "fsck.fat finds the image damaged";
}

// FUSE keeps no times a run could trust: another program's removal of a
// descript.ion the run has listed is seen at the next open, and the file
// is made afresh, not reported missing.
TEST_F(FatDiskEndToEnd, AFileAnotherProgramRemovedIsMadeAfresh) {
  FatDisk disk(dir, 1440);
  ASSERT_TRUE(disk.made()) << "mkfs.vfat could not make the image";
  disk.make_dir("/X");
  disk.make_dir("/Y");
  std::string problem = disk.mount();
  if (!problem.empty()) GTEST_SKIP() << problem;
  dir.write("work/FILEDIR.1ST", crlf_lines({folder_line("A", "\\X", "X"), folder_line("A", "\\Y", "Y")}));
  ASSERT_EQ(mkfifo((dir / "work/IONFILES.TXT").c_str(), 0644), 0);
  dir.write("work/on-drive-a", "#!/bin/sh\nDOS_DRIVE_A='" + disk.mount_point() + "' exec '" + descbuild_binary() + "'\n");
  chmod((dir / "work/on-drive-a").c_str(), 0755);

  LiveRun run(dir / "work/on-drive-a", dir / "work", Input::empty_file);
  FifoWriter catalogue(dir / "work/IONFILES.TXT");
  catalogue.send(group("X", "A1", "from A") + group("Y", "A2", "from A"));
  ASSERT_TRUE(wait_for_file(disk.mount_point() + "/Y/descript.ion"));
  ASSERT_EQ(unlink((disk.mount_point() + "/X/descript.ion").c_str()), 0);
  catalogue.send(group("X", "A3", "from A"));
  catalogue.close_fifo();
  EXPECT_EQ(run.finish(), 0);
  disk.unmount();

  EXPECT_EQ(run.output(), descbuild_announcement + path_message("A:\\X\\descript.ion") +
                              path_message("A:\\Y\\descript.ion") + path_message("A:\\X\\descript.ion") +
                              summary(12, 3));
  EXPECT_EQ(disk.read("/X/DESCRIPT.ION"), "a3  from A\r\n");
  EXPECT_EQ(disk.check(), 0) << "fsck.fat finds the image damaged";
}

}  // namespace
