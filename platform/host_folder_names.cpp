/*
 * Entries go in as readdir yields them, "." and ".." included, since add() drops those itself.
 */
#include "platform/host_folder_names.h"

#include <dirent.h>

namespace platform {

HostNameIndex host_folder_names(const std::string& folder) {
  HostNameIndex index;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) index.add(entry->d_name);
    closedir(listing);
  }
  return index;
}

}  // namespace platform
