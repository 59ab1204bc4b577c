#pragma once
// The break request: set by Ctrl-C (SIGINT), SIGTERM or SIGHUP at any moment,
// looked at by the program only between its steps.
#include <csignal>

namespace platform {

// Written from signal handlers, so a lock-free flag. Read inline: it is
// looked at for every line read and written.
extern volatile std::sig_atomic_t break_flag;

inline bool break_requested() { return break_flag != 0; }
// Raises the break request; `signal_number` is the signal that asked for
// it (SIGINT for the Ctrl-C key), for the exit status of the run it ends.
void request_break(int signal_number = SIGINT);
void clear_break_request();
// The signal of the break request in hand (SIGINT when none came by one).
int break_signal();

// True when a system call that failed with this error is to be made again:
// one a signal interrupted, unless the signal was a break, so that a call
// waiting on something that never comes ends with the run.
bool retry_after(int error);

}  // namespace platform
