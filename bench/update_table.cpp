// Start-up cost of the transition tables for both screen sizes.
#include <benchmark/benchmark.h>

#include "engine/update_table.h"

static void BM_UpdateTableBuild(benchmark::State& state) {
  const int w = 1024, h = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CUpdateTable t;
    t.Build(w, h);
    benchmark::DoNotOptimize(t.GetAngleTable());
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_UpdateTableBuild)->Arg(768)->Arg(576)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
