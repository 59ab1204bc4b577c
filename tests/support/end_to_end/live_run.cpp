/*
 * Starts a program on pipes and follows it from the test's own thread, with no reader in the
 * background. Output stays in the pipe until a waiting call polls it through collect into one
 * growing string, so a search covers everything received so far. The child is reaped once, by
 * running, finish or the destructor; ended_ then keeps those three from waiting on or killing a
 * process number that is no longer ours.
 */
#include "tests/support/end_to_end/live_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/waiting.h"

namespace testing_support {

using Clock = std::chrono::steady_clock;

LiveRun::LiveRun(const std::string& program, const std::string& folder, Input input, bool output_closed) {
  int in_pipe[2], out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  StandardStreams streams;
  // The program's errors go to the test's own error stream and are not collected.
  streams.errors = 2;
  if (!output_closed) streams.output = out_pipe[1];
  switch (input) {
    case Input::open_pipe: streams.input = in_pipe[0]; break;
    case Input::closed: break;
    case Input::empty_file: streams.input = open("/dev/null", O_RDONLY | O_CLOEXEC); break;
    case Input::directory: streams.input = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); break;
  }
  pid_ = start_process(program, {}, folder, {}, streams);
  if (streams.input >= 0 && streams.input != in_pipe[0]) close(streams.input);
  // The child has its own copies of these two ends. A write end kept open here would hide the end
  // of the output from collect.
  close(in_pipe[0]);
  close(out_pipe[1]);
  input_ = in_pipe[1];
  output_fd_ = out_pipe[0];
  fcntl(output_fd_, F_SETFL, O_NONBLOCK);
}

LiveRun::~LiveRun() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close_input();
  close_output();
}

bool LiveRun::wait_for_output(const std::string& text, double timeout_seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (output_.find(text) == std::string::npos) {
    if (Clock::now() > deadline || !collect(50)) return output_.find(text) != std::string::npos;
  }
  return true;
}

bool LiveRun::wait_until_ready(double timeout_seconds) const {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
  const std::string status_file = "/proc/" + std::to_string(pid_) + "/status";
  while (Clock::now() < deadline) {
    std::ifstream status(status_file);
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      // Bit n - 1 of the mask stands for signal n: SIGTERM is 15, so a mask of 4000 in hex means
      // it is caught.
      if (caught & (1ull << (SIGTERM - 1))) return true;
    }
    pause_for(0.01);
  }
  return false;
}

void LiveRun::signal(int number) const { kill(pid_, number); }

void LiveRun::type(const std::string& keys) const {
  if (write(input_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) throw std::runtime_error("type");
}

void LiveRun::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void LiveRun::close_output() {
  if (output_fd_ >= 0) close(output_fd_);
  // With -1 here collect returns false at once, so finish goes straight to waiting for the exit.
  output_fd_ = -1;
}

bool LiveRun::running() {
  if (ended_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) record(status);
  return !ended_;
}

int LiveRun::finish(double timeout_seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
  // Output is drained before the exit is awaited, since a program blocked on a full pipe would
  // never end.
  while (collect(50)) {
    if (Clock::now() > deadline) break;
  }
  while (running() && Clock::now() < deadline) pause_for(0.02);
  if (running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ended_ = true;
    return -1;
  }
  return status_;
}

bool LiveRun::collect(int timeout_ms) {
  if (output_fd_ < 0) return false;
  pollfd watched{output_fd_, POLLIN, 0};
  // A quiet interval is not an end: true tells the caller to try again until its own deadline.
  if (poll(&watched, 1, timeout_ms) <= 0) return true;
  char buffer[4096];
  const ssize_t got = read(output_fd_, buffer, sizeof buffer);
  if (got > 0) output_.append(buffer, static_cast<std::size_t>(got));
  return got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
}

void LiveRun::record(int status) {
  ended_ = true;
  // A program ended by SIGTERM, 15, gives 143.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testing_support
