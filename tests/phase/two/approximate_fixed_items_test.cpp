// Approximate E-steps with fixed items under estimated normal curves, on
// jobs generated here (fixed seeds).  Each latent update rescales the scale
// to the reference group's posterior (one group: its own) and re-expresses
// every item, the fixed ones too; the approximate posteriors, from each
// examinee's number right, carry none of the fixed items' likelihood, so
// every approximate update moved the fixed items by the approximation's
// bias, and no M-step or Newton step brought them back: the cycles
// "converged" far above the maximum.  The maximum here is the test's own:
// over the free items, one affine map of the fixed items' given values
// (the scale they hold) and the curves of the groups other than the first
// (whose curve, as the cycles drew it, stays), every point summed.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

constexpr int kFixed = 5;  // items 1-5 are fixed at their true values

std::vector<TrueItem> fixed_job_items() {
  std::vector<TrueItem> items;
  for (int j = 0; j < 20; ++j) items.push_back({1.0 + 0.2 * (j % 5), -1.8 + 3.6 * ((7 * j) % 20) / 19.0, 0.0});
  return items;
}

CalibProblem fixed_job(int ngroup) {
  std::vector<GroupSpec> groups = {{0.0, 1.0, 700}};
  if (ngroup > 1) groups.push_back({0.5, 1.2, 700});
  if (ngroup > 2) groups.push_back({-0.4, 0.8, 600});
  const std::vector<TrueItem> items = fixed_job_items();
  CalibProblem pb = generated_problem(items, groups, Metric::Logistic, 20261218u, 2, 21, -4.0, 4.0);
  for (int j = 0; j < kFixed; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.fixed[ju] = 1;
    pb.slope[ju] = items[ju].a;
    for (int g = 0; g < pb.ngroup; ++g) pb.slots[static_cast<std::size_t>(g) + static_cast<std::size_t>(pb.ngroup) * ju] = -items[ju].a * items[ju].b;
  }
  return pb;
}

// -2 log L at the estimates of pb and its minimum over the free items, the
// fixed items' given values under one affine map (slope a0 alpha,
// intercept d0 + a0 beta) and the normal curves of every group but the
// first.
struct FixedItemsMaximum {
  double here, top;
};
FixedItemsMaximum fixed_items_maximum(const CalibProblem& pb, const std::vector<TrueItem>& given) {
  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  std::vector<double> full = item_parameters(d, pb);
  if (pb.ngroup > 1) group_curves(d, full, pb, 0);
  const double here = d.value(full, nullptr);
  // q: the places of d that are not a fixed item's, then alpha and beta.
  std::vector<std::size_t> free;
  for (std::size_t k = 0; k < full.size(); ++k) {
    bool fixed_place = false;
    for (int j = 0; j < kFixed; ++j)
      fixed_place = fixed_place || k == static_cast<std::size_t>(d.sl[static_cast<std::size_t>(j)]) ||
                    k == static_cast<std::size_t>(d.in[static_cast<std::size_t>(j)]);
    if (!fixed_place) free.push_back(k);
  }
  const std::size_t n = free.size();
  const double a0 = given[0].a;
  std::vector<double> q;
  for (std::size_t k : free) q.push_back(full[k]);
  q.push_back(pb.slope[0] / a0);
  q.push_back((pb.slots[0] + a0 * given[0].b) / a0);
  const auto expand = [&](const std::vector<double>& r) {
    std::vector<double> p = full;
    for (std::size_t k = 0; k < n; ++k) p[free[k]] = r[k];
    for (int j = 0; j < kFixed; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      const double a = given[ju].a, d0 = -given[ju].a * given[ju].b;
      p[static_cast<std::size_t>(d.sl[ju])] = a * r[n];
      p[static_cast<std::size_t>(d.in[ju])] = d0 + a * r[n + 1];
    }
    return p;
  };
  const auto value = [&](const std::vector<double>& r, std::vector<double>* g) {
    std::vector<double> gp;
    const double v = d.value(expand(r), g ? &gp : nullptr);
    if (g) {
      g->assign(n + 2, 0.0);
      for (std::size_t k = 0; k < n; ++k) (*g)[k] = gp[free[k]];
      for (int j = 0; j < kFixed; ++j) {
        const auto ju = static_cast<std::size_t>(j);
        (*g)[n] += given[ju].a * gp[static_cast<std::size_t>(d.sl[ju])];
        (*g)[n + 1] += given[ju].a * gp[static_cast<std::size_t>(d.in[ju])];
      }
    }
    return v;
  };
  // The map at the run's end is the fixed items' own: the run's estimates
  // are a point of the family.
  EXPECT_NEAR(value(q, nullptr), here, 1e-6);
  return {here, newton_minimum(value, q)};
}

struct FixedCase {
  const char* name;
  int ngroup;
};

class ApproximateFixedItems : public ::testing::TestWithParam<FixedCase> {};

TEST_P(ApproximateFixedItems, EndConvergedAtTheMaximumOfTheFixedItemsScale) {
  const FixedCase& c = GetParam();
  CalibProblem pb = fixed_job(c.ngroup);
  CalibOptions o = cycle_options(300, 20, 0.0001);
  o.empirical = true;
  o.normal_latent = true;
  o.ref = 1;
  o.no_adjust = true;
  o.approximate = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  const FixedItemsMaximum m = fixed_items_maximum(pb, fixed_job_items());
  // Within 0.01 per 1,000 examinees (the exact E-steps' path ends 0.002 to
  // 0.01 above it on these jobs; the approximate path ended 158 and 195
  // above on two and three groups, and, not converged, 0.013 on one).
  EXPECT_LE(m.here - m.top, 1e-5 * pb.data.count()) << "here " << m.here << ", maximum " << m.top;
}

INSTANTIATE_TEST_SUITE_P(Jobs, ApproximateFixedItems,
                         ::testing::Values(FixedCase{"TwoGroups", 2}, FixedCase{"ThreeGroups", 3},
                                           FixedCase{"OneGroup", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
