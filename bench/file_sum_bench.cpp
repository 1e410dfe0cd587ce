// The stamp of a data file (the sum that phases 1, 2 and 3 take over the
// master and calibration data files): bytes per second over a file of
// pseudo-random bytes in the page cache (55 MB: the calibration data of
// 100,000 examinees on 60 items).  Argument: the file's size in MB.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/formats/interface_file.h"

namespace {

namespace fs = std::filesystem;

// The folder of the benchmark's files: KVQ_BENCH_DIR, else the temporary
// folder.
fs::path bench_dir() {
  const char* d = std::getenv("KVQ_BENCH_DIR");
  return d != nullptr ? fs::path(d) : fs::temp_directory_path();
}

void BM_FileSum(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const fs::path p = bench_dir() / ("kvq_bench_sum_" + std::to_string(state.range(0)) + ".dat");
  {
    std::string data(bytes, '\0');
    std::mt19937_64 rng(11);
    for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
      const auto w = rng();
      data.replace(i, 8, reinterpret_cast<const char*>(&w), 8);
    }
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  std::int32_t sum = 0;
  for (auto _ : state) {
    sum ^= kvq::common::t99::file_sum(p.string());
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  fs::remove(p);
}
BENCHMARK(BM_FileSum)->Arg(55)->Unit(benchmark::kMillisecond);

}  // namespace
