// One group with an estimated histogram (EMPirical): the Newton cycles step
// the histogram's weights with the items, and end converged only where the
// histogram has settled.  Checked against the test's own sums: a direct
// optimisation over the items given the histogram finds nothing lower, and
// one update of the histogram (its weights taken to the posterior) gains
// no more than the EM cycles' allowance.  The Newton cycles used to hold
// one group's histogram where the EM cycles left it and said "converged"
// there, with nothing in the listing.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"
#include "cycle_listing_bench.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Ten 2PL items; 1,500 abilities skewed to the right (a mixture of three
// parts in five at -0.6, S.D. 0.6, and two at 0.9, S.D. 0.9); 21 points over
// plus/minus 4, the histogram estimated, the criterion `crit`, at most
// `newton` Newton cycles.  At 0.01 the EM cycles leave the histogram well
// short of settling.
// Responses to `items` of 1,500 abilities skewed to the right: 900 from
// N(-0.6, 0.6) and 600 from N(0.9, 0.9) (seeds `seed` and seed + 1).
CalibData skewed_sample(const std::vector<TrueItem>& items, unsigned seed) {
  CalibData low, high;
  generate(low, items, {{-0.6, 0.6, 900}}, Metric::Logistic, seed);
  generate(high, items, {{0.9, 0.9, 600}}, Metric::Logistic, seed + 1);
  std::vector<float> t(items.size(), 1.0f), r(items.size());
  for (int e = 0; e < high.count(); ++e) {
    for (std::size_t j = 0; j < items.size(); ++j) r[j] = high.right(e, static_cast<int>(j)) > 0.5f ? 1.0f : 0.0f;
    low.add(1, 1.0f, t, r);
  }
  return low;
}

CalibProblem one_group_job(double crit, int newton, Cycles& obs, CalibSummary& s) {
  const std::vector<TrueItem> items = {{0.8, -1.6, 0.0}, {1.2, -1.0, 0.0}, {1.0, -0.6, 0.0}, {1.6, -0.3, 0.0},
                                       {0.9, 0.0, 0.0},  {1.3, 0.2, 0.0},  {1.1, 0.5, 0.0},  {1.8, 0.8, 0.0},
                                       {0.7, 1.2, 0.0},  {1.4, 1.6, 0.0}};
  CalibProblem pb = make_problem(skewed_sample(items, 71u), 1, 2, 21, -4.0, 4.0);
  CalibOptions o = cycle_options(300, newton, crit);
  o.empirical = true;
  o.no_adjust = true;
  s = calibrate_unreported(o, pb, obs);
  return pb;
}

// Whether the EM cycles leave the histogram far from settling (0.01) or
// near (0.0001), the Newton cycles end converged where one update of it
// gains no more than the allowance and the items are at their maximum
// given it, with no note.
TEST(OneGroupHistogram, NewtonCyclesSettleItAtTheMaximum) {
  for (double crit : {0.01, 0.0001}) {
    SCOPED_TRACE(crit);
    Cycles obs;
    CalibSummary s;
    const CalibProblem pb = one_group_job(crit, 30, obs, s);
    EXPECT_EQ(s.newton, Ended::Converged);
    EXPECT_LE(histogram_update_drop(pb, 1), em_allowance(pb));
    const ItemsGivenHistograms d{pb, 1};
    const double here = d.value(d.start(), nullptr);
    const double top = newton_minimum(
        [&d](const std::vector<double>& q, std::vector<double>* g) { return d.value(q, g); }, d.start());
    EXPECT_LE(here - top, 0.01) << "here " << here << ", maximum given the histogram " << top;
    EXPECT_EQ(obs.count(CycleRecord::Kind::HistogramsMove), 0);
  }
}

// With one Newton cycle the histogram has not settled: the cycles do not
// say converged, and the note gives a bound that holds by the test's sums.
TEST(OneGroupHistogram, OneNewtonCycleSaysItHasNotSettled) {
  Cycles obs;
  CalibSummary s;
  const CalibProblem pb = one_group_job(0.01, 1, obs, s);
  EXPECT_NE(s.newton, Ended::Converged);
  ASSERT_EQ(obs.count(CycleRecord::Kind::HistogramsMove), 1);
  for (const CycleRecord& r : obs.recs)
    if (r.kind == CycleRecord::Kind::HistogramsMove) {
      EXPECT_TRUE(r.newton);
      EXPECT_GE(histogram_update_drop(pb, 1), r.m2ll - 0.01);
    }
}

// The note speaks of one histogram where there is one group, of the
// groups' histograms where there are several, and names the way to a
// normal distribution that each has; held histograms send the user to the
// EM cycles.
TEST(OneGroupHistogram, NoteSpeaksOfTheHistogramsThereAre) {
  struct Case {
    int ngroup;
    bool stepped;
    const char* text;
    double ratio = 0.0;  // a weight far from its update: the factor
    double point = 0.0;  // weight moved to one point would still gain this
    double gain = 0.25;  // what one update would gain
    bool measured = false;  // the gain measured at the estimates, not a bound
    bool kept = false;      // the update measured keeps the scale
  };
  const Case cases[] = {
      {1, true,
       " ====> NOTE: THE ESTIMATED HISTOGRAM HAS NOT SETTLED: ONE\n"
       "       UPDATE OF IT WOULD LOWER -2 LOG LIKELIHOOD BY    0.2500 OR MORE;\n"
       "       THE NEWTON CYCLES STEP IT WITH THE ITEMS, AND THE ESTIMATES\n"
       "       ARE NOT YET AT THE MAXIMUM OF THE LIKELIHOOD.\n"
       "       MORE NEWTON CYCLES (NEWTON) SETTLE IT, OR A NORMAL PRIOR (NO EMPIRICAL)\n"},
      {1, false,
       "       THE NEWTON CYCLES HOLD IT WHERE THE EM CYCLES LEFT IT, AND\n"
       "       THE ESTIMATES ARE NOT AT THE MAXIMUM OF THE LIKELIHOOD.\n"
       "       MORE EM CYCLES (CYCLES, A SMALLER CRIT) SETTLE IT, OR\n"
       "       A NORMAL PRIOR (NO EMPIRICAL)\n"},
      {2, true,
       " ====> NOTE: THE GROUPS' ESTIMATED HISTOGRAMS HAVE NOT SETTLED: ONE\n"
       "       UPDATE OF THEM WOULD LOWER -2 LOG LIKELIHOOD BY    0.2500 OR MORE;\n"
       "       THE NEWTON CYCLES STEP THEM WITH THE ITEMS, AND THE ESTIMATES\n"
       "       ARE NOT YET AT THE MAXIMUM OF THE LIKELIHOOD.\n"
       "       MORE NEWTON CYCLES (NEWTON) SETTLE THEM, OR NORMAL\n"},
      {2, false, "       MORE EM CYCLES (CYCLES, A SMALLER CRIT) SETTLE THEM, OR NORMAL\n"},
      {2, true,
       "       MORE NEWTON CYCLES (NEWTON) SETTLE THEM, OR NORMAL\n"
       "       THAT UPDATE WOULD RAISE ONE POINT'S WEIGHT BY A FACTOR     3.33\n",
       3.3326},
      {2, true,
       "       MORE NEWTON CYCLES (NEWTON) SETTLE THEM, OR NORMAL\n\n"
       "       AT THE LAST NEWTON CYCLE, WEIGHT MOVED TO ONE POINT WOULD HAVE\n"
       "       LOWERED -2 LOG LIKELIHOOD BY    0.0595\n",
       0.0, 0.0595},
      // A gain below 0 by the sums' rounding, with a weight far from its
      // update: 0, not "-0.0000".
      {2, true,
       "       UPDATE OF THEM WOULD LOWER -2 LOG LIKELIHOOD BY    0.0000 OR MORE;\n",
       1.11, 0.0, -3.0e-9},
      // The fall measured at the estimates: the fall itself; under item
      // priors that of an update that keeps the scale.
      {1, true,
       " ====> NOTE: THE ESTIMATED HISTOGRAM HAS NOT SETTLED: ONE\n"
       "       UPDATE OF IT WOULD LOWER -2 LOG LIKELIHOOD BY    0.2500;\n"
       "       THE NEWTON CYCLES STEP IT WITH THE ITEMS, AND THE ESTIMATES\n",
       0.0, 0.0, 0.25, true},
      {2, false,
       " ====> NOTE: THE GROUPS' ESTIMATED HISTOGRAMS HAVE NOT SETTLED: ONE\n"
       "       UPDATE OF THEM WOULD LOWER -2 LOG LIKELIHOOD BY    0.2500,\n"
       "       AN UPDATE THAT KEEPS THE SCALE, ON WHICH THE PRIORS WEIGH THE ITEMS;\n"
       "       THE NEWTON CYCLES HOLD THEM WHERE THE EM CYCLES LEFT THEM, AND\n",
       0.0, 0.0, 0.25, true, true},
  };
  for (const Case& c : cases) {
    testing::ListingBench bench(c.ngroup);
    ASSERT_TRUE(bench.ready);
    CycleRecord r;
    r.kind = CycleRecord::Kind::HistogramsMove;
    r.m2ll = c.gain;
    r.newton = c.stepped;
    r.largest_change = c.ratio;
    r.point_gain = c.point;
    r.has_m2ll = c.measured;
    if (c.kept) r.ints = {1};
    const std::string console = bench.show(r);
    EXPECT_NE(console.find(c.text), std::string::npos) << console;
  }
}

// One group, 1PL, the histogram estimated, the EM cycles stopped early: the
// Newton steps of the common slope with the histogram's weights.  The
// cycles end converged at the maximum of the 1PL model given the
// histogram (a direct optimisation over the intercepts and the one slope
// finds nothing lower) with the histogram settled.  The other items'
// slopes used to follow the common slope only with the records, so the
// checks of the steps read a model with two slopes, every step seemed to
// rise, and the cycles ended "NO NEWTON STEP LOWERS" short of the maximum.
TEST(OneGroupHistogram, OnePLCommonSlopeStepsReachTheMaximum) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 15; ++j) items.push_back({1.0, -2.0 + 4.0 * ((j * 4) % 15) / 14.0, 0.0});
  CalibProblem pb = make_problem(skewed_sample(items, 81u), 1, 1, 21, -4.0, 4.0);
  CalibOptions o = cycle_options(6, 30, 0.001);
  o.empirical = true;
  o.no_adjust = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_LE(histogram_update_drop(pb, 1), em_allowance(pb));
  // -2 log L over the intercepts and the one slope (q: intercepts, then
  // the slope), through the items' own function with every slope equal.
  const ItemsGivenHistograms d{pb, 1};
  const int ni = pb.nitt;
  auto one_slope = [&](const std::vector<double>& q, std::vector<double>* g) {
    std::vector<double> p, gp;
    for (int j = 0; j < ni; ++j) {
      p.push_back(q[static_cast<std::size_t>(ni)]);
      p.push_back(q[static_cast<std::size_t>(j)]);
    }
    const double v = d.value(p, g ? &gp : nullptr);
    if (g) {
      g->assign(q.size(), 0.0);
      for (int j = 0; j < ni; ++j) {
        (*g)[static_cast<std::size_t>(ni)] += gp[2 * static_cast<std::size_t>(j)];
        (*g)[static_cast<std::size_t>(j)] = gp[2 * static_cast<std::size_t>(j) + 1];
      }
    }
    return v;
  };
  std::vector<double> q0;
  for (int j = 0; j < ni; ++j) q0.push_back(pb.slots[static_cast<std::size_t>(j)]);
  q0.push_back(pb.slope[0]);
  const double here = one_slope(q0, nullptr), top = newton_minimum(one_slope, q0);
  EXPECT_LE(here - top, 0.01) << "here " << here << ", maximum given the histogram " << top;
}

}  // namespace
}  // namespace kvq::p2
