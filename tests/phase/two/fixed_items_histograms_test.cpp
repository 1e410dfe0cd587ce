// Estimated histograms beside fixed items, on jobs generated here (fixed
// seeds): two groups, 2PL, the logistic metric, items 1-3 fixed at their
// true values.  The fixed items hold the scale, so every group's weights
// are free but for their sum; under DIF every group but the reference
// keeps the mean it starts the cycles with (its own intercepts carry its
// place), which the run holds as a constraint where fixed items place the
// groups.  With the items held, -2 log L is convex in the weights and its
// minimum often lies on the edge of their simplex; EM cycles alone with
// fixed items said "converged" with no look at it, and under DIF the
// Newton cycles held the histograms where the EM cycles left them and said
// "converged" several units above it.  A run that says converged must be
// within 0.01 per 1,000 examinees of the minimum over the weights with its
// own items held, which the test finds by its own sums: EM updates of the
// weights alone from the run's end, a group that keeps its mean taking the
// update tilted to keep it.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

constexpr int kFixedItems = 3;

struct FixedHistogramsCase {
  const char* name;
  bool dif;
  int cycles, newton;
  double crit;
};

// Fourteen items of spread thresholds; the groups N(0, 1) and N(-0.4, 1.2).
CalibProblem fixed_histograms_job(bool dif) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 14; ++j) items.push_back({0.8 + 0.1 * (j % 6), -2.0 + 4.0 * ((j * 5) % 14) / 13.0, 0.0});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 800}, {-0.4, 1.2, 800}}, Metric::Logistic, 87u);
  CalibProblem pb = dif ? make_group_problem(std::move(data), kDif, 2, 1, 21, -4.0, 4.0)
                        : make_problem(std::move(data), 2, 2, 21, -4.0, 4.0);
  for (int j = 0; j < kFixedItems; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.fixed[ju] = 1;
    pb.slope[ju] = items[ju].a;
    for (int g = 0; g < pb.ngroup; ++g)
      pb.slots[static_cast<std::size_t>(g) + static_cast<std::size_t>(pb.ngroup) * ju] = -items[ju].a * items[ju].b;
  }
  return pb;
}

class FixedItemsHistograms : public ::testing::TestWithParam<FixedHistogramsCase> {};

TEST_P(FixedItemsHistograms, ConvergedIsWithinTheMarkOfTheWeightsMaximum) {
  const FixedHistogramsCase& fc = GetParam();
  CalibProblem pb = fixed_histograms_job(fc.dif);
  CalibOptions o = cycle_options(fc.cycles, fc.newton, fc.crit);
  o.empirical = true;
  o.no_adjust = true;
  o.ref = 1;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  const bool converged = fc.newton >= 1 ? s.newton == Ended::Converged : s.em == Ended::Converged;
  // Newton cycles take the weights' maximum at their end and reach the
  // maximum; EM cycles alone may run out short of it, but then say so.
  if (fc.newton >= 1) {
    EXPECT_TRUE(converged);
  }
  for (int j = 0; j < kFixedItems; ++j) EXPECT_EQ(pb.fixed[static_cast<std::size_t>(j)], 1);
  const std::vector<double> L = point_likelihoods(pb);
  // Under DIF the second group keeps its mean; the reference group's
  // weights are free (the fixed items hold the scale).
  const std::vector<bool> keep = {false, fc.dif};
  const double here = histograms_m2ll(pb, L, pb.A);
  const double best = histograms_minimum(pb, L, pb.A, keep);
  if (converged) {
    EXPECT_LE(here - best, 1.0e-5 * pb.data.count()) << "at the end " << here << ", weights' maximum " << best;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, FixedItemsHistograms,
                         ::testing::Values(FixedHistogramsCase{"EmOnly", false, 300, 0, 0.0001},
                                           FixedHistogramsCase{"DifEmOnly", true, 300, 0, 0.0001},
                                           FixedHistogramsCase{"DifNewton", true, 50, 20, 0.001},
                                           FixedHistogramsCase{"DifNewtonTight", true, 300, 20, 0.0001}),
                         [](const ::testing::TestParamInfo<FixedHistogramsCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::p2
