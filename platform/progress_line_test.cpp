/*
 * Checks when a progress line appears and which bytes it writes. Each test builds a line on the
 * write end of a pipe, moves the shared time by hand and compares what the read end yields.
 * Reading drains the pipe, so a later check sees only newer bytes.
 */
#include "platform/progress_line.h"

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using platform::ProgressLine;

class SetClock : public platform::Clock {
 public:
  // Keeps a pointer, so the test still moves the time after the line has taken ownership of the
  // clock.
  explicit SetClock(double* now) : now_(now) {}
  double now() override { return *now_; }
  void sleep(double seconds) override { *now_ += seconds; }

 private:
  double* now_;
};

// A progress line written into a pipe, on a clock the test sets.
class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-blocking, so reading an emptied pipe fails at once instead of waiting while the write
    // end is open.
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  }
  void TearDown() override {
    close(ends[0]);
    close(ends[1]);
  }
  ProgressLine line(bool terminal) {
    return ProgressLine(ends[1], terminal, std::make_unique<SetClock>(&now), 1.0);
  }
  std::string written() {
    std::string bytes;
    char buffer[256];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
  }
  int ends[2] = {-1, -1};
  double now = 100.0;
};

TEST_F(ProgressLineTest, ShownAfterTheDelayRewrittenInPlaceAndTakenAway) {
  ProgressLine progress = line(true);
  now += 0.5;
  EXPECT_FALSE(progress.due()) << "before the delay";
  now += 0.6;
  // 1.1 seconds have passed since construction, over the delay of 1.0.
  ASSERT_TRUE(progress.due());
  progress.show("line 10");
  EXPECT_FALSE(progress.due()) << "just rewritten";
  now += 2 * ProgressLine::rewrite_interval;
  ASSERT_TRUE(progress.due());
  progress.show("line 20");
  progress.clear();
  progress.clear();
  EXPECT_EQ(written(), "\r\x1b[Kline 10\r\x1b[Kline 20\r\x1b[K") << "the second clear has nothing to take away";
}

TEST_F(ProgressLineTest, GoneWhenTheWorkEndsEarly) {
  {
    // The inner scope runs the destructor, which erases the line, before the pipe is read.
    ProgressLine progress = line(true);
    now += 2;
    progress.show("line 10");
  }
  EXPECT_EQ(written(), "\r\x1b[Kline 10\r\x1b[K");
  {
    ProgressLine progress = line(true);
  }
  EXPECT_EQ(written(), "") << "nothing shown, nothing to take away";
}

TEST_F(ProgressLineTest, NothingWhereTheOutputIsNoTerminal) {
  ProgressLine progress = line(false);
  now += 10;
  EXPECT_FALSE(progress.due());
  // Called although not due: show itself must also write nothing here.
  progress.show("line 10");
  progress.clear();
  EXPECT_EQ(written(), "");
}

}  // namespace
