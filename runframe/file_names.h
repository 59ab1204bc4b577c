#pragma once
// Turns a file name as a program gives it into the full DOS path that is
// opened: drive, ":", absolute path, upper case, 8.3 components.
#include "runframe/text.h"

namespace rf {

struct ResolvedName {
  Text full_path;  // "C:\WORK\FILEDIRG.001"
  Text spelling;   // last component as given ("filedirg.001"), for a new file
};

// Fails with 68 (no drive, unreadable current directory), 64 (bad name) or
// the disk errors of a drive without a ready disk.
ResolvedName resolve_file_name(const Text& name);

}  // namespace rf
