#pragma once
// File systems mounted by tests, in a mount namespace the test process
// takes for itself (for the rest of its life): the test and the code it
// runs see them come and go, no other process on the machine does. They
// need root; a test without them says so and skips.
#include <atomic>
#include <string>
#include <thread>

#include "tests/support/unit/scratch_dir.h"

namespace testing_support {

// Takes the namespace (once per process); false, with the reason, where
// mounts cannot be made.
bool own_mount_namespace(std::string& why_not);

// Mounts an empty tmpfs on the folder (a test failure when it cannot).
void mount_tmpfs(const std::string& path);
// Takes off whatever is mounted on the path, stacked mounts too.
void unmount_all(const std::string& path);
// Waits beyond the least time between two looks of the change watch at
// the mount table, whatever signals come meanwhile.
void past_a_mount_look();

// Tells whether the mount table stayed still since it was made, for a
// test that cannot keep other processes' mounts out.
class StillMountTable {
 public:
  StillMountTable();
  ~StillMountTable();
  StillMountTable(const StillMountTable&) = delete;
  StillMountTable& operator=(const StillMountTable&) = delete;

  // False once anything was mounted, unmounted or remounted (or when the
  // table cannot be asked).
  bool still() const;

 private:
  int fd_ = -1;
};

// A tmpfs mounted and unmounted on a scratch folder of its own, over and
// over, as containers, automounts and removable media do elsewhere on a
// machine.
class MountLoop {
 public:
  MountLoop();
  // Stops the loop; nothing of it stays mounted.
  ~MountLoop();
  MountLoop(const MountLoop&) = delete;
  MountLoop& operator=(const MountLoop&) = delete;

  // False, with the reason, where mounts cannot be made.
  bool running() const { return thread_.joinable(); }
  const std::string& why_not() const { return why_not_; }
  // Waits until the loop has mounted and unmounted once more; false when it
  // does not within seconds.
  bool wait_for_a_round() const;

 private:
  ScratchDir folder_;
  std::string why_not_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> rounds_{0};
  std::thread thread_;
};

}  // namespace testing_support
