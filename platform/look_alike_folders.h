#pragma once
// The folders of many full DOS paths whose host names share their DOS name
// with other entries of their folder, found with each host folder listed
// once however many paths lead through it, so that a look over a whole
// collection costs no more than the collection is large.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/host_names.h"

namespace platform {

class LookAlikeFolders {
 public:
  // Reads the entries of a host folder (an empty index when it cannot).
  using Lister = std::function<HostNameIndex(const std::string& folder)>;
  explicit LookAlikeFolders(Lister list = nullptr);

  // Notes a full DOS path ("C:\GAMES\X\") to be looked along.
  void add(const std::string& full_path);

  // For each folder and file of the paths noted, in the order they were
  // noted, whose host name shares its DOS name with others: which entry the
  // path leads to and the DOS names the others have ("C:\GAMES is
  // /srv/x/GAMES; /srv/x/games is C:\GAMES~2"), each once. Looks at the
  // host as it is now, listing a folder once for all paths through it.
  std::vector<std::string> findings() const;

 private:
  Lister list_;
  std::string paths_;                  // the paths noted, each ended by a NUL
  std::vector<std::size_t> starts_;  // where each path begins in paths_
};

}  // namespace platform
