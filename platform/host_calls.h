#pragma once
// Every system call the host file layer makes, as one table of functions,
// so that a test can make any of them fail (a read, a cut, a folder
// listing, the resolving open) without a real fault on a real disk.
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

struct open_how;

namespace platform {

struct HostCalls {
  // The kernel's resolving open; fails with ENOSYS where the kernel lacks it.
  int (*openat2)(int folder, const char* path, const struct open_how* how, std::size_t size);
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*fstatat)(int folder, const char* path, struct stat* info, int flags);
  int (*stat)(const char* path, struct stat* info);
  int (*faccessat)(int folder, const char* path, int mode, int flags);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
  int (*ftruncate)(int fd, off_t length);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*getdents64)(int fd, void* buffer, std::size_t size);
  int (*flock)(int fd, int operation);
  int (*lock_whole_file)(int fd, const struct flock* lock);  // an open-file-description lock, not waiting
  int (*fstatfs)(int fd, struct statfs* info);
  int (*fstatvfs)(int fd, struct statvfs* info);
  // For what a stat does not tell: a file's append-only attribute.
  int (*statx)(int folder, const char* path, int flags, unsigned int mask, struct statx* info);
  // The kernel's change notifications (its queue is read by `read`).
  int (*inotify_init1)(int flags);
  int (*inotify_add_watch)(int fd, const char* path, std::uint32_t mask);
  // Asks the mount table's file whether mounts have changed.
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
};

// The table in use: the kernel's calls unless a test has put others in.
HostCalls& host_calls();
// The kernel's own calls, for a test to restore or to pass through to.
const HostCalls& kernel_calls();

// Puts a changed table in place for its lifetime, then the one before.
class HostCallsOverride {
 public:
  explicit HostCallsOverride(const HostCalls& calls);
  ~HostCallsOverride();
  HostCallsOverride(const HostCallsOverride&) = delete;
  HostCallsOverride& operator=(const HostCallsOverride&) = delete;

 private:
  HostCalls previous_;
};

}  // namespace platform
