#pragma once
// The text screen the programs write to: either the user's terminal or, when
// standard output is redirected, a plain byte stream. The run frame keeps the
// cursor column itself; a screen only carries out what it is told.
#include <cstddef>
#include <memory>

namespace platform {

// The cursor moves of control bytes 28 to 31.
enum class CursorMove { right, left, up, down };

class Screen {
 public:
  virtual ~Screen() = default;

  // True for the user's terminal, false for redirected output.
  virtual bool is_console() const = 0;
  // Columns of one line.
  virtual int width() const = 0;

  // Foreground colour 0 to 15 for what is written afterwards.
  virtual void set_colour(int colour) = 0;
  // Shows one byte as its code page 437 character at the cursor.
  virtual void put_glyph(unsigned char byte) = 0;
  // The same for several bytes in a row.
  virtual void put_glyphs(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) put_glyph(static_cast<unsigned char>(bytes[i]));
  }
  // Cursor to column 1 of the next line (scrolling at the bottom).
  virtual void line_end() = 0;
  virtual void bell() = 0;
  // A tab that the run frame worked out to be this many blanks wide.
  virtual void tab(int blanks) = 0;
  // Cursor to the top left corner.
  virtual void home() = 0;
  virtual void clear() = 0;
  virtual void move_cursor(CursorMove move) = 0;
  // Erases the character shown at column (on the line above the cursor when
  // on_previous_line) and leaves the cursor there.
  virtual void rub_out(int column, bool on_previous_line) = 0;
  // Ends a piece of output (a message, an echoed key): a terminal shows it
  // now; redirected output may gather pieces into larger writes.
  virtual void piece_done() { flush(); }
  // Hands what was written to the device.
  virtual void flush() = 0;
  // The cause (an errno value) when the device refused output, so that what
  // was written is not all there; 0 while everything went out.
  virtual int refused_output() const { return 0; }
  // Leaves the device as the program found it (colours reset).
  virtual void finish() = 0;
};

// The screen for this process's standard output, decided once: a terminal
// backend when it is a terminal, the redirected backend otherwise.
std::unique_ptr<Screen> make_host_screen();

}  // namespace platform
