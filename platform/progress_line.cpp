#include "platform/progress_line.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace platform {
namespace {

// Writes all of it; a full or closed terminal loses the line, never the work.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Back to the line's start and everything after the cursor erased.
constexpr std::string_view erase_line = "\r\x1b[K";

}  // namespace

ProgressLine::ProgressLine(int fd, bool terminal, std::unique_ptr<Clock> clock, double delay)
    : fd_(fd), terminal_(terminal), clock_(std::move(clock)), start_(clock_->now()), delay_(delay) {}

ProgressLine ProgressLine::on_standard_error(double delay) {
  return ProgressLine(STDERR_FILENO, isatty(STDERR_FILENO) == 1, make_host_clock(), delay);
}

ProgressLine::~ProgressLine() {
  if (clock_) clear();
}

bool ProgressLine::due() {
  if (!terminal_) return false;
  const double now = clock_->now();
  if (now - start_ < delay_) return false;
  return shown_at_ < 0 || now - shown_at_ >= rewrite_interval;
}

void ProgressLine::show(std::string_view text) {
  if (!terminal_) return;
  std::string line(erase_line);
  line += text;
  write_all(fd_, line);
  shown_at_ = clock_->now();
  showing_ = true;
}

void ProgressLine::clear() {
  if (!showing_) return;
  write_all(fd_, erase_line);
  showing_ = false;
}

}  // namespace platform
