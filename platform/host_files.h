#pragma once
// The DOS file services on Linux: drive X is the host directory named by
// DOS_DRIVE_X (C: the working directory when nothing else holds it), names
// are matched to host entries without regard to case, and DOS file sharing
// is given by flock. The drives follow the environment and the working
// directory as they are at each call. Beneath each call it does what is
// fastest for the same result: folder listings kept for the run, regular
// files read in large blocks, old content cut off after the new bytes are
// written over it rather than before, and files closed kept open with their
// locks, so that opening one again needs only a stat to see it is the same.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/file_service.h"
#include "platform/folder_listings.h"
#include "platform/kept_files.h"

namespace platform {

class HostFileService : public FileService {
 public:
  explicit HostFileService(FolderListings::Clock clock = FolderListings::wall_clock_ns,
                           std::size_t kept_files = KeptFiles::limit_for_this_process());

  FileStatus query_drive(char drive) override;
  char current_drive() override;
  bool current_directory(char drive, std::string& directory) override;
  FileStatus open_existing(const std::string& full_path, Access access, int& handle) override;
  FileStatus create(const std::string& full_path, const std::string& spelling) override;
  FileStatus read(int handle, char* buffer, std::size_t size, std::size_t& got) override;
  FileStatus write(int handle, const char* data, std::size_t size, std::size_t& written) override;
  FileStatus look_up(const std::string& full_path, Access access) override;
  bool host_name(const std::string& full_path, std::string& name) override;
  FileStatus seek_to_end(int handle) override;
  FileStatus close(int handle) override;
  bool identify(int handle, FileIdentity& identity) override;
  void close_kept_files() override;

 private:
  struct OpenFile {
    char drive = 'C';
    bool regular = false;           // a regular file, known from its open
    bool identity_known = false;    // identity below is the file's as opened, nothing done since
    FileIdentity identity;
    std::uint64_t position = 0;     // writing: where the next byte goes
    bool size_known = false;        // size below is the file's length
    std::uint64_t size = 0;
    bool cut_pending = false;       // writing: old content from position on still to go
    std::vector<char> ahead;        // reading a regular file: a block read ahead
    std::size_t ahead_next = 0, ahead_end = 0;
    std::uint64_t read_position = 0;  // reading a regular file: where the next block starts
    std::string host_path;          // a regular file: what it is kept under at its close
    Access access = Access::read;
    KeptFiles::File kept;
  };
  struct Opened {
    int fd = -1;
    bool reused = false;   // a kept descriptor, still the file the path names
    struct stat info {};   // reused: a stat of the path made just now
  };

  // The public calls once; on a lack of descriptors they are retried once
  // after the kept ones are closed.
  FileStatus open_once(const std::string& full_path, Access access, int& handle);
  FileStatus create_once(const std::string& full_path, const std::string& spelling);
  FileStatus look_up_once(const std::string& full_path, Access access);
  // Makes the call, and once more after closing the kept descriptors when
  // it found no descriptor left.
  template <typename Call>
  FileStatus giving_way_to_kept(Call call) {
    FileStatus status = call();
    if (status.failure == FileFailure::no_free_handle && kept_.close_all()) status = call();
    return status;
  }
  // Opens the host file, reusing its kept descriptor while the path still
  // names that file; errno tells why when fd is -1.
  Opened open_host(const std::string& path, Access access, int flags);

  // A host error on an open file, reported against the file's drive.
  FileStatus handle_failure(int handle, int error) const;
  // Cuts the file off at its position when a cut waits.
  FileStatus cut_if_pending(int handle, OpenFile& file);

  // The drive check's stat of a root, and whether the root was found
  // readable with that stat: while a later stat shows the same folder with
  // the same owner, permissions and change time, the answer holds.
  struct RootCheck {
    std::string root;
    struct stat info {};
  };
  // The stat of the root the last drive check made, when that check was
  // the call right before this one and on the same root; it is taken.
  std::optional<struct stat> take_fresh_root_stat(const std::string* root);
  // Whether the root is a ready drive, a folder that can be read: 0 or
  // the errno that tells why not; info is the stat it made of the root.
  int check_root(const std::string& root, struct stat& info);

  FolderListings::Clock clock_;
  std::optional<RootCheck> readable_root_;
  // The last drive check's stat of its root, taken by the open, create or
  // look-up right after it (the call the check was made for) as its look
  // at the root; any other call drops it.
  std::optional<RootCheck> just_checked_;
  FolderListings listings_;
  KeptFiles kept_;
  std::map<int, OpenFile> open_files_;
};

}  // namespace platform
