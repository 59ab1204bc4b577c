// The check of fast paths against the long way: quiet while every answer
// is the long way's, the end of the process when a fast path drifts.
#include "platform/long_way_check.h"

#include <cstdio>
#include <string>

#include <poll.h>

#include <gtest/gtest.h>

#include "platform/host_calls.h"
#include "platform/host_files.h"
#include "tests/support/unit/environment.h"
#include "tests/support/unit/lost_events.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::Access;
using platform::ChangeWatch;
using platform::FileStatus;
using platform::HostFileService;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WorkingDirectory;

// C:\X\DESCRIPT.ION opened and closed as a run does at a visit.
FileStatus visit(HostFileService& service) {
  int handle = -1;
  const FileStatus status = service.open_existing("C:\\X\\DESCRIPT.ION", Access::write, handle);
  if (status.ok()) {
    EXPECT_TRUE(service.close(handle).ok());
  }
  return status;
}

// A change watch that hears nothing (its queue always empty) lets the
// revisit take the kept descriptor of a file moved away: the check stops
// the process at that open, where the run alone would write the old file.
TEST(LongWayCheckDeathTest, AFastPathThatDriftsEndsTheProcess) {
  ScratchDir dir;
  dir.write("c/x/descript.ion", "a\r\n");
  dir.make_dir("c/old");
  WorkingDirectory here(dir.path());
  ScopedEnv drive("DOS_DRIVE_C", (dir / "c").c_str());
  platform::HostCalls calls = platform::kernel_calls();
  calls.read = testing_support::deaf_read;
  // Nor of mounts made elsewhere meanwhile, which would end it.
  calls.poll = [](struct pollfd*, nfds_t, int) { return 0; };
  platform::HostCallsOverride deaf(calls);
  HostFileService service(platform::FolderListings::wall_clock_ns, 16, ChangeWatch::Reading::polled, true);
  // Visited, met again (watched from then on) and met once more: each the
  // long way's answer.
  for (int time = 0; time < 3; ++time) ASSERT_TRUE(visit(service).ok());
  ASSERT_EQ(std::rename((dir / "c/x").c_str(), (dir / "c/old/x").c_str()), 0);
  dir.write("c/x/descript.ion", "new\r\n");

  EXPECT_DEATH(visit(service), "fast path check: C:\\\\X\\\\DESCRIPT.ION: the fast path found file [0-9]+:[0-9]+, "
                               "the long way file [0-9]+:[0-9]+");
}

TEST(LongWayCheck, IsAskedForByTheEnvironment) {
  for (const char* value : {"1", "0", ""}) {
    ScopedEnv asked("DOS_CHECK_FAST_PATHS", value);
    EXPECT_EQ(platform::fast_path_checks_requested(), std::string(value) == "1") << value;
  }
}

}  // namespace
