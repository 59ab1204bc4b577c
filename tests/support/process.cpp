/*
 * Starts a program with fork and execv, then feeds its input and collects its output and errors
 * through three pipes served by one poll loop. Reading and writing in the same loop keeps the two
 * processes from blocking each other on full pipes. The loop runs until both output pipes have
 * ended or the time is up; then the child is waited for and its status turned into one number.
 */
#include "tests/support/process.h"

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

namespace testing_support {
namespace {

// Does one read per call. End of file, or an error other than EINTR, clears open, which takes the
// pipe out of the next poll.
void drain(int fd, std::string& into, bool& open) {
  char buffer[4096];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
  else if (got == 0 || errno != EINTR) open = false;
}

}  // namespace

ProcessResult run_process(const std::string& program, const ProcessOptions& options,
                          const std::vector<std::string>& arguments) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop its copy of the write end of its own input, or it would never see the
    // end of that input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) _exit(126);
    // Removal comes first, so a name in both lists ends up set.
    for (const auto& name : options.unset) unsetenv(name.c_str());
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // If the parent kept the write ends of the output pipes, they would never reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Without this, writing to a child that has closed its input would kill the test process; now
  // the write fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);

  ProcessResult result;
  std::size_t input_sent = 0;
  int input_fd = in_pipe[1];
  if (options.input.empty()) {
    close(input_fd);
    input_fd = -1;
  } else {
    // A blocking write of more than the pipe holds would keep the loop from reading output.
    fcntl(input_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (out_open || err_open) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > options.timeout_seconds) {
      kill(child, SIGKILL);
      break;
    }
    pollfd fds[3];
    int count = 0;
    if (out_open) fds[count++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[count++] = {err_pipe[0], POLLIN, 0};
    if (input_fd >= 0) fds[count++] = {input_fd, POLLOUT, 0};
    // Wakes at least every 200 ms, so the timeout is checked even while the child is silent.
    if (poll(fds, static_cast<nfds_t>(count), 200) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == out_pipe[0]) drain(out_pipe[0], result.output, out_open);
      else if (fds[i].fd == err_pipe[0]) drain(err_pipe[0], result.errors, err_open);
      else {
        ssize_t sent = write(input_fd, options.input.data() + input_sent, options.input.size() - input_sent);
        if (sent > 0) input_sent += static_cast<std::size_t>(sent);
        // The child no longer reads: the rest counts as sent, so the pipe is closed below.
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
  // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string descbuild_binary() { return DESCBUILD_BINARY; }
std::string listconv_binary() { return LISTCONV_BINARY; }

}  // namespace testing_support
