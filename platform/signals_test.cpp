#include "platform/signals.h"

#include <csignal>

#include <poll.h>

#include <gtest/gtest.h>

#include "platform/break_request.h"

namespace {

bool wakeup_waiting() {
  pollfd wakeup{platform::signal_wakeup_fd(), POLLIN, 0};
  return poll(&wakeup, 1, 0) == 1;
}

TEST(Signals, InterruptTerminateAndHangUpRequestABreakAndWakeTheWait) {
  platform::install_signal_handlers();
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    platform::clear_break_request();
    raise(signal_number);
    EXPECT_TRUE(platform::break_requested()) << signal_number;
    EXPECT_TRUE(wakeup_waiting()) << signal_number;
    platform::drain_signal_wakeups();
    EXPECT_FALSE(wakeup_waiting()) << signal_number;
  }
  platform::clear_break_request();
}

}  // namespace
