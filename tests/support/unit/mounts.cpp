#include "tests/support/unit/mounts.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testing_support {

bool own_mount_namespace(std::string& why_not) {
  static const std::string reason = [] {
    if (unshare(CLONE_NEWNS) != 0) return std::string("cannot take a mount namespace: ") + std::strerror(errno);
    // Nothing mounted here goes back out to the namespace left behind.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return std::string();
  }();
  why_not = reason.empty() ? reason : reason + " (mounting needs root)";
  return reason.empty();
}

void mount_tmpfs(const std::string& path) {
  ASSERT_EQ(mount("none", path.c_str(), "tmpfs", 0, nullptr), 0) << path << ": " << std::strerror(errno);
}

void past_a_mount_look() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

void unmount_all(const std::string& path) {
  while (umount2(path.c_str(), MNT_DETACH) == 0) {
  }
}

StillMountTable::StillMountTable() : fd_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

StillMountTable::~StillMountTable() {
  if (fd_ >= 0) close(fd_);
}

bool StillMountTable::still() const {
  // The kernel marks the table's file at every change since it was opened.
  pollfd table{fd_, POLLPRI, 0};
  return fd_ >= 0 && poll(&table, 1, 0) == 0;
}

MountLoop::MountLoop() {
  if (!own_mount_namespace(why_not_)) return;
  const std::string point = folder_ / "mounted";
  folder_.make_dir("mounted");
  if (mount("none", point.c_str(), "tmpfs", 0, nullptr) != 0) {
    why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  umount2(point.c_str(), MNT_DETACH);
  thread_ = std::thread([this, point] {
    // Mounted half the time, so that a look at the table finds it either
    // way; gently, as the watch looks no oftener than every 10 ms anyway.
    while (!stop_) {
      if (mount("none", point.c_str(), "tmpfs", 0, nullptr) == 0) {
        usleep(2000);
        umount2(point.c_str(), MNT_DETACH);
      }
      ++rounds_;
      usleep(2000);
    }
  });
}

MountLoop::~MountLoop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  unmount_all(folder_ / "mounted");
}

bool MountLoop::wait_for_a_round() const {
  const unsigned long from = rounds_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (rounds_ < from + 2) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(200);
  }
  return true;
}

}  // namespace testing_support
