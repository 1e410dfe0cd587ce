// The Newton stage's guards on small generated jobs (fixed seeds): at the
// maximum, where no step can lower -2 log L by more than rounding, the
// cycles end converged; a ridge search ends after few inversions whatever
// its increase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

CalibProblem six_items(int nparm, int n, unsigned seed) {
  CalibData data;
  generate(data,
           {{1.2, -1.0, 0.0}, {0.8, -0.4, 0.0}, {1.5, 0.0, 0.0}, {1.0, 0.5, 0.0}, {0.7, 1.1, 0.0}, {1.3, 0.2, 0.0}},
           {{0.0, 1.0, n}}, Metric::Logistic, seed);
  return make_problem(std::move(data), 1, nparm, 41, -4.0, 4.0);
}

// A 1PL job with five of ten items fixed at their generating values: the EM
// cycles reach the criterion at the maximum, where the Newton step can
// gain nothing; the cycles end converged, with no note.
TEST(NewtonGuard, OnePLWithFixedItemsAtTheMaximumConverges) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({1.0, -1.8 + 0.4 * j, 0.0});
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 700}}, Metric::Logistic, 5150u, 1, 21, -4.0, 4.0);
  for (int j = 0; j < 5; ++j) {
    const auto ju = static_cast<std::size_t>(2 * j);
    pb.fixed[ju] = 1;
    pb.slots[ju] = -items[ju].a * items[ju].b;
  }
  CalibOptions o = cycle_options(300, 10, 0.0001);
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  ASSERT_EQ(s.em, Ended::Converged);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NewtonStopped), 0);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NotConverged), 0);
}

// A second ridge value of 1e-9 with a pivot ratio that is never met (the
// third value 2): each search of the M-step and of the Newton step makes
// a bounded number of tries up to a ridge of 10 and the job ends.
TEST(RidgeSearch, EndsAfterFewTriesWhateverTheIncrease) {
  int tries = 0;
  double r = 0.0;
  int n = 0;
  while (next_ridge(r, 1.0e-9f, tries)) ++n;
  EXPECT_LE(n, 200);
  EXPECT_GE(r, 10.0);
  // The usual increase keeps its steps: 0.1 at a time, 100 of them.
  tries = 0;
  r = 0.0;
  n = 0;
  while (next_ridge(r, 0.1f, tries)) ++n;
  EXPECT_EQ(n, 100);

  CalibProblem pb = six_items(2, 300, 77u);
  CalibOptions o;
  o.cycles = 3;
  o.newton = 2;
  o.iridge = 2;
  o.cridge = 1.0e-9f;
  o.rigcri = 2.0f;
  o.diag = 5;
  Cycles obs;
  calibrate_unreported(o, pb, obs);
  int to_the_end = 0;
  for (const CycleRecord& rec : obs.recs)
    if (rec.kind == CycleRecord::Kind::Trace && rec.text == "RIDGE" && !rec.values.empty())
      to_the_end += rec.values[0] >= 10.0 ? 1 : 0;
  EXPECT_GE(to_the_end, 1);
  for (double a : pb.slope) EXPECT_TRUE(std::isfinite(a));
}

}  // namespace
}  // namespace kvq::p2
