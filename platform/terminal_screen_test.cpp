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
  EXPECT_EQ(bytes, "\x1b[92m \xE2\x88\x9E\xE2\x98\xBA\r\n\x1b[93m   \x1b[A\x1b[80G \x1b[80G\x1b[0m");
}

TEST(TerminalScreen, NoResetWhenNoColourWasSet) {
  EXPECT_EQ(output_of<platform::TerminalScreen>([](platform::Screen& screen) { screen.put_glyph('a'); }), "a");
}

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
  EXPECT_EQ(bytes, " \xEC\r\n\a\t\x0b\x0c\x1d");
}

}  // namespace
