// The units service: conversions whose units texts are already parsed
// (the common case within a run) and conversions that parse afresh.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "unit32.h"
#include "zohost/services.h"

namespace {

const char* const kPairs[][2] = {
    {"KG/H", "LB/H"}, {"USD/KG", "Cost/LB"}, {"M3/H", "CFH"}, {"MW", "MMBTU/H"},
    {"T/D", "LB/H"},  {"USD/MMBTU", "Cost/BTU"}, {"GPM", "CFH"}, {"KG/M3", "PCF"},
};

void BM_ConvertCached(benchmark::State& state) {
  char message[256];
  double value = 1;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& pair = kPairs[i++ % std::size(kPairs)];
    double v = value;
    units_adjust(pair[0], pair[1], &v, &v, message, "", "b");
    benchmark::DoNotOptimize(v);
  }
  units_close();
}
BENCHMARK(BM_ConvertCached);

// Every conversion after units_close parses both texts again.
void BM_ConvertUncached(benchmark::State& state) {
  char message[256];
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& pair = kPairs[i++ % std::size(kPairs)];
    double v = 1;
    units_adjust(pair[0], pair[1], &v, &v, message, "", "b");
    benchmark::DoNotOptimize(v);
    units_close();
  }
}
BENCHMARK(BM_ConvertUncached);

void BM_ConvertRefused(benchmark::State& state) {
  char message[256];
  for (auto _ : state) {
    double v = 1;
    units_adjust("KG/H", "BTU/H", &v, &v, message, "", "b");
    benchmark::DoNotOptimize(v);
    zohost::TakeUnitWarnings();
  }
  units_close();
}
BENCHMARK(BM_ConvertRefused);

}  // namespace
