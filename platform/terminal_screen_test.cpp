#include "platform/terminal_screen.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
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

// What a pipe holds now, without waiting for more.
std::string waiting_in(int fd) {
  std::string bytes;
  char buffer[4096];
  fcntl(fd, F_SETFL, O_NONBLOCK);
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

// Redirected output gathers finished pieces into blocks; a flush (before a
// wait, with a report, at the end) hands over the rest. The terminal shows
// each piece at once.
TEST(RedirectedScreen, GathersPiecesIntoBlocksUntilFlushed) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 1 << 18), 1 << 18) << "the pipe must hold more than a block";
  platform::RedirectedScreen screen(ends[1]);
  screen.put_glyph('a');
  screen.line_end();
  screen.piece_done();
  EXPECT_EQ(waiting_in(ends[0]), "") << "a piece was written alone";
  const std::string line(100, 'x');
  std::size_t written = 3;
  while (written < platform::RedirectedScreen::block_size) {
    for (char c : line) screen.put_glyph(static_cast<unsigned char>(c));
    screen.piece_done();
    written += line.size();
  }
  EXPECT_EQ(waiting_in(ends[0]).size(), written) << "a full block was kept back";
  screen.put_glyph('z');
  screen.piece_done();
  EXPECT_EQ(waiting_in(ends[0]), "");
  screen.flush();
  EXPECT_EQ(waiting_in(ends[0]), "z");
  close(ends[0]);
  close(ends[1]);
}

TEST(TerminalScreen, ShowsEachPieceAtOnce) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  platform::TerminalScreen screen(ends[1], 80);
  screen.put_glyph('a');
  screen.piece_done();
  EXPECT_EQ(waiting_in(ends[0]), "a");
  close(ends[0]);
  close(ends[1]);
}

// An output that takes nothing never fails the run, but the loss is kept
// with its cause, so a run does not end as if its report had been seen.
TEST(RedirectedScreen, KeepsTheCauseWhenTheOutputRefusesBytes) {
  signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (auto [fd, cause] : {std::pair{full, ENOSPC}, std::pair{ends[1], EPIPE}}) {
    platform::RedirectedScreen screen(fd);
    EXPECT_EQ(screen.refused_output(), 0);
    screen.put_glyph('a');
    screen.flush();
    EXPECT_EQ(screen.refused_output(), cause);
    screen.put_glyph('b');
    screen.flush();
    EXPECT_EQ(screen.refused_output(), cause) << "the first cause is the one kept";
  }
  close(full);
  close(ends[1]);
}

}  // namespace
