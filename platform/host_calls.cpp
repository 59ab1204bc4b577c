/*
 * Routes system calls through a replaceable table of function pointers. The table in use starts as
 * a copy of the constant kernel table, and an override saves the whole current table, then copies
 * its own over it. Callers reach the table by reference, so a swap shows at their next call
 * through it.
 */
#include "platform/host_calls.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

int kernel_openat2(int folder, const char* path, const struct open_how* how, std::size_t size) {
#ifdef SYS_openat2
  return static_cast<int>(syscall(SYS_openat2, folder, path, how, size));
#else
  (void)folder, (void)path, (void)how, (void)size;
  // Built without the call number, this fails just as an older kernel would, so callers need only
  // one fallback.
  errno = ENOSYS;
  return -1;
#endif
}

// openat is variadic, so it needs a fixed signature to fit the table's pointer type.
int kernel_openat(int folder, const char* path, int flags, mode_t mode) { return ::openat(folder, path, flags, mode); }
int kernel_fstatat(int folder, const char* path, struct stat* info, int flags) {
  return ::fstatat(folder, path, info, flags);
}
ssize_t kernel_getdents64(int fd, void* buffer, std::size_t size) { return ::getdents64(fd, buffer, size); }
// The lock belongs to the open file description, so closing another descriptor of the same file
// does not drop it.
int kernel_lock_whole_file(int fd, const struct flock* lock) { return ::fcntl(fd, F_OFD_SETLK, lock); }
int kernel_inotify_add_watch(int fd, const char* path, std::uint32_t mask) { return ::inotify_add_watch(fd, path, mask); }

// Filled by position: the order must match the members of HostCalls, since neighbours with the
// same signature would swap unnoticed.
const HostCalls kernel{
    kernel_openat2, kernel_openat, ::close,     ::fstat,         kernel_fstatat, ::stat,   ::faccessat,
    ::readlink,     ::read,        ::pread,     ::write,         ::pwrite,       ::ftruncate, ::lseek,
    kernel_getdents64, ::flock,    kernel_lock_whole_file, ::fstatfs, ::fstatvfs, ::statx,
    ::inotify_init1, kernel_inotify_add_watch, ::poll,
};

HostCalls in_use = kernel;

}  // namespace

HostCalls& host_calls() { return in_use; }
const HostCalls& kernel_calls() { return kernel; }

HostCallsOverride::HostCallsOverride(const HostCalls& calls) : previous_(in_use) { in_use = calls; }
// Nested overrides must end in reverse order, or an outer table comes back too late.
HostCallsOverride::~HostCallsOverride() { in_use = previous_; }

}  // namespace platform
