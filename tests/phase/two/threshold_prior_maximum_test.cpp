// The prior on the thresholds (TPRior) is a normal density on b = -d/a, so
// it pulls on an item's slope as well as on its intercept.  The Newton
// cycles must step along the gradient of the penalised likelihood that
// their rule compares: they used to take the prior on the intercept alone
// (as the M-step did, at the slope its step started from), aimed where the
// penalised likelihood did not fall, had their first step refused and ended
// "not converged" at the EM cycles' answer.  On generated jobs (fixed seed)
// the cycles now converge where a direct optimisation in the test finds the
// maximum over every item's slope and intercept.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct TpriorCase {
  const char* name;
  std::vector<GroupSpec> groups;
  bool normal_groups;
};

class ThresholdPriorMaximum : public ::testing::TestWithParam<TpriorCase> {};

// The prior's -2 log density, sum (mu + d/a)^2 / sd^2, with its gradient.
double threshold_penalty(const DirectFit& d, double mu, double sd, const std::vector<double>& q,
                         std::vector<double>* grad) {
  double v = 0.0;
  for (std::size_t j = 0; j < d.sl.size(); ++j) {
    const auto sa = static_cast<std::size_t>(d.sl[j]), si = static_cast<std::size_t>(d.in[j]);
    const double a = q[sa], b = q[si], u = mu + b / a;
    v += u * u / (sd * sd);
    if (grad) {
      (*grad)[si] += 2.0 * u / (sd * sd * a);
      (*grad)[sa] -= 2.0 * u * b / (sd * sd * a * a);
    }
  }
  return v;
}

TEST_P(ThresholdPriorMaximum, NewtonCyclesConvergeAtTheMaximum) {
  const TpriorCase& tc = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({0.7 + 0.12 * j, -2.0 + 0.45 * j, 0.0});
  CalibData data;
  generate(data, items, tc.groups, Metric::Logistic, 47u);
  const int ng = static_cast<int>(tc.groups.size());
  CalibProblem pb = make_problem(std::move(data), ng, 2, 41, -5.0, 5.0);
  // A prior tight enough to matter: thresholds N(0, 1).
  const double mu = 0.0, sd = 1.0;
  std::fill(pb.tmean.begin(), pb.tmean.end(), mu);
  std::fill(pb.tsd.begin(), pb.tsd.end(), sd);
  CalibOptions o = cycle_options(200, 10, 0.0001);
  o.tprior = true;
  o.sprior = false;
  o.no_adjust = true;
  if (ng > 1) {
    o.empirical = true;
    o.normal_latent = tc.normal_groups;
    o.ref = 1;
  }
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_LE(s.newton_cycles, 8);

  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  std::vector<double> p = item_parameters(d, pb);
  if (tc.normal_groups) group_curves(d, p, pb, 0);
  d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
    return threshold_penalty(d, mu, sd, q, grad);
  };
  const double here = d.value(p, nullptr);
  const double top = d.minimum(p);
  EXPECT_LE(here - top, 1.0e-4) << "here " << here << ", maximum " << top;
}

// The EM cycles alone, and the Newton cycles with one common slope, end at
// the same maximum: the item fits and the common slope take the prior's
// pull on the slope too.  The EM cycles used to stop where the slopes'
// derivative was not nothing (said converged, above the maximum); with a
// common slope the Newton steps left that pull out and no step lowered the
// objective.
struct TpriorRun {
  const char* name;
  int nparm, cycles, newton;
  double crit, allowed;
};

class ThresholdPriorRuns : public ::testing::TestWithParam<TpriorRun> {};

TEST_P(ThresholdPriorRuns, EndAtTheMaximum) {
  const TpriorRun& tr = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({tr.nparm == 1 ? 1.2 : 0.7 + 0.12 * j, -2.0 + 0.45 * j, 0.0});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 1500}}, Metric::Logistic, 47u);
  CalibProblem pb = make_problem(std::move(data), 1, tr.nparm, 41, -5.0, 5.0);
  const double mu = 0.0, sd = 1.0;
  std::fill(pb.tmean.begin(), pb.tmean.end(), mu);
  std::fill(pb.tsd.begin(), pb.tsd.end(), sd);
  CalibOptions o = cycle_options(tr.cycles, tr.newton, tr.crit);
  o.tprior = true;
  o.sprior = false;
  o.no_adjust = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  if (tr.newton > 0)
    EXPECT_EQ(s.newton, Ended::Converged);
  else
    EXPECT_EQ(s.em, Ended::Converged);

  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  std::vector<double> p;
  if (tr.nparm == 1) {
    p.push_back(pb.slope[0]);
    for (int j = 0; j < pb.nitt; ++j) {
      d.sl.push_back(0);
      d.in.push_back(static_cast<int>(p.size()));
      p.push_back(pb.slots[static_cast<std::size_t>(j)]);
    }
  } else {
    p = item_parameters(d, pb);
  }
  d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
    return threshold_penalty(d, mu, sd, q, grad);
  };
  const double here = d.value(p, nullptr);
  const double top = d.minimum(p);
  EXPECT_LE(here - top, tr.allowed) << "here " << here << ", maximum " << top;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ThresholdPriorRuns,
    ::testing::Values(TpriorRun{"EmAloneTwoParameters", 2, 3000, 0, 1e-6, 2e-3},
                      TpriorRun{"EmAloneCommonSlope", 1, 3000, 0, 1e-6, 2e-3},
                      TpriorRun{"NewtonCommonSlope", 1, 200, 10, 1e-4, 1e-4}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Jobs, ThresholdPriorMaximum,
    ::testing::Values(TpriorCase{"OneGroup", {{0.0, 1.0, 1500}}, false},
                      TpriorCase{"TwoNormalGroups", {{0.0, 1.0, 800}, {0.5, 1.2, 800}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
