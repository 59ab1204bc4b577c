#pragma once
// Run-time failures: every failing step throws one RunError carrying its
// DOS-style error number and the section it happened in. Nothing returns codes.
#include <cstdint>
#include <exception>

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

struct RunError : std::exception {
  int number;
  Section section;
  RunError(int number, Section section) : number(number), section(section) {}
  const char* what() const noexcept override { return "run-time error"; }
};

// Ctrl-C (or SIGTERM, SIGHUP) acted upon; only the entry sequence catches it.
struct BreakStop {};

// Throws RunError with the number and the current section.
[[noreturn]] void raise_error(int number);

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

// Throws BreakStop when a break request is pending. Called between steps.
void check_break();

}  // namespace rf
