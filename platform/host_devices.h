#pragma once
// The devices in use: the host's screen, keyboard, tone device and clock,
// unless a test put fakes in their place. Made on first use.
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/tone_device.h"

namespace platform {

Screen& screen();
Keyboard& keyboard();
ToneDevice& tones();
Clock& clock();

// Put a device in place (nullptr restores the host one); return the old one.
Screen* set_screen(Screen* device);
Keyboard* set_keyboard(Keyboard* device);
ToneDevice* set_tones(ToneDevice* device);
Clock* set_clock(Clock* device);

// Takes the devices into use for a run: signal handlers, the keyboard's
// terminal mode, and the restoring of both when the process ends any way.
void start_host_devices();
// The cause (an errno value) when standard output did not take all the
// screen's bytes, closed from the start included; 0 when it took them.
int screen_output_lost();
// Gives everything back: tones stopped, colours reset, screen flushed,
// terminal mode and signal handlers restored. Safe to call more than once.
void stop_host_devices();

}  // namespace platform
