/*
 * Calls the console functions against simulated devices and compares the rows, colours, cursor,
 * bells and tones they leave behind. The fixture supplies a FakeHost set up as a terminal. Table
 * tests make another one per case, because the console keeps its column and the end of its tones
 * in variables that outlive a call, and the cases count on starting at column 1. Keys are queued
 * before a read or supplied by the on_wait hook. Rows count from 0, columns from 1.
 */
#include "runframe/console.h"

#include <gtest/gtest.h>

#include "platform/break_request.h"
#include "runframe/run_error.h"
#include "tests/support/unit/fake_devices.h"

namespace {

using testing_support::FakeHost;

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() { host.screen.console = true; }

  FakeHost host;
};

TEST_F(ConsoleTest, StartRunShowsEmptyLineThenAnnouncementInLightGreen) {
  rf::start_run(" \xEC Creating descript.ion files");
  EXPECT_EQ(host.screen.row(0), "");
  EXPECT_EQ(host.screen.row(1), " \xEC Creating descript.ion files");
  EXPECT_EQ(host.screen.colour_at(1, 1), 10);
  EXPECT_EQ(host.screen.cursor_row(), 2);
  EXPECT_EQ(host.screen.cursor_column(), 1);
}

TEST_F(ConsoleTest, EmptyMessageWritesAnEmptyLine) {
  rf::show_message("");
  EXPECT_EQ(host.screen.cursor_row(), 1);
  EXPECT_EQ(host.screen.row(0), "");
}

TEST_F(ConsoleTest, LineFitStartsATextThatDoesNotFitOnANewLine) {
  struct Case {
    int start_column;
    std::size_t length;
    bool new_line;
  };
  // Columns left are 80 - column + 1: column 21 leaves 60, so 60 characters just fit, while column
  // 22 leaves 59 and the text moves down.
  const Case cases[] = {
      {51, 60, true}, {1, 60, false}, {21, 60, false}, {22, 60, true}, {80, 1, false}, {80, 2, true},
      {1, 100, false},  // longer than a line, but at column 1: wraps instead
  };
  for (const Case& c : cases) {
    FakeHost fresh;
    fresh.screen.console = true;
    std::string before(static_cast<std::size_t>(c.start_column - 1), 'x');
    std::string text(c.length, 'm');
    rf::write_text(before);
    rf::write_text(text);
    std::string first_row = fresh.screen.row(0);
    if (c.new_line) {
      EXPECT_EQ(first_row, before) << "column " << c.start_column << ", length " << c.length;
      EXPECT_EQ(fresh.screen.row(1), text) << "column " << c.start_column << ", length " << c.length;
    } else {
      EXPECT_EQ(first_row, (before + text).substr(0, 80)) << "column " << c.start_column << ", length " << c.length;
    }
  }
}

// Eighty characters take the column to 81 without a line end, so the explicit one leaves no blank
// row. In the text of 81, the last character is what makes start_next_line_if_behind break the
// line.
TEST_F(ConsoleTest, AfterTheLastColumnTheCursorStaysBehindTheLine) {
  rf::write_text(std::string(80, 'a'));
  EXPECT_EQ(host.screen.cursor_row(), 0);
  rf::write_line_end();  // no empty line between
  rf::write_text("b");
  EXPECT_EQ(host.screen.row(1), "b");

  rf::write_line_end();
  rf::write_text(std::string(81, 'c'));
  EXPECT_EQ(host.screen.row(2), std::string(80, 'c'));
  EXPECT_EQ(host.screen.row(3), "c");
}

// After 81 bytes the column is 82, so 80 - 82 + 1 is negative and put_fitted raises it to 0; even
// one character then needs a line end.
TEST_F(ConsoleTest, RedirectedOutputKeepsLongTextsOnOneLineButCountsColumns) {
  host.screen.console = false;
  rf::write_text(std::string(81, 'a'));
  EXPECT_EQ(host.screen.row(0), std::string(81, 'a'));
  rf::write_text("b");  // no columns left: a line end first
  EXPECT_EQ(host.screen.row(1), "b");
}

TEST_F(ConsoleTest, ControlBytesActOnTheConsole) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;
    int bells;
    int clears;
  };
  // A tab writes 8 - (column - 1) % 8 blanks: 7 from column 2, 1 from column 8, 8 from column 9.
  // Bytes 28 to 31 erase nothing, so X overwrites what stands there. The last case gives its
  // length because a plain literal would end at the zero byte.
  const Case cases[] = {
      {"tab from column 2 to 9", "a\tb", {"a       b"}, 0, 0},
      {"tab from column 8 is one blank", "1234567\tb", {"1234567 b"}, 0, 0},
      {"tab from column 9 goes to 17", "12345678\tb", {"12345678        b"}, 0, 0},
      {"10 ends the line", "a\nb", {"a", "b"}, 0, 0},
      {"13 ends the line", "a\rb", {"a", "b"}, 0, 0},
      {"7 beeps, shows nothing", "a\ab", {"ab"}, 1, 0},
      {"11 goes home", "ab\x0bX", {"Xb"}, 0, 0},
      {"12 clears", "ab\x0cX", {"X"}, 0, 1},
      {"28 moves right", "a\x1cX", {"a X"}, 0, 0},
      {"29 moves left", "ab\x1dX", {"aX"}, 0, 0},
      {"31 moves down", "a\x1fX", {"a", " X"}, 0, 0},
      {"30 moves up", "a\nb\x1eX", {"aX", "b"}, 0, 0},
      {"other low bytes are glyphs", std::string("\x01\x08\x0e\x1b\x00\x7f", 6), {std::string("\x01\x08\x0e\x1b\x00\x7f", 6)}, 0, 0},
  };
  for (const Case& c : cases) {
    FakeHost fresh;
    fresh.screen.console = true;
    rf::write_text(c.text);
    std::vector<std::string> rows;
    for (int i = 0; i < fresh.screen.row_count(); ++i) rows.push_back(fresh.screen.row(i));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(fresh.screen.bells(), c.bells) << c.name;
    EXPECT_EQ(fresh.screen.clears(), c.clears) << c.name;
  }
}

TEST_F(ConsoleTest, NumberIsItsNumberTextAndOneBlank) {
  // The leading blank of 53 and 0 comes from number_text, where a minus sign would stand;
  // write_number adds the trailing one.
  const std::pair<rf::Single, std::string> cases[] = {{53, " 53 "}, {-32766, "-32766 "}, {0, " 0 "}};
  for (const auto& [value, shown] : cases) {
    FakeHost fresh;
    rf::write_number(value);
    EXPECT_EQ(fresh.screen.row(0), shown);
  }
}

TEST_F(ConsoleTest, ShowAndWaitShowsMessageGreyAndAnswerWhiteAfterATone) {
  host.keyboard.type("yes\r");
  rf::Section section_while_waiting = rf::Section::none;
  host.keyboard.on_wait = [&] { section_while_waiting = rf::current_section(); };
  rf::show_and_wait("x");
  EXPECT_EQ(host.screen.row(0), "x? yes");
  EXPECT_EQ(host.screen.colour_at(0, 1), 7);
  EXPECT_EQ(host.screen.colour_at(0, 2), 15);
  EXPECT_EQ(host.screen.colour_at(0, 6), 15);
  EXPECT_EQ(host.screen.colour(), 10);
  EXPECT_EQ(host.screen.cursor_row(), 1);
  EXPECT_EQ(host.screen.cursor_column(), 1);
  ASSERT_EQ(host.tones.tones().size(), 1u);
  EXPECT_EQ(host.tones.tones()[0].frequency, 1000);
  EXPECT_NEAR(host.tones.tones()[0].seconds, 2 / 18.2, 1e-6);
  EXPECT_EQ(host.keyboard.waits(), 0);  // all typed ahead
  EXPECT_EQ(rf::current_section(), rf::Section::none);

  // The first call found its keys typed ahead, so the hook did not run. Now the queue is empty:
  // the hook notes the section and types the Enter that lets the read end.
  host.keyboard.on_wait = [&] {
    section_while_waiting = rf::current_section();
    host.keyboard.type("\r");
  };
  rf::show_and_wait("x");
  EXPECT_EQ(section_while_waiting, rf::Section::messages);
}

TEST_F(ConsoleTest, TypedLineIsCheckedAsOneAnswer) {
  struct Case {
    std::string typed;
    std::string answer;
    int redos;
  };
  // An unquoted comma means more than one answer and a new prompt; inside quotes it is text. After
  // the closing quote only blanks may follow, and an unclosed quote takes the rest of the line. A
  // quote that is not first is an ordinary character.
  const Case cases[] = {
      {"a,b\rok\r", "ok", 1},       {"\"a,b\"\r", "a,b", 0},   {"   \r", "", 0},
      {"  hello  \r", "hello", 0},  {"\"a\" x\ry\r", "y", 1},  {"\"a\"   \r", "a", 0},
      {"\"open\r", "open", 0},      {"a\"b\r", "a\"b", 0},     {",\r\r", "", 1},
      {"\"a\",b\r1,2\r3\r", "3", 2},
  };
  for (const Case& c : cases) {
    FakeHost fresh;
    fresh.keyboard.type(c.typed);
    EXPECT_EQ(rf::read_typed_line(), c.answer) << c.typed;
    int redos = 0;
    for (int i = 0; i < fresh.screen.row_count(); ++i) redos += fresh.screen.row(i) == "Redo from start";
    EXPECT_EQ(redos, c.redos) << c.typed;
  }
}

TEST_F(ConsoleTest, RedoShowsEmptyLineMessageAndNewPrompt) {
  host.keyboard.type("a,b\rok\r");
  rf::read_typed_line();
  EXPECT_EQ(host.screen.row(0), "? a,b");
  EXPECT_EQ(host.screen.row(1), "");
  EXPECT_EQ(host.screen.row(2), "Redo from start");
  EXPECT_EQ(host.screen.row(3), "? ok");
}

TEST_F(ConsoleTest, TypedLineEditing) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string answer;
    std::string shown;
  };
  // Backspace on an empty line must leave the prompt alone. Cursor keys are two bytes starting
  // with zero, so they need an explicit length here and are skipped for not being one byte long.
  const Case cases[] = {
      {"backspace", {"a", "b", "X", "\b", "c", "\r"}, "abc", "? abc"},
      {"backspace on an empty line", {"\b", "\b", "q", "\r"}, "q", "? q"},
      {"esc erases the line", {"a", "b", "c", "\x1b", "d", "\r"}, "d", "? d"},
      {"cursor keys enter nothing", {std::string("\0H", 2), "z", std::string("\0K", 2), "\r"}, "z", "? z"},
      {"control keys enter nothing", {"\x01", "z", "\t", "\r"}, "z", "? z"},
  };
  for (const Case& c : cases) {
    FakeHost fresh;
    for (const auto& key : c.keys) fresh.keyboard.press(key);
    EXPECT_EQ(rf::read_typed_line(), c.answer) << c.name;
    EXPECT_EQ(trimmed(fresh.screen.row(0)), c.shown) << c.name;
  }
}

// At width 10 the prompt and 1 to 8 fill the row, so 9 lands in column 1 below. The first
// backspace removes it; the second finds column 1, goes back to column 10 above and removes the 8,
// where Z then lands.
TEST_F(ConsoleTest, BackspaceTakesBackACharacterOnTheLineAbove) {
  host.screen.line_width = 10;
  host.keyboard.type("123456789\b\bZ\r");
  EXPECT_EQ(rf::read_typed_line(), "1234567Z");
  EXPECT_EQ(host.screen.row(0), "? 1234567Z");
  EXPECT_EQ(trimmed(host.screen.row(1)), "");
}

TEST_F(ConsoleTest, The256thCharacterIsRefusedWithABeep) {
  host.keyboard.type(std::string(256, 'a') + "\r");
  EXPECT_EQ(rf::read_typed_line(), std::string(255, 'a'));
  EXPECT_EQ(host.screen.bells(), 1);
  // The echo wraps over several rows, so the count is summed; the refused character must not be in
  // it.
  std::size_t shown = 0;
  for (int i = 0; i < host.screen.row_count(); ++i) {
    std::string row = host.screen.row(i);
    shown += static_cast<std::size_t>(std::count(row.begin(), row.end(), 'a'));
  }
  EXPECT_EQ(shown, 255u);
}

// A break can come as byte 3 among the keys or as a request during the wait, which check_break
// notices when the loop starts again.
TEST_F(ConsoleTest, CtrlCDuringTheTypedLineIsABreak) {
  host.keyboard.type("ab\x03");
  EXPECT_THROW(rf::read_typed_line(), rf::BreakStop);

  FakeHost fresh;
  fresh.keyboard.type("ab");
  fresh.keyboard.on_wait = [] { platform::request_break(); };
  EXPECT_THROW(rf::read_typed_line(), rf::BreakStop);
}

TEST_F(ConsoleTest, PollKeyNeverWaitsNorEchoes) {
  EXPECT_EQ(rf::poll_key(), "");
  host.keyboard.press(std::string("\0H", 2));
  host.keyboard.type("k");
  EXPECT_EQ(rf::poll_key(), std::string("\0H", 2));
  EXPECT_EQ(rf::poll_key(), "k");
  EXPECT_EQ(rf::poll_key(), "");
  EXPECT_EQ(host.keyboard.waits(), 0);
  EXPECT_EQ(host.screen.row_count(), 0);
}

// A call waits for the tones before it but not for its own. The third starts and returns after 4 +
// 2 ticks, 6 / 18.2 = 0.33 seconds, and its 8 ticks end at 14 / 18.2 = 0.77.
TEST_F(ConsoleTest, TonesSoundOneAfterAnotherWhileTheProgramGoesOn) {
  rf::play_tone(800, 4);
  rf::play_tone(400, 2);
  rf::play_tone(800, 8);
  double third_returned = host.clock.now();
  const auto& tones = host.tones.tones();
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_NEAR(tones[1].started_at, 4 / 18.2, 1e-3);
  EXPECT_NEAR(tones[2].started_at, 6 / 18.2, 1e-3);
  EXPECT_NEAR(third_returned, 0.33, 0.005);
  EXPECT_NEAR(tones[2].started_at + tones[2].seconds, 0.77, 0.005);
  EXPECT_EQ(tones[2].frequency, 800);
}

// The first tone has nothing to wait for, so the hook first runs in the second call, which throws
// before starting its tone.
TEST_F(ConsoleTest, BreakIsNoticedWhileWaitingForEarlierTones) {
  host.clock.on_sleep = [] { platform::request_break(); };
  rf::play_tone(800, 4);
  EXPECT_THROW(rf::play_tone(400, 2), rf::BreakStop);
  EXPECT_EQ(host.tones.tones().size(), 1u);
}

}  // namespace
