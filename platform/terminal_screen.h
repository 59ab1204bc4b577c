#pragma once
// The two screen backends: a terminal with colour escape sequences and code
// page 437 shown in UTF-8, and redirected output that gets the bytes as they
// are with CR LF line ends. The terminal shows each piece as it is done;
// redirected output is written in large blocks and whenever it is flushed.
#include <string>

#include "platform/screen.h"

namespace platform {

class OutputScreen : public Screen {
 public:
  explicit OutputScreen(int fd) : fd_(fd) {}
  void flush() override;
  int refused_output() const override { return refused_; }

 protected:
  void emit(const std::string& bytes) { pending_ += bytes; }
  void emit(char byte) { pending_ += byte; }
  void emit(const char* bytes, std::size_t count) { pending_.append(bytes, count); }
  std::size_t pending_size() const { return pending_.size(); }

 private:
  // Waits until the output takes bytes again (a non-blocking one that was
  // full) or a break is requested.
  void wait_until_writable() const;

  int fd_;
  std::string pending_;
  bool stalled_ = false;  // output that nobody read after a break: given up
  int refused_ = 0;       // the first write error; nothing is written after it
};

class TerminalScreen : public OutputScreen {
 public:
  TerminalScreen(int fd, int width) : OutputScreen(fd), width_(width) {}
  bool is_console() const override { return true; }
  int width() const override { return width_; }
  void set_colour(int colour) override;
  void put_glyph(unsigned char byte) override;
  void line_end() override;
  void bell() override { emit('\a'); }
  void tab(int blanks) override;
  void home() override;
  void clear() override;
  void move_cursor(CursorMove move) override;
  void rub_out(int column, bool on_previous_line) override;
  // Resets the colours and, when the cursor is inside a line, ends it, so
  // the shell's prompt starts on a line of its own.
  void finish() override;

 private:
  int width_;
  int colour_ = -1;  // not set by us yet
  bool at_line_start_ = true;
};

class RedirectedScreen : public OutputScreen {
 public:
  // Pieces are gathered up to this many bytes before they are written.
  static constexpr std::size_t block_size = 64 * 1024;

  explicit RedirectedScreen(int fd) : OutputScreen(fd) {}
  void piece_done() override {
    if (pending_size() >= block_size) flush();
  }
  bool is_console() const override { return false; }
  int width() const override { return 80; }
  void set_colour(int) override {}
  void put_glyph(unsigned char byte) override { emit(static_cast<char>(byte)); }
  void put_glyphs(const char* bytes, std::size_t count) override { emit(bytes, count); }
  void line_end() override { emit("\r\n"); }
  void bell() override { emit('\a'); }
  void tab(int) override { emit('\t'); }
  void home() override { emit('\x0b'); }
  void clear() override { emit('\x0c'); }
  void move_cursor(CursorMove move) override { emit(static_cast<char>(28 + static_cast<int>(move))); }
  void rub_out(int, bool) override { emit("\b \b"); }
  void finish() override { flush(); }
};

// The SGR code of a PC text colour (0 to 15).
int sgr_colour_code(int colour);

}  // namespace platform
