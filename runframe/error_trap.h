#pragma once
// The entry sequence both programs run: the error trap, the start-up screen,
// the body, and one shutdown; the break stop and the fatal stop beside it.
#include <functional>

#include "runframe/text.h"

namespace rf {

struct ProgramDescription {
  const char* module_name;  // eight characters, shown by the fatal stop
  Text announcement;        // shown by start_run
  std::function<void()> body;     // run_builder or convert_listing
  std::function<void()> summary;  // the first step of finish_run; empty shows nothing
  const char* name = "";          // "descbuild", as the lines on standard error name the program
};

// The exit status of a run whose error report could not be shown.
constexpr int output_lost_status = 255;

// Runs the whole entry sequence and returns the exit status (0, or 255
// after the fatal stop or when the error report could not be shown). After
// an error report, once the terminal is given back, one line per report on
// standard error names its cause.
int run_program(const ProgramDescription& program);

}  // namespace rf
