#include "platform/stream_keyboard.h"

#include <cerrno>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/key_decoding.h"
#include "platform/signals.h"
#include "platform/terminal_mode.h"

namespace platform {
namespace {
// How long the rest of an escape sequence may take to arrive.
constexpr int sequence_timeout_ms = 30;
}  // namespace

bool StreamKeyboard::read_byte(int timeout_ms) {
  if (ended_) return false;
  pollfd input{fd_, POLLIN, 0};
  int ready = ::poll(&input, 1, timeout_ms);
  if (ready <= 0) return false;
  char byte;
  // One byte at a time: what is not asked for stays in the terminal's queue.
  ssize_t got = read(fd_, &byte, 1);
  if (got == 1) {
    pending_ += byte;
    return true;
  }
  if (got == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
  return false;
}

std::string StreamKeyboard::next_terminal_key() {
  for (;;) {
    if (pending_.empty() && !read_byte(0)) return "";
    DecodedKey decoded = decode_key(pending_, true);
    while (!decoded.complete && read_byte(sequence_timeout_ms)) decoded = decode_key(pending_, true);
    if (!decoded.complete) decoded = decode_key(pending_, false);
    pending_.erase(0, decoded.used);
    // An unknown sequence is no key; look at what follows it.
    if (!decoded.key.empty()) return decoded.key;
  }
}

std::string StreamKeyboard::next_input_key() {
  for (;;) {
    if (pending_.empty() && !read_byte(0)) return "";
    char byte = pending_[0];
    pending_.erase(0, 1);
    bool was_after_cr = after_cr_;
    after_cr_ = byte == '\r';
    // A script's line end is Enter: LF alone or CR LF counts once.
    if (byte == '\n') {
      if (was_after_cr) continue;
      byte = '\r';
    }
    return std::string(1, byte);
  }
}

std::string StreamKeyboard::poll() {
  std::string key = terminal_ ? next_terminal_key() : next_input_key();
  if (key.empty() && ended_ && pending_.empty()) return "\r";
  return key;
}

void StreamKeyboard::wait() {
  if (ended_ || !pending_.empty()) return;
  pollfd watched[2] = {{fd_, POLLIN, 0}, {signal_wakeup_fd(), POLLIN, 0}};
  nfds_t count = watched[1].fd >= 0 ? 2 : 1;
  if (::poll(watched, count, -1) > 0 && count == 2 && (watched[1].revents & POLLIN)) drain_signal_wakeups();
}

void StreamKeyboard::flush() {
  pending_.clear();
  if (terminal_) tcflush(fd_, TCIFLUSH);
}

std::unique_ptr<Keyboard> make_host_keyboard() {
  bool terminal = isatty(STDIN_FILENO);
  if (terminal) enter_key_mode();
  return std::make_unique<StreamKeyboard>(STDIN_FILENO, terminal);
}

}  // namespace platform
