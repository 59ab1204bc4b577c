#include "platform/stream_keyboard.h"

#include <cerrno>

#include <poll.h>
#include <time.h>
#include <termios.h>
#include <unistd.h>

#include "platform/key_decoding.h"
#include "platform/signals.h"
#include "platform/terminal_mode.h"

namespace platform {
namespace {
// How long the rest of an escape sequence may take to arrive.
constexpr int sequence_timeout_ms = 30;

long long now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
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
    quiet_until_ms_ = -1;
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
  int timeout_ms = -1;
  if (!terminal_) {
    // The quiet time runs from the start of the wait to the next byte, over
    // the returns of this call on a signal.
    const long long now = now_ms();
    if (quiet_until_ms_ < 0) quiet_until_ms_ = now + quiet_limit_ms_;
    if (now >= quiet_until_ms_) {
      ended_ = true;
      return;
    }
    timeout_ms = static_cast<int>(quiet_until_ms_ - now);
  }
  pollfd watched[2] = {{fd_, POLLIN, 0}, {signal_wakeup_fd(), POLLIN, 0}};
  nfds_t count = watched[1].fd >= 0 ? 2 : 1;
  const int ready = ::poll(watched, count, timeout_ms);
  if (ready > 0 && count == 2 && (watched[1].revents & POLLIN)) drain_signal_wakeups();
  if (ready == 0 && !terminal_ && now_ms() >= quiet_until_ms_) ended_ = true;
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
