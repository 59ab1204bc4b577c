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
#include "platform/run_journal.h"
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
// host kept open let go with their locks. The session goes first, so the
// outputs are put back while the host still holds their locks.
struct RunFiles {
  explicit RunFiles(platform::RunJournal& journal) {
    host.keep_journal(journal);
    session.emplace(watch.files());
  }
  platform::HostFileService host;
  FailureWatch watch{host};
  std::optional<FileSession> session;
};

// A count in words a user reads at a glance: "48 210".
std::string grouped(long number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, " ");
  return digits;
}

// How the run's files end: the journal that can undo its outputs, and
// what undoing them did, for standard error.
struct RunEnding {
  std::optional<RunFiles> files;
  std::optional<platform::RunJournal> journal;
  platform::PutBack put_back;
  platform::PutBack killed_runs;  // what runs killed before this one had left begun
  std::string stopped_at;

  // Ends the run's files; unless the run has done all its work, every
  // output it began is put back, once every channel is closed and before
  // the locks of the files go.
  void end(bool complete, const ProgramDescription& program) {
    if (files) files->session.reset();
    if (journal) {
      if (complete) {
        journal->complete();
      } else {
        put_back = journal->put_back();
        if (program.line_reached) stopped_at = std::string(program.input_line) + " " + grouped(program.line_reached());
      }
      journal.reset();
    }
    files.reset();
  }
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

// The summary, then every channel closed, also when a close fails; the
// files' locks go once the outputs are kept or put back.
void finish_run(const ProgramDescription& program, std::optional<RunFiles>& files) {
  if (program.summary) program.summary();
  try {
    close_all_channels();
  } catch (...) {
    if (files) files->session.reset();
    throw;
  }
  if (files) files->session.reset();
}

int break_stop(RunEnding& ending, const ProgramDescription& program) {
  flush_keys();
  write_at_cursor("*Break*");
  ending.end(false, program);
  show_end_prompt();
  return break_status_base + platform::break_signal();
}

// A stable stand-in for the failing code's address: the section and the
// error number.
Text code_location(const RunError& failure) {
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>(failure.section) & 0xFFFF,
                static_cast<unsigned>(failure.number) & 0xFFFF);
  return location;
}

int fatal_stop(const RunError& failure, RunEnding& ending, const ProgramDescription& program) {
  const char* module_name = program.module_name;
  const Text line = error_name(failure.number) + " in line " + std::to_string(static_cast<unsigned>(failure.section)) +
                    " of module " + module_name + " at address " + code_location(failure);
  reported.push_back({line, cause_line(program_name, failure.number)});
  write_line_end();
  write_text(line);
  write_line_end();
  ending.end(false, program);
  show_end_prompt();
  return output_lost_status;
}

// "the 4 219 descript.ion files it had begun are", "the 1 ... file ... is".
std::string outputs_begun(std::size_t count, const char* output_name, const char* who) {
  return "the " + grouped(count) + " " + output_name + (count == 1 ? " file " : " files ") + who + " had begun " +
         (count == 1 ? "is as it was" : "are as they were");
}

// What putting back did, one line for the outputs and one per output left
// as found.
void tell_put_back(const ProgramDescription& program, const RunEnding& ending) {
  const platform::PutBack& killed = ending.killed_runs;
  if (killed.outputs > 0) {
    std::fprintf(stderr, "%s: a run here was killed before its end; %s before it\n", program_name,
                 outputs_begun(killed.outputs, program.output_name, "it").c_str());
  }
  for (const std::string& path : killed.changed) {
    std::fprintf(stderr, "%s: %s: changed since a killed run wrote it; left as found\n", program_name, path.c_str());
  }
  const platform::PutBack& put_back = ending.put_back;
  if (put_back.outputs > 0) {
    const std::string where = ending.stopped_at.empty() ? "before its end" : "at " + ending.stopped_at;
    std::fprintf(stderr, "%s: stopped %s; %s before the run\n", program_name, where.c_str(),
                 outputs_begun(put_back.outputs, program.output_name, "it").c_str());
  }
  for (const std::string& path : put_back.changed) {
    std::fprintf(stderr, "%s: %s: changed by another program since the run wrote it; left as found\n", program_name,
                 path.c_str());
  }
}

// After the run, with the terminal given back: each failure's cause, and
// when the screen's output was lost, what it did not show. A failure nobody
// saw is not a success.
int tell_on_standard_error(int status, const ProgramDescription& program, const RunEnding& ending) {
  const int lost = platform::screen_output_lost();
  for (const Reported& failure : reported) {
    if (!failure.cause.empty()) std::fprintf(stderr, "%s\n", failure.cause.c_str());
    if (lost) {
      std::fprintf(stderr, "%s: the error report could not be shown (standard output: %s): %s\n", program_name,
                   std::strerror(lost), failure.report_line.c_str());
      status = output_lost_status;
    }
  }
  tell_put_back(program, ending);
  std::fflush(stderr);
  return status;
}

}  // namespace

int run_program(const ProgramDescription& program) {
  error_state = ErrorState{};
  reported.clear();
  program_name = program.name;
  RunEnding ending;
  std::optional<RunFiles>& files = ending.files;
  int status = completed_status;
  try {
    platform::raise_descriptor_limit();
    ending.journal.emplace(program.name);
    files.emplace(*ending.journal);
    {
      SectionGuard section(Section::start);
      platform::clear_break_request();
      forget_device_error();
      reset_console();
      platform::start_host_devices();
      install_error_trap();
    }
    // What a killed run left begun is put back before anything is read.
    ending.killed_runs = platform::put_back_killed_runs(program.name);
    run_trapped(Section::main, [&] {
      start_run(program.announcement);
      if (program.body) program.body();
    });
    // A failure in the shutdown (a close finding the disk full) is reported
    // and the shutdown starts again; the failed channel is already freed.
    while (!run_trapped(Section::shutdown, [&] { finish_run(program, files); })) {
    }
    // Done all its work only when no error report stopped it.
    if (!reported.empty()) status = error_report_status;
    ending.end(reported.empty(), program);
  } catch (const BreakStop&) {
    status = break_stop(ending, program);
  } catch (const FatalFailure& fatal) {
    status = fatal_stop(fatal.failure, ending, program);
  } catch (const RunError& failure) {
    status = fatal_stop(failure, ending, program);
  } catch (const std::bad_alloc&) {
    status = fatal_stop(RunError(ErrorNumber::out_of_string_space, current_section()), ending, program);
  } catch (const std::exception&) {
    status = fatal_stop(RunError(ErrorNumber::internal_error, current_section()), ending, program);
  }
  platform::stop_host_devices();
  return tell_on_standard_error(status, program, ending);
}

}  // namespace rf
