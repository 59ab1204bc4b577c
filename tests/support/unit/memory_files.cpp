/*
 * Keeps a tree of folders and files in memory and answers the host layer's file calls from it. The
 * constructor installs a table of static functions, which check whether a descriptor or path
 * belongs to the tree and otherwise pass the call to the kernel. Paths become nodes in walk(), and
 * an open node gets a record under a new descriptor, through which reads, writes and listings go.
 * The test's own helpers work on the same tree directly and leave the call counts alone. Writes
 * and new entries advance a made-up clock, so their times do not depend on the machine's.
 */
#include "tests/support/unit/memory_files.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "platform/path_resolution.h"

namespace testing_support {

// A folder owns its children through entries. The parent pointer is a plain one going back up, so
// no ownership cycle arises; it is null for the root alone. The name repeats the key under which
// the parent holds the node, which path_of() and the ".." step in walk() rely on.
struct MemoryFiles::Node {
  bool folder = false;
  std::uint64_t inode = 0;
  std::string data;
  std::map<std::string, std::shared_ptr<Node>> entries;
  Node* parent = nullptr;
  std::string name;
  std::int64_t modified_ns = 0, changed_ns = 0;
};

// One record per open descriptor, owned by the open_ map through a raw pointer and deleted by
// close or by the destructor of MemoryFiles. The shared node stays alive as long as the record
// does.
struct MemoryFiles::Open {
  std::shared_ptr<Node> node;
  int flags = 0;
  std::size_t listed = 0;  // folders: entries handed out by getdents64
};

namespace {

using Node = MemoryFiles::Node;
// The table holds plain function pointers, which cannot carry an object, so the calls find their
// file system here.
MemoryFiles* current = nullptr;

constexpr const char* prefix = "/mem";

timespec time_of(std::int64_t ns) { return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}; }


// Climbs to the root, putting each name in front. The root has no parent and adds nothing, so it
// gives "/mem" itself, and file b in folder a gives "/mem/a/b".
std::string path_of(const Node* node) {
  std::string path;
  for (; node && node->parent; node = node->parent) path = "/" + node->name + path;
  return prefix + path;
}

}  // namespace

// The calls of the table, on the current file system; what is not its own
// goes to the kernel.
struct MemoryCalls {
  static MemoryFiles& fs() { return *current; }
  static MemoryFiles::Open* open_of(int fd) {
    const auto found = fs().open_.find(fd);
    return found == fs().open_.end() ? nullptr : found->second;
  }
  static int fail(int error) {
    errno = error;
    return -1;
  }
  // Steps of 1000 ns give two changes in a row different times, however fast the test runs.
  static std::int64_t tick() { return fs().clock_ns_ += 1000; }

  // The node a path leads to from the folder `base` (nullptr: AT_FDCWD),
  // or its parent folder and last name when `parent` is asked for; errno
  // when it leads nowhere. Below `base` only, with `beneath`.
  static std::shared_ptr<Node> walk(int base_fd, const std::string& path, bool beneath, std::string* last, int& error) {
    std::shared_ptr<Node> node;
    std::string rest = path;
    // An absolute path starts at the root and ignores base_fd; a relative one starts at the folder
    // open under base_fd. With beneath, an absolute path is refused outright, as the kernel does
    // for RESOLVE_BENEATH.
    if (!path.empty() && path[0] == '/') {
      if (beneath) {
        error = EXDEV;
        return nullptr;
      }
      if (path.compare(0, std::strlen(prefix), prefix) != 0) {
        error = ENOENT;
        return nullptr;
      }
      node = fs().root_;
      rest = path.substr(std::strlen(prefix));
    } else {
      MemoryFiles::Open* base = open_of(base_fd);
      if (!base) {
        error = EBADF;
        return nullptr;
      }
      node = base->node;
    }
    // The starting node is the floor: with beneath, a ".." met while standing on it fails, while
    // "a/.." is fine because it only returns to it.
    const Node* floor = node.get();
    std::vector<std::string> parts = platform::host_path_parts(rest);
    if (last) {
      // Callers that may create an entry need its folder and its name apart: "a/b" walks to a and
      // gives "b" as last. A path without parts names the starting folder itself, so last becomes
      // ".".
      if (parts.empty()) parts.push_back(".");
      *last = parts.back();
      parts.pop_back();
    }
    for (const std::string& part : parts) {
      if (!node->folder) {
        error = ENOTDIR;
        return nullptr;
      }
      if (part == ".") continue;
      if (part == "..") {
        if (beneath && node.get() == floor) {
          error = EXDEV;
          return nullptr;
        }
        // The parent is known only by raw pointer, but a shared one is needed, so it is fetched
        // from the grandparent's entries by name. A parent without a parent of its own is the
        // root. At the root, ".." stays where it is.
        if (node->parent) node = node->parent->parent ? node->parent->parent->entries.at(node->parent->name) : fs().root_;
        continue;
      }
      const auto found = node->entries.find(part);
      if (found == node->entries.end()) {
        error = ENOENT;
        return nullptr;
      }
      node = found->second;
    }
    if (last && !node->folder) {
      error = ENOTDIR;
      return nullptr;
    }
    return node;
  }

  static void fill(const Node& node, struct stat* info) {
    *info = {};
    info->st_dev = 0x4d454d;
    info->st_ino = node.inode;
    info->st_mode = node.folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    info->st_nlink = 1;
    info->st_size = static_cast<off_t>(node.folder ? 4096 : node.data.size());
    info->st_mtim = time_of(node.modified_ns);
    info->st_ctim = time_of(node.changed_ns);
  }

  static int open_node(int base_fd, const char* path, int flags, bool beneath) {
    ++fs().calls_;
    std::string last;
    int error = 0;
    const std::shared_ptr<Node> folder = walk(base_fd, path, beneath, &last, error);
    if (!folder) return fail(error);
    std::shared_ptr<Node> node;
    if (last == ".") {
      node = folder;
    } else if (last == "..") {
      // The walk stopped one step before this "..", so its check against the floor has not been
      // made; the open is refused whether or not beneath was asked for.
      return fail(EXDEV);
    } else if (const auto found = folder->entries.find(last); found != folder->entries.end()) {
      if ((flags & O_CREAT) && (flags & O_EXCL)) return fail(EEXIST);
      node = found->second;
    } else {
      if (!(flags & O_CREAT)) return fail(ENOENT);
      // A new entry is always a regular file, since folder is false by default; folders come from
      // make_dir(). Adding it changes the folder too, so the folder gets a later time of its own.
      node = std::make_shared<Node>();
      node->inode = fs().next_inode_++;
      node->parent = folder.get();
      node->name = last;
      node->modified_ns = node->changed_ns = tick();
      folder->entries[last] = node;
      folder->modified_ns = folder->changed_ns = tick();
    }
    // These checks come before the truncation, so an open refused here leaves the file's bytes as
    // they were.
    if ((flags & O_DIRECTORY) && !node->folder) return fail(ENOTDIR);
    if (node->folder && (flags & O_ACCMODE) != O_RDONLY) return fail(EISDIR);
    if ((flags & O_TRUNC) && !node->folder) node->data.clear();
    // Numbers count up from 100000 and are not used again, which keeps them apart from the low
    // ones the kernel hands out and keeps a closed descriptor from meaning a newer file.
    const int fd = fs().next_fd_++;
    fs().open_[fd] = new MemoryFiles::Open{node, flags, 0};
    return fd;
  }

  static int openat2(int base, const char* path, const struct open_how* how, std::size_t) {
    // A descriptor of this file system decides for a relative path; with AT_FDCWD the path has to
    // start with the prefix, whose length is the 4. A path relative to the real working directory
    // therefore goes to the kernel.
    if (!current || (base != AT_FDCWD && !open_of(base)) || (base == AT_FDCWD && std::strncmp(path, prefix, 4) != 0)) {
      return platform::kernel_calls().openat2(base, path, how, sizeof *how);
    }
    return open_node(base, path, static_cast<int>(how->flags), (how->resolve & RESOLVE_BENEATH) != 0);
  }
  static int openat(int base, const char* path, int flags, mode_t mode) {
    if ((base != AT_FDCWD && !open_of(base)) || (base == AT_FDCWD && std::strncmp(path, prefix, 4) != 0)) {
      return platform::kernel_calls().openat(base, path, flags, mode);
    }
    return open_node(base, path, flags, false);
  }
  static int close(int fd) {
    MemoryFiles::Open* open = open_of(fd);
    if (!open) return platform::kernel_calls().close(fd);
    ++fs().calls_;
    delete open;
    fs().open_.erase(fd);
    return 0;
  }
  static int fstat(int fd, struct stat* info) {
    MemoryFiles::Open* open = open_of(fd);
    if (!open) return platform::kernel_calls().fstat(fd, info);
    ++fs().calls_;
    fill(*open->node, info);
    return 0;
  }
  static int fstatat(int base, const char* path, struct stat* info, int flags) {
    if ((base != AT_FDCWD && !open_of(base)) || (base == AT_FDCWD && std::strncmp(path, prefix, 4) != 0)) {
      return platform::kernel_calls().fstatat(base, path, info, flags);
    }
    ++fs().calls_;
    int error = 0;
    // The flags play no part here, as the tree has no symbolic links to follow or not. An empty
    // path has no parts, so it leads to the node open under base.
    const std::shared_ptr<Node> node = walk(base, path, false, nullptr, error);
    if (!node) return fail(error);
    fill(*node, info);
    return 0;
  }
  static int stat(const char* path, struct stat* info) { return fstatat(AT_FDCWD, path, info, 0); }
  // Files of this file system have no attributes beyond their mode.
  static int statx(int base, const char* path, int flags, unsigned int mask, struct statx* info) {
    if ((base != AT_FDCWD && !open_of(base)) || (base == AT_FDCWD && std::strncmp(path, prefix, 4) != 0)) {
      return platform::kernel_calls().statx(base, path, flags, mask, info);
    }
    struct stat plain;
    // The lookup serves to report a missing path and counts the call. The answer itself is all
    // zeros, so its mask claims no field as filled in.
    if (fstatat(base, path, &plain, flags) != 0) return -1;
    *info = {};
    return 0;
  }
  static int faccessat(int base, const char* path, int mode, int flags) {
    struct stat info;
    if ((base != AT_FDCWD && !open_of(base)) || (base == AT_FDCWD && std::strncmp(path, prefix, 4) != 0)) {
      return platform::kernel_calls().faccessat(base, path, mode, flags);
    }
    // Existence is the whole test: the mode asked for is not looked at.
    return fstatat(base, path, &info, 0);
  }
  static ssize_t readlink(const char* path, char* buffer, std::size_t size) {
    constexpr const char* fds = "/proc/self/fd/";
    if (std::strncmp(path, fds, std::strlen(fds)) == 0) {
      if (MemoryFiles::Open* open = open_of(std::atoi(path + std::strlen(fds)))) {
        ++fs().calls_;
        const std::string where = path_of(open->node.get());
        // As with the real call, the path is cut to the buffer and gets no closing null: the count
        // returned is its only length.
        const std::size_t n = std::min(size, where.size());
        std::memcpy(buffer, where.data(), n);
        return static_cast<ssize_t>(n);
      }
    }
    return platform::kernel_calls().readlink(path, buffer, size);
  }
  static ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) {
    MemoryFiles::Open* open = open_of(fd);
    if (!open) return platform::kernel_calls().pread(fd, buffer, size, offset);
    ++fs().calls_;
    const std::string& data = open->node->data;
    // Reading at or past the end gives 0, the usual end of file. With 10 bytes of data, a read of
    // 4 at offset 8 gives 2.
    if (static_cast<std::size_t>(offset) >= data.size()) return 0;
    const std::size_t n = std::min(size, data.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, data.data() + offset, n);
    return static_cast<ssize_t>(n);
  }
  static ssize_t read(int fd, void* buffer, std::size_t size) {
    if (!open_of(fd)) return platform::kernel_calls().read(fd, buffer, size);
    return fail(ESPIPE);  // the service reads its regular files at their positions
  }
  static ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) {
    MemoryFiles::Open* open = open_of(fd);
    if (!open) return platform::kernel_calls().pwrite(fd, data, size, offset);
    ++fs().calls_;
    std::string& bytes = open->node->data;
    // Writing past the end first fills the gap with zero bytes: 2 bytes at offset 5 of a 3-byte
    // file make it 7 long, with zeros at 3 and 4. A write inside the file leaves its length alone.
    if (bytes.size() < static_cast<std::size_t>(offset) + size) bytes.resize(static_cast<std::size_t>(offset) + size);
    std::memcpy(bytes.data() + offset, data, size);
    open->node->modified_ns = open->node->changed_ns = tick();
    return static_cast<ssize_t>(size);
  }
  static ssize_t write(int fd, const void* data, std::size_t size) {
    if (!open_of(fd)) return platform::kernel_calls().write(fd, data, size);
    return fail(ESPIPE);
  }
  static int ftruncate(int fd, off_t length) {
    MemoryFiles::Open* open = open_of(fd);
    if (!open) return platform::kernel_calls().ftruncate(fd, length);
    ++fs().calls_;
    open->node->data.resize(static_cast<std::size_t>(length));
    open->node->modified_ns = open->node->changed_ns = tick();
    return 0;
  }
  static off_t lseek(int fd, off_t offset, int whence) {
    MemoryFiles::Open* open = open_of(fd);
    if (!open) return platform::kernel_calls().lseek(fd, offset, whence);
    ++fs().calls_;
    // No position is stored, since reads and writes bring their own offsets. This only works out
    // the answer, so offset 0 from SEEK_END tells the file's size.
    return whence == SEEK_END ? static_cast<off_t>(open->node->data.size()) + offset : offset;
  }
  static ssize_t getdents64(int fd, void* buffer, std::size_t size) {
    MemoryFiles::Open* open = open_of(fd);
    if (!open) return platform::kernel_calls().getdents64(fd, buffer, size);
    ++fs().calls_;
    if (!open->node->folder) return fail(ENOTDIR);
    // A listing counts once, when it begins. Further batches, and the last call that returns 0,
    // find listed above zero.
    if (open->listed == 0) ++fs().listings_;
    std::vector<std::string> names = {".", ".."};
    for (const auto& [name, node] : open->node->entries) names.push_back(name);
    std::size_t used = 0;
    char* out = static_cast<char*>(buffer);
    while (open->listed < names.size()) {
      const std::string& name = names[open->listed];
      // Rounds each record up to a multiple of 8 so that the next one is aligned. Where d_name
      // starts at byte 19, a 3-letter name needs 23 bytes with its null and takes 24.
      const std::size_t length = (offsetof(dirent64, d_name) + name.size() + 1 + 7) & ~std::size_t{7};
      // A record that does not fit waits for the next call, which goes on from listed.
      if (used + length > size) break;
      auto* record = reinterpret_cast<dirent64*>(out + used);
      std::memset(record, 0, length);
      record->d_reclen = static_cast<unsigned short>(length);
      std::memcpy(record->d_name, name.c_str(), name.size() + 1);
      used += length;
      ++open->listed;
    }
    return static_cast<ssize_t>(used);
  }
  static int flock(int fd, int operation) {
    if (!open_of(fd)) return platform::kernel_calls().flock(fd, operation);
    ++fs().calls_;
    return 0;  // one program on this file system: nobody else holds a lock
  }
  static int lock_whole_file(int fd, const struct flock* lock) {
    if (!open_of(fd)) return platform::kernel_calls().lock_whole_file(fd, lock);
    ++fs().calls_;
    return 0;
  }
  static int fstatfs(int fd, struct statfs* info) {
    if (!open_of(fd)) return platform::kernel_calls().fstatfs(fd, info);
    ++fs().calls_;
    *info = {};
    info->f_type = 0x01021994;  // as tmpfs: times that tell every change
    return 0;
  }
  static int fstatvfs(int fd, struct statvfs* info) {
    if (!open_of(fd)) return platform::kernel_calls().fstatvfs(fd, info);
    ++fs().calls_;
    *info = {};
    info->f_bavail = 1 << 20;
    return 0;
  }
  // Nothing here tells of changes: every answer is checked by a look.
  static int inotify_init1(int) {
    errno = ENOSYS;
    return -1;
  }
  static int inotify_add_watch(int, const char*, std::uint32_t) {
    errno = ENOSYS;
    return -1;
  }
  static int poll(struct pollfd* fds, nfds_t count, int timeout) { return platform::kernel_calls().poll(fds, count, timeout); }
};

MemoryFiles::MemoryFiles() : root_(std::make_shared<Node>()) {
  // Throwing before current is set leaves the first file system in charge, because the destructor
  // does not run for an object whose constructor threw.
  if (current) throw std::logic_error("one in-memory file system at a time");
  current = this;
  root_->folder = true;
  root_->inode = 1;
  // The entries are matched by position, so their order must follow the members of HostCalls.
  platform::HostCalls calls{
      MemoryCalls::openat2, MemoryCalls::openat,   MemoryCalls::close,      MemoryCalls::fstat,
      MemoryCalls::fstatat, MemoryCalls::stat,     MemoryCalls::faccessat,  MemoryCalls::readlink,
      MemoryCalls::read,    MemoryCalls::pread,    MemoryCalls::write,      MemoryCalls::pwrite,
      MemoryCalls::ftruncate, MemoryCalls::lseek,  MemoryCalls::getdents64, MemoryCalls::flock,
      MemoryCalls::lock_whole_file, MemoryCalls::fstatfs, MemoryCalls::fstatvfs, MemoryCalls::statx,
      MemoryCalls::inotify_init1, MemoryCalls::inotify_add_watch, MemoryCalls::poll,
  };
  override_ = new platform::HostCallsOverride(calls);
}

MemoryFiles::~MemoryFiles() {
  // The override goes first, while the records and current that its functions use still exist.
  // Descriptors a test left open are then freed.
  delete override_;
  for (auto& [fd, open] : open_) delete open;
  current = nullptr;
}

void MemoryFiles::make_dir(const std::string& path) {
  std::shared_ptr<Node> node = root_;
  for (const std::string& part : platform::host_path_parts(path)) {
    // Indexing adds an empty slot for a missing name, and the reference lets the new folder be
    // stored straight into it. Folders already there are kept with their inode and times.
    std::shared_ptr<Node>& next = node->entries[part];
    if (!next) {
      next = std::make_shared<Node>();
      next->folder = true;
      next->inode = next_inode_++;
      next->parent = node.get();
      next->name = part;
      next->modified_ns = next->changed_ns = (clock_ns_ += 1000);
    }
    node = next;
  }
}

void MemoryFiles::write(const std::string& path, const std::string& bytes) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) make_dir(path.substr(0, slash));
  std::shared_ptr<Node> folder = root_;
  for (const std::string& part : platform::host_path_parts(slash == std::string::npos ? "" : path.substr(0, slash))) {
    folder = folder->entries.at(part);
  }
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Writing to an existing name replaces the bytes in the same node, so the inode stays and
  // descriptors already open see the new content.
  std::shared_ptr<Node>& file = folder->entries[name];
  if (!file) {
    file = std::make_shared<Node>();
    file->inode = next_inode_++;
    file->parent = folder.get();
    file->name = name;
  }
  file->data = bytes;
  file->modified_ns = file->changed_ns = (clock_ns_ += 1000);
}

std::string MemoryFiles::read(const std::string& path) const {
  const Node* node = root_.get();
  // A missing name makes at() throw std::out_of_range, so a test fails loudly instead of reading
  // an empty string.
  for (const std::string& part : platform::host_path_parts(path)) node = node->entries.at(part).get();
  return node->data;
}

bool MemoryFiles::exists(const std::string& path) const {
  const Node* node = root_.get();
  for (const std::string& part : platform::host_path_parts(path)) {
    const auto found = node->entries.find(part);
    if (found == node->entries.end()) return false;
    node = found->second.get();
  }
  return true;
}

}  // namespace testing_support
