#pragma once
// The break request: set by Ctrl-C (SIGINT), SIGTERM or SIGHUP at any moment,
// looked at by the program only between its steps.
namespace platform {

bool break_requested();
void request_break();
void clear_break_request();

}  // namespace platform
