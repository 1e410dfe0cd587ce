// Several groups with normal latent distributions, two-parameter items and
// the floating prior on the log slopes (its mean the mean of the log
// slopes before every cycle), on fine points that reach far into the
// groups' tails (fixtures generated here, fixed seed): the Newton cycles
// converge within a few cycles at the maximum of the penalised marginal
// likelihood over every point, with the prior's mean taken as the mean of
// the log slopes, that a direct optimisation in the test finds over every
// item's slope and intercept and the other groups' curves.
//
// On these points the Newton passes summed each examinee's likelihood
// over the points where the normal approximation of his posterior carries
// weight only: the steps' gradient was that of those sums, which miss the
// weight beyond the points and jump as the points follow the estimates.
// Near the answer the steps aimed above where they started (by about 0.01
// on a job of four groups of 1,000), were halved down to a sixteenth and
// crept; here the cycles took 7 Newton cycles whose changes did not fall
// and ended 0.0033 above the maximum.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct FloatCase {
  const char* name;
  std::vector<GroupSpec> groups;
  int nitems;
};

class FloatingPriorMaximum : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatingPriorMaximum, NewtonCyclesConvergeAtTheMaximum) {
  const FloatCase& fc = GetParam();
  std::mt19937_64 rng(1u);
  std::uniform_real_distribution<double> ua(0.7, 1.9), ub(-1.5, 2.0);
  std::vector<TrueItem> items;
  for (int j = 0; j < fc.nitems; ++j) {
    const double a = ua(rng), b = ub(rng);
    items.push_back({a, b, 0.0});
  }
  CalibData data;
  generate(data, items, fc.groups, Metric::Normal, 29u);
  const int ng = static_cast<int>(fc.groups.size());
  CalibProblem pb = make_problem(std::move(data), ng, 2, 121, -6.0, 6.0);
  const double sd = std::log(1.6487212707001282);
  std::fill(pb.ssd.begin(), pb.ssd.end(), sd);
  CalibOptions o = normal_groups_options(cycle_options(100, 10, 0.001), 1, Metric::Normal);
  o.sprior = true;
  o.floating = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_LE(s.newton_cycles, 5);
  // Newton's rate: each cycle's change at most a third of the one before.
  const std::vector<double> changes = obs.newton_changes();
  for (std::size_t c = 1; c < changes.size(); ++c) EXPECT_LE(changes[c], changes[c - 1] / 3.0) << "cycle " << c + 1;

  DirectFit d{pb, Metric::Normal, {}, {}, {}, {}};
  std::vector<double> p = item_parameters(d, pb);
  group_curves(d, p, pb, 0);
  d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
    return floating_slope_penalty(d.sl, sd, q, grad);
  };
  const double here = d.value(p, nullptr);
  const double top = d.minimum(p);
  EXPECT_LE(here - top, 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, FloatingPriorMaximum,
    ::testing::Values(FloatCase{"FourGroupsOneWide",
                                {{0.0, 1.0, 500}, {0.6, 1.2, 500}, {1.2, 1.4, 500}, {1.92, 1.63, 500}},
                                12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
