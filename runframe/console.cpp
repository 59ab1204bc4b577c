#include "runframe/console.h"

#include <algorithm>
#include <new>

#include "platform/host_devices.h"
#include "runframe/run_error.h"

namespace rf {
namespace {

// The cursor column as the programs count it; width + 1 is "behind the
// line" after a character in the last column.
int column = 1;
// When the tones requested so far will have finished, on the device clock.
double tones_end = 0;

constexpr std::size_t typed_line_limit = 255;
constexpr double ticks_per_second = 18.2;

platform::Screen& screen() { return platform::screen(); }

// On the terminal a character behind the line starts the next one; a
// redirected output gets the bytes unchanged and only counts on.
void start_next_line_if_behind() {
  if (column > screen().width() && screen().is_console()) write_line_end();
}

void put_visible(unsigned char byte) {
  start_next_line_if_behind();
  screen().put_glyph(byte);
  ++column;
}

void put_tab() {
  start_next_line_if_behind();
  int blanks = 8 - (column - 1) % 8;
  if (screen().is_console()) blanks = std::min(blanks, screen().width() - column + 1);
  screen().tab(blanks);
  column += blanks;
}

// The bytes that move the cursor or sound rather than show a character.
bool is_control(unsigned char byte) {
  return byte == 7 || (byte >= 9 && byte <= 13) || (byte >= 28 && byte <= 31);
}

void put_byte(unsigned char byte) {
  switch (byte) {
    case 7: screen().bell(); break;
    case 9: put_tab(); break;
    case 10:
    case 13: write_line_end(); break;
    case 11: screen().home(); column = 1; break;
    case 12: screen().clear(); column = 1; break;
    case 28:
      screen().move_cursor(platform::CursorMove::right);
      column = std::min(column + 1, screen().width());
      break;
    case 29:
      screen().move_cursor(platform::CursorMove::left);
      column = std::max(column - 1, 1);
      break;
    case 30: screen().move_cursor(platform::CursorMove::up); break;
    case 31: screen().move_cursor(platform::CursorMove::down); break;
    default: put_visible(byte);
  }
}

void put_bytes(const Text& text) {
  platform::Screen& out = screen();
  if (out.is_console()) {
    for (char byte : text) put_byte(static_cast<unsigned char>(byte));
    return;
  }
  // Redirected output wraps nothing: a run of characters goes in one piece
  // and only moves the column on.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && !is_control(static_cast<unsigned char>(text[end]))) ++end;
    if (end == at) {
      put_byte(static_cast<unsigned char>(text[at++]));
      continue;
    }
    out.put_glyphs(text.data() + at, end - at);
    column += static_cast<int>(end - at);
    at = end;
  }
}

// A text that does not fit in the rest of the line starts a new one;
// nothing is flushed after it.
void put_fitted(const Text& text) {
  int columns_left = std::max(0, screen().width() - column + 1);
  if (column != 1 && static_cast<int>(text.size()) > columns_left) write_line_end();
  put_bytes(text);
}

// Takes back the last echoed character of the typed line.
void rub_out_one() {
  if (column > 1) {
    --column;
    screen().rub_out(column, false);
  } else {
    // The character stood in the last column of the line above.
    column = screen().width();
    screen().rub_out(column, true);
  }
}

// Reads keys into a line until Enter, echoing at the cursor.
Text edit_typed_line() {
  Text line;
  for (;;) {
    check_break();
    Text key = poll_key();
    if (key.empty()) {
      screen().flush();
      wait_for_key();
      continue;
    }
    if (key.size() != 1) continue;  // cursor and function keys do not edit
    auto code = static_cast<unsigned char>(key[0]);
    if (code == '\r') return line;
    if (code == 3) throw BreakStop{};  // Ctrl-C arriving as a byte
    if (code == '\b') {
      if (!line.empty()) {
        line.pop_back();
        rub_out_one();
      }
    } else if (code == 27) {
      for (; !line.empty(); line.pop_back()) rub_out_one();
    } else if (code < 32) {
      // other control keys enter nothing
    } else if (line.size() >= typed_line_limit) {
      screen().bell();
    } else {
      line += key;
      put_visible(code);
    }
    screen().piece_done();
  }
}

bool is_blank_or_tab(char byte) { return byte == ' ' || byte == '\t'; }

// The typed line as one answer; false when more than one answer is in it.
bool take_answer(const Text& line, Text& answer) {
  std::size_t start = 0;
  while (start < line.size() && is_blank_or_tab(line[start])) ++start;
  if (start < line.size() && line[start] == '"') {
    std::size_t close = line.find('"', start + 1);
    if (close == Text::npos) {
      answer = line.substr(start + 1);
      return true;
    }
    answer = line.substr(start + 1, close - start - 1);
    return line.find_first_not_of(' ', close + 1) == Text::npos;
  }
  if (line.find(',', start) != Text::npos) return false;
  answer = line.substr(start);
  while (!answer.empty() && answer.back() == ' ') answer.pop_back();
  return true;
}

}  // namespace

void start_run(const Text& announcement) {
  check_break();
  write_line_end();
  set_text_colour(10);
  show_message(announcement);
}

void show_message(const Text& message) {
  SectionGuard section(Section::messages);
  try {
    check_break();
    // The message and its line end reach the screen in one write.
    put_fitted(message);
    write_line_end();
  } catch (const std::bad_alloc&) {
    raise_error(ErrorNumber::out_of_string_space);
  }
}

void show_and_wait(const Text& message) {
  SectionGuard section(Section::messages);
  try {
    check_break();
    play_tone(1000, 2);
    set_text_colour(7);
    write_text(message);
    set_text_colour(15);
    read_typed_line();
    set_text_colour(10);
  } catch (const std::bad_alloc&) {
    raise_error(ErrorNumber::out_of_string_space);
  }
}

void set_text_colour(int colour) { screen().set_colour(colour & 15); }

void play_tone(int frequency, Single ticks) {
  platform::Clock& clock = platform::clock();
  // A tone comes before a wait or the error report: what it belongs to is
  // shown first.
  screen().flush();
  for (double now = clock.now(); now < tones_end; now = clock.now()) {
    check_break();
    clock.sleep(std::min(tones_end - now, 0.02));
  }
  check_break();
  double seconds = std::max(0.0, static_cast<double>(ticks) / ticks_per_second);
  tones_end = clock.now() + seconds;
  if (seconds > 0) platform::tones().start(frequency, seconds);
}

Text read_typed_line() {
  for (;;) {
    write_at_cursor("? ");
    Text line = edit_typed_line();
    write_line_end();
    Text answer;
    if (take_answer(line, answer)) return answer;
    write_line_end();
    write_text("Redo from start");
    write_line_end();
  }
}

Text poll_key() { return platform::keyboard().poll(); }

void wait_for_key() {
  screen().flush();
  platform::keyboard().wait();
}

void flush_keys() { platform::keyboard().flush(); }

void write_text(const Text& text) {
  put_fitted(text);
  screen().piece_done();
}

void write_at_cursor(const Text& text) {
  put_bytes(text);
  screen().piece_done();
}

void write_number(Single value) { write_text(number_text(value) + " "); }

void write_line_end() {
  screen().line_end();
  column = 1;
  screen().piece_done();
}

void reset_console() {
  column = 1;
  tones_end = 0;
}

}  // namespace rf
