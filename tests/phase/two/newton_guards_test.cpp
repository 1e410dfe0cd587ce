// The Newton stage's guards on small generated jobs (fixed seeds): at the
// maximum, where no step can lower -2 log L by more than rounding, the
// cycles end converged; a ridge search ends after few inversions whatever
// its increase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "calib_fixture.h"
#include "two/engine/engine.h"
#include "two/engine/newton_parts.h"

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

// Newton cycles alone (no EM cycle before them), the floating slope prior.
CalibOptions newton_alone_floating(int newton) {
  CalibOptions o = cycle_options(0, newton, 0.0001);
  o.sprior = true;
  o.floating = true;
  return o;
}

// A second ridge value of 1e-9 with a pivot ratio that is never met (the
// third value 2): each search of the M-step and of the Newton step makes
// a bounded number of tries up to a ridge of 10 and the job ends.
// Thirty 2PL items, one group of 2,000, the floating slope prior; item 1
// (slope 2.1, threshold -2.4) started far off and the Newton cycles run
// with no EM cycle before them.  The items' bounds cut the first steps'
// changes item by item, and such a step need not lower -2 log L however
// much it is halved: the cycles used to end "NO NEWTON STEP LOWERS" 150
// to 1,500 above the maximum.  They reach the maximum the same job
// reaches from its generating values, item 1 with it.
struct FarStart {
  unsigned seed;
  double slope, slot;
};

class NewtonFarStart : public ::testing::TestWithParam<FarStart> {};

TEST_P(NewtonFarStart, ReachesTheMaximum) {
  const FarStart& fs = GetParam();
  std::vector<TrueItem> items;
  SeededUniform u{fs.seed};
  for (int j = 0; j < 30; ++j) items.push_back({1.7 * (0.6 + 1.2 * u()), -2.5 + 5.0 * u(), 0.0});
  items[0] = {2.1, -2.4, 0.0};
  const CalibProblem start =
      generated_problem(items, {{0.0, 1.0, 2000}}, Metric::Logistic, 6000u + fs.seed, 2, 15, -4.0, 4.0);
  CalibOptions o = newton_alone_floating(20);
  CalibProblem near = start, far = start;
  Cycles obs;
  const CalibSummary at_truth = calibrate_unreported(o, near, obs);
  ASSERT_EQ(at_truth.newton, Ended::Converged);
  far.slope[0] = fs.slope;
  far.slots[0] = fs.slot;
  const CalibSummary s = calibrate_unreported(o, far, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_NEAR(s.m2ll, at_truth.m2ll, 0.001);
  EXPECT_NEAR(far.slope[0], near.slope[0], 0.001);
  EXPECT_NEAR(far.slots[0], near.slots[0], 0.001);
}

INSTANTIATE_TEST_SUITE_P(Starts, NewtonFarStart,
                         ::testing::Values(FarStart{1u, 0.05, 8.0}, FarStart{1u, 0.15, -8.0}, FarStart{3u, 0.15, -8.0}));

// Ten of twenty 3PL items started far off (slope 0.05, thresholds
// alternately +-8 / 0.05), one group of 2,500, the floating slope prior,
// the Newton cycles with no EM cycle before them.  Far from the answer the
// steps need a share of Newton's step: a trust region carried from cycle
// to cycle keeps the share the last cycles found, where each cycle's search
// starting again from the whole step spent 39 cycles.  The cycles reach,
// within 37, the maximum the same job reaches from its generating values.
TEST(NewtonTrustRegion, RadiusCarriedToTheNextCycle) {
  std::vector<TrueItem> items;
  SeededUniform u{6u};
  for (int j = 0; j < 20; ++j) items.push_back({1.7 * (0.7 + 1.0 * u()), -2.0 + 4.0 * u(), 0.1 + 0.15 * u()});
  const CalibProblem start = generated_problem(items, {{0.0, 1.0, 2500}}, Metric::Logistic, 7106u, 3, 21, -4.0, 4.0);
  CalibOptions o = newton_alone_floating(60);
  CalibProblem near = start, far = start;
  Cycles obs;
  const CalibSummary at_truth = calibrate_unreported(o, near, obs);
  ASSERT_EQ(at_truth.newton, Ended::Converged);
  for (int j = 0; j < 10; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    far.slope[ju] = 0.05;
    far.slots[ju] = (j % 2 ? -1.0 : 1.0) * 8.0;
  }
  o.newton = 37;
  const CalibSummary s = calibrate_unreported(o, far, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_NEAR(s.m2ll, at_truth.m2ll, 0.001);
  for (int j = 0; j < 10; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_NEAR(far.slope[ju], near.slope[ju], 0.001) << "item " << j + 1;
  }
}

// The first Newton step of the far start above: the items' bounds and
// step limits (the slopes' step limit, the asymptotes' step limit) cut its
// change item by item, which turns it off the direction the system solved.
// The model that the search weighs each trial by is the model of the
// change the step made: at a share t of that change the penalised -2 log L
// falls by what the model foresees, but for terms in t^2 (checked against
// the objective itself at t = 0.001 and 0.01, every item at the same
// share of its change).
TEST(NewtonTrustRegion, ModelOfTheChangeTheBoundsLeft) {
  std::vector<TrueItem> items;
  SeededUniform u{6u};
  for (int j = 0; j < 20; ++j) items.push_back({1.7 * (0.7 + 1.0 * u()), -2.0 + 4.0 * u(), 0.1 + 0.15 * u()});
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 2500}}, Metric::Logistic, 7106u, 3, 21, -4.0, 4.0);
  for (int j = 0; j < 10; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.slope[ju] = 0.05;
    pb.slots[ju] = (j % 2 ? -1.0 : 1.0) * 8.0;
  }
  const CalibOptions o = newton_alone_floating(60);
  Recorder rep;
  Cycles obs;
  Engine en(o, pb, obs, rep);
  LOGPQ(o, pb);
  const CalibProblem from = pb;
  NewtonState ns;
  NewtonStep st;
  NWTSTP(en, ns, false, &st);
  const CalibProblem to = pb;
  ASSERT_TRUE(std::any_of(st.cut.begin(), st.cut.end(), [](double c) { return c < 0.9; }));
  const auto objective = [&](double t) {
    for (std::size_t j = 0; j < pb.slope.size(); ++j) {
      pb.slope[j] = from.slope[j] + t * (to.slope[j] - from.slope[j]);
      pb.asym[j] = from.asym[j] + t * (to.asym[j] - from.asym[j]);
    }
    for (std::size_t k = 0; k < pb.slots.size(); ++k) pb.slots[k] = from.slots[k] + t * (to.slots[k] - from.slots[k]);
    return newton_m2ll(en) - 2.0 * newton_log_prior(o, pb);
  };
  const double base = objective(0.0);
  for (double t : {0.001, 0.01}) {
    const double actual = base - objective(t);
    ASSERT_GT(actual, 0.0);
    EXPECT_NEAR(st.model.fall(t), actual, 3.0 * t * actual) << "share " << t;
  }
}

// The search tries a shortened trial only where the model of the change it
// makes foresees a fall beyond the rounding `least`, the rule it is taken
// by: limits that cut one item's change (its factor) turn a long trial off
// the step's direction, and a shorter one, cut less, falls.  Items of two
// parameters with diagonal blocks; the test's own model of each trial:
// every item moves min(share, factor) of its change as solved.
TEST(NewtonTrustRegion, TrialsTriedWhereTheirOwnModelFalls) {
  struct Item {
    double g1, g2, i1, i2, d1, d2, factor;  // gradient, diagonal information, change as solved, factor
  };
  struct Case {
    std::vector<Item> items;
    double start;
  } cases[] = {
      // A steep item cut to a tenth: the trials at 1/4 and 1/16 and 1/64 rise.
      {{{1.0, 0.0, 1.0, 1.0, 1.0, 0.0, 1.0}, {0.5, 0.0, 200.0, 1.0, 1.0, 0.0, 0.1}}, 0.25},
      // No limit: past the model's peak a shorter trial falls.
      {{{1.0, 0.0, 8.0, 1.0, 1.0, 0.0, 1.0}}, 0.25},
      // A change uphill: no trial falls.
      {{{-1.0, 0.0, 1.0, 1.0, 1.0, 0.0, 1.0}}, 0.5},
      // What falls is held by its bound (factor 0); the rest gains nothing.
      {{{1.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 1.0, 0.0, 0.5, 1.0}}, 0.5},
  };
  constexpr double least = 1.0e-4;
  for (const Case& c : cases) {
    auto q = std::make_shared<newton_parts::StepQuadratic>();
    const int n = static_cast<int>(c.items.size());
    q->Np = 2 * n;
    q->bsz = 3;
    q->G.assign(static_cast<std::size_t>(q->Np) + 1, 0.0);
    q->s = q->G;
    std::vector<double> cut;
    for (int i = 0; i < n; ++i) {
      const Item& it = c.items[static_cast<std::size_t>(i)];
      q->off.push_back(2 * i);
      q->K.push_back(2);
      q->info.insert(q->info.end(), {it.i1, 0.0, it.i2});
      q->G[static_cast<std::size_t>(2 * i + 1)] = it.g1;
      q->G[static_cast<std::size_t>(2 * i + 2)] = it.g2;
      q->s[static_cast<std::size_t>(2 * i + 1)] = it.factor * it.d1;
      q->s[static_cast<std::size_t>(2 * i + 2)] = it.factor * it.d2;
      cut.push_back(it.factor);
    }
    StepModel m;
    m.quad = q;
    const auto fall = [&](double share) {
      double f = 0.0;
      for (const Item& it : c.items) {
        const double t1 = std::min(share, it.factor) * it.d1, t2 = std::min(share, it.factor) * it.d2;
        f += 2.0 * (it.g1 * t1 + it.g2 * t2) - (it.i1 * t1 * t1 + it.i2 * t2 * t2);
      }
      return f;
    };
    // The first share of start, start / 4, ... whose own model falls; none
    // after 60 quarters.
    double want = 0.0;
    for (double s = c.start; s > 1.0e-36; s /= 4.0)
      if (fall(s) > least) {
        want = s;
        break;
      }
    const double got = m.falling_share(c.start, cut, least);
    EXPECT_EQ(got, want) << "start " << c.start;
    if (got > 0.0) EXPECT_NEAR(m.fall(got, StepModel::item_shares(cut, got)), fall(got), 1e-12);
  }
}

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
