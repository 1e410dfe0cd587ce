// The squared extrapolation of the EM cycles where they are one fixed EM
// map: given latent distributions of one group or of two, no priors that
// float, no fixed items.  Fixtures generated here (fixed seeds), 2PL, the
// logistic metric.  With the extrapolation the EM cycles meet the
// criterion in fewer cycles than the plain cycles (11 against 17, 13
// against 22) and end no higher on -2 log L, by the test's own sums over
// every point, and near the maximum that a direct minimisation in the test
// finds (gradient descent with backtracking on the same sums).
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct SquaredCase {
  const char* name;
  int groups;
  int count;  // examinees a group
  unsigned seed;
};

CalibProblem squared_job(const SquaredCase& sc) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 15; ++j) items.push_back({0.6 + 0.1 * j, -2.0 + 4.0 * ((j * 7) % 15) / 14.0, 0.0});
  std::vector<GroupSpec> groups;
  for (int g = 0; g < sc.groups; ++g) groups.push_back({0.2 * g, 1.0, sc.count});
  return generated_problem(items, groups, Metric::Logistic, sc.seed, 2, 21, -4.0, 4.0);
}

// The minimum of -2 log L over the items (the points and weights given),
// from `pb`'s estimates: steepest descent with backtracking until a step
// lowers it by less than 1e-7.
double direct_minimum(const CalibProblem& pb) {
  const ItemsGivenHistograms d{pb, 1};
  std::vector<double> p = d.start(), g;
  double f = d.value(p, &g), step = 1e-3;
  for (int it = 0; it < 20000; ++it) {
    std::vector<double> q(p.size());
    double fq = 0.0;
    for (;;) {
      for (std::size_t k = 0; k < p.size(); ++k) q[k] = p[k] - step * g[k];
      fq = d.value(q, nullptr);
      if (fq < f || step < 1e-14) break;
      step *= 0.5;
    }
    if (!(fq < f)) break;
    const double fall = f - fq;
    p = q;
    f = d.value(p, &g);
    step *= 2.0;
    if (fall < 1e-7) break;
  }
  return f;
}

class SquaredEm : public ::testing::TestWithParam<SquaredCase> {};

TEST_P(SquaredEm, FewerCyclesAndNoHigherLikelihood) {
  CalibProblem squared = squared_job(GetParam()), plain = squared;
  CalibOptions o = cycle_options(500, 0, 0.0001);
  Cycles so, po;
  const CalibSummary s = calibrate_unreported(o, squared, so);
  o.squared = false;
  const CalibSummary p = calibrate_unreported(o, plain, po);
  ASSERT_EQ(s.em, Ended::Converged);
  ASSERT_EQ(p.em, Ended::Converged);
  EXPECT_LT(s.em_cycles, p.em_cycles);
  const double own_s = ItemsGivenHistograms{squared, 1}.value(ItemsGivenHistograms{squared, 1}.start(), nullptr);
  const double own_p = ItemsGivenHistograms{plain, 1}.value(ItemsGivenHistograms{plain, 1}.start(), nullptr);
  EXPECT_LE(own_s, own_p + 1e-4);
  // Both near the maximum: within 5e-5 an examinee.
  const double best = std::min(direct_minimum(squared), direct_minimum(plain));
  EXPECT_LT(own_s - best, 5e-5 * squared.data.count()) << own_s << " " << best;
  RecordProperty("cycles", std::to_string(s.em_cycles) + " against " + std::to_string(p.em_cycles));
  RecordProperty("above", std::to_string(own_s - best) + " against " + std::to_string(own_p - best));
}

INSTANTIATE_TEST_SUITE_P(Groups, SquaredEm,
                         ::testing::Values(SquaredCase{"OneGroup", 1, 2000, 81u},
                                           SquaredCase{"TwoGroups", 2, 1000, 82u}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
