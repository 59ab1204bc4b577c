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
  void sleep(double seconds) override {
    if (seconds <= 0) return;
    double whole = std::floor(seconds);
    timespec span{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
    nanosleep(&span, nullptr);  // a signal ends it early; callers loop
  }
};

}  // namespace

std::unique_ptr<Clock> make_host_clock() { return std::make_unique<MonotonicClock>(); }

}  // namespace platform
