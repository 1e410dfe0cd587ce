// The command-file reader on long statements: a >COMMENT of many lines and an
// >ITEMS statement whose names run over many lines; and the writer of a long
// name list (tens of thousands of names in runs the phases do not read
// back). Argument: the number of lines or items. The time should grow
// with them, not with their square.
#include <benchmark/benchmark.h>

#include <string>

#include "model/keyword_syntax.h"
#include "model/kvq_def.h"
#include "model/ui_services.h"

namespace {

std::string job(const std::string& comment, const std::string& items, int ntotal) {
  return "LONG JOB\r\nREADER BENCHMARK\r\n" + comment + ">GLOBAL NPArm = 2;\r\n>LENGTH NITems = (" +
         std::to_string(ntotal) + ");\r\n>INPUT NTOtal = " + std::to_string(ntotal) +
         ", NIDchar = 2;\r\n" + items + ">TEST1 TNAme = 'T';\r\n(2A1,1X,1A1)\r\n>CALIB ;\r\n>SCORE ;\r\n";
}

void BM_LongComment(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  std::string comment = ">COMMENT\r\n";
  for (int i = 0; i < lines; ++i) comment += "a line of the comment, number " + std::to_string(i) + "\r\n";
  const std::string text = job(comment, ">ITEMS ;\r\n", 1);
  kvq::model::ScopedMessageRecorder quiet;
  for (auto _ : state) {
    kvq::model::CKVQDef def;
    def.Parse(text);
    benchmark::DoNotOptimize(def.strComment.size());
  }
  state.SetComplexityN(lines);
}
BENCHMARK(BM_LongComment)->RangeMultiplier(4)->Range(5000, 80000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_LongStatement(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  std::string items = ">ITEMS INAmes = (";
  for (int i = 1; i <= lines; ++i) items += "N" + std::to_string(i) + (i < lines ? ",\r\n" : ");\r\n");
  const std::string text = job("", items, lines);
  kvq::model::ScopedMessageRecorder quiet;
  for (auto _ : state) {
    kvq::model::CKVQDef def;
    def.Parse(text);
    benchmark::DoNotOptimize(def.cmdItems.arrINames.size());
  }
  state.SetComplexityN(lines);
}
BENCHMARK(BM_LongStatement)->RangeMultiplier(4)->Range(5000, 80000)->Unit(benchmark::kMillisecond)->Complexity();

// Build Syntax's item names of a long test: the name runs are found in one
// pass (each name looked at a bounded number of times), also where a run is
// one the phases do not read back (names of nine characters, ITEM10000 on).
void BM_LongNameList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  kvq::model::NameVector names;
  for (int i = 0; i < n; ++i) names.push_back("ITEM" + std::to_string(10000 + i));
  for (auto _ : state) {
    std::string out;
    kvq::model::BuildNameVector(out, "INAmes", names, 7);
    benchmark::DoNotOptimize(out.size());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_LongNameList)->RangeMultiplier(4)->Range(2500, 40000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
