#pragma once
// Where the programs the end-to-end tests run are: the two built ones, and
// the host's tools.
#include <string>

namespace testing_support {

// Paths of the built programs.
std::string descbuild_binary();
std::string listconv_binary();
// A launcher that runs the program given to it with the kernel's resolving
// open refused (ENOSYS), so that the programs walk one folder at a time.
std::string without_resolving_open_binary();

// Full path of a command on PATH or in the system folders; "" when missing.
std::string find_program(const std::string& name);

}  // namespace testing_support
