#pragma once
// A file service that passes every call to the service it wraps, except
// the ones a test asks to fail: the failures Linux cannot make on demand.
#include <functional>
#include <string>

#include "platform/file_service.h"
#include "runframe/file_session.h"

namespace testing_support {

enum class FileCall { query_drive, open_existing, create, read, write, cut, seek_to_end, close };

class FaultyFiles : public platform::ForwardingFileService {
 public:
  // Serves the channels in place of the wrapped service for its lifetime,
  // in a file session of its own.
  explicit FaultyFiles(platform::FileService& wrapped);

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

  FileCall call_ = FileCall::query_drive;
  int countdown_ = 0;
  platform::FileStatus status_;
  bool disk_limited_ = false;
  std::size_t room_ = 0;
  rf::FileSession session_{*this};
};

}  // namespace testing_support
