#include "platform/signals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "platform/break_request.h"
#include "platform/terminal_mode.h"

namespace platform {
namespace {

int wakeup_pipe[2] = {-1, -1};
bool installed = false;

constexpr int break_signals[] = {SIGINT, SIGTERM, SIGHUP};

// A break signal that comes after the last look at the break request but
// before a blocking call begins would leave that call waiting. So each
// break signal is followed by a silent SIGALRM a moment later, which ends
// such a call with EINTR too.
constexpr long break_echo_ns = 100'000'000;
timer_t break_echo;
bool break_echo_made = false;

void on_break_echo(int) {}
constexpr int killing_signals[] = {SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void on_break_signal(int signal_number) {
  int saved_errno = errno;
  request_break(signal_number);
  if (break_echo_made) {
    itimerspec once{};
    once.it_value.tv_nsec = break_echo_ns;
    timer_settime(break_echo, 0, &once, nullptr);
  }
  if (wakeup_pipe[1] >= 0) {
    ssize_t ignored = write(wakeup_pipe[1], "b", 1);
    (void)ignored;
  }
  errno = saved_errno;
}

// The process dies of the signal as it would have, but gives the terminal
// back first (the handler is reset by SA_RESETHAND, so raising kills).
void on_killing_signal(int signal_number) {
  restore_terminal_mode();
  reset_terminal_colours();
  raise(signal_number);
}

bool install(int signal_number, void (*handler)(int), int flags);

// Ctrl-Z: the shell gets its own mode while we are stopped, we take key
// mode back when continued.
void on_stop_signal(int) {
  int saved_errno = errno;
  restore_terminal_mode();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_set, nullptr);
  raise(SIGTSTP);
  install(SIGTSTP, on_stop_signal, SA_RESTART);
  reenter_key_mode();
  errno = saved_errno;
}

bool install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return sigaction(signal_number, &action, nullptr) == 0;
}

volatile sig_atomic_t io_signal_count = 0;
bool io_signals_counted = false;

void on_io_signal(int) { io_signal_count = io_signal_count + 1; }

}  // namespace

bool count_io_signals() {
  // Restarting the calls it meets: a SIGIO is no break. The handler also
  // replaces a disposition to ignore it that the run inherited.
  if (!io_signals_counted && !install(SIGIO, on_io_signal, SA_RESTART)) return false;
  io_signals_counted = true;
  // A parent (a supervisor, a program reading its signals by signalfd) may
  // have passed it on blocked, and then it would never come.
  sigset_t io;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  return pthread_sigmask(SIG_UNBLOCK, &io, nullptr) == 0;
}

unsigned long io_signals() { return static_cast<unsigned long>(io_signal_count); }

void install_signal_handlers() {
  if (installed) return;
  if (wakeup_pipe[0] < 0 && pipe2(wakeup_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wakeup_pipe[0] = wakeup_pipe[1] = -1;
  }
  sigevent echo{};
  echo.sigev_notify = SIGEV_SIGNAL;
  echo.sigev_signo = SIGALRM;
  install(SIGALRM, on_break_echo, 0);
  break_echo_made = timer_create(CLOCK_MONOTONIC, &echo, &break_echo) == 0;
  // No SA_RESTART: a blocking wait for a key, an open of a FIFO or a write
  // to a full pipe must end so the break is seen.
  for (int signal_number : break_signals) install(signal_number, on_break_signal, 0);
  for (int signal_number : killing_signals) install(signal_number, on_killing_signal, SA_RESETHAND);
  install(SIGTSTP, on_stop_signal, SA_RESTART);
  // A closed pipe on standard output must not kill the run: writing the
  // screen never fails.
  install(SIGPIPE, SIG_IGN, 0);
  // A file size limit must not kill the run either: the write then fails
  // with EFBIG, which is a full disk.
  install(SIGXFSZ, SIG_IGN, 0);
  installed = true;
}

int signal_wakeup_fd() { return wakeup_pipe[0]; }

void drain_signal_wakeups() {
  if (wakeup_pipe[0] < 0) return;
  char buffer[64];
  while (read(wakeup_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace platform
