// Several groups with normal latent distributions (NOR, REF 1): the points
// are rescaled to the reference group at every update, and a converged
// solution must be a fixed point of that update, so that a tighter criterion
// never gives a worse answer.  Fixtures generated here (fixed seeds): two and
// four groups with different means and S.D.s.  The estimates are checked
// against the same job at a looser criterion and against our own marginal
// maximum likelihood solution on the same points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct ScaleCase {
  const char* name;
  std::vector<GroupSpec> groups;
  std::vector<TrueItem> items;
  unsigned seed;
  // Agreement with our own solution, which sums every examinee's posterior
  // over every point: the E-step sums it over the points where its normal
  // approximation carries weight, and with four items that moves the
  // solution by up to about 0.01.
  double own_tol;
};

CalibProblem scale_problem(const ScaleCase& sc) {
  CalibData data;
  generate(data, sc.items, sc.groups, Metric::Logistic, sc.seed);
  return make_problem(std::move(data), static_cast<int>(sc.groups.size()), 2, 41, -6.0, 6.0);
}

CalibOptions normal_groups(double crit) {
  CalibOptions o = cycle_options(1500, 2, crit);
  o.empirical = true;
  o.normal_latent = true;
  o.ref = 1;
  return o;
}

double spacing(const CalibProblem& pb, int g) {
  const auto x = pb.col(pb.X, g);
  return (x[x.size() - 1] - x[0]) / (pb.nqpt - 1);
}

// Mean and S.D. of weights w on points x, with the correction h^2/12 for
// the spacing (as the listing reports them).
std::pair<double, double> moments(std::span<const double> w, std::span<const double> x) {
  double s = 0.0, m1 = 0.0, m2 = 0.0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    s += w[k];
    m1 += w[k] * x[k];
    m2 += w[k] * x[k] * x[k];
  }
  const double h = (x[x.size() - 1] - x[0]) / static_cast<double>(x.size() - 1);
  const double m = m1 / s;
  return {m, std::sqrt(m2 / s - m * m - h * h / 12.0)};
}

// Our own marginal maximum likelihood solution on fixed points: items
// (slope, intercept) common to all groups, every group but the first a
// normal curve on the points (weights proportional to
// exp(eta1 x + eta2 x^2)), the first group's weights held as given.  Plain
// EM on the response patterns, to a tight end; no trimming, no rescaling.
struct OwnSolution {
  std::vector<double> a, d;
  std::vector<std::vector<double>> w;  // weights per group
};

OwnSolution own_ml(const CalibData& data, int ngroup, std::span<const double> x,
                   std::span<const double> w_first) {
  const int ni = data.nitems, nq = static_cast<int>(x.size());
  // Response patterns per group with their counts.
  std::vector<std::map<std::vector<int>, int>> patterns(static_cast<std::size_t>(ngroup));
  for (int e = 0; e < data.count(); ++e) {
    std::vector<int> u(static_cast<std::size_t>(ni));
    for (int j = 0; j < ni; ++j) u[static_cast<std::size_t>(j)] = data.right(e, j) > 0.5f;
    ++patterns[static_cast<std::size_t>(data.group[static_cast<std::size_t>(e)] - 1)][u];
  }
  OwnSolution s;
  s.a.assign(static_cast<std::size_t>(ni), 1.0);
  s.d.assign(static_cast<std::size_t>(ni), 0.0);
  std::vector<double> eta1(static_cast<std::size_t>(ngroup), 0.0), eta2(static_cast<std::size_t>(ngroup), -0.5);
  auto curve = [&](int g) {
    std::vector<double> w(static_cast<std::size_t>(nq));
    if (g == 0) {
      w.assign(w_first.begin(), w_first.end());
      return w;
    }
    double t = 0.0;
    for (int k = 0; k < nq; ++k) t += w[static_cast<std::size_t>(k)] = std::exp(eta1[static_cast<std::size_t>(g)] * x[static_cast<std::size_t>(k)] + eta2[static_cast<std::size_t>(g)] * x[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(k)]);
    for (double& v : w) v /= t;
    return w;
  };
  for (int it = 0; it < 20000; ++it) {
    std::vector<double> p(static_cast<std::size_t>(ni * nq));
    for (int j = 0; j < ni; ++j)
      for (int k = 0; k < nq; ++k)
        p[static_cast<std::size_t>(j * nq + k)] = 1.0 / (1.0 + std::exp(-(s.a[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(k)] + s.d[static_cast<std::size_t>(j)])));
    // E-step: expected numbers at each point, and right per item.
    std::vector<double> n(static_cast<std::size_t>(nq), 0.0), r(static_cast<std::size_t>(ni * nq), 0.0);
    std::vector<std::vector<double>> ng(static_cast<std::size_t>(ngroup), std::vector<double>(static_cast<std::size_t>(nq), 0.0));
    for (int g = 0; g < ngroup; ++g) {
      const std::vector<double> w = curve(g);
      for (const auto& [u, cnt] : patterns[static_cast<std::size_t>(g)]) {
        std::vector<double> post(static_cast<std::size_t>(nq));
        double t = 0.0;
        for (int k = 0; k < nq; ++k) {
          double l = w[static_cast<std::size_t>(k)];
          for (int j = 0; j < ni; ++j) {
            const double pj = p[static_cast<std::size_t>(j * nq + k)];
            l *= u[static_cast<std::size_t>(j)] ? pj : 1.0 - pj;
          }
          t += post[static_cast<std::size_t>(k)] = l;
        }
        for (int k = 0; k < nq; ++k) {
          const double v = cnt * post[static_cast<std::size_t>(k)] / t;
          n[static_cast<std::size_t>(k)] += v;
          ng[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)] += v;
          for (int j = 0; j < ni; ++j)
            if (u[static_cast<std::size_t>(j)]) r[static_cast<std::size_t>(j * nq + k)] += v;
        }
      }
    }
    // M-step: each item by Newton-Raphson on its expected counts; each
    // group's curve by Newton-Raphson on its natural parameters.
    double change = 0.0;
    for (int j = 0; j < ni; ++j) {
      double& a = s.a[static_cast<std::size_t>(j)];
      double& d = s.d[static_cast<std::size_t>(j)];
      for (int step = 0; step < 5; ++step) {
        double ga = 0, gd = 0, haa = 0, had = 0, hdd = 0;
        for (int k = 0; k < nq; ++k) {
          const double xk = x[static_cast<std::size_t>(k)];
          const double pk = 1.0 / (1.0 + std::exp(-(a * xk + d)));
          const double res = r[static_cast<std::size_t>(j * nq + k)] - n[static_cast<std::size_t>(k)] * pk;
          const double inf = n[static_cast<std::size_t>(k)] * pk * (1.0 - pk);
          gd += res;
          ga += res * xk;
          hdd += inf;
          had += inf * xk;
          haa += inf * xk * xk;
        }
        const double det = haa * hdd - had * had;
        const double da = (hdd * ga - had * gd) / det, dd = (haa * gd - had * ga) / det;
        a += da;
        d += dd;
        change = std::max({change, std::fabs(da), std::fabs(dd)});
      }
    }
    for (int g = 1; g < ngroup; ++g) {
      double& e1 = eta1[static_cast<std::size_t>(g)];
      double& e2 = eta2[static_cast<std::size_t>(g)];
      const std::vector<double>& c = ng[static_cast<std::size_t>(g)];
      for (int step = 0; step < 5; ++step) {
        const std::vector<double> w = curve(g);
        double N = 0, s1 = 0, s2 = 0, m1 = 0, m2 = 0, m3 = 0, m4 = 0;
        for (int k = 0; k < nq; ++k) {
          const double xk = x[static_cast<std::size_t>(k)], wk = w[static_cast<std::size_t>(k)];
          N += c[static_cast<std::size_t>(k)];
          s1 += c[static_cast<std::size_t>(k)] * xk;
          s2 += c[static_cast<std::size_t>(k)] * xk * xk;
          m1 += wk * xk;
          m2 += wk * xk * xk;
          m3 += wk * xk * xk * xk;
          m4 += wk * xk * xk * xk * xk;
        }
        const double g1 = s1 - N * m1, g2 = s2 - N * m2;
        const double h11 = N * (m2 - m1 * m1), h12 = N * (m3 - m1 * m2), h22 = N * (m4 - m2 * m2);
        const double det = h11 * h22 - h12 * h12;
        const double d1 = (h22 * g1 - h12 * g2) / det, d2 = (h11 * g2 - h12 * g1) / det;
        e1 += d1;
        e2 += d2;
        change = std::max({change, std::fabs(d1), std::fabs(d2)});
      }
    }
    if (change < 1e-10) break;
  }
  for (int g = 0; g < ngroup; ++g) s.w.push_back(curve(g));
  return s;
}

// Records the spacing of the points after every latent update of the
// cycles.
struct Spacings : Cycles {
  std::vector<double> h;
  void on_cycle(const CycleRecord& r, const CalibProblem& pb) override {
    Cycles::on_cycle(r, pb);
    if (r.kind == CycleRecord::Kind::LatentUpdate && !r.final_pass) h.push_back(spacing(pb, 0));
  }
};

class NormalLatentGroups : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(NormalLatentGroups, TightCriterionKeepsTheGridAndTheSolution) {
  const ScaleCase& sc = GetParam();
  const int ng = static_cast<int>(sc.groups.size());
  CalibProblem tight = scale_problem(sc);
  CalibProblem loose = scale_problem(sc);
  Recorder rep;
  Spacings obs_t;
  Cycles obs_l;
  const CalibSummary st = calibrate(normal_groups(0.00001), tight, obs_t, rep);
  const CalibSummary sl = calibrate(normal_groups(0.001), loose, obs_l, rep);
  ASSERT_EQ(st.em, Ended::Converged);
  ASSERT_GT(st.em_cycles, sl.em_cycles);
  EXPECT_EQ(obs_t.count(CycleRecord::Kind::Warning), 0);

  // The grid keeps the spacing it starts with through every update, at
  // this criterion and at a tighter one still.
  CalibProblem tighter = scale_problem(sc);
  Spacings obs_tt;
  EXPECT_EQ(calibrate(normal_groups(0.0000001), tighter, obs_tt, rep).em, Ended::Converged);
  for (const Spacings* o : {&obs_t, &obs_tt}) {
    ASSERT_FALSE(o->h.empty());
    const double h0 = spacing(scale_problem(sc), 0);
    for (std::size_t c = 0; c < o->h.size(); ++c) EXPECT_NEAR(o->h[c] / h0, 1.0, 0.02) << "update " << c + 1;
  }
  for (int g = 0; g < ng; ++g) {
    EXPECT_NEAR(spacing(tight, g) / spacing(loose, g), 1.0, 0.02);
    EXPECT_NEAR(spacing(tighter, g) / spacing(loose, g), 1.0, 0.02);
  }

  // The estimates and the groups' moments agree with the looser run, which
  // stops only when the latent distributions have settled too.
  for (int j = 0; j < tight.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_NEAR(tight.slope[ju], loose.slope[ju], 0.005) << "item " << j;
    EXPECT_NEAR(threshold(tight, j), threshold(loose, j), 0.005) << "item " << j;
  }
  for (int g = 0; g < ng; ++g) {
    const auto gu = static_cast<std::size_t>(g);
    EXPECT_NEAR(tight.mu[gu], loose.mu[gu], 0.005) << "group " << g;
    EXPECT_NEAR(tight.sd[gu], loose.sd[gu], 0.005) << "group " << g;
    EXPECT_NEAR(tighter.mu[gu], tight.mu[gu], 0.001) << "group " << g;
    EXPECT_NEAR(tighter.sd[gu], tight.sd[gu], 0.001) << "group " << g;
  }
  EXPECT_NEAR(tight.mu[0], 0.0, 1e-6);
  EXPECT_NEAR(tight.sd[0], 1.0, 1e-6);

  // Our own ML solution on the run's final points, the reference group's
  // weights as the run left them: the tight run has reached it.
  const OwnSolution own = own_ml(tight.data, ng, tight.col(tight.X, 0), tight.col(tight.A, 0));
  for (int j = 0; j < tight.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_NEAR(tight.slope[ju], own.a[ju], sc.own_tol) << "item " << j;
    EXPECT_NEAR(threshold(tight, j), -own.d[ju] / own.a[ju], sc.own_tol) << "item " << j;
  }
  for (int g = 1; g < ng; ++g) {
    const auto [m, s] = moments(own.w[static_cast<std::size_t>(g)], tight.col(tight.X, g));
    EXPECT_NEAR(tight.mu[static_cast<std::size_t>(g)], m, sc.own_tol) << "group " << g;
    EXPECT_NEAR(tight.sd[static_cast<std::size_t>(g)], s, sc.own_tol) << "group " << g;
  }
}

// Newton cycles after the EM cycles, four groups and four items drawn at
// random (fixed seed): neither a step nor the groups' update between the
// steps raises -2 log L above the best value printed before it (the
// update's moments come from the posteriors before the step; unchecked,
// the ninth cycle rose by 0.018).
TEST(NormalLatentGroupsNewton, NeverRaiseMinusTwoLogLikelihood) {
  std::mt19937_64 rng(81u);
  std::uniform_real_distribution<double> ua(0.8, 2.2), ub(-1.2, 1.2);
  std::vector<TrueItem> items;
  for (int j = 0; j < 4; ++j) items.push_back({ua(rng), ub(rng), 0.0});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 200}, {-0.5, 0.8, 190}, {0.4, 1.2, 196}, {1.0, 0.7, 190}}, Metric::Logistic,
           81u);
  CalibProblem pb = make_problem(std::move(data), 4, 2, 61, -6.0, 6.0);
  CalibOptions o = normal_groups(0.001);
  o.cycles = 50;
  o.newton = 10;
  Cycles obs;
  calibrate_unreported(o, pb, obs);
  double best = 1e300;
  std::vector<double> newton;
  for (const CycleRecord& r : obs.recs) {
    if (r.kind == CycleRecord::Kind::EStep && r.has_m2ll) best = std::min(best, r.m2ll);
    if (r.kind == CycleRecord::Kind::NewtonStep && r.has_m2ll) newton.push_back(r.m2ll);
  }
  ASSERT_FALSE(newton.empty());
  expect_never_rises(best, newton, 0.001);
}

// The scale on all groups together (REFerence = 0): the points stay where
// they are through the cycles, on the scale of the groups' mixture, and the
// cycles reach a fixed point at any criterion: the groups' mixture (sizes
// as weights) has mean 0 and S.D. 1 and the estimates are our own maximum
// likelihood solution on the run's points.  Two groups of 200 and 2,000 far
// apart.  (Moved to the groups' combined posterior at every update,
// the points drifted update after update: the cycles ran out at this
// criterion, and ended at values that followed the criterion.)
TEST(NormalLatentGroupsScale, AllGroupsTogetherReachAFixedPoint) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 8; ++j) items.push_back({0.8 + 0.1 * (j % 5), -1.0 + 0.35 * j, 0.0});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 200}, {1.0, 0.7, 2000}}, Metric::Logistic, 20261216u);
  CalibOptions o = normal_groups(1e-7);
  o.ref = 0;
  o.cycles = 400;
  o.newton = 0;
  CalibProblem all = make_problem(data, 2, 2, 41, -6.0, 6.0);
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, all, obs);
  EXPECT_EQ(s.em, Ended::Converged);
  const double n0 = all.group_count[0], n1 = all.group_count[1], n = n0 + n1;
  const double mean = (n0 * all.mu[0] + n1 * all.mu[1]) / n;
  const double var = (n0 * (all.sd[0] * all.sd[0] + all.mu[0] * all.mu[0]) +
                      n1 * (all.sd[1] * all.sd[1] + all.mu[1] * all.mu[1])) / n - mean * mean;
  EXPECT_NEAR(mean, 0.0, 0.005);
  EXPECT_NEAR(std::sqrt(var), 1.0, 0.005);
  const OwnSolution own = own_ml(all.data, 2, all.col(all.X, 0), all.col(all.A, 0));
  for (int j = 0; j < all.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_NEAR(all.slope[ju], own.a[ju], 0.005) << "item " << j;
    EXPECT_NEAR(threshold(all, j), -own.d[ju] / own.a[ju], 0.005) << "item " << j;
  }
  const auto [m, sd] = moments(own.w[1], all.col(all.X, 1));
  EXPECT_NEAR(all.mu[1], m, 0.005);
  EXPECT_NEAR(all.sd[1], sd, 0.005);
}

// The same with approximate E-steps in the EM cycles and Newton cycles
// after them: the run ends at the exact run's maximum.  (With the points
// moved at every update, the approximate cycles ran out and the Newton
// cycles ended "converged" 11 to 730 above the maximum on generated jobs of
// two to five groups.)
TEST(NormalLatentGroupsScale, AllGroupsTogetherAfterApproximateCycles) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 15; ++j) items.push_back({0.8 + 0.1 * (j % 5), -1.0 + 0.2 * j, 0.0});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 1000}, {0.6, 1.3, 1000}}, Metric::Logistic, 20261217u);
  CalibOptions o = normal_groups(0.0001);
  o.ref = 0;
  o.cycles = 300;
  o.newton = 20;
  CalibProblem exact = make_problem(data, 2, 2, 30, -4.0, 4.0);
  CalibProblem approx = make_problem(data, 2, 2, 30, -4.0, 4.0);
  Cycles obs;
  const CalibSummary se = calibrate_unreported(o, exact, obs);
  o.approximate = true;
  const CalibSummary sa = calibrate_unreported(o, approx, obs);
  EXPECT_EQ(se.newton, Ended::Converged);
  EXPECT_EQ(sa.newton, Ended::Converged);
  EXPECT_LT(sa.em_cycles, 100);
  EXPECT_NEAR(sa.m2ll, se.m2ll, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, NormalLatentGroups,
    ::testing::Values(
        ScaleCase{"TwoGroups",
                  {{0.0, 1.0, 1500}, {0.6, 1.3, 1500}},
                  {{1.2, -1.0, 0.0}, {0.9, -0.4, 0.0}, {1.5, 0.0, 0.0}, {1.0, 0.5, 0.0}, {1.3, 0.9, 0.0},
                   {0.8, 1.4, 0.0}},
                  2026u, 0.005},
        ScaleCase{"FourGroups",
                  {{0.0, 1.0, 200}, {-0.5, 0.8, 190}, {0.4, 1.2, 196}, {1.0, 0.7, 190}},
                  {{1.3, -0.8, 0.0}, {1.0, -0.2, 0.0}, {1.6, 0.3, 0.0}, {1.1, 0.9, 0.0}},
                  776u, 0.012}),
    [](const auto& info) { return std::string(info.param.name); });


// The four groups with three-parameter items (asymptote prior, no floating
// priors), EM cycles only, up to their limit: the run ends normally, without
// a warning, and the groups keep sensible S.D.s.
TEST(NormalLatentGroups3PL, FourGroupsEndNormally) {
  const std::vector<TrueItem> items = {{1.3, -0.8, 0.2}, {1.0, -0.2, 0.2}, {1.6, 0.3, 0.2}, {1.1, 0.9, 0.2}};
  CalibData data;
  generate(data, items, {{0.0, 1.0, 200}, {-0.5, 0.8, 190}, {0.4, 1.2, 196}, {1.0, 0.7, 190}}, Metric::Logistic,
           776u);
  CalibProblem pb = make_problem(std::move(data), 4, 3, 41, -6.0, 6.0, 0.2);
  CalibOptions o = normal_groups(0.00001);
  o.cycles = 300;
  o.newton = 0;
  o.gprior = true;
  Spacings obs;
  EXPECT_NO_THROW(calibrate_unreported(o, pb, obs));
  EXPECT_EQ(obs.count(CycleRecord::Kind::Warning), 0);
  ASSERT_GE(obs.h.size(), 2u);
  // Four items leave the asymptotes and the scale weakly determined: the
  // points may still creep, but not run away.
  EXPECT_LT(obs.h.back() / obs.h.front(), 1.5);
  for (int g = 0; g < 4; ++g) {
    EXPECT_GT(pb.sd[static_cast<std::size_t>(g)], 0.5);
    EXPECT_LT(pb.sd[static_cast<std::size_t>(g)], 1.5);
  }
}

}  // namespace
}  // namespace kvq::p2
