// EM cycles of several groups on normal curves (NORMAL) on the scale of a
// reference group that is not the first.  The reference group's curve
// stays N(0, 1) on points that stay where they are; the move of the items
// and the other groups' curves to its posterior after each cycle is no
// invariance of the likelihood there (the points do not move with it), and
// once ended at a fixed point above the maximum (two groups, "converged"
// 0.13 above it) or swung to the cycle limit (three groups, 1.8 above).
// Fixtures generated here (fixed seeds), 2PL, the logistic metric; checked
// by the test's own sums over every point: each cycle's -2 log L no higher
// than the one before beyond the sums' rounding, and the end at the minimum
// over the items and every curve but the reference group's that a direct
// minimisation in the test finds.
//
// The rule that reads what EM cycles alone still have to go (em_left)
// against the closed form of a geometric run of falls, and for cycles that
// rose; the normal curve matched to given moments on points that cut it off
// against the moments of its own weights.
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct ReferenceCase {
  const char* name;
  int groups;  // of 800 examinees each
  int ref;
  unsigned seed;
  double spec[3][2];  // each group's mean and S.D.
};

class ReferenceScaleEm : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceScaleEm, EveryCycleNoHigherToTheMaximum) {
  const ReferenceCase& rc = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < 15; ++j) items.push_back({0.7 + 0.08 * j, -1.8 + 3.6 * ((j * 7) % 15) / 14.0, 0.0});
  std::vector<GroupSpec> groups;
  for (int g = 0; g < rc.groups; ++g) groups.push_back({rc.spec[g][0], rc.spec[g][1], 800});
  CalibProblem pb = generated_problem(items, groups, Metric::Logistic, rc.seed, 2, 21, -4.0, 4.0);
  const CalibOptions o = normal_groups_options(cycle_options(500, 0, 0.0001), rc.ref, Metric::Logistic);
  Cycles cy;
  const CalibSummary s = calibrate_unreported(o, pb, cy);
  EXPECT_EQ(s.em, Ended::Converged);
  std::vector<double> m2ll;
  for (const CycleRecord& r : cy.recs)
    if (r.kind == CycleRecord::Kind::EStep && r.has_m2ll) m2ll.push_back(r.m2ll);
  ASSERT_GE(m2ll.size(), 2u);
  // Beyond the sums' rounding (about 1e-4 here).
  expect_never_rises(m2ll[0], std::vector<double>(m2ll.begin() + 1, m2ll.end()), 1e-3);
  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  std::vector<double> q = item_parameters(d, pb);
  group_curves(d, q, pb, rc.ref - 1);
  const double here = d.value(q, nullptr), best = d.minimum(q);
  EXPECT_LT(here - best, 1e-5 * pb.data.count()) << here << " " << best;
  RecordProperty("cycles", s.em_cycles);
  RecordProperty("above", std::to_string(here - best));
}

INSTANTIATE_TEST_SUITE_P(
    Designs, ReferenceScaleEm,
    ::testing::Values(ReferenceCase{"SecondOfTwo", 2, 2, 93u, {{0.0, 1.0}, {0.7, 0.75}, {0.0, 1.0}}},
                      ReferenceCase{"SecondOfThree", 3, 2, 92u, {{0.0, 1.0}, {0.7, 0.75}, {-0.5, 1.25}}},
                      ReferenceCase{"ThirdOfThree", 3, 3, 92u, {{0.0, 1.0}, {-0.5, 1.25}, {0.7, 0.75}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A geometric run of falls q^k leaves q^n / (1 - q) after n of them; cycles
// whose newer half rose or swung have not converged (without bound), and
// falls within the rounding tell nothing.
TEST(EmLeft, GeometricFallsAndCyclesThatRose) {
  std::vector<double> geometric;
  for (int k = 0; k < 20; ++k) geometric.push_back(std::pow(0.9, k));
  CalibSummary sum;
  EXPECT_NEAR(em_left(geometric, 1e-4, sum), std::pow(0.9, 20) / (1.0 - 0.9), 1e-12);
  std::vector<double> rose(10, 0.5);
  rose.insert(rose.end(), 10, -0.01);
  std::vector<double> swing;
  for (int k = 0; k < 20; ++k) swing.push_back(k % 2 == 0 ? 5.0 : -5.2);
  for (const auto* falls : {&rose, &swing}) {
    CalibSummary s;
    EXPECT_EQ(em_left(*falls, 1e-4, s), HUGE_VAL);
    EXPECT_EQ(s.em_rate_cycles, 10);
    EXPECT_LT(s.em_falls_recent, 0.0);
  }
  const std::vector<double> settled(20, 1e-6);
  EXPECT_EQ(em_left(settled, 1e-4, sum), 0.0);
}

// A normal curve that the points cut off at an end, matched to the mean and
// raw variance of a group's posterior: its weights have those moments, and
// they are the normal curve of the mean and variance it reports.
struct MatchCase {
  double lo, hi;
  int n;
  double mean, raw_variance;
};

class MatchNormalCurve : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchNormalCurve, MomentsOfItsWeights) {
  const MatchCase& mc = GetParam();
  std::vector<double> x(static_cast<std::size_t>(mc.n)), a(x.size());
  for (int k = 0; k < mc.n; ++k) x[static_cast<std::size_t>(k)] = mc.lo + (mc.hi - mc.lo) * k / (mc.n - 1);
  const double h = (mc.hi - mc.lo) / (mc.n - 1);
  double m = 0.0, v = 0.0;
  ASSERT_TRUE(match_normal_curve(a, x, mc.mean, mc.raw_variance, h * h / 12.0, m, v));
  double z = 0.0, m1 = 0.0, m2 = 0.0;
  std::vector<double> w(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) z += w[k] = std::exp(-(x[k] - m) * (x[k] - m) / (2.0 * v));
  for (std::size_t k = 0; k < x.size(); ++k) {
    EXPECT_NEAR(a[k], w[k] / z, 1e-12);
    m1 += a[k] * x[k];
    m2 += a[k] * x[k] * x[k];
  }
  EXPECT_NEAR(m1, mc.mean, 1e-8);
  EXPECT_NEAR(m2 - m1 * m1, mc.raw_variance, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(CutOff, MatchNormalCurve,
                         ::testing::Values(MatchCase{-3.0, 3.0, 41, 0.46824183495875465, 1.191844306350776},
                                           MatchCase{-3.0, 3.0, 41, 0.9843, 1.2916},
                                           MatchCase{-4.0, 4.0, 21, -1.9, 1.6},
                                           MatchCase{-3.0, 3.0, 15, 1.5, 1.1}));

}  // namespace
}  // namespace kvq::p2
