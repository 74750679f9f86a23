// Attribute maps filled in ascending, descending and shuffled name order,
// then read once: each order costs about the same (a name that sorts before
// the last waits and is merged in at the next read, rather than moved into
// place at once).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "zohost/model.h"

namespace {

enum Order { kAscending, kDescending, kShuffled };

void BM_AttributeMapFill(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto order = static_cast<Order>(state.range(1));
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "attribute %07zu", i);
    names.emplace_back(name);
  }
  if (order == kDescending) std::reverse(names.begin(), names.end());
  if (order == kShuffled) std::shuffle(names.begin(), names.end(), std::mt19937(1));
  for (auto _ : state) {
    zohost::AttributeMap map;
    for (const std::string& name : names) map.Set(name, zohost::Value::Number(1));
    benchmark::DoNotOptimize(map.Find(names.front()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetLabel(order == kAscending ? "ascending" : order == kDescending ? "descending" : "shuffled");
}
BENCHMARK(BM_AttributeMapFill)
    ->ArgsProduct({{12, 1000, 160000}, {kAscending, kDescending, kShuffled}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
