// Fixed items under an estimated latent scale (fixtures generated here,
// fixed seeds).  Every rescaling of the scale re-expresses the fixed items
// with the others, so while the scale moves, they move.  The cycles'
// largest change counted only what the item steps changed, and the cycles
// ended "converged" while a fixed item given far from where the data put it
// still moved by more than the criterion every cycle.  A cycle that ends
// converged moves no item, fixed or free, by more than the criterion: the
// observer's own record of the item, cycle by cycle, tells.  EM cycles
// alone said "converged" where the histograms' weights alone still lowered
// -2 log L by 1.85 and 1.57 (item 1 fixed far from where the data put it):
// they now say they have not converged, which the test's own sums check.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Item j's slope and threshold at every cycle's end of the kind given.
struct ItemTrack : CalibObserver {
  int item;
  CycleRecord::Kind kind;
  std::vector<double> slope, threshold;
  ItemTrack(int j, CycleRecord::Kind k) : item(j), kind(k) {}
  void on_cycle(const CycleRecord& r, const CalibProblem& pb) override {
    if (r.kind != kind) return;
    const auto j = static_cast<std::size_t>(item);
    slope.push_back(pb.slope[j]);
    threshold.push_back(-pb.slots[static_cast<std::size_t>(pb.ngroup) * j] / pb.slope[j]);
  }
  // The item's move in the last cycle (slope or threshold).
  double last_move() const {
    const std::size_t n = slope.size();
    if (n < 2) return 0.0;
    return std::max(std::fabs(slope[n - 1] - slope[n - 2]), std::fabs(threshold[n - 1] - threshold[n - 2]));
  }
};

struct FixedCase {
  const char* name;
  int groups;
  int newton;
};

class FixedItemsScale : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedItemsScale, ConvergedCyclesMoveNoFixedItemBeyondTheCriterion) {
  const FixedCase& fc = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < 12; ++j) items.push_back({0.8 + 0.1 * (j % 5), -1.5 + 3.0 * j / 11.0, 0.0});
  std::vector<GroupSpec> groups = {{0.0, 1.0, 1000}};
  if (fc.groups == 2) groups.push_back({0.5, 1.2, 1000});
  CalibProblem pb = generated_problem(items, groups, Metric::Logistic, 20261216u, 2, 25, -5.0, 5.0);
  // Item 1 (true threshold -1.5) fixed at threshold 1.0, slope 1.0.
  pb.fixed[0] = 1;
  pb.slope[0] = 1.0;
  for (int g = 0; g < pb.ngroup; ++g) pb.slots[static_cast<std::size_t>(g)] = -1.0;
  const double crit = 0.001;
  CalibOptions o = cycle_options(500, fc.newton, crit);
  o.empirical = true;
  o.ref = 1;
  o.no_adjust = true;
  ItemTrack em(0, CycleRecord::Kind::EmCycle), nw(0, CycleRecord::Kind::NewtonCycle);
  struct Both : CalibObserver {
    ItemTrack& a;
    ItemTrack& b;
    Both(ItemTrack& x, ItemTrack& y) : a(x), b(y) {}
    void on_cycle(const CycleRecord& r, const CalibProblem& pb) override {
      a.on_cycle(r, pb);
      b.on_cycle(r, pb);
    }
  } both(em, nw);
  const CalibSummary s = calibrate_unreported(o, pb, both);
  // Every change below the criterion; EM cycles alone say so and still
  // say "not converged" where the histograms' weights alone, with the items
  // held, lower -2 log L by more than 0.01 per 1,000 examinees (the test's
  // own EM updates of the weights; the fixed items hold the scale, so every
  // weight is free but for its group's sum).
  ASSERT_TRUE(s.em == Ended::Converged || (fc.newton == 0 && s.em == Ended::StillMoving));
  EXPECT_LE(em.last_move(), crit) << "the EM cycles ended after " << s.em_cycles;
  if (fc.newton > 0 && s.newton == Ended::Converged) EXPECT_LE(nw.last_move(), crit);
  if (fc.newton == 0) {
    const std::vector<double> L = point_likelihoods(pb);
    const double gap = histograms_m2ll(pb, L, pb.A) -
                       histograms_minimum(pb, L, pb.A, std::vector<bool>(static_cast<std::size_t>(pb.ngroup), false));
    const double mark = 1.0e-5 * pb.data.count();
    if (s.em == Ended::Converged) EXPECT_LE(gap, mark);
    else EXPECT_GT(gap, mark);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixedItemsScale,
                         ::testing::Values(FixedCase{"OneGroupHistogram", 1, 0},
                                           FixedCase{"TwoGroupsHistograms", 2, 0},
                                           FixedCase{"TwoGroupsWithNewtonCycles", 2, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
