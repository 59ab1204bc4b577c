/*
 * Replaces the console, the clock and the sound for unit tests. FakeHost hands the platform the
 * addresses of its four members; code that draws, reads keys, sleeps or plays tones then reaches
 * them, and the test reads back what they recorded. Time moves only in VirtualClock::sleep, and
 * the hooks let a test act in the middle of a wait, a sleep or a tone.
 */
#include "tests/support/unit/fake_devices.h"

#include <algorithm>

#include "platform/break_request.h"
#include "platform/host_devices.h"
#include "runframe/console.h"

namespace testing_support {

std::vector<FakeScreen::Cell>& FakeScreen::current_row() {
  if (rows_.size() <= static_cast<std::size_t>(cursor_row_)) rows_.resize(static_cast<std::size_t>(cursor_row_) + 1);
  return rows_[static_cast<std::size_t>(cursor_row_)];
}

void FakeScreen::put_cell(char byte) {
  auto& row = current_row();
  auto index = static_cast<std::size_t>(cursor_column_ - 1);
  // Columns count from 1. With the cursor at column 5 in a row of 2 cells, the row grows to 5:
  // cells 3 and 4 become blanks of colour -1, which colour_at reports as unwritten.
  if (row.size() <= index) row.resize(index + 1, Cell{' ', -1});
  row[index] = Cell{byte, colour_};
  ++cursor_column_;
}

void FakeScreen::put_glyph(unsigned char byte) { put_cell(static_cast<char>(byte)); }

void FakeScreen::line_end() {
  // Touching the old and the new row makes both count in row_count even when nothing is written in
  // them.
  current_row();
  ++cursor_row_;
  cursor_column_ = 1;
  current_row();
}

void FakeScreen::tab(int blanks) {
  for (int i = 0; i < blanks; ++i) put_cell(' ');
}

void FakeScreen::home() {
  // The last 25 rows are the visible ones: with 30 rows, home is row index 5.
  cursor_row_ = std::max(0, row_count() - 25);
  cursor_column_ = 1;
}

void FakeScreen::clear() {
  rows_.clear();
  cursor_row_ = 0;
  cursor_column_ = 1;
  ++clears_;
}

void FakeScreen::move_cursor(platform::CursorMove move) {
  switch (move) {
    case platform::CursorMove::right: cursor_column_ = std::min(cursor_column_ + 1, line_width); break;
    case platform::CursorMove::left: cursor_column_ = std::max(cursor_column_ - 1, 1); break;
    case platform::CursorMove::up: cursor_row_ = std::max(cursor_row_ - 1, std::max(0, row_count() - 25)); break;
    case platform::CursorMove::down: ++cursor_row_; break;
  }
}

void FakeScreen::rub_out(int column, bool on_previous_line) {
  if (on_previous_line) --cursor_row_;
  cursor_column_ = column;
  put_cell(' ');
  // put_cell has moved the cursor on by one, so it is set back onto the blank.
  cursor_column_ = column;
}

std::string FakeScreen::row(int index) const {
  std::string text;
  if (index < 0 || index >= row_count()) return text;
  for (const Cell& cell : rows_[static_cast<std::size_t>(index)]) text += cell.byte;
  return text;
}

int FakeScreen::colour_at(int row, int column) const {
  if (row < 0 || row >= row_count()) return -1;
  const auto& cells = rows_[static_cast<std::size_t>(row)];
  if (column < 1 || static_cast<std::size_t>(column) > cells.size()) return -1;
  return cells[static_cast<std::size_t>(column - 1)].colour;
}

void ScriptedKeyboard::type(const std::string& keys) {
  for (char key : keys) keys_.push_back(std::string(1, key));
}

std::string ScriptedKeyboard::poll() {
  if (keys_.empty()) return "";
  std::string key = keys_.front();
  keys_.erase(keys_.begin());
  idle_waits_ = 0;
  return key;
}

void ScriptedKeyboard::wait() {
  ++waits_;
  if (!keys_.empty()) return;
  if (on_wait) on_wait();
  // The hook may have typed keys, so the script is looked at again. The count returns to 0 only
  // when poll hands out a key; the 101st wait without one throws.
  if (keys_.empty() && ++idle_waits_ > 100) throw ScriptExhausted{};
}

void ScriptedKeyboard::flush() {
  keys_.clear();
  ++flushes_;
}

void VirtualClock::sleep(double seconds) {
  // The hook still sees the time from before the sleep.
  if (on_sleep) on_sleep();
  time_ += std::max(0.0, seconds);
}

void FakeToneDevice::start(int frequency, double seconds) {
  if (on_start) on_start();
  // Recording a tone does not move the clock, so the length of one tone does not delay the start
  // time of the next.
  tones_.push_back(Tone{frequency, seconds, clock_.now()});
}

FakeHost::FakeHost() {
  platform::set_screen(&screen);
  platform::set_keyboard(&keyboard);
  platform::set_clock(&clock);
  platform::set_tones(&tones);
  platform::clear_break_request();
  rf::reset_console();
}

FakeHost::~FakeHost() {
  // Sets nullptr, not the devices in place before, so a host made within another's lifetime does
  // not bring the outer one back.
  platform::set_screen(nullptr);
  platform::set_keyboard(nullptr);
  platform::set_clock(nullptr);
  platform::set_tones(nullptr);
  platform::clear_break_request();
}

}  // namespace testing_support
