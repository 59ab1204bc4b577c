#pragma once
// Signal handling of a run: SIGINT, SIGTERM and SIGHUP raise the break
// request; signals that kill the process first give the terminal back.
namespace platform {

// Installs them once; they stay to the end of the process.
void install_signal_handlers();

// A descriptor that becomes readable when a break signal arrived, so a
// blocking wait for keys can end; drain_signal_wakeups empties it.
int signal_wakeup_fd();
void drain_signal_wakeups();

}  // namespace platform
