#include <cerrno>
#include <cmath>

#include <time.h>

#include "platform/clock.h"

namespace platform {
namespace {

class MonotonicClock : public Clock {
 public:
  double now() override {
    timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
  }
  // The whole time, also when a signal comes meanwhile (a break is looked
  // at by the caller afterwards; sleeps are short).
  void sleep(double seconds) override {
    if (seconds <= 0) return;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    const double whole = std::floor(seconds);
    until.tv_sec += static_cast<time_t>(whole);
    until.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
    if (until.tv_nsec >= 1000000000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }
};

}  // namespace

std::unique_ptr<Clock> make_host_clock() { return std::make_unique<MonotonicClock>(); }

}  // namespace platform
