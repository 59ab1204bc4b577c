#pragma once
// Descriptors of regular files the program has closed, held open with their
// locks for the rest of the run, so that opening the same file again costs
// one stat instead of an open and two locks. Each is kept for one host path
// and one access mode; the least recently closed goes first when the bound
// is reached. A kept descriptor is handed out only when a stat of its path
// made at that moment shows the same file with the same change time, so a
// change of owner, permissions or ACL since is seen as a fresh open sees it.
#include <cstddef>
#include <functional>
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
  // A kept descriptor and the stamp of its file when it was kept.
  struct File {
    int fd = -1;
    FileStamp stamp;
    // The change watch's claim on its path (0 for none), and whether its
    // path may be watched at all (not when its name is a link).
    std::uint32_t claim = 0;
    bool watchable = true;
  };
  // Makes a stat of what the path names now; false when there is nothing.
  using Look = std::function<bool(struct stat&)>;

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
  // Hands out the descriptor kept for the path and access, if any and if
  // `look_now` shows it still the file the path names, unchanged; it is then
  // no longer kept (one that fails the check is closed).
  std::optional<File> take(const std::string& path, Access access, const Look& look_now);
  // The same with the whole check the caller's: `still(file)` says whether
  // the file is handed out, left kept as it is, or closed, and may bring
  // its stamp and claim up to date.
  enum class Verdict { hand_out, leave, close };
  template <typename Still>
  std::optional<File> take_checked(const std::string& path, Access access, Still&& still) {
    if (by_key_.empty()) return std::nullopt;
    const auto found = by_key_.find(key_of(path, access));
    if (found == by_key_.end()) return std::nullopt;
    File file = found->second->file;
    const Verdict verdict = still(file);
    if (verdict == Verdict::leave) return std::nullopt;
    by_age_.erase(found->second);
    by_key_.erase(found);
    if (verdict == Verdict::hand_out) return file;
    close_descriptor(file.fd);
    return std::nullopt;
  }
  // Closes every kept descriptor of the file; false when none was kept.
  bool close_file(std::uint64_t device, std::uint64_t inode);
  // Closes every kept descriptor; false when none was kept.
  bool close_all();

  std::size_t size() const { return by_key_.size(); }
  // The kept file is what the stat shows: the same regular file, changed
  // by nobody since, and for writing still with no other name.
  static bool still_the_file(const File& file, Access access, const struct stat& now);

 private:
  struct Entry {
    std::string key;
    File file;
  };
  static std::string key_of(const std::string& path, Access access);
  static void close_descriptor(int fd);
  void close_entry(std::list<Entry>::iterator entry);

  std::size_t limit_;
  std::list<Entry> by_age_;  // least recently kept first
  std::unordered_map<std::string, std::list<Entry>::iterator> by_key_;
};

}  // namespace platform
