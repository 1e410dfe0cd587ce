// The squared extrapolation of the EM cycles.  Fixtures generated here
// (fixed seeds), 2PL, the logistic metric.
//
// Given latent distributions of one group or of two, no priors that float,
// no fixed items: with the extrapolation the EM cycles meet the criterion
// in fewer cycles than the plain cycles (11 against 17, 13 against 22) and
// end no higher on -2 log L, by the test's own sums over every point, and
// near the maximum that a direct minimisation in the test finds (gradient
// descent with backtracking on the same sums).
//
// Under DIF (given latent distributions) and under floating priors the
// cycles are one fixed EM map of the items too: with the
// extrapolation they meet the criterion in fewer cycles and end at the
// plain cycles' maximum, by the test's own sums of the penalised -2 log L
// over every point.
//
// Several groups on estimated normal curves: see SquaredEmNormal below.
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


// The penalised -2 log L of pb's estimates over every point of each group's
// own points and weights: item j's intercept in group g is its own slot
// under DIF, else its one intercept; `floating_sd` above 0 adds the prior on
// the log slopes centred on their mean.
double own_objective(const CalibProblem& pb, double floating_sd) {
  const int ni = pb.nitt, nq = pb.nqpt, ng = pb.ngroup;
  const auto at = [](int k, int n, int i) { return static_cast<std::size_t>(k + n * i); };
  std::vector<double> d(static_cast<std::size_t>(ni * ng), 0.0);
  for (int j = 0; j < ni; ++j)
    for (int g = 0; g < ng; ++g) {
      double& v = d[at(g, ng, j)];
      v = pb.slots[at(pb.model == kDif ? g : 0, ng, j)];
    }
  double ll = 0.0;
  for (int e = 0; e < pb.data.count(); ++e) {
    const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
    double marg = 0.0;
    for (int k = 0; k < nq; ++k) {
      const double x = pb.X[at(k, nq, g)];
      double lk = 1.0;
      for (int j = 0; j < ni; ++j) {
        if (pb.data.tried(e, j) <= 0.0f) continue;
        const double p = 1.0 / (1.0 + std::exp(-(pb.slope[static_cast<std::size_t>(j)] * x + d[at(g, ng, j)])));
        lk *= pb.data.right(e, j) > 0.5f ? p : 1.0 - p;
      }
      marg += pb.A[at(k, nq, g)] * lk;
    }
    ll += std::log(marg);
  }
  double penalty = 0.0;
  if (floating_sd > 0.0) {
    double mean = 0.0;
    for (double a : pb.slope) mean += std::log(a);
    mean /= ni;
    for (double a : pb.slope) penalty += (std::log(a) - mean) * (std::log(a) - mean) / (floating_sd * floating_sd);
  }
  return -2.0 * ll + penalty;
}

struct ItemsCase {
  const char* name;
  int model;   // kDif, or kOneGroup with floating priors
  int groups;  // of 1,000 examinees each
};

CalibProblem items_job(const ItemsCase& mc, CalibOptions& o) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 12; ++j) items.push_back({0.7 + 0.08 * j, -1.6 + 3.2 * ((j * 5) % 12) / 11.0, 0.0});
  std::vector<std::vector<TrueItem>> per_group;
  std::vector<GroupSpec> groups;
  for (int g = 0; g < mc.groups; ++g) {
    per_group.push_back(items);
    // Under DIF item 3 is harder in every later group.
    if (mc.model == kDif) per_group.back()[2].b += 0.5 * g;
    groups.push_back({0.3 * g, 1.0 - 0.1 * g, 1000});
  }
  CalibData data;
  generate(data, per_group, groups, Metric::Logistic, 85u + static_cast<unsigned>(mc.model));
  o = cycle_options(2000, 0, 0.0001);
  if (mc.model == kOneGroup) {
    CalibProblem pb = make_problem(std::move(data), 1, 2, 21, -4.0, 4.0);
    std::fill(pb.ssd.begin(), pb.ssd.end(), 0.5);
    o.sprior = true;
    o.floating = true;
    return pb;
  }
  // Every group's distribution given, N(0, 1) on the points: the groups'
  // own intercepts take their places.
  o.accel = 0.5;
  return make_group_problem(std::move(data), mc.model, mc.groups, 2, 21, -4.0, 4.0);
}

class SquaredEmItems : public ::testing::TestWithParam<ItemsCase> {};

TEST_P(SquaredEmItems, FewerCyclesToTheSameMaximum) {
  CalibOptions o;
  CalibProblem squared = items_job(GetParam(), o), plain = squared;
  Cycles so, po;
  const CalibSummary s = calibrate_unreported(o, squared, so);
  o.squared = false;
  const CalibSummary p = calibrate_unreported(o, plain, po);
  ASSERT_EQ(s.em, Ended::Converged);
  EXPECT_LT(s.em_cycles, p.em_cycles);
  const double sd = o.floating ? 0.5 : 0.0;
  const double own_s = own_objective(squared, sd), own_p = own_objective(plain, sd);
  // The same maximum: within 1e-5 an examinee of the plain cycles' end, or
  // below it.
  EXPECT_LT(own_s - own_p, 1e-5 * squared.data.count()) << own_s << " " << own_p;
  RecordProperty("cycles", std::to_string(s.em_cycles) + " against " + std::to_string(p.em_cycles));
  RecordProperty("objective", std::to_string(own_s) + " against " + std::to_string(own_p));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SquaredEmItems,
                         ::testing::Values(ItemsCase{"Dif", kDif, 2},
                                           ItemsCase{"FloatingPrior", kOneGroup, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Several groups on estimated normal curves (NORMAL): the groups' curves
// join the extrapolation with the items.  With it the EM cycles meet the
// criterion in fewer cycles than the plain cycles and end no higher, by the
// test's own sums, and near the maximum over the items and the curves of
// every group but the reference group that a direct minimisation in the
// test finds.  On 41 points the reference group's curve has an S.D. of
// 0.989 there, and the rescaling to it moves the items every cycle: the
// extrapolation once read both as changes after every pair (96 and 300
// cycles where the plain cycles took 20); the rescaling also moved the
// unused intercept slots of the groups, a step that never shrank.  The
// scale of the first group or of all groups: see squared_extrapolation_on
// for a reference group that is not the first.
struct NormalCase {
  const char* name;
  int groups;  // of 800 examinees each
  int nqpt;
  double span;  // the points over [-span, span]
  int ref;
  unsigned seed;
};

class SquaredEmNormal : public ::testing::TestWithParam<NormalCase> {};

TEST_P(SquaredEmNormal, FewerCyclesToTheMaximumOfItemsAndCurves) {
  const NormalCase& nc = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < 15; ++j) items.push_back({0.7 + 0.08 * j, -1.8 + 3.6 * ((j * 7) % 15) / 14.0, 0.0});
  const GroupSpec specs[] = {{0.0, 1.0, 800}, {0.7, 0.75, 800}, {-0.5, 1.25, 800}};
  const std::vector<GroupSpec> groups(specs, specs + nc.groups);
  CalibProblem squared = generated_problem(items, groups, Metric::Logistic, nc.seed, 2, nc.nqpt, -nc.span, nc.span),
               plain = squared;
  CalibOptions o = normal_groups_options(cycle_options(500, 0, 0.0001), nc.ref, Metric::Logistic);
  Cycles so, po;
  const CalibSummary s = calibrate_unreported(o, squared, so);
  o.squared = false;
  const CalibSummary p = calibrate_unreported(o, plain, po);
  ASSERT_LE(squared.largest_change, 0.0001);
  ASSERT_LE(plain.largest_change, 0.0001);
  EXPECT_LT(s.em_cycles, p.em_cycles);
  auto own = [&](const CalibProblem& pb, std::vector<double>* at) {
    DirectFit d{pb, Metric::Logistic};
    std::vector<double> q = item_parameters(d, pb);
    group_curves(d, q, pb, nc.ref - 1);
    const double here = d.value(q, nullptr);
    if (at) *at = {here, d.minimum(q)};
    return here;
  };
  std::vector<double> best;
  const double own_s = own(squared, &best), own_p = own(plain, nullptr);
  EXPECT_LE(own_s, own_p + 1e-5 * squared.data.count()) << own_s << " " << own_p;
  EXPECT_LT(own_s - best[1], 5e-5 * squared.data.count()) << own_s << " " << best[1];
  RecordProperty("cycles", std::to_string(s.em_cycles) + " against " + std::to_string(p.em_cycles));
  RecordProperty("above", std::to_string(own_s - best[1]) + " against " + std::to_string(own_p - best[1]));
}

INSTANTIATE_TEST_SUITE_P(Designs, SquaredEmNormal,
                         ::testing::Values(NormalCase{"TwoGroups", 2, 21, 4.0, 1, 91u},
                                           NormalCase{"ThreeGroupsOnFortyOnePoints", 3, 41, 6.0, 1, 92u},
                                           NormalCase{"ScaleOfAllGroups", 2, 21, 4.0, 0, 93u}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
