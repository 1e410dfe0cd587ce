// One EM cycle of the calibration core (log-probability tables, E-step and
// M-step) on generated 2PL data: examinees x items x quadrature points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "common/text/report.h"
#include "two/engine/engine.h"
#include "two/reports/item_fit.h"

namespace {

using namespace kvq;

struct NullReport : common::Report {
  void write(common::Route, const common::Layout&, std::span<const common::Arg>, bool) override {}
  void write_free(common::Route, std::span<const common::Arg>) override {}
};
struct NullObserver : p2::CalibObserver {
  void on_cycle(const p2::CycleRecord&, const p2::CalibProblem&) override {}
};

// Generated data: abilities N(0, 1); 2PL in the logistic metric, or with
// `three` 3PL (asymptote 0.2) in the normal metric.  With `ngroup` groups
// the examinees come in equal runs of groups 1, 2, ...; under DRIFT the
// intercepts have two terms (design values 1 and g - 1).
p2::CalibProblem make(int examinees, int items, int nqpt, bool three = false, int ngroup = 1,
                      int model = p2::kOneGroup) {
  p2::CalibProblem pb;
  pb.nqpt = nqpt;
  pb.ngroup = ngroup;
  pb.model = model;
  pb.maxpower = model == p2::kDrift ? 2 : 1;
  pb.nmain = pb.nitt = items;
  pb.nparm = three ? 3 : 2;
  pb.resize();
  if (three)
    for (double& c : pb.asym) c = 0.2;
  if (model == p2::kDrift) {
    for (int g = 0; g < ngroup; ++g) pb.design[static_cast<std::size_t>(1 + ngroup * g)] = g - 1.0;
    pb.nterms.assign(static_cast<std::size_t>(items), 2);
  }
  double s = 0.0;
  for (int k = 0; k < nqpt; ++k) {
    const double x = -4.0 + 8.0 * k / (nqpt - 1);
    pb.X[static_cast<std::size_t>(k)] = x;
    pb.A[static_cast<std::size_t>(k)] = std::exp(-0.5 * x * x);
    s += pb.A[static_cast<std::size_t>(k)];
  }
  for (int k = 0; k < nqpt; ++k) pb.A[static_cast<std::size_t>(k)] /= s;
  for (int g = 1; g < ngroup; ++g)
    for (int k = 0; k < nqpt; ++k) {
      pb.X[static_cast<std::size_t>(k + nqpt * g)] = pb.X[static_cast<std::size_t>(k)];
      pb.A[static_cast<std::size_t>(k + nqpt * g)] = pb.A[static_cast<std::size_t>(k)];
    }
  std::mt19937_64 rng(12345);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<float> t(static_cast<std::size_t>(items), 1.0f), r(static_cast<std::size_t>(items));
  for (int e = 0; e < examinees; ++e) {
    const double th = z(rng);
    for (int j = 0; j < items; ++j) {
      const double a = 0.6 + 1.2 * ((j * 7) % items) / items, b = -2.0 + 4.0 * j / items;
      const double p = three ? 0.2 + 0.8 / (1.0 + std::exp(-1.7 * a * (th - b)))
                             : 1.0 / (1.0 + std::exp(-a * (th - b)));
      r[static_cast<std::size_t>(j)] = u(rng) < p ? 1.0f : 0.0f;
    }
    pb.data.add(1 + static_cast<int>(static_cast<long>(e) * ngroup / examinees), 1.0f, t, r);
  }
  return pb;
}

// A generated problem and its engine; range(3) is the thread count (0: one
// pass in examinee order; n: fixed chunks on n threads); `three`: 3PL data
// in the normal metric (the shape of the timed KVQ2 job).
struct Setup {
  explicit Setup(const benchmark::State& st, bool three = false)
      : pb(make(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)), static_cast<int>(st.range(2)),
                three)) {
    opt.chunked_sums = st.range(3) > 0;
    opt.threads = static_cast<int>(std::max<int64_t>(1, st.range(3)));
    if (three) {
      opt.metric = p2::Metric::Normal;
      opt.sprior = opt.gprior = true;
    }
  }
  p2::CalibProblem pb;
  p2::CalibOptions opt;
  NullReport rep;
  NullObserver obs;
};

template <bool Three>
void BM_EmCycle(benchmark::State& st) {
  Setup s(st, Three);
  p2::Engine en(s.opt, s.pb, s.obs, s.rep);
  for (auto _ : st) {
    ++s.pb.cycle;
    p2::LOGPQ(s.opt, s.pb);
    benchmark::DoNotOptimize(p2::ESTEP(en, false));
    p2::MSTEP(en);
  }
}
BENCHMARK(BM_EmCycle<true>)
    ->Name("BM_EmCycle3PL")
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({100000, 60, 20, 1})
    ->Args({100000, 60, 20, 8})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmCycle<false>)
    ->Name("BM_EmCycle")
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({10000, 40, 41, 0})
    ->Args({100000, 40, 41, 0})
    ->Args({100000, 40, 41, 8})
    ->Args({100000, 60, 20, 0})
    ->Args({100000, 60, 20, 8})
    ->Unit(benchmark::kMillisecond);

// The time per examinee of a pass over range(0) examinees.
void per_examinee(benchmark::State& st) {
  st.counters["per_examinee"] = benchmark::Counter(static_cast<double>(st.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

template <bool Three>
void BM_EStep(benchmark::State& st) {
  Setup s(st, Three);
  p2::Engine en(s.opt, s.pb, s.obs, s.rep);
  p2::LOGPQ(s.opt, s.pb);
  for (auto _ : st) benchmark::DoNotOptimize(p2::ESTEP(en, false));
  per_examinee(st);
}
BENCHMARK(BM_EStep<false>)
    ->Name("BM_EStep")
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({100000, 60, 20, 0})
    ->Args({100000, 60, 20, 1})
    ->Args({100000, 60, 20, 4})
    ->Args({100000, 60, 20, 8})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EStep<true>)
    ->Name("BM_EStep3PL")
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({100000, 60, 20, 1})
    ->Args({100000, 60, 20, 8})
    ->Unit(benchmark::kMillisecond);

// The E-step alone at the item parameters of twenty EM cycles, near those
// of the timed KVQ2 job's later cycles (the posteriors narrow, few lanes
// widened), 3PL data in the normal metric.
void BM_EStepFitted3PL(benchmark::State& st) {
  Setup s(st, true);
  p2::Engine en(s.opt, s.pb, s.obs, s.rep);
  for (int c = 0; c < 20; ++c) {
    ++s.pb.cycle;
    p2::LOGPQ(s.opt, s.pb);
    p2::ESTEP(en, false);
    p2::MSTEP(en);
  }
  p2::LOGPQ(s.opt, s.pb);
  for (auto _ : st) benchmark::DoNotOptimize(p2::ESTEP(en, false));
  per_examinee(st);
}
BENCHMARK(BM_EStepFitted3PL)
    ->Name("BM_EStepFitted3PL")
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({100000, 60, 20, 1})
    ->Args({100000, 60, 20, 8})
    ->Unit(benchmark::kMillisecond);

// The last Newton pass; `Joint`: the information as one joint matrix of
// every item's parameters (NFU above the test length) instead of item blocks.
template <bool Three, bool Joint = false>
void BM_NewtonPass(benchmark::State& st) {
  Setup s(st, Three);
  if (Joint) s.opt.nfull = 1000;
  p2::Engine en(s.opt, s.pb, s.obs, s.rep);
  p2::NewtonState ns;
  for (auto _ : st) {
    p2::LOGPQ(s.opt, s.pb);
    benchmark::DoNotOptimize(p2::NWTSTP(en, ns, true));
  }
  per_examinee(st);
}
BENCHMARK(BM_NewtonPass<true, true>)
    ->Name("BM_NewtonPassJoint3PL")
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({100000, 60, 20, 1})
    ->Args({100000, 60, 20, 8})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewtonPass<true>)
    ->Name("BM_NewtonPass3PL")
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({100000, 60, 20, 1})
    ->Args({100000, 60, 20, 8})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewtonPass<false>)
    ->Name("BM_NewtonPass")
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({10000, 40, 41, 0})
    ->Args({100000, 60, 20, 0})
    ->Args({100000, 60, 20, 8})
    ->Unit(benchmark::kMillisecond);

// The last Newton pass under DIF (range(4) 2) or DRIFT (3) over two
// groups of equal size, item blocks.
void BM_NewtonPassGroups(benchmark::State& st) {
  p2::CalibProblem pb = make(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)),
                             static_cast<int>(st.range(2)), false, 2, static_cast<int>(st.range(4)));
  p2::CalibOptions opt;
  opt.chunked_sums = st.range(3) > 0;
  opt.threads = static_cast<int>(std::max<int64_t>(1, st.range(3)));
  NullReport rep;
  NullObserver obs;
  p2::Engine en(opt, pb, obs, rep);
  p2::NewtonState ns;
  for (auto _ : st) {
    p2::LOGPQ(opt, pb);
    benchmark::DoNotOptimize(p2::NWTSTP(en, ns, true));
  }
  per_examinee(st);
}
BENCHMARK(BM_NewtonPassGroups)
    ->ArgNames({"examinees", "items", "points", "threads", "model"})
    ->Args({100000, 40, 20, 1, p2::kDif})
    ->Args({100000, 40, 20, 1, p2::kDrift})
    ->Unit(benchmark::kMillisecond);

// The trial of a Newton step: the likelihood alone, as the step forms it.
void BM_NewtonTrial(benchmark::State& st) {
  Setup s(st);
  p2::Engine en(s.opt, s.pb, s.obs, s.rep);
  for (auto _ : st) benchmark::DoNotOptimize(p2::newton_m2ll(en));
  per_examinee(st);
}
BENCHMARK(BM_NewtonTrial)
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({10000, 40, 41, 0})
    ->Args({100000, 60, 20, 0})
    ->Args({100000, 60, 20, 8})
    ->Unit(benchmark::kMillisecond);

// A whole calibration of 3PL data in the normal metric: 20 EM cycles at
// most, 2 Newton cycles and the last pass, with the default priors on slopes
// and asymptotes.
void BM_Calibrate3PL(benchmark::State& st) {
  p2::CalibProblem base = make(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)),
                               static_cast<int>(st.range(2)), true);
  p2::CalibOptions opt;
  opt.metric = p2::Metric::Normal;
  opt.sprior = opt.gprior = true;
  opt.chunked_sums = st.range(3) > 0;
  opt.threads = static_cast<int>(std::max<int64_t>(1, st.range(3)));
  NullReport rep;
  NullObserver obs;
  p2::CalibSummary sum;
  for (auto _ : st) {
    st.PauseTiming();
    p2::CalibProblem pb = base;
    st.ResumeTiming();
    sum = p2::calibrate(opt, pb, obs, rep);
  }
  st.counters["em_cycles"] = sum.em_cycles;
}
BENCHMARK(BM_Calibrate3PL)
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({100000, 60, 20, 0})
    ->Args({100000, 60, 20, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The item fit pass after the cycles (EAPs, intervals, counts and
// chi-squares, 9 intervals) on the generated 3PL data, its expected counts
// from one E-step.
void BM_ItemFit3PL(benchmark::State& st) {
  Setup s(st, true);
  p2::Engine en(s.opt, s.pb, s.obs, s.rep);
  p2::LOGPQ(s.opt, s.pb);
  p2::ESTEP(en, false);
  p2::FitOptions fo;
  fo.metric = p2::Metric::Normal;
  fo.threads = s.opt.threads;
  for (auto _ : st) benchmark::DoNotOptimize(p2::ITMFIT(s.rep, s.pb, fo, {}, {}, {}).item);
}
BENCHMARK(BM_ItemFit3PL)
    ->ArgNames({"examinees", "items", "points", "threads"})
    ->Args({100000, 60, 20, 1})
    ->Args({100000, 60, 20, 8})
    ->Unit(benchmark::kMillisecond);

}  // namespace
