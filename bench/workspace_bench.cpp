// Creating the workspaces of a phase program, as its command line sizes
// them: the cost of a large NUM= or CHAR= that a run does not use.  Arguments:
// NUM and CHAR, in units of 1024 locations.  The
// counter "resident_MB" is the memory the creation made resident.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>

#include "common/numerics/workspace.h"

namespace {

double resident_mb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1.0e6;
}

void BM_CreateWorkspace(benchmark::State& state) {
  const auto num = static_cast<std::int32_t>(state.range(0));
  const auto chr = static_cast<std::int32_t>(state.range(1));
  double grown = 0.0;
  for (auto _ : state) {
    kvq::common::Workspace ws;
    const double before = resident_mb();
    if (!ws.create(num * 1024, chr * 1024)) state.SkipWithError("workspace refused");
    // A run's first blocks: a few hundred locations of each view.
    benchmark::DoNotOptimize(ws.LW(10, 200)(1));
    benchmark::DoNotOptimize(ws.CW8(6, 200).data());
    grown = resident_mb() - before;
  }
  state.counters["resident_MB"] = grown;
}
BENCHMARK(BM_CreateWorkspace)->Args({2000, 500})->Args({200000, 500})->Args({2000, 100000})->Unit(benchmark::kMillisecond);

}  // namespace
