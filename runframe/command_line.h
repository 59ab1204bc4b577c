#pragma once
// The options both programs know: --check, --help and --version. Other
// words are ignored, as a run has always ignored them: those without a
// leading "-", a "-" alone, and everything after "--".
#include "runframe/error_trap.h"

namespace rf {

struct ProgramOptions {
  const char* name;       // "descbuild", as the messages name the program
  const char* help_text;  // what --help prints
  int (*check)();         // --check: reports on the inputs, returns the exit status
};

// Answers --help, --version, --check and an unknown option; a command line
// without options runs the program as ever. Returns the exit status.
int run_with_options(int argc, char** argv, const ProgramOptions& options, const ProgramDescription& program);

}  // namespace rf
