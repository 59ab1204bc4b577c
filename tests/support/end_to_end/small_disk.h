#pragma once
// A small tmpfs mounted on a folder, unmounted at the end: a disk the tests
// can fill up or make read-only. Mounting needs root (CI runs as root);
// where it is refused, problem() says why and the test is skipped.
#include <cstddef>
#include <string>

namespace testing_support {

class SmallDisk {
 public:
  SmallDisk(const std::string& folder, const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Empty when mounted, else why not.
  const std::string& problem() const { return problem_; }

  bool make_read_only() const;

  // How many bytes a new file can take, found by filling a probe file in
  // 512-byte blocks (the write-out size of the programs) until the disk refuses.
  std::size_t free_bytes() const;

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string problem_;
};

}  // namespace testing_support
