#pragma once
// The DOS file services on Linux: drive X is the host directory named by
// DOS_DRIVE_X (C: the working directory when nothing else holds it), names
// are matched to host entries without regard to case, and DOS file sharing
// is given by flock. The drives follow the environment and the working
// directory as they are at each call.
#include <map>
#include <string>

#include "platform/file_service.h"

namespace platform {

class HostFileService : public FileService {
 public:
  FileStatus query_drive(char drive) override;
  char current_drive() override;
  bool current_directory(char drive, std::string& directory) override;
  FileStatus open_existing(const std::string& full_path, Access access, int& handle) override;
  FileStatus create(const std::string& full_path, const std::string& spelling) override;
  FileStatus read(int handle, char* buffer, std::size_t size, std::size_t& got) override;
  FileStatus write(int handle, const char* data, std::size_t size, std::size_t& written) override;
  FileStatus look_up(const std::string& full_path, Access access) override;
  FileStatus seek_to_end(int handle) override;
  FileStatus close(int handle) override;
  bool identify(int handle, FileIdentity& identity) override;

 private:
  // A host error on an open file, reported against the file's drive.
  FileStatus handle_failure(int handle, int error) const;

  std::map<int, char> handle_drives_;  // the drive of each open file
};

}  // namespace platform
