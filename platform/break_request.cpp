#include "platform/break_request.h"

#include <cerrno>
#include <csignal>

namespace platform {
namespace {
// Written from signal handlers, so a lock-free flag.
volatile std::sig_atomic_t break_flag = 0;
}  // namespace

bool break_requested() { return break_flag != 0; }
void request_break() { break_flag = 1; }
void clear_break_request() { break_flag = 0; }

bool retry_after(int error) { return error == EINTR && !break_requested(); }

}  // namespace platform
