#include "platform/long_way_check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_calls.h"
#include "platform/path_resolution.h"

namespace platform {
namespace {

// The host entry the full path names, relative to its drive's root, found
// with nothing kept; nullopt when it names none. A drive's root or a
// folder's own path is the folder. False when the long way cannot be gone
// for want of descriptors, as when the run itself has none left.
bool long_way(PathResolver& resolver, const std::string& full_path, Access access, Location& location,
              std::optional<std::string>& relative) {
  relative.reset();
  FileStatus status = resolver.locate(full_path, location, access);
  std::optional<std::string> entry;
  if (status.ok() && !location.component.empty()) status = resolver.find_entry(location, access, entry);
  if (status.failure == FileFailure::no_free_handle) return false;
  if (status.ok() && (location.component.empty() || entry)) {
    relative = location.component.empty() ? location.relative : location.relative_of(*entry);
  }
  return true;
}

[[noreturn]] void drifted(const std::string& full_path, const std::string& fast, const std::string& slow) {
  std::fprintf(stderr, "fast path check: %s: the fast path found %s, the long way %s\n", full_path.c_str(),
               fast.c_str(), slow.c_str());
  std::abort();
}

std::string identity(const struct stat& info) {
  return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace

bool fast_path_checks_requested() {
  const char* value = std::getenv("DOS_CHECK_FAST_PATHS");
  return value && std::string(value) == "1";
}

void LongWayCheck::opened(const std::string& full_path, Access access, int fd) const {
  FolderListings listings(clock_);
  PathResolver resolver(listings, nullptr, false);
  Location location;
  std::optional<std::string> relative;
  struct stat held;
  // Not a descriptor to compare, or no descriptor left to compare it with.
  if (host_calls().fstat(fd, &held) != 0 || !long_way(resolver, full_path, access, location, relative)) return;
  if (!relative) drifted(full_path, identity(held), "none");
  // What an open of the entry reaches by the access's rules: an output's
  // own place never through a link.
  const int reached = resolver.open_relative(location, *relative, access, O_PATH | (access == Access::write ? O_NOFOLLOW : 0));
  if (reached < 0 && (errno == EMFILE || errno == ENFILE)) return;
  struct stat info;
  const bool known = reached >= 0 && host_calls().fstat(reached, &info) == 0;
  if (reached >= 0) host_calls().close(reached);
  if (!known) drifted(full_path, identity(held), "nothing to open at " + *relative);
  if (info.st_dev != held.st_dev || info.st_ino != held.st_ino) drifted(full_path, identity(held), identity(info));
}

void LongWayCheck::looked_up(const std::string& full_path, Access access,
                             const std::optional<std::string>& relative) const {
  FolderListings listings(clock_);
  PathResolver resolver(listings, nullptr, false);
  Location location;
  std::optional<std::string> slow;
  if (!long_way(resolver, full_path, access, location, slow)) return;
  if (slow != relative) drifted(full_path, relative.value_or("none"), slow.value_or("none"));
}

}  // namespace platform
