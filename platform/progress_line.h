#pragma once
// One line on a terminal that tells how far a long piece of work has come,
// rewritten in place: shown only once the work has gone on for a while, and
// never where the output is no terminal, so a script or a log gets nothing
// of it.
#include <memory>
#include <string_view>

#include "platform/clock.h"

namespace platform {

class ProgressLine {
 public:
  // How long work goes on before its line shows, and how long a line
  // stands before it is rewritten.
  static constexpr double default_delay = 1.0;
  static constexpr double rewrite_interval = 0.1;

  // The line on `fd`, shown only when `terminal`; the times by `clock`.
  ProgressLine(int fd, bool terminal, std::unique_ptr<Clock> clock, double delay = default_delay);
  // The line on standard error when that is a terminal, on the host clock.
  static ProgressLine on_standard_error(double delay = default_delay);
  ~ProgressLine();
  ProgressLine(ProgressLine&&) = default;

  // True when a line is to be shown now: on a terminal, once the delay is
  // over, and not sooner than the interval after the last one. Cheap, so
  // that work can ask it at every step and make its text only then.
  bool due();
  // Shows the text in place of the line shown before.
  void show(std::string_view text);
  // Takes the line away, leaving the cursor where the line began; nothing
  // when none is shown.
  void clear();

 private:
  int fd_;
  bool terminal_;
  std::unique_ptr<Clock> clock_;
  double start_;
  double delay_;
  double shown_at_ = -1;
  bool showing_ = false;
};

}  // namespace platform
