#include "descbuild/folder_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descbuild/folder_output.h"
#include "runframe/channels.h"
#include "tests/support/unit/faulty_files.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/run_errors.h"
#include "tests/support/unit/scratch_drive.h"

namespace descbuild {
namespace {

using testing_support::crlf_lines;
using testing_support::error_of;
using testing_support::FaultyFiles;
using testing_support::FileCall;
using testing_support::folder_line;

class FolderIndexTest : public testing_support::ScratchDriveTest {
 protected:
  std::optional<rf::Text> find_folder_line(const rf::Text& folder_text) {
    return descbuild::find_folder_line(kept, folder_text);
  }

  FolderList kept;
};

struct ChangeCase {
  const char* name;
  std::function<void(const testing_support::ScratchDir&)> change;
};

// Each change gives the list a line for Games in another place and one for
// New, which the first reading did not have.
const std::string old_games = folder_line("C", "\\OLD", "Games");
const std::string new_games = folder_line("C", "\\NEW", "Games");
const std::string new_folder = folder_line("C", "\\NEWER", "New");

void move_modification_time(const std::string& path) {
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  struct timespec times[2] = {info.st_atim, info.st_mtim};
  times[1].tv_sec += 10;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

const ChangeCase change_cases[] = {
    {"rewritten in place, longer",
     [](const auto& dir) { dir.write("FILEDIR.1ST", crlf_lines({"header", new_games, new_folder, "more"})); }},
    {"rewritten in place, same size, modification time moved",
     [](const auto& dir) {
       dir.write("FILEDIR.1ST", crlf_lines({"header", new_games, new_folder}));
       move_modification_time(dir / "FILEDIR.1ST");
     }},
    {"replaced by another file of the same size",
     [](const auto& dir) {
       dir.write("FILEDIR.NEW", crlf_lines({"header", new_games, new_folder}));
       ASSERT_EQ(std::rename((dir / "FILEDIR.NEW").c_str(), (dir / "FILEDIR.1ST").c_str()), 0);
     }},
};

TEST_F(FolderIndexTest, AChangedListIsReadAgainFromItsFirstLine) {
  for (const auto& c : change_cases) {
    kept = FolderList{};
    // The same size as the changed lists of the second and third case.
    dir.write("FILEDIR.1ST", crlf_lines({"header", old_games, folder_line("C", "\\GONE", "Old")}));
    ASSERT_EQ(find_folder_line("Games"), old_games) << c.name;
    ASSERT_EQ(find_folder_line("New"), std::nullopt) << c.name;

    c.change(dir);
    EXPECT_EQ(find_folder_line("Games"), new_games) << c.name;
    EXPECT_EQ(find_folder_line("New"), new_folder) << c.name;
  }
}

TEST_F(FolderIndexTest, AnUnchangedListIsNotReadAgain) {
  const std::string first = folder_line("C", "\\FIRST", "Games");
  const std::string tools = folder_line("C", "\\TOOLS", "Tools");
  dir.write("FILEDIR.1ST", crlf_lines({"header", first, folder_line("C", "\\SECOND", "Games"), tools}));
  ASSERT_EQ(find_folder_line("Games"), first);

  FaultyFiles faults{files()};
  faults.fail(FileCall::read, 1, platform::critical_failure(platform::CriticalCode::general_failure, "C:"));
  // Every answer, the first of two lines and a missing folder included,
  // comes without a read: the armed read failure never fires.
  EXPECT_EQ(find_folder_line("Tools"), tools);
  EXPECT_EQ(find_folder_line("Games"), first);
  EXPECT_EQ(find_folder_line("Missing"), std::nullopt);
  EXPECT_EQ(rf::channel_full_path(2), "");
}

TEST_F(FolderIndexTest, TheListIsStillOpenedForEveryLookup) {
  dir.write("FILEDIR.1ST", crlf_lines({"header", old_games}));
  ASSERT_EQ(find_folder_line("Games"), old_games);
  std::remove((dir / "FILEDIR.1ST").c_str());
  EXPECT_EQ(error_of([&] { find_folder_line("Games"); }), 53);

  dir.write("FILEDIR.1ST", crlf_lines({"header", old_games}));
  FaultyFiles faults{files()};
  faults.fail(FileCall::open_existing, 1, platform::failed(platform::FileFailure::sharing_violation));
  EXPECT_EQ(error_of([&] { find_folder_line("Games"); }), 70);
}

TEST_F(FolderIndexTest, AReadFailurePastTheMatchFailsOnlyTheLookupsThatReachIt) {
  // The match lies in the first 512 bytes; Later only in the second block.
  const std::string later = folder_line("C", "\\LATER", "Later");
  std::vector<std::string> lines = {"header", old_games};
  for (int i = 0; i < 8; ++i) lines.push_back(folder_line("C", "\\FILL", "Filler " + std::to_string(i)));
  lines.push_back(later);
  dir.write("FILEDIR.1ST", crlf_lines(lines));

  FaultyFiles faults{files()};
  faults.fail(FileCall::read, 2, platform::failed(platform::FileFailure::sharing_violation));
  EXPECT_EQ(find_folder_line("Games"), old_games);

  // What was read before the failure is no answer for a name not in it.
  faults.fail(FileCall::read, 2, platform::failed(platform::FileFailure::sharing_violation));
  EXPECT_EQ(error_of([&] { find_folder_line("Later"); }), 70);
  rf::close_channel(2);  // the run's shutdown would close it
  EXPECT_EQ(find_folder_line("Later"), later);
}

}  // namespace
}  // namespace descbuild
