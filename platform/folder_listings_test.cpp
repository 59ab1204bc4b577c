#include "platform/folder_listings.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/change_watch.h"
#include "platform/drive_table.h"
#include "tests/support/unit/mounts.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::FolderListings;
using testing_support::ScratchDir;

constexpr std::int64_t second = 1'000'000'000;

// A folder whose last change lies in the past by its modification time, so
// that any later change of its entries shows in that time at once.
void backdate(const std::string& folder) {
  const timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};  // 2000-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// A lookup in the folder at a host path, as the service makes one below a
// drive's root: a stat of the folder, then the listing's check and, when
// it is read, an open of it. The stat's errno when it fails.
int find_at(FolderListings& listings, const std::string& folder, const std::string& component,
            std::optional<std::string>& entry, const FolderListings::Claimer* claim = nullptr) {
  struct stat known;
  if (stat(folder.c_str(), &known) != 0) return errno;
  const FolderListings::Opener open_folder = [&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); };
  return listings.find(folder, &known, open_folder, component, entry, false, claim);
}

// Changes a folder from another process, as a user's shell would.
void in_another_process(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

class FolderListingsTest : public ::testing::Test {
 protected:
  // A clock that runs `ahead` of the wall clock: ahead by more than the
  // racy window, every listing counts as read long after its folder changed.
  std::int64_t ahead = 3 * second;
  FolderListings listings{[this] { return FolderListings::wall_clock_ns() + ahead; }};
  ScratchDir scratch;

  std::string find(const std::string& folder, const std::string& component) {
    std::optional<std::string> entry;
    const int error = find_at(listings, scratch / folder, component, entry);
    if (error != 0) return "<errno " + std::to_string(error) + ">";
    return entry.value_or("<none>");
  }
};

TEST_F(FolderListingsTest, AKeptListingAnswersWithoutReadingTheFolderAgain) {
  scratch.write("area/readme.txt", "");
  scratch.write("area/Description", "");
  backdate(scratch / "area");
  EXPECT_EQ(find("area", "README.TXT"), "readme.txt");
  EXPECT_EQ(find("area", "DESCRIPT.ION"), "Description");
  EXPECT_EQ(find("area", "MISSING.TXT"), "<none>");
  EXPECT_EQ(listings.folders_read(), 1u);
}

// A listing read within the racy window of the folder's last change could
// miss a change made in the same tick of the file system's clock: it is
// read again at its next use, until one reading lies well after the change.
TEST_F(FolderListingsTest, AListingReadRightAfterAChangeIsReadAgain) {
  scratch.write("area/readme.txt", "");
  struct stat info;
  ASSERT_EQ(stat((scratch / "area").c_str(), &info), 0);
  const std::int64_t changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * second + info.st_ctim.tv_nsec;
  FolderListings racy([&] { return changed + FolderListings::racy_window_ns - 1; });
  std::optional<std::string> entry;
  for (int use = 1; use <= 3; ++use) {
    ASSERT_EQ(find_at(racy, scratch / "area", "README.TXT", entry), 0);
    EXPECT_EQ(entry, "readme.txt");
    EXPECT_EQ(racy.folders_read(), static_cast<std::size_t>(use)) << "use " << use;
  }
  FolderListings settled([&] { return changed + FolderListings::racy_window_ns; });
  for (int use = 1; use <= 3; ++use) ASSERT_EQ(find_at(settled, scratch / "area", "README.TXT", entry), 0);
  EXPECT_EQ(settled.folders_read(), 1u);
}

// The same folder under a kernel watch placed before its reading: nothing
// can change it unseen, so once it is met again it is read under a watch,
// and read again only once the watch has told of a change.
TEST_F(FolderListingsTest, AListingReadRightAfterAChangeStandsWhileAWatchHoldsIt) {
  // A mount anywhere before the watch's next look at the mount table voids
  // its new claim: where it can, the test keeps other processes' mounts
  // out; where it cannot, a pass counts only while the table stayed still.
  std::string no_private_mounts;
  testing_support::own_mount_namespace(no_private_mounts);
  for (const auto reading : {platform::ChangeWatch::Reading::polled, platform::ChangeWatch::Reading::signalled}) {
    std::size_t read_under_watch = 0, read_after_change = 0;
    int claims = 0, claims_under_watch = 0;
    for (int pass = 0; pass < 20; ++pass) {
      const testing_support::StillMountTable table;
      ScratchDir dir;
      dir.write("area/readme.txt", "");
      const std::string area = platform::canonical(dir / "area");
      struct stat info;
      ASSERT_EQ(stat(area.c_str(), &info), 0);
      const std::int64_t changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * second + info.st_ctim.tv_nsec;
      platform::ChangeWatch watch(reading);
      FolderListings racy([&] { return changed + FolderListings::racy_window_ns - 1; },
                          FolderListings::default_limit, &watch);
      claims = 0;
      const FolderListings::Claimer claim = [&] {
        ++claims;
        return watch.claim(area, "", platform::ChangeWatch::End::folder);
      };
      const auto find = [&](const std::string& component) {
        watch.catch_up();
        std::optional<std::string> entry;
        EXPECT_EQ(find_at(racy, area, component, entry, &claim), 0);
        return entry.value_or("<none>");
      };
      // Read once as any folder is, then again, now under the watch.
      for (int use = 1; use <= 4; ++use) EXPECT_EQ(find("README.TXT"), "readme.txt") << "use " << use;
      read_under_watch = racy.folders_read();
      claims_under_watch = claims;
      in_another_process("touch '" + area + "/Other.txt'");
      EXPECT_EQ(find("OTHER.TXT"), "Other.txt");
      read_after_change = racy.folders_read();
      // Without the watch's word the folder is read at every use.
      FolderListings unwatched([&] { return changed + FolderListings::racy_window_ns - 1; },
                               FolderListings::default_limit, &watch);
      const FolderListings::Claimer refused = [] { return platform::ChangeWatch::no_claim; };
      for (int use = 1; use <= 2; ++use) {
        std::optional<std::string> entry;
        ASSERT_EQ(find_at(unwatched, area, "README.TXT", entry, &refused), 0);
      }
      EXPECT_EQ(unwatched.folders_read(), 2u);
      if (table.still()) break;
    }
    EXPECT_EQ(read_under_watch, 2u);
    EXPECT_EQ(claims_under_watch, 1);
    EXPECT_EQ(read_after_change, 3u);
  }
}

struct Change {
  const char* name;
  const char* command;   // run in the scratch folder by another process
  const char* expected;  // the entry for README.TXT afterwards
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class ChangeByAnotherProcess : public FolderListingsTest, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangeByAnotherProcess, IsSeenAtTheNextLookup) {
  scratch.write("area/readme.txt", "");
  scratch.write("other/ReadMe.TXT", "");
  backdate(scratch / "area");
  ASSERT_EQ(find("area", "README.TXT"), "readme.txt");
  in_another_process("cd '" + scratch.path() + "' && " + GetParam().command);
  EXPECT_EQ(find("area", "README.TXT"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeByAnotherProcess,
    ::testing::Values(Change{"CaseVariantEarlierInByteOrderTakesNoGivenName", "touch area/ReadMe.txt", "readme.txt"},
                      Change{"ExactSpellingAdded", "touch area/README.TXT", "README.TXT"},
                      Change{"EntryRemoved", "rm area/readme.txt", "<none>"},
                      Change{"EntryRenamed", "mv area/readme.txt area/readme.old", "<none>"},
                      Change{"FolderReplaced", "rm -r area && mv other area", "ReadMe.TXT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderListingsTest, AForgottenListingIsReadAgain) {
  scratch.write("area/readme.txt", "");
  backdate(scratch / "area");
  EXPECT_EQ(find("area", "README.TXT"), "readme.txt");
  listings.forget(scratch / "area");
  EXPECT_EQ(find("area", "README.TXT"), "readme.txt");
  EXPECT_EQ(listings.folders_read(), 2u);
}

// The names a folder's first reading gave stay for the run, whether its
// listing is read again after this program changed the folder, or after it
// was let go for the limit and another program changed the folder.
TEST_F(FolderListingsTest, NamesGivenStayThroughChangesAndDrops) {
  for (const bool dropped : {false, true}) {
    ScratchDir dir;
    for (const char* folder : {"one", "two"}) {
      dir.write(std::string(folder) + "/descript.ion_a", "");
      dir.write(std::string(folder) + "/descript.ion_b", "");
    }
    FolderListings few([] { return FolderListings::wall_clock_ns() + 3 * second; }, 1);
    const auto find_in = [&](const char* folder, const std::string& component) {
      std::optional<std::string> entry;
      EXPECT_EQ(find_at(few, dir / folder, component, entry), 0);
      return entry.value_or("<none>");
    };
    EXPECT_EQ(find_in("one", "DESCRI~2.ION"), "descript.ion_b");
    dir.write("one/descript.ion", "");
    if (dropped) {
      EXPECT_EQ(find_in("two", "DESCRIPT.ION"), "descript.ion_a");
      EXPECT_EQ(few.kept_entries(dir / "one"), nullptr);
    } else {
      few.forget(dir / "one");
    }
    EXPECT_EQ(find_in("one", "DESCRIPT.ION"), "descript.ion_a") << (dropped ? "dropped" : "forgotten");
    EXPECT_EQ(find_in("one", "DESCRI~2.ION"), "descript.ion_b") << (dropped ? "dropped" : "forgotten");
    EXPECT_EQ(find_in("one", "DESCRI~3.ION"), "<none>") << (dropped ? "dropped" : "forgotten");
    EXPECT_EQ(find_in("one", "descript.ion"), "descript.ion") << (dropped ? "dropped" : "forgotten");
  }
}

// Past the limit the listing used longest ago goes; one used since stays,
// and a dropped one is read again when next needed, with the same answer.
TEST_F(FolderListingsTest, OnlyTheListingsUsedLastAreKept) {
  FolderListings few([] { return FolderListings::wall_clock_ns() + 3 * second; }, 2);
  for (const char* folder : {"one", "two", "three"}) {
    scratch.write(std::string(folder) + "/Readme.txt", "");
    backdate(scratch / folder);
  }
  std::optional<std::string> entry;
  auto find_in = [&](const char* folder) {
    entry.reset();
    EXPECT_EQ(find_at(few, scratch / folder, "README.TXT", entry), 0);
    EXPECT_EQ(entry, "Readme.txt") << folder;
  };
  find_in("one");
  find_in("two");
  find_in("one");    // used last now
  find_in("three");  // "two" goes
  EXPECT_EQ(few.folders_read(), 3u);
  EXPECT_EQ(few.size(), 2u);
  EXPECT_NE(few.kept_entries(scratch / "one"), nullptr);
  EXPECT_EQ(few.kept_entries(scratch / "two"), nullptr);
  find_in("one");
  find_in("three");
  EXPECT_EQ(few.folders_read(), 3u);
  find_in("two");
  EXPECT_EQ(few.folders_read(), 4u);
  EXPECT_EQ(few.size(), 2u);
}

TEST_F(FolderListingsTest, WhatIsNoFolderGivesItsError) {
  scratch.write("plain", "");
  EXPECT_EQ(find("missing", "README.TXT"), "<errno " + std::to_string(ENOENT) + ">");
  EXPECT_EQ(find("plain", "README.TXT"), "<errno " + std::to_string(ENOTDIR) + ">");
  scratch.make_dir("area");
  EXPECT_EQ(find("area", "README.TXT"), "<none>") << "a folder made since is found";
}

}  // namespace
