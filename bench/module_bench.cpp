// The module alone: both class runs over a generated project already loaded
// into the host, reported per entry.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "op_cost.h"
#include "project_generator.h"
#include "zohost/host_objects.h"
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

void BM_ModuleBothClasses(benchmark::State& state) {
  SetUpHost();
  const auto entries = static_cast<std::size_t>(state.range(0));
  const auto project = zohost::MakeProject(opcost::GenerateProject(entries, 1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(api_op_cost_calc_total_cost_init(project.get(), 0, "COSTS", OP_COST_RAW_MATERIALS));
    benchmark::DoNotOptimize(api_op_cost_calc_total_cost_init(project.get(), 0, "COSTS", OP_COST_PRODUCTS));
    zohost::TakeUnitWarnings();
  }
  // Seconds per entry, both classes counted.
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(2 * entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModuleBothClasses)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
