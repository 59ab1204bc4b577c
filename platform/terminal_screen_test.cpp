#include "platform/terminal_screen.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Runs the writes against a screen on a pipe and gives back the bytes.
template <class ScreenType, class Writes>
std::string output_of(Writes writes) {
  int ends[2];
  if (pipe(ends) != 0) return "pipe failed";
  {
    ScreenType screen = [&] {
      if constexpr (std::is_same_v<ScreenType, platform::TerminalScreen>) return ScreenType(ends[1], 80);
      else return ScreenType(ends[1]);
    }();
    writes(screen);
    screen.finish();
  }
  close(ends[1]);
  std::string bytes;
  char buffer[256];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
  close(ends[0]);
  return bytes;
}

TEST(TerminalScreen, PcColoursBecomeSgrCodes) {
  const int expected[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int colour = 0; colour < 16; ++colour) EXPECT_EQ(platform::sgr_colour_code(colour), expected[colour]) << colour;
}

TEST(TerminalScreen, WritesUtf8ColoursAndResetsAtTheEnd) {
  std::string bytes = output_of<platform::TerminalScreen>([](platform::Screen& screen) {
    screen.set_colour(10);
    screen.put_glyph(' ');
    screen.put_glyph(0xEC);
    screen.put_glyph(0x01);
    screen.set_colour(10);  // unchanged: nothing sent
    screen.line_end();
    screen.set_colour(14);
    screen.tab(3);
    screen.rub_out(80, true);
  });
  // The cursor is left in column 80: the line is ended after the reset.
  EXPECT_EQ(bytes, "\x1b[92m \xE2\x88\x9E\xE2\x98\xBA\r\n\x1b[93m   \x1b[A\x1b[80G \x1b[80G\x1b[0m\r\n");
}

// What the terminal gets at the end after the last write: the shell's
// prompt must start at column 1.
struct FinishCase {
  const char* name;
  void (*writes)(platform::Screen&);
  const char* bytes;
};

class TerminalScreenFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(TerminalScreenFinish, LeavesTheCursorAtTheStartOfALine) {
  EXPECT_EQ(output_of<platform::TerminalScreen>(GetParam().writes), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalScreenFinish,
    ::testing::Values(
        FinishCase{"NothingWritten", [](platform::Screen&) {}, ""},
        FinishCase{"TextWithoutColour", [](platform::Screen& s) { s.put_glyph('a'); }, "a\r\n"},
        FinishCase{"AfterALineEnd", [](platform::Screen& s) { s.put_glyph('a'); s.line_end(); }, "a\r\n"},
        FinishCase{"AfterATab", [](platform::Screen& s) { s.tab(2); }, "  \r\n"},
        FinishCase{"AfterHome", [](platform::Screen& s) { s.put_glyph('a'); s.home(); }, "a\x1b[H"},
        FinishCase{"RubbedOutToColumnOne", [](platform::Screen& s) { s.put_glyph('a'); s.rub_out(1, false); },
                   "a\x1b[1G \x1b[1G"},
        FinishCase{"MovedRight", [](platform::Screen& s) { s.line_end(); s.move_cursor(platform::CursorMove::right); },
                   "\r\n\x1b[C\r\n"}),
    [](const ::testing::TestParamInfo<FinishCase>& info) { return std::string(info.param.name); });

TEST(RedirectedScreen, BytesUnchangedWithCrLfAndNoEscapes) {
  std::string bytes = output_of<platform::RedirectedScreen>([](platform::Screen& screen) {
    screen.set_colour(14);
    screen.put_glyph(' ');
    screen.put_glyph(0xEC);
    screen.line_end();
    screen.bell();
    screen.tab(5);
    screen.home();
    screen.clear();
    screen.move_cursor(platform::CursorMove::left);
  });
  // No line end added at the end: redirected output keeps its bytes.
  EXPECT_EQ(bytes, " \xEC\r\n\a\t\x0b\x0c\x1d");
}

}  // namespace
