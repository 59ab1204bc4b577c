#include "platform/stream_keyboard.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

class StreamKeyboardTest : public ::testing::Test {
 protected:
  StreamKeyboardTest() {
    if (pipe(ends_) != 0) ADD_FAILURE() << "pipe";
  }
  ~StreamKeyboardTest() override {
    close(ends_[0]);
    end_input();
  }
  void send(const std::string& bytes) { ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void end_input() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }
  int input() const { return ends_[0]; }

 private:
  int ends_[2] = {-1, -1};
};

TEST_F(StreamKeyboardTest, RedirectedInputGivesBytesAndLineEndsAsEnter) {
  platform::StreamKeyboard keyboard(input(), false);
  EXPECT_EQ(keyboard.poll(), "");  // nothing there yet: no waiting
  send("ab\r\nc\nd\r\x1b[A");
  end_input();
  for (std::string expected : {"a", "b", "\r", "c", "\r", "d", "\r", "\x1b", "[", "A"}) EXPECT_EQ(keyboard.poll(), expected);
  // At the end of the input every wait ends and every poll is Enter.
  keyboard.wait();
  EXPECT_EQ(keyboard.poll(), "\r");
  EXPECT_EQ(keyboard.poll(), "\r");
}

TEST_F(StreamKeyboardTest, TerminalSequencesArriveAsOneKey) {
  platform::StreamKeyboard keyboard(input(), true);
  send("\x1b[Aq\x1b[24~\x7f");
  EXPECT_EQ(keyboard.poll(), std::string("\0H", 2));
  EXPECT_EQ(keyboard.poll(), "q");
  EXPECT_EQ(keyboard.poll(), std::string("\0\x86", 2));
  EXPECT_EQ(keyboard.poll(), "\b");
  send("\x1b");
  EXPECT_EQ(keyboard.poll(), "\x1b");  // nothing follows in time: the Esc key
  EXPECT_EQ(keyboard.poll(), "");
}

TEST_F(StreamKeyboardTest, WaitEndsWhenAKeyArrives) {
  platform::StreamKeyboard keyboard(input(), false);
  send("k");
  keyboard.wait();
  EXPECT_EQ(keyboard.poll(), "k");
}

// A pipe left open that sends nothing: the wait gives up after the quiet
// limit, and the input counts as ended from then on, so no later wait hangs.
TEST_F(StreamKeyboardTest, SilentOpenInputEndsAfterItsQuietLimit) {
  platform::StreamKeyboard keyboard(input(), false, 50);
  keyboard.wait();
  EXPECT_EQ(keyboard.poll(), "\r");
  send("late");
  EXPECT_EQ(keyboard.poll(), "\r") << "bytes after the limit are no keys";
}

// A byte that comes within the limit is a key, and the next wait has the
// whole limit again rather than what was left of the last one.
TEST_F(StreamKeyboardTest, AKeyGivesTheNextWaitTheWholeQuietLimit) {
  using Clock = std::chrono::steady_clock;
  constexpr int limit_ms = 300;
  platform::StreamKeyboard keyboard(input(), false, limit_ms);
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(limit_ms / 2));
    send("k");
  });
  keyboard.wait();
  typist.join();
  EXPECT_EQ(keyboard.poll(), "k");
  const auto second_wait = Clock::now();
  keyboard.wait();
  EXPECT_GE(Clock::now() - second_wait, std::chrono::milliseconds(limit_ms * 3 / 4));
  EXPECT_EQ(keyboard.poll(), "\r");
}

}  // namespace
