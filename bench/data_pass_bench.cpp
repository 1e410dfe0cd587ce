// The data pass in process: RDOBS over generated response records (one
// form, one group, one-character responses, answer key "1"), writing the
// master data file, then the sample and the item statistics.  Arguments:
// examinees, items.  The whole-program timing with peak memory is
// bench/run_data_pass.sh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <cstdlib>
#include <stdexcept>
#include <sstream>
#include <string>

#include "one/data/data_pass.h"
#include "one/data/item_statistics.h"
#include "one/data/mfsamp.h"

namespace {

namespace fs = std::filesystem;
using namespace kvq;

// The folder of the benchmark's files: KVQ_BENCH_DIR, else the temporary
// folder.
fs::path bench_dir() {
  const char* d = std::getenv("KVQ_BENCH_DIR");
  return d != nullptr ? fs::path(d) : fs::temp_directory_path();
}

// The records of `n` examinees on `items` items, made once per size by the
// generator that sits beside this program.
std::string data_file(long n, int items) {
  const fs::path p = bench_dir() / ("kvq_bench_" + std::to_string(n) + "x" + std::to_string(items) + ".dat");
  if (fs::exists(p)) return p.string();
  const fs::path gen = fs::read_symlink("/proc/self/exe").parent_path() / "gen_responses";
  const std::string cmd = "'" + gen.string() + "' " + std::to_string(n) + " " +
                          std::to_string(items) + " > '" + p.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
  return p.string();
}

struct Job {
  std::ostringstream console;
  p1::RunContext cx{console};
  p1::ItemDesign design;
  p1::ItemKeys keys;

  Job(const std::string& data, int items, const fs::path& dir) {
    cx.units.open_text(55, (dir / "bench.PH1").string(), common::How::Replace);
    cx.units.set_listing(55);
    p1::RUNPAR& rp = cx.RUNPAR;
    rp.NTEST = rp.NMAIN = 1;
    rp.NTOTAL = rp.NITEMS = items;
    rp.NIDCHAR = 8;
    rp.NPARM = 2;
    rp.NSAMPLE = 3000;
    rp.ISEED = 1048593;
    cx.FILUNT.LISTUNIT = 55;
    cx.FILUNT.DATATYPE = 1;
    cx.units.open_text(15, data, common::How::Existing);
    cx.FILUNT.DFUNIT = 15;
    cx.FILNAM.DFNAME = data;
    cx.units.open_records(1, (dir / "mf.dat").string(), common::How::Replace);
    cx.units.open_records(11, (dir / "cf.dat").string(), common::How::Replace);
    cx.FILUNT.MFUNIT = 1;
    cx.FILUNT.CFUNIT = 11;
    cx.FILNAM.MFNAME = "mf.dat";
    cx.FILNAM.CFNAME = "cf.dat";
    design.test_names = {"BENCH   "};
    design.test_len = {items};
    design.variant_follows = {0};
    design.group_names = {"        "};
    for (int j = 1; j <= items; ++j) {
      char name[16];
      std::snprintf(name, sizeof name, "I%07d", j);
      design.item_names.emplace_back(name);
      design.form_pos.push_back(j);
    }
    design.takes.assign(static_cast<std::size_t>(items), 1);
    design.positions = design.nto = items;
    keys.reset(items, false, false);
  }
};

void BM_DataPass(benchmark::State& state) {
  const long n = state.range(0);
  const int items = static_cast<int>(state.range(1));
  const std::string data = data_file(n, items);
  const fs::path dir = bench_dir() / "kvq_bench_run";
  fs::create_directories(dir);
  const common::Layout format("(8A1,1X," + std::to_string(items) + "A1)");
  const std::vector<float> b(static_cast<std::size_t>(items), 0.0f), a(b.size(), 1.0f);
  for (auto _ : state) {
    // The run context (its workspace) is made outside the timing.
    state.PauseTiming();
    auto job = std::make_unique<Job>(data, items, dir);
    state.ResumeTiming();
    p1::RDOBS(job->cx, format, job->design, job->keys, b, a);
    benchmark::DoNotOptimize(job->cx.RUNPAR.NSUBJECT);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(n),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DataPass)->Args({100000, 100})->Args({1000000, 100})->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
