#include "platform/open_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/break_request.h"
#include "platform/file_stamp.h"
#include "platform/host_calls.h"
#include "platform/host_errors.h"

namespace platform {
namespace {

// Regular files are read from the kernel in blocks of this size; the
// caller still takes what it asks for.
constexpr std::size_t read_ahead_size = 64 * 1024;

// A write refused by a file system without a free block is a full disk,
// whatever error comes with it (FUSE FAT file systems answer EPERM).
bool no_room_left(int fd) {
  struct statvfs space;
  return host_calls().fstatvfs(fd, &space) == 0 && space.f_bavail == 0;
}

}  // namespace

OpenFile::OpenFile(int fd, char drive, Access access, bool regular, std::optional<FileStamp> stamp)
    : fd_(fd), drive_(drive), access_(access), regular_(regular), stamp_(stamp) {
  if (regular && stamp) {
    size_known_ = true;
    size_ = stamp->size;
  }
}

FileStatus OpenFile::failure(int error) const { return host_failure(error, drive_, Stage::target); }

FileStatus OpenFile::read(char* buffer, std::size_t size, std::size_t& got) {
  const HostCalls& calls = host_calls();
  got = 0;
  changed();
  if (!regular_) {
    // One read: a pipe or FIFO gives what has arrived so far, so lines that a
    // writer paces reach the program as they come (and a file's end is the
    // read of 0 bytes that follows).
    ssize_t n;
    do n = calls.read(fd_, buffer, size);
    while (n < 0 && retry_after(errno));
    if (n < 0) return failure(errno);
    got = static_cast<std::size_t>(n);
    return {};
  }
  while (got < size) {
    if (ahead_next_ == ahead_end_) {
      if (ahead_.empty()) ahead_.resize(read_ahead_size);
      // At its own position: a reused descriptor starts at the first byte
      // again whatever its last reading left.
      ssize_t n;
      do n = calls.pread(fd_, ahead_.data(), ahead_.size(), static_cast<off_t>(read_position_));
      while (n < 0 && retry_after(errno));
      if (n == 0) break;
      if (n < 0) {
        if (got > 0) break;
        return failure(errno);
      }
      read_position_ += static_cast<std::uint64_t>(n);
      ahead_next_ = 0;
      ahead_end_ = static_cast<std::size_t>(n);
    }
    const std::size_t part = std::min(size - got, ahead_end_ - ahead_next_);
    std::memcpy(buffer + got, ahead_.data() + ahead_next_, part);
    ahead_next_ += part;
    got += part;
  }
  return {};
}

FileStatus OpenFile::finish() {
  if (!cut_pending_) return {};
  cut_pending_ = false;
  const HostCalls& calls = host_calls();
  // A file already ending there is left alone: cutting it to its own
  // length is not free, and to length 0 it makes ext4 write it out at close.
  struct stat info;
  if (!size_known_ && calls.fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    size_known_ = true;
    size_ = static_cast<std::uint64_t>(info.st_size);
  }
  if (size_known_ && size_ == position_) return {};
  changed();
  int result;
  do result = calls.ftruncate(fd_, static_cast<off_t>(position_));
  while (result != 0 && errno == EINTR);  // finished also after a break, as writes are
  // Devices and pipes have nothing to cut off.
  if (result != 0 && errno != EINVAL) return failure(errno);
  if (result == 0) size_ = position_;
  return {};
}

FileStatus OpenFile::write(const char* data, std::size_t size, std::size_t& written) {
  const HostCalls& calls = host_calls();
  written = 0;
  changed();
  int error = 0;
  while (written < size) {
    // Outputs are regular files, written at their own position: a reused
    // descriptor starts at the first byte again.
    const ssize_t n = regular_ ? calls.pwrite(fd_, data + written, size - written, static_cast<off_t>(position_))
                               : calls.write(fd_, data + written, size - written);
    if (n < 0) {
      error = errno;
      // Outputs are regular files, which never keep a call waiting for
      // long: writes are finished also after a break, so that the break
      // stop closes every file whole.
      if (error == EINTR) continue;
      // A full disk takes fewer bytes than given: that is its answer.
      if (error == ENOSPC || error == EDQUOT || error == EFBIG || no_room_left(fd_)) error = 0;
      break;
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  size_ = std::max(size_, position_);
  // Cut where the writing stopped, also when it failed part way: no old
  // byte may stand behind the new ones.
  const FileStatus cut = finish();
  if (error != 0) return failure(error);
  return cut;
}

FileStatus OpenFile::seek_to_end() {
  const FileStatus cut = finish();
  if (!cut.ok()) return cut;
  // The length known since the open is where writing goes on.
  if (!size_known_) {
    const off_t end = host_calls().lseek(fd_, 0, SEEK_END);
    if (end < 0) return failure(errno);
    size_ = static_cast<std::uint64_t>(end);
    size_known_ = true;
  }
  position_ = size_;
  return {};
}

std::optional<FileStamp> OpenFile::stamp() {
  if (stamp_) return stamp_;
  struct stat info;
  if (host_calls().fstat(fd_, &info) != 0) return std::nullopt;
  stamp_ = stamp_of(info);
  return stamp_;
}

}  // namespace platform
