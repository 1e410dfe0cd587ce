// Newton cycles alone (no EM cycle before them) from starts far off: ten of
// twenty 3PL items at slope 0.05 with intercepts alternately +8 and -8,
// one group of 2,500, the floating slope prior, no asymptote prior, the
// logistic metric (fixed seeds).  An item at intercept -8 answers as its
// lower asymptote for everyone: its intercept's information there is next
// to nothing (e^2d), and the trust region's norm, which weighs each change
// by the square root of its information, let the intercept run off (to
// -263, a change of 2e13 in one step) and the cycles ended "NO NEWTON STEP
// LOWERS" 10,000 to 23,000 above the maximum.  They end converged at the
// maximum of the penalised likelihood that a direct optimisation in the
// test finds from the generating values.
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

TEST_P(NewtonFarStart3PL, EndsConvergedAtTheMaximum) {
  const unsigned seed = GetParam();
  FarJob f = far_job(seed, 20, 2500, 7100u + seed, 60);
  const std::vector<TrueItem>& items = f.items;
  CalibProblem& pb = f.pb;
  for (int j = 0; j < 10; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.slope[ju] = 0.05;
    pb.slots[ju] = (j % 2 ? -1.0 : 1.0) * 8.0;
  }
  Cycles obs;
  const CalibSummary s = calibrate_unreported(f.o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NewtonStopped), 0);

  // The penalised -2 log L over the items' slopes, intercepts and the
  // asymptotes the cycles left above 0 (those at 0 stay there: no prior
  // holds them off it).
  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  std::vector<double> at = item_parameters_with_asymptotes(d, pb);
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
  const double here = d.value(at, nullptr);
  EXPECT_LE(here - top, 1.0e-3);
  for (int j = 0; j < 10; ++j) EXPECT_LT(std::fabs(pb.slots[static_cast<std::size_t>(j)]), 10.0) << "item " << j + 1;
}

INSTANTIATE_TEST_SUITE_P(Seeds, NewtonFarStart3PL, ::testing::Values(9u, 11u, 13u, 2u));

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
