// EM cycles alone (NEWton = 0) of several groups on normal curves, with no
// final adjustment after them: each E-step sums an examinee's likelihood
// over the points of his posterior alone, so the cycles' last -2 log L is
// not the estimates' own, and read as theirs it put converged runs 0.015 to
// 0.058 per 1,000 examinees above the maximum.  The run gives the figure
// over every point of the estimates written; checked by the test's own
// sums over every point, and that figure against the maximum over the items
// and the curves that a direct minimisation in the test finds (the verdict
// "converged" true within 0.01 per 1,000 examinees).  Fixtures generated
// here (fixed seeds), 2PL, the normal metric; on the scale of the first
// or a later group, and under DIF (the groups' means held, their S.D.s
// and own intercepts free).
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct EveryPointCase {
  const char* name;
  int model;  // kSeveralGroups or kDif
  int ref;
  unsigned seed;
};

class EmEveryPoint : public ::testing::TestWithParam<EveryPointCase> {};

TEST_P(EmEveryPoint, TheLastFigureIsTheEstimatesAtTheMaximum) {
  const EveryPointCase& ec = GetParam();
  const int ng = 3;
  std::vector<std::vector<TrueItem>> per(ng);
  for (int g = 0; g < ng; ++g)
    for (int j = 0; j < 15; ++j) {
      TrueItem it{0.7 + 0.08 * j, -1.8 + 3.6 * ((j * 7) % 15) / 14.0, 0.0};
      if (ec.model == kDif && g > 0 && (j == 2 || j == 9)) it.b += 0.4 * g;
      per[static_cast<std::size_t>(g)].push_back(it);
    }
  CalibData data;
  generate(data, per, {{0.0, 1.0, 800}, {0.5, 1.2, 800}, {-0.4, 0.8, 800}}, Metric::Normal, ec.seed);
  CalibProblem pb = make_group_problem(std::move(data), ec.model, ng, 1, 21, -4.0, 4.0);
  const CalibOptions o = normal_groups_options(cycle_options(2000, 0, 0.000001), ec.ref, Metric::Normal);
  Cycles cy;
  const CalibSummary s = calibrate_unreported(o, pb, cy);
  ASSERT_EQ(s.em, Ended::Converged);

  // The estimates written, over every point by the test's own sums: the
  // reference group's curve as the run drew it; every other group's curve
  // of its mean (held under DIF) and variance; under DIF each group's own
  // intercepts.
  CalibProblem at = pb;
  for (int g = 0; g < ng; ++g) at.mu[static_cast<std::size_t>(g)] = at.curve_mu[static_cast<std::size_t>(g)];
  DirectFit d{at, Metric::Normal, {}, {}, {}, {}};
  std::vector<double> p = item_parameters(d, at);
  if (ec.model == kDif)
    for (int j = 0; j < at.nitt; ++j)
      for (int g = 0; g < ng; ++g) {
        d.ig.push_back(g == 0 ? d.in[static_cast<std::size_t>(j)] : static_cast<int>(p.size()));
        if (g > 0) p.push_back(at.slots[static_cast<std::size_t>(g + ng * j)]);
      }
  d.cm.assign(ng, -1);
  d.cv.assign(ng, -1);
  for (int g = 0; g < ng; ++g) {
    const auto gu = static_cast<std::size_t>(g);
    if (g == ec.ref - 1) continue;
    if (ec.model != kDif) {
      d.cm[gu] = static_cast<int>(p.size());
      p.push_back(at.curve_mu[gu]);
    }
    d.cv[gu] = static_cast<int>(p.size());
    p.push_back(normal_curve_variance(at.col(at.X, g), at.curve_sd[gu], at.curve_corrected[gu] != 0));
  }
  const double here = d.value(p, nullptr);
  double last = 0.0;
  for (const CycleRecord& r : cy.recs)
    if (r.kind == CycleRecord::Kind::EStep && r.has_m2ll) last = r.m2ll;
  // The cycles' own last figure is not the estimates' beyond its rounding.
  ASSERT_GT(last - here, 0.0005);
  int given = 0;
  for (const CycleRecord& r : cy.recs)
    if (r.kind == CycleRecord::Kind::AdjustedObjective) {
      ++given;
      EXPECT_EQ(r.ints, std::vector<int>{0});
      EXPECT_NEAR(r.m2ll, here, 1e-4);
    }
  EXPECT_EQ(given, 1);
  const double top = d.minimum(p);
  EXPECT_LE(here - top, 0.01 * pb.data.count() / 1000.0) << here << " " << top;
  EXPECT_GE(here - top, -1e-6);
}

INSTANTIATE_TEST_SUITE_P(Scales, EmEveryPoint,
                         ::testing::Values(EveryPointCase{"FirstGroup", kSeveralGroups, 1, 95u},
                                           EveryPointCase{"ThirdGroup", kSeveralGroups, 3, 95u},
                                           EveryPointCase{"DifSecondGroup", kDif, 2, 96u}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
