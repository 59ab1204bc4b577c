#pragma once
// Run-time failures: every failing step throws one RunError carrying its
// DOS-style error number and the section it happened in. Nothing returns codes.
#include <cstdint>
#include <exception>

#include "platform/break_request.h"

namespace rf {

// The part of the program a failing step lies in, shown after "Line".
enum class Section : std::uint16_t {
  none = 0,
  start = 100,       // up to and including install_error_trap
  main = 1000,       // start_run and the program's body
  messages = 5000,   // show_message, show_and_wait, first step of the report
  report = 10000,    // the rest of report_error
  shutdown = 14465,  // finish_run
};

// The run-time error numbers the programs raise, shown after "Internal
// Error" and named by the fatal stop.
enum class ErrorNumber : int {
  illegal_function_call = 5,  // a text or an argument out of its range
  overflow = 6,
  out_of_string_space = 14,  // no memory for a text
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
  internal_error = 51,  // a failure of the program itself
  bad_file_name_or_number = 52,
  file_not_found = 53,
  bad_file_mode = 54,
  file_already_open = 55,
  device_io_error = 57,
  disk_full = 61,
  input_past_end_of_file = 62,
  bad_file_name = 64,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found = 76,
};

struct RunError : std::exception {
  ErrorNumber number;
  Section section;
  RunError(ErrorNumber number, Section section) : number(number), section(section) {}
  const char* what() const noexcept override { return "run-time error"; }
};

// Ctrl-C (or SIGTERM, SIGHUP) acted upon; only the entry sequence catches it.
struct BreakStop {};

// Throws RunError with the number and the current section.
[[noreturn]] void raise_error(ErrorNumber number);

Section current_section();

// Sets the current section for its lifetime and restores the previous one.
class SectionGuard {
 public:
  explicit SectionGuard(Section section);
  ~SectionGuard();
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;

 private:
  Section previous_;
};

[[noreturn]] void raise_break_stop();
// Throws BreakStop when a break request is pending. Called between steps.
inline void check_break() {
  if (platform::break_requested()) raise_break_stop();
}

}  // namespace rf
