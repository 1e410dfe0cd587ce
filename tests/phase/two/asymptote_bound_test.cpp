// A lower asymptote at its bound 0.5 (three-parameter items with the
// asymptote prior, two groups with normal distributions; fixtures generated
// here, fixed seeds).  One item guesses more than the bound allows: the
// maximum within the bounds holds its asymptote at 0.5 while its slope and
// intercept still have their own best values.  The item steps of both
// cycles cut a step past the bound to nothing for the whole item, so its
// slope and intercept stayed where the asymptote reached the bound (and
// the EM step, which went half the way to the bound, held the item while
// the asymptote crept up to it): the EM cycles ended "converged" after 117
// and 165 cycles 0.054 and 0.053 above the maximum within the bounds, then
// after 47 and 51 cycles once the bound held the asymptote, and Newton
// cycles that took the asymptote there found no step that lowers, up to 62
// above it.  Both steps now stop the asymptote at the bound and move the
// rest of the item (bounds.h, in mstep.cpp's limit_item_step and newton.cpp's
// hold_asymptotes_at_bound, BoundHold): the EM cycles end within 0.01 of
// the maximum that a direct minimisation in the test finds in 20 and 21
// cycles, the Newton cycles within 0.002 in 5 to 7.
#include <gtest/gtest.h>

#include <algorithm>

#include "calib_fixture.h"
#include "two/engine/prior_terms.h"

namespace kvq::p2 {
namespace {

using namespace testing;

constexpr int kHigh = 7;  // the item that guesses more than the bound allows

struct BoundCase {
  const char* name;
  unsigned seed;
  double start_c;  // the asymptotes' starting value
  double a, b, c;   // the item kHigh's true values
};

CalibProblem bound_job(const BoundCase& bc) {
  std::mt19937_64 rng(bc.seed);
  std::uniform_real_distribution<double> ua(0.8, 1.8), ub(-1.5, 1.5), uc(0.12, 0.25);
  std::vector<TrueItem> items;
  for (int j = 0; j < 12; ++j) {
    const double a = ua(rng), b = ub(rng), c = uc(rng);
    items.push_back({a, b, c});
  }
  items[kHigh] = {bc.a, bc.b, bc.c};
  CalibData data;
  generate(data, items, {{0.0, 1.0, 1500}, {0.4, 1.0, 1500}}, Metric::Normal, bc.seed + 1);
  return make_problem(std::move(data), 2, 3, 21, -4.0, 4.0, bc.start_c);
}

CalibOptions bound_options() {
  CalibOptions o = normal_groups_options(cycle_options(200, 20, 0.0001), 1, Metric::Normal);
  o.gprior = true;
  return o;
}

// How far the estimates of pb are above the maximum within the bounds:
// every item's slope, intercept and asymptote and the second group's curve,
// under the asymptote prior as the cycles left it, minimised directly from
// the estimates with item kHigh's asymptote held at 0.5 by a steep pin.
// `outward` receives the penalised -2 log L's derivative along that
// asymptote at the minimum, the pin left out.
double above_maximum(const CalibProblem& pb, double& outward) {
  DirectFit d{pb, Metric::Normal, {}, {}, {}, {}};
  std::vector<double> p = item_parameters_with_asymptotes(d, pb);
  group_curves(d, p, pb, 0);
  const auto high = static_cast<std::size_t>(d.cs[kHigh]);
  bool pinned = true;
  d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
    double v = 0.0;
    for (int j = 0; j < pb.nitt; ++j) {
      const auto ju = static_cast<std::size_t>(j), ca = static_cast<std::size_t>(d.cs[ju]);
      const PriorTerm tc = asymptote_prior(q[ca], pb.alpha[ju], pb.beta[ju]);
      v += -2.0 * tc.value;
      if (grad) (*grad)[ca] += -2.0 * tc.grad;
    }
    if (pinned) {
      v += 1.0e8 * (q[high] - 0.5) * (q[high] - 0.5);
      if (grad) (*grad)[high] += 2.0e8 * (q[high] - 0.5);
    }
    return v;
  };
  const double here = d.value(p, nullptr);
  std::vector<double> top_at;
  const double top = d.minimum(p, &top_at);
  pinned = false;
  std::vector<double> grad;
  d.value(top_at, &grad);
  outward = grad[high];
  return here - top;
}

// The cycles' end: item kHigh's asymptote at the bound, the listing naming
// it alone, and the estimates within `tol` of the maximum within the
// bounds, which the bound holds (there the penalised -2 log L still falls
// as the asymptote rises).
void expect_at_bound_maximum(const CalibProblem& pb, const Cycles& obs, double tol) {
  EXPECT_NEAR(pb.asym[kHigh], 0.5, 1e-6);
  ASSERT_EQ(obs.count(CycleRecord::Kind::AsymptotesAtBound), 1);
  for (const CycleRecord& r : obs.recs)
    if (r.kind == CycleRecord::Kind::AsymptotesAtBound) {
      EXPECT_EQ(r.ints, std::vector<int>{kHigh});
    }
  double outward = 0.0;
  EXPECT_LE(above_maximum(pb, outward), tol);
  EXPECT_LT(outward, 0.0);
}

class AsymptoteBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(AsymptoteBound, EmCyclesEndAtTheMaximumWithinTheBounds) {
  CalibProblem pb = bound_job(GetParam());
  Cycles obs;
  const CalibSummary s = calibrate_unreported(bound_options(), pb, obs);
  EXPECT_EQ(s.em, Ended::Converged);
  EXPECT_LE(s.em_cycles, 30);
  expect_at_bound_maximum(pb, obs, 0.01);
}

// Three EM cycles leave the Newton cycles to take the asymptote to its
// bound.  Their step cut the whole item's change to keep the asymptote
// within it, so once it was there (or 0.00002 short) the item's slope and
// intercept could not move: "NO NEWTON STEP LOWERS" 0.84 and 62.3 above
// the maximum within the bounds.  The step on the bound's face holds the
// asymptote and moves the rest: the cycles converge there, in 5 to 7
// cycles.
TEST_P(AsymptoteBound, NewtonCyclesEndAtTheMaximumWithinTheBounds) {
  CalibProblem pb = bound_job(GetParam());
  Cycles obs;
  CalibOptions o = bound_options();
  o.cycles = 3;
  o.newton = 30;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_LE(s.newton_cycles, 12);
  expect_at_bound_maximum(pb, obs, 0.002);
  // The EM cycles ran out short of the criterion: the Newton cycles' verdict
  // is the last word, after the note on the asymptotes too (it came before
  // that note).
  using K = CycleRecord::Kind;
  const auto verdict = std::find_if(obs.recs.rbegin(), obs.recs.rend(),
                                    [](const CycleRecord& r) { return r.kind == K::Converged; });
  ASSERT_NE(verdict, obs.recs.rend());
  for (auto r = obs.recs.rbegin(); r != verdict; ++r)
    for (K note : {K::NotConverged, K::AsymptotesAtBound, K::FixedMoved, K::HistogramsMove, K::UnsettledParameter,
                   K::ApproximateShort, K::EmStillMoving})
      EXPECT_NE(r->kind, note);
}

INSTANTIATE_TEST_SUITE_P(Starts, AsymptoteBound,
                         ::testing::Values(BoundCase{"Middle", 31u, 0.2, 1.5, 0.3, 0.65},
                                           BoundCase{"Steeper", 51u, 0.2, 1.8, 0.3, 0.7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
