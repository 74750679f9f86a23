// The store alone, on a generated project: reading it whole, opening a
// session (what a run does before the module), and a session's commit after
// a run's writes (two attributes of every entry), reported per entry.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "opcost/project_io.h"
#include "project_generator.h"

namespace {

namespace fs = std::filesystem;

// A store of entries per class, made once per size in a scratch folder.
const std::string& GeneratedStore(std::size_t entries) {
  static std::map<std::size_t, std::string> made;
  auto found = made.find(entries);
  if (found != made.end()) return found->second;
  static const std::string dir = [] {
    char name[] = "/tmp/op_cost_store_bench_XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  const std::string path = dir + "/plant-" + std::to_string(entries) + ".db";
  opcost::WriteStore(*opcost::GenerateProject(entries, 1), path);
  return made.emplace(entries, path).first->second;
}

void PerEntry(benchmark::State& state, std::size_t entries) {
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(2 * entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadStore(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  const std::string& store = GeneratedStore(entries);
  for (auto _ : state) benchmark::DoNotOptimize(opcost::ReadStore(store));
  PerEntry(state, entries);
}
BENCHMARK(BM_ReadStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSession(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  const std::string& store = GeneratedStore(entries);
  for (auto _ : state) {
    opcost::StoreSession session(store);
    benchmark::DoNotOptimize(session.Project().get());
  }
  PerEntry(state, entries);
}
BENCHMARK(BM_OpenSession)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a run writes: two attributes of every entry, then the commit (the
// opening not counted). Each round starts from the generated store.
void BM_CommitARun(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  const std::string& pristine = GeneratedStore(entries);
  const std::string store = pristine + ".run";
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(pristine, store, fs::copy_options::overwrite_existing);
    auto session = std::make_unique<opcost::StoreSession>(store);
    double n = 0;
    for (auto& [entryClass, configuration] : session->Project()->configurations)
      for (auto& [name, entry] : configuration.entries) {
        entry.attributes.Set("Rate per Hour", zohost::Value::Number(n += 1, "KG/H"));
        entry.attributes.Set("Cost per Hour", zohost::Value::Number(n / 3));
      }
    state.ResumeTiming();
    session->Commit();
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
  fs::remove(store);
  PerEntry(state, entries);
}
BENCHMARK(BM_CommitARun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
