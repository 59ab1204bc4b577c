#pragma once
// Descriptors of regular files the program has closed, held open with their
// locks for the rest of the run, so that opening the same file again costs
// one stat instead of an open and two locks. Each is kept for one host path
// and one access mode; the least recently closed goes first when the bound
// is reached. A kept descriptor is handed out only when a stat of its path
// made at that moment shows the same file with the same change time, so a
// change of owner, permissions or ACL since is seen as a fresh open sees it.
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
  // A kept descriptor and the stamp of its file when it was kept.
  struct File {
    int fd = -1;
    FileStamp stamp;
    // The change watch's claim on its path (0 for none), and whether its
    // path may be watched at all (not when its name is a link).
    std::uint32_t claim = 0;
    bool watchable = true;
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
  // Hands out the descriptor kept for the path and access, if any, by the
  // caller's check: `still(file)` says whether the file is handed out (it
  // is then no longer kept until its keep), left kept as it is, or closed,
  // and may bring its stamp and claim up to date.
  enum class Verdict { hand_out, leave, close };
  template <typename Still>
  std::optional<File> take_checked(const std::string& path, Access access, Still&& still) {
    auto& by_key = by_key_[index_of(access)];
    if (by_age_.empty()) return std::nullopt;
    const auto found = by_key.find(path);
    if (found == by_key.end() || found->second->out) return std::nullopt;
    File file = found->second->file;
    const Verdict verdict = still(file);
    if (verdict == Verdict::leave) return std::nullopt;
    if (verdict == Verdict::close) {
      close_entry(found->second);
      return std::nullopt;
    }
    // Its place stays for the keep that brings it back.
    found->second->out = true;
    out_.splice(out_.end(), by_age_, found->second);
    return file;
  }
  // Closes every kept descriptor of the file; false when none was kept.
  bool close_file(std::uint64_t device, std::uint64_t inode);
  // Closes every kept descriptor; false when none was kept.
  bool close_all();

  std::size_t size() const { return by_age_.size(); }
  // The kept file is what the stat shows: the same regular file, changed
  // by nobody since, and for writing still with no other name.
  static bool still_the_file(const File& file, Access access, const struct stat& now);

 private:
  struct Entry {
    std::string path;
    Access access;
    File file;
    bool out = false;  // handed out: its descriptor is the caller's
  };
  using Position = std::list<Entry>::iterator;
  static std::size_t index_of(Access access) { return access == Access::read ? 0 : 1; }
  void close_entry(Position entry);

  std::size_t limit_;
  std::list<Entry> by_age_;  // kept, least recently kept first
  std::list<Entry> out_;     // handed out, to be kept again at their close
  std::unordered_map<std::string, Position> by_key_[2];  // by path, per access: read, write
};

}  // namespace platform
