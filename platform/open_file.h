#pragma once
// A host file open for a program: reading a regular file in large blocks
// handed out as asked for, and writing at its own position with the old
// content cut off only once the new bytes are over it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_service.h"

namespace platform {

class OpenFile {
 public:
  OpenFile(int fd, char drive, Access access, bool regular, std::optional<FileStamp> stamp);

  FileStatus read(char* buffer, std::size_t size, std::size_t& got);
  FileStatus write(const char* data, std::size_t size, std::size_t& written);
  // Marks the old content from the position on to go at the next write or
  // the close: the file ends up as if cut now, but ext4 is not made to
  // write it out at its close, as for a file emptied and refilled.
  void cut() { cut_pending_ = true; }
  FileStatus seek_to_end();
  // Does the cut that waits, if any.
  FileStatus finish();
  // The file's stamp as it is now: the one known since the open or the last
  // look, else a fresh stat; nothing when it cannot be told.
  std::optional<FileStamp> stamp();

  int fd() const { return fd_; }
  char drive() const { return drive_; }
  Access access() const { return access_; }
  bool regular() const { return regular_; }
  // What it is kept under at its close, for a later open of the same file,
  // and the change watch's claim on that path (see KeptFiles::File).
  std::string kept_as;
  std::uint32_t claim = 0;
  bool watchable = true;

  // A host error on this file, reported against its drive.
  FileStatus failure(int error) const;

 private:
  void changed() { stamp_.reset(); }

  int fd_;
  char drive_;
  Access access_;
  bool regular_;
  std::optional<FileStamp> stamp_;  // the file as it is, nothing done since
  std::uint64_t position_ = 0;      // writing: where the next byte goes
  bool size_known_ = false;         // size_ is the file's length
  std::uint64_t size_ = 0;
  bool cut_pending_ = false;
  std::vector<char> ahead_;  // reading a regular file: a block read ahead
  std::size_t ahead_next_ = 0, ahead_end_ = 0;
  std::uint64_t read_position_ = 0;  // reading a regular file: where the next block starts
};

}  // namespace platform
