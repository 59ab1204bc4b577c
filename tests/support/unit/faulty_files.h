#pragma once
// A file service that passes every call to the host service, except the
// ones a test asks to fail: the failures Linux cannot make on demand.
#include <functional>
#include <string>

#include "platform/file_service.h"

namespace testing_support {

enum class FileCall { query_drive, open_existing, create, read, write, cut, seek_to_end, close };

class FaultyFiles : public platform::ForwardingFileService {
 public:
  // Puts itself in place of the current service for its lifetime.
  FaultyFiles();
  ~FaultyFiles() override;

  // The nth call (1 = the next one) of that kind fails with the status.
  void fail(FileCall call, int nth, platform::FileStatus status);
  // From the nth write on, the disk takes only `room` more bytes in all.
  void fill_disk_after(std::size_t room);

  platform::FileStatus query_drive(char drive) override;
  platform::FileStatus open_existing(const std::string& full_path, platform::Access access, int& handle) override;
  platform::FileStatus create(const std::string& full_path, const std::string& spelling) override;
  platform::FileStatus read(int handle, char* buffer, std::size_t size, std::size_t& got) override;
  platform::FileStatus write(int handle, const char* data, std::size_t size, std::size_t& written) override;
  platform::FileStatus cut(int handle) override;
  platform::FileStatus seek_to_end(int handle) override;
  platform::FileStatus close(int handle) override;

 private:
  bool injected(FileCall call, platform::FileStatus& status);

  platform::FileService* replaced_;
  FileCall call_ = FileCall::query_drive;
  int countdown_ = 0;
  platform::FileStatus status_;
  bool disk_limited_ = false;
  std::size_t room_ = 0;
};

}  // namespace testing_support
