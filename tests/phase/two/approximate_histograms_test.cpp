// Approximate E-steps with estimated histograms, on jobs generated here
// (fixed seeds).  The approximate posteriors come from an examinee's number
// right and the mean item location, not from his likelihood: histograms
// estimated from them over many cycles gathered their weight on a few
// points, which no later exact update brought back, and the calibration
// ended away from the maximum.  The approximate cycles hold the histograms;
// exact E-steps then estimate them, and the calibration ends where the
// exact path ends.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Two groups on ten items, the second abler, its abilities skewed (a
// mixture of two normal groups), so its histogram is not the normal curve
// the cycles start from; or (ngroup 1) all of them as one skewed group.
CalibProblem two_groups(int ngroup = 2) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({0.8 + 0.1 * (j % 5), -1.6 + 3.2 * j / 9.0, 0.0});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 700}, {0.3, 0.9, 400}, {1.4, 0.6, 300}}, Metric::Logistic, 31u);
  // The third block of examinees joins the second group.
  for (int& g : data.group) g = std::min(g, ngroup);
  return make_group_problem(std::move(data), ngroup > 1 ? kSeveralGroups : kOneGroup, ngroup, 1, 21, -4.0, 4.0);
}

CalibOptions histogram_options(bool approximate, int cycles = 300, int newton = 20, double crit = 0.0001) {
  CalibOptions o;
  o.cycles = cycles;
  o.newton = newton;
  o.crit = crit;
  o.accel = 0.5;
  o.empirical = true;
  o.ref = 1;
  o.approximate = approximate;
  o.no_adjust = true;
  return o;
}

int count(const Cycles& obs, CycleRecord::Kind kind) {
  int n = 0;
  for (const CycleRecord& r : obs.recs) n += r.kind == kind ? 1 : 0;
  return n;
}

// The approximate path with the histograms estimated: converged within the
// cycle limits, after one turn to exact E-steps once the approximate cycles
// converged, with no note; the items at the maximum given the histograms,
// and -2 log L where the exact path ends under the same limits.  The
// histograms' weights creep along directions in which the likelihood hardly
// changes: on this job the exact path's own end moves by 1.1 between the
// criteria 0.0001 and 0.000001, and paths from different starts stop within
// that spread of each other (0.1 and 0.2 here; the approximate
// histograms ended 15 and 66 above, and 1.5 above for one group, none of
// them converged).
struct Limits {
  int cycles, newton;
  double crit;
  int ngroup = 2;
};

class ApproximateHistograms : public ::testing::TestWithParam<Limits> {};

TEST_P(ApproximateHistograms, EndConvergedAtTheMaximum) {
  const Limits& l = GetParam();
  Recorder rep;
  CalibProblem pb = two_groups(l.ngroup);
  Cycles obs;
  const CalibSummary s = calibrate(histogram_options(true, l.cycles, l.newton, l.crit), pb, obs, rep);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_EQ(count(obs, CycleRecord::Kind::ApproximateShort), 0);
  EXPECT_EQ(count(obs, CycleRecord::Kind::NotConverged), 0);
  ASSERT_EQ(count(obs, CycleRecord::Kind::ExactFollows), 1);
  for (const CycleRecord& r : obs.recs) {
    if (r.kind == CycleRecord::Kind::ExactFollows) {
      EXPECT_TRUE(r.converged);
    }
  }
  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  const std::vector<double> p = item_parameters(d, pb);
  EXPECT_LE(d.value(p, nullptr) - d.minimum(p), 0.01);

  // -2 log L over every point of each group's histogram, computed here,
  // against the exact path's.
  CalibProblem exact = two_groups(l.ngroup);
  Cycles exact_obs;
  const CalibSummary se = calibrate(histogram_options(false, l.cycles, l.newton, l.crit), exact, exact_obs, rep);
  ASSERT_EQ(se.newton, Ended::Converged);
  EXPECT_NEAR(direct_m2ll(pb, Metric::Logistic), direct_m2ll(exact, Metric::Logistic), 0.5);
}

INSTANTIATE_TEST_SUITE_P(ApproximateHistograms, ApproximateHistograms,
                         ::testing::Values(Limits{300, 20, 0.0001}, Limits{3000, 20, 0.000001}, Limits{300, 20, 0.0001, 1}));

// Half of the cycles at most are approximate: with too few cycles for the
// approximate ones to converge, the exact E-steps still take the other half.
TEST(ApproximateHistogramsShare, ExactStepsTakeTheSecondHalfOfTheCycles) {
  CalibProblem pb = two_groups();
  CalibOptions o = histogram_options(true);
  o.cycles = 4;
  o.newton = 0;
  Recorder rep;
  Cycles obs;
  calibrate(o, pb, obs, rep);
  int exact_steps = 0, before = 0;
  bool turned = false;
  for (const CycleRecord& r : obs.recs) {
    if (r.kind == CycleRecord::Kind::ExactFollows) {
      turned = true;
      EXPECT_FALSE(r.converged);
    }
    if (r.kind == CycleRecord::Kind::EStep) (turned ? exact_steps : before) += r.has_m2ll ? 1 : 0;
  }
  EXPECT_TRUE(turned);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(exact_steps, 2);
}

// Latent distributions not estimated (two groups, their curves held): every
// E-step of the cycles stays approximate, with no turn.
TEST(ApproximateHistogramsShare, HeldDistributionsStayApproximate) {
  CalibProblem pb = two_groups();
  CalibOptions o = histogram_options(true);
  o.empirical = false;
  Recorder rep;
  Cycles obs;
  const CalibSummary s = calibrate(o, pb, obs, rep);
  EXPECT_EQ(count(obs, CycleRecord::Kind::ExactFollows), 0);
  for (const CycleRecord& r : obs.recs) {
    if (r.kind == CycleRecord::Kind::EStep) {
      EXPECT_FALSE(r.has_m2ll);
    }
  }
  EXPECT_GT(s.em_cycles, 2);
}

}  // namespace
}  // namespace kvq::p2
