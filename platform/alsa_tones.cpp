// Tones through ALSA, loaded at run time so neither building nor running
// needs the sound library: without it, or without a sound card, tones are
// silent (their timing is kept by the caller all the same).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>

#include "platform/tone_device.h"

namespace platform {
namespace {

// The few ALSA entry points used, declared as the library defines them.
struct snd_pcm_t;
using snd_pcm_sframes_t = long;
using snd_pcm_uframes_t = unsigned long;
constexpr int stream_playback = 0;
constexpr int format_s16_le = 2;
constexpr int access_rw_interleaved = 3;
using error_handler_t = void (*)(const char*, int, const char*, int, const char*, ...);

struct Alsa {
  int (*pcm_open)(snd_pcm_t**, const char*, int, int);
  int (*pcm_set_params)(snd_pcm_t*, int, int, unsigned, unsigned, int, unsigned);
  snd_pcm_sframes_t (*pcm_writei)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
  int (*pcm_drop)(snd_pcm_t*);
  int (*pcm_close)(snd_pcm_t*);
  int (*pcm_recover)(snd_pcm_t*, int, int);
  int (*pcm_prepare)(snd_pcm_t*);
  int (*lib_error_set_handler)(error_handler_t);
};

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

template <class F>
bool load(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

bool load_alsa(Alsa& alsa) {
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  bool ok = load(library, "snd_pcm_open", alsa.pcm_open) && load(library, "snd_pcm_set_params", alsa.pcm_set_params) &&
            load(library, "snd_pcm_writei", alsa.pcm_writei) && load(library, "snd_pcm_drop", alsa.pcm_drop) &&
            load(library, "snd_pcm_close", alsa.pcm_close) && load(library, "snd_pcm_recover", alsa.pcm_recover) &&
            load(library, "snd_pcm_prepare", alsa.pcm_prepare) &&
            load(library, "snd_lib_error_set_handler", alsa.lib_error_set_handler);
  if (!ok) return false;
  // ALSA would print its complaints to stderr; the programs say nothing.
  alsa.lib_error_set_handler(ignore_alsa_message);
  return true;
}

constexpr unsigned sample_rate = 22050;
constexpr std::size_t chunk_frames = sample_rate / 100;  // 10 ms
constexpr std::int16_t amplitude = 6000;

struct Tone {
  int frequency;
  double seconds;
};

// Shared between the device and its thread, which may outlive the device.
struct ToneQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Tone> tones;
  bool stopping = false;
  bool closed = false;  // the thread has let go of the sound card
};

class SoundThread {
 public:
  explicit SoundThread(std::shared_ptr<ToneQueue> queue) : queue_(std::move(queue)) {}

  void run() {
    if (load_alsa(alsa_) && alsa_.pcm_open(&pcm_, "default", stream_playback, 0) == 0 &&
        alsa_.pcm_set_params(pcm_, format_s16_le, access_rw_interleaved, 1, sample_rate, 1, 50000) == 0) {
      play_queued_tones();
    }
    if (pcm_) {
      alsa_.pcm_drop(pcm_);
      alsa_.pcm_close(pcm_);
    }
    std::lock_guard<std::mutex> hold(queue_->lock);
    queue_->closed = true;
    queue_->tones.clear();
    queue_->changed.notify_all();
  }

 private:
  void play_queued_tones() {
    for (;;) {
      Tone tone;
      {
        std::unique_lock<std::mutex> hold(queue_->lock);
        queue_->changed.wait(hold, [&] { return queue_->stopping || !queue_->tones.empty(); });
        if (queue_->stopping) return;
        tone = queue_->tones.front();
        queue_->tones.pop_front();
      }
      if (!play(tone)) return;
    }
  }

  // Writes the square wave in small chunks so a stop is noticed quickly.
  bool play(const Tone& tone) {
    auto frames_left = static_cast<std::size_t>(tone.seconds * sample_rate);
    double half_period = tone.frequency > 0 ? sample_rate / (2.0 * tone.frequency) : 0;
    std::vector<std::int16_t> chunk(chunk_frames);
    while (frames_left > 0) {
      if (stopping()) return false;
      std::size_t count = std::min(frames_left, chunk_frames);
      for (std::size_t i = 0; i < count; ++i, ++phase_) {
        bool high = half_period > 0 && static_cast<long>(phase_ / half_period) % 2 == 0;
        chunk[i] = half_period > 0 ? (high ? amplitude : -amplitude) : 0;
      }
      if (!write(chunk.data(), count)) return false;
      frames_left -= count;
    }
    return true;
  }

  bool write(const std::int16_t* samples, std::size_t count) {
    while (count > 0) {
      snd_pcm_sframes_t written = alsa_.pcm_writei(pcm_, samples, count);
      if (written < 0) {
        // An underrun between tones is normal: prepare and go on.
        if (alsa_.pcm_recover(pcm_, static_cast<int>(written), 1) < 0 && alsa_.pcm_prepare(pcm_) < 0) return false;
        continue;
      }
      samples += written;
      count -= static_cast<std::size_t>(written);
    }
    return true;
  }

  bool stopping() {
    std::lock_guard<std::mutex> hold(queue_->lock);
    return queue_->stopping;
  }

  std::shared_ptr<ToneQueue> queue_;
  Alsa alsa_{};
  snd_pcm_t* pcm_ = nullptr;
  double phase_ = 0;
};

class AlsaToneDevice : public ToneDevice {
 public:
  void start(int frequency, double seconds) override {
    std::lock_guard<std::mutex> hold(queue_->lock);
    if (queue_->stopping || queue_->closed || seconds <= 0) return;
    if (!thread_started_) start_thread();
    queue_->tones.push_back(Tone{frequency, seconds});
    queue_->changed.notify_all();
  }

  void stop() override {
    std::unique_lock<std::mutex> hold(queue_->lock);
    if (!thread_started_) return;
    queue_->stopping = true;
    queue_->tones.clear();
    queue_->changed.notify_all();
    // Never hold the end of the program up for long on the sound card.
    queue_->changed.wait_for(hold, std::chrono::milliseconds(200), [&] { return queue_->closed; });
  }

 private:
  void start_thread() {
    // Signals belong to the program's own thread, where the waits are.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
      std::thread([queue = queue_] { SoundThread(queue).run(); }).detach();
      thread_started_ = true;
    } catch (const std::system_error&) {
      queue_->closed = true;  // no thread, no sound
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  std::shared_ptr<ToneQueue> queue_ = std::make_shared<ToneQueue>();
  bool thread_started_ = false;
};

}  // namespace

std::unique_ptr<ToneDevice> make_host_tone_device() { return std::make_unique<AlsaToneDevice>(); }

}  // namespace platform
