#pragma once
// Monotonic time in seconds and sleeping, so tone timing can run on a
// virtual clock in tests.
#include <memory>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since some fixed moment; never goes back.
  virtual double now() = 0;
  // Sleeps about this long; a signal may end the sleep early.
  virtual void sleep(double seconds) = 0;
};

std::unique_ptr<Clock> make_host_clock();

}  // namespace platform
