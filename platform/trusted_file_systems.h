#pragma once
// Which file systems keep times and change times that tell every change,
// so that an answer kept about a folder or a file may be checked by a stat
// of it. FUSE, network and unknown file systems are not among them: a FAT
// image through FUSE keeps times to 2 seconds and may not update them at
// all for a rewrite in place, and a network file system's may come from
// another machine's cache.
#include <cstdint>
#include <unordered_map>

namespace platform {

// True for the kind of file system statfs names by this magic number.
bool times_are_trusted(std::int64_t file_system_type);

// The answer per device, asked of the kernel once for each.
class TrustedFileSystems {
 public:
  // True when the file system holding the open descriptor, on `device`,
  // may be trusted; false also when it cannot be told.
  bool trusted(int fd, std::uint64_t device);

 private:
  std::unordered_map<std::uint64_t, bool> by_device_;
  // The device asked for last, and its answer: most calls ask for it again.
  std::uint64_t last_device_ = 0;
  bool last_answer_ = false;
  bool last_known_ = false;
};

}  // namespace platform
