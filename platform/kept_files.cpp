#include "platform/kept_files.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_stamp.h"
#include "platform/host_calls.h"

namespace platform {
namespace {

// Descriptors left to the screen, the keyboard, folder listings and the
// files open on channels before any is kept.
constexpr std::size_t reserved_descriptors = 16;
// A bound for a process without a soft limit.
constexpr std::size_t most_kept = 1 << 15;

}  // namespace

KeptFiles::KeptFiles(std::size_t limit) : limit_(limit) {}

KeptFiles::~KeptFiles() { close_all(); }

std::size_t KeptFiles::limit_for_this_process() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return most_kept;
  const auto soft = static_cast<std::size_t>(limit.rlim_cur);
  if (soft <= reserved_descriptors) return 0;
  const std::size_t half = (soft - reserved_descriptors) / 2;
  return half < most_kept ? half : most_kept;
}

bool KeptFiles::still_the_file(const File& file, Access access, const struct stat& now) {
  const FileStamp stamp = stamp_of(now);
  return S_ISREG(now.st_mode) && stamp.same_file(file.stamp) && stamp.changed_ns == file.stamp.changed_ns &&
         (access == Access::read || now.st_nlink == 1);
}

bool KeptFiles::keep(const std::string& path, Access access, const File& file) {
  if (limit_ == 0) return false;
  auto& by_key = by_key_[index_of(access)];
  if (const auto old = by_key.find(path); old != by_key.end()) {
    // Back in its place, as the one kept last.
    const Position entry = old->second;
    if (!entry->out) host_calls().close(entry->file.fd);
    by_age_.splice(by_age_.end(), entry->out ? out_ : by_age_, entry);
    entry->out = false;
    entry->file = file;
  } else {
    if (by_age_.size() >= limit_) close_entry(by_age_.begin());
    by_age_.push_back(Entry{path, access, file});
    by_key.emplace(path, std::prev(by_age_.end()));
  }
  while (by_age_.size() > limit_) close_entry(by_age_.begin());
  return true;
}

void KeptFiles::close_entry(Position entry) {
  if (!entry->out) host_calls().close(entry->file.fd);
  by_key_[index_of(entry->access)].erase(entry->path);
  (entry->out ? out_ : by_age_).erase(entry);
}

bool KeptFiles::close_file(std::uint64_t device, std::uint64_t inode) {
  bool closed = false;
  for (auto entry = by_age_.begin(); entry != by_age_.end();) {
    const auto next = std::next(entry);
    if (entry->file.stamp.device == device && entry->file.stamp.inode == inode) {
      close_entry(entry);
      closed = true;
    }
    entry = next;
  }
  return closed;
}

bool KeptFiles::close_all() {
  const bool any = !by_age_.empty();
  while (!by_age_.empty()) close_entry(by_age_.begin());
  // What is handed out is its holders' to close; its places go too.
  while (!out_.empty()) close_entry(out_.begin());
  return any;
}

}  // namespace platform
