#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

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

// The break comes before the blocking call begins, as it may between the
// last look at the break request and the call: the call still ends with
// EINTR. A helper gives the pipe a byte after a long while, so that a lost
// interruption fails the test rather than hanging it.
TEST(Signals, ABreakJustBeforeABlockingCallStillInterruptsIt) {
  platform::install_signal_handlers();
  platform::clear_break_request();
  int data[2], done[2];
  ASSERT_EQ(pipe2(data, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
  // The helper takes no signals: they are all for the blocked call.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  std::thread late_writer([&] {
    pollfd finished{done[0], POLLIN, 0};
    if (poll(&finished, 1, 10000) == 0) {
      EXPECT_EQ(write(data[1], "x", 1), 1);
    }
  });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  raise(SIGTERM);
  char byte;
  const ssize_t got = read(data[0], &byte, 1);
  const int error = errno;

  EXPECT_EQ(write(done[1], "d", 1), 1);
  late_writer.join();
  EXPECT_EQ(got, -1);
  EXPECT_EQ(error, EINTR);
  for (int fd : {data[0], data[1], done[0], done[1]}) close(fd);
  platform::drain_signal_wakeups();
  platform::clear_break_request();
}

}  // namespace
