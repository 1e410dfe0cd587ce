// EM cycles alone (NEWton = 0) with estimated histograms meet the criterion
// while far from the maximum: their steps are slow along the latent
// distributions, every change falls below the criterion while -2 log L
// still falls cycle after cycle, and the last cycle's fall and one update
// of the histograms each gain less than the EM allowance (the examples' DIF
// job: 0.0105 a cycle against 0.0201, 1.48 above the maximum).  Such runs
// said "converged".  Now the cycles' own rate tells what is left, and they
// say they have not converged, with the falls of their last cycles as they
// were.  Fixtures generated here (fixed seeds): DIF,
// DRIFT and several groups, 2PL, the logistic metric.  Checked by the
// test's own sums over every point: the estimates that Newton cycles from
// the same start reach are lower than the EM cycles' end by more than the
// allowance.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct MovingCase {
  const char* name;
  int model;  // kDif, kDrift or kSeveralGroups
  int ngroup;
  int count;  // examinees a group
  unsigned seed;
};

// Twelve items of rising slopes and spread thresholds; under DIF items 3 and
// 8 harder by 0.5 for every group but the first, under DRIFT every item's
// threshold moving by -0.1 to 0.1 an occasion.
CalibProblem moving_job(const MovingCase& mc) {
  std::vector<std::vector<TrueItem>> per(static_cast<std::size_t>(mc.ngroup));
  for (int g = 0; g < mc.ngroup; ++g)
    for (int j = 0; j < 12; ++j) {
      TrueItem it{0.7 + 0.08 * j, -1.8 + 3.6 * ((j * 5) % 12) / 11.0, 0.0};
      if (mc.model == kDif && g > 0 && (j == 3 || j == 8)) it.b += 0.5;
      if (mc.model == kDrift) it.b += g * (-0.1 + 0.2 * ((j * 7) % 12) / 11.0);
      per[static_cast<std::size_t>(g)].push_back(it);
    }
  std::vector<GroupSpec> groups;
  for (int g = 0; g < mc.ngroup; ++g) groups.push_back({0.3 * g - 0.2 * (g == 2), 1.0 - 0.1 * g, mc.count});
  CalibData data;
  generate(data, per, groups, Metric::Logistic, mc.seed);
  return make_group_problem(std::move(data), mc.model, mc.ngroup, mc.model == kDrift ? 2 : 1, 21, -5.0, 5.0);
}

CalibOptions moving_options(int newton) {
  CalibOptions o = cycle_options(500, newton, 0.0001);
  o.empirical = true;
  o.ref = 1;
  o.no_adjust = true;
  return o;
}

// -2 log L of pb's estimates over every point of each group's histogram,
// by the test's own sums (under DIF each group's own intercept).
double own_m2ll(const CalibProblem& pb) {
  CalibProblem q = pb;
  int terms = 1;
  if (pb.model == kDif) {
    terms = pb.ngroup;
    for (int g = 0; g < pb.ngroup; ++g)
      for (int t = 0; t < pb.ngroup; ++t) q.design[static_cast<std::size_t>(t + pb.ngroup * g)] = t == g ? 1.0 : 0.0;
  } else if (pb.model == kDrift) {
    terms = 2;
  }
  const ItemsGivenHistograms d{q, terms};
  return d.value(d.start(), nullptr);
}

class EmStillMoving : public ::testing::TestWithParam<MovingCase> {};

TEST_P(EmStillMoving, EmCyclesAloneShortOfTheMaximumSaySo) {
  CalibProblem em = moving_job(GetParam()), nw = em;
  Cycles eo, no;
  const CalibSummary s = calibrate_unreported(moving_options(0), em, eo);
  const CalibSummary t = calibrate_unreported(moving_options(30), nw, no);
  ASSERT_EQ(t.newton, Ended::Converged);
  // Every change below the criterion, short of the maximum by more than
  // the allowance, while the last cycle's fall and its histogram update
  // gained less.
  ASSERT_LE(em.largest_change, 0.0001);
  const double short_by = own_m2ll(em) - own_m2ll(nw), allowance = em_allowance(em);
  ASSERT_GT(short_by, allowance);
  EXPECT_LT(s.em_fall, allowance);
  EXPECT_LT(s.em_update_gain, allowance);
  EXPECT_EQ(s.em, Ended::StillMoving);
  ASSERT_EQ(eo.count(CycleRecord::Kind::EmStillMoving), 1);
  ASSERT_EQ(eo.count(CycleRecord::Kind::NotConverged), 1);
  // The note's figures are the cycles' own falls (the last E-step of each
  // cycle, the run's -2 log L without priors): the last h cycles' in all
  // and the h before them, h half of the last 20 at most.  (The note said
  // what the cycles "would lower it" by, a geometric run of those falls
  // that understated what was left by 1.6 to 27 times.)
  std::map<int, double> at_cycle;
  for (const CycleRecord& r : eo.recs)
    if (r.kind == CycleRecord::Kind::EStep && r.has_m2ll) at_cycle[r.cycle] = r.m2ll;
  std::vector<double> falls;
  for (auto it = std::next(at_cycle.begin()); it != at_cycle.end(); ++it)
    falls.push_back(std::prev(it)->second - it->second);
  ASSERT_GE(falls.size(), 20u);
  double recent = 0.0, before = 0.0;
  for (std::size_t k = 0; k < 10; ++k) {
    recent += falls[falls.size() - 1 - k];
    before += falls[falls.size() - 11 - k];
  }
  for (const CycleRecord& r : eo.recs)
    if (r.kind == CycleRecord::Kind::EmStillMoving) {
      ASSERT_EQ(r.ints, std::vector<int>{10});
      ASSERT_EQ(r.values.size(), 2u);
      EXPECT_NEAR(r.values[0], recent, 1e-6);
      EXPECT_NEAR(r.values[1], before, 1e-6);
    }
}

// Under a prior on the slopes the cycles' objective is the penalised -2 log
// L: the note's figures are its falls, which the record says (the listing
// then names it "-2 LOG L - 2 LOG PRIOR"; it named -2 log likelihood, whose
// own falls differ).  Checked by the test's own prior term, the slopes' log
// normal density: (ln a - mean)^2 / sd^2 added to each E-step's -2 log L.
TEST(EmStillMovingPrior, TheFiguresAreThePenalisedFalls) {
  CalibProblem pb = moving_job({"ThreeGroups", kSeveralGroups, 3, 500, 73u});
  std::fill(pb.smean.begin(), pb.smean.end(), 0.0);
  std::fill(pb.ssd.begin(), pb.ssd.end(), 0.5);
  CalibOptions o = moving_options(0);
  o.sprior = true;
  o.floating = false;
  struct Own : Cycles {
    std::map<int, double> penalised, plain;
    void on_cycle(const CycleRecord& r, const CalibProblem& at) override {
      Cycles::on_cycle(r, at);
      if (r.kind != CycleRecord::Kind::EStep || !r.has_m2ll) return;
      double term = 0.0;
      for (std::size_t j = 0; j < at.slope.size(); ++j)
        term += std::pow(std::log(at.slope[j]) - at.smean[j], 2) / (at.ssd[j] * at.ssd[j]);
      penalised[r.cycle] = r.m2ll + term;
      plain[r.cycle] = r.m2ll;
    }
  } own;
  const CalibSummary s = calibrate_unreported(o, pb, own);
  ASSERT_EQ(s.em, Ended::StillMoving);
  auto halves = [](const std::map<int, double>& at_cycle) {
    std::vector<double> falls;
    for (auto it = std::next(at_cycle.begin()); it != at_cycle.end(); ++it)
      falls.push_back(std::prev(it)->second - it->second);
    double recent = 0.0, before = 0.0;
    for (std::size_t k = 0; k < 10; ++k) {
      recent += falls[falls.size() - 1 - k];
      before += falls[falls.size() - 11 - k];
    }
    return std::pair{recent, before};
  };
  ASSERT_GE(own.penalised.size(), 21u);
  const auto [recent, before] = halves(own.penalised);
  const auto [plain_recent, plain_before] = halves(own.plain);
  ASSERT_EQ(own.count(CycleRecord::Kind::EmStillMoving), 1);
  for (const CycleRecord& r : own.recs)
    if (r.kind == CycleRecord::Kind::EmStillMoving) {
      EXPECT_TRUE(r.has_prior);
      ASSERT_EQ(r.values.size(), 2u);
      EXPECT_NEAR(r.values[0], recent, 1e-6);
      EXPECT_NEAR(r.values[1], before, 1e-6);
      // Not -2 log L's own falls.
      EXPECT_GT(std::fabs(r.values[0] - plain_recent) + std::fabs(r.values[1] - plain_before), 1e-4);
    }
}

// The note's figure for the histograms is what one more update of them
// lowers -2 log L by at the estimates the cycles end with, measured (it
// was the last cycle's update's bound from its posteriors, "OR MORE",
// some times below).  Checked by the test's own sums (em_update_fall).
TEST(EmStillMovingUpdate, TheNoteGivesTheFallOfOneMoreUpdate) {
  for (const MovingCase& mc : {MovingCase{"Dif", kDif, 2, 500, 71u}, MovingCase{"ThreeGroups", kSeveralGroups, 3, 500, 73u}}) {
    SCOPED_TRACE(mc.name);
    CalibProblem pb = moving_job(mc);
    Cycles obs;
    const CalibSummary s = calibrate_unreported(moving_options(0), pb, obs);
    ASSERT_EQ(s.em, Ended::StillMoving);
    ASSERT_EQ(obs.count(CycleRecord::Kind::EmStillMoving), 1);
    const double fall = em_update_fall(pb);
    for (const CycleRecord& r : obs.recs)
      if (r.kind == CycleRecord::Kind::EmStillMoving) {
        EXPECT_TRUE(r.has_m2ll);
        EXPECT_NEAR(r.point_gain, fall, 1e-4 + 1e-3 * fall);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, EmStillMoving,
                         ::testing::Values(MovingCase{"Dif", kDif, 2, 500, 71u},
                                           MovingCase{"Drift", kDrift, 3, 500, 72u},
                                           MovingCase{"ThreeGroups", kSeveralGroups, 3, 500, 73u}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
