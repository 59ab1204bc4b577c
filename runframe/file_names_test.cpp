#include "runframe/file_names.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host_files.h"
#include "runframe/file_session.h"
#include "runframe/run_error.h"
#include "tests/support/unit/environment.h"
#include "tests/support/unit/faulty_files.h"
#include "tests/support/unit/run_errors.h"
#include "tests/support/unit/scratch_dir.h"

namespace rf {
namespace {

using testing_support::error_of;

using testing_support::ScratchDir;
using testing_support::ScopedEnv;
using testing_support::WorkingDirectory;

// Drive C: is the scratch folder, the working directory its subfolder WORK,
// drive D: another folder.
class FileNamesTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, and each relies on earlier ones: the
  // folders exist before the variables name them, and the working directory is left before its
  // folder goes.
  ScratchDir c_drive;
  ScratchDir d_drive;
  ScopedEnv c{"DOS_DRIVE_C", c_drive.path().c_str()};
  ScopedEnv d{"DOS_DRIVE_D", d_drive.path().c_str()};
  // The comma expression only serves to run make_dir at this point of the construction; "work" has
  // to exist before the next member enters it.
  bool made = (c_drive.make_dir("work"), true);
  WorkingDirectory here{c_drive / "work"};
  platform::FileService& files() { return host; }

 private:
  // Declared before session, which keeps a reference to it and closes the channels in its
  // destructor.
  platform::HostFileService host;
  FileSession session{host};
};

TEST_F(FileNamesTest, NamesBecomeFullUpperCasePaths) {
  struct Case {
    const char* given;
    const char* full_path;
    const char* spelling;
  };
  const std::vector<Case> cases = {
      {"filedirg.001", "C:\\WORK\\FILEDIRG.001", "filedirg.001"},
      {"MAKEDATA.001", "C:\\WORK\\MAKEDATA.001", "MAKEDATA.001"},
      {"\\util/edit\\descript.ion", "C:\\UTIL\\EDIT\\DESCRIPT.ION", "descript.ion"},
      // The same path on two drives: two files.
      {"c:\\cd\\x.txt", "C:\\CD\\X.TXT", "x.txt"},
      {"d:\\cd\\x.txt", "D:\\CD\\X.TXT", "x.txt"},
      {"D:rel.txt", "D:\\REL.TXT", "rel.txt"},
      {"abcdefghij", "C:\\WORK\\ABCDEFGH.IJ", "ABCDEFGH.IJ"},
      {"name.text", "C:\\WORK\\NAME.TEX", "NAME.TEX"},
      {".\\a\\..\\b.txt", "C:\\WORK\\B.TXT", "b.txt"},
      {"..\\up.txt", "C:\\UP.TXT", "up.txt"},
      {"\\\\twice.txt", "C:\\TWICE.TXT", "twice.txt"},
      {"\xE9t\xE9.txt", "C:\\WORK\\\xE9T\xE9.TXT", "\xE9t\xE9.txt"},
  };
  for (const Case& c : cases) {
    ResolvedName resolved = resolve_file_name(c.given);
    EXPECT_EQ(resolved.full_path, c.full_path) << c.given;
    EXPECT_EQ(resolved.spelling, c.spelling) << c.given;
  }
}

// Fifteen full 8-letter directories: 137 bytes once resolved.
std::string deep_path() {
  std::string path;
  for (int i = 0; i < 15; ++i) path += "\\abcdefgh";
  return path;
}

// Thirteen 8-letter directories and a last name: 119 bytes and the name.
std::string path_ending_in(const std::string& name) {
  std::string path;
  for (int i = 0; i < 13; ++i) path += "\\abcdefgh";
  return path + "\\" + name;
}

TEST_F(FileNamesTest, FullPathsUpToTheLimitResolve) {
  // The sum is 2 for "C:", 13 times 9 for the directories, 1 for the backslash and 9 for the name,
  // 129 in all; one more letter passes the limit.
  EXPECT_EQ(resolve_file_name(path_ending_in("abcdef.ij")).full_path.size(), 129u);
  EXPECT_EQ(error_of([] { resolve_file_name(path_ending_in("abcdefg.ij")); }), 64) << "130 bytes";
}

TEST_F(FileNamesTest, BadNamesFail) {
  struct Case {
    std::string given;
    int number;
  };
  // Ten letters fail when an extension follows, though alone they are split after the eighth.
  // Climbing above the root is an error and does not stop there: from WORK the first ".." reaches
  // the root and the second has nowhere to go. A missing drive gives 68, not 64.
  const std::vector<Case> cases = {
      {"a+b.txt", 64},         {"a,b", 64},      {"a;b", 64},     {"a<b", 64},
      {"a[b]", 64},            {"a|b", 64},      {"a\"b", 64},    {"a\tb", 64},
      {"*.txt", 64},           {"a?.txt", 64},   {"a.b.c", 64},   {"abcdefghij.txt", 64},
      {"\\..\\x.txt", 64},     {"..\\..\\x", 64}, {deep_path(), 64},
      {"E:\\x.txt", 68},       {"1:\\x.txt", 68},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of([&] { resolve_file_name(c.given); }), c.number) << c.given;
}

// The drive's root cannot be opened: for want of a descriptor, because its
// path is longer than the host takes (a working folder too deep), for want
// of memory, or because the drive is not there.
TEST_F(FileNamesTest, DriveThatCannotBeOpenedFailsByItsCause) {
  struct Case {
    platform::FileFailure failure;
    int number;
  };
  const std::vector<Case> cases = {
      {platform::FileFailure::no_free_handle, 67},
      {platform::FileFailure::bad_name, 64},
      {platform::FileFailure::out_of_memory, 14},
      {platform::FileFailure::no_drive, 68},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that no failure set for one cause is left over for the next.
    testing_support::FaultyFiles faults{files()};
    faults.fail(testing_support::FileCall::query_drive, 1, platform::failed(c.failure));
    EXPECT_EQ(error_of([] { resolve_file_name("x.txt"); }), c.number) << static_cast<int>(c.failure);
  }
}

// A name met again resolves against the drives and working directory as
// they are now, and its drive is asked for again every time.
TEST_F(FileNamesTest, TheSameNameAgainFollowsTheWorkingDirectoryAndTheDrive) {
  EXPECT_EQ(resolve_file_name("same.txt").full_path, "C:\\WORK\\SAME.TXT");
  c_drive.make_dir("work/deeper");
  {
    WorkingDirectory deeper{c_drive / "work/deeper"};
    EXPECT_EQ(resolve_file_name("same.txt").full_path, "C:\\WORK\\DEEPER\\SAME.TXT");
  }
  {
    // The working directory stays the same host folder, but that folder is now the root of D: and
    // no longer lies in C:, so the current drive changes with the mapping alone.
    ScopedEnv d_holds_it{"DOS_DRIVE_D", (c_drive / "work").c_str()};
    ScopedEnv c_elsewhere{"DOS_DRIVE_C", d_drive.path().c_str()};
    EXPECT_EQ(resolve_file_name("same.txt").full_path, "D:\\SAME.TXT");
  }
  // Both scopes have ended, so the first answer must come back.
  EXPECT_EQ(resolve_file_name("same.txt").full_path, "C:\\WORK\\SAME.TXT");
  testing_support::FaultyFiles faults{files()};
  // The name has resolved several times by now; an earlier success must not hide that the drive is
  // gone.
  faults.fail(testing_support::FileCall::query_drive, 1, platform::failed(platform::FileFailure::no_drive));
  EXPECT_EQ(error_of([] { resolve_file_name("same.txt"); }), 68);
}

TEST(FileNamesOutsideDrives, RelativeNameFailsWhenNoDriveHoldsTheWorkingDirectory) {
  ScratchDir c_drive, elsewhere;
  ScopedEnv c{"DOS_DRIVE_C", c_drive.path().c_str()};
  WorkingDirectory here{elsewhere.path()};
  platform::HostFileService host;
  FileSession session(host);
  // A relative name needs a current directory, and none of the drives can supply one here.
  EXPECT_EQ(error_of([] { resolve_file_name("x.txt"); }), 68);
  // A name from the root needs no current directory, so it still resolves, and C: stands in as its
  // drive.
  EXPECT_EQ(resolve_file_name("\\x.txt").full_path, "C:\\X.TXT");
}

}  // namespace
}  // namespace rf
