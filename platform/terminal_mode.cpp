#include "platform/terminal_mode.h"

#include <csignal>

#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

termios saved_mode;
termios key_mode;
// Set only from the main thread; read by signal handlers.
volatile std::sig_atomic_t mode_saved = 0;
volatile std::sig_atomic_t in_key_mode = 0;
volatile std::sig_atomic_t colours_set = 0;

}  // namespace

void enter_key_mode() {
  if (mode_saved || !isatty(STDIN_FILENO)) return;
  // A run in the background leaves the terminal to the foreground job
  // (changing its mode from there would stop us with SIGTTOU).
  if (tcgetpgrp(STDIN_FILENO) != getpgrp() || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  key_mode = saved_mode;
  // Key by key, no echo; Ctrl-C still raises SIGINT. Enter arrives as CR and
  // Ctrl-S/Ctrl-Q are keys, as on the PC keyboard.
  key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  key_mode.c_lflag |= ISIG;
  key_mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  key_mode.c_cc[VMIN] = 1;
  key_mode.c_cc[VTIME] = 0;
  mode_saved = 1;
  reenter_key_mode();
}

void reenter_key_mode() {
  // TCSANOW keeps the keys typed ahead in the queue.
  if (mode_saved && tcgetpgrp(STDIN_FILENO) == getpgrp() && tcsetattr(STDIN_FILENO, TCSANOW, &key_mode) == 0) {
    in_key_mode = 1;
  }
}

void restore_terminal_mode() {
  if (mode_saved && in_key_mode) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    in_key_mode = 0;
  }
}

void note_colours_set(bool set) { colours_set = set ? 1 : 0; }

void reset_terminal_colours() {
  if (!colours_set) return;
  colours_set = 0;
  static const char reset[] = "\x1b[0m";
  ssize_t ignored = write(STDOUT_FILENO, reset, sizeof reset - 1);
  (void)ignored;
}

}  // namespace platform
