// Recovery of known parameters from data generated in the test (fixed
// seeds).  Tolerances follow the sample sizes: with N examinees a slope's
// standard error is roughly 1.5-2.5/sqrt(N) and a threshold's about the same
// near the centre of the ability range, so the RMSE bounds below are about
// three times the typical standard error.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

std::vector<TrueItem> spread_items(int n, double c) {
  std::vector<TrueItem> it;
  for (int j = 0; j < n; ++j) {
    const double a = 0.7 + 1.1 * ((j * 7) % n) / (n - 1.0);
    const double b = -1.8 + 3.6 * j / (n - 1.0);
    it.push_back({a, b, c});
  }
  return it;
}

double rmse(const std::vector<double>& x, const std::vector<double>& y) {
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) s += (x[i] - y[i]) * (x[i] - y[i]);
  return std::sqrt(s / static_cast<double>(x.size()));
}

struct Fit {
  std::vector<double> a, b, c, ta, tb, tc;
};

Fit compare(const CalibProblem& pb, const std::vector<TrueItem>& items) {
  Fit f;
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    f.a.push_back(pb.slope[ju]);
    f.b.push_back(threshold(pb, j));
    f.c.push_back(pb.asym[ju]);
    f.ta.push_back(items[ju].a);
    f.tb.push_back(items[ju].b);
    f.tc.push_back(items[ju].c);
  }
  return f;
}

// -2 log L at the generating parameters (slope a, intercept -a b).
double true_m2ll(const CalibProblem& pb, const std::vector<TrueItem>& items, Metric m) {
  std::vector<double> a, d, c;
  for (const auto& it : items) {
    a.push_back(it.a);
    d.push_back(-it.a * it.b);
    c.push_back(it.c);
  }
  return direct_m2ll(pb.data, pb.nqpt, pb.X, pb.A, a, d, c, m);
}

struct RecoveryCase {
  const char* name;
  int nparm;
  Metric metric;
  int examinees;
  int nitems;
  double c;
  double tol_a, tol_b, tol_c;
};

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, OneGroup) {
  const RecoveryCase rc = GetParam();
  std::vector<TrueItem> items = spread_items(rc.nitems, rc.c);
  if (rc.nparm == 1)
    for (auto& it : items) it.a = 1.3;
  CalibData data;
  generate(data, items, {{0.0, 1.0, rc.examinees}}, rc.metric, 20261214u + static_cast<unsigned>(rc.nparm));
  CalibProblem pb = make_problem(std::move(data), 1, rc.nparm, 41, -5.0, 5.0, rc.nparm == 3 ? 0.2 : 0.0);
  CalibOptions o;
  o.metric = rc.metric;
  o.cycles = 200;
  o.newton = 4;
  o.crit = 0.0005;
  o.no_adjust = true;
  if (rc.nparm == 3) {
    o.gprior = true;  // beta(5, 17): mode 0.2
    o.sprior = true;
  }
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.em, Ended::Converged);
  const Fit f = compare(pb, items);
  EXPECT_LT(rmse(f.a, f.ta), rc.tol_a);
  EXPECT_LT(rmse(f.b, f.tb), rc.tol_b);
  if (rc.nparm == 3) {
    EXPECT_LT(rmse(f.c, f.tc), rc.tol_c);
  }
  if (rc.nparm == 1) {
    for (int j = 1; j < pb.nitt; ++j) EXPECT_EQ(pb.slope[static_cast<std::size_t>(j)], pb.slope[0]);
    EXPECT_GT(pb.slope_se[0], 0.0);
  }
  // Our estimates fit the data at least as well as the generating values
  // (up to the likelihood given up to the prior on the asymptotes).
  // With priors the comparison is of the penalised -2 log L: the asymptote
  // prior (alpha - 1) ln c + (beta - 1) ln(1 - c) and the slope prior
  // -(ln a - mu)^2 / (2 sigma^2), whose derivatives the M-step adds.
  auto penalty = [&](const std::vector<double>& a, const std::vector<double>& c) {
    double t = 0.0;
    if (rc.nparm != 3) return t;
    for (std::size_t j = 0; j < a.size(); ++j)
      t += 4.0 * std::log(c[j]) + 16.0 * std::log(1.0 - c[j]) - std::log(a[j]) * std::log(a[j]) / (2.0 * 0.25);
    return -2.0 * t;
  };
  const double ours = direct_m2ll(pb, rc.metric) + penalty(f.a, f.c);
  EXPECT_LE(ours, true_m2ll(pb, items, rc.metric) + penalty(f.ta, f.tc) + 0.01);
  // One E-step line per EM cycle and one cycle line per M-step.
  EXPECT_EQ(obs.count(CycleRecord::Kind::EStep), s.em_cycles);
  EXPECT_EQ(obs.count(CycleRecord::Kind::EmCycle), s.em_cycles);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Recovery,
    ::testing::Values(RecoveryCase{"2PL", 2, Metric::Logistic, 3000, 15, 0.0, 0.10, 0.10, 0.0},
                      RecoveryCase{"1PL", 1, Metric::Logistic, 3000, 15, 0.0, 0.05, 0.08, 0.0},
                      RecoveryCase{"2PLnormal", 2, Metric::Normal, 3000, 15, 0.0, 0.10, 0.10, 0.0},
                      RecoveryCase{"3PL", 3, Metric::Logistic, 5000, 15, 0.2, 0.20, 0.15, 0.04},
                      // 10,000 examinees and 40 items: RMSE below 0.08 and 0.06.
                      RecoveryCase{"2PL40", 2, Metric::Logistic, 10000, 40, 0.0, 0.08, 0.06, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Three-parameter items on points far past the items' range (a user's
// NSD = 50): at the top points the logit reaches its limit, where P rounds
// to 1.  The Newton cycles' sums are numbers there, so the cycles run and
// converge like on the usual points, and every standard error is a number.
TEST(RecoveryOptions, ThreeParametersOnPointsPastTheLogitsLimit) {
  std::vector<TrueItem> items = spread_items(15, 0.2);
  for (auto& it : items) it.a *= 1.5;
  CalibData data;
  generate(data, items, {{0.0, 1.0, 2000}}, Metric::Logistic, 20261216u);
  CalibOptions o = cycle_options(200, 10, 0.001);
  o.gprior = true;
  o.sprior = true;
  o.no_adjust = true;
  CalibProblem wide = make_problem(data, 1, 3, 41, -25.0, 25.0, 0.2);
  CalibProblem usual = make_problem(data, 1, 3, 41, -5.0, 5.0, 0.2);
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, wide, obs);
  calibrate_unreported(o, usual, obs);
  EXPECT_GE(s.newton_cycles, 1);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_TRUE(std::isfinite(s.m2ll));
  for (int j = 0; j < wide.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_TRUE(std::isfinite(wide.slope_se[ju]) && wide.slope_se[ju] > 0.0) << j;
    EXPECT_TRUE(std::isfinite(wide.asym_se[ju]) && wide.asym_se[ju] > 0.0) << j;
    EXPECT_TRUE(std::isfinite(wide.slots_se[ju]) && wide.slots_se[ju] > 0.0) << j;
  }
  // The coarse points change the estimates little: the items agree with
  // those on the usual points within about their standard errors.
  const Fit fw = compare(wide, items), fu = compare(usual, items);
  EXPECT_LT(rmse(fw.a, fu.a), 0.2);
  EXPECT_LT(rmse(fw.b, fu.b), 0.2);
}

// Two groups of 5,000 with different latent distributions: the reference
// group fixes the scale (mean 0, S.D. 1); the other group's mean and S.D.
// come out of the estimated latent distributions.
TEST(RecoveryGroups, TwoGroupsMeansAndSds) {
  const std::vector<TrueItem> items = spread_items(20, 0.0);
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 5000}, {0.5, 1.2, 5000}}, Metric::Logistic, 77u, 2, 41, -5.0, 5.0);
  CalibOptions o = cycle_options(300, 3, 0.0005);
  o.empirical = true;
  o.ref = 1;
  Cycles obs;
  calibrate_unreported(o, pb, obs);
  EXPECT_NEAR(pb.mu[0], 0.0, 1e-9);
  EXPECT_NEAR(pb.sd[0], 1.0, 1e-9);
  EXPECT_NEAR(pb.mu[1], 0.5, 0.05);
  EXPECT_NEAR(pb.sd[1], 1.2, 0.05);
  const Fit f = compare(pb, items);
  EXPECT_LT(rmse(f.a, f.ta), 0.08);
  EXPECT_LT(rmse(f.b, f.tb), 0.08);
  EXPECT_GT(obs.count(CycleRecord::Kind::LatentUpdate), 0);
}

// One lower asymptote common to all items, with floating priors: the common
// value is recovered and copied into every item; the priors move each cycle.
TEST(RecoveryOptions, CommonAsymptoteWithFloatingPriors) {
  const std::vector<TrueItem> items = spread_items(15, 0.2);
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 5000}}, Metric::Logistic, 61u, 3, 31, -5.0, 5.0, 0.1);
  CalibOptions o = cycle_options(200, 3, 0.001);
  o.common = true;
  o.gprior = o.sprior = true;
  o.floating = true;
  o.no_adjust = true;
  Cycles obs;
  calibrate_unreported(o, pb, obs);
  EXPECT_NEAR(pb.common_c, 0.2, 0.03);
  EXPECT_GT(pb.common_c_se, 0.0);
  for (int j = 0; j < 15; ++j) {
    EXPECT_EQ(pb.asym[static_cast<std::size_t>(j)], pb.common_c);
    EXPECT_EQ(pb.asym_se[static_cast<std::size_t>(j)], pb.common_c_se);
  }
  const Fit f = compare(pb, items);
  EXPECT_LT(rmse(f.a, f.ta), 0.15);
  EXPECT_LT(rmse(f.b, f.tb), 0.12);
  EXPECT_GT(obs.count(CycleRecord::Kind::PriorUpdate), 0);
  // The floating beta prior keeps its weight and takes the mean asymptote as its mode.
  EXPECT_NEAR((pb.alpha[0] - 1.0) / (pb.alpha[0] + pb.beta[0] - 2.0), pb.common_c, 0.01);
  EXPECT_NEAR(pb.alpha[0] + pb.beta[0], 22.0, 1e-9);
}

// Two groups on one scale fixed by all groups together (REF 0), with the
// latent distributions kept normal: the combined posterior has mean 0 and
// S.D. 1, and the groups' means keep their difference.
TEST(RecoveryOptions, CombinedGroupsWithNormalLatentDistributions) {
  const std::vector<TrueItem> items = spread_items(20, 0.0);
  CalibProblem pb = generated_problem(items, {{-0.25, 1.0, 4000}, {0.25, 1.0, 4000}}, Metric::Logistic, 71u, 2, 41, -5.0, 5.0);
  CalibOptions o = cycle_options(300, 2, 0.0005);
  o.empirical = true;
  o.normal_latent = true;
  o.ref = 0;
  Cycles obs;
  calibrate_unreported(o, pb, obs);
  EXPECT_NEAR(pb.mu[1] - pb.mu[0], 0.5, 0.06);
  EXPECT_NEAR(0.5 * (pb.mu[0] + pb.mu[1]), 0.0, 0.01);
  // The prior weights are normal with the group's mean and S.D.
  double m = 0.0, sd = 0.0;
  std::vector<double> wn(static_cast<std::size_t>(pb.nqpt));
  QMOMNT(m, sd, pb.col(pb.A, 1), pb.col(pb.X, 1), wn, true);
  EXPECT_NEAR(m, pb.mu[1], 0.01);
  const Fit f = compare(pb, items);
  EXPECT_LT(rmse(f.b, f.tb), 0.08);
}

// Two forms (items 1-10 and 6-15) taken by two groups whose latent
// distributions are held fixed at their true ones, each on its own points:
// N(0, 1) on 31 points over [-5, 5] and N(0.5, 1) on the same points moved
// by 0.5, with the same weights (REF 0 as FIXED sets it).  Without the
// final adjustment the items come out on the generating scale.  With it,
// the scale is that of both groups together: the mixture of N(0, 1) and
// N(0.5, 1) in equal parts has mean 0.25 and S.D. sqrt(1 + 0.25^2/4), so
// the generating slopes times that S.D. and the generating thresholds less
// 0.25, divided by it, are the values to recover, and the groups' means
// come out at -/+ 0.25 / that S.D.  With 2500 examinees a group a slope's
// S.E. is about 0.04-0.08 (items of one form) and a threshold's about the
// same, so the RMSE bounds are about twice the typical S.E.; they are
// well below the 0.25 / 1.03 that separates the two scales.
TEST(RecoveryGroups, FixedDistributionsOnEachGroupsOwnPoints) {
  const std::vector<TrueItem> items = spread_items(15, 0.0);
  auto form_has = [](int g, int j) { return g == 0 ? j < 10 : j >= 5; };
  CalibData all;
  generate(all, items, {{0.0, 1.0, 2500}, {0.5, 1.0, 2500}}, Metric::Logistic, 83u);
  const CalibData forms = transformed(all, [&](int e, int j, float& t, float& r) {
    if (!form_has(e < 2500 ? 0 : 1, j)) t = r = 0.0f;
  });
  const double sd = std::sqrt(1.0 + 0.25 * 0.25 / 4.0);
  struct Case {
    bool adjust;
    double mean, sd;  // the generating scale's origin and unit on the final scale
  } cases[] = {{false, 0.0, 1.0}, {true, 0.25, sd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adjust ? "final adjustment" : "no final adjustment");
    CalibProblem pb = make_problem(forms, 2, 2, 31, -5.0, 5.0);
    for (int j = 0; j < 15; ++j) {
      for (int g = 0; g < 2; ++g) pb.taken[static_cast<std::size_t>(g + 2 * j)] = form_has(g, j);
      pb.inlen[static_cast<std::size_t>(j)] = form_has(0, j) + form_has(1, j);
    }
    for (int k = 0; k < pb.nqpt; ++k) pb.X[static_cast<std::size_t>(k + pb.nqpt)] += 0.5;
    CalibOptions o = cycle_options(300, 3, 0.0005);
    o.ref = 0;
    o.no_adjust = !c.adjust;
    Recorder rep;
    Cycles obs;
    std::string error;
    ASSERT_TRUE(o.IsValid(pb, &error)) << error;
    EXPECT_EQ(calibrate(o, pb, obs, rep).em, Ended::Converged);
    std::vector<TrueItem> want = items;
    for (TrueItem& it : want) {
      it.a *= c.sd;
      it.b = (it.b - c.mean) / c.sd;
    }
    const Fit f = compare(pb, want);
    EXPECT_LT(rmse(f.a, f.ta), 0.1);
    EXPECT_LT(rmse(f.b, f.tb), 0.1);
    if (c.adjust) {
      EXPECT_NEAR(pb.mu[0], -0.25 / sd, 0.06);
      EXPECT_NEAR(pb.mu[1], 0.25 / sd, 0.06);
      // Group 2 keeps its place: its points still lie 0.5 / S.D. above group 1's.
      EXPECT_NEAR(pb.X[static_cast<std::size_t>(pb.nqpt)] - pb.X[0], 0.5 / sd, 0.06);
    }
  }
}

// EM (with the acceleration constant of DIF and DRIFT) and Newton cycles with
// the latent distributions held fixed; how the EM cycles ended.
Ended fit_with_fixed_latent(CalibProblem& pb) {
  CalibOptions o = cycle_options(300, 3, 0.0005);
  o.accel = 0.5;
  o.no_adjust = true;
  Cycles obs;
  return calibrate_unreported(o, pb, obs).em;
}

// DIF: one intercept per group.  Two items are harder by 0.5 in the second
// group; both groups share the N(0, 1) latent distribution, which stays
// fixed, so the per-group thresholds are identified.
TEST(RecoveryModels, DifThresholdsPerGroup) {
  std::vector<TrueItem> g1 = spread_items(12, 0.0), g2 = g1;
  g2[3].b += 0.5;
  g2[8].b += 0.5;
  CalibProblem pb = generated_problem({g1, g2}, {{0.0, 1.0, 4000}, {0.0, 1.0, 4000}}, Metric::Logistic, 31u, 2, 31, -5.0, 5.0);
  pb.model = kDif;
  EXPECT_EQ(fit_with_fixed_latent(pb), Ended::Converged);
  std::vector<double> est, tru;
  for (int j = 0; j < 12; ++j)
    for (int g = 0; g < 2; ++g) {
      est.push_back(-pb.slots[static_cast<std::size_t>(g + 2 * j)] / pb.slope[static_cast<std::size_t>(j)]);
      tru.push_back((g == 0 ? g1 : g2)[static_cast<std::size_t>(j)].b);
    }
  EXPECT_LT(rmse(est, tru), 0.1);
  for (int j : {3, 8}) EXPECT_NEAR(est[static_cast<std::size_t>(2 * j + 1)] - est[static_cast<std::size_t>(2 * j)], 0.5, 0.2);
  // Every group has its own intercept S.E. from the Newton step.
  EXPECT_GT(pb.slots_se[1], 0.0);
  EXPECT_EQ(pb.records[0].ipd, 2);
}

// DRIFT: three occasions with midpoints -1, 0, 1 and a linear drift of the
// intercepts (design values 1 and the midpoint).  The drift coefficients are
// centred over the items, so the true drifts are chosen to have mean 0.
TEST(RecoveryModels, DriftCoefficients) {
  const std::vector<TrueItem> base = spread_items(12, 0.0);
  const double mid[3] = {-1.0, 0.0, 1.0};
  std::vector<double> drift(12, 0.0);  // slope of the intercept over the midpoint
  drift[2] = 0.3;
  drift[9] = -0.3;
  std::vector<std::vector<TrueItem>> per(3, base);
  for (int g = 0; g < 3; ++g)
    for (int j = 0; j < 12; ++j) {
      auto& it = per[static_cast<std::size_t>(g)][static_cast<std::size_t>(j)];
      it.b = base[static_cast<std::size_t>(j)].b - drift[static_cast<std::size_t>(j)] * mid[g] / it.a;
    }
  CalibData data;
  generate(data, per, {{0.0, 1.0, 3000}, {0.0, 1.0, 3000}, {0.0, 1.0, 3000}}, Metric::Logistic, 41u);
  CalibProblem pb = make_group_problem(std::move(data), kDrift, 3, 2, 31, -5.0, 5.0);  // design values mid[g] = g - 1
  EXPECT_EQ(fit_with_fixed_latent(pb), Ended::Converged);
  // A drift coefficient's S.E. is about 0.05 here.
  double mean2 = 0.0;
  std::vector<double> est;
  for (int j = 0; j < 12; ++j) {
    SCOPED_TRACE(j);
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_NEAR(-pb.slots[3 * ju] / pb.slope[ju], base[ju].b, 0.15);
    EXPECT_NEAR(pb.slots[1 + 3 * ju], drift[ju], 0.15);
    est.push_back(pb.slots[1 + 3 * ju]);
    mean2 += pb.slots[1 + 3 * ju] / 12.0;
  }
  EXPECT_LT(rmse(est, drift), 0.07);
  // Centred by the last Newton step, whose centring sums the terms in
  // single precision: twelve terms near 0.3 to about 12 x 0.3 x 6e-8.
  EXPECT_NEAR(mean2, 0.0, 2e-8);
}

// Variant items: calibrated after the main test, in one M-step on the
// posteriors the main items give (with the main items held).  Such a
// one-step fit flattens the curves (the posteriors of a 10-item test are
// wide), so the check is on order and sign, and on the main items staying.
TEST(RecoveryModels, VariantItemsAfterTheMainTest) {
  std::vector<TrueItem> items = spread_items(10, 0.0);
  items.push_back({1.2, -1.0, 0.0});
  items.push_back({1.2, 0.0, 0.0});
  items.push_back({1.2, 1.0, 0.0});
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 4000}}, Metric::Logistic, 53u, 2, 31, -5.0, 5.0);
  pb.nmain = 10;
  CalibOptions o = cycle_options(200, 2, 0.0005);
  o.no_adjust = true;
  Recorder rep;
  Cycles obs;
  calibrate(o, pb, obs, rep);
  const std::vector<double> main_slopes(pb.slope.begin(), pb.slope.begin() + 10);
  calibrate_variants(o, pb, obs, rep, std::vector<double>(13, 0.0));
  EXPECT_EQ(obs.count(CycleRecord::Kind::VariantBegin), 1);
  EXPECT_TRUE(pb.variant_pass);
  for (int j = 10; j < 13; ++j) {
    SCOPED_TRACE(j);
    EXPECT_GT(pb.slope[static_cast<std::size_t>(j)], 0.3);
    EXPECT_GT(pb.slots_se[static_cast<std::size_t>(j)], 0.0);
  }
  EXPECT_LT(threshold(pb, 10), threshold(pb, 11));
  EXPECT_LT(threshold(pb, 11), threshold(pb, 12));
  EXPECT_NEAR(threshold(pb, 11), 0.0, 0.15);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(pb.slope[static_cast<std::size_t>(j)], main_slopes[static_cast<std::size_t>(j)]);
}

// With APProximate the main items reach their maximum through the Newton
// cycles; the variant items' pass, which no Newton cycle follows, takes
// exact posteriors too and gives what the exact run gives.  It took the
// approximate ones and put the variant items elsewhere.
TEST(RecoveryModels, VariantItemsAfterApproximateCyclesAreTheExactRunsOnes) {
  std::vector<TrueItem> items = spread_items(10, 0.0);
  items.push_back({1.2, -1.0, 0.0});
  items.push_back({1.2, 0.0, 0.0});
  items.push_back({1.2, 1.0, 0.0});
  const CalibProblem start = generated_problem(items, {{0.0, 1.0, 4000}}, Metric::Logistic, 53u, 2, 31, -5.0, 5.0);
  std::vector<CalibProblem> runs;
  for (bool approximate : {false, true}) {
    CalibProblem pb = start;
    pb.nmain = 10;
    CalibOptions o = cycle_options(200, 10, 0.00001);
    o.no_adjust = true;
    o.approximate = approximate;
    Recorder rep;
    Cycles obs;
    calibrate(o, pb, obs, rep);
    calibrate_variants(o, pb, obs, rep, std::vector<double>(13, 0.0));
    runs.push_back(std::move(pb));
  }
  for (int j = 0; j < 13; ++j) {
    SCOPED_TRACE(j);
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_NEAR(runs[1].slope[ju], runs[0].slope[ju], 0.001);
    EXPECT_NEAR(runs[1].slots[ju], runs[0].slots[ju], 0.001);
  }
}

// External posteriors on the data: no cycles; the items are calibrated in one
// M-step on the normal posteriors the data give (here the true abilities with
// a small spread), then the latent scale is taken from their own posterior.
TEST(RecoveryModels, ItemsFromExternalPosteriors) {
  const std::vector<TrueItem> items = spread_items(8, 0.0);
  CalibData data;
  std::vector<double> thetas;
  generate(data, items, {{0.0, 1.0, 4000}}, Metric::Logistic, 83u, &thetas);
  for (double th : thetas) {
    data.post_mean.push_back(static_cast<float>(th));
    data.post_sd.push_back(0.1f);
  }
  CalibProblem pb = make_problem(std::move(data), 1, 2, 41, -5.0, 5.0);
  CalibOptions o;
  o.external_posterior = true;
  Recorder rep;
  Cycles obs;
  const CalibSummary s = calibrate(o, pb, obs, rep);
  EXPECT_EQ(s.em, Ended::NotRun);
  EXPECT_EQ(obs.count(CycleRecord::Kind::EStep), 0);
  calibrate_variants(o, pb, obs, rep, std::vector<double>(8, 0.0));
  EXPECT_FALSE(pb.variant_pass);
  const Fit f = compare(pb, items);
  EXPECT_LT(rmse(f.a, f.ta), 0.15);
  EXPECT_LT(rmse(f.b, f.tb), 0.1);
}

// The inverse of a square matrix (row-major, order n) by Gauss-Jordan.
std::vector<double> gauss_jordan_inverse(std::vector<double> m, int n) {
  std::vector<double> inv(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) inv[static_cast<std::size_t>(i * n + i)] = 1.0;
  for (int col = 0; col < n; ++col) {
    const double piv = m[static_cast<std::size_t>(col * n + col)];
    for (int k = 0; k < n; ++k) {
      m[static_cast<std::size_t>(col * n + k)] /= piv;
      inv[static_cast<std::size_t>(col * n + k)] /= piv;
    }
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = m[static_cast<std::size_t>(r * n + col)];
      for (int k = 0; k < n; ++k) {
        m[static_cast<std::size_t>(r * n + k)] -= f * m[static_cast<std::size_t>(col * n + k)];
        inv[static_cast<std::size_t>(r * n + k)] -= f * inv[static_cast<std::size_t>(col * n + k)];
      }
    }
  }
  return inv;
}

// Newton standard errors are the inverse of the cross-product information
// sum_e g_e g_e'.  Here each examinee's gradient g_e comes from central
// differences of his own log marginal likelihood, computed by plain
// quadrature, and the matrix is inverted by Gauss-Jordan in the test.
TEST(NewtonErrors, MatchFiniteDifferenceCrossProducts) {
  CalibProblem pb = make_problem(read_reference("lsat7.dat", 5), 1, 2, 41, -5.0, 5.0);
  CalibOptions o = cycle_options(500, 10, 1e-7);
  o.no_adjust = true;
  Cycles obs;
  calibrate_unreported(o, pb, obs);
  const int n = 5, np = 10;  // parameters: (d_j, a_j) per item
  std::vector<double> a(pb.slope.begin(), pb.slope.end()), d(pb.slots.begin(), pb.slots.end()), c(5, 0.0);
  const double h = 1e-5;
  std::vector<double> info(static_cast<std::size_t>(np * np), 0.0);
  const int ne = pb.data.count();
  std::vector<double> grads(static_cast<std::size_t>(ne * np));
  for (int p = 0; p < np; ++p) {
    std::vector<double>& v = p % 2 == 0 ? d : a;
    const auto j = static_cast<std::size_t>(p / 2);
    const double keep = v[j];
    for (int e = 0; e < ne; ++e) {
      CalibData one;
      one.nitems = n;
      std::vector<float> t(5), r(5);
      for (int j = 0; j < 5; ++j) pb.data.values(e, j, t[static_cast<std::size_t>(j)], r[static_cast<std::size_t>(j)]);
      one.add(1, 1.0f, t, r);
      v[j] = keep + h;
      const double up = -0.5 * direct_m2ll(one, pb.nqpt, pb.X, pb.A, a, d, c, Metric::Logistic);
      v[j] = keep - h;
      const double dn = -0.5 * direct_m2ll(one, pb.nqpt, pb.X, pb.A, a, d, c, Metric::Logistic);
      v[j] = keep;
      grads[static_cast<std::size_t>(e * np + p)] = (up - dn) / (2.0 * h);
    }
  }
  for (int e = 0; e < ne; ++e)
    for (int p = 0; p < np; ++p)
      for (int q = 0; q < np; ++q)
        info[static_cast<std::size_t>(p * np + q)] +=
            grads[static_cast<std::size_t>(e * np + p)] * grads[static_cast<std::size_t>(e * np + q)];
  const std::vector<double> inv = gauss_jordan_inverse(info, np);
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    const double se_d = std::sqrt(inv[static_cast<std::size_t>((2 * j) * np + 2 * j)]);
    const double se_a = std::sqrt(inv[static_cast<std::size_t>((2 * j + 1) * np + 2 * j + 1)]);
    EXPECT_NEAR(pb.slots_se[static_cast<std::size_t>(j)], se_d, 0.01 * se_d);
    EXPECT_NEAR(pb.slope_se[static_cast<std::size_t>(j)], se_a, 0.01 * se_a);
  }
  // The item records carry the same inverse: the slope's variance.
  ASSERT_EQ(pb.records.size(), 5u);
  EXPECT_NEAR(std::sqrt(pb.records[0].cov[2]), pb.slope_se[0], 1e-12);
}

// Under DIF and DRIFT an item's block holds its intercept terms (one per
// group, or one per drift term) and its slope.  The Newton S.E.s of a long
// test (item blocks) are those of each item's block of sum_e g_e g_e', with
// g_e from central differences of the examinee's own log marginal
// likelihood: item j's intercept in group g is its group's slot (DIF) or the
// sum of its drift terms times the group's design values (DRIFT).
class GroupInterceptBlocks : public ::testing::TestWithParam<int> {};

TEST_P(GroupInterceptBlocks, ErrorsMatchFiniteDifferenceBlocks) {
  const int model = GetParam();
  const int ng = model == kDif ? 2 : 3, n = 4, nt = 2;  // nt: intercept terms per item
  const std::vector<TrueItem> base = spread_items(n, 0.0);
  std::vector<std::vector<TrueItem>> per(static_cast<std::size_t>(ng), base);
  per[1][1].b += 0.4;
  per[static_cast<std::size_t>(ng - 1)][2].b -= 0.3;
  CalibData data;
  generate(data, per, std::vector<GroupSpec>(static_cast<std::size_t>(ng), {0.0, 1.0, 400}), Metric::Logistic, 67u);
  CalibProblem pb = make_group_problem(std::move(data), model, ng, nt, 21, -4.0, 4.0);
  CalibOptions o = cycle_options(500, 10, 1e-7);
  o.no_adjust = true;
  o.nfull = 0;  // item blocks
  Cycles obs;
  calibrate_unreported(o, pb, obs);

  const auto ngu = static_cast<std::size_t>(ng);
  auto intercept = [&](int j, int g) {
    const auto ju = static_cast<std::size_t>(j), gu = static_cast<std::size_t>(g);
    if (model == kDif) return pb.slots[gu + ngu * ju];
    double d = 0.0;
    for (std::size_t t = 0; t < static_cast<std::size_t>(nt); ++t) d += pb.design[t + ngu * gu] * pb.slots[t + ngu * ju];
    return d;
  };
  auto loglik = [&](int e) {
    const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
    double marg = 0.0;
    for (int k = 0; k < pb.nqpt; ++k) {
      const std::size_t kg = static_cast<std::size_t>(k + pb.nqpt * g);
      double lk = 1.0;
      for (int j = 0; j < n; ++j) {
        float t = 0.0f, r = 0.0f;
        pb.data.values(e, j, t, r);
        const double p = 1.0 / (1.0 + std::exp(-(pb.slope[static_cast<std::size_t>(j)] * pb.X[kg] + intercept(j, g))));
        lk *= r > 0.5f ? p : 1.0 - p;
      }
      marg += pb.A[kg] * lk;
    }
    return std::log(marg);
  };
  const int K = nt + 1;  // intercept terms, then the slope
  const double h = 1e-5;
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    const auto ju = static_cast<std::size_t>(j);
    std::vector<double*> par;
    for (int t = 0; t < nt; ++t) par.push_back(&pb.slots[static_cast<std::size_t>(t) + ngu * ju]);
    par.push_back(&pb.slope[ju]);
    std::vector<double> block(static_cast<std::size_t>(K * K), 0.0), ge(static_cast<std::size_t>(K));
    for (int e = 0; e < pb.data.count(); ++e) {
      for (int p = 0; p < K; ++p) {
        double& v = *par[static_cast<std::size_t>(p)];
        const double keep = v;
        v = keep + h;
        const double up = loglik(e);
        v = keep - h;
        const double dn = loglik(e);
        v = keep;
        ge[static_cast<std::size_t>(p)] = (up - dn) / (2.0 * h);
      }
      for (int p = 0; p < K; ++p)
        for (int q = 0; q < K; ++q)
          block[static_cast<std::size_t>(p * K + q)] += ge[static_cast<std::size_t>(p)] * ge[static_cast<std::size_t>(q)];
    }
    const std::vector<double> inv = gauss_jordan_inverse(block, K);
    for (int t = 0; t < nt; ++t) {
      const double se = std::sqrt(inv[static_cast<std::size_t>(t * K + t)]);
      EXPECT_NEAR(pb.slots_se[static_cast<std::size_t>(t) + ngu * ju], se, 0.01 * se) << "term " << t;
    }
    const double se_a = std::sqrt(inv[static_cast<std::size_t>(K * K - 1)]);
    EXPECT_NEAR(pb.slope_se[ju], se_a, 0.01 * se_a);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, GroupInterceptBlocks, ::testing::Values(kDif, kDrift));

}  // namespace
}  // namespace kvq::p2
