#include "platform/path_resolution.h"

#include <algorithm>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include "platform/break_request.h"
#include "platform/file_stamp.h"
#include "platform/host_calls.h"
#include "platform/host_errors.h"

namespace platform {
namespace {

// Unknown until the first call asks the kernel once.
enum class Resolving { unknown, yes, no };
Resolving resolving = Resolving::unknown;

// How often a resolution that met a rename is made again before the
// rename's side wins (a folder swapped in a loop by another program).
constexpr int max_races = 1000;

bool kernel_refuses(int error) { return error == ENOSYS || error == EPERM || error == E2BIG; }

bool resolving_available() {
  if (resolving == Resolving::unknown) {
    // A filter that refuses the call refuses it for every path: one try
    // on the file system's root tells, and per call an EPERM is the file's.
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    const int fd = host_calls().openat2(AT_FDCWD, "/", &how, sizeof how);
    resolving = fd >= 0 || !kernel_refuses(errno) ? Resolving::yes : Resolving::no;
    if (fd >= 0) host_calls().close(fd);
  }
  return resolving == Resolving::yes;
}


int openat_retrying(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do fd = host_calls().openat(folder, name, flags | O_CLOEXEC, mode);
  while (fd < 0 && retry_after(errno));
  return fd;
}

bool is_link(int folder, const std::string& name) {
  struct stat info;
  return host_calls().fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// A link, or a folder where an open that wanted one met none: another
// program has swapped it since. One look, so a second swap cannot hide it.
bool link_or_folder(int folder, const std::string& name) {
  struct stat info;
  return host_calls().fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode));
}

// Closes a descriptor the walk opened, keeping errno.
void release(int fd, int base) {
  if (fd == base) return;
  const int error = errno;
  host_calls().close(fd);
  errno = error;
}

// The walk: one folder at a time, no link followed; a link met is EXDEV.
int walk_beneath(int base, const std::string& relative, int flags, mode_t mode) {
  const std::vector<std::string> parts = host_path_parts(relative);
  if (parts.empty()) return openat_retrying(base, ".", flags, mode);
  int current = base;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = openat_retrying(current, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
    if (next < 0) {
      int error = errno;
      // The caller's rule looks at a link, or at what was swapped in since.
      if ((error == ELOOP || error == ENOTDIR) && link_or_folder(current, parts[i])) error = EXDEV;
      release(current, base);
      errno = error;
      return -1;
    }
    release(current, base);
    current = next;
  }
  const std::string& last = parts.back();
  const bool follow = (flags & O_NOFOLLOW) == 0;
  int fd = openat_retrying(current, last.c_str(), flags | O_NOFOLLOW, mode);
  // A link in the last place is the caller's to follow, as the kernel's
  // resolving open leaves one that leads out.
  if (fd >= 0 && follow && (flags & O_PATH) != 0) {
    struct stat info;
    if (host_calls().fstat(fd, &info) == 0 && S_ISLNK(info.st_mode)) {
      host_calls().close(fd);
      fd = -1;
      errno = EXDEV;
    }
  } else if (fd < 0 && follow && (errno == ELOOP || errno == ENOTDIR || errno == ENXIO) &&
             ((flags & O_DIRECTORY) != 0 && errno != ENXIO ? link_or_folder(current, last) : is_link(current, last))) {
    errno = EXDEV;
  }
  release(current, base);
  return fd;
}

// Where an open folder is: its path as the kernel tells it.
std::string host_path_of(int fd) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = host_calls().readlink(link.c_str(), buffer, sizeof buffer);
  return size > 0 && static_cast<std::size_t>(size) < sizeof buffer ? std::string(buffer, static_cast<std::size_t>(size))
                                                                      : std::string();
}

// Follows the link `name` in folder to the folder it names. Writing may go
// only into a set drive: what the link reached is looked at once opened,
// so no swap after the look can take the write elsewhere.
int follow_folder_link(int folder, const std::string& name, Access access) {
  const int fd = openat_retrying(folder, name.c_str(), O_PATH | O_DIRECTORY, 0);
  // A link that leads round in a loop leads into no drive either.
  if (fd < 0 && errno == ELOOP) errno = EXDEV;
  if (fd < 0 || access == Access::read) return fd;
  const std::string where = host_path_of(fd);
  if (!where.empty() && drive_table().inside_a_drive(where)) return fd;
  host_calls().close(fd);
  errno = EXDEV;
  return -1;
}

}  // namespace

bool resolving_open_in_use() { return resolving_available(); }
void use_resolving_open(bool use) { resolving = use ? Resolving::yes : Resolving::no; }
void reset_resolving_open() { resolving = Resolving::unknown; }

bool fits_path_limit(const std::string& relative) { return relative.size() < PATH_MAX; }

int open_beneath(int base, const std::string& relative, int flags, mode_t mode) {
  // The walk would take a longer path folder by folder; the kernel's own
  // resolving open would not, and one rule must hold for both.
  if (!fits_path_limit(relative)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (resolving_available()) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    // EAGAIN: a rename during the resolution kept the kernel from making
    // sure no ".." led out; the answer is to ask again.
    int fd;
    int races = 0;
    do fd = host_calls().openat2(base, path, &how, sizeof how);
    while (fd < 0 && (retry_after(errno) || (errno == EAGAIN && ++races < max_races)));
    if (fd >= 0 || (errno != ENOSYS && errno != E2BIG)) return fd;
    resolving = Resolving::no;
  }
  return walk_beneath(base, relative, flags, mode);
}

DriveRoots::~DriveRoots() {
  for (Root& root : roots_) {
    if (root.fd >= 0) host_calls().close(root.fd);
  }
}

int DriveRoots::look_at(char drive, const std::string& path, Root*& found) {
  Root& root = roots_[static_cast<std::size_t>(drive - 'A')];
  const bool known = root.fd >= 0 && root.path == path;
  if (known && root.watched(watch_)) {
    found = &root;
    return 0;
  }
  // Readable by the watch's word alone: asked again once that is gone.
  if (root.readable_while_watched) {
    root.readable.reset();
    root.readable_while_watched = false;
  }
  // Watched from its second look on, before that look, so that what the
  // look sees is what the watch then holds to. Only where the path has no
  // link that could be turned elsewhere unseen, and on a file system whose
  // changes the kernel tells.
  root.claim = ChangeWatch::no_claim;
  if (known && root.watchable && watch_ && watch_->working() && file_systems_.trusted(root.fd, root.stamp.device)) {
    root.claim = watch_->claim(path, {}, ChangeWatch::End::folder);
    root.working_directory_changes = working_directory_changes();
  }
  const HostCalls& calls = host_calls();
  struct stat info;
  int result;
  do result = calls.stat(path.c_str(), &info);
  while (result != 0 && retry_after(errno));
  if (result != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  const FileStamp now = stamp_of(info);
  if (root.fd < 0 || root.path != path || !root.stamp.same_file(now)) {
    if (watch_) watch_->drop(root.claim);
    if (root.fd >= 0) calls.close(root.fd);
    root = Root{};
    const int fd = openat_retrying(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY, 0);
    if (fd < 0) return errno;
    struct stat opened;
    if (calls.fstat(fd, &opened) != 0) {
      const int error = errno;
      calls.close(fd);
      return error;
    }
    root.fd = fd;
    root.path = path;
    info = opened;
    root.watchable = watch_ && (path == "." || canonical(path) == path);
  }
  root.stamp = stamp_of(info);
  root.info = info;
  found = &root;
  return 0;
}

std::vector<std::string> host_path_parts(const std::string& relative) { return path_names(relative, "/"); }

std::vector<std::string> dos_components(const std::string& full_path) {
  return path_names(std::string_view(full_path).substr(std::min<std::size_t>(2, full_path.size())), "\\/");
}

FileStatus PathResolver::locate(const std::string& full_path, Location& location, Access access) {
  FileStatus status = parse(full_path, location);
  if (status.ok()) status = look_at_root(location);
  return status.ok() ? find_folders(location, access) : status;
}

FileStatus PathResolver::parse(const std::string& full_path, Location& location) {
  if (full_path.size() < 2 || full_path[1] != ':') return failed(FileFailure::bad_name);
  const std::string* root_path = drive_table().root_of(full_path[0]);
  if (!root_path) return failed(FileFailure::no_drive);
  location.drive = drive_letter(full_path[0]);
  location.root_path = *root_path;
  std::vector<std::string> components = dos_components(full_path);
  if (!components.empty()) {
    location.component = std::move(components.back());
    components.pop_back();
  }
  location.folders = std::move(components);
  return {};
}

FileStatus PathResolver::look_at_root(Location& location) {
  if (const int error = roots_.look_at(location.drive, location.root_path, location.root)) {
    return root_failure(error, location.drive);
  }
  location.folder_info = location.root->info;
  return {};
}

FileStatus PathResolver::find_folders(Location& location, Access access) {
  // Folders all spelled exactly like their components are those the walk
  // would find, so one look at their whole path, by the access's rules,
  // finds them and checks the last one's kept listing. It is not tried
  // when the root's kept listing has no such first folder.
  if (exact_spelling_ && !location.folders.empty()) {
    const HostNameIndex* in_root = listings_.kept_entries(location.key_of_folder());
    bool plain = !in_root || in_root->has(location.folders.front());
    std::string exact;
    for (const std::string& folder : location.folders) {
      plain = plain && folder != "." && folder != "..";
      exact += (exact.empty() ? "" : "/") + folder;
    }
    if (plain) {
      struct stat info;
      if (look_relative(location, exact, access, O_DIRECTORY, info) == 0) {
        location.relative = std::move(exact);
        location.folder_info = info;
        return {};
      }
    }
  }
  for (std::size_t i = 0; i < location.folders.size(); ++i) {
    std::optional<std::string> entry;
    const struct stat* known = location.folder_info ? &*location.folder_info : nullptr;
    if (const int error = listing_find(location, location.folders[i], entry, known, false, access)) {
      return i == 0 ? root_failure(error, location.drive) : host_failure(error, location.drive, Stage::path_directory);
    }
    if (!entry) return failed(FileFailure::path_not_found);
    location.relative = location.relative_of(*entry);
    // A look at the folder for its kept listing; a folder of which none is
    // kept is read, and its open is the look.
    location.folder_info.reset();
    if (!listings_.has_listing(location.key_of_folder())) continue;
    struct stat info;
    if (look_relative(location, location.relative, access, O_DIRECTORY, info) != 0) {
      return host_failure(errno, location.drive, Stage::path_directory);
    }
    location.folder_info = info;
  }
  return {};
}

FileStatus PathResolver::find_entry(Location& location, Access access, std::optional<std::string>& entry) {
  const struct stat* known = location.folder_info ? &*location.folder_info : nullptr;
  if (const int error = listing_find(location, location.component, entry, known, access == Access::write, access)) {
    return location.at_root() ? root_failure(error, location.drive)
                              : host_failure(error, location.drive, Stage::path_directory);
  }
  return {};
}

int PathResolver::listing_find(Location& location, const std::string& component, std::optional<std::string>& entry,
                               const struct stat* known, bool own_name, Access access) {
  // One pointer captured, so that the opener and the claimer are made
  // without allocating. The folder is listed as reached by the access's
  // rules.
  struct Request {
    PathResolver* resolver;
    const Location* location;
    Access access;
  } request{this, &location, access};
  const FolderListings::Opener open_folder = [r = &request] {
    return r->resolver->open_relative(*r->location, r->location->relative, r->access, O_RDONLY | O_DIRECTORY);
  };
  const FolderListings::Claimer claim_folder = [r = &request]() {
    const Location& where = *r->location;
    ChangeWatch* watch = r->resolver->watch_;
    if (!watch || !r->resolver->roots_.watched_root(where.root_path)) return ChangeWatch::no_claim;
    return watch->claim(where.root_path, where.relative, ChangeWatch::End::folder);
  };
  return listings_.find(location.key_of_folder(), known, open_folder, component, entry, own_name, &claim_folder);
}

int PathResolver::open_relative(const Location& location, const std::string& relative, Access access, int flags,
                                mode_t mode) {
  const int base = location.root->fd;
  int fd = open_beneath(base, relative, flags, mode);
  if (fd >= 0 || (errno != EXDEV && errno != ELOOP)) return fd;
  // A link leads out of the root: folder by folder, each link met followed
  // by the rule of the access. A folder opened is a folder to its last part.
  const std::vector<std::string> parts = host_path_parts(relative);
  const bool folder_wanted = (flags & O_DIRECTORY) != 0;
  const std::size_t folders = folder_wanted || parts.empty() ? parts.size() : parts.size() - 1;
  int current = base;
  for (std::size_t i = 0; i < folders; ++i) {
    int next = open_beneath(current, parts[i], O_PATH | O_DIRECTORY);
    if (next < 0 && (errno == EXDEV || errno == ELOOP)) next = follow_folder_link(current, parts[i], access);
    release(current, base);
    if (next < 0) return -1;
    current = next;
  }
  const std::string last = folders == parts.size() ? std::string(".") : parts.back();
  fd = open_beneath(current, last, flags, mode);
  if (fd < 0 && errno == EXDEV) {
    // A link in the file's own place: an input may be read through it; an
    // output never follows one (its flags say so, and then it is ELOOP).
    if (access == Access::read) fd = openat_retrying(current, last.c_str(), flags, mode);
  }
  release(current, base);
  return fd;
}

int PathResolver::open_entry(const Location& location, const std::string& entry, Access access, int flags,
                             mode_t mode) {
  return open_relative(location, location.relative_of(entry), access, flags, mode);
}

int PathResolver::open_folder(const Location& location, Access access) {
  return open_relative(location, location.relative, access, O_PATH | O_DIRECTORY, 0);
}

int PathResolver::look_relative(const Location& location, const std::string& relative, Access access, int flags,
                                struct stat& info) {
  const int fd = open_relative(location, relative, access, O_PATH | flags);
  if (fd < 0) return -1;
  const int result = host_calls().fstat(fd, &info);
  release(fd, -1);
  return result;
}

}  // namespace platform
