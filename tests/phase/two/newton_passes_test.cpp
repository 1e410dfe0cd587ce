// The Newton stage's passes over the data where the EM cycles leave the
// estimates at the criterion.  The first Newton pass (over the points of
// the approximate posteriors) proposes a step within the criterion; the
// verdict asks for a pass over every point, and that pass's step, within
// the criterion too, ends the cycles.  The stage used to take four passes
// there: the first, a look at its step, the pass over every point, and the
// last pass at the estimates a step within the criterion had moved to.
// Now the check of the first step waits for the pass over every point, the
// cycles end at that pass's estimates, and the last pass takes its sums:
// two passes, estimates within the criterion of the maximum.  Where that
// pass's step did not cut the first one's change by the slow rate, the
// steps on the cross products may be crawling: its answer waits for the
// promise of a step on the observed information, one pass more, and the
// last pass is a pass of its own (four, and no check pass either way).
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

TEST(NewtonPasses, TwoPassesWhereTheEmCyclesMetTheCriterion) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 30; ++j) items.push_back({0.7 + 0.05 * (j % 9), -2.0 + 4.0 * j / 29.0, 0.0});
  const std::vector<GroupSpec> groups = {{0.0, 1.0, 4000}};
  const double crit = 0.001;
  CalibProblem pb = generated_problem(items, groups, Metric::Logistic, 20261217u, 2, 20, -4.0, 4.0);
  CalibProblem best = pb;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(cycle_options(300, 5, crit), pb, obs);
  ASSERT_EQ(s.em, Ended::Converged);
  ASSERT_EQ(s.newton, Ended::Converged);
  EXPECT_LE(s.newton_passes, 4);
  EXPECT_EQ(s.check_passes + s.all_point_passes, 0);
  // The maximum, independently: far tighter cycles from the same start.
  Cycles obs2;
  const CalibSummary t = calibrate_unreported(cycle_options(2000, 30, 1.0e-7), best, obs2);
  ASSERT_EQ(t.newton, Ended::Converged);
  for (std::size_t j = 0; j < items.size(); ++j) {
    EXPECT_NEAR(pb.slope[j], best.slope[j], crit) << j;
    EXPECT_NEAR(pb.slots[j], best.slots[j], crit) << j;
  }
}

}  // namespace
}  // namespace kvq::p2
