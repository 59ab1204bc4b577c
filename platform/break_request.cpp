/*
 * Keeps the break request as one flag, which also decides whether an interrupted system call is
 * repeated.
 */
#include "platform/break_request.h"

#include <cerrno>
#include <csignal>

namespace platform {

volatile std::sig_atomic_t break_flag = 0;

void request_break() { break_flag = 1; }
void clear_break_request() { break_flag = 0; }

bool retry_after(int error) { return error == EINTR && !break_requested(); }

}  // namespace platform
