#include "platform/terminal_screen.h"

#include <cerrno>
#include <climits>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/break_request.h"
#include "platform/code_page.h"
#include "platform/terminal_mode.h"

namespace platform {

namespace {

// How long output that nobody reads may hold up a run after a break.
constexpr int stalled_output_ms = 200;

bool writable_soon(int fd) {
  pollfd output{fd, POLLOUT, 0};
  return ::poll(&output, 1, stalled_output_ms) > 0 && (output.revents & POLLOUT);
}

}  // namespace

void OutputScreen::wait_until_writable() const {
  // In short rounds, so a break signal that came just before the poll is
  // still seen soon.
  pollfd output{fd_, POLLOUT, 0};
  while (!break_requested() && ::poll(&output, 1, 100) == 0) {
  }
}

void OutputScreen::flush() {
  std::size_t done = 0;
  while (done < pending_.size() && !stalled_ && !refused_) {
    std::size_t part = pending_.size() - done;
    // After a break nothing may wait on a full pipe: only what it takes at
    // once is written (up to PIPE_BUF fits whole whenever it has room), and
    // output still full after a short while is given up for the rest of
    // the run.
    if (break_requested()) {
      if (!writable_soon(fd_)) stalled_ = true;
      if (part > PIPE_BUF) part = PIPE_BUF;
    }
    if (stalled_) break;
    ssize_t written = write(fd_, pending_.data() + done, part);
    if (written > 0) done += static_cast<std::size_t>(written);
    else if (written < 0 && errno == EINTR) continue;
    // A non-blocking output that is full is slow, not broken.
    else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) wait_until_writable();
    // A closed, broken or full output: the screen never fails a run, but
    // the loss is kept, so that a run does not end as if it had been seen.
    else refused_ = written < 0 ? errno : EIO;
  }
  pending_.clear();
}

int sgr_colour_code(int colour) {
  // The PC palette orders blue, green, red; ANSI orders red, green, blue.
  static constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  colour &= 15;
  return (colour < 8 ? 30 : 90) + ansi_of_pc[colour & 7];
}

void TerminalScreen::set_colour(int colour) {
  if (colour == colour_) return;
  colour_ = colour;
  emit("\x1b[" + std::to_string(sgr_colour_code(colour)) + "m");
  note_colours_set(true);
}

void TerminalScreen::put_glyph(unsigned char byte) {
  emit(code_page_437_utf8(byte));
  at_line_start_ = false;
}

void TerminalScreen::line_end() {
  emit("\r\n");
  at_line_start_ = true;
}

void TerminalScreen::tab(int blanks) {
  emit(std::string(static_cast<std::size_t>(blanks), ' '));
  at_line_start_ = false;
}

void TerminalScreen::home() {
  emit("\x1b[H");
  at_line_start_ = true;
}

void TerminalScreen::clear() {
  emit("\x1b[2J\x1b[H");
  at_line_start_ = true;
}

void TerminalScreen::move_cursor(CursorMove move) {
  static constexpr const char* sequences[] = {"\x1b[C", "\x1b[D", "\x1b[A", "\x1b[B"};
  emit(sequences[static_cast<int>(move)]);
  // Up and down keep the column; a move left or right may leave column 1.
  if (move == CursorMove::left || move == CursorMove::right) at_line_start_ = false;
}

void TerminalScreen::rub_out(int column, bool on_previous_line) {
  // Absolute columns, so the terminal's pending wrap after the last column
  // cannot put the cursor one off.
  if (on_previous_line) emit("\x1b[A");
  std::string to_column = "\x1b[" + std::to_string(column) + "G";
  emit(to_column + " " + to_column);
  at_line_start_ = column == 1;
}

void TerminalScreen::finish() {
  if (colour_ != -1) emit("\x1b[0m");
  if (!at_line_start_) line_end();
  flush();
  note_colours_set(false);
  colour_ = -1;
}

std::unique_ptr<Screen> make_host_screen() {
  if (!isatty(STDOUT_FILENO)) return std::make_unique<RedirectedScreen>(STDOUT_FILENO);
  winsize size{};
  int width = 80;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width = size.ws_col;
  return std::make_unique<TerminalScreen>(STDOUT_FILENO, width);
}

}  // namespace platform
