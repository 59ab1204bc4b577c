#pragma once
// The terminal's input mode: key-by-key without echo while a program runs,
// the user's own mode on every way out.
namespace platform {

// Saves the mode of standard input (a terminal) and switches it to
// non-canonical input without echo, signals kept. Does nothing otherwise.
void enter_key_mode();
// Puts the saved mode back. Async-signal-safe.
void restore_terminal_mode();
// Switches to key mode again after restore_terminal_mode (after a stop).
void reenter_key_mode();

// Whether colours set on the terminal still wait for their reset; the reset
// writes it if so. Async-signal-safe.
void note_colours_set(bool set);
void reset_terminal_colours();

}  // namespace platform
