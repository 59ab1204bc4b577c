#pragma once
// The options both programs know: --check, --help (also -h and /?) and
// --version. Any other word is refused before anything is read or written,
// so a word typed by mistake never starts a run.
#include "runframe/error_trap.h"

namespace rf {

struct ProgramOptions {
  const char* name;       // "descbuild", as the messages name the program
  const char* help_text;  // what --help prints
  int (*check)();         // --check: reports on the inputs, returns the exit status
};

// Answers --help, --version, --check and a refused word; a command line
// without words runs the program as ever. Returns the exit status.
int run_with_options(int argc, char** argv, const ProgramOptions& options, const ProgramDescription& program);

}  // namespace rf
