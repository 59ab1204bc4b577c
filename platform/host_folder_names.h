#pragma once
// The names of one host folder, read by its path into an index of the DOS
// names they stand for: for what looks at the host without a run's rules
// (the working folder's DOS path, the explanation of a failure, the
// check's look-alike names).
#include <string>

#include "platform/host_names.h"

namespace platform {

// Every entry of the folder; an empty index when it cannot be read.
HostNameIndex host_folder_names(const std::string& folder);

}  // namespace platform
