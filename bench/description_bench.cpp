// The description cleaning of one catalogue group of typical records.
#include <benchmark/benchmark.h>

#include <vector>

#include "descbuild/description.h"

namespace {

const std::vector<rf::Text> records = {
    "3 ----- Sorting notes -----",
    "3 Sorts the lines\tof a text file in place, keeping   the order of equal lines",
    "3    Shareware ===== register for the full version \x82\x8a",
};

void clean_group(benchmark::State& state) {
  // One description serves the whole run, as RunState's does in the builder; start_description
  // must therefore open each pass, or records would pile up.
  descbuild::Description description;
  for (auto _ : state) {
    descbuild::start_description(description);
    for (const rf::Text& record : records) descbuild::add_description_record(description, record);
    benchmark::DoNotOptimize(description.text.data());
  }
  // Three records pass per iteration, so the reported rate is per record and not per group.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(clean_group);

}  // namespace
