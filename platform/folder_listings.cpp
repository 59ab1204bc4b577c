#include "platform/folder_listings.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/break_request.h"
#include "platform/file_stamp.h"
#include "platform/host_calls.h"

namespace platform {

// The watch is borrowed and has to outlive this object; without one, a listing is never reused on
// a claim.
FolderListings::FolderListings(Clock now, std::size_t limit, const ChangeWatch* watch)
    : now_(std::move(now)), limit_(limit), watch_(watch) {}

std::int64_t FolderListings::wall_clock_ns() {
  timespec time;
  clock_gettime(CLOCK_REALTIME, &time);
  return nanoseconds_of(time);
}

FileStamp FolderListings::listing_stamp_of(const struct stat& info) {
  FileStamp stamp = stamp_of(info);
  stamp.size = 0;
  return stamp;
}

int FolderListings::find(const std::string& folder, const struct stat* known, const Opener& open_folder,
                         const std::string& component, std::optional<std::string>& entry, bool own_name,
                         const Claimer* claim_folder) {
  if (known && !S_ISDIR(known->st_mode)) return ENOTDIR;

  const auto known_folder = by_folder_.find(folder);
  Position kept = known_folder == by_folder_.end() ? by_use_.end() : known_folder->second;
  // Without a stat a kept listing cannot be checked: it is read again.
  if (kept == by_use_.end() || !known || !usable(kept->listing) || !(kept->listing.stamp == listing_stamp_of(*known))) {
    // Only a folder read again while its times cannot tell a change yet is
    // worth a watch; most folders changed just now are read once, the ones
    // this program changed among them.
    const Claimer* claim = kept != by_use_.end() && known && !kept->listing.forgotten ? claim_folder : nullptr;
    Listing fresh;
    if (const int error = read_listing(known, open_folder, claim, fresh)) {
      if (kept != by_use_.end()) drop(kept);
      return error;
    }
    keep_earlier_names(folder, kept != by_use_.end() ? &kept->listing : nullptr, fresh);
    if (kept != by_use_.end()) {
      kept->listing = std::move(fresh);
    } else {
      kept = keep(folder, std::move(fresh));
    }
  }
  by_use_.splice(by_use_.begin(), by_use_, kept);

  const HostNameIndex& entries = kept->listing.entries;
  entry = own_name ? entries.find_own_name(component) : entries.find(component);
  return 0;
}

// The folder must not be kept yet, as emplace would leave an old map entry standing. With a limit
// of 2, a third listing pushes out the one at the back; even with a limit of 0 the new one stays,
// so the returned position is valid.
FolderListings::Position FolderListings::keep(const std::string& folder, Listing&& listing) {
  by_use_.push_front(Kept{folder, std::move(listing)});
  by_folder_.emplace(by_use_.front().folder, by_use_.begin());
  while (by_use_.size() > limit_ && by_use_.size() > 1) drop(std::prev(by_use_.end()));
  return by_use_.begin();
}

void FolderListings::keep_earlier_names(const std::string& folder, Listing* kept, Listing& fresh) {
  if (kept) {
    if (kept->stamp.same_file(fresh.stamp)) fresh.entries.keep_names_of(std::move(kept->entries));
    return;
  }
  const auto first = first_readings_.find(folder);
  if (first == first_readings_.end()) return;
  if (first->second.folder.same_file(fresh.stamp)) {
    // Read again from its names, it gives the names it gave then.
    HostNameIndex reading;
    for (const std::string& name : first->second.names) reading.add(name);
    fresh.entries.keep_names_of(std::move(reading));
  }
  first_readings_.erase(first);
}

void FolderListings::drop(Position kept) {
  first_readings_.insert_or_assign(kept->folder,
                                   FirstReading{kept->listing.stamp, kept->listing.entries.first_reading_names()});
  by_folder_.erase(kept->folder);
  by_use_.erase(kept);
}

// Makes no stat and leaves the order of use alone. The next find or forget can change or destroy
// what the pointer leads to.
const HostNameIndex* FolderListings::kept_entries(const std::string& folder) const {
  const auto kept = by_folder_.find(folder);
  return kept != by_folder_.end() && usable(kept->second->listing) ? &kept->second->listing.entries : nullptr;
}

void FolderListings::forget(const std::string& folder) {
  const auto kept = by_folder_.find(folder);
  if (kept != by_folder_.end()) kept->second->listing.forgotten = true;
}

int FolderListings::read_listing(const struct stat* info, const Opener& open_folder, const Claimer* claim_folder,
                                 Listing& listing) {
  ++folders_read_;
  const HostCalls& calls = host_calls();
  // The stamp was taken before the reading: a change during it shows as a
  // different stamp at the next use.
  const std::int64_t read_at = now_();
  if (info) listing.stamp = listing_stamp_of(*info);
  const auto settled = [&] {
    return read_at - std::max(listing.stamp.modified_ns, listing.stamp.changed_ns) >= racy_window_ns;
  };
  // Times within their tick of a change could hide the next one; a watch
  // placed before the reading tells of every change after it.
  if (claim_folder && watch_ && !settled()) listing.claim = (*claim_folder)();
  const int fd = open_folder();
  if (fd < 0) return errno;
  // A folder reached otherwise than the look at it showed (a link swapped
  // meanwhile) is listed under its own stamp; one not looked at must have
  // one.
  struct stat listed;
  if (calls.fstat(fd, &listed) == 0) {
    listing.stamp = listing_stamp_of(listed);
  } else if (!info) {
    const int error = errno;
    calls.close(fd);
    return error;
  }
  const bool trusted_file_system = file_systems_.trusted(fd, listing.stamp.device);
  listing.trusted = settled() && trusted_file_system;
  if (!trusted_file_system) listing.claim = ChangeWatch::no_claim;

  alignas(dirent64) char buffer[32768];
  int error = 0;
  for (;;) {
    const ssize_t size = calls.getdents64(fd, buffer, sizeof buffer);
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
  calls.close(fd);
  return error;
}

}  // namespace platform
