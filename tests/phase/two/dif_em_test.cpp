// The EM cycles of the DIF model and of approximate E-steps, on jobs
// generated here (fixed seeds), against a direct maximisation of the same
// likelihood written in the test.
//
// Under DIF every group has intercepts of its own, so a group's latent mean
// and its intercepts move together without changing the likelihood; a mean
// left free slid along that line cycle after cycle and the EM cycles never
// met their criterion.  Approximate E-steps take each examinee's posterior
// from a normal approximation: their fixed point is not the maximum, and
// the listing says so unless Newton cycles that converge take the
// estimates there.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

const std::vector<TrueItem> kItems = {{1.3, -0.8, 0.0}, {1.0, -0.2, 0.0}, {1.6, 0.3, 0.0},
                                      {1.1, 0.9, 0.0},  {0.9, 0.1, 0.0},  {1.4, -0.4, 0.0}};

// Two groups, the focal group 0.4 less able with a narrower spread, items 2
// and 4 harder for it by 0.5.
CalibProblem dif_problem(int count, const std::vector<TrueItem>& items = kItems) {
  std::vector<TrueItem> focal = items;
  focal[1].b += 0.5;
  focal[3].b += 0.5;
  CalibData data;
  generate(data, {items, focal}, {{0.0, 1.0, count}, {-0.4, 0.8, count}}, Metric::Logistic, 23u);
  return make_group_problem(std::move(data), kDif, 2, 1, 21, -5.0, 5.0);
}

// Twelve items of rising slopes and thresholds.
std::vector<TrueItem> twelve_items() {
  std::vector<TrueItem> items;
  for (int j = 0; j < 12; ++j) items.push_back({0.8 + 0.07 * j, -1.5 + 3.0 * j / 11.0, 0.0});
  return items;
}

// Slopes and every group's intercepts of pb in d, and their values.
std::vector<double> group_item_parameters(DirectFit& d, const CalibProblem& pb) {
  std::vector<double> p;
  for (int j = 0; j < pb.nitt; ++j) {
    d.sl.push_back(static_cast<int>(p.size()));
    p.push_back(pb.slope[static_cast<std::size_t>(j)]);
    for (int g = 0; g < pb.ngroup; ++g) {
      d.ig.push_back(static_cast<int>(p.size()));
      p.push_back(pb.slots[static_cast<std::size_t>(g + pb.ngroup * j)]);
    }
  }
  d.in = d.sl;  // unused beside ig
  return p;
}

CalibOptions em_only() {
  CalibOptions o = cycle_options(300, 0, 0.0001);
  o.accel = 0.5;
  o.empirical = true;
  o.ref = 1;
  o.no_adjust = true;
  return o;
}

TEST(DifEm, NormalGroupsConvergeToTheMaximum) {
  CalibProblem pb = dif_problem(2000);
  CalibOptions o = em_only();
  o.normal_latent = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.em, Ended::Converged);
  EXPECT_LT(s.em_cycles, 150);

  // Slopes, the intercepts of both groups and the focal group's variance;
  // its mean stays where the cycles left it (the intercepts carry the rest).
  DirectFit d{pb, Metric::Logistic, {}, {}, {-1, -1}, {-1, -1}};
  std::vector<double> p = group_item_parameters(d, pb);
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  for (int k = 0; k < pb.nqpt; ++k) {
    const double a = pb.A[static_cast<std::size_t>(k + pb.nqpt)], x = pb.X[static_cast<std::size_t>(k + pb.nqpt)];
    s0 += a;
    s1 += a * x;
    s2 += a * x * x;
  }
  pb.mu[1] = s1 / s0;
  d.cv[1] = static_cast<int>(p.size());
  p.push_back(s2 / s0 - pb.mu[1] * pb.mu[1]);
  const double here = d.value(p, nullptr);
  const double top = d.minimum(p);
  EXPECT_LE(here - top, 0.01);
  // The threshold differences the data were made with, beside the mean
  // difference of the other items (the groups' distance).
  auto shift = [&](int j) {
    const auto ju = static_cast<std::size_t>(j);
    return (pb.slots[2 * ju] - pb.slots[2 * ju + 1]) / pb.slope[ju];
  };
  const double rest = (shift(0) + shift(2) + shift(4) + shift(5)) / 4.0;
  EXPECT_NEAR(rest, 0.4, 0.15);
  for (int j : {1, 3}) EXPECT_NEAR(shift(j) - rest, 0.5, 0.25) << j;
}

// Estimated histograms: their weights take on the items' extrapolation, and
// the group's mean stays; the EM cycles meet their criterion where the plain
// updates crept on past 300 cycles.  Every change is then below it, but the
// cycles still fall at a slow rate, 0.80 above the maximum that Newton
// cycles reach from the same start: the verdict says they still move
// (em_still_moving_test).
TEST(DifEm, HistogramsConvergeWithinTheCycles) {
  CalibProblem pb = dif_problem(500, twelve_items());
  Recorder rep;
  Cycles obs;
  const CalibSummary s = calibrate(em_only(), pb, obs, rep);
  EXPECT_LE(pb.largest_change, em_only().crit);
  EXPECT_EQ(s.em, Ended::StillMoving);
  EXPECT_LT(s.em_cycles, 300);
  // The focal group's mean where it started.
  double s0 = 0.0, s1 = 0.0;
  for (int k = 0; k < pb.nqpt; ++k) {
    s0 += pb.A[static_cast<std::size_t>(k + pb.nqpt)];
    s1 += pb.A[static_cast<std::size_t>(k + pb.nqpt)] * pb.X[static_cast<std::size_t>(k + pb.nqpt)];
  }
  EXPECT_NEAR(s1 / s0, 0.0, 1e-9);
}

// The Newton cycles after them step the histograms with the items, each
// group keeping its mean (the likelihood does not tell it from the group's
// intercepts): converged where the items are at their maximum given the
// histograms and one update of the histograms gains no more than the EM
// allowance, with the focal group's mean where it started.  At the EM
// cycles' criterion 0.01 the Newton cycles used to hold the histograms
// there and say "converged".
TEST(DifEm, NewtonCyclesSettleTheHistograms) {
  for (double crit : {0.01, 0.0001}) {
    SCOPED_TRACE(crit);
    CalibProblem pb = dif_problem(500, twelve_items());
    CalibOptions o = em_only();
    o.crit = crit;
    o.newton = 30;
    Cycles obs;
    const CalibSummary s = calibrate_unreported(o, pb, obs);
    EXPECT_EQ(s.newton, Ended::Converged);
    DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
    std::vector<double> p = group_item_parameters(d, pb);
    const double here = d.value(p, nullptr);
    EXPECT_LE(here - d.minimum(p), 0.01);
    // One update of the histograms: each group's weights taken to its
    // posterior, the items as they are.
    CalibProblem updated = pb;
    updated.A = pb.P;
    DirectFit u{updated, Metric::Logistic, {}, {}, {}, {}};
    EXPECT_LE(here - u.value(group_item_parameters(u, updated), nullptr), 1.0e-4 + 2.0e-5 * pb.data.count());
    // The focal group's mean on the scale of the reference group's
    // histogram (NOAdjust leaves that scale where the cycles took it).
    auto moments = [&](int g, double& m, double& sd) {
      double s0 = 0.0, s1 = 0.0, s2 = 0.0;
      for (int k = 0; k < pb.nqpt; ++k) {
        const double a = pb.A[static_cast<std::size_t>(k + pb.nqpt * g)], x = pb.X[static_cast<std::size_t>(k + pb.nqpt * g)];
        s0 += a;
        s1 += a * x;
        s2 += a * x * x;
      }
      m = s1 / s0;
      sd = std::sqrt(s2 / s0 - m * m);
    };
    double m0 = 0.0, sd0 = 1.0, m1 = 0.0, sd1 = 1.0;
    moments(0, m0, sd0);
    moments(1, m1, sd1);
    EXPECT_NEAR((m1 - m0) / sd0, 0.0, 1e-6);
  }
}

// A fixed item places the groups: its intercepts stay apart by what they
// are given (a rescaling of the scale moves both alike), so the Newton
// cycles do not move a group's mean with its intercepts; they hold the
// histograms where the EM cycles left them.
TEST(DifEm, FixedItemKeepsItsGroupsApart) {
  CalibProblem pb = dif_problem(500, twelve_items());
  pb.fixed[0] = 1;
  pb.slope[0] = 0.8;
  pb.slots[0] = 1.2;
  pb.slots[1] = 1.0;
  CalibOptions o = em_only();
  o.crit = 0.01;
  o.newton = 30;
  Cycles obs;
  calibrate_unreported(o, pb, obs);
  EXPECT_NEAR(pb.slots[1] - pb.slots[0], -0.2, 1e-9);
}

// One group, normal metric: the exact path's maximum, from the direct
// maximisation, and the approximate path with Newton cycles enough to reach
// it, or a note.  Ten Newton cycles reach it on 32 items given to 400
// examinees (item blocks), whose responses have a lower asymptote of 0.25
// that the model leaves out.
struct ApproximateCase {
  int newton;
  bool reaches;                  // within 0.01 of the maximum
  CycleRecord::Kind note;        // a note expected (EStep: none)
  bool note_newton;
  int items = 0;                 // 0: kItems; else that many items, 400 examinees
};

class ApproximatePath : public ::testing::TestWithParam<ApproximateCase> {};

TEST_P(ApproximatePath, ReachesTheMaximumOrSaysSo) {
  const ApproximateCase& c = GetParam();
  std::vector<TrueItem> items = kItems;
  if (c.items > 0) {
    items.clear();
    for (int j = 0; j < c.items; ++j) items.push_back({0.6 + 0.15 * (j % 7), -2.0 + 4.0 * j / (c.items - 1), 0.25});
  }
  CalibProblem pb =
      generated_problem(items, {{0.0, 1.0, c.items > 0 ? 400 : 1500}}, Metric::Logistic, 29u, 2, 21, -5.0, 5.0);
  CalibOptions o = cycle_options(300, c.newton, 0.0001);
  o.approximate = true;
  o.no_adjust = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);

  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  const std::vector<double> p = item_parameters(d, pb);
  const double here = d.value(p, nullptr);
  const double top = d.minimum(p);
  if (c.reaches) {
    EXPECT_EQ(s.newton, Ended::Converged);
    EXPECT_LE(here - top, 0.01);
  } else
    EXPECT_GT(here - top, 0.01);
  int notes = 0;
  for (const CycleRecord& r : obs.recs) {
    if (r.kind != CycleRecord::Kind::ApproximateShort) continue;
    ++notes;
    EXPECT_EQ(r.newton, c.note_newton);
  }
  EXPECT_EQ(notes, c.note == CycleRecord::Kind::ApproximateShort ? 1 : 0);
  // The verdict is true: cycles that end away from the maximum say "not
  // converged" (once), before the note of why; EM cycles alone that met the
  // criterion at the approximation's fixed point said nothing.
  int verdicts = 0;
  for (const CycleRecord& r : obs.recs) {
    if (r.kind == CycleRecord::Kind::NotConverged) ++verdicts;
    if (r.kind == CycleRecord::Kind::ApproximateShort) EXPECT_EQ(verdicts, 1);
  }
  EXPECT_EQ(verdicts, c.reaches ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    DifEm, ApproximatePath,
    ::testing::Values(ApproximateCase{100, true, CycleRecord::Kind::EStep, false},
                      ApproximateCase{10, true, CycleRecord::Kind::EStep, false, 32},
                      ApproximateCase{1, false, CycleRecord::Kind::ApproximateShort, true},
                      ApproximateCase{0, false, CycleRecord::Kind::ApproximateShort, false}));

}  // namespace
}  // namespace kvq::p2
