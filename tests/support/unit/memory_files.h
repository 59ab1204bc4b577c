#pragma once
// An in-memory file system behind the host layer's table of calls, for
// unit tests: folders and regular files below "/mem", made and read by the
// same calls the host service makes of the kernel, so a test can count
// those calls or look at every byte without a disk. Descriptors of other
// files go to the kernel as before. One at a time.
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "platform/host_calls.h"

namespace testing_support {

class MemoryFiles {
 public:
  // Puts the file system in place of the kernel's for its lifetime.
  MemoryFiles();
  ~MemoryFiles();
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Below "/mem": "a/b" makes the folders a and a/b.
  void make_dir(const std::string& path);
  void write(const std::string& path, const std::string& bytes);
  std::string read(const std::string& path) const;
  bool exists(const std::string& path) const;

  // How many calls of the table were made on the file system since the last
  // reset, and how many folders were listed.
  std::size_t calls() const { return calls_; }
  std::size_t listings() const { return listings_; }
  void reset_counts() { calls_ = listings_ = 0; }

  struct Node;
  struct Open;

 private:
  friend struct MemoryCalls;
  std::shared_ptr<Node> root_;
  std::map<int, Open*> open_;
  int next_fd_ = 100000;
  std::uint64_t next_inode_ = 2;
  std::int64_t clock_ns_ = 946'684'800'000'000'000;  // 2000-01-01: every change long past
  std::size_t calls_ = 0, listings_ = 0;
  platform::HostCallsOverride* override_ = nullptr;
};

}  // namespace testing_support
