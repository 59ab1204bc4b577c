/*
 * Lets a unit test make a chosen file call fail, or make the disk run full, while the wrapped
 * service does the real work. Each override asks injected() first and hands the call on when no
 * failure is due. One failure order is held at a time, so a second fail() replaces the first. The
 * disk limit is separate and concerns writes alone.
 */
#include "tests/support/unit/faulty_files.h"

namespace testing_support {

using platform::FileStatus;

FaultyFiles::FaultyFiles(platform::FileService& wrapped) : ForwardingFileService(wrapped) {}

void FaultyFiles::fail(FileCall call, int nth, FileStatus status) {
  call_ = call;
  countdown_ = nth;
  status_ = std::move(status);
}

void FaultyFiles::fill_disk_after(std::size_t room) {
  disk_limited_ = true;
  room_ = room;
}

// Calls of other kinds leave the count alone. After fail(FileCall::read, 2, s), the first read
// takes the count from 2 to 1 and passes, the second takes it to 0 and gets s; at 0 the order is
// spent and later reads pass.
bool FaultyFiles::injected(FileCall call, FileStatus& status) {
  if (countdown_ == 0 || call != call_) return false;
  if (--countdown_ > 0) return false;
  status = status_;
  return true;
}

FileStatus FaultyFiles::query_drive(char drive) {
  FileStatus status;
  return injected(FileCall::query_drive, status) ? status : inner_.query_drive(drive);
}
FileStatus FaultyFiles::open_existing(const std::string& full_path, platform::Access access, int& handle) {
  FileStatus status;
  return injected(FileCall::open_existing, status) ? status : inner_.open_existing(full_path, access, handle);
}
FileStatus FaultyFiles::create(const std::string& full_path, const std::string& spelling) {
  FileStatus status;
  return injected(FileCall::create, status) ? status : inner_.create(full_path, spelling);
}
FileStatus FaultyFiles::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  FileStatus status;
  return injected(FileCall::read, status) ? status : inner_.read(handle, buffer, size, got);
}
FileStatus FaultyFiles::write(int handle, const char* data, std::size_t size, std::size_t& written) {
  FileStatus status;
  if (injected(FileCall::write, status)) return status;
  const std::size_t wanted = size;
  // With room_ at 10, a write of 16 passes on 10 bytes and, once they are written, leaves no room.
  // The shortage shows in written, not in the status.
  if (disk_limited_ && size > room_) size = room_;
  if (wanted > 0 && size == 0) {
    written = 0;  // a full disk takes nothing
    return status;
  }
  status = inner_.write(handle, data, size, written);
  if (disk_limited_) room_ -= written;
  return status;
}
FileStatus FaultyFiles::cut(int handle) {
  FileStatus status;
  return injected(FileCall::cut, status) ? status : inner_.cut(handle);
}
FileStatus FaultyFiles::seek_to_end(int handle) {
  FileStatus status;
  return injected(FileCall::seek_to_end, status) ? status : inner_.seek_to_end(handle);
}
FileStatus FaultyFiles::close(int handle) {
  FileStatus status;
  if (injected(FileCall::close, status)) {
    inner_.close(handle);  // the handle goes all the same
    return status;
  }
  return inner_.close(handle);
}

}  // namespace testing_support
