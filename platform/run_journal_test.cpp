#include "platform/run_journal.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file_stamp.h"
#include "platform/host_calls.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::RunJournal;
using testing_support::ScratchDir;
using testing_support::WorkingDirectory;

// What a run does to one output: opens it (made first when `make`), notes
// it, writes the bytes over it from the start and cuts it there, closes it.
void write_output(RunJournal& journal, const ScratchDir& dir, const std::string& name, const std::string& bytes,
                  bool make) {
  const std::string path = "./" + name;
  if (make) {
    ASSERT_TRUE(journal.creating(path).ok());
    const int made = open((dir / name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    journal.created(made);
    ASSERT_GE(made, 0);
    close(made);
  }
  const int fd = open((dir / name).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(journal.opened_for_writing(fd, path).ok());
  journal.writing();
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
  journal.wrote();
  struct stat info;
  ASSERT_EQ(fstat(fd, &info), 0);
  journal.closed(platform::stamp_of(info));
  close(fd);
}

class RunJournalTest : public ::testing::Test {
 protected:
  RunJournalTest() : here_(dir.path()) {
    dir.write("old.txt", std::string(300000, 'o'));  // large enough to be copied by the kernel
    chmod((dir / "old.txt").c_str(), 0640);
    dir.write("small.txt", "small old bytes\r\n");
  }
  struct stat stat_of(const std::string& name) const {
    struct stat info {};
    stat((dir / name).c_str(), &info);
    return info;
  }
  bool journal_left() const { return dir.exists(".prog.journal"); }

  ScratchDir dir;
  WorkingDirectory here_;
};

TEST_F(RunJournalTest, PutBackGivesEveryOutputItsOldBytesModeAndTimesAndRemovesWhatItMade) {
  const struct stat old_before = stat_of("old.txt");
  {
    RunJournal journal("prog");
    write_output(journal, dir, "old.txt", "new", false);
    write_output(journal, dir, "small.txt", "other new bytes, longer than the old ones\r\n", false);
    write_output(journal, dir, "made.txt", "made by the run", true);
    EXPECT_TRUE(journal_left());
    const platform::PutBack report = journal.put_back();
    EXPECT_EQ(report.outputs, 3u);
    EXPECT_TRUE(report.changed.empty());
  }
  EXPECT_EQ(dir.read("old.txt"), std::string(300000, 'o'));
  EXPECT_EQ(dir.read("small.txt"), "small old bytes\r\n");
  EXPECT_FALSE(dir.exists("made.txt"));
  const struct stat old_after = stat_of("old.txt");
  EXPECT_EQ(old_after.st_mode & 07777, 0640u);
  EXPECT_EQ(platform::nanoseconds_of(old_after.st_mtim), platform::nanoseconds_of(old_before.st_mtim));
  EXPECT_FALSE(journal_left());
}

TEST_F(RunJournalTest, ACompletedRunKeepsItsWorkAndLeavesNoJournal) {
  {
    RunJournal journal("prog");
    write_output(journal, dir, "old.txt", "new", false);
    write_output(journal, dir, "made.txt", "made", true);
    journal.complete();
  }
  EXPECT_EQ(dir.read("old.txt"), "new");
  EXPECT_EQ(dir.read("made.txt"), "made");
  EXPECT_FALSE(journal_left());
}

// Another program writes the file after the run closed it: it is left as
// that program left it, and named.
TEST_F(RunJournalTest, AFileChangedSinceTheRunWroteItIsLeftAsFound) {
  RunJournal journal("prog");
  write_output(journal, dir, "small.txt", "the run's bytes\r\n", false);
  usleep(20000);
  dir.write("small.txt", "another program's bytes\r\n");
  const platform::PutBack report = journal.put_back();
  EXPECT_EQ(report.outputs, 0u);
  ASSERT_EQ(report.changed.size(), 1u);
  EXPECT_EQ(report.changed[0], "./small.txt");
  EXPECT_EQ(dir.read("small.txt"), "another program's bytes\r\n");
}

// A working folder that takes no file: the journal is kept in memory,
// puts back all the same, and leaves nothing there.
TEST_F(RunJournalTest, AWorkingFolderThatTakesNoFileKeepsTheJournalInMemory) {
  platform::HostCalls calls = platform::kernel_calls();
  calls.openat = [](int folder, const char* path, int flags, mode_t mode) {
    if (std::strstr(path, ".journal")) {
      errno = EROFS;
      return -1;
    }
    return ::openat(folder, path, flags, mode);
  };
  platform::HostCallsOverride read_only(calls);
  RunJournal journal("prog");
  write_output(journal, dir, "old.txt", "new", false);
  write_output(journal, dir, "made.txt", "made", true);
  EXPECT_FALSE(journal_left());
  EXPECT_EQ(journal.put_back().outputs, 2u);
  EXPECT_EQ(dir.read("old.txt"), std::string(300000, 'o'));
  EXPECT_FALSE(dir.exists("made.txt"));
}

// A run that dies without a word (as by SIGKILL) leaves its journal; the
// next one puts back what it began, and a check before it names the files.
TEST_F(RunJournalTest, WhatAKilledRunBeganIsPutBackByTheNext) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* journal = new RunJournal("prog");  // never destroyed: the run dies with it open
    write_output(*journal, dir, "old.txt", "torn", false);
    write_output(*journal, dir, "made.txt", "made", true);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(journal_left());
  EXPECT_EQ(dir.read("old.txt"), "torn");

  const platform::KilledRuns seen = platform::look_at_killed_runs("prog");
  EXPECT_EQ(seen.to_put_back.size(), 2u);
  EXPECT_TRUE(seen.changed.empty());
  EXPECT_TRUE(journal_left()) << "looking put something back";

  EXPECT_TRUE(platform::look_at_killed_runs("other").to_put_back.empty()) << "another program's journal";
  const platform::PutBack report = platform::put_back_killed_runs("prog");
  EXPECT_EQ(report.outputs, 2u);
  EXPECT_EQ(dir.read("old.txt"), std::string(300000, 'o'));
  EXPECT_FALSE(dir.exists("made.txt"));
  EXPECT_FALSE(journal_left());
}

}  // namespace
