/*
 * Judges by the kernel's magic number whether a file system's times can be relied on, and keeps
 * the answer per device to spare repeated system calls.
 */
#include "platform/trusted_file_systems.h"

#include <sys/statfs.h>

#include "platform/host_calls.h"

namespace platform {

bool times_are_trusted(std::int64_t file_system_type) {
  // A number with its top bit set, such as 0x9123683E, may arrive sign-extended; the low 32 bits
  // still match.
  switch (static_cast<std::uint32_t>(file_system_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x794C7630:  // overlayfs (over the above)
    case 0x2FC12FC1:  // zfs
    case 0xF2F52010:  // f2fs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0xCA451A4E:  // bcachefs
      return true;
    default: return false;
  }
}

bool TrustedFileSystems::trusted(int fd, std::uint64_t device) {
  // Without last_known_, a first call for device 0 would match the initial last_device_.
  if (last_known_ && device == last_device_) return last_answer_;
  bool answer;
  if (const auto known = by_device_.find(device); known != by_device_.end()) {
    answer = known->second;
  } else {
    struct statfs info;
    // A failure is not kept, so the next call asks again.
    if (host_calls().fstatfs(fd, &info) != 0) return false;
    answer = times_are_trusted(static_cast<std::int64_t>(info.f_type));
    by_device_.emplace(device, answer);
  }
  last_known_ = true;
  last_device_ = device;
  last_answer_ = answer;
  return answer;
}

}  // namespace platform
