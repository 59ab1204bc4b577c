// Fuzz target for the line reader: any file content, read through a channel
// with its 512-byte buffer and one-byte push-back, must give exactly the
// lines of a plain reference reader of the same line rules. A filler before
// the content moves where the buffer boundaries fall, and the end test is
// asked a varying number of times before each read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/host_files.h"
#include "runframe/channels.h"
#include "runframe/file_session.h"
#include "runframe/run_error.h"

namespace {

constexpr int channel = 7;
constexpr std::size_t max_line = 32766;

struct Expected {
  std::vector<std::string> lines;
  bool too_long = false;  // the reading ends with error 5 after these lines
};

// The line rules on a whole file held in memory: byte 26 ends the data, CR
// ends a line (an LF right after it belongs to it), LF is kept and makes a
// following LF or CR plain, byte 0 is dropped.
Expected reference_lines(const std::string& file) {
  const std::string data = file.substr(0, file.find('\x1a'));
  Expected expected;
  std::size_t at = 0;
  while (at < data.size()) {
    std::string line;
    bool after_line_feed = false;
    while (at < data.size()) {
      const char byte = data[at++];
      if (after_line_feed && (byte == '\n' || byte == '\r')) {
        line += byte;
        after_line_feed = byte == '\n';
      } else if (byte == '\r') {
        if (at < data.size() && data[at] == '\n') ++at;
        break;
      } else {
        after_line_feed = byte == '\n';
        if (byte != '\0') line += byte;
      }
      if (line.size() > max_line) {
        expected.too_long = true;
        return expected;
      }
    }
    expected.lines.push_back(line);
  }
  return expected;
}

void fail(const char* what, std::size_t line_index) {
  std::fprintf(stderr, "line reader: %s at line %zu\n", what, line_index);
  std::abort();
}

std::string scratch_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/channels_fuzz.XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
  scratch_folder = folder;
  // The scratch folder is drive C: of the run.
  for (char drive = 'A'; drive <= 'Z'; ++drive) unsetenv((std::string("DOS_DRIVE_") + drive).c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte and the low bit of the second: how many filler bytes (0
  // to 511) go before the content; the high bit adds 63 buffers of filler,
  // so the first line comes near the longest a line may be. The bits
  // between: how many end tests (1 to 3) go before each read.
  std::size_t filler = (static_cast<std::size_t>(data[0]) * 2 + (data[1] & 1)) % 512;
  if (data[1] & 0x80) filler += 63 * 512;
  const unsigned asks = (data[1] >> 1) & 0x3f;
  const std::string file = std::string(filler, 'f') + std::string(reinterpret_cast<const char*>(data) + 2, size - 2);

  FILE* out = std::fopen("LINES.TXT", "wb");
  if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) std::abort();

  const Expected expected = reference_lines(file);
  platform::HostFileService files;
  rf::FileSession session(files);
  std::size_t index = 0;
  try {
    rf::open_for_reading("lines.txt", channel);
    for (;; ++index) {
      const unsigned times = 1 + ((asks >> (index % 3 * 2)) & 3) % 3;
      std::optional<bool> at_end;
      for (unsigned i = 0; i < times; ++i) {
        const bool answer = rf::text_at_end(channel);
        if (at_end && *at_end != answer) fail("end test changed its answer", index);
        at_end = answer;
      }
      const bool expected_end = index == expected.lines.size() && !expected.too_long;
      if (*at_end != expected_end) fail(expected_end ? "end not seen" : "end seen too early", index);
      if (*at_end) break;
      const std::string line = rf::read_text_line(channel);
      if (expected.too_long && index == expected.lines.size()) fail("over-long line delivered", index);
      if (line != expected.lines[index]) fail("line differs", index);
    }
    // Reading past the end fails with 62, and the end stays.
    try {
      rf::read_text_line(channel);
      fail("read past the end", index);
    } catch (const rf::RunError& error) {
      if (error.number != rf::ErrorNumber::input_past_end_of_file) fail("wrong error past the end", index);
    }
    if (!rf::text_at_end(channel)) fail("end forgotten", index);
  } catch (const rf::RunError& error) {
    const bool too_long_line = error.number == rf::ErrorNumber::illegal_function_call && expected.too_long;
    if (!(too_long_line && index == expected.lines.size())) {
      std::fprintf(stderr, "line reader: unexpected error %d\n", static_cast<int>(error.number));
      std::abort();
    }
  }
  rf::close_channel(channel);
  return 0;
}
