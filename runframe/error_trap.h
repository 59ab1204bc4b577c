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
  const char* output_name = "output";  // "descript.ion", as standard error names the outputs put back
  // The input line a run that stops early has reached, to tell where it
  // stopped ("catalogue line 48 210"); empty when it is not told.
  const char* input_line = "";
  std::function<long()> line_reached = nullptr;
};

// The exit statuses of a run: it did all its work; an error report
// stopped it; 128 + the signal after a break (130 for Ctrl-C); the fatal
// stop, or an error report that could not be shown.
constexpr int completed_status = 0;
constexpr int error_report_status = 1;
constexpr int break_status_base = 128;
constexpr int output_lost_status = 255;

// Runs the whole entry sequence and returns the exit status. Every output
// the run changes can be put back until it has done all its work; a run
// that ends otherwise puts them back, before the end prompt. After an
// error report, once the terminal is given back, one line per report on
// standard error names its cause, and one line says what was put back.
int run_program(const ProgramDescription& program);

}  // namespace rf
