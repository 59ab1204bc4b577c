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

// A host folder and a name in it, joined by one "/".
std::string joined_host_path(const std::string& folder, const std::string& name);

// A drive's root as a user is shown it: a relative setting from the working
// folder, where it leads. That folder is asked for by the caller: with
// nothing set the table does not follow it.
std::string shown_root(const std::string& root, const std::string& working);

}  // namespace platform
