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
  Recorder rep;
  Cycles obs;
  const CalibSummary s = calibrate(o, pb, obs, rep);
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
                      RecoveryCase{"3PL", 3, Metric::Logistic, 5000, 15, 0.2, 0.20, 0.15, 0.04}),
    [](const auto& info) { return std::string(info.param.name); });

// Two groups of 5,000 with different latent distributions: the reference
// group fixes the scale (mean 0, S.D. 1); the other group's mean and S.D.
// come out of the estimated latent distributions.
TEST(RecoveryGroups, TwoGroupsMeansAndSds) {
  const std::vector<TrueItem> items = spread_items(20, 0.0);
  CalibData data;
  generate(data, items, {{0.0, 1.0, 5000}, {0.5, 1.2, 5000}}, Metric::Logistic, 77u);
  CalibProblem pb = make_problem(std::move(data), 2, 2, 41, -5.0, 5.0);
  CalibOptions o;
  o.cycles = 300;
  o.newton = 3;
  o.crit = 0.0005;
  o.empirical = true;
  o.ref = 1;
  Recorder rep;
  Cycles obs;
  calibrate(o, pb, obs, rep);
  EXPECT_NEAR(pb.mu[0], 0.0, 1e-9);
  EXPECT_NEAR(pb.sd[0], 1.0, 1e-9);
  EXPECT_NEAR(pb.mu[1], 0.5, 0.05);
  EXPECT_NEAR(pb.sd[1], 1.2, 0.05);
  const Fit f = compare(pb, items);
  EXPECT_LT(rmse(f.a, f.ta), 0.08);
  EXPECT_LT(rmse(f.b, f.tb), 0.08);
  EXPECT_GT(obs.count(CycleRecord::Kind::LatentUpdate), 0);
}

// Newton standard errors are the inverse of the cross-product information
// sum_e g_e g_e'.  Here each examinee's gradient g_e comes from central
// differences of his own log marginal likelihood, computed by plain
// quadrature, and the matrix is inverted by Gauss-Jordan in the test.
TEST(NewtonErrors, MatchFiniteDifferenceCrossProducts) {
  CalibProblem pb = make_problem(read_reference("lsat7.dat", 5), 1, 2, 41, -5.0, 5.0);
  CalibOptions o;
  o.cycles = 500;
  o.newton = 10;
  o.crit = 1e-7;
  o.no_adjust = true;
  Recorder rep;
  Cycles obs;
  calibrate(o, pb, obs, rep);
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
      one.add(1, 1.0f, std::span<const float>(pb.data.tried).subspan(static_cast<std::size_t>(e * n), 5),
              std::span<const float>(pb.data.right).subspan(static_cast<std::size_t>(e * n), 5));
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
  // Gauss-Jordan inverse.
  std::vector<double> inv(static_cast<std::size_t>(np * np), 0.0);
  for (int i = 0; i < np; ++i) inv[static_cast<std::size_t>(i * np + i)] = 1.0;
  for (int col = 0; col < np; ++col) {
    const double piv = info[static_cast<std::size_t>(col * np + col)];
    for (int k = 0; k < np; ++k) {
      info[static_cast<std::size_t>(col * np + k)] /= piv;
      inv[static_cast<std::size_t>(col * np + k)] /= piv;
    }
    for (int r = 0; r < np; ++r) {
      if (r == col) continue;
      const double f = info[static_cast<std::size_t>(r * np + col)];
      for (int k = 0; k < np; ++k) {
        info[static_cast<std::size_t>(r * np + k)] -= f * info[static_cast<std::size_t>(col * np + k)];
        inv[static_cast<std::size_t>(r * np + k)] -= f * inv[static_cast<std::size_t>(col * np + k)];
      }
    }
  }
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

}  // namespace
}  // namespace kvq::p2
