// The channel line reader over a scratch file of listing-sized lines.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host_files.h"
#include "runframe/channels.h"
#include "runframe/file_session.h"

namespace {

constexpr int line_count = 20000;

// Empty until scratch_folder has made the directory, which is how later calls know to reuse it.
std::string folder;

void remove_scratch_folder() { std::filesystem::remove_all(folder); }

// A scratch folder that is the working folder, and so drive C, of the run;
// removed when the run ends.
const std::string& scratch_folder() {
  if (folder.empty()) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/line_reader_bench.XXXXXX";
    if (!mkdtemp(name) || chdir(name) != 0) std::abort();
    // An inherited setting could lead drive C away from the working folder.
    unsetenv("DOS_DRIVE_C");
    folder = name;
    // Registered after folder was constructed, so at exit the handler runs before that string is
    // destroyed.
    std::atexit(remove_scratch_folder);
  }
  return folder;
}

void write_lines(const std::string& name, std::size_t length) {
  std::ofstream out(scratch_folder() + "/" + name, std::ios::binary);
  const std::string line = std::string(length, 'x') + "\r\n";
  for (int i = 0; i < line_count; ++i) out << line;
}

void read_all_lines(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  // The length is part of the name, so the 60 and 600 runs use separate files.
  const std::string name = "LINES" + std::to_string(length) + ".TXT";
  write_lines(name, length);
  platform::HostFileService files;
  rf::FileSession session(files);
  for (auto _ : state) {
    rf::open_for_reading(name, 1);
    while (!rf::text_at_end(1)) benchmark::DoNotOptimize(rf::read_text_line(1));
    rf::close_channel(1);
  }
  // The 2 is the CR LF of each line: at length 60 an iteration counts 20000 * 62 = 1240000 bytes.
  state.SetBytesProcessed(state.iterations() * line_count * static_cast<std::int64_t>(length + 2));
  state.SetItemsProcessed(state.iterations() * line_count);
}
BENCHMARK(read_all_lines)->Arg(60)->Arg(600);

void write_all_lines(benchmark::State& state) {
  // Called for its change of working folder; without it, running this benchmark alone would write
  // WRITTEN.TXT wherever it was started.
  scratch_folder();
  const rf::Text line(static_cast<std::size_t>(state.range(0)), 'x');
  platform::HostFileService files;
  rf::FileSession session(files);
  for (auto _ : state) {
    rf::open_for_writing("WRITTEN.TXT", 1);
    for (int i = 0; i < line_count; ++i) rf::write_text_line(1, line);
    rf::close_channel(1);
  }
  state.SetBytesProcessed(state.iterations() * line_count * static_cast<std::int64_t>(line.size() + 2));
  state.SetItemsProcessed(state.iterations() * line_count);
}
BENCHMARK(write_all_lines)->Arg(80);

}  // namespace
