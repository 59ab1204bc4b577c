#include "platform/look_alike_folders.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drive_table.h"
#include "platform/host_folder_names.h"
#include "tests/support/unit/environment.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::LookAlikeFolders;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

// Drive D: holds case twins at the top (GAMES, Games, games) and one level
// down (ARC/old, ARC/OLD), with plain folders beside and below them.
class LookAlikeFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"GAMES/X", "GAMES/Y", "Games/X", "games", "ARC/old/A", "ARC/OLD", "ARC/new/B", "ZOO/Z"}) {
      drive.make_dir(folder);
    }
    root = platform::canonical(drive.path());
  }
  // A look whose listings are counted per host folder.
  LookAlikeFolders counted() {
    return LookAlikeFolders([this](const std::string& folder) {
      ++listed[folder];
      return platform::host_folder_names(folder);
    });
  }
  ScratchDir drive;
  ScopedEnv setting{"DOS_DRIVE_D", drive.path().c_str()};
  std::string root;
  std::map<std::string, int> listed;
};

TEST_F(LookAlikeFoldersTest, FindingsInTheOrderThePathsWereNotedEachOnce) {
  LookAlikeFolders look = counted();
  for (const char* path : {"D:\\ZOO\\Z\\", "D:\\ARC\\NEW\\B\\", "D:\\ARC\\OLD~2\\A\\", "D:\\GAMES\\Y\\", "D:\\ARC\\OLD\\",
                           "D:\\GAMES\\X\\", "D:\\GAMES~2\\X\\"}) {
    look.add(path);
  }
  const std::string games = "; " + root + "/Games is D:\\GAMES~2, " + root + "/games is D:\\GAMES~3";
  const std::vector<std::string> expected = {
      "D:\\ARC\\OLD~2 is " + root + "/ARC/old; " + root + "/ARC/OLD is D:\\ARC\\OLD",
      "D:\\GAMES is " + root + "/GAMES" + games,
      "D:\\ARC\\OLD is " + root + "/ARC/OLD; " + root + "/ARC/old is D:\\ARC\\OLD~2",
      "D:\\GAMES~2 is " + root + "/Games; " + root + "/GAMES is D:\\GAMES, " + root + "/games is D:\\GAMES~3",
  };
  EXPECT_EQ(look.findings(), expected);
}

TEST_F(LookAlikeFoldersTest, EachHostFolderIsListedOnceForAllPathsThroughIt) {
  LookAlikeFolders look = counted();
  // Paths through the same folders, noted far apart and out of order.
  for (int round = 0; round < 3; ++round) {
    for (const char* path : {"D:\\GAMES\\Y\\", "D:\\ARC\\NEW\\B\\", "D:\\GAMES\\X\\", "D:\\ARC\\OLD\\", "D:\\GAMES~2\\X\\"}) {
      look.add(path);
    }
  }
  EXPECT_EQ(look.findings().size(), 3u);
  const std::map<std::string, int> expected = {
      {root, 1}, {root + "/ARC", 1}, {root + "/ARC/new", 1}, {root + "/GAMES", 1}, {root + "/Games", 1}};
  EXPECT_EQ(listed, expected) << "the folders holding a component below them, each once";
}

TEST_F(LookAlikeFoldersTest, NothingBeyondWhatTheHostHasOrForADriveNotSet) {
  struct Case {
    const char* path;
    std::size_t findings;
  };
  const Case cases[] = {
      {"D:\\NOWHERE\\GAMES\\", 0},  // stops at the first name the host lacks
      {"D:\\GAMES\\NOWHERE\\", 1},  // what lies before it is still told
      {"E:\\GAMES\\", 0},           // no DOS_DRIVE_E
      {"GAMES\\", 0},               // no drive at all
      {"", 0},
  };
  for (const Case& c : cases) {
    LookAlikeFolders look;
    look.add(c.path);
    EXPECT_EQ(look.findings().size(), c.findings) << c.path;
  }
}

}  // namespace
