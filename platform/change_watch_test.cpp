#include "platform/change_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/host_calls.h"
#include "tests/support/unit/lost_events.h"
#include "tests/support/unit/mounts.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::ChangeWatch;
using testing_support::ScratchDir;
using testing_support::mount_tmpfs;
using testing_support::past_a_mount_look;
using testing_support::unmount_all;
using testing_support::WorkingDirectory;
using End = ChangeWatch::End;

// What another program does after the claim on c/a/b/f.txt is made, and
// whether the claim still holds afterwards (for a file written, and for
// one read, whose own content counts too).
struct ChangeCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can capture nothing: all a change needs
  // reaches it through dir.
  void (*change)(const ScratchDir& dir);
  bool holds_written;
  bool holds_read;
};

// The command goes through the shell, so the callers put their paths in quotes. A failed ASSERT_EQ
// leaves this function alone: the calling test goes on, already marked as failed.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

const ChangeCase change_cases[] = {
    {"nothing", [](const ScratchDir&) {}, true, true},
    {"another folder's entry made", [](const ScratchDir& d) { d.write("c/other/g.txt", "x"); }, true, true},
    {"the file written", [](const ScratchDir& d) { d.write("c/a/b/f.txt", "changed"); }, true, false},
    {"the file's mode", [](const ScratchDir& d) { chmod((d / "c/a/b/f.txt").c_str(), 0444); }, false, false},
    {"a sibling's mode", [](const ScratchDir& d) { chmod((d / "c/a/b/g.txt").c_str(), 0444); }, true, true},
    {"a second name for the file elsewhere",
     [](const ScratchDir& d) { ASSERT_EQ(link((d / "c/a/b/f.txt").c_str(), (d / "c/other/f2").c_str()), 0); }, true,
     false},
    {"the file removed", [](const ScratchDir& d) { unlink((d / "c/a/b/f.txt").c_str()); }, false, false},
    {"the file replaced",
     [](const ScratchDir& d) {
       d.write("c/a/b/new", "new");
       ASSERT_EQ(rename((d / "c/a/b/new").c_str(), (d / "c/a/b/f.txt").c_str()), 0);
     },
     false, false},
    // A name beside it may now be the one a DOS name stands for.
    {"an entry made beside it", [](const ScratchDir& d) { d.write("c/a/b/F.TXT", "x"); }, false, false},
    // Only the folder it lands in is watched.
    {"an entry moved in beside it from an unwatched folder",
     [](const ScratchDir& d) {
       d.write("c/other/F.TXT", "x");
       ASSERT_EQ(rename((d / "c/other/F.TXT").c_str(), (d / "c/a/b/F.TXT").c_str()), 0);
     },
     false, false},
    {"its folder renamed", [](const ScratchDir& d) { run("mv '" + (d / "c/a/b") + "' '" + (d / "c/a/b2") + "'"); },
     false, false},
    {"a folder above renamed and put back by another",
     [](const ScratchDir& d) {
       run("mv '" + (d / "c/a") + "' '" + (d / "c/a2") + "' && mkdir -p '" + (d / "c/a/b") + "' && echo x > '" +
           (d / "c/a/b/f.txt") + "'");
     },
     false, false},
    {"a folder above swapped with a link",
     [](const ScratchDir& d) {
       run("mv '" + (d / "c/a") + "' '" + (d / "outside") + "' && ln -s '" + (d / "outside") + "' '" + (d / "c/a") +
           "'");
     },
     false, false},
    {"the folder's mode", [](const ScratchDir& d) { chmod((d / "c/a/b").c_str(), 0500); }, false, false},
    // Beside a folder on the way: it may now be the one a DOS name stands for.
    {"an entry made in the root", [](const ScratchDir& d) { d.write("c/A", "x"); }, false, false},
};

// Googletest makes a new fixture for each test and each reading, so dir is never shared between
// them.
class ChangeWatchTest : public ::testing::TestWithParam<ChangeWatch::Reading> {
 protected:
  ScratchDir dir;
  void make_tree() const {
    dir.write("c/a/b/f.txt", "f");
    dir.write("c/a/b/g.txt", "g");
    dir.make_dir("c/other");
  }
};

// Mount table changes the watch has been told of since the counting began.
int mount_changes_seen = 0;

// The kernel's calls, with the watch's looks at the mount table counted
// when they find it changed.
platform::HostCalls counting_mount_changes() {
  platform::HostCalls calls = platform::kernel_calls();
  calls.poll = [](pollfd* fds, nfds_t count, int timeout) {
    const int ready = platform::kernel_calls().poll(fds, count, timeout);
    if (ready > 0 && (fds[0].revents & POLLPRI) != 0) ++mount_changes_seen;
    return ready;
  };
  return calls;
}

// Makes claims until they are settled: a new claim stands for what its
// caller saw once a look at the mount table has found it still since the
// claim (anything mounted meanwhile, elsewhere too, voids new claims).
// True when all the claims made hold then.
template <typename MakeClaims>
bool settled(ChangeWatch& watch, MakeClaims make_claims) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::vector<ChangeWatch::Claim> claims = make_claims();
    watch.catch_up();  // the callers' next call, after their looks
    past_a_mount_look();
    watch.catch_up();
    if (std::all_of(claims.begin(), claims.end(), [&](ChangeWatch::Claim claim) { return watch.holds(claim); })) {
      return true;
    }
  }
  return false;
}

// Each change case on claims made with an absolute base and with ".";
// with a loop of mounts elsewhere, each change comes after the loop has
// changed the mount table and the watch has had the time to look at it.
void expect_every_change_case(ChangeWatch::Reading reading, const testing_support::MountLoop* loop) {
  for (const bool absolute : {false, true}) {
    for (const ChangeCase& c : change_cases) {
      ScratchDir scratch;
      const ScratchDir& d = scratch;
      d.write("c/a/b/f.txt", "f");
      d.write("c/a/b/g.txt", "g");
      d.make_dir("c/other");
      WorkingDirectory here(d / "c");
      ChangeWatch watch(reading);
      const std::string base = absolute ? d / "c" : ".";
      ChangeWatch::Claim written, read;
      const bool made = settled(watch, [&] {
        written = watch.claim(base, "a/b/f.txt", End::written_file);
        read = watch.claim(base, "a/b/f.txt", End::read_file);
        return std::vector<ChangeWatch::Claim>{written, read};
      });
      ASSERT_TRUE(made) << c.name;
      if (loop) {
        ASSERT_TRUE(loop->wait_for_a_round());
        past_a_mount_look();
      }
      c.change(d);
      watch.catch_up();
      EXPECT_EQ(watch.holds(written), c.holds_written) << c.name << (absolute ? " (absolute)" : "");
      EXPECT_EQ(watch.holds(read), c.holds_read) << c.name << (absolute ? " (absolute)" : "");
    }
  }
}

TEST_P(ChangeWatchTest, AClaimGoesWithEveryChangeOnItsWayAndOnlyThen) { expect_every_change_case(GetParam(), nullptr); }

// Other processes mount and unmount file systems elsewhere all the time
// (containers, automounts, removable media, this suite's own disk images):
// the claims go with the same changes as without them.
TEST_P(ChangeWatchTest, MountsElsewhereChangeNoAnswer) {
  testing_support::MountLoop loop;
  if (!loop.running()) GTEST_SKIP() << loop.why_not();
  platform::HostCallsOverride counting(counting_mount_changes());
  mount_changes_seen = 0;
  expect_every_change_case(GetParam(), &loop);
  EXPECT_GT(mount_changes_seen, 0) << "the watch never saw the mount table change";
}

// A file system mounted, unmounted or remounted on a path, after the
// claims on c/a b/b/f.txt (a file written, one read) and on its folder.
TEST_P(ChangeWatchTest, AMountVoidsOnlyTheClaimsItTouches) {
  struct Case {
    const char* name;
    bool drive_on_its_own_file_system;  // c a tmpfs of its own before the claims
    void (*change)(const ScratchDir& dir);
    const char* mounted_on;  // taken off again after the case
    bool written_holds, read_holds, folder_holds;
  };
  const Case cases[] = {
      {"nothing", false, [](const ScratchDir&) {}, nullptr, true, true, true},
      {"a folder elsewhere mounted", false, [](const ScratchDir& d) { mount_tmpfs(d / "elsewhere"); }, "elsewhere",
       true, true, true},
      {"a folder elsewhere mounted and unmounted",
       false,
       [](const ScratchDir& d) {
         mount_tmpfs(d / "elsewhere");
         unmount_all(d / "elsewhere");
       },
       nullptr, true, true, true},
      // Not an entry of the folder: its names and their attributes stay.
      {"a folder below a folder beside the file mounted", false,
       [](const ScratchDir& d) { mount_tmpfs(d / "c/a b/b/sub/deeper"); }, "c/a b/b/sub/deeper", true, true, true},
      // The names stay, but what one of them names is another folder.
      {"a folder beside the file mounted", false, [](const ScratchDir& d) { mount_tmpfs(d / "c/a b/b/sub"); },
       "c/a b/b/sub", true, true, false},
      {"the claims' folder mounted over", false, [](const ScratchDir& d) { mount_tmpfs(d / "c/a b/b"); }, "c/a b/b",
       false, false, false},
      // The mount table writes the blank as an escape.
      {"a folder on the way mounted over", false, [](const ScratchDir& d) { mount_tmpfs(d / "c/a b"); }, "c/a b",
       false, false, false},
      {"the base mounted over", false, [](const ScratchDir& d) { mount_tmpfs(d / "c"); }, "c", false, false, false},
      {"another file bound over the file", false,
       [](const ScratchDir& d) {
         ASSERT_EQ(mount((d / "elsewhere/other.txt").c_str(), (d / "c/a b/b/f.txt").c_str(), nullptr, MS_BIND, nullptr),
                   0)
             << std::strerror(errno);
       },
       "c/a b/b/f.txt", false, false, false},
      // Not another file, but one that may no longer be written.
      {"the base's file system remounted read-only", true,
       [](const ScratchDir& d) {
         ASSERT_EQ(mount(nullptr, (d / "c").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
             << std::strerror(errno);
       },
       nullptr, false, false, false},
      {"the base's own file system unmounted", true, [](const ScratchDir& d) { unmount_all(d / "c"); }, nullptr, false,
       false, false},
  };
  std::string why_not;
  if (!testing_support::own_mount_namespace(why_not)) GTEST_SKIP() << why_not;
  for (const bool absolute : {false, true}) {
    for (const Case& c : cases) {
      ScratchDir d;
      d.write("elsewhere/other.txt", "other");
      if (c.drive_on_its_own_file_system) {
        d.make_dir("c");
        mount_tmpfs(d / "c");
      }
      d.write("c/a b/b/f.txt", "f");
      d.make_dir("c/a b/b/sub/deeper");
      {
        WorkingDirectory here(d / "c");
        ChangeWatch watch(GetParam());
        const std::string base = absolute ? d / "c" : ".";
        ChangeWatch::Claim written, read, folder;
        const bool made = settled(watch, [&] {
          written = watch.claim(base, "a b/b/f.txt", End::written_file);
          read = watch.claim(base, "a b/b/f.txt", End::read_file);
          folder = watch.claim(base, "a b/b", End::folder);
          return std::vector<ChangeWatch::Claim>{written, read, folder};
        });
        ASSERT_TRUE(made) << c.name;
        c.change(d);
        past_a_mount_look();
        watch.catch_up();
        const std::string name = std::string(c.name) + (absolute ? " (absolute)" : "");
        EXPECT_TRUE(watch.working()) << name;
        EXPECT_EQ(watch.holds(written), c.written_holds) << name;
        EXPECT_EQ(watch.holds(read), c.read_holds) << name;
        EXPECT_EQ(watch.holds(folder), c.folder_holds) << name;
      }
      if (c.mounted_on) unmount_all(d / c.mounted_on);
      if (c.drive_on_its_own_file_system) unmount_all(d / "c");
    }
  }
}

// A claim is made before its caller looks at the path: a file system
// mounted on its way and taken off again before the next look at the
// mount table may have been what the caller saw, though the table no
// longer shows it. That look comes within 10 ms, or at the next catch-up
// while mounts come and go. Once a claim is settled, the same leaves it
// standing: the path names again what it named.
TEST_P(ChangeWatchTest, ANewClaimGoesWithAMountThatCameAndWentWhileItsCallerLooked) {
  std::string why_not;
  if (!testing_support::own_mount_namespace(why_not)) GTEST_SKIP() << why_not;
  make_tree();
  ChangeWatch watch(GetParam());
  const auto mounted_meanwhile = [&] {
    mount_tmpfs(dir / "c/a/b");
    unmount_all(dir / "c/a/b");
  };
  const ChangeWatch::Claim while_still = watch.claim(dir / "c", "a/b/f.txt", End::written_file);
  mounted_meanwhile();
  past_a_mount_look();
  watch.catch_up();
  EXPECT_FALSE(watch.holds(while_still)) << "made while the table was still";
  // The last look found the table changed: mounts come and go.
  const ChangeWatch::Claim while_moving = watch.claim(dir / "c", "a/b/f.txt", End::written_file);
  mounted_meanwhile();
  watch.catch_up();
  EXPECT_FALSE(watch.holds(while_moving)) << "made while mounts come and go";
  ChangeWatch::Claim looked_before = ChangeWatch::no_claim;
  ASSERT_TRUE(settled(watch, [&] {
    looked_before = watch.claim(dir / "c", "a/b/f.txt", End::written_file);
    return std::vector<ChangeWatch::Claim>{looked_before};
  }));
  mounted_meanwhile();
  past_a_mount_look();
  watch.catch_up();
  EXPECT_TRUE(watch.holds(looked_before)) << "settled";
}

TEST_P(ChangeWatchTest, AFolderClaimGoesWithAnyChangeOfItsEntries) {
  struct Case {
    const char* name;
    void (*change)(const ScratchDir& dir);
    bool holds;
  };
  const Case cases[] = {
      {"nothing", [](const ScratchDir&) {}, true},
      {"a file below, not an entry, written", [](const ScratchDir& d) { d.write("c/a/b/g.txt", "changed"); }, true},
      {"an entry made", [](const ScratchDir& d) { d.write("c/h.txt", "new"); }, false},
      {"an entry moved in from an unwatched folder",
       [](const ScratchDir& d) {
         d.write("outside/h.txt", "new");
         ASSERT_EQ(rename((d / "outside/h.txt").c_str(), (d / "c/h.txt").c_str()), 0);
       },
       false},
      {"an entry removed", [](const ScratchDir& d) { ASSERT_EQ(rmdir((d / "c/other").c_str()), 0); }, false},
      // Not the names, but what the listing found of an entry.
      {"an entry's mode", [](const ScratchDir& d) { ASSERT_EQ(chmod((d / "c/other").c_str(), 0700), 0); }, false},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    scratch.write("c/a/b/g.txt", "g");
    scratch.make_dir("c/other");
    ChangeWatch watch(GetParam());
    ChangeWatch::Claim root = ChangeWatch::no_claim;
    ASSERT_TRUE(settled(watch, [&] {
      root = watch.claim(scratch / "c", "", End::folder);
      return std::vector<ChangeWatch::Claim>{root};
    })) << c.name;
    c.change(scratch);
    watch.catch_up();
    EXPECT_EQ(watch.holds(root), c.holds) << c.name;
  }
}

// A folder first watched above one claim's base (for itself only) and then
// met on another claim's way is watched for its entries from then on.
TEST_P(ChangeWatchTest, AFolderAboveOneBaseOnAnothersWayIsWatchedForItsEntries) {
  make_tree();
  ChangeWatch watch(GetParam());
  ChangeWatch::Claim through = ChangeWatch::no_claim;
  ASSERT_TRUE(settled(watch, [&] {
    const ChangeWatch::Claim below = watch.claim(dir / "c/a", "b/f.txt", End::written_file);
    through = watch.claim(dir / "c", "a/b/f.txt", End::written_file);
    return std::vector<ChangeWatch::Claim>{below, through};
  }));
  dir.write("c/A", "x");  // the DOS name A may now stand for this entry
  watch.catch_up();
  EXPECT_FALSE(watch.holds(through));
}

TEST_P(ChangeWatchTest, AMovedFolderAboveTheBaseVoidsItsClaims) {
  make_tree();
  ChangeWatch watch(GetParam());
  const ChangeWatch::Claim file = watch.claim(dir / "c/a", "b/f.txt", End::written_file);
  ASSERT_TRUE(watch.holds(file));
  // The base is c/a, so the folder renamed here lies above it and is part of no name the claim was
  // given below its base. The claim goes only if the way to an absolute base is watched as well.
  ASSERT_EQ(rename((dir / "c").c_str(), (dir / "c2").c_str()), 0);
  watch.catch_up();
  EXPECT_FALSE(watch.holds(file));
}

TEST_P(ChangeWatchTest, NoClaimThroughALinkOrOnAPathThatIsNotThere) {
  make_tree();
  ASSERT_EQ(symlink((dir / "c/a").c_str(), (dir / "c/link").c_str()), 0);
  ChangeWatch watch(GetParam());
  EXPECT_EQ(watch.claim(dir / "c", "link/b/f.txt", End::written_file), ChangeWatch::no_claim);
  EXPECT_EQ(watch.claim(dir / "c/link", "b/f.txt", End::written_file), ChangeWatch::no_claim);
  EXPECT_EQ(watch.claim(dir / "c", "missing/f.txt", End::written_file), ChangeWatch::no_claim);
  // A relative base other than "." is refused.
  EXPECT_EQ(watch.claim("relative/path", "f.txt", End::written_file), ChangeWatch::no_claim);
  // The same watch still gives a claim for a good path, so the refusals above concern their own
  // paths and do not end the watch.
  EXPECT_NE(watch.claim(dir / "c", "a/b/f.txt", End::written_file), ChangeWatch::no_claim);
}

INSTANTIATE_TEST_SUITE_P(Readings, ChangeWatchTest,
                         ::testing::Values(ChangeWatch::Reading::signalled, ChangeWatch::Reading::polled),
                         [](const ::testing::TestParamInfo<ChangeWatch::Reading>& info) {
                           // Googletest takes only letters, digits and underscores in these names.
                           // They end the full test name, as in
                           // Readings/ChangeWatchTest.AFolderClaimGoesWithAnyChangeOfItsEntries/Polled.
                           return std::string(info.param == ChangeWatch::Reading::signalled ? "Signalled" : "Polled");
                         });

// The looks at the mount table in a case: it is found changed, and from
// then on cannot be read again.
int mount_table_polls = 0;

// Whatever keeps the kernel from telling every change ends the watch: no
// claim holds, and none is made again.
TEST(ChangeWatchFailures, NoClaimHoldsWhenTheKernelCannotTellEveryChange) {
  struct Case {
    const char* name;
    void (*fail)(platform::HostCalls& calls);
    bool claims_made;  // claims are made until the failure shows
  };
  const Case cases[] = {
      {"no instance", [](platform::HostCalls& c) { c.inotify_init1 = [](int) { errno = EMFILE; return -1; }; }, false},
      {"no more watches",
       [](platform::HostCalls& c) { c.inotify_add_watch = [](int, const char*, std::uint32_t) { errno = ENOSPC; return -1; }; },
       false},
      {"events lost", [](platform::HostCalls& c) { c.read = testing_support::overflowing_read; }, true},
      // Mounts are not told by inotify: the mount table is asked instead.
      {"no mount table to ask",
       [](platform::HostCalls& c) {
         c.openat = [](int folder, const char* path, int flags, mode_t mode) {
           if (std::strcmp(path, "/proc/self/mountinfo") == 0) {
             errno = ENOENT;
             return -1;
           }
           return platform::kernel_calls().openat(folder, path, flags, mode);
         };
       },
       false},
      {"the mount table changed and cannot be read again",
       [](platform::HostCalls& c) {
         c.poll = [](pollfd* fds, nfds_t, int) {
           ++mount_table_polls;
           fds[0].revents = POLLPRI | POLLERR;
           return 1;
         };
         c.pread = [](int fd, void* buffer, std::size_t size, off_t offset) -> ssize_t {
           if (mount_table_polls > 0) {
             errno = EIO;
             return -1;
           }
           return platform::kernel_calls().pread(fd, buffer, size, offset);
         };
       },
       true},
  };
  for (const Case& c : cases) {
    mount_table_polls = 0;
    ScratchDir dir;
    dir.write("c/a/f.txt", "f");
    dir.write("c/b/f.txt", "f");
    platform::HostCalls calls = platform::kernel_calls();
    c.fail(calls);
    platform::HostCallsOverride failing(calls);
    ChangeWatch watch(ChangeWatch::Reading::polled);
    const ChangeWatch::Claim claim = watch.claim(dir / "c", "a/f.txt", End::written_file);
    EXPECT_EQ(claim != ChangeWatch::no_claim, c.claims_made) << c.name;
    dir.write("c/a/g.txt", "an event");
    past_a_mount_look();
    watch.catch_up();
    EXPECT_FALSE(watch.holds(claim)) << c.name;
    EXPECT_EQ(watch.claim(dir / "c", "b/f.txt", End::written_file), ChangeWatch::no_claim) << c.name;
  }
}

}  // namespace
