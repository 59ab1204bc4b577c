#include "tests/support/end_to_end/programs.h"

#include <cstdlib>
#include <sstream>

#include <unistd.h>

namespace testing_support {

std::string descbuild_binary() { return DESCBUILD_BINARY; }
std::string listconv_binary() { return LISTCONV_BINARY; }
std::string without_resolving_open_binary() { return WITHOUT_RESOLVING_OPEN_BINARY; }

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  // The system folders too: tools such as mkfs.vfat live in sbin, which a
  // user's PATH may leave out.
  std::stringstream folders(std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace testing_support
