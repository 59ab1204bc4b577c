#pragma once
// The entries of host folders, read once and kept for the run, so that
// finding a DOS name in a folder of thousands of entries does not read
// the folder again each time. A kept listing is used only while one stat
// of the folder shows the same inode, modification and change time, only
// when it was read long enough after the folder's last change that a later
// change would show in those times, and only on a file system whose times
// can be trusted. A folder changed just now is trusted instead while a
// kernel watch placed on it before its reading tells of no change since.
// Only the listings of the folders used last are kept, so
// that a run over many folders holds a bounded number of them. The DOS
// names a folder's first reading gave stay for the run: a later reading
// keeps them (HostNameIndex::keep_names_of), and of a listing let go only
// the first reading's names are kept, to give the same names again.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/change_watch.h"
#include "platform/host_names.h"
#include "platform/file_service.h"
#include "platform/trusted_file_systems.h"

struct stat;

namespace platform {

class FolderListings {
 public:
  // Nanoseconds of the wall clock, the clock file times are taken from.
  using Clock = std::function<std::int64_t()>;
  // How long after a folder's last change its listing is not trusted: FAT
  // keeps times to 2 seconds, and every coarser-grained file system would
  // let a change right after the reading go unseen.
  static constexpr std::int64_t racy_window_ns = 2'000'000'000;
  // How many listings are kept: enough for every folder of a collection
  // visited over and over in turn, few enough that a run over a hundred
  // thousand folders does not hold them all.
  static constexpr std::size_t default_limit = 4096;

  explicit FolderListings(Clock now = wall_clock_ns, std::size_t limit = default_limit,
                          const ChangeWatch* watch = nullptr);

  // Finds the entry of the host folder that stands for the DOS name
  // component: one spelled exactly like it, else the first case-free or
  // 8.3 match in byte order; nullopt when none does. The folder is kept
  // under `folder`; `known` is a stat of it made just now, which serves as
  // the check (nullptr for a folder of which no listing is kept: it is
  // read, and what its open shows stands for the stat), and `open_folder`
  // opens it for reading its entries (-1 with errno when it cannot), so
  // that what is listed is reached as the caller's rules reach it; the
  // listing's stamp is then that folder's.
  // Returns 0, or the errno of a folder that cannot be read (ENOTDIR for no
  // folder). With `own_name`, only an entry with the component as its own
  // name counts (HostNameIndex::find_own_name), as for a file to be
  // written. `claim_folder`, when given, has the watch claim the folder; it
  // is called only for a folder read again while it was changed too
  // recently for its times to tell.
  using Opener = std::function<int()>;
  using Claimer = std::function<ChangeWatch::Claim()>;
  int find(const std::string& folder, const struct stat* known, const Opener& open_folder, const std::string& component,
           std::optional<std::string>& entry, bool own_name = false, const Claimer* claim_folder = nullptr);

  // Whether a listing of the folder is kept, usable or not.
  bool has_listing(const std::string& folder) const { return by_folder_.count(folder) != 0; }

  // The entries of the folder as last read and trusted, unchecked: a hint
  // of what a lookup will find, never an answer; nullptr when none is kept.
  const HostNameIndex* kept_entries(const std::string& folder) const;

  // Forgets a folder's listing: this program has just changed the folder.
  // The names it gave stay.
  void forget(const std::string& folder);
  // How many times a folder has been read, over all folders.
  std::size_t folders_read() const { return folders_read_; }
  // How many listings are kept now.
  std::size_t size() const { return by_folder_.size(); }

  static std::int64_t wall_clock_ns();

 private:
  struct Listing {
    FileStamp stamp;       // the folder's, size aside
    bool trusted = false;  // read well after the folder's last change, on a file system to trust
    // Made before the reading of a folder changed just now: while it holds,
    // nothing has changed the folder since.
    ChangeWatch::Claim claim = ChangeWatch::no_claim;
    bool forgotten = false;  // this program changed the folder since: read again, its names kept
    HostNameIndex entries;
  };
  bool usable(const Listing& listing) const {
    return !listing.forgotten && (listing.trusted || (watch_ && watch_->holds(listing.claim)));
  }
  // Has a new reading of the folder keep the names of the one before: the
  // kept listing's (moved from it), else the first reading's of a listing
  // let go. Nothing for a folder not read before, or one another folder has
  // replaced since (a folder of its own, whose names start afresh).
  void keep_earlier_names(const std::string& folder, Listing* kept, Listing& fresh);

  // The folder's stamp as far as a listing goes: what its size does is
  // told by its times.
  static FileStamp listing_stamp_of(const struct stat& info);
  // Reads the folder's entries into a listing stamped with its stat.
  int read_listing(const struct stat* info, const Opener& open_folder, const Claimer* claim_folder, Listing& listing);

  struct Kept {
    std::string folder;
    Listing listing;
  };
  using Position = std::list<Kept>::iterator;
  // Keeps a freshly read listing as the one used last, dropping the one
  // used longest ago beyond the limit.
  Position keep(const std::string& folder, Listing&& listing);
  void drop(Position kept);

  Clock now_;
  std::size_t limit_;
  const ChangeWatch* watch_;
  TrustedFileSystems file_systems_;
  std::list<Kept> by_use_;  // the one used last first
  std::unordered_map<std::string_view, Position> by_folder_;  // keys are the folder of their own entry
  // The first readings of folders whose listings were let go: the folder
  // (its stamp) and the names of its entries.
  struct FirstReading {
    FileStamp folder;
    std::vector<std::string> names;
  };
  std::unordered_map<std::string, FirstReading> first_readings_;
  std::size_t folders_read_ = 0;
};

}  // namespace platform
