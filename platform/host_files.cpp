#include "platform/host_files.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <dirent.h>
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

// The names in a host directory, "." and ".." left out; errno on failure.
int list_directory(const std::string& directory, std::vector<std::string>& names) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return errno;
  names.clear();
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  closedir(dir);
  return error;
}

// A full DOS path found on the host: the directory that holds its last
// component, and the entry standing for that component if there is one.
struct Location {
  char drive = 'C';
  std::string directory;
  std::string component;             // empty for the drive's root itself
  std::optional<std::string> entry;  // host name of the last component

  bool found() const { return component.empty() || entry.has_value(); }
  std::string host_path() const { return component.empty() ? directory : directory + "/" + *entry; }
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

// The entry spelled exactly like the component, when there is one: it
// wins over every other match, so the directory need not be listed.
std::optional<std::string> exact_entry(const std::string& directory, const std::string& component) {
  struct stat info;
  if (component == "." || component == ".." || lstat((directory + "/" + component).c_str(), &info) != 0) {
    return std::nullopt;
  }
  return component;
}

// Finds a full DOS path below its drive's root (nullptr: no such drive),
// each component matched among the host entries of the directory before it.
FileStatus locate(const std::string& full_path, const std::string* root, Location& location) {
  if (full_path.size() < 2 || full_path[1] != ':') return failed(FileFailure::bad_name);
  if (!root) return failed(FileFailure::no_drive);
  location.drive = drive_letter(full_path[0]);
  const std::vector<std::string> components = split_components(full_path.substr(2));
  location.directory = *root;
  std::size_t i = 0;
  // Folders all spelled exactly like their components are found with one
  // lstat of the whole folder path, as the walk would find them one by one.
  if (components.size() > 1) {
    std::string folder = *root;
    bool plain = true;
    for (std::size_t j = 0; j + 1 < components.size() && plain; ++j) {
      plain = components[j] != "." && components[j] != "..";
      folder += "/" + components[j];
    }
    struct stat info;
    if (plain && lstat(folder.c_str(), &info) == 0) {
      location.directory = std::move(folder);
      i = components.size() - 1;
    }
  }
  std::vector<std::string> names;
  for (; i < components.size(); ++i) {
    std::optional<std::string> entry = exact_entry(location.directory, components[i]);
    if (!entry) {
      const int error = list_directory(location.directory, names);
      if (error != 0) {
        return i == 0 ? root_failure(error, location.drive) : host_failure(error, location.drive, Stage::path_directory);
      }
      entry = choose_host_entry(names, components[i]);
    }
    if (i + 1 == components.size()) {
      location.component = components[i];
      location.entry = entry;
    } else {
      if (!entry) return failed(FileFailure::path_not_found);
      location.directory += "/" + *entry;
    }
  }
  return {};
}

// A write refused by a file system without a free block is a full disk,
// whatever error comes with it (FUSE FAT file systems answer EPERM).
bool no_room_left(int handle) {
  struct statvfs space;
  return fstatvfs(handle, &space) == 0 && space.f_bavail == 0;
}

// A call that a signal interrupted is made again, unless the signal was a
// break: then it fails with EINTR, so an open of a FIFO nobody writes to
// ends with the run.
bool retry_after(int error) { return error == EINTR && !break_requested(); }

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
// Each folder is looked at with one lstat; the real path is asked for only
// when one of them is a link.
bool folder_leaves_drives(const DriveTable& table, const std::string& root, const std::string& directory) {
  for (std::size_t end = root.size(); end < directory.size();) {
    end = directory.find('/', end + 1);
    if (end == std::string::npos) end = directory.size();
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

}  // namespace

FileStatus HostFileService::handle_failure(int handle, int error) const {
  const auto known = handle_drives_.find(handle);
  const char drive = known == handle_drives_.end() ? drive_table().current_drive : known->second;
  return host_failure(error, drive, Stage::target);
}

FileStatus HostFileService::query_drive(char drive) {
  const std::string* root = drive_table().root_of(drive);
  if (!root) return failed(FileFailure::no_drive);
  // Opening the root as a directory tells a missing, unreadable or non-folder
  // root apart in one call; the free space is then asked of the open root.
  const int fd = open_retrying(*root, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (fd < 0) return root_failure(errno, drive_letter(drive));
  struct statvfs space;
  const int result = fstatvfs(fd, &space);
  const int error = errno;
  ::close(fd);
  if (result != 0) return root_failure(error, drive_letter(drive));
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

FileStatus HostFileService::open_existing(const std::string& full_path, Access access, int& handle) {
  const DriveTable& table = drive_table();
  const std::string* root = table.root_of(full_path[0]);
  Location location;
  FileStatus status = locate(full_path, root, location);
  if (!status.ok()) return status;
  if (!location.found()) return failed(FileFailure::file_not_found);
  const bool writing = access == Access::write;
  if (writing && folder_leaves_drives(table, *root, location.directory)) return failed(FileFailure::bad_name);

  const std::string path = location.host_path();
  const int fd = open_retrying(path, writing ? output_flags : O_RDONLY);
  if (fd < 0) {
    const int error = errno;
    if (writing && refused_as_not_regular(path, error)) return failed(FileFailure::access_denied);
    return host_failure(error, location.drive, Stage::target);
  }
  // A read may open anything but a folder; a write only a regular file,
  // whose writes then wait as usual.
  struct stat info;
  const bool refused = fstat(fd, &info) == 0 && (writing ? !S_ISREG(info.st_mode) : S_ISDIR(info.st_mode));
  if (refused || (writing && fcntl(fd, F_SETFL, 0) != 0)) {
    ::close(fd);
    return failed(FileFailure::access_denied);
  }
  if (locked_elsewhere(fd, access)) {
    ::close(fd);
    return failed(FileFailure::sharing_violation);
  }
  handle = fd;
  handle_drives_[fd] = location.drive;
  return {};
}

FileStatus HostFileService::create(const std::string& full_path, const std::string& spelling) {
  const DriveTable& table = drive_table();
  const std::string* root = table.root_of(full_path[0]);
  Location location;
  FileStatus status = locate(full_path, root, location);
  if (!status.ok() || location.found()) return status;
  if (folder_leaves_drives(table, *root, location.directory)) return failed(FileFailure::bad_name);

  // A spelling that is no single host name falls back to the DOS name.
  const bool usable = !spelling.empty() && spelling != "." && spelling != ".." &&
                      spelling.find_first_of(std::string("/\0", 2)) == std::string::npos;
  const std::string name = usable ? spelling : location.component;
  // Only a new entry is made: whatever took the name meanwhile is left to
  // the open that follows, which checks what it is.
  const int fd = open_retrying(location.directory + "/" + name, output_flags | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) return {};
  if (fd < 0) return host_failure(errno, location.drive, Stage::creating);
  ::close(fd);
  return {};
}

FileStatus HostFileService::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  // One read: a pipe or FIFO gives what has arrived so far, so lines that a
  // writer paces reach the program as they come (and a file's end is the
  // read of 0 bytes that follows).
  for (;;) {
    const ssize_t n = ::read(handle, buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (!retry_after(errno)) return handle_failure(handle, errno);
  }
}

FileStatus HostFileService::write(int handle, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  if (size == 0) {
    const off_t position = lseek(handle, 0, SEEK_CUR);
    if (position < 0) return handle_failure(handle, errno);
    // Nothing to cut off: a truncation would still make ext4 write the
    // file out at its close.
    struct stat info;
    if (fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == position) return {};
    // Outputs are regular files, which never keep a call waiting for long:
    // cuts and writes are finished also after a break, so that the break
    // stop closes every file whole.
    int result;
    do result = ftruncate(handle, position);
    while (result != 0 && errno == EINTR);
    // Devices and pipes have nothing to cut off.
    if (result != 0 && errno != EINVAL) return handle_failure(handle, errno);
    return {};
  }
  while (written < size) {
    const ssize_t n = ::write(handle, data + written, size - written);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      // A full disk takes fewer bytes than given: that is its answer.
      if (error == ENOSPC || error == EDQUOT || error == EFBIG || no_room_left(handle)) break;
      return handle_failure(handle, error);
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
  }
  return {};
}

FileStatus HostFileService::look_up(const std::string& full_path, Access access) {
  const DriveTable& table = drive_table();
  const std::string* root = table.root_of(full_path[0]);
  Location location;
  FileStatus status = locate(full_path, root, location);
  if (!status.ok()) return status;
  const bool found = location.found();
  if (access == Access::write) {
    // The rules of a write open and of a create: no folder link out of the
    // drives, nothing but a regular file in the output's place, and the
    // file, or the folder a new one would be made in, writable.
    if (folder_leaves_drives(table, *root, location.directory)) return failed(FileFailure::bad_name);
    const std::string target = found ? location.host_path() : location.directory;
    struct stat info;
    if (found && lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return failed(FileFailure::access_denied);
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return host_failure(errno, location.drive, found ? Stage::target : Stage::creating);
    }
  }
  return found ? FileStatus{} : failed(FileFailure::file_not_found);
}

FileStatus HostFileService::seek_to_end(int handle) {
  if (lseek(handle, 0, SEEK_END) < 0) return handle_failure(handle, errno);
  return {};
}

bool HostFileService::identify(int handle, FileIdentity& identity) {
  struct stat info;
  if (fstat(handle, &info) != 0) return false;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

FileStatus HostFileService::close(int handle) {
  // Linux frees the descriptor even when close reports a failure, so no retry.
  const int result = ::close(handle);
  const int error = errno;
  FileStatus status;
  if (result != 0 && error != EINTR) status = handle_failure(handle, error);
  handle_drives_.erase(handle);
  return status;
}

}  // namespace platform
