// With the items held, -2 log L is convex in a histogram's weights, and
// where the abilities leave a gap or a tail empty its minimum lies on the
// edge of the simplex, with weights at 0.  The cycles' checks (one update's
// gain, moving weight to one point, the Newton model) see a few
// ten-thousandths of what the weights gain on their way there, so runs
// said "converged" above the weights' maximum.  Generated here (fixed
// seeds): one group of skewed abilities, no one below -1, so that the
// lowest points' weights go to 0; 2PL, the normal metric, the histogram
// estimated.  A run that says converged must be within 0.01 per 1,000
// examinees of the maximum over the weights with its own items held,
// which the test finds by its own sums: EM updates of the weights alone,
// many of them, from the run's end (they approach it from above, so the
// gap found is no more than the gap there is).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;


struct WeightsCase {
  const char* name;
  int newton;  // Newton cycles allowed after the EM cycles
  double crit;
  bool priors;  // the threshold and slope priors, floating
  unsigned seed;
  int items = 20;
  int examinees = 1200;
  bool normal = false;  // abilities N(0, 1), not skewed
};

// Items of spread thresholds (twenty, or as many as `ni`), examinees whose
// abilities are skewed (Exp(1) - 1, no one below -1) or, `normal`, N(0, 1);
// the normal metric.
CalibProblem skewed_job(unsigned seed, int ni = 20, int n = 1200, bool normal = false) {
  std::vector<TrueItem> items;
  for (int j = 0; j < ni; ++j) items.push_back({0.7 + 0.05 * j, -2.0 + 4.0 * ((j * 7) % 20) / 19.0, 0.0});
  std::mt19937_64 rng(seed);
  std::exponential_distribution<double> ex(1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> nd(0.0, 1.0);
  CalibData data;
  data.nitems = ni;
  const auto nu = static_cast<std::size_t>(ni);
  std::vector<float> t(nu, 1.0f), r(nu);
  for (int e = 0; e < n; ++e) {
    const double th = normal ? nd(rng) : ex(rng) - 1.0;
    for (std::size_t j = 0; j < nu; ++j) r[j] = u(rng) < prob(items[j], th, Metric::Normal) ? 1.0f : 0.0f;
    data.add(1, 1.0f, t, r);
  }
  return make_problem(std::move(data), 1, 2, 21, -4.0, 4.0);
}

// Each examinee's likelihood at each point of the group, the items as they
// stand (2PL, the normal metric).
std::vector<double> normal_metric_likelihoods(const CalibProblem& pb) {
  const int nq = pb.nqpt, ni = pb.nitt;
  std::vector<double> L(static_cast<std::size_t>(pb.data.count() * nq));
  for (int e = 0; e < pb.data.count(); ++e)
    for (int k = 0; k < nq; ++k) {
      double l = 1.0;
      const double x = pb.X[static_cast<std::size_t>(k)];
      for (int j = 0; j < ni; ++j) {
        const double p = 1.0 / (1.0 + std::exp(-1.7 * (pb.slope[static_cast<std::size_t>(j)] * x + pb.slots[static_cast<std::size_t>(j)])));
        l *= pb.data.right(e, j) > 0.5f ? p : 1.0 - p;
      }
      L[static_cast<std::size_t>(e * nq + k)] = l;
    }
  return L;
}

// -2 log L over every point of the run's items with weights A, by the
// test's own sums, from each examinee's likelihood at the points (L).
double weights_m2ll(const std::vector<double>& L, const std::vector<double>& A, int n) {
  const std::size_t nq = A.size();
  double ll = 0.0;
  for (int e = 0; e < n; ++e) {
    double m = 0.0;
    for (std::size_t k = 0; k < nq; ++k) m += A[k] * L[static_cast<std::size_t>(e) * nq + k];
    ll += std::log(m);
  }
  return -2.0 * ll;
}

// The least -2 log L over the weights with the items held: EM updates of
// the weights alone (each examinee's posterior, averaged), which never
// raise it, from the weights A until they change it by no more than 1e-9
// (or 20,000 updates).
double weights_minimum(const std::vector<double>& L, std::vector<double> A, int n) {
  const std::size_t nq = A.size();
  double last = weights_m2ll(L, A, n);
  for (int it = 0; it < 20000; ++it) {
    std::vector<double> next(nq, 0.0);
    for (int e = 0; e < n; ++e) {
      const double* l = L.data() + static_cast<std::size_t>(e) * nq;
      double m = 0.0;
      for (std::size_t k = 0; k < nq; ++k) m += A[k] * l[k];
      for (std::size_t k = 0; k < nq; ++k) next[k] += A[k] * l[k] / m / n;
    }
    A = next;
    const double now = weights_m2ll(L, A, n);
    if (last - now < 1.0e-9) return now;
    last = now;
  }
  return last;
}

class HistogramWeightsMaximum : public ::testing::TestWithParam<WeightsCase> {};

TEST_P(HistogramWeightsMaximum, ConvergedIsWithinTheMarkOfTheWeightsMaximum) {
  const WeightsCase& wc = GetParam();
  CalibProblem pb = skewed_job(wc.seed, wc.items, wc.examinees, wc.normal);
  CalibOptions o = cycle_options(wc.newton >= 1 ? 50 : 300, wc.newton, wc.crit);
  o.empirical = true;
  o.no_adjust = true;
  o.metric = Metric::Normal;
  o.tprior = o.sprior = o.floating = wc.priors;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  const bool converged = wc.newton >= 1 ? s.newton == Ended::Converged : s.em == Ended::Converged;
  // Newton cycles reach the maximum and say so; EM cycles alone may run
  // out short of it, but then do not say they converged.
  if (wc.newton >= 1) {
    EXPECT_TRUE(converged);
  }
  const int n = pb.data.count();
  const std::vector<double> L = normal_metric_likelihoods(pb);
  const double here = weights_m2ll(L, pb.A, n);
  const double best = weights_minimum(L, pb.A, n);
  if (converged) {
    EXPECT_LE(here - best, 1.0e-5 * n) << "at the end " << here << ", weights' maximum " << best;
  }
}

// Each said "converged" above the weights' maximum: by 0.018 (EM cycles
// under the threshold and slope priors) and 0.026 (EM cycles, no prior).
// On four items (abilities N(0, 1)) the likelihoods of neighbouring points
// are all but proportional: the weights' Newton step was many times the
// weights, cut at once by a small weight it took to 0, and the search gave
// up there and found no gain; the run said converged 0.36 above.
INSTANTIATE_TEST_SUITE_P(Runs, HistogramWeightsMaximum,
                         ::testing::Values(WeightsCase{"EmCyclesPriors", 0, 0.0001, true, 2u},
                                           WeightsCase{"EmCycles", 0, 0.0001, false, 9u},
                                           WeightsCase{"EmCyclesFourItemsPriors", 0, 0.0001, true, 4u, 4, 3000, true}),
                         [](const ::testing::TestParamInfo<WeightsCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::p2
