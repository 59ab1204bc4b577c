#pragma once
// The keyboard: a type-ahead buffer of keys, each one byte (a character) or
// two bytes (0 and the PC scan code of a key without a character).
#include <memory>
#include <string>

namespace platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // True when keys come from the user's terminal.
  virtual bool is_console() const = 0;
  // The oldest waiting key, or "" when none waits. Never blocks.
  virtual std::string poll() = 0;
  // Blocks until a key is waiting; returns early when a signal arrives, so
  // callers loop and look at the break request in between.
  virtual void wait() = 0;
  // Drops every key that is waiting.
  virtual void flush() = 0;
};

// The keyboard of this process's standard input. On a terminal it switches
// the terminal to key-by-key input without echo; at the end of a redirected
// input every poll gives Enter, so no wait can hang.
std::unique_ptr<Keyboard> make_host_keyboard();

}  // namespace platform
