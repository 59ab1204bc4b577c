#include "tests/support/unit/faulty_files.h"

namespace testing_support {

using platform::FileStatus;

FaultyFiles::FaultyFiles() : real_(platform::set_file_service(this)) {}
FaultyFiles::~FaultyFiles() { platform::set_file_service(real_); }

void FaultyFiles::fail(FileCall call, int nth, FileStatus status) {
  call_ = call;
  countdown_ = nth;
  status_ = std::move(status);
}

void FaultyFiles::fill_disk_after(std::size_t room) {
  disk_limited_ = true;
  room_ = room;
}

bool FaultyFiles::injected(FileCall call, FileStatus& status) {
  if (countdown_ == 0 || call != call_) return false;
  if (--countdown_ > 0) return false;
  status = status_;
  return true;
}

FileStatus FaultyFiles::query_drive(char drive) {
  FileStatus status;
  return injected(FileCall::query_drive, status) ? status : real_->query_drive(drive);
}
char FaultyFiles::current_drive() { return real_->current_drive(); }
bool FaultyFiles::current_directory(char drive, std::string& directory) {
  return real_->current_directory(drive, directory);
}
FileStatus FaultyFiles::open_existing(const std::string& full_path, platform::Access access, int& handle) {
  FileStatus status;
  return injected(FileCall::open_existing, status) ? status : real_->open_existing(full_path, access, handle);
}
FileStatus FaultyFiles::create(const std::string& full_path, const std::string& spelling) {
  FileStatus status;
  return injected(FileCall::create, status) ? status : real_->create(full_path, spelling);
}
FileStatus FaultyFiles::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  FileStatus status;
  return injected(FileCall::read, status) ? status : real_->read(handle, buffer, size, got);
}
FileStatus FaultyFiles::write(int handle, const char* data, std::size_t size, std::size_t& written) {
  FileStatus status;
  if (injected(FileCall::write, status)) return status;
  const std::size_t wanted = size;
  if (disk_limited_ && size > room_) size = room_;
  if (wanted > 0 && size == 0) {
    written = 0;  // a full disk takes nothing
    return status;
  }
  status = real_->write(handle, data, size, written);
  if (disk_limited_) room_ -= written;
  return status;
}
bool FaultyFiles::host_name(const std::string& full_path, std::string& name) {
  return real_->host_name(full_path, name);
}

FileStatus FaultyFiles::cut(int handle) {
  FileStatus status;
  return injected(FileCall::cut, status) ? status : real_->cut(handle);
}
FileStatus FaultyFiles::look_up(const std::string& full_path, platform::Access access, platform::FileStamp* stamp) {
  return real_->look_up(full_path, access, stamp);
}
FileStatus FaultyFiles::seek_to_end(int handle) {
  FileStatus status;
  return injected(FileCall::seek_to_end, status) ? status : real_->seek_to_end(handle);
}
FileStatus FaultyFiles::close(int handle) {
  FileStatus status;
  if (injected(FileCall::close, status)) {
    real_->close(handle);  // the handle goes all the same
    return status;
  }
  return real_->close(handle);
}

bool FaultyFiles::identify(int handle, platform::FileStamp& stamp) { return real_->identify(handle, stamp); }
void FaultyFiles::end_run() { real_->end_run(); }

}  // namespace testing_support
