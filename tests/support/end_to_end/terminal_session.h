#pragma once
// A program run in a real terminal: a private tmux server with one 80x25
// window, whose screen can be read (with colours) and sent keys. The server
// is started like every program of the tests, so the window's shell has no
// drive settings but those its command sets.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/waiting.h"

namespace testing_support {

class TerminalSession {
 public:
  // Starts the shell command in the folder; the window stays after it ends.
  TerminalSession(const std::string& directory, const std::string& command);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The visible screen, one line per row; with colours as SGR sequences.
  std::string screen(bool with_colours = false) const;
  // Sends tmux key names ("x", "C-c", "Enter").
  void send_keys(const std::string& keys) const;
  // Waits until the screen shows the text; false after timeout_seconds.
  bool wait_for_text(const std::string& text, double timeout_seconds = 15) const;
  // Sends the keys every half second until the file exists, for a program
  // that drops the keys typed during a pause; false when it never appears.
  bool press_until_file(const std::string& keys, const std::string& path) const;

 private:
  std::string tmux(const std::vector<std::string>& arguments) const;
  std::string socket_;
};

// True when tmux can be found, so terminal tests can run.
bool tmux_available();

// The shell command, recording in the session's folder the terminal's mode
// before and after it (mode.before, mode.after) and then its exit status
// (status).
std::string recording_its_end(const std::string& command);
// Whether the command recorded in the folder ended, with that exit status,
// and gave the terminal back in the mode it found it in.
::testing::AssertionResult ended_cleanly(const std::string& folder, int exit_status);

}  // namespace testing_support
