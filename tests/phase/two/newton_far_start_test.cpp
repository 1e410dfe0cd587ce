// Calibrations from starts far off: ten of twenty 3PL items at slope 0.05
// with intercepts alternately +8 and -8, one group of 2,500, no asymptote
// prior, the logistic metric (fixed seeds).
//
// Newton cycles alone (no EM cycle before them), under the floating slope
// prior: an item at intercept -8 answers as its lower asymptote for
// everyone: its intercept's information there is next to nothing (e^2d),
// and the trust region's norm, which weighs each change by the square root
// of its information, let the intercept run off (to -263, a change of 2e13
// in one step) and the cycles ended "NO NEWTON STEP LOWERS" 10,000 to
// 23,000 above the maximum.
//
// EM cycles alone: the M-step's item fit at such an item had information
// that was not positive (its terms across the asymptote take the counts
// right as they stand), its Newton step went against the gradient, and the
// cycles swung (largest change 15 a cycle) and ended 138,000 above the
// maximum, -2 log L rising.
//
// Both end converged at the maximum of the penalised likelihood that a
// direct optimisation in the test finds from the generating values.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// The generating items of a seed, and the problem with ten items started
// far off.
std::vector<TrueItem> far_items(unsigned seed) {
  std::vector<TrueItem> items;
  SeededUniform u{seed};
  for (int j = 0; j < 20; ++j) items.push_back({1.7 * (0.7 + 1.0 * u()), -2.0 + 4.0 * u(), 0.1 + 0.15 * u()});
  return items;
}

CalibProblem far_problem(const std::vector<TrueItem>& items, unsigned seed) {
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 2500}}, Metric::Logistic, 7100u + seed, 3, 21, -4.0, 4.0);
  for (int j = 0; j < 10; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.slope[ju] = 0.05;
    pb.slots[ju] = (j % 2 ? -1.0 : 1.0) * 8.0;
  }
  return pb;
}

// The penalised -2 log L (the floating slope prior of S.D. sd where sd >
// 0) at the calibration's estimates, less its minimum over the items'
// slopes, intercepts and the asymptotes the cycles left above 0 (those at
// 0 stay there: no prior holds them off it), found from the generating
// values.
double above_the_maximum(const CalibProblem& pb, const std::vector<TrueItem>& items, double sd) {
  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  std::vector<double> at = item_parameters_with_asymptotes(d, pb);
  if (sd > 0.0)
    d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
      return floating_slope_penalty(d.sl, sd, q, grad);
    };
  std::vector<std::size_t> free;
  for (std::size_t k = 0; k < at.size(); ++k) free.push_back(k);
  for (std::size_t j = 0; j < items.size(); ++j)
    if (pb.asym[j] == 0.0) std::erase(free, static_cast<std::size_t>(d.cs[j]));
  auto full = [&](const std::vector<double>& q) {
    std::vector<double> p(at.size(), 0.0);
    for (std::size_t k = 0; k < free.size(); ++k) p[free[k]] = q[k];
    return p;
  };
  auto value = [&](const std::vector<double>& q, std::vector<double>* grad) {
    std::vector<double> g;
    const double v = d.value(full(q), grad ? &g : nullptr);
    if (grad) {
      grad->resize(free.size());
      for (std::size_t k = 0; k < free.size(); ++k) (*grad)[k] = g[free[k]];
    }
    return v;
  };
  // From the generating values (intercept -a b).
  std::vector<double> truth;
  for (std::size_t k : free) {
    const std::size_t j = k / 3;
    truth.push_back(k % 3 == 0 ? items[j].a : k % 3 == 1 ? -items[j].a * items[j].b : items[j].c);
  }
  const double top = newton_minimum(value, truth);
  return d.value(at, nullptr) - top;
}

class NewtonFarStart3PL : public ::testing::TestWithParam<unsigned> {};

TEST_P(NewtonFarStart3PL, EndsConvergedAtTheMaximum) {
  const unsigned seed = GetParam();
  const std::vector<TrueItem> items = far_items(seed);
  CalibProblem pb = far_problem(items, seed);
  const double sd = 0.5;
  std::fill(pb.ssd.begin(), pb.ssd.end(), sd);
  CalibOptions o = cycle_options(0, 60, 0.0001);
  o.sprior = true;
  o.floating = true;
  o.no_adjust = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NewtonStopped), 0);
  EXPECT_LE(above_the_maximum(pb, items, sd), 1.0e-3);
  for (int j = 0; j < 10; ++j) EXPECT_LT(std::fabs(pb.slots[static_cast<std::size_t>(j)]), 10.0) << "item " << j + 1;
}

INSTANTIATE_TEST_SUITE_P(Seeds, NewtonFarStart3PL, ::testing::Values(9u, 11u, 13u, 2u));

// EM cycles alone, without priors: -2 log L over every point (the test's
// own sums) at the estimates of every E-step the cycles take is no higher
// than at the one before (the M-step's fits each raise their expected
// complete-data log likelihood, and with it the likelihood; a step
// extrapolated from the cycles before may rise by what the examinees'
// moving point ranges may add, 2e-5 each), and the cycles end converged
// within 0.01 per 1,000 examinees of the maximum.
class EmFarStart3PL : public ::testing::TestWithParam<unsigned> {};

TEST_P(EmFarStart3PL, EveryCycleFallsToTheMaximum) {
  const unsigned seed = GetParam();
  const std::vector<TrueItem> items = far_items(seed);
  CalibProblem pb = far_problem(items, seed);
  CalibOptions o = cycle_options(300, 0, 0.0001);
  o.sprior = false;
  o.gprior = false;
  o.no_adjust = true;
  struct EStepFigures : Cycles {
    std::vector<double> m2ll;
    void on_cycle(const CycleRecord& r, const CalibProblem& at) override {
      Cycles::on_cycle(r, at);
      if (r.kind != CycleRecord::Kind::EStep) return;
      DirectFit d{at, Metric::Logistic, {}, {}, {}, {}};
      m2ll.push_back(d.value(item_parameters_with_asymptotes(d, at), nullptr));
    }
  } obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.em, Ended::Converged);
  ASSERT_GE(obs.m2ll.size(), 2u);
  for (std::size_t k = 1; k < obs.m2ll.size(); ++k)
    EXPECT_LE(obs.m2ll[k], obs.m2ll[k - 1] + 2.0e-5 * 2500) << "E-step " << k + 1;
  EXPECT_LE(above_the_maximum(pb, items, 0.0), 0.025);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EmFarStart3PL, ::testing::Values(9u, 11u));

}  // namespace
}  // namespace kvq::p2
