#pragma once
// What a folder holds, to tell that a program left it untouched.
#include <map>
#include <string>

namespace testing_support {

// Every entry below the folder, by its path relative to it, with what a
// write would change: kind, size, modification and change times to the
// nanosecond, and the bytes of a regular file. Links are not followed and
// FIFOs not read.
std::map<std::string, std::string> folder_snapshot(const std::string& folder);

}  // namespace testing_support
