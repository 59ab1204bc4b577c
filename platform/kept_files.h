#pragma once
// Descriptors of regular files the program has closed, held open with their
// locks for the rest of the run, so that opening the same file again costs
// one stat instead of an open and two locks. Each is kept for one host path
// and one access mode; the least recently closed goes first when the bound
// is reached.
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include <sys/types.h>

#include "platform/file_service.h"

struct stat;

namespace platform {

class KeptFiles {
 public:
  // What a kept descriptor was opened on: a later stat of its path must
  // show the same file, with the same owner and permissions.
  struct File {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
  };

  // At most `limit` descriptors are held (0: none).
  explicit KeptFiles(std::size_t limit);
  ~KeptFiles();
  KeptFiles(const KeptFiles&) = delete;
  KeptFiles& operator=(const KeptFiles&) = delete;

  // Half of what the soft descriptor limit leaves beyond a reserve for the
  // program's other files.
  static std::size_t limit_for_this_process();

  // Holds a closed file's descriptor; false when it may not be held (the
  // caller then closes it).
  bool keep(const std::string& path, Access access, const File& file);
  // Hands out the descriptor kept for the path and access, if any; it is
  // then no longer kept.
  std::optional<File> take(const std::string& path, Access access);
  // Closes every kept descriptor of the file; false when none was kept.
  bool close_file(dev_t device, ino_t inode);
  // Closes every kept descriptor; false when none was kept.
  bool close_all();

  std::size_t size() const { return by_key_.size(); }
  static bool same_file(const File& file, const struct stat& info);

 private:
  struct Entry {
    std::string key;
    File file;
  };
  static std::string key_of(const std::string& path, Access access);
  void close_entry(std::list<Entry>::iterator entry);

  std::size_t limit_;
  std::list<Entry> by_age_;  // least recently kept first
  std::unordered_map<std::string, std::list<Entry>::iterator> by_key_;
};

}  // namespace platform
