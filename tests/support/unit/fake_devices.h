#pragma once
// Fake console devices for unit tests: a screen that records characters,
// colours and the cursor; a keyboard that plays a script of keys; a virtual
// clock; a tone device that records its tones on that clock.
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/tone_device.h"

namespace testing_support {

class FakeScreen : public platform::Screen {
 public:
  bool console = false;  // true: behaves as the user's terminal
  int line_width = 80;

  bool is_console() const override { return console; }
  int width() const override { return line_width; }
  void set_colour(int colour) override { colour_ = colour; }
  void put_glyph(unsigned char byte) override;
  void line_end() override;
  void bell() override { ++bells_; }
  void tab(int blanks) override;
  void home() override;
  void clear() override;
  void move_cursor(platform::CursorMove move) override;
  void rub_out(int column, bool on_previous_line) override;
  void flush() override {}
  void finish() override { ++finishes_; }

  // Rows from the first written; a row holds the bytes written into it
  // (gaps as blanks), without anything after its last written column.
  int row_count() const { return static_cast<int>(rows_.size()); }
  std::string row(int index) const;
  int colour_at(int row, int column) const;  // column from 1; -1 if unwritten
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  int colour() const { return colour_; }
  int bells() const { return bells_; }
  int clears() const { return clears_; }
  int finishes() const { return finishes_; }

 private:
  struct Cell {
    char byte;
    int colour;
  };
  void put_cell(char byte);
  std::vector<Cell>& current_row();

  std::vector<std::vector<Cell>> rows_;
  int cursor_row_ = 0;
  int cursor_column_ = 1;
  int colour_ = 7;
  int bells_ = 0;
  int clears_ = 0;
  int finishes_ = 0;
};

// Thrown when the program waits for a key that the script never gives.
struct ScriptExhausted {};

class ScriptedKeyboard : public platform::Keyboard {
 public:
  bool console = false;
  // Runs when the program waits with no key left: it may type keys or
  // request a break. A wait that still finds no key, many times over,
  // throws ScriptExhausted instead of hanging.
  std::function<void()> on_wait;

  // Each byte is one key typed ahead.
  void type(const std::string& keys);
  // One key of one or two bytes (0 and a scan code).
  void press(const std::string& key) { keys_.push_back(key); }

  bool is_console() const override { return console; }
  std::string poll() override;
  void wait() override;
  void flush() override;

  int waits() const { return waits_; }
  int flushes() const { return flushes_; }
  std::size_t keys_left() const { return keys_.size(); }

 private:
  std::vector<std::string> keys_;
  int waits_ = 0;
  int flushes_ = 0;
  int idle_waits_ = 0;
};

class VirtualClock : public platform::Clock {
 public:
  std::function<void()> on_sleep;  // runs at the start of every sleep

  double now() override { return time_; }
  void sleep(double seconds) override;

 private:
  double time_ = 0;
};

class FakeToneDevice : public platform::ToneDevice {
 public:
  struct Tone {
    int frequency;
    double seconds;
    double started_at;
  };
  explicit FakeToneDevice(platform::Clock& clock) : clock_(clock) {}
  std::function<void()> on_start;  // runs before a tone is recorded

  void start(int frequency, double seconds) override;
  void stop() override { ++stops_; }

  const std::vector<Tone>& tones() const { return tones_; }
  int stops() const { return stops_; }

 private:
  platform::Clock& clock_;
  std::vector<Tone> tones_;
  int stops_ = 0;
};

// Puts the four fakes in place for its lifetime, with a fresh console.
class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  FakeScreen screen;
  ScriptedKeyboard keyboard;
  VirtualClock clock;
  FakeToneDevice tones{clock};
};

}  // namespace testing_support
