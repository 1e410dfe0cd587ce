// Scoring speed: every examinee of a sample scored on one test by EAP, ML
// and MAP, the way the scoring pass calls the routines (EAP one examinee at a
// time, scratch sized once; ML and MAP side by side in lanes).  Arguments:
// examinees, items, then quadrature points (EAP) or 1 for MAP (Newton).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "three/scoring/eap_scoring.h"
#include "three/scoring/ml_scoring.h"

namespace {

using kvq::common::Metric;

// Items and 0/1 responses drawn once from a fixed seed: slopes 0.6 .. 2.0,
// thresholds -2 .. 2, lower asymptotes `guess`, abilities standard normal.
struct Sample {
  std::vector<double> c, a, g;
  std::vector<std::uint8_t> responses;  // examinee after examinee
  int n;

  Sample(int examinees, int items, double guess = 0.0) : n(items) {
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> slope(0.6, 2.0), threshold(-2.0, 2.0);
    std::normal_distribution<double> ability(0.0, 1.0);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    for (int i = 0; i < items; ++i) {
      a.push_back(slope(rng));
      c.push_back(-a.back() * threshold(rng));
      g.push_back(guess);
    }
    responses.resize(static_cast<std::size_t>(examinees) * items);
    for (int e = 0; e < examinees; ++e) {
      const double theta = ability(rng);
      for (int i = 0; i < items; ++i) {
        const double p =
            guess + (1.0 - guess) * kvq::common::logistic_of(a[i] * theta + c[i], Metric::Normal);
        responses[static_cast<std::size_t>(e) * items + i] = draw(rng) < p ? 1 : 0;
      }
    }
  }
  kvq::p3::ItemParams params() const { return {c, a, g}; }
  // Examinee e's right values into `right`.
  void load(std::size_t e, std::vector<float>& right) const {
    const std::uint8_t* r = responses.data() + e * n;
    for (int i = 0; i < n; ++i) right[i] = r[i];
  }
  std::size_t examinees() const { return responses.size() / n; }
};

void BM_ScoreEap(benchmark::State& state) {
  const Sample sample(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int nq = static_cast<int>(state.range(2));
  const int len = sample.n;
  const int code = 0;
  const double pmn = 0.0, psd = 1.0;
  kvq::p3::EapPriorSettings s;
  s.nq = {&nq, 1};
  s.length = {&len, 1};
  s.pmn = {&pmn, 1};
  s.psd = {&psd, 1};
  const kvq::p3::EapTables tab =
      kvq::p3::EAPSET(s, sample.params(), {&code, 1}, kvq::p3::ItemInGroup{}, Metric::Normal);
  std::vector<float> tried(len, 1.0f), right(len);
  std::vector<double> work(nq), combined(nq, 0.0), by_group(nq, 0.0);
  const kvq::p3::EapOptions opt{false, 0, Metric::Normal};
  for (auto _ : state) {
    double total = 0.0;
    for (std::size_t e = 0; e < sample.examinees(); ++e) {
      sample.load(e, right);
      const auto r = kvq::p3::EAPSCR(sample.params(), tried, right, tab.points(1, 1),
                                     tab.weights(1, 1), tab.log_p_block(1, 1),
                                     tab.log_q_block(1, 1), kvq::p3::ItemInGroup{}, 1, 1.0f, opt,
                                     work, combined, by_group);
      total += r.theta;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sample.examinees()));
}

// ML (third argument 0) or MAP (1), or ML under the three-parameter model
// with lower asymptotes 0.2 (2), kNewtonLanes examinees at a time as the
// scoring pass takes them.
void BM_ScoreNewton(benchmark::State& state) {
  const bool three_param = state.range(2) == 2;
  const Sample sample(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                      three_param ? 0.2 : 0.0);
  const int len = sample.n;
  constexpr std::size_t kLanes = kvq::p3::kNewtonLanes;
  const std::vector<float> tried(len, 1.0f);
  std::vector<std::vector<float>> right(kLanes, std::vector<float>(len));
  kvq::p3::NewtonOptions opt;
  opt.metric = Metric::Normal;
  opt.map = state.range(2) == 1;
  std::array<kvq::p3::NewtonLane, kLanes> lanes;
  std::array<kvq::p3::NewtonScore, kLanes> out;
  for (auto _ : state) {
    double total = 0.0;
    for (std::size_t e = 0; e < sample.examinees(); e += kLanes) {
      const std::size_t m = std::min(kLanes, sample.examinees() - e);
      for (std::size_t l = 0; l < m; ++l) {
        sample.load(e + l, right[l]);
        lanes[l] = kvq::p3::NewtonLane{tried, right[l], opt, len};
      }
      kvq::p3::NEWTSC_lanes(sample.params(), three_param, std::span(lanes).first(m),
                            std::span(out).first(m));
      for (std::size_t l = 0; l < m; ++l) total += out[l].theta;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sample.examinees()));
}

BENCHMARK(BM_ScoreEap)
    ->Args({100000, 40, 10})
    ->Args({100000, 40, 61})
    ->Args({100000, 60, 61})
    ->Args({1000000, 60, 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreNewton)
    ->Args({100000, 60, 0})
    ->Args({100000, 60, 1})
    ->Args({100000, 60, 2})
    ->Args({1000000, 60, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
