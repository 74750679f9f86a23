// The module alone: both class runs over a generated project already loaded
// into the host, reported per entry.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "op_cost.h"
#include "project_generator.h"
#include "unit32.h"
#include "zohost/host_objects.h"
#include "zohost/run_record.h"
#include "zohost/services.h"

namespace {

// The host the module runs in: messages dropped, system data in memory,
// reports written into a scratch folder.
void SetUpHost() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/op_cost_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
  zohost::SetMessageSink([](const std::string&) {});
  zohost::SetInstallDir("SystemCacheDir", "/bench/system");
  auto system = std::make_shared<zohost::SystemDatabase>();
  for (const char* units : {"KG/H", "LB/H", "T/D", "M3/H", "CFH", "GPM", "BBL/D", "BTU/H", "KW", "MMBTU/H"})
    system->objects["Specification Units Object"].Set(units, zohost::Value::Text(units));
  zohost::RegisterSystemDatabase("/bench/system/QJPROP", system);
}

// range(1): 0 the host records nothing, 1 it records what op-cost run
// always records (failures and messages), 2 everything (--explain).
void BM_ModuleBothClasses(benchmark::State& state) {
  SetUpHost();
  const auto entries = static_cast<std::size_t>(state.range(0));
  const int recording = static_cast<int>(state.range(1));
  const auto project = zohost::MakeProject(opcost::GenerateProject(entries, 1));
  for (auto _ : state) {
    if (recording > 0) zohost::StartRecording(recording == 2);
    benchmark::DoNotOptimize(api_op_cost_calc_total_cost_init(project.get(), 0, "COSTS", OP_COST_RAW_MATERIALS));
    benchmark::DoNotOptimize(api_op_cost_calc_total_cost_init(project.get(), 0, "COSTS", OP_COST_PRODUCTS));
    if (recording > 0) benchmark::DoNotOptimize(zohost::StopRecording());
    zohost::TakeUnitWarnings();
  }
  // Seconds per entry, both classes counted.
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(2 * entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModuleBothClasses)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor to hold the module's figure against: per entry, what any
// costing of it must at least do. One lookup of its name in a hash table
// of all the entries, one units conversion whose texts were seen before,
// and one report row formatted into a growing text. Same entry counts and
// the same per-entry counter as BM_ModuleBothClasses.
void BM_PerEntryFloor(benchmark::State& state) {
  SetUpHost();
  const auto entries = static_cast<std::size_t>(state.range(0));
  const std::size_t count = 2 * entries;
  std::vector<std::string> names;
  std::unordered_map<std::string, std::size_t> index;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back("ENTRY-" + std::to_string(i));
    index.emplace(names.back(), i);
  }
  char message[256] = {};
  double warm = 1;
  units_adjust("KG/H", "LB/H", &warm, &warm, message, "", "b");
  std::string rows;
  for (auto _ : state) {
    rows.clear();
    double total = 0;
    for (const auto& name : names) {
      const auto found = index.find(name);
      double rate = static_cast<double>(found->second) + 0.5;
      units_adjust("KG/H", "LB/H", &rate, &rate, message, "", "b");
      total += rate;
      char row[512];
      const int length = std::snprintf(row, sizeof row, "\"%s\", \"%s\",  %f, \"%s\", \"%s\", %f\n", name.c_str(),
                                       "Mass, Liquid", rate, "LB", "LB/H", rate * 0.25);
      rows.append(row, static_cast<std::size_t>(length));
    }
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(rows.data());
  }
  units_close();
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PerEntryFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
