// The Newton stage's guards on small generated jobs (fixed seeds): a step
// whose estimates are no number is never taken, however its sums come out;
// at the maximum, where no step can lower -2 log L by more than rounding,
// the cycles end converged; a ridge search ends after few inversions
// whatever its increase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Spoils every Newton step (one slope made no number) once the step has
// moved the estimates, before the cycles weigh it.
struct SpoiltNewtonSteps : Cycles {
  explicit SpoiltNewtonSteps(CalibProblem& p) : pb(p) {}
  void on_cycle(const CycleRecord& r, const CalibProblem& seen) override {
    Cycles::on_cycle(r, seen);
    if (r.kind == CycleRecord::Kind::EmCycle) {
      slope = pb.slope;
      slots = pb.slots;
    }
    if (r.kind != CycleRecord::Kind::NewtonStep || r.final_pass) return;
    pb.slope[2] = std::nan("");
    ++spoilt;
  }
  CalibProblem& pb;
  int spoilt = 0;
  std::vector<double> slope, slots;
};

CalibProblem six_items(int nparm, int n, unsigned seed) {
  CalibData data;
  generate(data,
           {{1.2, -1.0, 0.0}, {0.8, -0.4, 0.0}, {1.5, 0.0, 0.0}, {1.0, 0.5, 0.0}, {0.7, 1.1, 0.0}, {1.3, 0.2, 0.0}},
           {{0.0, 1.0, n}}, Metric::Logistic, seed);
  return make_problem(std::move(data), 1, nparm, 41, -4.0, 4.0);
}

// The spoilt step leaves its examinees' likelihoods without a number, and
// the pass would sum the others only (-2 log L near 0): the guard refuses
// it and every halving, and the cycles keep the EM's estimates, all numbers.
TEST(NewtonGuard, EstimateWithoutANumberIsRefused) {
  CalibProblem pb = six_items(2, 500, 31u);
  CalibOptions o;
  o.cycles = 8;  // short of the criterion: the Newton step has work to do
  o.newton = 5;
  o.crit = 0.000001;
  o.no_adjust = true;
  Recorder rep;
  SpoiltNewtonSteps obs(pb);
  const CalibSummary s = calibrate(o, pb, obs, rep);
  EXPECT_EQ(obs.spoilt, 1);
  EXPECT_EQ(s.newton, Ended::NoImprovement);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NewtonStopped), 1);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NotConverged), 2);  // after the EM cycles and after the Newton cycles
  for (double a : pb.slope) EXPECT_TRUE(std::isfinite(a));
  EXPECT_EQ(pb.slope, obs.slope);
  EXPECT_EQ(pb.slots, obs.slots);
}

// A 1PL job with five of ten items fixed at their generating values: the EM
// cycles reach the criterion at the maximum, where the Newton step can
// gain nothing; the cycles end converged, with no note.
TEST(NewtonGuard, OnePLWithFixedItemsAtTheMaximumConverges) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({1.0, -1.8 + 0.4 * j, 0.0});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 700}}, Metric::Logistic, 5150u);
  CalibProblem pb = make_problem(std::move(data), 1, 1, 21, -4.0, 4.0);
  for (int j = 0; j < 5; ++j) {
    const auto ju = static_cast<std::size_t>(2 * j);
    pb.fixed[ju] = 1;
    pb.slots[ju] = -items[ju].a * items[ju].b;
  }
  CalibOptions o;
  o.cycles = 300;
  o.newton = 10;
  o.crit = 0.0001;
  Recorder rep;
  Cycles obs;
  const CalibSummary s = calibrate(o, pb, obs, rep);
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
  Recorder rep;
  Cycles obs;
  calibrate(o, pb, obs, rep);
  int to_the_end = 0;
  for (const CycleRecord& rec : obs.recs)
    if (rec.kind == CycleRecord::Kind::Trace && rec.text == "RIDGE" && !rec.values.empty())
      to_the_end += rec.values[0] >= 10.0 ? 1 : 0;
  EXPECT_GE(to_the_end, 1);
  for (double a : pb.slope) EXPECT_TRUE(std::isfinite(a));
}

}  // namespace
}  // namespace kvq::p2
