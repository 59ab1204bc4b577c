#pragma once
// The tone device: sounds one square-wave tone at a time while the program
// goes on. The queue and its timing are kept by the caller on a Clock.
#include <memory>

namespace platform {

class ToneDevice {
 public:
  virtual ~ToneDevice() = default;
  // Starts a tone of the frequency for the given time; returns at once.
  virtual void start(int frequency, double seconds) = 0;
  // Silences whatever still sounds.
  virtual void stop() = 0;
};

// Tones through the sound card when one can be opened, silent otherwise.
std::unique_ptr<ToneDevice> make_host_tone_device();

}  // namespace platform
