#pragma once
// The break request: set by Ctrl-C (SIGINT), SIGTERM or SIGHUP at any moment,
// looked at by the program only between its steps.
#include <csignal>

namespace platform {

// Written from signal handlers, so a lock-free flag. Read inline: it is
// looked at for every line read and written.
extern volatile std::sig_atomic_t break_flag;

inline bool break_requested() { return break_flag != 0; }
void request_break();
void clear_break_request();

// True when a system call that failed with this error is to be made again:
// one a signal interrupted, unless the signal was a break, so that a call
// waiting on something that never comes ends with the run.
bool retry_after(int error);

}  // namespace platform
