#pragma once
// The options both programs know: --check, --help (also -h and /?),
// --version and -C DIR (run as if started in DIR). Any other word is
// refused before anything is read or written, so a word typed by mistake
// never starts a run.
#include <string_view>
#include <vector>

#include "runframe/error_trap.h"

namespace rf {

// An option of one program that takes a value: "--charset=utf-8".
struct ValueOption {
  const char* name;                      // "--charset"
  const char* values;                    // what it takes, for the refusal: "ascii, cp437 or utf-8"
  bool (*take)(std::string_view value);  // puts the value in place; false for one it does not know
};

// An option of one program that takes no value: "--keep".
struct FlagOption {
  const char* name;  // "--keep"
  void (*take)();    // puts it in place
};

struct ProgramOptions {
  const char* name;       // "descbuild", as the messages name the program
  const char* help_text;  // what --help prints
  int (*check)();         // --check: reports on the inputs, returns the exit status
  std::vector<ValueOption> value_options = {};  // for the run and the check alike
  std::vector<FlagOption> flag_options = {};    // the same
};

// Answers --help, --version, --check and a refused word; a command line
// without words runs the program as ever. A folder of -C that cannot be
// entered ends it with exit status 2, before anything is read or written. Returns the exit status.
int run_with_options(int argc, char** argv, const ProgramOptions& options, const ProgramDescription& program);

}  // namespace rf
