#include "runframe/error_trap.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/break_request.h"
#include "platform/host_devices.h"
#include "platform/host_files.h"
#include "runframe/channels.h"
#include "runframe/console.h"
#include "runframe/device_error.h"
#include "runframe/error_names.h"
#include "runframe/failure_cause.h"
#include "runframe/file_session.h"
#include "runframe/run_error.h"

namespace rf {
namespace {

enum class TrapState { not_installed, idle, handling };

struct ErrorState {
  int number = 0;  // of the failure in hand; 0 while there is none
  Section section = Section::none;
  TrapState trap = TrapState::not_installed;
};
ErrorState error_state;

// What each failure of the run was, for standard error once the run is over.
struct Reported {
  std::string report_line;  // the report's numbers and device as the screen shows them
  std::string cause;        // the cause line
};
std::vector<Reported> reported;
const char* program_name = "";

// A failure the trap cannot take: it ends the run in the fatal stop.
struct FatalFailure {
  RunError failure;
};

constexpr double end_prompt_pause_seconds = 0.3;

void install_error_trap() { error_state = ErrorState{0, Section::none, TrapState::idle}; }

// The files of one run: the host's service, the watch over its calls, and
// the session that hands the watched service to the channels. Ending it
// ends the run: every channel closed, failures or not, and the files the
// host kept open let go with their locks.
struct RunFiles {
  platform::HostFileService host;
  FailureWatch watch{host};
  FileSession session{watch.files()};
};

void wait_for_any_key() {
  // Shown before the key is taken, also when one is waiting already.
  platform::screen().flush();
  Text key = poll_key();
  while (key.empty()) {
    wait_for_key();
    key = poll_key();
  }
}

// Only a user at the terminal is asked; scripts and pipes just end.
void show_end_prompt() {
  if (!platform::screen().is_console() || !platform::keyboard().is_console()) return;
  write_line_end();
  write_text("Hit any key to return to system");
  platform::clock().sleep(end_prompt_pause_seconds);
  flush_keys();
  wait_for_any_key();
  flush_keys();
  write_line_end();
}

// The report of a failure: tones, the yellow line, a key. A failure in here
// cannot be reported again and becomes a fatal stop.
void report_error(const RunError& failure) {
  if (error_state.trap != TrapState::idle) throw FatalFailure{failure};
  error_state = ErrorState{static_cast<int>(failure.number), failure.section, TrapState::handling};
  try {
    Single stored_number, stored_section, stored_device_code;
    {
      SectionGuard section(Section::messages);
      stored_number = static_cast<Single>(error_state.number);
      stored_section = static_cast<Single>(static_cast<unsigned>(error_state.section));
      stored_device_code = static_cast<Single>(device_error_code());
    }
    SectionGuard section(Section::report);
    Text shown = "Internal Error" + number_text(stored_number) + "   Line" + number_text(stored_section) + "   Dev" +
                 number_text(stored_device_code) + "  " + device_name();
    trim_trailing_blanks(shown);
    reported.push_back({shown, cause_line(program_name, failure.number)});
    // The host has one screen page, the one shown: nothing to switch to.
    write_line_end();
    play_tone(800, 4);
    play_tone(400, 2);
    play_tone(800, 8);
    set_text_colour(14);
    write_text(" \xEC Internal Error");
    write_number(stored_number);
    write_text("  Line");
    write_number(stored_section);
    write_text("  Dev");
    write_number(stored_device_code);
    write_text(" ");
    write_text(device_name());
    write_text(" <Return>");
    // A break during this wait is acted upon after it, before finish_run.
    wait_for_any_key();
  } catch (const RunError& inner) {
    throw FatalFailure{inner};
  } catch (const std::bad_alloc&) {
    throw FatalFailure{RunError(ErrorNumber::out_of_string_space, current_section())};
  }
  error_state = ErrorState{0, Section::none, TrapState::idle};
  check_break();
}

// Runs one part of the entry sequence in its section; a failure in it is
// reported. True when the part ran to its end.
template <class Part>
bool run_trapped(Section section, Part part) {
  try {
    SectionGuard guard(section);
    part();
    return true;
  } catch (const RunError& failure) {
    report_error(failure);
  } catch (const std::bad_alloc&) {
    report_error(RunError(ErrorNumber::out_of_string_space, section));
  }
  return false;
}

// The summary, then the end of the run's files, also when a close fails:
// another run may take the files the moment this one is over.
void finish_run(const ProgramDescription& program, std::optional<RunFiles>& files) {
  if (program.summary) program.summary();
  try {
    close_all_channels();
  } catch (...) {
    files.reset();
    throw;
  }
  files.reset();
}

int break_stop(std::optional<RunFiles>& files) {
  flush_keys();
  write_at_cursor("*Break*");
  files.reset();
  show_end_prompt();
  return 0;
}

// A stable stand-in for the failing code's address: the section and the
// error number.
Text code_location(const RunError& failure) {
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>(failure.section) & 0xFFFF,
                static_cast<unsigned>(failure.number) & 0xFFFF);
  return location;
}

int fatal_stop(const RunError& failure, const char* module_name, std::optional<RunFiles>& files) {
  const Text line = error_name(failure.number) + " in line " + std::to_string(static_cast<unsigned>(failure.section)) +
                    " of module " + module_name + " at address " + code_location(failure);
  reported.push_back({line, cause_line(program_name, failure.number)});
  write_line_end();
  write_text(line);
  write_line_end();
  files.reset();
  show_end_prompt();
  return 255;
}

// After the run, with the terminal given back: each failure's cause, and
// when the screen's output was lost, what it did not show. A failure nobody
// saw is not a success.
int tell_on_standard_error(int status) {
  const int lost = platform::screen_output_lost();
  for (const Reported& failure : reported) {
    if (!failure.cause.empty()) std::fprintf(stderr, "%s\n", failure.cause.c_str());
    if (lost) {
      std::fprintf(stderr, "%s: the error report could not be shown (standard output: %s): %s\n", program_name,
                   std::strerror(lost), failure.report_line.c_str());
      status = output_lost_status;
    }
  }
  std::fflush(stderr);
  return status;
}

}  // namespace

int run_program(const ProgramDescription& program) {
  error_state = ErrorState{};
  reported.clear();
  program_name = program.name;
  std::optional<RunFiles> files;
  int status = 0;
  try {
    platform::raise_descriptor_limit();
    files.emplace();
    {
      SectionGuard section(Section::start);
      platform::clear_break_request();
      forget_device_error();
      reset_console();
      platform::start_host_devices();
      install_error_trap();
    }
    run_trapped(Section::main, [&] {
      start_run(program.announcement);
      if (program.body) program.body();
    });
    // A failure in the shutdown (a close finding the disk full) is reported
    // and the shutdown starts again; the failed channel is already freed.
    while (!run_trapped(Section::shutdown, [&] { finish_run(program, files); })) {
    }
  } catch (const BreakStop&) {
    status = break_stop(files);
  } catch (const FatalFailure& fatal) {
    status = fatal_stop(fatal.failure, program.module_name, files);
  } catch (const RunError& failure) {
    status = fatal_stop(failure, program.module_name, files);
  } catch (const std::bad_alloc&) {
    status = fatal_stop(RunError(ErrorNumber::out_of_string_space, current_section()), program.module_name, files);
  } catch (const std::exception&) {
    status = fatal_stop(RunError(ErrorNumber::internal_error, current_section()), program.module_name, files);
  }
  platform::stop_host_devices();
  return tell_on_standard_error(status);
}

}  // namespace rf
