// Fixed items under estimated normal curves: the Newton cycles after two
// exact EM cycles (jobs generated here, fixed seeds).  The EM cycles'
// rescaling to the reference group re-expresses the fixed items, and the
// Newton step then held the fixed items where they stood AND the reference
// group's curve where that rescaling drew it: the scale held twice, so the
// cycles "converged" far above the maximum (two groups: 40 above).  The
// maximum here is the test's own: the free items, every group's normal
// curve (mean and variance), the fixed items held where the run left them.
// Under 1PL a fixed item keeps its intercept and takes the common slope:
// the common slope times c with every curve's mean and S.D. over c is the
// same likelihood but for the points' spacing (the test shows it), so
// there the reference group's variance stays too and sizes the scale.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

constexpr int kFixed = 4;  // items 1-4 are fixed at their true values

std::vector<TrueItem> fixed_job_items(int nparm) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 15; ++j)
    items.push_back({nparm == 1 ? 0.9 : 0.9 + 0.2 * (j % 5), -1.7 + 3.4 * ((7 * j) % 15) / 14.0, 0.0});
  return items;
}

CalibProblem fixed_job(int ngroup, int nparm) {
  std::vector<GroupSpec> groups = {{0.0, 1.0, 700}, {0.5, 1.2, 700}, {-0.4, 0.8, 600}};
  groups.resize(static_cast<std::size_t>(ngroup));
  const std::vector<TrueItem> items = fixed_job_items(nparm);
  CalibProblem pb = generated_problem(items, groups, Metric::Logistic, 20261218u, nparm, 21, -4.0, 4.0);
  for (int j = 0; j < kFixed; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.fixed[ju] = 1;
    pb.slope[ju] = items[ju].a;
    for (int g = 0; g < pb.ngroup; ++g) pb.slots[static_cast<std::size_t>(g) + static_cast<std::size_t>(pb.ngroup) * ju] = -items[ju].a * items[ju].b;
  }
  if (nparm == 1) std::fill(pb.slope.begin(), pb.slope.end(), items[0].a);
  return pb;
}

// The run's estimates (`full`, fixed items at their places) and the
// free places: the free items' (under 1PL the one common slope), every
// group's curve (mean, variance) but `held_var`'s variance (a group whose
// variance stays); the fixed items' intercepts stay where they are (and
// under 2PL their slopes).  `slope`: under 1PL the common slope held at
// that value.
struct HeldFixedItems {
  DirectFit d;
  std::vector<double> full;
  std::vector<std::size_t> free;
  HeldFixedItems(const CalibProblem& pb, int held_var, double slope = 0.0) : d{pb, Metric::Logistic, {}, {}, {}, {}} {
    if (pb.nparm == 1) {
      full.push_back(slope > 0.0 ? slope : pb.slope[0]);
      for (int j = 0; j < pb.nitt; ++j) {
        d.sl.push_back(0);
        d.in.push_back(static_cast<int>(full.size()));
        full.push_back(pb.slots[static_cast<std::size_t>(pb.ngroup * j)]);
      }
    } else {
      full = item_parameters(d, pb);
    }
    group_curves(d, full, pb, -1);
    for (std::size_t k = 0; k < full.size(); ++k) {
      bool held = (held_var >= 0 && k == static_cast<std::size_t>(d.cv[static_cast<std::size_t>(held_var)])) ||
                  (slope > 0.0 && k == 0);
      for (int j = 0; j < kFixed; ++j) {
        const auto ju = static_cast<std::size_t>(j);
        held = held || k == static_cast<std::size_t>(d.in[ju]) || (pb.nparm > 1 && k == static_cast<std::size_t>(d.sl[ju]));
      }
      if (!held) free.push_back(k);
    }
  }
  FreePlaces fit() const { return {d, full, free}; }
};

struct FixedCase {
  const char* name;
  int ngroup, nparm, ref;
};

class FixedItemsNewton : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedItemsNewton, EndsConvergedAtTheMaximumWithTheFixedItemsHeld) {
  const FixedCase& c = GetParam();
  CalibProblem pb = fixed_job(c.ngroup, c.nparm);
  CalibOptions o = normal_groups_options(cycle_options(2, 30, 0.001), c.ref, Metric::Logistic);
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  const int ref = std::max(c.ref, 1) - 1;
  const HeldFixedItems m(pb, c.nparm == 1 ? ref : -1);
  const double here = m.d.value(m.full, nullptr), top = m.fit().minimum(m.fit().start());
  // Within 0.01 per 1,000 examinees.
  EXPECT_LE(here - top, 1e-5 * pb.data.count()) << "here " << here << ", maximum " << top;
  if (c.nparm != 1) return;
  // Under 1PL the reference group's variance is no direction of its own:
  // the common slope held at 4/5 or 5/4 of the run's, every curve takes the
  // slope's change (group 1's variance times the slope's square stays
  // within 1%), and -2 log L rises by a few hundredths of what it rises
  // with that variance held too (the points' spacing).
  const double a0 = pb.slope[0];
  const auto cv = static_cast<std::size_t>(m.d.cv[static_cast<std::size_t>(ref)]);
  for (double f : {0.8, 1.25}) {
    const HeldFixedItems line(pb, -1, f * a0), held(pb, ref, f * a0);
    std::vector<double> at;
    const double v = line.fit().minimum(line.fit().start(), &at), vh = held.fit().minimum(held.fit().start());
    EXPECT_NEAR(f * f * line.fit().expand(at)[cv] / m.full[cv], 1.0, 0.01) << "slope " << f << " times";
    EXPECT_LE(v - top, 0.05 * (vh - top)) << "slope " << f << " times: " << v - top << " and " << vh - top;
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, FixedItemsNewton,
                         ::testing::Values(FixedCase{"TwoGroups", 2, 2, 1}, FixedCase{"ThreeGroups", 3, 2, 1},
                                           FixedCase{"ReferenceGroupTwo", 2, 2, 2},
                                           FixedCase{"AllGroups", 3, 2, 0}, FixedCase{"OnePL", 2, 1, 1},
                                           FixedCase{"OnePLThreeGroups", 3, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The S.E.s of every group's mean and S.D. where the Newton step moved
// them all (a fixed item holds the scale): the inverse of the Hessian of
// -2 log L over the free items and every group's curve, by central
// differences of its gradient at the run's estimates.  With the scale on all
// groups together the last pass dropped the groups' moments and left the
// first group's S.E.s at 0 though its curve moved.
struct MomentErrorsCase {
  const char* name;
  int ngroup, ref;
};

class FixedItemsMomentErrors : public ::testing::TestWithParam<MomentErrorsCase> {};

TEST_P(FixedItemsMomentErrors, ComeFromTheHessianOfItemsAndEveryCurve) {
  const MomentErrorsCase& c = GetParam();
  CalibProblem pb = fixed_job(c.ngroup, 2);
  CalibOptions o = normal_groups_options(cycle_options(2, 30, 0.001), c.ref, Metric::Logistic);
  Cycles obs;
  ASSERT_EQ(calibrate_unreported(o, pb, obs).newton, Ended::Converged);
  const HeldFixedItems m(pb, -1);
  const FreePlaces f = m.fit();
  const std::vector<double> r = f.start();
  const std::size_t n = r.size();
  // [H | I] reduced to [I | H^-1].
  std::vector<double> M(n * 2 * n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<double> q = r, gp, gm;
    const double h = 1e-4;
    q[k] += h;
    f.value(q, &gp);
    q[k] -= 2 * h;
    f.value(q, &gm);
    for (std::size_t i = 0; i < n; ++i) {
      M[i * 2 * n + k] += 0.5 * (gp[i] - gm[i]) / (2 * h);
      M[k * 2 * n + i] += 0.5 * (gp[i] - gm[i]) / (2 * h);
    }
    M[k * 2 * n + n + k] = 1.0;
  }
  // -2 log L: the covariance is twice its Hessian's inverse.
  for (std::size_t col = 0; col < n; ++col) {
    const double d = M[col * 2 * n + col];
    ASSERT_GT(d, 0.0);
    for (std::size_t k = 0; k < 2 * n; ++k) M[col * 2 * n + k] /= d;
    for (std::size_t i = 0; i < n; ++i) {
      if (i == col) continue;
      const double t = M[i * 2 * n + col];
      for (std::size_t k = 0; k < 2 * n; ++k) M[i * 2 * n + k] -= t * M[col * 2 * n + k];
    }
  }
  auto variance_at = [&](int place) {
    const auto k = static_cast<std::size_t>(std::find(f.free.begin(), f.free.end(), static_cast<std::size_t>(place)) - f.free.begin());
    EXPECT_LT(k, n);
    return 2.0 * M[k * 2 * n + n + k];
  };
  ASSERT_EQ(pb.mu_se.size(), static_cast<std::size_t>(c.ngroup));
  ASSERT_EQ(pb.sd_se.size(), static_cast<std::size_t>(c.ngroup));
  for (int g = 0; g < c.ngroup; ++g) {
    const auto gu = static_cast<std::size_t>(g);
    const double mean_se = std::sqrt(variance_at(m.d.cm[gu]));
    // The S.D. is the root of the variance: its S.E. the variance's over 2 S.D.
    const double v = m.full[static_cast<std::size_t>(m.d.cv[gu])];
    const double sd_se = std::sqrt(variance_at(m.d.cv[gu])) / (2.0 * std::sqrt(v));
    EXPECT_NEAR(pb.mu_se[gu] / mean_se, 1.0, 0.1) << "mean of group " << g + 1;
    EXPECT_NEAR(pb.sd_se[gu] / sd_se, 1.0, 0.1) << "S.D. of group " << g + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, FixedItemsMomentErrors,
                         ::testing::Values(MomentErrorsCase{"TwoGroups", 2, 1}, MomentErrorsCase{"AllGroups", 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// DIF and DRIFT under estimated normal curves with fixed items: a fixed
// item keeps one intercept in every group (under DRIFT its terms as given),
// so it places the groups, and their means are parameters like their
// S.D.s.  Under DIF the cycles held every group's mean where it started, as
// where nothing places the groups (there the intercepts carry the groups'
// places): with the focal group 0.4 below the reference group, 40 above
// the maximum.  Under DRIFT the centring of the terms moved the fixed
// items' terms off the values given and held the terms' sums.  The maximum
// here is the test's own: the free items' slopes and every group's
// intercepts (two groups and two terms: one intercept per group), every
// group's curve, the fixed items held where the run left them (the EM
// cycles' rescaling moves them as one).
struct GroupInterceptsCase {
  const char* name;
  int model, cycles, newton;
  double crit;
};

class FixedItemsGroupIntercepts : public ::testing::TestWithParam<GroupInterceptsCase> {};

TEST_P(FixedItemsGroupIntercepts, NormalGroupsEndAtTheMaximumWithTheirMeansFree) {
  const GroupInterceptsCase& c = GetParam();
  std::vector<TrueItem> items = fixed_job_items(2);
  items.resize(10);
  std::vector<TrueItem> focal = items;
  focal[6].b += 0.5;  // item 7 harder for the second group
  CalibData data;
  generate(data, {items, focal}, {{0.0, 1.0, 700}, {-0.4, 1.1, 700}}, Metric::Logistic, 20261219u);
  CalibProblem pb = make_group_problem(std::move(data), c.model, 2, 2, 21, -4.0, 4.0);
  for (int j = 0; j < 3; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.fixed[ju] = 1;
    pb.slope[ju] = items[ju].a;
    pb.slots[2 * ju] = -items[ju].a * items[ju].b;
    pb.slots[2 * ju + 1] = c.model == kDif ? pb.slots[2 * ju] : 0.0;
  }
  CalibOptions o = normal_groups_options(cycle_options(c.cycles, c.newton, c.crit), 1, Metric::Logistic);
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(c.newton > 0 ? s.newton : s.em, Ended::Converged);
  // Item j's intercept in group g.
  auto intercept = [&](int j, int g) {
    const auto ju = static_cast<std::size_t>(j), gu = static_cast<std::size_t>(g);
    return c.model == kDif ? pb.slots[gu + 2 * ju] : pb.slots[2 * ju] + pb.slots[2 * ju + 1] * pb.design[1 + 2 * gu];
  };
  // Slopes and both groups' intercepts, then both groups' curves.
  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  std::vector<double> full;
  for (int j = 0; j < pb.nitt; ++j) {
    d.sl.push_back(static_cast<int>(full.size()));
    full.push_back(pb.slope[static_cast<std::size_t>(j)]);
    for (int g = 0; g < 2; ++g) {
      d.ig.push_back(static_cast<int>(full.size()));
      full.push_back(intercept(j, g));
    }
  }
  d.in = d.sl;  // unused beside ig
  group_curves(d, full, pb, -1);
  std::vector<std::size_t> free;
  for (std::size_t k = static_cast<std::size_t>(3 * 3); k < full.size(); ++k) free.push_back(k);
  const FreePlaces f{d, full, free};
  const double here = d.value(full, nullptr), top = f.minimum(f.start());
  EXPECT_LE(here - top, (c.newton > 0 ? 1e-5 : 1e-4) * pb.data.count()) << "here " << here << ", maximum " << top;
  // The fixed items keep one intercept in both groups (under DRIFT no
  // drift: the term given).
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(intercept(j, 0), intercept(j, 1)) << "item " << j + 1;
    if (c.model == kDrift) EXPECT_EQ(pb.slots[static_cast<std::size_t>(2 * j + 1)], 0.0) << "item " << j + 1;
  }
  // The second group's mean, below the first group's by about 0.4.
  EXPECT_NEAR(pb.curve_mu[1] - pb.curve_mu[0], -0.4, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Jobs, FixedItemsGroupIntercepts,
                         ::testing::Values(GroupInterceptsCase{"DifNewtonCycles", kDif, 2, 30, 0.001},
                                           GroupInterceptsCase{"DifEmCyclesAlone", kDif, 500, 0, 0.00001},
                                           GroupInterceptsCase{"DriftNewtonCycles", kDrift, 2, 30, 0.001},
                                           GroupInterceptsCase{"DriftEmCyclesAlone", kDrift, 500, 0, 0.00001}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
