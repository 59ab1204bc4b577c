#pragma once
// The keyboard read from a file descriptor: a terminal in key mode (escape
// sequences decoded into PC keys) or a redirected input (bytes as keys, a
// line end as Enter, and Enter for ever once the input has ended, or has
// kept a wait waiting for its quiet limit without sending a byte).
#include <string>

#include "platform/keyboard.h"

namespace platform {

class StreamKeyboard : public Keyboard {
 public:
  // How long a wait on a redirected input that sends nothing lasts: a pipe
  // left open by a script must not hold a run for ever.
  static constexpr int default_quiet_limit_ms = 10000;

  StreamKeyboard(int fd, bool terminal, int quiet_limit_ms = default_quiet_limit_ms)
      : fd_(fd), terminal_(terminal), quiet_limit_ms_(quiet_limit_ms) {}
  bool is_console() const override { return terminal_; }
  std::string poll() override;
  void wait() override;
  void flush() override;

 private:
  // Reads one byte if one arrives within timeout_ms (0: only if waiting).
  bool read_byte(int timeout_ms);
  std::string next_terminal_key();
  std::string next_input_key();

  int fd_;
  bool terminal_;
  int quiet_limit_ms_;
  long long quiet_until_ms_ = -1;  // when the wait in hand gives up; -1 for none
  bool ended_ = false;
  bool after_cr_ = false;
  std::string pending_;  // read from the descriptor, not yet a key
};

}  // namespace platform
