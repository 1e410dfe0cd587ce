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

TEST_P(NewtonFarStart3PL, EndsConvergedAtTheMaximum) {
  const unsigned seed = GetParam();
  std::vector<TrueItem> items;
  SeededUniform u{seed};
  for (int j = 0; j < 20; ++j) items.push_back({1.7 * (0.7 + 1.0 * u()), -2.0 + 4.0 * u(), 0.1 + 0.15 * u()});
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 2500}}, Metric::Logistic, 7100u + seed, 3, 21, -4.0, 4.0);
  const double sd = 0.5;
  std::fill(pb.ssd.begin(), pb.ssd.end(), sd);
  for (int j = 0; j < 10; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.slope[ju] = 0.05;
    pb.slots[ju] = (j % 2 ? -1.0 : 1.0) * 8.0;
  }
  CalibOptions o = cycle_options(0, 60, 0.0001);
  o.sprior = true;
  o.floating = true;
  o.no_adjust = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NewtonStopped), 0);

  // The penalised -2 log L over the items' slopes, intercepts and the
  // asymptotes the cycles left above 0 (those at 0 stay there: no prior
  // holds them off it).
  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  std::vector<double> at = item_parameters_with_asymptotes(d, pb);
  d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
    return floating_slope_penalty(d.sl, sd, q, grad);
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

}  // namespace
}  // namespace kvq::p2
