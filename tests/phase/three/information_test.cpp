// Item information: closed forms, the point of maximum information, and the
// gradients of the delta method against finite differences.
#include "three/information/information.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvq::p3 {
namespace {

// The three-parameter response function and its information written out
// from the definition I = P'^2 / (P (1 - P)), independently of ITINFO.
double prob(double a, double b, double c, double d, double t) {
  // At t = b the exponential is 1, so P = (1 + c) / 2: with c = 0.2 that is 0.6, not one half.
  return c + (1.0 - c) / (1.0 + std::exp(-d * a * (t - b)));
}
double info_by_definition(double a, double b, double c, double d, double t) {
  // The truncation error of a central difference goes with h squared, so this step leaves it far
  // below the 1e-7 tolerance of the caller without losing the difference to rounding.
  const double h = 1e-5;
  const double dp = (prob(a, b, c, d, t + h) - prob(a, b, c, d, t - h)) / (2 * h);
  const double p = prob(a, b, c, d, t);
  return dp * dp / (p * (1.0 - p));
}

struct ItemCase {
  double a, b, c, d;
};
// The first four items have c = 0 and the last four c > 0; the gradient test uses only the latter,
// so both kinds must stay in the list.
const std::vector<ItemCase> kItems = {
    {1.0, 0.0, 0.0, 1.0},  {1.0, 0.5, 0.0, 1.7},  {1.6, -0.8, 0.0, 1.0}, {0.7, 1.2, 0.0, 1.7},
    {1.2, 0.3, 0.2, 1.0},  {1.2, 0.3, 0.2, 1.7},  {0.8, -1.0, 0.25, 1.7}, {2.0, 1.5, 0.1, 1.0},
};

TEST(ItemInformation, MatchesTheDefinitionFor1PL2PL3PLInBothMetrics) {
  for (const ItemCase& it : kItems) {
    for (double t : {-3.0, -1.0, 0.0, 0.4, 2.5}) {
      const double expect = info_by_definition(it.a, it.b, it.c, it.d, t);
      // The tolerance is absolute for small information and relative for large, as information far
      // from the threshold is close to zero.
      EXPECT_NEAR(ITINFO(it.a, it.b, it.c, it.d, t), expect, 1e-7 * (1 + expect))
          << it.a << " " << it.b << " " << it.c << " " << it.d << " at " << t;
    }
  }
}

TEST(ItemInformation, LogisticHelpersLimitTheirArgument) {
  // The helpers write the limited argument back, so they need a variable, and z must be set again
  // before each call.
  double z = 50.0;
  EXPECT_DOUBLE_EQ(PLOGIS(z), 1.0 / (1.0 + std::exp(-36.0)));
  EXPECT_EQ(z, 36.0);
  z = -40.0;
  const double pq = PQLOGS(z);
  EXPECT_EQ(z, -36.0);
  EXPECT_GT(pq, 0.0);
  z = 0.0;
  EXPECT_DOUBLE_EQ(PQLOGS(z), 0.25);
}

TEST(ItemInformation, TwoParameterMaximumAtTheThreshold) {
  for (double d : {1.0, 1.7}) {
    const double a = 1.3, b = -0.4;
    EXPECT_DOUBLE_EQ(theta_max_information(a, b, 0.0, d), b);
    // With c = 0 the maximum lies at b itself, so its standard error is that of b, sqrt(0.09) =
    // 0.3.
    const ItemInfoStats st = item_information(a, b, 0.0, d, {0.04, 0.01, 0.09, 0, 0, 0}, nullptr);
    EXPECT_DOUBLE_EQ(st.info_max, d * d * a * a / 4.0);
    EXPECT_DOUBLE_EQ(*st.se_theta_max, 0.3);
    // The height d^2 a^2 / 4 depends on a alone, with derivative d^2 a / 2, and the standard error
    // of a is sqrt(0.04) = 0.2. For d = 1.7 this gives 1.8785 * 0.2 = 0.3757; the covariance of a
    // and b does not enter.
    EXPECT_NEAR(*st.se_info_max, d * d * a / 2.0 * 0.2, 1e-12);
  }
}

TEST(ItemInformation, ThreeParameterMaximumClosedForm) {
  // c = 0.2 and d a = 1: b + ln((1 + sqrt(2.6))/2).
  EXPECT_NEAR(theta_max_information(1.0, 0.5, 0.2, 1.0) - 0.5, 0.2671, 1e-4);
  // Only the product d a sets the distance from b, so a = 1 / 1.7 with d = 1.7 must give the same
  // offset as above.
  EXPECT_NEAR(theta_max_information(1.0 / 1.7, 0.5, 0.2, 1.7) - 0.5, 0.2671, 1e-4);
  // The point is where the information is largest: check on a fine grid.
  for (const ItemCase& it : kItems) {
    const double t = theta_max_information(it.a, it.b, it.c, it.d);
    const double top = ITINFO(it.a, it.b, it.c, it.d, t);
    // The slack of 1e-12 allows for rounding where the curve is flat around its top.
    for (double u = -4.0; u <= 4.0; u += 0.001) EXPECT_LE(ITINFO(it.a, it.b, it.c, it.d, u), top + 1e-12);
  }
}

// Central differences of f(a, b, c) in each parameter.
template <class F>
std::array<double, 3> numeric_gradient(F f, double a, double b, double c) {
  // The function is also called at c - h, so c must be larger than this step for the asymptote to
  // stay positive.
  const double h = 1e-6;
  return {(f(a + h, b, c) - f(a - h, b, c)) / (2 * h), (f(a, b + h, c) - f(a, b - h, c)) / (2 * h),
          (f(a, b, c + h) - f(a, b, c - h)) / (2 * h)};
}

TEST(ItemInformation, GradientsAgreeWithFiniteDifferences) {
  for (const ItemCase& it : kItems) {
    if (it.c == 0.0) continue;  // the asymptote enters only three-parameter items
    const double d = it.d;
    auto tmax = [&](double a, double b, double c) { return theta_max_information(a, b, c, d); };
    auto imax = [&](double a, double b, double c) {
      // The maximum is located anew for every shifted parameter, so the difference is the total
      // derivative of the height, including any movement of the point.
      return ITINFO(a, b, c, d, theta_max_information(a, b, c, d));
    };
    const auto gt = gradient_theta_max(it.a, it.b, it.c, d);
    const auto nt = numeric_gradient(tmax, it.a, it.b, it.c);
    const auto gi = gradient_info_max(it.a, it.b, it.c, d);
    const auto ni = numeric_gradient(imax, it.a, it.b, it.c);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(gt[k], nt[k], 1e-6 * (1 + std::abs(nt[k]))) << "theta_max, parameter " << k;
      EXPECT_NEAR(gi[k], ni[k], 1e-6 * (1 + std::abs(ni[k]))) << "I_max, parameter " << k;
    }
  }
}

TEST(ItemInformation, StandardErrorsAreTheQuadraticForms) {
  const ItemCovariance cov = {0.010, 0.002, 0.030, -0.001, 0.004, 0.002};
  const double a = 1.1, b = 0.2, c = 0.18, d = 1.7;
  const ItemInfoStats st = item_information(a, b, c, d, cov, nullptr);
  auto quad = [&](const std::array<double, 3>& g) {
    // The covariance is packed as the lower triangle by rows: var a, cov ab, var b, cov ac, cov
    // bc, var c. Thus cov[3] = -0.001 belongs to a and c, and cov[2] is the variance of b.
    const double s[3][3] = {{cov[0], cov[1], cov[3]}, {cov[1], cov[2], cov[4]}, {cov[3], cov[4], cov[5]}};
    double v = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) v += g[i] * s[i][j] * g[j];
    return std::sqrt(v);
  };
  EXPECT_NEAR(*st.se_theta_max, quad(gradient_theta_max(a, b, c, d)), 1e-14);
  EXPECT_NEAR(*st.se_info_max, quad(gradient_info_max(a, b, c, d)), 1e-14);
  // A matrix that is not a covariance gives no standard error at all.
  EXPECT_FALSE(delta_se({1.0, 0.0, 0.0}, {-0.5, 0, 0, 0, 0, 0}).has_value());
}

TEST(ItemInformation, PointOfMaximumEffectivenessMaximisesPhiTimesInformation) {
  for (const ItemCase& it : kItems) {
    for (const auto& [mu, sigma] : std::vector<std::pair<double, double>>{{0.0, 1.0}, {0.5, 0.7}}) {
      const Population pop = population_quadrature(mu, sigma);
      const ItemInfoStats st = item_information(it.a, it.b, it.c, it.d, {}, &pop);
      // The constant factor of the normal density is left out here, since it does not move the
      // maximum; the check of the effectiveness below puts it back.
      auto eff = [&](double t) {
        const double u = (t - mu) / sigma;
        return std::exp(-u * u / 2) * ITINFO(it.a, it.b, it.c, it.d, t);
      };
      double best = -4, top = -1;
      // The search can miss the true maximum by about one step of 1e-4, hence the tolerance of
      // 2e-4 on the location.
      for (double t = mu - 4 * sigma; t <= mu + 4 * sigma; t += 1e-4)
        if (eff(t) > top) top = eff(t), best = t;
      EXPECT_NEAR(st.theta_effective, best, 2e-4) << it.a << " " << it.c << " " << mu;
      // The factor 1 / sqrt(2 pi) is taken as 0.3989, to four digits. At a tolerance of 1e-12 a
      // more exact constant on either side alone would fail.
      EXPECT_NEAR(st.effectiveness, 0.3989 * eff(st.theta_effective) / sigma, 1e-12);
    }
  }
}

TEST(ItemInformation, PopulationIndices) {
  const Population pop = population_quadrature(0.5, 2.0);
  double sum = 0;
  for (double w : pop.w) sum += w;
  EXPECT_NEAR(sum, 1.0, 1e-15);
  EXPECT_DOUBLE_EQ(pop.x.front(), 0.5 - 8.0);
  // Index 20 is the middle of the 41 points and falls on the mean; the ends lie four S.D.s away,
  // here 8.
  EXPECT_DOUBLE_EQ(pop.x[20], 0.5);
  EXPECT_NEAR(pop.x.back(), 0.5 + 8.0, 1e-12);
  EXPECT_NEAR(pop.w[0], pop.w[40], 1e-18);

  const ItemInfoStats st = item_information(1.0, 0.0, 0.0, 1.0, {}, &pop);
  double avg = 0;
  for (std::size_t j = 0; j < 41; ++j) avg += pop.w[j] * ITINFO(1.0, 0.0, 0.0, 1.0, pop.x[j]);
  EXPECT_DOUBLE_EQ(st.average_info, avg);
  // Reliability is the population variance, 2^2 = 4, over itself plus the error variance 1 / avg.
  // An average information of 0.1 would give 4 / 14, about 0.29.
  EXPECT_DOUBLE_EQ(*st.reliability, 4.0 / (4.0 + 1.0 / avg));

  // An item without slope carries no information: nothing is defined.
  const ItemInfoStats flat = item_information(0.0, 0.0, 0.2, 1.0, {}, &pop);
  // The maximum is reported as a plain zero, while the quantities that would divide by the
  // information are left empty.
  EXPECT_EQ(flat.info_max, 0.0);
  EXPECT_FALSE(flat.se_info_max.has_value());
  EXPECT_FALSE(flat.reliability.has_value());
}

TEST(ItemInformation, CurveGrid) {
  // Points count from 1 and agree with mu + sigma (j - 33) / 8: point 1 lies at -4 S.D.s, point 33
  // on the mean, and point 64 at 3.875, one step short of +4.
  EXPECT_DOUBLE_EQ(curve_theta(1.0, 2.0, 1), -7.0);
  EXPECT_DOUBLE_EQ(curve_theta(1.0, 2.0, 64), 1.0 + 2.0 * 3.875);
  EXPECT_DOUBLE_EQ(curve_theta(0.0, 1.0, 33), 0.0);
}

}  // namespace
}  // namespace kvq::p3
