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

}  // namespace
}  // namespace kvq::p2
