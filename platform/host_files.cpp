#include "platform/host_files.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/break_request.h"
#include "platform/drive_table.h"
#include "platform/file_stamp.h"
#include "platform/host_calls.h"
#include "platform/host_errors.h"
#include "platform/host_names.h"
#include "platform/unwritable_media.h"

namespace platform {
namespace {

// Outputs are opened without following a link in their own place and
// without waiting for a FIFO's reader; what is opened must then be a
// regular file. Read too: the run journal saves the old bytes first.
constexpr int output_flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// A file that may be written through: a regular file with this one name
// (a hard link's other names would get the new content too), and with a
// write bit, as the DOS read-only attribute it stands for binds every
// user, root too.
bool writable_file(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink <= 1 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// A file the kernel lets only grow (chattr +a) refuses the open that would
// write it from its start, though its mode and access() say it is writable.
bool appends_only(int folder, const char* name) {
  struct statx info;
  return host_calls().statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &info) == 0 &&
         (info.stx_attributes_mask & STATX_ATTR_APPEND) != 0 && (info.stx_attributes & STATX_ATTR_APPEND) != 0;
}

// DOS sharing as locks taken without waiting, both an flock and an
// open-file-description lock, so another program holding either kind (or a
// POSIX record lock) is seen. File systems without locks leave the file
// unshared rather than unusable.
bool locked_elsewhere(int fd, Access access) {
  const HostCalls& calls = host_calls();
  if (calls.flock(fd, (access == Access::read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 && errno == EWOULDBLOCK) return true;
  struct flock whole_file {};
  whole_file.l_type = access == Access::read ? F_RDLCK : F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  return calls.lock_whole_file(fd, &whole_file) != 0 && (errno == EAGAIN || errno == EACCES);
}

std::string joined(const std::vector<std::string>& folders, const std::string& last) {
  std::string path;
  for (const std::string& folder : folders) path += folder + "/";
  return path + last;
}

}  // namespace

void raise_descriptor_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

HostFileService::HostFileService(FolderListings::Clock clock, std::size_t kept_files, ChangeWatch::Reading reading,
                                 bool check_fast_paths)
    : clock_(clock),
      watch_(reading),
      listings_(clock, FolderListings::default_limit, &watch_),
      resolver_(listings_, &watch_),
      kept_(kept_files) {
  if (check_fast_paths) long_way_.emplace(std::move(clock));
}

// Kept descriptors never cost the run a file.
FileStatus HostFileService::open_existing(const std::string& full_path, Access access, int& handle) {
  watch_.catch_up();
  const FileStatus status = giving_way_to_kept([&] { return open_once(full_path, access, handle); });
  if (long_way_ && status.ok()) long_way_->opened(full_path, access, handle);
  return status;
}

FileStatus HostFileService::create(const std::string& full_path, const std::string& spelling) {
  watch_.catch_up();
  return giving_way_to_kept([&] { return create_once(full_path, spelling); });
}

FileStatus HostFileService::look_up(const std::string& full_path, Access access, FileStamp* stamp) {
  watch_.catch_up();
  return giving_way_to_kept([&] { return look_up_once(full_path, access, stamp); });
}

OpenFile* HostFileService::file_of(int handle) {
  const auto known = open_files_.find(handle);
  return known == open_files_.end() ? nullptr : &known->second;
}

FileStatus HostFileService::query_drive(char drive) {
  const std::string* path = drive_table().root_of(drive);
  if (!path) return failed(FileFailure::no_drive);
  const char letter = drive_letter(drive);
  DriveRoots::Root* root = nullptr;
  watch_.catch_up();
  if (const int error = resolver_.roots().look_at(letter, *path, root)) return root_failure(error, letter);
  // A root found readable stays so while it is the same folder, unchanged
  // (owner, permissions and ACLs move its change time).
  if (root->readable && *root->readable == root->stamp) return {};
  root->readable.reset();
  int result;
  do result = host_calls().faccessat(root->fd, ".", R_OK | X_OK, AT_EACCESS);
  while (result != 0 && retry_after(errno));
  if (result != 0) return root_failure(errno, letter);
  // Kept only when made long enough after the root's last change that a
  // later change shows in its time, or while the watch would tell one.
  if (clock_() - root->stamp.changed_ns >= FolderListings::racy_window_ns) {
    root->readable = root->stamp;
  } else if (root->watched(&watch_)) {
    root->readable = root->stamp;
    root->readable_while_watched = true;
  }
  return {};
}

char HostFileService::current_drive() { return drive_table().current_drive; }

bool HostFileService::current_directory(char drive, std::string& directory) {
  const DriveTable& table = drive_table();
  if (!table.root_of(drive)) return false;
  if (drive_letter(drive) != table.current_drive) {
    directory.clear();
    return true;
  }
  if (!table.current_directory_known) return false;
  directory = table.current_directory;
  return true;
}

int HostFileService::reuse_kept(const std::string& key, const std::string& root_path, const std::string& relative,
                                Access access, KeptFiles::File& kept, const Location* located) {
  const HostCalls& calls = host_calls();
  const bool watched_only = located == nullptr;
  const auto check = [&](KeptFiles::File& file) {
    struct stat now;
    if (watch_.holds(file.claim)) {
      // Its name in its folder and the folders to it are as they were; a
      // file read is watched for every change of its own, one written is
      // looked at through its descriptor (its own writes raise nothing).
      if (access == Access::read) return true;
      if (calls.fstat(file.fd, &now) == 0 && KeptFiles::still_the_file(file, access, now)) {
        file.stamp = stamp_of(now);
        return true;
      }
      watch_.drop(file.claim);
      return false;
    }
    // The path may stand for another host file now: found again first.
    if (watched_only) return false;
    // Watched from its first reuse on, before the look at its path, so
    // that what the look sees is what the watch then holds to.
    file.claim = ChangeWatch::no_claim;
    if (file.watchable && watch_.working() && resolver_.roots().watched_root(root_path)) {
      file.claim = watch_.claim(root_path, relative,
                                access == Access::read ? ChangeWatch::End::read_file : ChangeWatch::End::written_file);
    }
    // What the path names now below the root, reached as an open would
    // reach it, without following a link in an output's place (nor, for a
    // watched input, in its own).
    const bool follow = access == Access::read && file.claim == ChangeWatch::no_claim;
    if (resolver_.look_relative(*located, relative, access, follow ? 0 : O_NOFOLLOW, now) != 0) return false;
    if (!follow && access == Access::read && S_ISLNK(now.st_mode)) {
      // An input read through a link: what the link leads to may change
      // unseen, so it is looked at every time.
      watch_.drop(file.claim);
      file.claim = ChangeWatch::no_claim;
      file.watchable = false;
      if (resolver_.look_relative(*located, relative, access, 0, now) != 0) return false;
    }
    if (!KeptFiles::still_the_file(file, access, now)) {
      watch_.drop(file.claim);
      return false;
    }
    file.stamp = stamp_of(now);
    return true;
  };
  const auto still = [&](KeptFiles::File& file) {
    if (check(file)) return KeptFiles::Verdict::hand_out;
    return watched_only && !watch_.holds(file.claim) ? KeptFiles::Verdict::leave : KeptFiles::Verdict::close;
  };
  const std::optional<KeptFiles::File> taken = kept_.take_checked(key, access, still);
  if (!taken) return -1;
  kept = *taken;
  return kept.fd;
}

FileStatus HostFileService::take_opened(char drive, std::string kept_key, Access access, int fd,
                                        const KeptFiles::File* reused, int& handle) {
  const HostCalls& calls = host_calls();
  const bool writing = access == Access::write;
  struct stat info;
  bool known = true;
  std::optional<FileStamp> stamp;
  if (reused) {
    stamp = reused->stamp;
  } else {
    known = calls.fstat(fd, &info) == 0;
    // A read may open anything but a folder; a write only a file it may
    // write through (O_NONBLOCK, which kept the open from waiting for a
    // FIFO, does nothing to one).
    if (known && (writing ? !writable_file(info) : S_ISDIR(info.st_mode))) {
      calls.close(fd);
      return failed(FileFailure::access_denied);
    }
    // A descriptor this run keeps for the same file under another path or
    // mode holds a lock of its own, which must not count as another's.
    bool locked = locked_elsewhere(fd, access);
    if (locked && known && kept_.close_file(info.st_dev, info.st_ino)) locked = locked_elsewhere(fd, access);
    if (locked) {
      calls.close(fd);
      return failed(FileFailure::sharing_violation);
    }
    if (known) stamp = stamp_of(info);
  }
  // A kept descriptor is of an output noted at its first opening.
  if (writing && journal_ && !(reused && journal_->reopened(reused->stamp))) {
    const bool read_apart = !(known && file_systems_.trusted(fd, info.st_dev));
    const FileStatus noted =
        journal_->opened_for_writing(fd, kept_key, known && !reused ? &info : nullptr, read_apart);
    if (!noted.ok()) {
      calls.close(fd);
      return noted;
    }
  }
  // A kept descriptor is of a regular file.
  const bool regular = reused || (known && S_ISREG(info.st_mode));
  OpenFile file(fd, drive, access, regular, stamp);
  // What a file system's times cannot tell apart is not kept.
  if (reused) {
    file.kept_as = std::move(kept_key);
    file.claim = reused->claim;
    file.watchable = reused->watchable;
  } else if (regular && file_systems_.trusted(fd, info.st_dev)) {
    file.kept_as = std::move(kept_key);
  }
  handle = fd;
  open_files_.insert_or_assign(fd, std::move(file));
  return {};
}

bool HostFileService::reuse_below_root(const std::string& full_path, const Location& location,
                                       const std::string& relative, Access access, int& handle, FileStatus& status) {
  if (kept_.size() == 0) return false;
  std::string key = location.root_path + "/" + relative;
  KeptFiles::File kept;
  if (reuse_kept(key, location.root_path, relative, access, kept, &location) < 0) return false;
  // Under the watch's claim its next open goes straight to this descriptor.
  if (watch_.holds(kept.claim)) {
    targets_for(access).insert_or_assign(full_path, Target{location.drive, location.root_path, relative, key});
  }
  status = take_opened(location.drive, std::move(key), access, kept.fd, &kept, handle);
  return true;
}

bool HostFileService::reopen_watched(const std::string& full_path, Access access, int& handle) {
  auto& targets = targets_for(access);
  if (targets.empty() || !watch_.working()) return false;
  const auto known = targets.find(full_path);
  if (known == targets.end()) return false;
  const Target& target = known->second;
  // The drive still has the root it had, and the watch holds for it.
  const std::string* root_path = drive_table().root_of(target.drive);
  if (!root_path || *root_path != target.root_path || !resolver_.roots().watched_root(target.root_path)) {
    return false;
  }
  KeptFiles::File kept;
  if (reuse_kept(target.kept_key, target.root_path, target.relative, access, kept) < 0) {
    targets.erase(known);
    return false;
  }
  return take_opened(target.drive, target.kept_key, access, kept.fd, &kept, handle).ok();
}

FileStatus HostFileService::open_once(const std::string& full_path, Access access, int& handle) {
  if (reopen_watched(full_path, access, handle)) return {};
  Location location;
  FileStatus status = resolver_.parse(full_path, location);
  if (!status.ok()) return status;
  const bool writing = access == Access::write;
  // A file kept open under its exact spelling, as a file in the root
  // usually is, needs no look at its folders: one look at its path below
  // the root. Not tried when the root's kept listing has no such first
  // entry.
  const HostNameIndex* in_root = listings_.kept_entries(location.root_path);
  const std::string& first = location.folders.empty() ? location.component : location.folders.front();
  if (!location.component.empty() && (!in_root || in_root->has(first)) && kept_.size() != 0) {
    status = resolver_.look_at_root(location);
    if (!status.ok()) return status;
    if (reuse_below_root(full_path, location, joined(location.folders, location.component), access, handle, status)) {
      return status;
    }
  }
  status = location.root ? resolver_.find_folders(location, access) : resolver_.locate_below_root(location, access);
  if (!status.ok()) return status;
  std::optional<std::string> entry;
  if (location.component.empty()) {
    entry = "";
  } else {
    status = resolver_.find_entry(location, access, entry);
    if (!status.ok()) return status;
  }
  if (!entry) return failed(FileFailure::file_not_found);
  const std::string relative = entry->empty() ? location.relative : location.relative_of(*entry);
  if (reuse_below_root(full_path, location, relative, access, handle, status)) return status;
  const int fd = resolver_.open_relative(location, relative, access, writing ? output_flags : O_RDONLY);
  if (fd < 0) {
    const int error = errno;
    // A link, FIFO, socket or device in an output's place refuses the open
    // with ELOOP or ENXIO; any of them is access denied. For reading, an
    // entry listed but not there is a dangling link, or one removed since.
    struct stat info;
    if (writing && (error == ELOOP || (error == ENXIO &&
                                       resolver_.look_relative(location, relative, access, O_NOFOLLOW, info) == 0 &&
                                       !S_ISREG(info.st_mode)))) {
      return failed(FileFailure::access_denied);
    }
    return host_failure(error, location.drive, Stage::target);
  }
  return take_opened(location.drive, location.root_path + "/" + relative, access, fd, nullptr, handle);
}

FileStatus HostFileService::create_once(const std::string& full_path, const std::string& spelling) {
  Location location;
  FileStatus status = resolver_.locate(full_path, location, Access::write);
  if (!status.ok() || location.component.empty()) return status;
  std::optional<std::string> entry;
  status = resolver_.find_entry(location, Access::write, entry);
  if (!status.ok()) return status;
  // A spelling that is no single host name falls back to the DOS name.
  const bool usable = !spelling.empty() && spelling != "." && spelling != ".." &&
                      spelling.find_first_of(std::string("/\0", 2)) == std::string::npos;
  // An entry the listing holds is made again when another program has
  // removed it since; whatever holds the name is left to the open that
  // follows, which checks what it is.
  const std::string name = entry ? *entry : usable ? spelling : location.component;
  if (journal_) {
    status = journal_->creating(location.key_of(name));
    if (!status.ok()) return status;
  }
  const int fd = resolver_.open_entry(location, name, Access::write, output_flags | O_CREAT | O_EXCL, 0666);
  const int error = errno;
  if (journal_) journal_->created(fd);
  // The folder has changed (or changes now), so a listing read now could
  // not be trusted yet: it is read again when next needed.
  listings_.forget(location.key_of_folder());
  if (fd < 0 && (error == EEXIST || (entry && error == ELOOP))) return {};
  if (fd < 0) return host_failure(error, location.drive, Stage::creating);
  host_calls().close(fd);
  return {};
}

FileStatus HostFileService::look_up_once(const std::string& full_path, Access access, FileStamp* stamp) {
  Location location;
  FileStatus status = resolver_.locate(full_path, location, access);
  if (!status.ok()) return status;
  std::optional<std::string> entry;
  if (!location.component.empty()) {
    status = resolver_.find_entry(location, access, entry);
    if (!status.ok()) return status;
  }
  const bool found = location.component.empty() || entry.has_value();
  if (long_way_) {
    long_way_->looked_up(full_path, access,
                         !found ? std::nullopt : std::optional(entry ? location.relative_of(*entry) : location.relative));
  }
  if (access == Access::write) {
    // The rules of a write open and of a create, on the folder reached as
    // they reach it: no link out of the drives, nothing but a file that may
    // be written through in the output's place, and the file, or the
    // folder a new one would be made in, writable.
    const HostCalls& calls = host_calls();
    const int folder = resolver_.open_folder(location, access);
    if (folder < 0) return host_failure(errno, location.drive, Stage::path_directory);
    const char* target = entry ? entry->c_str() : ".";
    const std::string relative =
        location.component.empty() ? location.relative : location.relative_of(entry ? *entry : location.component);
    struct stat info;
    int error = 0;
    // The open goes from the root, where the path may be longer than the
    // kernel takes although the folder's own is not.
    if (!fits_path_limit(relative)) {
      error = ENAMETOOLONG;
    } else if (found && calls.fstatat(folder, target, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!writable_file(info) || (S_ISREG(info.st_mode) && appends_only(folder, target))) error = EACCES;
      if (stamp && entry) *stamp = stamp_of(info);
    }
    if (error == 0 && calls.faccessat(folder, target, W_OK, AT_EACCESS) != 0) error = errno;
    // A medium that takes no files whatever its mount and modes say.
    if (error == 0 && !unwritable_medium(folder).empty()) error = EACCES;
    calls.close(folder);
    if (error != 0) return host_failure(error, location.drive, found ? Stage::target : Stage::creating);
  } else if (stamp && found) {
    // The entry's, or for a drive's root or a folder's own path, the folder's.
    const std::string relative = entry ? location.relative_of(*entry) : location.at_root() ? "." : location.relative;
    struct stat info;
    if (resolver_.look_relative(location, relative, access, 0, info) == 0) *stamp = stamp_of(info);
  }
  return found ? FileStatus{} : failed(FileFailure::file_not_found);
}

bool HostFileService::host_name(const std::string& full_path, std::string& name) {
  watch_.catch_up();
  Location location;
  std::optional<std::string> entry;
  if (!resolver_.locate(full_path, location).ok() || location.component.empty() ||
      !resolver_.find_entry(location, Access::read, entry).ok() || !entry) {
    return false;
  }
  name = *entry;
  return true;
}

FileStatus HostFileService::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  if (OpenFile* file = file_of(handle)) return file->read(buffer, size, got);
  // Not a handle of this service: one plain read.
  got = 0;
  ssize_t n;
  do n = host_calls().read(handle, buffer, size);
  while (n < 0 && retry_after(errno));
  if (n < 0) return host_failure(errno, drive_table().current_drive, Stage::target);
  got = static_cast<std::size_t>(n);
  return {};
}

FileStatus HostFileService::write(int handle, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  OpenFile* file = file_of(handle);
  if (!file) return failed(FileFailure::other);  // not a handle of ours
  if (journal_) journal_->writing();
  const FileStatus status = file->write(data, size, written);
  if (journal_) journal_->wrote();
  return status;
}

FileStatus HostFileService::cut(int handle) {
  OpenFile* file = file_of(handle);
  if (!file) return failed(FileFailure::other);
  file->cut();
  return {};
}

FileStatus HostFileService::seek_to_end(int handle) {
  OpenFile* file = file_of(handle);
  if (!file) return failed(FileFailure::other);
  if (journal_ && file->access() == Access::write) journal_->writing();
  const FileStatus status = file->seek_to_end();
  if (journal_ && file->access() == Access::write) journal_->wrote();
  return status;
}

bool HostFileService::identify(int handle, FileStamp& stamp) {
  OpenFile* file = file_of(handle);
  std::optional<FileStamp> now;
  if (file) {
    now = file->stamp();
  } else {
    struct stat info;
    if (host_calls().fstat(handle, &info) == 0) now = stamp_of(info);
  }
  // On a file system whose times do not tell every change, a regular file's
  // stamp could pass for a file that has changed: nothing is to be kept on
  // its word.
  if (!now || (file && file->regular() && !file_systems_.trusted(handle, now->device))) return false;
  stamp = *now;
  return true;
}

FileStatus HostFileService::close(int handle) {
  const HostCalls& calls = host_calls();
  FileStatus status;
  const auto known = open_files_.find(handle);
  if (known != open_files_.end()) {
    OpenFile& file = known->second;
    if (journal_ && file.access() == Access::write) journal_->writing();
    status = file.finish();
    if (journal_ && file.access() == Access::write) {
      if (const std::optional<FileStamp> left = file.stamp()) journal_->closed(*left);
    }
    // Every byte is with the file already; the descriptor and its lock stay
    // for the next open of the same file.
    if (status.ok() && !file.kept_as.empty()) {
      const std::optional<FileStamp> stamp = file.stamp();
      if (stamp && kept_.keep(file.kept_as, file.access(), KeptFiles::File{handle, *stamp, file.claim, file.watchable})) {
        open_files_.erase(known);
        return {};
      }
    }
  }
  // Linux frees the descriptor even when close reports a failure, so no retry.
  const int result = calls.close(handle);
  const int error = errno;
  if (result != 0 && error != EINTR && status.ok()) {
    status = known != open_files_.end() ? known->second.failure(error)
                                        : host_failure(error, drive_table().current_drive, Stage::target);
  }
  if (known != open_files_.end()) open_files_.erase(known);
  return status;
}

}  // namespace platform
