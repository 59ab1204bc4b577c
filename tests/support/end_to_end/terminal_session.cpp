/*
 * Drives a program inside a private tmux server by running the tmux client once per action through
 * run_process. The constructor opens the window, tests then send keys and poll the screen or a
 * file, and the destructor kills the server. A command wrapped by recording_its_end leaves its
 * files in the session's folder, and ended_cleanly must be given that same folder.
 */
#include "tests/support/end_to_end/terminal_session.h"

#include <atomic>
#include <chrono>
#include <filesystem>

#include <unistd.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/scratch_dir.h"

namespace testing_support {
namespace {

std::string tmux_path() { return find_program("tmux"); }

// The process id keeps test processes apart and the counter keeps the sessions within one apart:
// process 4321 gets dosdesc-test-4321-0, then dosdesc-test-4321-1.
std::string fresh_socket_name() {
  static std::atomic<int> count{0};
  return "dosdesc-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
}

}  // namespace

bool tmux_available() { return !tmux_path().empty(); }

std::string recording_its_end(const std::string& command) {
  // The exit status is saved first, as stty would replace $?. It gets its final name last, so once
  // status exists it is whole and mode.after is already written.
  return "stty -g > mode.before; " + command + "; echo $? > status.tmp; stty -g > mode.after; mv status.tmp status";
}

::testing::AssertionResult ended_cleanly(const std::string& folder, int exit_status) {
  if (!wait_for_file(folder + "/status")) return ::testing::AssertionFailure() << "the program did not end";
  const std::string status = read_file(folder + "/status");
  if (status != std::to_string(exit_status) + "\n") return ::testing::AssertionFailure() << "exit status " << status;
  if (read_file(folder + "/mode.after") != read_file(folder + "/mode.before")) {
    return ::testing::AssertionFailure() << "terminal mode not restored";
  }
  return ::testing::AssertionSuccess();
}

TerminalSession::TerminalSession(const std::string& directory, const std::string& command)
    : socket_(fresh_socket_name()) {
  // -f /dev/null: no user configuration; the shell after the command keeps
  // the window open for reading.
  tmux({"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-c", directory,
        command + "; exec sleep 600"});
}

TerminalSession::~TerminalSession() { tmux({"kill-server"}); }

std::string TerminalSession::tmux(const std::vector<std::string>& arguments) const {
  // -L picks the server by its socket name and must come before the tmux command.
  std::vector<std::string> all = {"-L", socket_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.timeout_seconds = 10;
  return run_process(tmux_path(), options, all).output;
}

std::string TerminalSession::screen(bool with_colours) const {
  if (with_colours) return tmux({"capture-pane", "-p", "-e"});
  return tmux({"capture-pane", "-p"});
}

void TerminalSession::send_keys(const std::string& keys) const { tmux({"send-keys", keys}); }

bool TerminalSession::wait_for_text(const std::string& text, double timeout_seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // The capture has a newline between rows, so a text that runs over a row's end is not found.
    if (screen().find(text) != std::string::npos) return true;
    pause_for(0.05);
  }
  return false;
}

bool TerminalSession::press_until_file(const std::string& keys, const std::string& path) const {
  for (int presses = 0; presses < 30; ++presses) {
    if (std::filesystem::exists(path)) return true;
    send_keys(keys);
    pause_for(0.5);
  }
  // 30 presses half a second apart take about 15 seconds; after that no more keys are sent and the
  // file gets another 15 seconds to appear.
  return wait_for_file(path);
}

}  // namespace testing_support
