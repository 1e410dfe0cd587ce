// The threshold prior under DIF and DRIFT with estimated histograms: the
// priors weigh the items as they stand on the scale of the reference
// group's weights (mean 0, S.D. 1 with the spacing's h^2/12 taken off), so
// the Newton cycles hold that scale as they do with one intercept per
// item.  They used to leave it to the final adjustment, which then moved
// the estimates written off the maximum (0.02 to 0.25 per 1,000 examinees on
// generated jobs of two and three groups; the DRIFT jobs here 0.30 above).
// Under DIF the other group's mean is held on the reference group's scale
// (its distance from the reference mean in the reference weights' S.D.s,
// the spacing kept), and its intercepts move with it; under DRIFT the
// scale moves the constant terms alone.  Checked by the test's own sums:
// the weights' moments, the objective at the estimates, and its minimum
// over the items and the weights of both groups.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Mean, S.D. with the spacing taken off (s) and raw S.D. (raw) of weights
// w (normalised) at points x.
void groups_moments(const double* w, const double* x, std::size_t nq, double& m, double& s, double& raw) {
  m = 0.0;
  for (std::size_t k = 0; k < nq; ++k) m += w[k] * x[k];
  double v = 0.0;
  for (std::size_t k = 0; k < nq; ++k) v += w[k] * (x[k] - m) * (x[k] - m);
  const double h = (x[nq - 1] - x[0]) / static_cast<double>(nq - 1);
  raw = std::sqrt(v);
  s = std::sqrt(v - h * h / 12.0);
}

// The penalised -2 log L of two groups' 2PL items (logistic) and histogram
// weights on the run's points.  DIF: an intercept per item and group; group
// 2's points shifted by c so that its mean stays `rel` reference raw S.D.s
// from the reference mean.  DRIFT: d0 + d1 t_g (t_g the design's), the
// last item's d1 minus the others' sum.  The priors weigh the items moved
// to the scale of group 1's weights (mean m, S.D. s): log slope a s ~ N(0,
// 0.5), each threshold term N(0, 2) (DIF (-d/a - m)/s per group; DRIFT
// (-d0/a - m)/s and -d1/(a s)); floating, about their means on that scale
// (DIF all groups' thresholds together, DRIFT per term).  Parameters: per
// item slope and two intercept terms (DRIFT: the last item's d1 left out),
// then every free log weight (each group's largest held, and those of next
// to nothing).
struct GroupsObjective {
  const CalibProblem& pb;
  bool floating;
  bool dif;
  double rel = 0.0;
  std::vector<std::size_t> free_weights;  // places k + nq g
  std::vector<double> eta0;
  explicit GroupsObjective(const CalibProblem& p, bool f) : pb(p), floating(f), dif(p.model == kDif) {
    const auto nq = static_cast<std::size_t>(pb.nqpt);
    for (std::size_t g = 0; g < 2; ++g) {
      const auto first = pb.A.begin() + static_cast<std::ptrdiff_t>(nq * g);
      const auto top = static_cast<std::size_t>(std::max_element(first, first + static_cast<std::ptrdiff_t>(nq)) - first);
      for (std::size_t k = 0; k < nq; ++k) {
        const double a = pb.A[k + nq * g];
        eta0.push_back(std::log(std::max(a, 1e-300)));
        if (k != top && a > 1e-6) free_weights.push_back(k + nq * g);
      }
    }
    double m1, s1, r1, m2, s2, r2;
    groups_moments(pb.A.data(), pb.X.data(), nq, m1, s1, r1);
    groups_moments(pb.A.data() + nq, pb.X.data() + nq, nq, m2, s2, r2);
    rel = (m2 - m1) / r1;
  }
  std::size_t ni() const { return static_cast<std::size_t>(pb.nitt); }
  std::size_t items() const { return 3 * ni() - (dif ? 0 : 1); }
  // Slope, and the two intercept terms, of item j.
  double slope(const std::vector<double>& p, std::size_t j) const { return p[3 * j]; }
  double term(const std::vector<double>& p, std::size_t j, int t) const {
    if (t == 0 || dif || j + 1 < ni()) return p[3 * j + 1 + static_cast<std::size_t>(t)];
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < ni(); ++i) s += p[3 * i + 2];
    return -s;
  }
  double t_of(int g) const { return pb.design[1 + 2 * static_cast<std::size_t>(g)]; }
  std::vector<double> start() const {
    std::vector<double> p;
    for (std::size_t j = 0; j < ni(); ++j) {
      p.push_back(pb.slope[j]);
      p.push_back(pb.slots[2 * j]);
      if (dif || j + 1 < ni()) p.push_back(pb.slots[2 * j + 1]);
    }
    for (std::size_t q : free_weights) p.push_back(eta0[q]);
    return p;
  }
  std::vector<double> weights(const std::vector<double>& p) const {
    const auto nq = static_cast<std::size_t>(pb.nqpt);
    std::vector<double> eta = eta0, w(eta0.size());
    for (std::size_t f = 0; f < free_weights.size(); ++f) eta[free_weights[f]] = p[items() + f];
    for (std::size_t g = 0; g < 2; ++g) {
      double sum = 0.0;
      for (std::size_t k = 0; k < nq; ++k) sum += w[k + nq * g] = std::exp(eta[k + nq * g]);
      for (std::size_t k = 0; k < nq; ++k) w[k + nq * g] /= sum;
    }
    return w;
  }
  // Group 2's shift under DIF.
  double shift(const std::vector<double>& w) const {
    if (!dif) return 0.0;
    const auto nq = static_cast<std::size_t>(pb.nqpt);
    double m1, s1, r1, m2, s2, r2;
    groups_moments(w.data(), pb.X.data(), nq, m1, s1, r1);
    groups_moments(w.data() + nq, pb.X.data() + nq, nq, m2, s2, r2);
    return m1 + r1 * rel - m2;
  }
  double prior(const std::vector<double>& p) const {
    const std::vector<double> w = weights(p);
    double m, s, raw;
    groups_moments(w.data(), pb.X.data(), static_cast<std::size_t>(pb.nqpt), m, s, raw);
    std::vector<double> la, b0, b1;
    for (std::size_t j = 0; j < ni(); ++j) {
      const double a = slope(p, j);
      la.push_back(std::log(a * s));
      b0.push_back((-term(p, j, 0) / a - m) / s);
      b1.push_back(dif ? (-term(p, j, 1) / a - m) / s : -term(p, j, 1) / (a * s));
    }
    auto mean = [&](const std::vector<double>& v) {
      double t = 0.0;
      for (double x : v) t += x / static_cast<double>(v.size());
      return floating ? t : 0.0;
    };
    const double ml = mean(la), mb0 = dif ? 0.5 * (mean(b0) + mean(b1)) : mean(b0), mb1 = dif ? mb0 : mean(b1);
    double v = 0.0;
    for (std::size_t j = 0; j < ni(); ++j)
      v += (la[j] - ml) * (la[j] - ml) / 0.25 + (b0[j] - mb0) * (b0[j] - mb0) / 4.0 + (b1[j] - mb1) * (b1[j] - mb1) / 4.0;
    return v;
  }
  double value(const std::vector<double>& p, std::vector<double>* grad) const {
    const int n = pb.nitt, nq = pb.nqpt;
    const auto nqu = static_cast<std::size_t>(nq);
    const std::vector<double> w = weights(p);
    const double c = shift(w);
    std::vector<double> X = pb.X;
    for (std::size_t k = 0; k < nqu; ++k) X[nqu + k] += c;
    auto d_of = [&](std::size_t j, int g) { return dif ? term(p, j, g) : term(p, j, 0) + term(p, j, 1) * t_of(g); };
    std::vector<double> P(static_cast<std::size_t>(2 * nq * n)), L(nqu);
    for (int g = 0; g < 2; ++g)
      for (int k = 0; k < nq; ++k)
        for (int j = 0; j < n; ++j) {
          const auto ju = static_cast<std::size_t>(j);
          P[static_cast<std::size_t>((g * nq + k) * n + j)] =
              1.0 / (1.0 + std::exp(-(slope(p, ju) * X[static_cast<std::size_t>(k + nq * g)] + d_of(ju, g))));
        }
    std::vector<double> post(w.size(), 0.0), cnt(2, 0.0), ga(ni(), 0.0), gd(2 * ni(), 0.0);
    double ll = 0.0;
    for (int e = 0; e < pb.data.count(); ++e) {
      const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
      double s = 0.0;
      for (int k = 0; k < nq; ++k) {
        double l = w[static_cast<std::size_t>(k + nq * g)];
        for (int j = 0; j < n; ++j) {
          const double pk = P[static_cast<std::size_t>((g * nq + k) * n + j)];
          l *= pb.data.right(e, j) > 0.5f ? pk : 1.0 - pk;
        }
        s += L[static_cast<std::size_t>(k)] = l;
      }
      ll += std::log(s);
      cnt[static_cast<std::size_t>(g)] += 1.0;
      if (!grad) continue;
      for (int k = 0; k < nq; ++k) {
        const double r = L[static_cast<std::size_t>(k)] / s;
        post[static_cast<std::size_t>(k + nq * g)] += r;
        for (int j = 0; j < n; ++j) {
          const auto ju = static_cast<std::size_t>(j);
          const double dz = -2.0 * r * ((pb.data.right(e, j) > 0.5f ? 1.0 : 0.0) - P[static_cast<std::size_t>((g * nq + k) * n + j)]);
          ga[ju] += dz * X[static_cast<std::size_t>(k + nq * g)];
          gd[2 * ju + static_cast<std::size_t>(g)] += dz;
        }
      }
    }
    if (grad) {
      grad->assign(p.size(), 0.0);
      for (std::size_t j = 0; j < ni(); ++j) {
        (*grad)[3 * j] = ga[j];
        if (dif) {
          (*grad)[3 * j + 1] = gd[2 * j];
          (*grad)[3 * j + 2] = gd[2 * j + 1];
          continue;
        }
        (*grad)[3 * j + 1] = gd[2 * j] + gd[2 * j + 1];
        const double g1 = gd[2 * j] * t_of(0) + gd[2 * j + 1] * t_of(1);
        const double gn = gd[2 * (ni() - 1)] * t_of(0) + gd[2 * (ni() - 1) + 1] * t_of(1);
        if (j + 1 < ni()) (*grad)[3 * j + 2] = g1 - gn;
      }
      // Group 2's shift c: by the points, and through it by the weights.
      double dc = 0.0;
      for (std::size_t j = 0; dif && j < ni(); ++j) dc += slope(p, j) * gd[2 * j + 1];
      double m[2], sd[2], raw[2];
      for (std::size_t g = 0; g < 2; ++g) groups_moments(w.data() + nqu * g, pb.X.data() + nqu * g, nqu, m[g], sd[g], raw[g]);
      for (std::size_t f = 0; f < free_weights.size(); ++f) {
        const std::size_t q = free_weights[f], g = q / nqu;
        double v = -2.0 * (post[q] - cnt[g] * w[q]);
        const double x = pb.X[q] - m[g];
        if (dif)
          v += dc * (g == 0 ? w[q] * x + rel * w[q] * (x * x - raw[0] * raw[0]) / (2.0 * raw[0]) : -w[q] * x);
        (*grad)[items() + f] = v;
      }
      add_difference_gradient([this](const std::vector<double>& q) { return prior(q); }, p, *grad);
    }
    return -2.0 * ll + prior(p);
  }
};

struct HeldGroupsCase {
  const char* name;
  int model;
  bool floating;
};
class HeldScaleGroups : public ::testing::TestWithParam<HeldGroupsCase> {};

// Ten 2PL items with slopes 1.1 to 2.0; two groups of 900 and 1,100 (N(0,
// 1), N(0.4, 1.2)), DIF: items 3 and 8 0.5 and -0.4 apart in group 2,
// DRIFT: 0.3 and -0.3 per unit of the design.  21 points over plus/minus 4;
// 300 EM and 30 Newton cycles, CRIt 0.0001; the slope and threshold priors.
CalibProblem groups_job(const HeldGroupsCase& c, bool adjust, Cycles& obs, CalibSummary& s) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({1.1 + 0.1 * j, -1.6 + 0.35 * j, 0.0});
  std::vector<TrueItem> second = items;
  second[2].b += c.model == kDif ? 0.5 : 0.3;
  second[7].b += c.model == kDif ? -0.4 : -0.3;
  CalibData data;
  generate(data, {items, second}, {{0.0, 1.0, 900}, {0.4, 1.2, 1100}}, Metric::Logistic, 8811u);
  CalibProblem pb = make_group_problem(std::move(data), c.model, 2, 2, 21, -4.0, 4.0);
  CalibOptions o = cycle_options(300, 30, 0.0001);
  o.empirical = true;
  o.sprior = true;
  o.tprior = true;
  o.floating = c.floating;
  o.ref = 1;
  o.no_adjust = !adjust;
  s = calibrate_unreported(o, pb, obs);
  return pb;
}

// After the Newton cycles the reference group's weights have mean 0 and
// S.D. 1; the listing's last objective is the test's own at the estimates;
// the test's own Newton steps over the items and both groups' weights from
// the run's end lower it by no more than 0.01; and the final adjustment
// changes no estimate.
TEST_P(HeldScaleGroups, NewtonCyclesHoldTheScaleAndEndAtItsMaximum) {
  const HeldGroupsCase& c = GetParam();
  Cycles obs, obs2;
  CalibSummary s, s2;
  const CalibProblem pb = groups_job(c, false, obs, s);
  ASSERT_EQ(s.newton, Ended::Converged);
  double m, sd, raw;
  groups_moments(pb.A.data(), pb.X.data(), static_cast<std::size_t>(pb.nqpt), m, sd, raw);
  EXPECT_NEAR(m, 0.0, 1e-6);
  EXPECT_NEAR(sd, 1.0, 1e-6);
  const GroupsObjective f(pb, c.floating);
  const double here = f.value(f.start(), nullptr);
  EXPECT_NEAR(last_penalised_objective(obs), here, 0.01);
  const double best =
      newton_minimum([&f](const std::vector<double>& q, std::vector<double>* g) { return f.value(q, g); }, f.start());
  EXPECT_LE(here - best, 0.01) << "here " << here << ", maximum " << best;
  const CalibProblem adjusted = groups_job(c, true, obs2, s2);
  EXPECT_NEAR(last_penalised_objective(obs2), here, 0.01);
  for (std::size_t i = 0; i < pb.slots.size(); ++i) EXPECT_NEAR(adjusted.slots[i], pb.slots[i], 1e-5);
  for (std::size_t j = 0; j < pb.slope.size(); ++j) EXPECT_NEAR(adjusted.slope[j], pb.slope[j], 1e-5);
}

INSTANTIATE_TEST_SUITE_P(ThresholdPrior, HeldScaleGroups,
                         ::testing::Values(HeldGroupsCase{"Dif", kDif, false}, HeldGroupsCase{"FloatingDif", kDif, true},
                                           HeldGroupsCase{"Drift", kDrift, false},
                                           HeldGroupsCase{"FloatingDrift", kDrift, true}),
                         [](const ::testing::TestParamInfo<HeldGroupsCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::p2
