// The groups' means and S.D.s as parameters of the Newton step, on a small
// generated job (fixed seed): a change of a mean beyond its bound is cut
// before the items take their share of it, so that the step, cut or
// halved, moves items and moments along one line and still lowers -2 log L.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Two groups of 600 take twelve items; the second group lies 2.5 above the
// first.  One EM cycle leaves its mean far short, and the first Newton
// step wants to move it by more than the bound (the points' range over 8,
// here 1).
TEST(NewtonMoments, ChangeBeyondItsBoundIsCutBeforeTheItemsShare) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 12; ++j) items.push_back({0.8 + 0.1 * (j % 5), -1.5 + 0.4 * j, 0.0});
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 600}, {2.5, 1.0, 600}}, Metric::Logistic, 3141u, 2, 31, -4.0, 4.0);
  CalibOptions o = cycle_options(1, 20, 0.0001);
  o.ref = 1;
  o.normal_latent = true;
  o.empirical = true;
  o.sprior = false;
  o.no_adjust = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  const std::vector<double> change = obs.newton_changes();
  ASSERT_GE(change.size(), 2u);
  // The first step, its mean change cut to the bound 1 (8 / 8), is taken
  // whole: items and moments move along one line (with the items' share of
  // the uncut change the step had to be halved).
  EXPECT_DOUBLE_EQ(change[0], 1.0);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NewtonStopped), 0);
  EXPECT_NEAR(pb.mu[1], 2.5, 0.3);
}

}  // namespace
}  // namespace kvq::p2
