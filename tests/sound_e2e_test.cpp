// The three tones of listconv's error report as they reach a sound device:
// ALSA's default device is pointed at a file by a private configuration, and
// the recording is decoded by sox and measured here, half period by half
// period. Without a sound device the run is silent and keeps its timing.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

constexpr double tick = 1 / 18.2;

bool alsa_library_present() {
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library) dlclose(library);
  return library != nullptr;
}

// One stretch of the recording at one pitch.
struct Stretch {
  double frequency;
  double seconds;
};

// Splits a square wave into stretches of steady pitch, from the distances
// between its sign changes (each a half period).
std::vector<Stretch> stretches_of(const std::vector<std::int16_t>& samples, double rate) {
  std::vector<Stretch> stretches;
  std::size_t last_change = 0;
  int half_periods = 0;
  double stretch_seconds = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i] < 0) == (samples[i - 1] < 0)) continue;
    double half_period = static_cast<double>(i - last_change) / rate;
    double frequency = 1 / (2 * half_period);
    last_change = i;
    if (!stretches.empty() && half_periods > 0 &&
        std::fabs(frequency - stretches.back().frequency) < 0.2 * stretches.back().frequency) {
      ++half_periods;
      stretch_seconds += half_period;
    } else {
      stretches.push_back({frequency, 0});
      half_periods = 1;
      stretch_seconds = half_period;
    }
    stretches.back() = {half_periods / (2 * stretch_seconds), stretch_seconds};
  }
  return stretches;
}

class SoundEndToEnd : public ::testing::Test {
 protected:
  const std::string expected_output = listconv_announcement + "\r\n" + report(53, 1000);

  // A private ALSA configuration in place of the system's.
  std::string alsa_config(const std::string& text) {
    dir.write("asound.conf", text);
    return dir / "asound.conf";
  }

  // listconv without its listing; standard input gives the report's key
  // after key_delay seconds (at once when 0), so the last tone can end.
  ProcessResult run_listconv(const std::string& config, int key_delay, double& seconds) {
    dir.make_dir("work");
    const Environment environment = {{"ALSA_CONFIG_PATH", config}};
    auto start = std::chrono::steady_clock::now();
    ProcessResult run =
        key_delay == 0
            ? run_in(dir / "work", listconv_binary(), environment)
            : run_in(dir / "work", "/bin/sh", environment,
                     {"-c", "(sleep " + std::to_string(key_delay) + "; printf x) | exec \"$0\"", listconv_binary()});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
  }

  ScratchDir dir;
};

TEST_F(SoundEndToEnd, ReportTonesReachTheSoundDeviceInOrder) {
  if (!alsa_library_present()) GTEST_SKIP() << "libasound.so.2 is not installed: no sound device to record";
  const std::string sox = find_program("sox");
  if (sox.empty()) GTEST_SKIP() << "sox is not installed";
  std::string config = alsa_config("pcm.!default { type file slave { pcm { type null } } file \"" +
                                   dir / "tones.wav" + "\" format \"wav\" }\n");
  double seconds;
  ProcessResult run = run_listconv(config, 1, seconds);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, expected_output);
  EXPECT_EQ(run.errors, missing_input_cause("listconv", dir / "work", "MAKEDATA.001"));
  ASSERT_TRUE(dir.exists("tones.wav")) << "nothing was played on the default device";

  ProcessResult rate = run_in(dir.path(), sox, {}, {"--i", "-r", dir / "tones.wav"});
  ASSERT_EQ(rate.exit_status, 0) << rate.errors;
  ProcessResult decoded =
      run_in(dir.path(), sox, {}, {dir / "tones.wav", "-t", "raw", "-e", "signed", "-b", "16", "-c", "1",
                                      "-L", dir / "tones.raw"});
  ASSERT_EQ(decoded.exit_status, 0) << decoded.errors;
  std::string bytes = dir.read("tones.raw");
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);

  std::vector<Stretch> heard = stretches_of(samples, std::stod(rate.output));
  const Stretch expected[] = {{800, 4 * tick}, {400, 2 * tick}, {800, 8 * tick}};
  ASSERT_EQ(heard.size(), 3u) << "expected three tones";
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(heard[i].frequency, expected[i].frequency, 0.03 * expected[i].frequency) << "tone " << i + 1;
    EXPECT_NEAR(heard[i].seconds, expected[i].seconds, 0.01) << "tone " << i + 1;
  }
}

struct SilentCase {
  const char* name;
  const char* alsa_config;
};

void PrintTo(const SilentCase& silent, std::ostream* out) { *out << silent.name; }

class SilentRun : public SoundEndToEnd, public ::testing::WithParamInterface<SilentCase> {};

// Without a usable device the report looks the same, nothing is said about
// sound, and the key wait still comes only after the first two tones' time.
TEST_P(SilentRun, ReportIsSilentButKeepsItsTiming) {
  double seconds;
  ProcessResult run = run_listconv(alsa_config(GetParam().alsa_config), 0, seconds);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, expected_output);
  EXPECT_EQ(run.errors, missing_input_cause("listconv", dir / "work", "MAKEDATA.001"));
  EXPECT_GE(seconds, 6 * tick - 0.02) << "the report came before the first two tones had sounded";
}

INSTANTIATE_TEST_SUITE_P(NoSoundDevice, SilentRun,
                         ::testing::Values(SilentCase{"NoDefaultDevice", ""},
                                           SilentCase{"CardMissing", "pcm.!default { type hw card 31 }\n"},
                                           SilentCase{"FileUnwritable", "pcm.!default { type file slave { pcm { "
                                                                        "type null } } file \"/nonexistent/x.wav\" }\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
