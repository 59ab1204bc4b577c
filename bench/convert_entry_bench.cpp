// convert_entry on listing lines of both layouts, dropped ones included.
#include <benchmark/benchmark.h>

#include <vector>

#include "listconv/listing.h"

namespace {

const std::vector<rf::Text> lines = {
    " 42  Text editors                            C:\\TOOLS\\EDIT\\",
    "123Packers                                 D:\\UTIL\\ARC\\",
    "  7  Games from the BBS                      D:\\GAMES\\BBS\\DOORS\\",
    "871Old uploads                             D:\\SCRAP\\DISK1\\",
    "999Sound and music modules for the tracker E:\\MEDIA\\MOD\\",
};

void convert_entries(benchmark::State& state) {
  for (auto _ : state) {
    // DoNotOptimize makes the compiler treat each result as used, so the conversion cannot be
    // dropped as dead work, even though nothing reads it.
    for (const rf::Text& line : lines) benchmark::DoNotOptimize(listconv::convert_entry(line));
  }
  // One iteration is a pass over five lines, so 1000 iterations count as 5000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(convert_entries);

}  // namespace
