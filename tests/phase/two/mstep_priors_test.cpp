// The M-step's fits with the item priors: an item's fit (and the common
// slope's) must end where the expected complete-data log likelihood plus
// the log densities of the priors in force is flat, the same penalised
// likelihood the Newton cycles maximise and the listing gives.  The
// threshold prior is a density on -d/a, so it pulls on the slope as well:
// the fit used to take it by the intercept alone (at the slope the fit
// started from) and stopped where the slope's derivative was not nothing.
// The test sets the expected counts itself and differentiates its own
// penalised likelihood by central differences.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "calib_fixture.h"
#include "two/engine/engine.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct FitPriorCase {
  const char* name;
  int nparm;
  int model;  // kOneGroup, kDif or kDrift
  int ngroup;
  Metric metric;
  bool tprior, sprior, gprior;
};

// Expected counts off the model (so that the priors pull): per group g and
// point x, tried 400 w(x) and right tried times a proportion that rises
// with x and bends.
void set_fit_counts(CalibProblem& pb, int items) {
  for (int j = 0; j < items; ++j)
    for (int g = 0; g < pb.ngroup; ++g)
      for (int k = 0; k < pb.nqpt; ++k) {
        const double x = pb.X[static_cast<std::size_t>(k + pb.nqpt * g)];
        const double w = std::exp(-0.5 * (x - 0.3 * g) * (x - 0.3 * g));
        const double p = 0.15 + 0.8 / (1.0 + std::exp(-(1.4 + 0.3 * j) * (x - 0.5 + 0.2 * g))) +
                         0.02 * std::sin(3.0 * x);
        pb.qtry[pb.pig(k, j, g)] = 400.0 * w;
        pb.qrt[pb.pig(k, j, g)] = 400.0 * w * p;
      }
}

// The problem of a case: two items, 15 points over [-4, 4]; priors whose
// means lie off the counts' answer.
CalibProblem fit_case_problem(const FitPriorCase& c) {
  CalibData data;
  generate(data, std::vector<TrueItem>{{1.0, 0.0, 0.0}, {1.0, 0.5, 0.0}},
           std::vector<GroupSpec>(static_cast<std::size_t>(c.ngroup), GroupSpec{0.0, 1.0, 20}), Metric::Logistic, 3u);
  CalibProblem pb = c.model == kOneGroup ? make_problem(std::move(data), 1, c.nparm, 15, -4.0, 4.0)
                                         : make_group_problem(std::move(data), c.model, c.ngroup, 2, 15, -4.0, 4.0);
  pb.nparm = c.nparm;
  for (std::size_t k = 0; k < pb.tmean.size(); ++k) {
    pb.tmean[k] = k % 2 == 0 ? -0.8 : 0.4;
    pb.tsd[k] = k % 2 == 0 ? 0.5 : 0.7;
  }
  std::fill(pb.smean.begin(), pb.smean.end(), -0.3);
  std::fill(pb.ssd.begin(), pb.ssd.end(), 0.3);
  std::fill(pb.alpha.begin(), pb.alpha.end(), 4.0);
  std::fill(pb.beta.begin(), pb.beta.end(), 12.0);
  std::fill(pb.asym.begin(), pb.asym.end(), 0.15);
  for (int j = 0; j < pb.nitt; ++j) pb.slots[static_cast<std::size_t>(pb.ngroup * j)] = 0.2;
  set_fit_counts(pb, pb.nitt);
  return pb;
}

// The item's parameters in the fit's order: its intercept parameters (one
// per group under DIF, one per term under DRIFT, else one), the slope with
// two or more parameters, the asymptote with three.
std::vector<double> item_values(const CalibProblem& pb, int j, int n) {
  std::vector<double> v;
  for (int q = 0; q < n; ++q) v.push_back(pb.slots[static_cast<std::size_t>(q + pb.ngroup * j)]);
  if (pb.nparm >= 2) v.push_back(pb.slope[static_cast<std::size_t>(j)]);
  if (pb.nparm == 3) v.push_back(pb.asym[static_cast<std::size_t>(j)]);
  return v;
}

// Item j's expected complete-data log likelihood plus its priors' log
// densities at v (item_values' order), by the test's own sums.
double penalised(const CalibProblem& pb, const CalibOptions& o, int j, int n, const std::vector<double>& v) {
  const auto ju = static_cast<std::size_t>(j);
  const auto nu = static_cast<std::size_t>(n);
  const double a = pb.nparm >= 2 ? v[nu] : pb.slope[ju];
  const double c = pb.nparm == 3 ? v[nu + 1] : 0.0;
  const double D = metric_factor(o.metric);
  double q = 0.0;
  for (int g = 0; g < pb.ngroup; ++g) {
    double d = 0.0;
    if (pb.model == kDif) {
      d = v[static_cast<std::size_t>(g)];
    } else {
      for (int t = 0; t < n; ++t) d += pb.design[static_cast<std::size_t>(t + pb.ngroup * g)] * v[static_cast<std::size_t>(t)];
    }
    for (int k = 0; k < pb.nqpt; ++k) {
      const double x = pb.X[static_cast<std::size_t>(k + pb.nqpt * g)];
      const double P = c + (1.0 - c) / (1.0 + std::exp(-D * (a * x + d)));
      const double N = pb.qtry[pb.pig(k, j, g)], r = pb.qrt[pb.pig(k, j, g)];
      q += r * std::log(P) + (N - r) * std::log(1.0 - P);
    }
  }
  const auto K = static_cast<std::size_t>(pb.maxpower);
  if (o.tprior)
    for (int t = 0; t < n; ++t) {
      const std::size_t at = (pb.model == kDrift ? static_cast<std::size_t>(t) : 0) + K * ju;
      const double u = (pb.tmean[at] + v[static_cast<std::size_t>(t)] / a) / pb.tsd[at];
      q -= 0.5 * u * u;
    }
  if (o.sprior && pb.nparm >= 2) {
    const double u = (std::log(a) - pb.smean[ju]) / pb.ssd[ju];
    q -= 0.5 * u * u;
  }
  if (o.gprior && pb.nparm == 3) q += (pb.alpha[ju] - 1.0) * std::log(c) + (pb.beta[ju] - 1.0) * std::log(1.0 - c);
  return q;
}

// The largest derivative of f at v by central differences.
double largest_derivative(const std::function<double(const std::vector<double>&)>& f, const std::vector<double>& v) {
  double most = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double h = 1e-5 * std::max(1.0, std::fabs(v[i]));
    std::vector<double> up = v, down = v;
    up[i] += h;
    down[i] -= h;
    most = std::max(most, std::fabs((f(up) - f(down)) / (2.0 * h)));
  }
  return most;
}

class MStepPriors : public ::testing::TestWithParam<FitPriorCase> {};

TEST_P(MStepPriors, ItemFitEndsWhereThePenalisedLikelihoodIsFlat) {
  const FitPriorCase& c = GetParam();
  CalibProblem pb = fit_case_problem(c);
  CalibOptions o;
  o.metric = c.metric;
  o.tprior = c.tprior;
  o.sprior = c.sprior;
  o.gprior = c.gprior;
  o.ite = 500;
  o.crit = 1e-12;
  Recorder rep;
  Cycles obs;
  Engine en(o, pb, obs, rep);
  const int n = c.model == kDif ? c.ngroup : (c.model == kDrift ? 2 : 1);
  for (int j = 0; j < pb.nitt; ++j) {
    REGR(en, c.model, j, c.model == kDif ? c.ngroup : 1);
    const std::vector<double> v = item_values(pb, j, n);
    for (double x : v) ASSERT_TRUE(std::isfinite(x));
    const auto f = [&](const std::vector<double>& w) { return penalised(pb, o, j, n, w); };
    // The counts weigh 400 per group: a derivative of 1e-4 is nothing.
    EXPECT_LT(largest_derivative(f, v), 1e-4) << "item " << j + 1;
  }
}

// The common slope of one parameter: the threshold priors of every item
// pull on it (and the slope prior, where it is on), the items' intercepts
// held.
TEST(MStepPriors, CommonSlopeEndsWhereThePenalisedLikelihoodIsFlat) {
  for (const bool sprior : {false, true}) {
    const FitPriorCase c{"CommonSlope", 1, kDrift, 3, Metric::Logistic, true, sprior, false};
    CalibProblem pb = fit_case_problem(c);
    for (int j = 0; j < pb.nitt; ++j) pb.slots[static_cast<std::size_t>(1 + pb.ngroup * j)] = 0.3 - 0.4 * j;
    CalibOptions o;
    o.tprior = true;
    o.sprior = sprior;
    o.ite = 500;
    o.crit = 1e-12;
    Recorder rep;
    Cycles obs;
    Engine en(o, pb, obs, rep);
    CSLOPE(en, pb.nitt, kDrift);
    // Every item's penalised likelihood at the slope w[0], and the slope
    // prior (one for all, with the first item's values) once.
    const auto f = [&](const std::vector<double>& w) {
      CalibProblem at = pb;
      std::fill(at.slope.begin(), at.slope.end(), w[0]);
      double q = 0.0;
      for (int j = 0; j < at.nitt; ++j)
        q += penalised(at, o, j, 2, {at.slots[static_cast<std::size_t>(at.ngroup * j)],
                                      at.slots[static_cast<std::size_t>(1 + at.ngroup * j)]});
      if (sprior) q -= 0.5 * std::pow((std::log(w[0]) - at.smean[0]) / at.ssd[0], 2);
      return q;
    };
    ASSERT_TRUE(std::isfinite(pb.slope[0]));
    EXPECT_LT(largest_derivative(f, {pb.slope[0]}), 1e-4) << "slope prior " << sprior;
  }
}

// An item's fit from far values: expected counts that a 3PL item gives
// exactly, the item started at slope 0.05 with its intercept at -8 and its
// asymptote at 0 (no prior holds it off 0).  The fit's information
// across the asymptote takes the counts right as they stand, and so far
// from them it was not positive: its Newton step went against the
// gradient, the intercept ran 1.5 a step the wrong way (-8 to -23) and the
// expected complete-data log likelihood fell every iteration.  Each
// iteration must now raise it (the test's own sums), and the fit ends at
// the generating values, where those counts' likelihood has its maximum
// (P = the counts' proportions at every point).
struct FarFitCase {
  const char* name;
  Metric metric;
  double a, b, c;  // the generating item
};

class MStepFarStart : public ::testing::TestWithParam<FarFitCase> {};

TEST_P(MStepFarStart, EveryIterationRisesToTheGeneratingValues) {
  const FarFitCase& fc = GetParam();
  CalibData data;
  generate(data, std::vector<TrueItem>{{1.0, 0.0, 0.0}}, std::vector<GroupSpec>{{0.0, 1.0, 20}}, Metric::Logistic, 3u);
  CalibProblem pb = make_problem(std::move(data), 1, 3, 21, -4.0, 4.0);
  CalibOptions o;
  o.metric = fc.metric;
  o.crit = 1e-10;
  o.ite = 1;
  const double D = metric_factor(fc.metric);
  for (int k = 0; k < pb.nqpt; ++k) {
    const double x = pb.X[static_cast<std::size_t>(k)];
    const double P = fc.c + (1.0 - fc.c) / (1.0 + std::exp(-D * fc.a * (x - fc.b)));
    pb.qtry[pb.pig(k, 0, 0)] = 2500.0 * std::exp(-0.5 * x * x);
    pb.qrt[pb.pig(k, 0, 0)] = pb.qtry[pb.pig(k, 0, 0)] * P;
  }
  pb.slope[0] = 0.05;
  pb.slots[0] = -8.0;
  pb.asym[0] = 0.0;
  Recorder rep;
  Cycles obs;
  Engine en(o, pb, obs, rep);
  double was = penalised(pb, o, 0, 1, item_values(pb, 0, 1));
  for (int it = 1; it <= 300; ++it) {
    REGR(en, kOneGroup, 0, 1);
    const double now = penalised(pb, o, 0, 1, item_values(pb, 0, 1));
    ASSERT_TRUE(std::isfinite(now)) << "iteration " << it;
    ASSERT_GE(now, was - 1e-9 * std::fabs(was)) << "iteration " << it;
    was = now;
  }
  EXPECT_NEAR(pb.slope[0], fc.a, 1e-6);
  EXPECT_NEAR(pb.slots[0], -fc.a * fc.b, 1e-6);
  EXPECT_NEAR(pb.asym[0], fc.c, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MStepFarStart,
    ::testing::Values(FarFitCase{"Logistic", Metric::Logistic, 1.3, 0.4, 0.2},
                      FarFitCase{"NormalMetric", Metric::Normal, 0.9, 0.2, 0.25}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Table, MStepPriors,
    ::testing::Values(FitPriorCase{"Threshold2PL", 2, kOneGroup, 1, Metric::Logistic, true, false, false},
                      FitPriorCase{"ThresholdNormalMetric", 2, kOneGroup, 1, Metric::Normal, true, false, false},
                      FitPriorCase{"ThresholdSlope2PL", 2, kOneGroup, 1, Metric::Logistic, true, true, false},
                      FitPriorCase{"AllThree3PL", 3, kOneGroup, 1, Metric::Logistic, true, true, true},
                      FitPriorCase{"SlopeAsymptote3PL", 3, kOneGroup, 1, Metric::Logistic, false, true, true},
                      FitPriorCase{"ThresholdDif", 2, kDif, 2, Metric::Logistic, true, false, false},
                      FitPriorCase{"ThresholdDrift", 2, kDrift, 3, Metric::Logistic, true, true, false},
                      FitPriorCase{"Threshold1PL", 1, kOneGroup, 1, Metric::Logistic, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
