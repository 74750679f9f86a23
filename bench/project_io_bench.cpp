// Project files read and written, on a generated project held in memory:
// the reader as op-cost uses it (simdjson where built with it, the strict
// reader for what it declines), the strict reader alone, and the writer.
#include <benchmark/benchmark.h>

#include <string>

#include "json_fast_reader.h"
#include "opcost/project_io.h"
#include "project_generator.h"

namespace {

const std::string& ProjectText(std::size_t entries) {
  static std::size_t madeFor = 0;
  static std::string text;
  if (madeFor != entries) {
    text = opcost::ProjectToJson(*opcost::GenerateProject(entries, 1));
    madeFor = entries;
  }
  return text;
}

void CountBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_ReadProject(benchmark::State& state) {
  const std::string& text = ProjectText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(opcost::ParseProjectJson(text, "bench.json"));
  CountBytes(state, text.size());
}
BENCHMARK(BM_ReadProject)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadProjectStrict(benchmark::State& state) {
  const std::string& text = ProjectText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(opcost::internal::StrictParseProjectJson(text, "bench.json"));
  CountBytes(state, text.size());
}
BENCHMARK(BM_ReadProjectStrict)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WriteProject(benchmark::State& state) {
  const std::string& text = ProjectText(static_cast<std::size_t>(state.range(0)));
  const auto project = opcost::ParseProjectJson(text, "bench.json");
  for (auto _ : state) benchmark::DoNotOptimize(opcost::ProjectToJson(*project));
  CountBytes(state, text.size());
}
BENCHMARK(BM_WriteProject)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
