#pragma once
// Runs programs as a user would from a script: in a folder, with environment
// settings, given bytes on standard input, output captured. A started
// program never sees the drive settings of the tests' own environment, only
// those the test gives it.
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace testing_support {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ProcessResult {
  int exit_status = -1;  // 128 + signal number when killed by a signal
  std::string output;    // standard output, byte for byte
  std::string errors;    // standard error
};

struct ProcessOptions {
  std::string working_directory;  // "" for ours
  Environment environment;        // added to ours or replacing a variable of ours
  std::string input;              // bytes on standard input (closed afterwards)
  int timeout_seconds = 60;       // killed after this, so a hang fails the test
};

// Runs the program to its end.
ProcessResult run_process(const std::string& program, const ProcessOptions& options,
                          const std::vector<std::string>& arguments = {});

// Runs the program in a folder with nothing on standard input, so that
// every wait ends at once.
ProcessResult run_in(const std::string& folder, const std::string& program, const Environment& environment = {},
                     const std::vector<std::string>& arguments = {});

// Descriptors of ours that a started program gets as its standard input,
// output and errors; -1 leaves that one closed.
struct StandardStreams {
  int input = -1;
  int output = -1;
  int errors = -1;
};

// Starts the program and returns at once with its process id; the caller
// waits for it. Throws when it cannot be started.
pid_t start_process(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& working_directory, const Environment& environment,
                    const StandardStreams& streams);

}  // namespace testing_support
