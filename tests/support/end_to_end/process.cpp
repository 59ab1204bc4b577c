/*
 * Runs programs with chosen standard streams, folder and environment. start_process does the setup
 * in the child between fork and exec, while run_process adds three pipes, waits for the end and
 * returns what was written. One poll loop feeds the input and drains both outputs together,
 * because a child stuck on one full pipe would otherwise stall the other two. run_in is a shorter
 * way into run_process.
 */
#include "tests/support/end_to_end/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tests/support/unit/environment.h"

namespace testing_support {
namespace {

void drain(int fd, std::string& into, bool& open) {
  char buffer[4096];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
  else if (got == 0 || errno != EINTR) open = false;
}

}  // namespace

pid_t start_process(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& working_directory, const Environment& environment,
                    const StandardStreams& streams) {
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child > 0) return child;
  // Copies above the standard numbers first, so that no stream is lost when
  // one of ours already has a standard number; the copies go at the exec.
  const int ours[3] = {streams.input, streams.output, streams.errors};
  int copies[3];
  // With streams {5, 0, 2}, a direct dup2(5, 0) would overwrite the output stream before it
  // reached number 1.
  for (int i = 0; i < 3; ++i) copies[i] = ours[i] < 0 ? -1 : fcntl(ours[i], F_DUPFD_CLOEXEC, 3);
  for (int i = 0; i < 3; ++i) {
    // The numbers made by dup2 do not carry the close-on-exec flag, so they outlive the exec.
    if (copies[i] < 0) close(i);
    else dup2(copies[i], i);
  }
  // _exit skips the exit handlers and buffered output that the child inherited from the test.
  if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) _exit(126);
  clear_drive_settings();
  // Set after the clearing, so a drive setting passed by the caller holds.
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

ProcessResult run_process(const std::string& program, const ProcessOptions& options,
                          const std::vector<std::string>& arguments) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe");
  }
  const pid_t child = start_process(program, arguments, options.working_directory, options.environment,
                                    {in_pipe[0], out_pipe[1], err_pipe[1]});
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // A child may end without reading its input; the write then fails with EPIPE instead of killing
  // the test.
  signal(SIGPIPE, SIG_IGN);

  ProcessResult result;
  std::size_t input_sent = 0;
  int input_fd = in_pipe[1];
  if (options.input.empty()) {
    close(input_fd);
    input_fd = -1;
  } else {
    // A blocking write of a long input could stop the loop from draining the outputs.
    fcntl(input_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (out_open || err_open) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Only whole seconds are compared: with a limit of 10, a start at 5.9 is cut off from 16.0 on,
    // after 10.1 seconds.
    if (now.tv_sec - start.tv_sec > options.timeout_seconds) {
      kill(child, SIGKILL);
      break;
    }
    pollfd fds[3];
    int count = 0;
    if (out_open) fds[count++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[count++] = {err_pipe[0], POLLIN, 0};
    if (input_fd >= 0) fds[count++] = {input_fd, POLLOUT, 0};
    // The 200 ms cap brings the loop back to the time check even when the child is silent.
    if (poll(fds, static_cast<nfds_t>(count), 200) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == out_pipe[0]) drain(out_pipe[0], result.output, out_open);
      else if (fds[i].fd == err_pipe[0]) drain(err_pipe[0], result.errors, err_open);
      else {
        ssize_t sent = write(input_fd, options.input.data() + input_sent, options.input.size() - input_sent);
        if (sent > 0) input_sent += static_cast<std::size_t>(sent);
        // The reader is gone, so the rest counts as sent and the pipe is closed below.
        if (sent < 0 && errno != EAGAIN && errno != EINTR) input_sent = options.input.size();
        if (input_sent == options.input.size()) {
          close(input_fd);
          input_fd = -1;
        }
      }
    }
  }
  if (input_fd >= 0) close(input_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A run killed at the timeout gives 137, from 128 + 9.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult run_in(const std::string& folder, const std::string& program, const Environment& environment,
                     const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.working_directory = folder;
  options.environment = environment;
  return run_process(program, options, arguments);
}

}  // namespace testing_support
