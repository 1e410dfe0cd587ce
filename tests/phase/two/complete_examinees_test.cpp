// Examinees who answered every item right or wrong take a shorter way
// through the E-step and the Newton pass (points from a table per number
// right, the likelihood from table columns, derivatives several items at a
// time).  The same data with every wrong answer written as an omit scored
// wrong send those examinees the long way (each examinee's own totals,
// items one by one) through the same arithmetic: every number must agree
// to the last bit.
#include <gtest/gtest.h>

#include "calib_fixture.h"
#include "two/engine/engine.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct Case {
  const char* name;
  int items, nparm, ngroup, nqpt;
  Metric metric;
  // The groups' examinees taken turn about, with case weights.
  bool mixed = false;
};

// The items of a case: slopes 0.7 to 1.9, thresholds -1.8 to 1.8, asymptote
// 0.2 under three parameters.
std::vector<TrueItem> items_of(const Case& c) {
  std::vector<TrueItem> v;
  for (int j = 0; j < c.items; ++j)
    v.push_back({0.7 + 1.2 * ((j * 5) % c.items) / c.items, -1.8 + 3.6 * j / (c.items - 1),
                 c.nparm == 3 ? 0.2 : 0.0});
  return v;
}

// Every wrong answer (tried 1, right 0) becomes an omit (right -1).
CalibData with_omits(const CalibData& d) {
  return transformed(d, [](int, int, float t, float& r) {
    if (t == 1.0f && r == 0.0f) r = -1.0f;
  });
}

// The examinees of two groups taken turn about (while both have some
// left), each with a case weight of 0.5, 1 or 1.75.
CalibData mixed(const CalibData& d) {
  std::vector<int> order[2];
  for (int e = 0; e < d.count(); ++e) order[d.group[static_cast<std::size_t>(e)] - 1].push_back(e);
  CalibData out;
  out.nitems = d.nitems;
  const auto ni = static_cast<std::size_t>(d.nitems);
  std::vector<float> t(ni), r(ni);
  for (std::size_t i = 0; i < std::max(order[0].size(), order[1].size()); ++i)
    for (const auto& o : order) {
      if (i >= o.size()) continue;
      const int e = o[i];
      for (int j = 0; j < d.nitems; ++j) d.values(e, j, t[static_cast<std::size_t>(j)], r[static_cast<std::size_t>(j)]);
      out.add(d.group[static_cast<std::size_t>(e)], 0.5f + 0.625f * static_cast<float>(out.count() % 3), t, r);
    }
  return out;
}

class CompleteExaminees : public ::testing::TestWithParam<Case> {};

TEST_P(CompleteExaminees, ShortWayGivesTheLongWaysBits) {
  const Case& c = GetParam();
  CalibData data;
  std::vector<GroupSpec> groups{{0.0, 1.0, 1500}};
  if (c.ngroup == 2) groups.push_back({0.5, 0.8, 1200});
  generate(data, items_of(c), groups, c.metric, 31u);
  if (c.mixed) data = mixed(data);
  // A few examinees leave an item out (tried 0): they go the long way in
  // both problems.
  data = transformed(data, [&](int e, int j, float& t, float& r) {
    if (e % 37 == 0 && j == e % c.items) t = r = 0.0f;
  });
  CalibProblem plain = make_problem(data, c.ngroup, c.nparm, c.nqpt, -4.0, 4.0, c.nparm == 3 ? 0.2 : 0.0);
  CalibProblem omits = make_problem(with_omits(data), c.ngroup, c.nparm, c.nqpt, -4.0, 4.0, c.nparm == 3 ? 0.2 : 0.0);
  for (CalibProblem* pb : {&plain, &omits})
    for (int j = 0; j < c.items; ++j) {
      pb->slope[static_cast<std::size_t>(j)] = 0.8 + 0.05 * j;
      pb->slots[static_cast<std::size_t>(c.ngroup * j)] = 0.3 - 0.1 * j;
    }
  CalibOptions opt;
  opt.metric = c.metric;
  opt.omit = OmitScoring::Wrong;
  opt.sprior = c.nparm >= 2;
  opt.gprior = c.nparm == 3;
  opt.nfull = 20;  // item blocks from 20 items, the joint matrix below
  opt.case_weights = c.mixed;
  Recorder rep;
  Cycles obs;

  // One E-step, one Newton step and the trial of the next.
  double m2ll[2][3];
  CalibProblem* pbs[2] = {&plain, &omits};
  for (int i = 0; i < 2; ++i) {
    Engine en(opt, *pbs[i], obs, rep);
    LOGPQ(opt, *pbs[i]);
    m2ll[i][0] = ESTEP(en, false);
    NewtonState ns;
    m2ll[i][1] = NWTSTP(en, ns, false);
    m2ll[i][2] = newton_m2ll(en);
  }
  EXPECT_EQ(m2ll[0][0], m2ll[1][0]) << c.name;
  EXPECT_EQ(m2ll[0][1], m2ll[1][1]) << c.name;
  EXPECT_EQ(m2ll[0][2], m2ll[1][2]) << c.name;
  EXPECT_EQ(plain.qtry, omits.qtry) << c.name;
  EXPECT_EQ(plain.qrt, omits.qrt) << c.name;
  EXPECT_EQ(plain.P, omits.P) << c.name;
  EXPECT_EQ(plain.slope, omits.slope) << c.name;
  EXPECT_EQ(plain.slots, omits.slots) << c.name;
  EXPECT_EQ(plain.asym, omits.asym) << c.name;
  EXPECT_EQ(plain.slope_se, omits.slope_se) << c.name;
  EXPECT_EQ(plain.slots_se, omits.slots_se) << c.name;

  // And whole calibrations.
  CalibProblem a = make_problem(data, c.ngroup, c.nparm, c.nqpt, -4.0, 4.0, c.nparm == 3 ? 0.2 : 0.0);
  CalibProblem b = make_problem(with_omits(data), c.ngroup, c.nparm, c.nqpt, -4.0, 4.0, c.nparm == 3 ? 0.2 : 0.0);
  opt.cycles = 6;
  opt.newton = 1;
  opt.empirical = c.ngroup == 2;
  const CalibSummary sa = calibrate(opt, a, obs, rep), sb = calibrate(opt, b, obs, rep);
  EXPECT_EQ(sa.m2ll, sb.m2ll) << c.name;
  EXPECT_EQ(a.slope, b.slope) << c.name;
  EXPECT_EQ(a.slots, b.slots) << c.name;
  EXPECT_EQ(a.slope_se, b.slope_se) << c.name;
  EXPECT_EQ(a.A, b.A) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CompleteExaminees,
    ::testing::Values(Case{"TwoParamBlocks", 24, 2, 1, 15, Metric::Logistic},
                      Case{"ThreeParamBlocks", 22, 3, 1, 20, Metric::Normal},
                      Case{"ThreeParamJoint", 6, 3, 1, 11, Metric::Normal},
                      Case{"OneParamJoint", 5, 1, 1, 9, Metric::Logistic},
                      Case{"TwoGroupsBlocks", 21, 2, 2, 13, Metric::Normal},
                      Case{"TwoGroupsMixedWeighted", 21, 3, 2, 41, Metric::Normal, true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::p2
