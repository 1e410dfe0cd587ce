// The layout engine on its two hot paths, beside gfortran's formatted I/O on
// the same work (bench/layout_bench.f90, run by bench/run_fortran_compare.sh):
//   - writing 10^6 single-precision values with F10.5, ten to a line, to a file;
//   - reading 10^5 response records of a 5-character identification and 60
//     one-character responses with (5A1,1X,60A1) from a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/text/layout.h"

namespace {

using namespace kvq::common;

constexpr int kValues = 1000000;
constexpr int kRecords = 100000;

std::vector<float> values() {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<float> u(-100.0f, 100.0f);
  std::vector<float> v(kValues);
  for (auto& x : v) x = u(gen);
  return v;
}

// Lines to a file, as a listing unit writes them.
class FileSink : public LineSink {
 public:
  explicit FileSink(const char* path) : f_(std::fopen(path, "w")) {}
  ~FileSink() override { std::fclose(f_); }
  void put_line(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), f_);
    std::fputc('\n', f_);
  }

 private:
  std::FILE* f_;
};

// Records from a file, one line at a time, into the caller's buffer.
class FileSource : public RecordSource {
 public:
  explicit FileSource(const std::string& path) : f_(std::fopen(path.c_str(), "r")) {}
  ~FileSource() override {
    std::fclose(f_);
    std::free(line_);
  }
  bool next_record(std::string& rec) override {
    const ssize_t n = ::getline(&line_, &cap_, f_);
    if (n < 0) return false;
    rec.assign(line_, static_cast<std::size_t>(n > 0 && line_[n - 1] == '\n' ? n - 1 : n));
    return true;
  }

 private:
  std::FILE* f_;
  char* line_ = nullptr;
  std::size_t cap_ = 0;
};

void BM_WriteF10_5_TenPerLine(benchmark::State& state) {
  const auto v = values();
  const Layout& layout = Layout::get("(10F10.5)");
  std::vector<Arg> args(v.begin(), v.begin() + 10);
  for (auto _ : state) {
    FileSink sink("/dev/null");
    RecordLine line;
    for (int i = 0; i < kValues; i += 10) {
      for (int k = 0; k < 10; ++k) args[k] = Arg(v[i + k]);
      write_formatted(layout, args, line, sink);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_WriteF10_5_TenPerLine)->Unit(benchmark::kMillisecond);

void BM_WriteF10_5_AllInOneWrite(benchmark::State& state) {
  // one write of all values: the layout reverts every ten values
  const auto v = values();
  const std::vector<Arg> args(v.begin(), v.end());
  const Layout& layout = Layout::get("(10F10.5)");
  for (auto _ : state) {
    FileSink sink("/dev/null");
    RecordLine line;
    write_formatted(layout, args, line, sink);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_WriteF10_5_AllInOneWrite)->Unit(benchmark::kMillisecond);

// A listing line as the report routines write it: the layout found in the
// cache by its text on every line.
void BM_ListingLineThroughCache(benchmark::State& state) {
  const auto v = values();
  for (auto _ : state) {
    FileSink sink("/dev/null");
    RecordLine line;
    for (int i = 0; i < kValues; i += 4) {
      const Arg args[] = {"ITEM0001", v[i], v[i + 1], v[i + 2], v[i + 3]};
      write_formatted(Layout::get("(1X,A8,1X,4(F8.3,1X))"), args, line, sink);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ListingLineThroughCache)->Unit(benchmark::kMillisecond);

const std::string& response_file() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "kvq_bench_responses.dat").string();
    std::FILE* f = std::fopen(p.c_str(), "w");
    std::mt19937 gen(7);
    for (int r = 0; r < kRecords; ++r) {
      std::fprintf(f, "%05d ", r % 100000);
      for (int i = 0; i < 60; ++i) std::fputc('0' + static_cast<int>(gen() % 4), f);
      std::fputc('\n', f);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

void read_responses(benchmark::State& state, int cell) {
  const Layout& layout = Layout::get("(5A1,1X,60A1)");
  std::vector<char> id(5 * static_cast<std::size_t>(cell)), resp(60 * static_cast<std::size_t>(cell));
  const Target targets[] = {Target::chars(id.data(), cell, 5), Target::chars(resp.data(), cell, 60)};
  const std::string& path = response_file();
  for (auto _ : state) {
    FileSource src(path);
    int n = 0;
    while (read_formatted(layout, targets, src).ok()) ++n;
    if (n != kRecords) state.SkipWithError("wrong record count");
    benchmark::DoNotOptimize(resp.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ReadResponses_OneCharCells(benchmark::State& state) { read_responses(state, 1); }
void BM_ReadResponses_FourCharCells(benchmark::State& state) { read_responses(state, 4); }
BENCHMARK(BM_ReadResponses_OneCharCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadResponses_FourCharCells)->Unit(benchmark::kMillisecond);

}  // namespace
