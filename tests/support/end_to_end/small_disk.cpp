/*
 * Mounts a tmpfs of a given size on a folder for the object's lifetime. A refused mount is kept as
 * text in problem_ instead of being thrown, and mounted_ decides whether the destructor unmounts.
 */
#include "tests/support/end_to_end/small_disk.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testing_support {

SmallDisk::SmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
  std::filesystem::create_directories(folder);
  const std::string options = "size=" + size + ",mode=0755";
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    problem_ = std::string("cannot mount a tmpfs (") + std::strerror(errno) + "); these faults need root";
  }
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount out of the tree even while a file on it is still open.
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallDisk::make_read_only() const {
  // A remount sets the flags anew, so nosuid and nodev are repeated.
  return mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

std::size_t SmallDisk::free_bytes() const {
  const std::string probe = folder_ + "/probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::size_t room = 0;
  // A short or failed write ends the loop, so the result is a multiple of 512 and a smaller tail
  // is not counted.
  const std::string block(512, 'p');
  while (fd >= 0 && write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) room += 512;
  if (fd >= 0) close(fd);
  unlink(probe.c_str());
  return room;
}

}  // namespace testing_support
