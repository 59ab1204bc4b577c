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

// A pipe left open that sends nothing holds the wait until a byte comes or
// the writer closes it; then it is Enter for ever.
TEST_F(StreamKeyboardTest, SilentOpenInputHoldsTheWaitUntilItEnds) {
  platform::StreamKeyboard keyboard(input(), false);
  std::thread writer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    end_input();
  });
  const auto start = std::chrono::steady_clock::now();
  keyboard.wait();
  writer.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "ended before the input";
  EXPECT_EQ(keyboard.poll(), "\r");
  EXPECT_EQ(keyboard.poll(), "\r");
}

}  // namespace
