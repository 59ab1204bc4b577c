#pragma once
// How a full DOS path is found on the host below its drive's root: each
// root opened once as a descriptor, each DOS name component matched among
// the host entries of its folder, and the file opened relative to the root
// by the kernel (openat2 with RESOLVE_BENEATH), never by checking a path
// and then opening its string again. Where the kernel lacks that call or a
// filter refuses it, a walk of one openat with O_NOFOLLOW per folder does
// the same. A link met on a folder of the path is followed for reading; for
// writing only to a folder inside the root of a set drive (EXDEV otherwise).
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/change_watch.h"
#include "platform/drive_table.h"
#include "platform/file_service.h"
#include "platform/folder_listings.h"
#include "platform/trusted_file_systems.h"

namespace platform {

// Opens `relative` (host names joined by '/', no "." or "..") below the
// folder descriptor `base` and never outside it. Returns the descriptor, or
// -1 with errno; EXDEV: a link on the way leads out of `base` (the walk
// stops at every folder link with it), so the caller's rule decides.
int open_beneath(int base, const std::string& relative, int flags, mode_t mode = 0);

// Whether a host path below a root is one the kernel takes in one piece
// (under PATH_MAX bytes). A longer one is a bad name for every way of
// opening it, and for a look that tells what an open would do.
bool fits_path_limit(const std::string& relative);

// Whether the kernel's resolving open is used; false forces the walk, and
// a reset has the next call ask the kernel again.
bool resolving_open_in_use();
void use_resolving_open(bool use);
void reset_resolving_open();

// The drive roots, each open as a descriptor while its setting names the
// folder it was opened on. A root looked at again is watched from then on:
// while the watch holds for it, nothing has changed it or its entries, and
// it is not looked at again.
class DriveRoots {
 public:
  explicit DriveRoots(ChangeWatch* watch = nullptr) : watch_(watch) {}
  ~DriveRoots();
  DriveRoots(const DriveRoots&) = delete;
  DriveRoots& operator=(const DriveRoots&) = delete;

  struct Root {
    std::string path;     // the drive's setting, as the host path of its root
    int fd = -1;          // the root, opened O_PATH
    FileStamp stamp;      // a stat of the root made just now
    struct stat info {};  // the same stat
    std::optional<FileStamp> readable;  // the stamp with which it was found readable
    bool readable_while_watched = false;  // found so only under the watch's claim
    // Its path has no link that could be turned elsewhere unseen.
    bool watchable = false;
    ChangeWatch::Claim claim = ChangeWatch::no_claim;
    std::uint64_t working_directory_changes = 0;  // when the claim was made
    // The root, its entries and the path to it as they were at the last look.
    bool watched(const ChangeWatch* watch) const {
      return watch && watch->holds(claim) && working_directory_changes == platform::working_directory_changes();
    }
  };
  // The root of the drive with that host path, looked at with one stat of
  // the path and opened again when it now names another folder; errno when
  // it is missing or no folder.
  int look_at(char drive, const std::string& path, Root*& root);
  // True while the watch holds for the root open with that path.
  bool watched_root(const std::string& path) const {
    for (const Root& root : roots_) {
      if (root.fd >= 0 && root.path == path) return root.watched(watch_);
    }
    return false;
  }

 private:
  ChangeWatch* watch_;
  TrustedFileSystems file_systems_;
  std::array<Root, 26> roots_;
};

// A full DOS path found on the host: the folder that holds its last
// component, and that component.
struct Location {
  char drive = 'C';
  std::string root_path;             // the drive's root as set
  DriveRoots::Root* root = nullptr;  // once looked at
  std::vector<std::string> folders;  // the DOS components of the folders
  std::string component;             // the last one; empty for the drive's root itself
  std::string relative;              // the folder's host path below the root ("" for the root)
  std::optional<struct stat> folder_info;  // a stat of the folder made while finding it

  bool at_root() const { return relative.empty(); }
  // The host path of an entry below the root, for opening relative to it.
  std::string relative_of(const std::string& entry) const { return relative.empty() ? entry : relative + "/" + entry; }
  // What kept answers about the folder or an entry of it are kept under.
  std::string key_of_folder() const { return relative.empty() ? root_path : root_path + "/" + relative; }
  std::string key_of(const std::string& entry) const { return key_of_folder() + "/" + entry; }
};

// A host path's names, split at '/' (empty names dropped).
std::vector<std::string> host_path_parts(const std::string& path);

// The DOS path split at '\' and '/' into its components after "X:".
std::vector<std::string> dos_components(const std::string& full_path);

class PathResolver {
 public:
  // `exact_spelling`: folders spelled exactly like their components may be
  // found by one look at their path instead of one listing each.
  explicit PathResolver(FolderListings& listings, ChangeWatch* watch = nullptr, bool exact_spelling = true)
      : listings_(listings), watch_(watch), exact_spelling_(exact_spelling), roots_(watch) {}

  // Finds the drive's root and the folder of a full DOS path below it,
  // each folder matched among the entries of the one before and reached by
  // the rules of the access.
  FileStatus locate(const std::string& full_path, Location& location, Access access = Access::read);
  // The steps of it: the drive and the components of the path, found
  // without a look at the host...
  FileStatus parse(const std::string& full_path, Location& location);
  // ...the drive's root, looked at...
  FileStatus look_at_root(Location& location);
  // ...and the folders below the root.
  FileStatus find_folders(Location& location, Access access = Access::read);
  // The last two in one.
  FileStatus locate_below_root(Location& location, Access access = Access::read) {
    const FileStatus status = look_at_root(location);
    return status.ok() ? find_folders(location, access) : status;
  }
  // The host entry standing for the last component, from the folder's
  // listing; for writing only one with the component as its own name.
  FileStatus find_entry(Location& location, Access access, std::optional<std::string>& entry);
  // Opens the entry of the located folder; -1 with errno when it cannot.
  int open_entry(const Location& location, const std::string& entry, Access access, int flags, mode_t mode = 0);
  // Opens a host path relative to the located root, following a folder
  // link by the rule of the access: anywhere for reading, into a set drive
  // for writing.
  int open_relative(const Location& location, const std::string& relative, Access access, int flags,
                    mode_t mode = 0);
  // Opens the located folder itself (O_PATH), by the same rules.
  int open_folder(const Location& location, Access access);
  // A stat of what a host path relative to the located root names, reached
  // by the rules of open_relative: `flags` O_NOFOLLOW looks at a link in
  // the last place itself, O_DIRECTORY wants a folder there. -1 with errno
  // when there is none.
  int look_relative(const Location& location, const std::string& relative, Access access, int flags,
                    struct stat& info);

  DriveRoots& roots() { return roots_; }

 private:
  // The listing of the located folder, by the kept listings' rules, with
  // the watch's claim on it where the root is watched.
  int listing_find(Location& location, const std::string& component, std::optional<std::string>& entry,
                   const struct stat* known, bool own_name, Access access);

  FolderListings& listings_;
  ChangeWatch* watch_;
  bool exact_spelling_;
  DriveRoots roots_;
};

}  // namespace platform
