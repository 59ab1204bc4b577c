#include "platform/host_devices.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "platform/signals.h"
#include "platform/terminal_mode.h"

namespace platform {
namespace {

// One slot per device: the host's own, made on first use and kept to the
// end of the process (the sound thread may still look at it), and the one
// a test put in its place.
template <class Device>
struct Slot {
  Device* host = nullptr;
  Device* replacement = nullptr;

  template <class Make>
  Device& get(Make make) {
    if (replacement) return *replacement;
    if (!host) host = make().release();
    return *host;
  }
  Device* set(Device* device) {
    Device* old = replacement;
    replacement = device;
    return old;
  }
};

Slot<Screen> screen_slot;
Slot<Keyboard> keyboard_slot;
Slot<ToneDevice> tone_slot;
Slot<Clock> clock_slot;
bool exit_hook_registered = false;
bool output_closed_at_start = false;

// After exit() from anywhere: the user's terminal as it was.
void restore_at_exit() {
  restore_terminal_mode();
  reset_terminal_colours();
}

// A standard descriptor the caller left closed is opened on /dev/null, so
// that no file or pipe of the run takes its number: the keyboard would read
// from it, the screen would write into it.
void fill_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // What is written to a closed output is lost, not shown.
    if (fd == STDOUT_FILENO) output_closed_at_start = true;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

Screen& screen() { return screen_slot.get(make_host_screen); }
Keyboard& keyboard() { return keyboard_slot.get(make_host_keyboard); }
ToneDevice& tones() { return tone_slot.get(make_host_tone_device); }
Clock& clock() { return clock_slot.get(make_host_clock); }

Screen* set_screen(Screen* device) { return screen_slot.set(device); }
Keyboard* set_keyboard(Keyboard* device) { return keyboard_slot.set(device); }
ToneDevice* set_tones(ToneDevice* device) { return tone_slot.set(device); }
Clock* set_clock(Clock* device) { return clock_slot.set(device); }

void start_host_devices() {
  fill_closed_standard_descriptors();
  install_signal_handlers();
  if (!exit_hook_registered) exit_hook_registered = std::atexit(restore_at_exit) == 0;
  // Key mode from the start, so keys typed while the program works wait
  // unechoed in the queue.
  keyboard();
  reenter_key_mode();
}

int screen_output_lost() {
  if (output_closed_at_start && !screen_slot.replacement) return EBADF;
  return screen().refused_output();
}

void stop_host_devices() {
  tones().stop();
  screen().finish();
  restore_terminal_mode();
  // The signal handlers stay: a Ctrl-C or SIGHUP that comes while a finished
  // run is exiting only sets the break request, instead of turning exit
  // status 0 into death by signal.
}

}  // namespace platform
