#include "platform/break_request.h"

#include <cerrno>
#include <csignal>

namespace platform {

volatile std::sig_atomic_t break_flag = 0;
namespace {
volatile std::sig_atomic_t break_signal_number = SIGINT;
}

// The first signal of a break names it: a SIGTERM after a Ctrl-C is
// still the Ctrl-C's break.
void request_break(int signal_number) {
  if (break_flag == 0) break_signal_number = signal_number;
  break_flag = 1;
}
void clear_break_request() {
  break_flag = 0;
  break_signal_number = SIGINT;
}
int break_signal() { return break_signal_number; }

bool retry_after(int error) { return error == EINTR && !break_requested(); }

}  // namespace platform
