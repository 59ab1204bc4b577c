#include "platform/host_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/break_request.h"
#include "platform/drive_table.h"
#include "platform/host_names.h"

namespace platform {
namespace {

// Where in a call a host error happened; it decides what ENOENT means.
enum class Stage { path_directory, target, creating };

std::string device_name(char drive) { return std::string(1, drive) + ":"; }

FileStatus host_failure(int error, char drive, Stage stage) {
  switch (error) {
    case ENOENT:
      return failed(stage == Stage::path_directory ? FileFailure::path_not_found : FileFailure::file_not_found);
    case ENOTDIR: return failed(FileFailure::path_not_found);
    case EMFILE:
    case ENFILE: return failed(FileFailure::no_free_handle);
    case EACCES:
    case EPERM:
    case EISDIR: return failed(FileFailure::access_denied);
    case EWOULDBLOCK: return failed(FileFailure::sharing_violation);
    case ENAMETOOLONG: return failed(FileFailure::bad_name);
    case ENOMEM: return failed(FileFailure::out_of_memory);
    case EINTR: return failed(FileFailure::interrupted);
    case EBADF: return failed(FileFailure::other);  // not a handle of ours: no hardware at fault
    case ENOSPC:
    case EDQUOT:
      if (stage == Stage::creating) return failed(FileFailure::directory_full);
      break;
    case EROFS: return critical_failure(CriticalCode::write_protected, device_name(drive));
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV: return critical_failure(CriticalCode::not_ready, device_name(drive));
    case EMEDIUMTYPE: return critical_failure(CriticalCode::unrecognised_medium, device_name(drive));
    default: break;
  }
  return critical_failure(CriticalCode::general_failure, device_name(drive));
}

// A drive root that is missing or cannot be read is a drive without a
// ready disk.
FileStatus root_failure(int error, char drive) {
  if (error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP) {
    return critical_failure(CriticalCode::not_ready, device_name(drive));
  }
  return host_failure(error, drive, Stage::path_directory);
}

// A full DOS path found on the host: the folder that holds its last
// component, and that component.
struct Location {
  char drive = 'C';
  std::string directory;
  bool directory_is_root = true;
  std::string component;  // empty for the drive's root itself
  std::optional<struct stat> directory_info;  // a stat of the folder made while finding it
  bool no_folder_links = false;  // every folder below the root was seen by an lstat to be no link

  std::string path_of(const std::string& entry) const { return directory + "/" + entry; }
};

std::vector<std::string> split_components(const std::string& path) {
  std::vector<std::string> components;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) components.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) components.push_back(current);
  return components;
}

// A folder that cannot be listed: the root of a drive without a ready
// disk, or a folder of the path.
FileStatus listing_failure(int error, const Location& location) {
  return location.directory_is_root ? root_failure(error, location.drive)
                                    : host_failure(error, location.drive, Stage::path_directory);
}

// Finds the folder of a full DOS path below its drive's root (nullptr: no
// such drive), each folder matched among the host entries of the one before.
// root_info: a stat of the root made just now, if any, which then serves
// as the check of the root's kept listing.
FileStatus locate(const std::string& full_path, const std::string* root, const std::optional<struct stat>& root_info,
                  FolderListings& listings, Location& location) {
  if (full_path.size() < 2 || full_path[1] != ':') return failed(FileFailure::bad_name);
  if (!root) return failed(FileFailure::no_drive);
  location.drive = drive_letter(full_path[0]);
  const std::vector<std::string> components = split_components(full_path.substr(2));
  location.directory = *root;
  location.directory_is_root = components.size() <= 1;
  if (!components.empty()) location.component = components.back();
  if (components.size() <= 1) return {};
  // Folders all spelled exactly like their components are found with one
  // lstat of the whole folder path, as the walk would find them one by one;
  // it also serves as the check of the last folder's kept listing. It is
  // not tried when the root's kept listing has no such first folder.
  std::string folder = *root;
  const HostNameIndex* root_entries = listings.kept_entries(*root);
  bool plain = !root_entries || root_entries->has(components[0]);
  for (std::size_t j = 0; j + 1 < components.size() && plain; ++j) {
    plain = components[j] != "." && components[j] != "..";
    folder += "/" + components[j];
  }
  struct stat info;
  if (plain && lstat(folder.c_str(), &info) == 0) {
    location.directory = std::move(folder);
    if (S_ISDIR(info.st_mode)) location.directory_info = info;
    return {};
  }
  // Below the root each folder is looked at with one lstat: a folder that
  // is no link is as a stat shows it, so the same call checks its kept
  // listing and that no link leads out of the drives.
  bool no_links = true;
  auto look_at_folder = [&](struct stat& info) {
    const bool plain_folder = lstat(location.directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    no_links = no_links && plain_folder;
    return plain_folder;
  };
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    std::optional<std::string> entry;
    const bool below_root = i > 0;
    const bool known = below_root && look_at_folder(info);
    const struct stat* folder_info = known ? &info : below_root || !root_info ? nullptr : &*root_info;
    if (const int error = listings.find(location.directory, components[i], entry, folder_info)) {
      return below_root ? host_failure(error, location.drive, Stage::path_directory)
                        : root_failure(error, location.drive);
    }
    if (!entry) return failed(FileFailure::path_not_found);
    location.directory += "/" + *entry;
  }
  if (look_at_folder(info)) location.directory_info = info;
  location.no_folder_links = no_links;
  return {};
}

// The host entry standing for the last component, from the folder's listing.
FileStatus find_entry(const Location& location, FolderListings& listings, std::optional<std::string>& entry) {
  const struct stat* known = location.directory_info ? &*location.directory_info : nullptr;
  if (const int error = listings.find(location.directory, location.component, entry, known)) {
    return listing_failure(error, location);
  }
  return {};
}

// A write refused by a file system without a free block is a full disk,
// whatever error comes with it (FUSE FAT file systems answer EPERM).
bool no_room_left(int handle) {
  struct statvfs space;
  return fstatvfs(handle, &space) == 0 && space.f_bavail == 0;
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && retry_after(errno));
  return fd;
}

// Outputs are opened without following a link in their own place and
// without waiting for a FIFO's reader; what is opened must then be a
// regular file.
constexpr int output_flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// A link, FIFO, socket or device in an output's place refuses the open
// with ELOOP or ENXIO; any of them is access denied.
bool refused_as_not_regular(const std::string& path, int error) {
  if (error == ELOOP) return true;
  struct stat info;
  return error == ENXIO && lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// A write may follow a link among the folders below the drive's root (the
// root itself is the user's setting) only to a folder inside a set drive.
// Each folder is looked at with one lstat (none when finding the folder has
// seen them all); the real path is asked for only when one of them is a link.
bool folder_leaves_drives(const DriveTable& table, const std::string& root, const Location& location) {
  if (location.no_folder_links) return false;
  const std::string& directory = location.directory;
  for (std::size_t end = root.size(); end < directory.size();) {
    end = directory.find('/', end + 1);
    if (end == std::string::npos) end = directory.size();
    // The lstat that found the whole folder path has looked at the last one.
    if (end == directory.size() && location.directory_info) break;
    struct stat info;
    if (lstat(directory.substr(0, end).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      const std::string real = canonical(directory);
      return !real.empty() && !table.inside_a_drive(real);
    }
  }
  return false;
}

// DOS sharing as locks taken without waiting, both an flock and an
// open-file-description lock, so another program holding either kind (or a
// POSIX record lock) is seen. File systems without locks leave the file
// unshared rather than unusable.
bool locked_elsewhere(int fd, Access access) {
  if (flock(fd, (access == Access::read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 && errno == EWOULDBLOCK) return true;
  struct flock whole_file {};
  whole_file.l_type = access == Access::read ? F_RDLCK : F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &whole_file) != 0 && (errno == EAGAIN || errno == EACCES);
}

// Regular files are read from the kernel in blocks of this size; the
// caller still takes what it asks for.
constexpr std::size_t read_ahead_size = 64 * 1024;

FileIdentity identity_of(const struct stat& info) {
  FileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modified_ns = nanoseconds_of(info.st_mtim);
  return identity;
}

// The same root folder, with the same owner and permissions, unchanged
// since: whoever may read it then may read it still.
bool same_root(const struct stat& before, const struct stat& now) {
  return before.st_dev == now.st_dev && before.st_ino == now.st_ino && before.st_mode == now.st_mode &&
         before.st_uid == now.st_uid && before.st_gid == now.st_gid &&
         nanoseconds_of(before.st_ctim) == nanoseconds_of(now.st_ctim);
}

// Reads what arrives, up to size bytes, for pipes and devices.
ssize_t read_retrying(int handle, char* buffer, std::size_t size) {
  ssize_t n;
  do n = ::read(handle, buffer, size);
  while (n < 0 && retry_after(errno));
  return n;
}

}  // namespace

HostFileService::HostFileService(FolderListings::Clock clock, std::size_t kept_files)
    : clock_(clock), listings_(std::move(clock)), kept_(kept_files) {}

// Kept descriptors never cost the run a file.
FileStatus HostFileService::open_existing(const std::string& full_path, Access access, int& handle) {
  return giving_way_to_kept([&] { return open_once(full_path, access, handle); });
}

FileStatus HostFileService::create(const std::string& full_path, const std::string& spelling) {
  return giving_way_to_kept([&] { return create_once(full_path, spelling); });
}

FileStatus HostFileService::look_up(const std::string& full_path, Access access) {
  return giving_way_to_kept([&] { return look_up_once(full_path, access); });
}

void HostFileService::close_kept_files() {
  just_checked_.reset();
  kept_.close_all();
}

HostFileService::Opened HostFileService::open_host(const std::string& path, Access access, int flags) {
  Opened opened;
  if (const std::optional<KeptFiles::File> kept = kept_.take(path, access)) {
    // What the path names now, without following a link in an output's
    // place, as the open would not.
    const int follow = access == Access::write ? AT_SYMLINK_NOFOLLOW : 0;
    if (fstatat(AT_FDCWD, path.c_str(), &opened.info, follow) == 0 && KeptFiles::same_file(*kept, opened.info)) {
      opened.fd = kept->fd;
      opened.reused = true;
      return opened;
    }
    ::close(kept->fd);
  }
  opened.fd = open_retrying(path, flags);
  return opened;
}

FileStatus HostFileService::handle_failure(int handle, int error) const {
  const auto known = open_files_.find(handle);
  const char drive = known == open_files_.end() ? drive_table().current_drive : known->second.drive;
  return host_failure(error, drive, Stage::target);
}

std::optional<struct stat> HostFileService::take_fresh_root_stat(const std::string* root) {
  const std::optional<RootCheck> checked = std::exchange(just_checked_, std::nullopt);
  if (!checked || !root || checked->root != *root) return std::nullopt;
  return checked->info;
}

FileStatus HostFileService::query_drive(char drive) {
  just_checked_.reset();
  const std::string* root = drive_table().root_of(drive);
  if (!root) return failed(FileFailure::no_drive);
  struct stat info;
  if (const int error = check_root(*root, info)) return root_failure(error, drive_letter(drive));
  just_checked_ = RootCheck{*root, info};
  return {};
}

int HostFileService::check_root(const std::string& root, struct stat& info) {
  int result;
  do result = stat(root.c_str(), &info);
  while (result != 0 && retry_after(errno));
  if (result != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (readable_root_ && readable_root_->root == root && same_root(readable_root_->info, info)) return 0;
  readable_root_.reset();
  // One access check of the root's "." tells an unreadable root, without
  // opening it.
  do result = faccessat(AT_FDCWD, (root + "/.").c_str(), R_OK | X_OK, AT_EACCESS);
  while (result != 0 && retry_after(errno));
  if (result != 0) return errno;
  // Kept only when made long enough after the root's last change that a
  // later change (an ACL that leaves the mode bits) shows in its time.
  if (clock_() - nanoseconds_of(info.st_ctim) >= FolderListings::racy_window_ns) readable_root_ = RootCheck{root, info};
  return 0;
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

FileStatus HostFileService::open_once(const std::string& full_path, Access access, int& handle) {
  const DriveTable& table = drive_table();
  const std::string* root = table.root_of(full_path[0]);
  Location location;
  FileStatus status = locate(full_path, root, take_fresh_root_stat(root), listings_, location);
  if (!status.ok()) return status;
  const bool writing = access == Access::write;
  if (writing && folder_leaves_drives(table, *root, location)) return failed(FileFailure::bad_name);

  const int flags = writing ? output_flags : O_RDONLY;
  std::string path = location.directory;
  Opened opened;
  if (location.component.empty()) {
    opened = open_host(path, access, flags);
  } else {
    // The entry spelled exactly like the component wins, so it is tried
    // first, unless the folder has just been stat-ed or its kept listing
    // has no such entry: then the listing says which entry stands for the
    // component, for one stat at most.
    bool tried_exact = false;
    const HostNameIndex* kept = listings_.kept_entries(location.directory);
    if (!location.directory_info && (!kept || kept->has(location.component))) {
      path = location.path_of(location.component);
      opened = open_host(path, access, flags);
      tried_exact = true;
    }
    if (!tried_exact || (opened.fd < 0 && errno == ENOENT)) {
      std::optional<std::string> entry;
      status = find_entry(location, listings_, entry);
      if (!status.ok()) return status;
      // An exact entry the open did not find is a dangling link.
      if (!entry || (tried_exact && *entry == location.component)) return failed(FileFailure::file_not_found);
      path = location.path_of(*entry);
      opened = open_host(path, access, flags);
    }
  }
  const int fd = opened.fd;
  if (fd < 0) {
    const int error = errno;
    if (writing && refused_as_not_regular(path, error)) return failed(FileFailure::access_denied);
    return host_failure(error, location.drive, Stage::target);
  }
  struct stat info = opened.info;
  bool known = opened.reused;
  if (!opened.reused) {
    // A read may open anything but a folder; a write only a regular file
    // (O_NONBLOCK, which kept the open from waiting for a FIFO, does
    // nothing to one). The stat also gives the file's identity and size as
    // opened.
    known = fstat(fd, &info) == 0;
    if (known && (writing ? !S_ISREG(info.st_mode) : S_ISDIR(info.st_mode))) {
      ::close(fd);
      return failed(FileFailure::access_denied);
    }
    // A descriptor this run keeps for the same file under another path or
    // mode holds a lock of its own, which must not count as another's.
    bool locked = locked_elsewhere(fd, access);
    if (locked && known && kept_.close_file(info.st_dev, info.st_ino)) locked = locked_elsewhere(fd, access);
    if (locked) {
      ::close(fd);
      return failed(FileFailure::sharing_violation);
    }
  }
  OpenFile file;
  file.drive = location.drive;
  if (known) {
    file.regular = S_ISREG(info.st_mode);
    file.identity = identity_of(info);
    file.identity_known = true;
    file.size_known = file.regular;
    file.size = static_cast<std::uint64_t>(info.st_size);
    if (file.regular) {
      file.host_path = path;
      file.access = access;
      file.kept = KeptFiles::File{fd, info.st_dev, info.st_ino, info.st_mode, info.st_uid, info.st_gid};
    }
  }
  handle = fd;
  open_files_[fd] = std::move(file);
  return {};
}

FileStatus HostFileService::create_once(const std::string& full_path, const std::string& spelling) {
  const DriveTable& table = drive_table();
  const std::string* root = table.root_of(full_path[0]);
  Location location;
  FileStatus status = locate(full_path, root, take_fresh_root_stat(root), listings_, location);
  if (!status.ok() || location.component.empty()) return status;
  std::optional<std::string> entry;
  status = find_entry(location, listings_, entry);
  if (!status.ok() || entry) return status;
  if (folder_leaves_drives(table, *root, location)) return failed(FileFailure::bad_name);

  // A spelling that is no single host name falls back to the DOS name.
  const bool usable = !spelling.empty() && spelling != "." && spelling != ".." &&
                      spelling.find_first_of(std::string("/\0", 2)) == std::string::npos;
  const std::string name = usable ? spelling : location.component;
  // Only a new entry is made: whatever took the name meanwhile is left to
  // the open that follows, which checks what it is.
  const int fd = open_retrying(location.path_of(name), output_flags | O_CREAT | O_EXCL, 0666);
  // The folder has changed (or changes now), so a listing read now could
  // not be trusted yet: it is read again when next needed.
  listings_.forget(location.directory);
  if (fd < 0 && errno == EEXIST) return {};
  if (fd < 0) return host_failure(errno, location.drive, Stage::creating);
  ::close(fd);
  return {};
}

FileStatus HostFileService::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  just_checked_.reset();
  got = 0;
  const auto known = open_files_.find(handle);
  if (known != open_files_.end()) known->second.identity_known = false;
  if (known == open_files_.end() || !known->second.regular) {
    // One read: a pipe or FIFO gives what has arrived so far, so lines that a
    // writer paces reach the program as they come (and a file's end is the
    // read of 0 bytes that follows).
    const ssize_t n = read_retrying(handle, buffer, size);
    if (n < 0) return handle_failure(handle, errno);
    got = static_cast<std::size_t>(n);
    return {};
  }
  // A regular file is read in large blocks, handed out as asked for.
  OpenFile& file = known->second;
  while (got < size) {
    if (file.ahead_next == file.ahead_end) {
      if (file.ahead.empty()) file.ahead.resize(read_ahead_size);
      // At its own position: a reused descriptor starts at the first byte
      // again whatever its last reading left.
      ssize_t n;
      do n = pread(handle, file.ahead.data(), file.ahead.size(), static_cast<off_t>(file.read_position));
      while (n < 0 && retry_after(errno));
      if (n == 0) break;
      if (n < 0) {
        if (got > 0) break;
        return handle_failure(handle, errno);
      }
      file.read_position += static_cast<std::uint64_t>(n);
      file.ahead_next = 0;
      file.ahead_end = static_cast<std::size_t>(n);
    }
    const std::size_t part = std::min(size - got, file.ahead_end - file.ahead_next);
    std::memcpy(buffer + got, file.ahead.data() + file.ahead_next, part);
    file.ahead_next += part;
    got += part;
  }
  return {};
}

FileStatus HostFileService::cut_if_pending(int handle, OpenFile& file) {
  if (!file.cut_pending) return {};
  file.cut_pending = false;
  // A file already ending there is left alone: cutting it to its own
  // length is not free, and to length 0 it makes ext4 write it out at close.
  struct stat info;
  if (!file.size_known && fstat(handle, &info) == 0 && S_ISREG(info.st_mode)) {
    file.size_known = true;
    file.size = static_cast<std::uint64_t>(info.st_size);
  }
  if (file.size_known && file.size == file.position) return {};
  int result;
  do result = ftruncate(handle, static_cast<off_t>(file.position));
  while (result != 0 && errno == EINTR);  // finished also after a break, as writes are
  // Devices and pipes have nothing to cut off.
  if (result != 0 && errno != EINVAL) return handle_failure(handle, errno);
  if (result == 0) file.size = file.position;
  return {};
}

FileStatus HostFileService::write(int handle, const char* data, std::size_t size, std::size_t& written) {
  just_checked_.reset();
  written = 0;
  const auto known = open_files_.find(handle);
  if (known == open_files_.end()) return failed(FileFailure::other);  // not a handle of ours
  OpenFile& file = known->second;
  file.identity_known = false;
  if (size == 0) {
    // The old content goes once the new bytes are over it: at the next
    // write or the close. The file ends up as if cut now, but ext4 is not
    // made to write it out at its close, as for a file emptied and refilled.
    file.cut_pending = true;
    return {};
  }
  int error = 0;
  while (written < size) {
    // Outputs are regular files, written at their own position: a reused
    // descriptor starts at the first byte again.
    const ssize_t n = file.regular ? pwrite(handle, data + written, size - written, static_cast<off_t>(file.position))
                                   : ::write(handle, data + written, size - written);
    if (n < 0) {
      error = errno;
      // Outputs are regular files, which never keep a call waiting for
      // long: writes are finished also after a break, so that the break
      // stop closes every file whole.
      if (error == EINTR) continue;
      // A full disk takes fewer bytes than given: that is its answer.
      if (error == ENOSPC || error == EDQUOT || error == EFBIG || no_room_left(handle)) error = 0;
      break;
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
    file.position += static_cast<std::uint64_t>(n);
  }
  file.size = std::max(file.size, file.position);
  // Cut where the writing stopped, also when it failed part way: no old
  // byte may stand behind the new ones.
  const FileStatus cut = cut_if_pending(handle, file);
  if (error != 0) return handle_failure(handle, error);
  return cut;
}

FileStatus HostFileService::look_up_once(const std::string& full_path, Access access) {
  const DriveTable& table = drive_table();
  const std::string* root = table.root_of(full_path[0]);
  Location location;
  FileStatus status = locate(full_path, root, take_fresh_root_stat(root), listings_, location);
  if (!status.ok()) return status;
  std::optional<std::string> entry;
  if (!location.component.empty()) {
    status = find_entry(location, listings_, entry);
    if (!status.ok()) return status;
  }
  const bool found = location.component.empty() || entry.has_value();
  if (access == Access::write) {
    // The rules of a write open and of a create: no folder link out of the
    // drives, nothing but a regular file in the output's place, and the
    // file, or the folder a new one would be made in, writable.
    if (folder_leaves_drives(table, *root, location)) return failed(FileFailure::bad_name);
    const std::string target = entry ? location.path_of(*entry) : location.directory;
    struct stat info;
    if (found && lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return failed(FileFailure::access_denied);
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return host_failure(errno, location.drive, found ? Stage::target : Stage::creating);
    }
  }
  return found ? FileStatus{} : failed(FileFailure::file_not_found);
}

bool HostFileService::host_name(const std::string& full_path, std::string& name) {
  const std::string* root = drive_table().root_of(full_path[0]);
  Location location;
  std::optional<std::string> entry;
  if (!locate(full_path, root, take_fresh_root_stat(root), listings_, location).ok() || location.component.empty() ||
      !find_entry(location, listings_, entry).ok() || !entry) {
    return false;
  }
  name = *entry;
  return true;
}

FileStatus HostFileService::seek_to_end(int handle) {
  just_checked_.reset();
  const auto known = open_files_.find(handle);
  if (known == open_files_.end()) return failed(FileFailure::other);
  OpenFile& file = known->second;
  file.identity_known = false;
  const FileStatus cut = cut_if_pending(handle, file);
  if (!cut.ok()) return cut;
  // The length known since the open is where writing goes on.
  if (!file.size_known) {
    const off_t end = lseek(handle, 0, SEEK_END);
    if (end < 0) return handle_failure(handle, errno);
    file.size = static_cast<std::uint64_t>(end);
    file.size_known = true;
  }
  file.position = file.size;
  return {};
}

bool HostFileService::identify(int handle, FileIdentity& identity) {
  just_checked_.reset();
  // Asked for right after the open, the open's stat still tells.
  const auto known = open_files_.find(handle);
  if (known != open_files_.end() && known->second.identity_known) {
    identity = known->second.identity;
    return true;
  }
  struct stat info;
  if (fstat(handle, &info) != 0) return false;
  identity = identity_of(info);
  return true;
}

FileStatus HostFileService::close(int handle) {
  just_checked_.reset();
  FileStatus status;
  const auto known = open_files_.find(handle);
  if (known != open_files_.end()) {
    OpenFile& file = known->second;
    status = cut_if_pending(handle, file);
    // Every byte is with the file already; the descriptor and its lock stay
    // for the next open of the same file.
    if (status.ok() && !file.host_path.empty() && kept_.keep(file.host_path, file.access, file.kept)) {
      open_files_.erase(known);
      return {};
    }
  }
  // Linux frees the descriptor even when close reports a failure, so no retry.
  const int result = ::close(handle);
  const int error = errno;
  if (result != 0 && error != EINTR && status.ok()) status = handle_failure(handle, error);
  if (known != open_files_.end()) open_files_.erase(known);
  return status;
}

}  // namespace platform
