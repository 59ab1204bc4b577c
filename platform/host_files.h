#pragma once
// The DOS file services on Linux: drive X is the host directory named by
// DOS_DRIVE_X (C: the working directory when nothing else holds it), names
// are matched to host entries without regard to case, and DOS file sharing
// is given by flock. The drives follow the environment and the working
// directory as they are at each call. Beneath each call it does what is
// fastest for the same result (see path_resolution.h, open_file.h,
// folder_listings.h, kept_files.h): files are opened below their drive's
// root descriptor, the listings of the folders used last kept, regular
// files read in large blocks, and files closed kept open with their locks,
// so that opening one again needs only a stat to see it is the same. The
// kept files, and so their locks, go when the service does: its owner
// ends it with the run.
#include <map>
#include <unordered_map>
#include <optional>
#include <string>

#include "platform/change_watch.h"
#include "platform/file_service.h"
#include "platform/folder_listings.h"
#include "platform/kept_files.h"
#include "platform/long_way_check.h"
#include "platform/open_file.h"
#include "platform/path_resolution.h"
#include "platform/run_journal.h"
#include "platform/trusted_file_systems.h"

namespace platform {

class HostFileService : public FileService {
 public:
  // `check_fast_paths`: every open and look-up checked against the long
  // way (long_way_check.h), as tests ask for it.
  explicit HostFileService(FolderListings::Clock clock = FolderListings::wall_clock_ns,
                           std::size_t kept_files = KeptFiles::limit_for_this_process(),
                           ChangeWatch::Reading reading = ChangeWatch::Reading::signalled,
                           bool check_fast_paths = fast_path_checks_requested());

  FileStatus query_drive(char drive) override;
  char current_drive() override;
  bool current_directory(char drive, std::string& directory) override;
  FileStatus open_existing(const std::string& full_path, Access access, int& handle) override;
  FileStatus create(const std::string& full_path, const std::string& spelling) override;
  FileStatus read(int handle, char* buffer, std::size_t size, std::size_t& got) override;
  FileStatus write(int handle, const char* data, std::size_t size, std::size_t& written) override;
  FileStatus cut(int handle) override;
  FileStatus look_up(const std::string& full_path, Access access, FileStamp* stamp = nullptr) override;
  bool host_name(const std::string& full_path, std::string& name) override;
  FileStatus seek_to_end(int handle) override;
  FileStatus close(int handle) override;
  bool identify(int handle, FileStamp& stamp) override;

  // From now on every output made or written is noted in the journal
  // first, so the run can put it back.
  void keep_journal(RunJournal& journal) { journal_ = &journal; }

 private:
  // The public calls once; on a lack of descriptors they are retried once
  // after the kept ones are closed.
  FileStatus open_once(const std::string& full_path, Access access, int& handle);
  FileStatus create_once(const std::string& full_path, const std::string& spelling);
  FileStatus look_up_once(const std::string& full_path, Access access, FileStamp* stamp);
  template <typename Call>
  FileStatus giving_way_to_kept(Call call) {
    FileStatus status = call();
    if (status.failure == FileFailure::no_free_handle && kept_.close_all()) status = call();
    return status;
  }
  // The descriptor kept under `key` for the entry below the root (its host
  // path `relative` to it) while it is still that file, unchanged: by the
  // change watch's word and a stat of the descriptor where the watch holds
  // for its path, else by a look at its path below the `located` root; -1
  // when there is none. `kept` holds the file's stamp as it is. Without a
  // located root, only while the watch holds for it, else it stays kept.
  int reuse_kept(const std::string& key, const std::string& root_path, const std::string& relative, Access access,
                 KeptFiles::File& kept, const Location* located = nullptr);
  // Opens the full path by the descriptor kept for its entry `relative` to
  // the located root, noting the path's target while the watch holds for
  // it; false when none is kept, and `status` is then untouched.
  bool reuse_below_root(const std::string& full_path, const Location& location, const std::string& relative,
                        Access access, int& handle, FileStatus& status);
  // Checks what was opened and takes its lock; the file for the handle.
  // `reused`: a kept descriptor, checked already.
  FileStatus take_opened(char drive, std::string kept_key, Access access, int fd, const KeptFiles::File* reused,
                         int& handle);
  // A revisit of a full path whose host target is known and watched: its
  // kept descriptor without resolving the path again; false when the path
  // must be resolved.
  bool reopen_watched(const std::string& full_path, Access access, int& handle);
  OpenFile* file_of(int handle);

  // A full path's host target: where a revisit finds its kept descriptor.
  struct Target {
    char drive = 'C';
    std::string root_path;
    std::string relative;
    std::string kept_key;  // root_path + "/" + relative
  };

  FolderListings::Clock clock_;
  ChangeWatch watch_;
  FolderListings listings_;
  PathResolver resolver_;
  KeptFiles kept_;
  TrustedFileSystems file_systems_;
  std::optional<LongWayCheck> long_way_;
  RunJournal* journal_ = nullptr;
  std::map<int, OpenFile> open_files_;
  std::unordered_map<std::string, Target> targets_[2];  // by access: read, write
  std::unordered_map<std::string, Target>& targets_for(Access access) {
    return targets_[access == Access::read ? 0 : 1];
  }
};

// Raises the soft limit of open descriptors to the hard one, so that the
// files a run keeps open with their locks are not let go early.
void raise_descriptor_limit();

}  // namespace platform
