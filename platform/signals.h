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

// SIGIO counted, not acted on: a watch whose descriptor raises it when the
// kernel queues an event looks at the count to know whether to read. The
// handler is put in place by the first call, and every call lets SIGIO
// through to the calling thread whatever mask it inherited; false when
// either cannot be done. A run without a call never changes how SIGIO is
// taken.
bool count_io_signals();
unsigned long io_signals();

}  // namespace platform
