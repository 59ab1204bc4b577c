#pragma once
// Why a DOS name leads nowhere on the host, told in plain words for a user:
// the host path it comes to, what stands in the way there, and the drive
// setting behind it. Looks at the host as it is now and changes nothing.
#include <string>
#include <vector>

#include "platform/file_service.h"

namespace platform {

struct PathExplanation {
  std::string host_path;   // where the name leads, as far as it can be followed
  std::string problem;     // what stands in the way; "" when the path looks sound
  std::string drive_note;  // "C: is DOS_DRIVE_C=/srv/cd", or how C: came to be
};

// The name as the program gave it, and its full DOS path ("C:\GAMES\X.TXT")
// when it got that far ("" when resolving the name failed); access is what
// the program wanted to do with the file.
PathExplanation explain_dos_path(const std::string& name, const std::string& full_path, Access access);

// For each folder and file of a full DOS path whose host name shares its
// DOS name with other entries of its folder: which entry the path leads to
// and the DOS names the others have ("C:\GAMES is /srv/x/GAMES;
// /srv/x/games is C:\GAMES~2"). Looks at the host as it is now.
std::vector<std::string> look_alike_names(const std::string& full_path);

}  // namespace platform
