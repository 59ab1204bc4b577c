#pragma once
// A built program started in a folder and left running, so a test can
// watch its output, type keys, send signals and wait for its end.
#include <string>

#include <sys/types.h>

namespace testing_support {

// What a run's standard input is.
enum class Input { open_pipe, closed, empty_file, directory };

// Standard input a pipe that stays open until told (so every wait really
// waits), or closed, or something that gives no keys; standard output
// collected (only while the test waits on it) or closed. No drive is set.
class LiveRun {
 public:
  LiveRun(const std::string& program, const std::string& folder, Input input = Input::open_pipe,
          bool output_closed = false);
  ~LiveRun();
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  // Waits until the program's signal handlers are in place (it catches
  // SIGTERM), which they are before it reads or writes anything; a
  // redirected screen may still hold back what it has written.
  bool wait_until_ready(double timeout_seconds = 20) const;
  // Waits until the output holds the text; false after the timeout.
  bool wait_for_output(const std::string& text, double timeout_seconds = 20);
  void signal(int number) const;
  void type(const std::string& keys) const;
  void close_input();
  // Stops reading the output, as a reader like `head` that has had enough.
  void close_output();
  // True while the program has not ended.
  bool running();
  // Waits for the end (killed after the timeout) and gives the exit status,
  // 128 + the signal when a signal ended it, -1 on the timeout.
  int finish(double timeout_seconds = 20);
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  // Reads what output has arrived; false once it is closed for good.
  bool collect(int timeout_ms);
  void record(int status);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_fd_ = -1;
  std::string output_;
  bool ended_ = false;
  int status_ = -1;
};

}  // namespace testing_support
