#pragma once
// For tests: every answer the host file service gives, by whatever fast
// path (the watch's word, a kept descriptor, a kept listing, the exact
// spelling of a path), checked against the long way: the full path found
// afresh below a root opened anew, every folder listed again, nothing
// kept. A difference ends the process at once (abort) with what each way
// found, so that no fast path drifts from the rule it stands for unseen.
// Asked for by DOS_CHECK_FAST_PATHS=1 in the environment; a run without it
// makes none of these looks.
#include <optional>
#include <string>

#include "platform/file_service.h"
#include "platform/folder_listings.h"

namespace platform {

// Whether the environment asks for the check.
bool fast_path_checks_requested();

class LongWayCheck {
 public:
  explicit LongWayCheck(FolderListings::Clock clock) : clock_(std::move(clock)) {}

  // The file opened for the full path as `fd` is the one the long way
  // reaches: the same host file, not a link in an output's place.
  void opened(const std::string& full_path, Access access, int fd) const;
  // A look-up found the host entry `relative` to the drive's root
  // (nullopt: none) that the long way finds.
  void looked_up(const std::string& full_path, Access access, const std::optional<std::string>& relative) const;

 private:
  FolderListings::Clock clock_;
};

}  // namespace platform
