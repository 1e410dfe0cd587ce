// Estimated histograms on the points of their groups: the Newton cycles end
// converged only where no point's weight would gain, however little it
// holds.  Checked against the test's own sums: with the items held, weight
// moved to any one point (a share alpha of the group's weight taken from
// every point in proportion and put there, alpha searched over [0, 0.5])
// lowers -2 log L by no more than the EM cycles' allowance.  The cycles
// used to raise a weight next to nothing a factor at a time, and with
// every change below the criterion said "converged" while such a move
// still gained (0.38 of -2 log L on a DIF job of 2 x 1,000).
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Two groups of `count` under DIF (the second 0.3 less able, items 4, 9
// and 14 harder for it by 0.5), fifteen 2PL items, the histograms estimated
// on 21 points over plus/minus 5, no priors, CRIt 0.0001.
CalibProblem dif_histograms(unsigned seed, int count, Cycles& obs, CalibSummary& s, int newton = 20) {
  std::vector<TrueItem> items, focal;
  for (int j = 0; j < 15; ++j) items.push_back({0.7 + 0.08 * j, -1.8 + 3.6 * ((j * 7) % 15) / 14.0, 0.0});
  focal = items;
  for (int j : {3, 8, 13}) focal[static_cast<std::size_t>(j)].b += 0.5;
  CalibData data;
  generate(data, {items, focal}, {{0.0, 1.0, count}, {-0.3, 1.0, count}}, Metric::Logistic, seed);
  CalibProblem pb = make_group_problem(std::move(data), kDif, 2, 1, 21, -5.0, 5.0);
  CalibOptions o = cycle_options(300, newton, 0.0001);
  o.empirical = true;
  o.no_adjust = true;
  s = calibrate_unreported(o, pb, obs);
  return pb;
}

// Four data sets on which the cycles said "converged" while moving weight
// to one point still lowered -2 log L by 0.057 to 0.081 (the allowance
// 0.040): they end converged where no point gains.
TEST(HistogramPoints, ConvergedWhereNoPointGains) {
  for (unsigned seed : {164u, 211u, 280u, 350u}) {
    SCOPED_TRACE(seed);
    Cycles obs;
    CalibSummary s;
    const CalibProblem pb = dif_histograms(seed, 1000, obs, s);
    EXPECT_EQ(s.newton, Ended::Converged);
    EXPECT_LE(point_move_drop(pb), em_allowance(pb));
  }
}

// Cycles that run out (six Newton cycles) with a point short of its weight
// say so, where the test's own sums find such a move: the note that the
// histograms have not settled, and what moving weight to one point would
// have gained.
TEST(HistogramPoints, CyclesThatRunOutSayTheHistogramsHaveNotSettled) {
  Cycles obs;
  CalibSummary s;
  const CalibProblem pb = dif_histograms(4u, 1000, obs, s, 6);
  ASSERT_NE(s.newton, Ended::Converged);
  EXPECT_GT(point_move_drop(pb), em_allowance(pb));
  ASSERT_EQ(obs.count(CycleRecord::Kind::HistogramsMove), 1);
  for (const CycleRecord& r : obs.recs)
    if (r.kind == CycleRecord::Kind::HistogramsMove) {
      EXPECT_TRUE(r.newton);
      EXPECT_GT(r.point_gain, em_allowance(pb));
    }
}

// Near the answer a weight that comes back from next to nothing: the steps
// raise it by a factor e at most, and the items follow it by more than the
// criterion each cycle.  Two groups of 1,500 (ten 2PL items, 31 points) at
// their maximum; one weight of the second group taken down to a millionth
// of it, the cycles run again from there.  They end converged where no
// point gains and within twice 0.01 per 1,000 examinees of the cycles' own
// end from the maximum, within 20 Newton cycles; a rise of e a cycle took
// 16 and 17.  With the weight at 21 the cycles said "converged" after 14,
// 0.22 above that end (the weights alone, with the items held, lowered it
// by 0.18): the weights' maximum is now taken there and the cycles go on,
// to 0.013 above it after 20 (15 cycles run out on the way there).
TEST(HistogramPoints, AWeightComesBackFromNextToNothing) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({0.7 + 0.12 * (j % 6), -1.6 + 0.35 * j, 0.0});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 1500}, {0.5, 0.8, 1500}}, Metric::Logistic, 4242u);
  CalibProblem top = make_problem(std::move(data), 2, 2, 31, -4.5, 4.5);
  CalibOptions o = cycle_options(300, 40, 1.0e-6);
  o.ref = 1;
  o.empirical = true;
  o.normal_latent = false;
  o.no_adjust = true;
  Cycles obs;
  ASSERT_EQ(calibrate_unreported(o, top, obs).newton, Ended::Converged);
  for (int k : {16, 21}) {
    SCOPED_TRACE(k);
    CalibProblem pb = top;
    const auto m = static_cast<std::size_t>(pb.nqpt + k);
    ASSERT_GT(pb.A[m], 0.1);
    const double was = pb.A[m];
    pb.A[m] = 1.0e-6;
    for (int q = 0; q < pb.nqpt; ++q) pb.A[static_cast<std::size_t>(pb.nqpt + q)] /= 1.0 - was + 1.0e-6;
    CalibOptions again = o;
    again.cycles = 1;
    again.newton = 20;
    Cycles obs2;
    const CalibSummary s = calibrate_unreported(again, pb, obs2);
    EXPECT_EQ(s.newton, Ended::Converged);
    EXPECT_LE(point_move_drop(pb), em_allowance(pb));
    EXPECT_GT(pb.A[m], 0.05);
    // Both runs say converged, each within 0.01 per 1,000 examinees of
    // the maximum: they end within twice that of each other (the test's
    // own -2 log L over every point of each group's histogram).
    const double here = histograms_m2ll(pb, point_likelihoods(pb), pb.A);
    const double there = histograms_m2ll(top, point_likelihoods(top), top.A);
    EXPECT_LE(here - there, 2.0e-5 * pb.data.count()) << "at the end " << here << ", from the maximum " << there;
  }
}

}  // namespace
}  // namespace kvq::p2
