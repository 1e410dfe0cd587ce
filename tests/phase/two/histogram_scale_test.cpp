// Estimated histograms set the latent scale: their weights' mean 0 and S.D.
// 1 (the spacing's h^2/12 taken off).  -2 log L does not change when the
// points and the items move together, but the slope prior weighs the
// slopes on the scale, so the objective the cycles maximise weighs the
// items as they stand on the histogram's scale.  The Newton cycles used to
// step the weights on the points without the scale: the likelihood hardly
// sees it and the slope prior draws it, so the histogram's S.D. drifted
// (1.19 on the one-group job below), and the final adjustment rescaled
// the items after the listing's last objective, which was then not that of
// the estimates written.  Checked by the test's own sums: the histogram's
// moments, the objective at the estimates, and its maximum over the items
// and the weights on the run's points, the prior weighing the items
// re-expressed to the weights' scale.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// The weights' mean and S.D. (h^2/12 taken off the variance) of group g.
void weight_moments(const CalibProblem& pb, int g, double& m, double& s) {
  const auto nq = static_cast<std::size_t>(pb.nqpt), at = nq * static_cast<std::size_t>(g);
  double sum = 0.0, s1 = 0.0, s2 = 0.0;
  for (std::size_t k = 0; k < nq; ++k) {
    sum += pb.A[at + k];
    s1 += pb.A[at + k] * pb.X[at + k];
  }
  m = s1 / sum;
  for (std::size_t k = 0; k < nq; ++k) s2 += pb.A[at + k] * (pb.X[at + k] - m) * (pb.X[at + k] - m);
  const double h = (pb.X[at + nq - 1] - pb.X[at]) / static_cast<double>(nq - 1);
  s = std::sqrt(s2 / sum - h * h / 12.0);
}

// The slope prior's -2 log density (log slope N(0, 0.5), the problem's
// default) of slopes a.
double slope_prior_m2(const std::vector<double>& a) {
  double v = 0.0;
  for (double x : a) v += std::log(x) * std::log(x) / (0.5 * 0.5);
  return v;
}

// The penalised -2 log L of one group's items (slopes and intercepts, 2PL,
// logistic) and histogram weights (their logarithms, the largest held) on
// fixed points x, the slope prior weighing the slopes on the scale of the
// weights: a slope a there is a s, s the weights' S.D.  Parameters: per
// item slope, intercept; then the free log weights.
struct ScaleObjective {
  const CalibProblem& pb;
  std::vector<int> free_weights;  // the weights that move, by point
  std::vector<double> eta0;       // every log weight at the start
  std::vector<double> start() const {
    std::vector<double> p;
    for (int j = 0; j < pb.nitt; ++j) {
      p.push_back(pb.slope[static_cast<std::size_t>(j)]);
      p.push_back(pb.slots[static_cast<std::size_t>(j)]);
    }
    for (int k : free_weights) p.push_back(eta0[static_cast<std::size_t>(k)]);
    return p;
  }
  std::vector<double> weights(const std::vector<double>& p) const {
    std::vector<double> eta = eta0, w(eta0.size());
    for (std::size_t f = 0; f < free_weights.size(); ++f)
      eta[static_cast<std::size_t>(free_weights[f])] = p[2 * static_cast<std::size_t>(pb.nitt) + f];
    double sum = 0.0;
    for (std::size_t k = 0; k < w.size(); ++k) sum += w[k] = std::exp(eta[k]);
    for (double& v : w) v /= sum;
    return w;
  }
  double prior(const std::vector<double>& p) const {
    CalibProblem q = pb;
    q.A = weights(p);
    double m = 0.0, s = 1.0;
    weight_moments(q, 0, m, s);
    std::vector<double> a;
    for (int j = 0; j < pb.nitt; ++j) a.push_back(p[2 * static_cast<std::size_t>(j)] * s);
    return slope_prior_m2(a);
  }
  double value(const std::vector<double>& p, std::vector<double>* grad) const {
    const int ni = pb.nitt, nq = pb.nqpt;
    const std::vector<double> w = weights(p);
    std::vector<double> P(static_cast<std::size_t>(nq * ni)), L(static_cast<std::size_t>(nq));
    for (int k = 0; k < nq; ++k)
      for (int j = 0; j < ni; ++j)
        P[static_cast<std::size_t>(k * ni + j)] =
            1.0 / (1.0 + std::exp(-(p[2 * static_cast<std::size_t>(j)] * pb.X[static_cast<std::size_t>(k)] +
                                    p[2 * static_cast<std::size_t>(j) + 1])));
    std::vector<double> post(static_cast<std::size_t>(nq), 0.0);
    if (grad) grad->assign(p.size(), 0.0);
    double ll = 0.0;
    for (int e = 0; e < pb.data.count(); ++e) {
      double s = 0.0;
      for (int k = 0; k < nq; ++k) {
        double l = w[static_cast<std::size_t>(k)];
        for (int j = 0; j < ni; ++j) {
          const double pk = P[static_cast<std::size_t>(k * ni + j)];
          l *= pb.data.right(e, j) > 0.5f ? pk : 1.0 - pk;
        }
        s += L[static_cast<std::size_t>(k)] = l;
      }
      ll += std::log(s);
      if (!grad) continue;
      for (int k = 0; k < nq; ++k) {
        const double r = L[static_cast<std::size_t>(k)] / s;
        post[static_cast<std::size_t>(k)] += r;
        for (int j = 0; j < ni; ++j) {
          const double dz = -2.0 * r * ((pb.data.right(e, j) > 0.5f ? 1.0 : 0.0) - P[static_cast<std::size_t>(k * ni + j)]);
          (*grad)[2 * static_cast<std::size_t>(j)] += dz * pb.X[static_cast<std::size_t>(k)];
          (*grad)[2 * static_cast<std::size_t>(j) + 1] += dz;
        }
      }
    }
    const double pr = prior(p);
    if (grad) {
      const double n = pb.data.count();
      for (std::size_t f = 0; f < free_weights.size(); ++f) {
        const auto k = static_cast<std::size_t>(free_weights[f]);
        (*grad)[2 * static_cast<std::size_t>(ni) + f] = -2.0 * (post[k] - n * w[k]);
      }
      add_difference_gradient([this](const std::vector<double>& q) { return prior(q); }, p, *grad);
    }
    return -2.0 * ll + pr;
  }
};

// Ten 2PL items with slopes 1.4 to 2.3 (the slope prior, log slope
// N(0, 0.5), draws them in); 1,500 abilities N(0, 1); 21 points over
// plus/minus 4; the histogram estimated; 300 EM and 30 Newton cycles,
// CRIt 0.0001.
CalibProblem one_group_job(bool adjust, Cycles& obs, CalibSummary& s) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({1.4 + 0.1 * j, -1.5 + 0.33 * j, 0.0});
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 1500}}, Metric::Logistic, 5151u, 2, 21, -4.0, 4.0);
  CalibOptions o = cycle_options(300, 30, 0.0001);
  o.empirical = true;
  o.sprior = true;
  o.no_adjust = !adjust;
  s = calibrate_unreported(o, pb, obs);
  return pb;
}

// After the Newton cycles the histogram holds the scale (mean 0, S.D. 1);
// the listing's last objective is the test's own at the estimates; the
// final adjustment changes nothing; and no step of the items and the
// weights on the run's points lowers the objective on the identified
// scale (the test's own Newton steps from the run's end).
TEST(HistogramScale, OneGroupNewtonCyclesHoldTheScale) {
  Cycles obs, obs2;
  CalibSummary s, s2;
  const CalibProblem pb = one_group_job(false, obs, s);
  ASSERT_EQ(s.newton, Ended::Converged);
  double m = 0.0, sd = 1.0;
  weight_moments(pb, 0, m, sd);
  EXPECT_NEAR(m, 0.0, 1e-6);
  EXPECT_NEAR(sd, 1.0, 1e-6);
  std::vector<int> free;
  std::vector<double> eta;
  const auto top = std::max_element(pb.A.begin(), pb.A.begin() + pb.nqpt) - pb.A.begin();
  for (int k = 0; k < pb.nqpt; ++k) {
    const double a = pb.A[static_cast<std::size_t>(k)];
    eta.push_back(std::log(std::max(a, 1e-300)));
    if (k != top && a > 1e-6) free.push_back(k);
  }
  const ScaleObjective f{pb, free, eta};
  const double here = f.value(f.start(), nullptr);
  EXPECT_NEAR(last_penalised_objective(obs), here, 0.01);
  const double best =
      newton_minimum([&f](const std::vector<double>& q, std::vector<double>* g) { return f.value(q, g); }, f.start());
  EXPECT_LE(here - best, 0.01) << "here " << here << ", maximum " << best;
  // The same job with the final adjustment: the same estimates.
  const CalibProblem adjusted = one_group_job(true, obs2, s2);
  EXPECT_NEAR(last_penalised_objective(obs2), here, 0.01);
  for (int j = 0; j < pb.nitt; ++j) {
    EXPECT_NEAR(adjusted.slope[static_cast<std::size_t>(j)], pb.slope[static_cast<std::size_t>(j)], 1e-5);
    EXPECT_NEAR(adjusted.slots[static_cast<std::size_t>(j)], pb.slots[static_cast<std::size_t>(j)], 1e-5);
  }
  for (std::size_t k = 0; k < pb.A.size(); ++k) EXPECT_NEAR(adjusted.A[k], pb.A[k], 1e-7);
}

// Two groups of 1,200 (N(0, 1) and N(0.5, 1.2)), the same items, the
// histograms estimated on the scale of the first: after the Newton cycles
// its histogram has mean 0 and S.D. 1, the listing's last objective is the
// test's own at the estimates (-2 log L over both groups' points and
// weights, and the slope prior), and the final adjustment changes nothing.
TEST(HistogramScale, ReferenceGroupOfTwoHoldsTheScale) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({1.4 + 0.1 * j, -1.5 + 0.33 * j, 0.0});
  CalibProblem start =
      generated_problem(items, {{0.0, 1.0, 1200}, {0.5, 1.2, 1200}}, Metric::Logistic, 6262u, 2, 21, -4.0, 4.0);
  CalibProblem pb = start, adjusted = start;
  CalibOptions o = cycle_options(300, 30, 0.0001);
  o.empirical = true;
  o.sprior = true;
  o.ref = 1;
  o.no_adjust = true;
  Cycles obs, obs2;
  ASSERT_EQ(calibrate_unreported(o, pb, obs).newton, Ended::Converged);
  double m = 0.0, sd = 1.0;
  weight_moments(pb, 0, m, sd);
  EXPECT_NEAR(m, 0.0, 1e-6);
  EXPECT_NEAR(sd, 1.0, 1e-6);
  const ItemsGivenHistograms d{pb, 1};
  const double here = d.value(d.start(), nullptr) + slope_prior_m2(pb.slope);
  EXPECT_NEAR(last_penalised_objective(obs), here, 0.01);
  o.no_adjust = false;
  ASSERT_EQ(calibrate_unreported(o, adjusted, obs2).newton, Ended::Converged);
  EXPECT_NEAR(last_penalised_objective(obs2), here, 0.01);
  for (int j = 0; j < pb.nitt; ++j)
    EXPECT_NEAR(adjusted.slope[static_cast<std::size_t>(j)], pb.slope[static_cast<std::size_t>(j)], 1e-5);
  for (std::size_t k = 0; k < pb.X.size(); ++k) EXPECT_NEAR(adjusted.X[k], pb.X[k], 1e-6);
}

// The scale's mean m and S.D. s (h^2/12 taken off the variance) of the
// weights w (group g's at k + nq g) on the problem's points: group ref's
// (1-based), or with ref 0 every group's in proportion to its size.
void held_scale_moments(const CalibProblem& pb, const std::vector<double>& w, int ref, double& m, double& s) {
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  double n = 0.0, s1 = 0.0, s2 = 0.0;
  for (int g = 0; g < pb.ngroup; ++g) {
    if (ref >= 1 && g != ref - 1) continue;
    const double share = ref >= 1 ? 1.0 : pb.group_count[static_cast<std::size_t>(g)];
    for (std::size_t k = 0; k < nq; ++k) {
      const double a = share * w[k + nq * static_cast<std::size_t>(g)], x = pb.X[k + nq * static_cast<std::size_t>(g)];
      n += a;
      s1 += a * x;
      s2 += a * x * x;
    }
  }
  m = s1 / n;
  const auto at = nq * static_cast<std::size_t>(std::max(ref, 1) - 1);
  const double h = (pb.X[at + nq - 1] - pb.X[at]) / static_cast<double>(nq - 1);
  s = std::sqrt(s2 / n - m * m - h * h / 12.0);
}

// The penalised -2 log L of several groups' items (2PL, logistic, one
// intercept per item) and histograms on the run's fixed points, the priors
// weighing the items as they stand on the scale of group `ref`'s weights
// (0: all groups' by their sizes): slope a s, intercept d + a m.  The slope
// prior is the problem's (log slope N(0, 0.5)); with `tprior` the threshold
// prior N(0, 2) on -d/a too.  With `floating` the priors' means are those of
// the items' log slopes and thresholds on the scale (where re-centring them
// every cycle comes to rest).  Parameters: per item slope, intercept; then
// every group's free log weights (the largest of each held, and those of
// next to nothing).
struct HeldScaleObjective {
  const CalibProblem& pb;
  int ref;
  bool tprior;
  bool floating;
  std::vector<std::size_t> free_weights;  // places k + nq g
  std::vector<double> eta0;
  explicit HeldScaleObjective(const CalibProblem& p, int r, bool t, bool f = false)
      : pb(p), ref(r), tprior(t), floating(f) {
    const auto nq = static_cast<std::size_t>(pb.nqpt);
    for (std::size_t g = 0; g < static_cast<std::size_t>(pb.ngroup); ++g) {
      const auto first = pb.A.begin() + static_cast<std::ptrdiff_t>(nq * g);
      const auto top = static_cast<std::size_t>(std::max_element(first, first + static_cast<std::ptrdiff_t>(nq)) - first);
      for (std::size_t k = 0; k < nq; ++k) {
        const double a = pb.A[k + nq * g];
        eta0.push_back(std::log(std::max(a, 1e-300)));
        if (k != top && a > 1e-6) free_weights.push_back(k + nq * g);
      }
    }
  }
  std::size_t items() const { return 2 * static_cast<std::size_t>(pb.nitt); }
  std::vector<double> start() const {
    std::vector<double> p;
    const auto ngu = static_cast<std::size_t>(pb.ngroup);
    for (std::size_t j = 0; j < static_cast<std::size_t>(pb.nitt); ++j) {
      p.push_back(pb.slope[j]);
      p.push_back(pb.slots[ngu * j]);
    }
    for (std::size_t q : free_weights) p.push_back(eta0[q]);
    return p;
  }
  std::vector<double> weights(const std::vector<double>& p) const {
    const auto nq = static_cast<std::size_t>(pb.nqpt);
    std::vector<double> eta = eta0, w(eta0.size());
    for (std::size_t f = 0; f < free_weights.size(); ++f) eta[free_weights[f]] = p[items() + f];
    for (std::size_t g = 0; g < static_cast<std::size_t>(pb.ngroup); ++g) {
      double sum = 0.0;
      for (std::size_t k = 0; k < nq; ++k) sum += w[k + nq * g] = std::exp(eta[k + nq * g]);
      for (std::size_t k = 0; k < nq; ++k) w[k + nq * g] /= sum;
    }
    return w;
  }
  double prior(const std::vector<double>& p) const {
    double m = 0.0, s = 1.0, v = 0.0;
    held_scale_moments(pb, weights(p), ref, m, s);
    const auto ni = static_cast<std::size_t>(pb.nitt);
    std::vector<double> la(ni), b(ni);
    double la_mean = 0.0, b_mean = 0.0;
    for (std::size_t j = 0; j < ni; ++j) {
      const double a = p[2 * j] * s, d = p[2 * j + 1] + p[2 * j] * m;
      la[j] = std::log(a);
      b[j] = -d / a;
      if (floating) {
        la_mean += la[j] / static_cast<double>(ni);
        b_mean += b[j] / static_cast<double>(ni);
      }
    }
    for (std::size_t j = 0; j < ni; ++j) {
      v += (la[j] - la_mean) * (la[j] - la_mean) / (0.5 * 0.5);
      if (tprior) v += (b[j] - b_mean) * (b[j] - b_mean) / (2.0 * 2.0);
    }
    return v;
  }
  double value(const std::vector<double>& p, std::vector<double>* grad) const {
    const int ni = pb.nitt, nq = pb.nqpt, ng = pb.ngroup;
    const std::vector<double> w = weights(p);
    std::vector<double> P(static_cast<std::size_t>(ng * nq * ni)), L(static_cast<std::size_t>(nq));
    for (int g = 0; g < ng; ++g)
      for (int k = 0; k < nq; ++k)
        for (int j = 0; j < ni; ++j)
          P[static_cast<std::size_t>((g * nq + k) * ni + j)] =
              1.0 / (1.0 + std::exp(-(p[2 * static_cast<std::size_t>(j)] * pb.X[static_cast<std::size_t>(k + nq * g)] +
                                      p[2 * static_cast<std::size_t>(j) + 1])));
    std::vector<double> post(w.size(), 0.0), n(static_cast<std::size_t>(ng), 0.0);
    if (grad) grad->assign(p.size(), 0.0);
    double ll = 0.0;
    for (int e = 0; e < pb.data.count(); ++e) {
      const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
      double s = 0.0;
      for (int k = 0; k < nq; ++k) {
        double l = w[static_cast<std::size_t>(k + nq * g)];
        for (int j = 0; j < ni; ++j) {
          const double pk = P[static_cast<std::size_t>((g * nq + k) * ni + j)];
          l *= pb.data.right(e, j) > 0.5f ? pk : 1.0 - pk;
        }
        s += L[static_cast<std::size_t>(k)] = l;
      }
      ll += std::log(s);
      n[static_cast<std::size_t>(g)] += 1.0;
      if (!grad) continue;
      for (int k = 0; k < nq; ++k) {
        const double r = L[static_cast<std::size_t>(k)] / s;
        post[static_cast<std::size_t>(k + nq * g)] += r;
        for (int j = 0; j < ni; ++j) {
          const double pk = P[static_cast<std::size_t>((g * nq + k) * ni + j)];
          const double dz = -2.0 * r * ((pb.data.right(e, j) > 0.5f ? 1.0 : 0.0) - pk);
          (*grad)[2 * static_cast<std::size_t>(j)] += dz * pb.X[static_cast<std::size_t>(k + nq * g)];
          (*grad)[2 * static_cast<std::size_t>(j) + 1] += dz;
        }
      }
    }
    if (grad) {
      for (std::size_t f = 0; f < free_weights.size(); ++f) {
        const std::size_t q = free_weights[f];
        (*grad)[items() + f] = -2.0 * (post[q] - n[q / static_cast<std::size_t>(nq)] * w[q]);
      }
      add_difference_gradient([this](const std::vector<double>& q) { return prior(q); }, p, *grad);
    }
    return -2.0 * ll + prior(p);
  }
};

// Jobs whose priors pull on the scale of the histograms: the threshold
// prior (one group; two groups on the first's scale), and the scale of
// all groups together (REFerence 0) under the slope prior, with the
// threshold prior too; and the same with floating priors, where the
// threshold prior weighs the thresholds' spread about their mean, which
// the scale's S.D. stretches.  Ten 2PL items with slopes 1.4 to 2.3; 21 points
// over plus/minus 4; 300 EM and 40 Newton cycles, CRIt 0.0001.  (With the
// threshold prior on the first of two groups' scale the cycles said
// "converged" after 14, where the weights alone, at their maximum with the
// items held, still lowered the objective by 0.057: taking them, the cycles
// end 31 cycles in, 0.44 lower, and 30 cycles run out short of that.)
struct HeldScaleCase {
  const char* name;
  std::vector<GroupSpec> groups;
  int ref;
  bool tprior;
  bool floating = false;
};
class HeldScale : public ::testing::TestWithParam<HeldScaleCase> {};

CalibProblem held_scale_job(const HeldScaleCase& c, bool adjust, Cycles& obs, CalibSummary& s) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({1.4 + 0.1 * j, -1.5 + 0.33 * j, 0.0});
  CalibProblem pb = generated_problem(items, c.groups, Metric::Logistic, 7373u, 2, 21, -4.0, 4.0);
  CalibOptions o = cycle_options(300, 40, 0.0001);
  o.empirical = true;
  o.sprior = true;
  o.tprior = c.tprior;
  o.floating = c.floating;
  o.ref = c.ref;
  o.no_adjust = !adjust;
  s = calibrate_unreported(o, pb, obs);
  return pb;
}

// After the Newton cycles the scale's weights have mean 0 and S.D. 1; the
// listing's last objective is the test's own at the estimates; no step of
// the items and the weights on the run's points lowers it on the scale
// (the test's own Newton steps from the run's end); and the final
// adjustment changes no estimate.
TEST_P(HeldScale, NewtonCyclesHoldTheScaleAndEndAtItsMaximum) {
  const HeldScaleCase& c = GetParam();
  Cycles obs, obs2;
  CalibSummary s, s2;
  const CalibProblem pb = held_scale_job(c, false, obs, s);
  ASSERT_EQ(s.newton, Ended::Converged);
  double m = 0.0, sd = 1.0;
  held_scale_moments(pb, pb.A, c.ref, m, sd);
  EXPECT_NEAR(m, 0.0, 1e-6);
  EXPECT_NEAR(sd, 1.0, 1e-6);
  const HeldScaleObjective f(pb, c.ref, c.tprior, c.floating);
  const double here = f.value(f.start(), nullptr);
  EXPECT_NEAR(last_penalised_objective(obs), here, 0.01);
  const double best =
      newton_minimum([&f](const std::vector<double>& q, std::vector<double>* g) { return f.value(q, g); }, f.start());
  EXPECT_LE(here - best, 0.01) << "here " << here << ", maximum " << best;
  const CalibProblem adjusted = held_scale_job(c, true, obs2, s2);
  EXPECT_NEAR(last_penalised_objective(obs2), here, 0.01);
  for (int j = 0; j < pb.nitt; ++j) {
    EXPECT_NEAR(adjusted.slope[static_cast<std::size_t>(j)], pb.slope[static_cast<std::size_t>(j)], 1e-5);
    EXPECT_NEAR(adjusted.slots[static_cast<std::size_t>(j) * static_cast<std::size_t>(pb.ngroup)],
                pb.slots[static_cast<std::size_t>(j) * static_cast<std::size_t>(pb.ngroup)], 1e-5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Priors, HeldScale,
    ::testing::Values(HeldScaleCase{"ThresholdPriorOneGroup", {{0.0, 1.0, 1500}}, 1, true},
                      HeldScaleCase{"ThresholdPriorReferenceGroup", {{0.0, 1.0, 1000}, {0.5, 1.2, 1000}}, 1, true},
                      HeldScaleCase{"AllGroups", {{0.0, 1.0, 1200}, {0.5, 1.3, 800}}, 0, false},
                      HeldScaleCase{"AllGroupsThresholdPrior", {{0.0, 1.0, 1000}, {0.5, 1.2, 1000}}, 0, true},
                      HeldScaleCase{"FloatingThresholdPriorOneGroup", {{0.0, 1.0, 1500}}, 1, true, true},
                      HeldScaleCase{"FloatingThresholdPriorReferenceGroup", {{0.0, 1.0, 1000}, {0.5, 1.2, 1000}}, 1,
                                    true, true},
                      HeldScaleCase{"FloatingAllGroups", {{0.0, 1.0, 1000}, {0.5, 1.2, 1000}}, 0, true, true}),
    [](const ::testing::TestParamInfo<HeldScaleCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::p2
