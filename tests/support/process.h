#pragma once
// Runs a built program as a user would from a script: in a folder, with
// environment settings, given bytes on standard input, output captured.
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exit_status = -1;  // 128 + signal number when killed by a signal
  std::string output;    // standard output, byte for byte
  std::string errors;    // standard error
};

struct ProcessOptions {
  std::string working_directory;
  std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
  std::vector<std::string> unset;                                // removed
  std::string input;         // bytes on standard input (closed afterwards)
  int timeout_seconds = 60;  // killed after this, so a hang fails the test
};

ProcessResult run_process(const std::string& program, const ProcessOptions& options,
                          const std::vector<std::string>& arguments = {});

// Paths of the built programs.
std::string descbuild_binary();
std::string listconv_binary();

}  // namespace testing_support
