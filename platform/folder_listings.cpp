#include "platform/folder_listings.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/break_request.h"

namespace platform {

std::int64_t nanoseconds_of(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FolderListings::FolderListings(Clock now) : now_(std::move(now)) {}

std::int64_t FolderListings::wall_clock_ns() {
  timespec time;
  clock_gettime(CLOCK_REALTIME, &time);
  return nanoseconds_of(time);
}

FolderListings::Stamp FolderListings::stamp_of(const struct stat& info) {
  return Stamp{info.st_dev, info.st_ino, nanoseconds_of(info.st_mtim), nanoseconds_of(info.st_ctim)};
}

int FolderListings::find(const std::string& folder, const std::string& component, std::optional<std::string>& entry,
                         const struct stat* known) {
  struct stat info;
  if (!known) {
    int result;
    do result = stat(folder.c_str(), &info);
    while (result != 0 && retry_after(errno));
    if (result != 0) return errno;
    known = &info;
  }
  if (!S_ISDIR(known->st_mode)) return ENOTDIR;
  const Stamp stamp = stamp_of(*known);

  auto kept = listings_.find(folder);
  if (kept == listings_.end() || !kept->second.trusted || !(kept->second.stamp == stamp)) {
    Listing fresh;
    if (const int error = read_listing(folder, stamp, fresh)) {
      if (kept != listings_.end()) listings_.erase(kept);
      return error;
    }
    kept = listings_.insert_or_assign(folder, std::move(fresh)).first;
  }

  entry = kept->second.entries.find(component);
  return 0;
}

const HostNameIndex* FolderListings::kept_entries(const std::string& folder) const {
  const auto kept = listings_.find(folder);
  return kept != listings_.end() && kept->second.trusted ? &kept->second.entries : nullptr;
}

void FolderListings::forget(const std::string& folder) { listings_.erase(folder); }

int FolderListings::read_listing(const std::string& folder, const Stamp& stamp, Listing& listing) {
  ++folders_read_;
  // The stamp was taken before the reading: a change during it shows as a
  // different stamp at the next use.
  const std::int64_t read_at = now_();
  listing.stamp = stamp;
  listing.trusted = read_at - std::max(stamp.modified_ns, stamp.changed_ns) >= racy_window_ns;

  int fd;
  do fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && retry_after(errno));
  if (fd < 0) return errno;
  alignas(dirent64) char buffer[32768];
  int error = 0;
  for (;;) {
    const ssize_t size = getdents64(fd, buffer, sizeof buffer);
    if (size < 0 && retry_after(errno)) continue;
    if (size <= 0) {
      if (size < 0) error = errno;
      break;
    }
    for (ssize_t offset = 0; offset < size;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += record->d_reclen;
      listing.entries.add(record->d_name);
    }
  }
  close(fd);
  return error;
}

}  // namespace platform
