// The checks of the cycles' steps and what they cost: a Newton step's check
// waits for the next pass, which forms the same -2 log L at the step's
// estimates (the cycles end exactly as with the check at once, which the
// listing's PRINT level asks for); an EM step that truly raises -2 log L is
// refused after one pass over every point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Twenty items of spread slopes and thresholds (asymptote c), normal metric.
std::vector<TrueItem> twenty_items(double c) {
  std::vector<TrueItem> v;
  for (int j = 0; j < 20; ++j) v.push_back({0.6 + 0.9 * ((j * 5) % 20) / 20.0, -2.0 + 4.0 * ((j * 7) % 20) / 20.0, c});
  return v;
}

// Responses of n examinees from N(0, 1) (seed) to the twenty items with
// asymptote c, calibrated with nparm parameters.
struct Job {
  std::string name;
  int nparm, n;
  unsigned seed;
  double c;
  bool rises = false;  // a whole step's -2 log L rises over the points of its pass
  double spoil = 0.0;  // item 2's slope after the first Newton step, when not 0
};

struct JobRun {
  CalibSummary sum;
  CalibProblem pb;
  Cycles obs;
};

// Spoils the first Newton step: item 2's slope becomes `slope`, which
// raises -2 log L however the step is shortened.
struct SpoiltStep : Cycles {
  SpoiltStep(CalibProblem& p, double s) : pb(p), slope(s) {}
  void on_cycle(const CycleRecord& r, const CalibProblem& seen) override {
    Cycles::on_cycle(r, seen);
    if (slope != 0.0 && r.kind == CycleRecord::Kind::NewtonStep && !r.final_pass && !spoilt) {
      spoilt = true;
      pb.slope[1] = slope;
    }
  }
  CalibProblem& pb;
  double slope;
  bool spoilt = false;
};

JobRun calibrate_job(const Job& job, int print) {
  CalibData data;
  generate(data, twenty_items(job.c), {{0.0, 1.0, job.n}}, Metric::Normal, job.seed);
  JobRun r{{}, make_problem(std::move(data), 1, job.nparm, 20, -4.0, 4.0, job.nparm == 3 ? job.c : 0.0), {}};
  CalibOptions o;
  o.metric = Metric::Normal;
  o.cycles = 100;
  o.newton = 3;
  o.crit = 0.001;
  o.print = print;
  o.squared = false;  // the checks of the per-parameter extrapolation
  Recorder rep;
  SpoiltStep obs(r.pb, job.spoil);
  r.sum = calibrate(o, r.pb, obs, rep);
  r.obs.recs = obs.recs;
  return r;
}

class NewtonCheck : public ::testing::TestWithParam<Job> {};

// The passes of the likelihood alone that the checks took, over the
// posteriors' points and over every point (near the answer the Newton
// cycles take every point).
int checks(const CalibSummary& s) { return s.check_passes + s.all_point_passes; }

// The same job with the check at once (PRINT 1) and waiting (PRINT 0):
// the same estimates, the same records in the same order, and no pass of
// the likelihood alone where every step is taken whole.
TEST_P(NewtonCheck, WaitsForTheNextPassAndEndsAsAtOnce) {
  const JobRun now = calibrate_job(GetParam(), 1), waits = calibrate_job(GetParam(), 0);
  EXPECT_EQ(waits.pb.slope, now.pb.slope);
  EXPECT_EQ(waits.pb.slots, now.pb.slots);
  EXPECT_EQ(waits.pb.asym, now.pb.asym);
  EXPECT_EQ(waits.pb.slots_se, now.pb.slots_se);
  EXPECT_EQ(waits.sum.newton, now.sum.newton);
  EXPECT_EQ(waits.sum.newton_cycles, now.sum.newton_cycles);
  ASSERT_EQ(waits.obs.recs.size(), now.obs.recs.size());
  for (std::size_t k = 0; k < now.obs.recs.size(); ++k) {
    const CycleRecord &a = waits.obs.recs[k], &b = now.obs.recs[k];
    EXPECT_EQ(a.kind, b.kind) << k;
    EXPECT_EQ(a.cycle, b.cycle) << k;
    EXPECT_EQ(a.largest_change, b.largest_change) << k;
    EXPECT_EQ(a.m2ll, b.m2ll) << k;
  }
  // At once, one pass per Newton step at least; waiting, only for the
  // steps whose -2 log L rose (a spoilt step is halved in vain either way,
  // and the cycles go on from the estimates before it, over every point).
  EXPECT_GE(checks(now.sum), now.sum.newton_cycles);
  if (GetParam().spoil == 0.0) {
    EXPECT_LT(checks(waits.sum), checks(now.sum));
  } else {
    EXPECT_EQ(waits.sum.newton, Ended::Converged);
  }
  if (GetParam().rises) EXPECT_GE(checks(waits.sum), 1);
}

INSTANTIATE_TEST_SUITE_P(Jobs, NewtonCheck,
                         ::testing::Values(Job{"TwoParameters", 2, 1000, 1u, 0.0}, Job{"ThreeParameters", 3, 4000, 1u, 0.2},
                                           Job{"ThreeParametersStepRises", 3, 2000, 6u, 0.2, true},
                                           Job{"SteepStepIsHalved", 2, 1000, 1u, 0.0, true, 40.0},
                                           Job{"SteeperStepIsRefused", 3, 2000, 1u, 0.2, true, 1.0e6}),
                         [](const auto& info) { return info.param.name; });

// At the maximum a Newton step below the criterion may raise the -2 log L
// of its pass's points by what the points' moving ranges round it to; the
// EM cycles allow as much, and so does the one rule of a step: such a step
// is the answer.  On this job (three parameters, 2,000 examinees) the
// steps below the criterion were refused for a rise of that size and
// halved, and the three cycles ran out "not converged".
TEST(NewtonVerdict, StepBelowTheCriterionWithinTheRoundingIsTheAnswer) {
  const JobRun r = calibrate_job(Job{"StepWithinTheRounding", 3, 2000, 23u, 0.2}, 0);
  EXPECT_EQ(r.sum.newton, Ended::Converged);
  EXPECT_EQ(r.obs.count(CycleRecord::Kind::NewtonStopped), 0);
  const std::vector<double> changes = r.obs.newton_changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_LE(changes.back(), 0.001);
}

// An extrapolated EM step whose -2 log L rises beyond what the moving points
// may add, over every point as well: over part of the points an examinee's
// likelihood is a part of his likelihood over all of them, so the value over
// every point of the step, above the last E-step's value over its points,
// refuses the step with one pass over every point (the pass at the last
// E-step's estimates is not needed).  The E-steps taken never rise.
TEST(EmCheck, ATrueRiseIsRefusedWithOnePassOverEveryPoint) {
  const JobRun r = calibrate_job({"TwoParameters", 2, 500, 1u, 0.2}, 0);
  EXPECT_EQ(r.sum.em, Ended::Converged);
  EXPECT_EQ(r.sum.all_point_passes, 1);
  double last = HUGE_VAL;
  for (const CycleRecord& rec : r.obs.recs) {
    if (rec.kind != CycleRecord::Kind::EStep || !rec.has_m2ll) continue;
    EXPECT_LE(rec.m2ll, last + 2.0e-5 * 500);
    last = rec.m2ll;
  }
}

}  // namespace
}  // namespace kvq::p2
