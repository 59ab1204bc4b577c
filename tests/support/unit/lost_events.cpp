#include "tests/support/unit/lost_events.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

#include "platform/host_calls.h"

namespace testing_support {
namespace {

bool is_change_queue(int fd) {
  char target[64];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = readlink(link.c_str(), target, sizeof target);
  return size > 0 && std::string(target, static_cast<std::size_t>(size)) == "anon_inode:inotify";
}

}  // namespace

ssize_t overflowing_read(int fd, void* buffer, std::size_t size) {
  const ssize_t got = platform::kernel_calls().read(fd, buffer, size);
  // The real read comes first, so the events it took are gone, as after a true overflow.
  if (got <= 0 || !is_change_queue(fd)) return got;
  inotify_event overflow{};
  overflow.wd = -1;
  overflow.mask = IN_Q_OVERFLOW;
  std::memcpy(buffer, &overflow, sizeof overflow);
  return static_cast<ssize_t>(sizeof overflow);
}

ssize_t deaf_read(int fd, void* buffer, std::size_t size) {
  if (!is_change_queue(fd)) return platform::kernel_calls().read(fd, buffer, size);
  // The queue is left unread, its events still pending.
  errno = EAGAIN;
  return -1;
}

}  // namespace testing_support
