#pragma once
// The keyboard read from a file descriptor: a terminal in key mode (escape
// sequences decoded into PC keys) or a redirected input (bytes as keys, a
// line end as Enter, and Enter for ever once the input has ended).
#include <string>

#include "platform/keyboard.h"

namespace platform {

class StreamKeyboard : public Keyboard {
 public:
  StreamKeyboard(int fd, bool terminal) : fd_(fd), terminal_(terminal) {}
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
  bool ended_ = false;
  bool after_cr_ = false;
  std::string pending_;  // read from the descriptor, not yet a key
};

}  // namespace platform
