// The figure the cycles give for the estimates written, on designs whose
// final adjustment or held scale moves the items against the priors: normal
// groups on the first group's scale and on all groups', the threshold prior
// with one group (a given normal prior, and an estimated histogram), DIF and
// DRIFT under NORmal and with histograms (DIF under the threshold prior),
// and histograms on all groups' scale; floating priors, whose means the
// cycles leave on the estimates (the estimates written weighed under the
// priors re-centred on them); and approximate E-steps before Newton
// cycles.  The figure (the
// line at the adjusted estimates where there is one, else the cycles' last)
// is checked against the test's own sums: -2 log L over every point of each
// group, the points after the adjustment, the weights the cycles held (the
// same job without the adjustment), the items written, and the priors' own
// -2 log density at them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct FigureCase {
  const char* name;
  int model;
  std::vector<GroupSpec> groups;
  bool empirical, normal;
  int ref;
  bool tprior;
  bool floating = false;
  bool approximate = false;
};

class AdjustedFigure : public ::testing::TestWithParam<FigureCase> {};

CalibProblem figure_job(const FigureCase& c, bool adjust, Cycles& obs) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({1.4 + 0.1 * j, -1.5 + 0.33 * j, 0.0});
  CalibProblem pb;
  if (c.model == kDif || c.model == kDrift) {
    CalibData data;
    generate(data, items, c.groups, Metric::Logistic, 8686u);
    pb = make_group_problem(std::move(data), c.model, static_cast<int>(c.groups.size()), 2, 21, -4.0, 4.0);
  } else {
    pb = generated_problem(items, c.groups, Metric::Logistic, 8686u, 2, 21, -4.0, 4.0);
  }
  CalibOptions o = cycle_options(200, 20, 0.0001);
  o.empirical = c.empirical;
  o.normal_latent = c.normal;
  o.ref = c.ref;
  o.sprior = true;
  o.tprior = c.tprior;
  o.floating = c.floating;
  o.approximate = c.approximate;
  o.no_adjust = !adjust;
  calibrate_unreported(o, pb, obs);
  return pb;
}

// The figure of the estimates written.
double written_figure(const Cycles& obs) {
  double v = std::nan("");
  for (const CycleRecord& r : obs.recs)
    if ((r.kind == CycleRecord::Kind::NewtonStep || r.kind == CycleRecord::Kind::AdjustedObjective) && r.has_prior)
      v = r.m2ll_prior;
  return v;
}

// Item j's intercept in group g: the group's own under DIF, the drift
// terms by the group's design values under DRIFT, else the one intercept.
double intercept(const CalibProblem& pb, int j, int g) {
  const auto ng = static_cast<std::size_t>(pb.ngroup), ju = static_cast<std::size_t>(j);
  if (pb.model == kDif) return pb.slots[static_cast<std::size_t>(g) + ng * ju];
  if (pb.model != kDrift) return pb.slots[ng * ju];
  double d = 0.0;
  for (std::size_t t = 0; t < static_cast<std::size_t>(pb.maxpower); ++t)
    d += pb.design[t + ng * static_cast<std::size_t>(g)] * pb.slots[t + ng * ju];
  return d;
}

// -2 log L of the items of `items` (logistic 2PL) at the points of `items`
// with each group's weights `A`, plus the slope prior's -2 log density (log
// slope N(0, 0.5)) and with `tprior` the threshold prior's (N(0, 2) on
// -d/a of each intercept: each group's that took the item under DIF).
// With `floating` each prior's mean is that of the items' log slopes and
// of their thresholds.
double own_objective(const CalibProblem& items, const std::vector<double>& A, bool tprior, bool floating = false) {
  const int ni = items.nitt, nq = items.nqpt;
  double ll = 0.0;
  for (int e = 0; e < items.data.count(); ++e) {
    const int g = items.data.group[static_cast<std::size_t>(e)] - 1;
    double marg = 0.0;
    for (int k = 0; k < nq; ++k) {
      const double x = items.X[static_cast<std::size_t>(k + nq * g)];
      double l = A[static_cast<std::size_t>(k + nq * g)];
      for (int j = 0; j < ni; ++j) {
        const double p = 1.0 / (1.0 + std::exp(-(items.slope[static_cast<std::size_t>(j)] * x + intercept(items, j, g))));
        l *= items.data.right(e, j) > 0.5f ? p : 1.0 - p;
      }
      marg += l;
    }
    ll += std::log(marg);
  }
  double prior = 0.0;
  const auto ng = static_cast<std::size_t>(items.ngroup);
  const std::size_t slots = items.model == kDif ? ng : 1;
  std::vector<double> la, b;
  for (std::size_t j = 0; j < static_cast<std::size_t>(ni); ++j) {
    const double a = items.slope[j];
    la.push_back(std::log(a));
    for (std::size_t g = 0; tprior && g < slots; ++g) b.push_back(-items.slots[g + ng * j] / a);
  }
  const auto mean = [floating](const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m += x / static_cast<double>(v.size());
    return floating ? m : 0.0;
  };
  const double la_mean = mean(la), b_mean = b.empty() ? 0.0 : mean(b);
  for (double x : la) prior += (x - la_mean) * (x - la_mean) / (0.5 * 0.5);
  for (double x : b) prior += (x - b_mean) * (x - b_mean) / (2.0 * 2.0);
  return -2.0 * ll + prior;
}

TEST_P(AdjustedFigure, IsTheObjectiveOfTheEstimatesWritten) {
  const FigureCase& c = GetParam();
  Cycles held, written;
  const CalibProblem before = figure_job(c, false, held);
  const CalibProblem after = figure_job(c, true, written);
  const double figure = written_figure(written);
  ASSERT_TRUE(std::isfinite(figure));
  EXPECT_NEAR(figure, own_objective(after, before.A, c.tprior, c.floating), 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    Designs, AdjustedFigure,
    ::testing::Values(
        FigureCase{"NormalGroupsFirstScale", kSeveralGroups, {{0.0, 1.0, 1000}, {0.4, 1.2, 1000}}, true, true, 1, false},
        FigureCase{"NormalGroupsAllScale", kSeveralGroups, {{0.0, 1.0, 1000}, {0.4, 1.2, 1000}}, true, true, 0, false},
        FigureCase{"ThresholdPriorGivenNormal", kOneGroup, {{0.0, 1.15, 1500}}, false, false, 1, true},
        FigureCase{"ThresholdPriorHistogram", kOneGroup, {{0.0, 1.15, 1500}}, true, false, 1, true},
        FigureCase{"DifNormal", kDif, {{0.0, 1.0, 1000}, {0.4, 1.2, 1000}}, true, true, 1, true},
        FigureCase{"DriftNormal", kDrift, {{0.0, 1.0, 1000}, {0.3, 1.1, 1000}}, true, true, 1, false},
        FigureCase{"HistogramsAllScale", kSeveralGroups, {{0.0, 1.0, 1200}, {0.5, 1.3, 800}}, true, false, 0, false},
        FigureCase{"DifHistogramsThresholdPrior", kDif, {{0.0, 1.0, 1000}, {0.4, 1.2, 1000}}, true, false, 1, true},
        FigureCase{"DriftHistograms", kDrift, {{0.0, 1.0, 1000}, {0.3, 1.1, 1000}}, true, false, 1, false},
        FigureCase{"FloatingDifHistograms", kDif, {{0.0, 1.0, 1000}, {0.4, 1.2, 1000}}, true, false, 1, true, true},
        FigureCase{"ApproximateThresholdPriorGivenNormal", kOneGroup, {{0.0, 1.15, 1500}}, false, false, 1, true, false,
                   true}),
    [](const ::testing::TestParamInfo<FigureCase>& i) { return std::string(i.param.name); });


// Newton cycles under floating priors re-centre the priors on the
// estimates every cycle and climb no one objective: where they end above
// the point at which they first took the histograms' weights at their
// maximum with the items held, they go back there.  The figures the
// listing gives last (its last "-2 LOG LIKELIHOOD:" and "-2 LOG L - 2 LOG
// PRIOR:" lines, which every reader of the listing takes as the run's) were
// then those of a later cycle's estimates, left behind: 0.09 and 0.56
// above on a 3PL DIF job of 2 x 800.  Three groups of 800 (3PL, the
// logistic metric, estimated histograms on all groups' scale, the slope and
// asymptote priors floating, no final adjustment), whose cycles go back:
// the last figures are checked against the test's own sums at the
// estimates written, -2 log L over every point of each group's histogram
// and the priors' -2 log density re-centred on those estimates (log slope
// N(mean, 0.5); asymptote beta(20 m + 1, 20 (1 - m) + 1), m the mean
// asymptote); and what the note says the weights alone would gain there is
// no more than the test's own EM updates of every group's weights find.
TEST(AdjustedFigure, CyclesThatGoBackGiveTheFiguresOfTheEstimatesWritten) {
  std::mt19937_64 rng(4u);
  std::uniform_real_distribution<double> ua(0.7, 1.8), ub(-1.8, 1.8), uc(0.1, 0.3);
  std::vector<TrueItem> items;
  for (int j = 0; j < 20; ++j) {
    const double a = ua(rng), b = ub(rng), c = uc(rng);
    items.push_back({a, b, c});
  }
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 800}, {0.6, 0.7, 800}, {-0.5, 0.8, 800}}, Metric::Logistic,
                                      11u, 3, 21, -4.0, 4.0, 0.2);
  CalibOptions o = cycle_options(50, 20, 0.001);
  o.empirical = true;
  o.ref = 0;
  o.sprior = true;
  o.gprior = true;
  o.floating = true;
  o.no_adjust = true;
  Cycles obs;
  calibrate_unreported(o, pb, obs);
  ASSERT_EQ(obs.count(CycleRecord::Kind::WentBack), 1);
  const CycleRecord* last = nullptr;
  for (const CycleRecord& r : obs.recs)
    if ((r.kind == CycleRecord::Kind::NewtonStep && r.has_m2ll) || r.kind == CycleRecord::Kind::WentBack) last = &r;
  ASSERT_NE(last, nullptr);
  ASSERT_TRUE(last->has_prior);

  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  const std::vector<double> p = item_parameters_with_asymptotes(d, pb);
  const double m2ll = d.value(p, nullptr);
  double mean_la = 0.0, mean_c = 0.0;
  for (int j = 0; j < pb.nitt; ++j) {
    mean_la += std::log(pb.slope[static_cast<std::size_t>(j)]) / pb.nitt;
    mean_c += pb.asym[static_cast<std::size_t>(j)] / pb.nitt;
  }
  const double alpha = 20.0 * mean_c + 1.0, beta = 20.0 * (1.0 - mean_c) + 1.0;
  double prior = 0.0;
  for (int j = 0; j < pb.nitt; ++j) {
    const double u = std::log(pb.slope[static_cast<std::size_t>(j)]) - mean_la, c = pb.asym[static_cast<std::size_t>(j)];
    prior += u * u / (0.5 * 0.5) - 2.0 * ((alpha - 1.0) * std::log(c) + (beta - 1.0) * std::log(1.0 - c));
  }
  EXPECT_NEAR(last->m2ll, m2ll, 0.002);
  EXPECT_NEAR(last->m2ll_prior, m2ll + prior, 0.002);

  const std::vector<double> L = point_likelihoods(pb);
  const double free_gain = histograms_m2ll(pb, L, pb.A) -
                           histograms_minimum(pb, L, pb.A, std::vector<bool>(static_cast<std::size_t>(pb.ngroup), false));
  EXPECT_GT(last->point_gain, 1.0e-5 * pb.data.count());
  EXPECT_LE(last->point_gain, free_gain + 1.0e-6);
}

}  // namespace
}  // namespace kvq::p2
