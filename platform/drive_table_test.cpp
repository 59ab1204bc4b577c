/*
 * Builds a DriveTable from drive settings and a working folder arranged inside a scratch tree,
 * then checks the drives that come out. Both have to be in place before the table is made, because
 * its constructor reads them; later changes are held against it through still_current. One
 * parameterised test covers how drives are chosen, two tests cover when a table goes out of date,
 * and the last checks path_below by itself.
 */
#include "platform/drive_table.h"

#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/unit/environment.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::DriveTable;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WorkingDirectory;

// Drive settings as folders of a scratch tree ("" for the scratch itself),
// the working folder inside it, and the table that must come of them.
struct DriveCase {
  const char* name;
  std::map<char, std::string> settings;
  std::string working;
  char current_drive;
  bool directory_known;
  std::string current_directory;
  std::string c_root;  // C:'s root below the scratch, "-" when C: does not exist
};

class DriveTableTest : public ::testing::TestWithParam<DriveCase> {};

TEST_P(DriveTableTest, SettingsAndWorkingFolderGiveTheDrives) {
  const DriveCase& c = GetParam();
  ScratchDir scratch;
  // Made for every case: archive_2023 and archive_2024 must stand side by side, or they would not
  // compete for the form ARCHIVE_.202.
  for (const char* folder : {"c", "collection/Games/Arcade", "d", "elsewhere", "archive_2023", "archive_2024/old"}) scratch.make_dir(folder);
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (const auto& [drive, folder] : c.settings) {
    env.push_back(std::make_unique<ScopedEnv>(std::string("DOS_DRIVE_") + drive, (scratch / folder).c_str()));
  }
  WorkingDirectory here(scratch / c.working);

  const DriveTable table;
  EXPECT_EQ(table.current_drive, c.current_drive);
  EXPECT_EQ(table.current_directory_known, c.directory_known);
  if (c.directory_known) {
    EXPECT_EQ(table.current_directory, c.current_directory);
  }
  const std::string* c_root = table.root_of('c');
  if (c.c_root == "-") {
    EXPECT_EQ(c_root, nullptr);
  } else {
    ASSERT_NE(c_root, nullptr);
    EXPECT_EQ(platform::canonical(*c_root), platform::canonical(scratch / c.c_root));
  }
  EXPECT_TRUE(table.still_current());
}

// With three drives set, H's three ".." lead from Arcade back to the scratch folder, so H is no
// deeper than C despite its longer text; G lies one level further down and wins. Cut to eight and
// three characters, both archive names give ARCHIVE_.202: archive_2023 keeps it and archive_2024
// becomes ARCHIV~2.202.
INSTANTIATE_TEST_SUITE_P(
    Drives, DriveTableTest,
    ::testing::Values(
        DriveCase{"NothingSetMakesTheWorkingFolderC", {}, "d", 'C', true, "", "d"},
        DriveCase{"AnUnrelatedDriveLeavesCTheWorkingFolder", {{'D', "d"}}, "elsewhere", 'C', true, "", "elsewhere"},
        DriveCase{"TheDeepestRootHoldingTheWorkingFolderWins",
                  {{'C', ""}, {'G', "collection"}, {'H', "collection/Games/Arcade/../../.."}},
                  "collection/Games/Arcade", 'G', true, "GAMES\\ARCADE", ""},
        DriveCase{"AFolderSharingAnEightThreeFormHasItsTailedName", {{'C', ""}}, "archive_2024/old", 'C', true,
                  "ARCHIV~2.202\\OLD", ""},
        DriveCase{"TheFirstOfASharedFormKeepsIt", {{'C', ""}}, "archive_2023", 'C', true, "ARCHIVE_.202", ""},
        DriveCase{"ADriveRootItselfIsItsRoot", {{'D', "d"}}, "d", 'D', true, "", "-"},
        DriveCase{"AWorkingFolderOutsideEveryDriveIsUnreadable", {{'C', "c"}}, "elsewhere", 'C', false, "", "c"}),
    [](const auto& info) { return std::string(info.param.name); });

// No drive set but those of each test, whatever the user's shell holds.
std::vector<std::unique_ptr<ScopedEnv>> no_drives_set() {
  // The settings stay cleared while the returned vector lives, so a test keeps it in a variable
  // and sets its own drives after it.
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    env.push_back(std::make_unique<ScopedEnv>(std::string("DOS_DRIVE_") + drive, nullptr));
  }
  return env;
}

TEST(DriveTable, AChangedSettingOrWorkingFolderIsNoLongerCurrent) {
  ScratchDir scratch;
  scratch.make_dir("d/sub");
  const auto unset = no_drives_set();
  ScopedEnv set_d("DOS_DRIVE_D", (scratch / "d").c_str());
  WorkingDirectory here(scratch / "d");
  const DriveTable table;
  {
    WorkingDirectory deeper(scratch / "d/sub");
    EXPECT_FALSE(table.still_current());
  }
  // Back in d the same table counts again: still_current compares with the present state and does
  // not remember an earlier mismatch.
  EXPECT_TRUE(table.still_current());
  ScopedEnv set_e("DOS_DRIVE_E", (scratch / "d").c_str());
  EXPECT_FALSE(table.still_current());
}

// With nothing set, C: is the working folder wherever it is: the table
// holds for any working folder, and only a setting ends it.
TEST(DriveTable, WithNoDriveSetTheTableHoldsInEveryWorkingFolder) {
  ScratchDir scratch;
  scratch.make_dir("d/sub");
  const auto unset = no_drives_set();
  WorkingDirectory here(scratch / "d");
  const DriveTable table;
  {
    WorkingDirectory deeper(scratch / "d/sub");
    EXPECT_TRUE(table.still_current());
    ASSERT_NE(table.root_of('C'), nullptr);
    // The root is ".", which canonical resolves at the time of the call, so a table built in d
    // gives d/sub here.
    EXPECT_EQ(platform::canonical(*table.root_of('C')), platform::canonical(scratch / "d/sub"));
  }
  ScopedEnv set_d("DOS_DRIVE_D", (scratch / "d").c_str());
  EXPECT_FALSE(table.still_current());
}

// An empty string means the root itself, nullopt a path outside it. /a/bc begins with the
// characters of /a/b but lies beside it, so a match has to end at a whole component.
TEST(DriveTable, APathBelowARootIsThePartUnderIt) {
  EXPECT_EQ(platform::path_below("/a/b", "/a/b"), "");
  EXPECT_EQ(platform::path_below("/a/b", "/a/b/c/d"), "c/d");
  EXPECT_EQ(platform::path_below("/", "/a"), "a");
  EXPECT_EQ(platform::path_below("/a/b", "/a/bc"), std::nullopt);
  EXPECT_EQ(platform::path_below("/a/b", "/a"), std::nullopt);
}

}  // namespace
