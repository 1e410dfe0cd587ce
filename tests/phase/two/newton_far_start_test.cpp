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
// EM cycles alone, without priors: the M-step's fit of such an item had
// information that was not positive (its terms across the asymptote take
// the counts right as they stand), its Newton step went against the
// gradient, and the cycles ended 47,000 and 78,000 above the maximum.
//
// Both end converged at the maximum of the penalised likelihood that a
// direct optimisation in the test finds from the generating values.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

class NewtonFarStart3PL : public ::testing::TestWithParam<unsigned> {};

// The prior S.D. of the slopes.
constexpr double kFarSlopeSd = 0.5;

// A job of `count` 3PL items (generating values from `seed`), one group of
// n, and the options of `newton` Newton cycles alone with the floating
// slope prior and no adjustment.
struct FarJob {
  std::vector<TrueItem> items;
  CalibProblem pb;
  CalibOptions o;
};
FarJob far_job(unsigned seed, int count, int n, unsigned data_seed, int newton) {
  FarJob f;
  SeededUniform u{seed};
  for (int j = 0; j < count; ++j) f.items.push_back({1.7 * (0.7 + 1.0 * u()), -2.0 + 4.0 * u(), 0.1 + 0.15 * u()});
  f.pb = generated_problem(f.items, {{0.0, 1.0, n}}, Metric::Logistic, data_seed, 3, 21, -4.0, 4.0);
  std::fill(f.pb.ssd.begin(), f.pb.ssd.end(), kFarSlopeSd);
  f.o = cycle_options(0, newton, 0.0001);
  f.o.sprior = true;
  f.o.floating = true;
  f.o.no_adjust = true;
  return f;
}

// The penalised -2 log L at the calibration's estimates (with the
// floating slope prior where `prior`), less its minimum over the items'
// slopes, intercepts and the asymptotes the cycles left above 0 (those at
// 0 stay there: no prior holds them off it), found from the generating
// values.
double above_the_maximum(const CalibProblem& pb, const std::vector<TrueItem>& items, bool prior) {
  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  std::vector<double> at = item_parameters_with_asymptotes(d, pb);
  if (prior)
    d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
      return floating_slope_penalty(d.sl, kFarSlopeSd, q, grad);
    };
  std::vector<std::size_t> free;
  for (std::size_t k = 0; k < at.size(); ++k) free.push_back(k);
  for (std::size_t j = 0; j < items.size(); ++j)
    if (pb.asym[j] == 0.0) std::erase(free, static_cast<std::size_t>(d.cs[j]));
  const FreePlaces fit{d, at, free};
  // From the generating values (intercept -a b).
  std::vector<double> truth;
  for (std::size_t k : free) {
    const std::size_t j = k / 3;
    truth.push_back(k % 3 == 0 ? items[j].a : k % 3 == 1 ? -items[j].a * items[j].b : items[j].c);
  }
  const double top = fit.minimum(truth);
  return d.value(at, nullptr) - top;
}

// Ten of the job's items started far off.
void start_far(CalibProblem& pb) {
  for (int j = 0; j < 10; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.slope[ju] = 0.05;
    pb.slots[ju] = (j % 2 ? -1.0 : 1.0) * 8.0;
  }
}

TEST_P(NewtonFarStart3PL, EndsConvergedAtTheMaximum) {
  const unsigned seed = GetParam();
  FarJob f = far_job(seed, 20, 2500, 7100u + seed, 60);
  CalibProblem& pb = f.pb;
  start_far(pb);
  Cycles obs;
  const CalibSummary s = calibrate_unreported(f.o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NewtonStopped), 0);
  EXPECT_LE(above_the_maximum(pb, f.items, true), 1.0e-3);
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
  FarJob f = far_job(seed, 20, 2500, 7100u + seed, 0);
  start_far(f.pb);
  f.o.cycles = 300;
  f.o.sprior = false;
  f.o.floating = false;
  struct EStepFigures : Cycles {
    std::vector<double> m2ll;
    void on_cycle(const CycleRecord& r, const CalibProblem& at) override {
      Cycles::on_cycle(r, at);
      if (r.kind != CycleRecord::Kind::EStep) return;
      DirectFit d{at, Metric::Logistic, {}, {}, {}, {}};
      m2ll.push_back(d.value(item_parameters_with_asymptotes(d, at), nullptr));
    }
  } obs;
  const CalibSummary s = calibrate_unreported(f.o, f.pb, obs);
  EXPECT_EQ(s.em, Ended::Converged);
  ASSERT_GE(obs.m2ll.size(), 2u);
  for (std::size_t k = 1; k < obs.m2ll.size(); ++k)
    EXPECT_LE(obs.m2ll[k], obs.m2ll[k - 1] + 2.0e-5 * 2500) << "E-step " << k + 1;
  EXPECT_LE(above_the_maximum(f.pb, f.items, false), 0.025);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EmFarStart3PL, ::testing::Values(9u, 11u));

// Items so far off that every examinee answers them at the lower asymptote
// (intercept -4,600, slope 0.05): Newton's change of such an item's
// intercept is some 1e11, and the intercepts' step limit cuts the item's
// change to 1e-11 of it, so that no trial of the step can lower the
// objective beyond the sums' rounding.  The cycles stop, and the stop names
// an item whose change the limits cut and by what factor: those estimates
// are far from the maximum (the test's own minimisation from the generating
// values).
TEST(NewtonFarStart3PL, AStopOnAStepTheLimitsCutNamesTheItem) {
  FarJob f = far_job(9u, 12, 1000, 7109u, 20);
  const std::vector<TrueItem>& items = f.items;
  CalibProblem& pb = f.pb;
  for (int j = 0; j < 6; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.slope[ju] = 0.05;
    pb.slots[ju] = -4600.0 - 30.0 * j;
    pb.asym[ju] = 1.0e-4;
  }
  Cycles obs;
  const CalibSummary s = calibrate_unreported(f.o, pb, obs);
  ASSERT_EQ(s.newton, Ended::NoImprovement);
  const CycleRecord* stop = nullptr;
  for (const CycleRecord& r : obs.recs)
    if (r.kind == CycleRecord::Kind::NewtonStopped) stop = &r;
  ASSERT_NE(stop, nullptr);
  ASSERT_EQ(stop->ints.size(), 1u);
  ASSERT_EQ(stop->values.size(), 1u);
  EXPECT_LT(stop->ints[0], 6);
  EXPECT_LT(stop->values[0], 1.0e-6);

  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  const std::vector<double> at = item_parameters_with_asymptotes(d, pb);
  d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
    return floating_slope_penalty(d.sl, kFarSlopeSd, q, grad);
  };
  std::vector<double> truth;
  for (std::size_t k = 0; k < at.size(); ++k) {
    const std::size_t j = k / 3;
    truth.push_back(k % 3 == 0 ? items[j].a : k % 3 == 1 ? -items[j].a * items[j].b : items[j].c);
  }
  const auto value = [&](const std::vector<double>& q, std::vector<double>* grad) { return d.value(q, grad); };
  EXPECT_GT(d.value(at, nullptr) - newton_minimum(value, truth), 100.0);
}

}  // namespace
}  // namespace kvq::p2
