#include "common/kernels/irt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using kvq::common::LINPRD;
using kvq::common::LOGIST;
using kvq::common::Metric;
using kvq::common::NORMW;
using kvq::common::NormwScaling;
using kvq::common::THSTRT;
using kvq::common::TRIMQ;

constexpr double kFactor = 1.7000000476837158;  // 4-byte 1.7, widened

TEST(Logist, ScalesLimitsAndWritesBackTheArgument) {
  struct Case {
    double z;
    Metric metric;
    double used;  // the argument written back
  };
  const Case cases[] = {
      {0.0, Metric::Logistic, 0.0},
      {1.0, Metric::Logistic, 1.0},
      {-2.5, Metric::Logistic, -2.5},
      {40.0, Metric::Logistic, 36.0},
      {-40.0, Metric::Logistic, -36.0},
      {36.0, Metric::Logistic, 36.0},
      {-36.0, Metric::Logistic, -36.0},
      {1.0, Metric::Normal, kFactor},
      {-2.0, Metric::Normal, -2.0 * kFactor},
      {25.0, Metric::Normal, 36.0},   // 25 x 1.7 > 36
      {-25.0, Metric::Normal, -36.0},
      {21.0, Metric::Normal, 21.0 * kFactor},
  };
  for (const Case& c : cases) {
    double z = c.z;
    const double p = LOGIST(z, c.metric);
    EXPECT_EQ(z, c.used) << "z = " << c.z;
    EXPECT_DOUBLE_EQ(p, 1.0 / (1.0 + std::exp(-c.used))) << "z = " << c.z;
    EXPECT_EQ(kvq::common::logistic_of(c.z, c.metric), p);
  }
}

TEST(Logist, TheNormalFactorIsTheWidenedFourByteValue) {
  double z = 10.0;
  LOGIST(z, Metric::Normal);
  EXPECT_EQ(z, 10.0 * kFactor);
  EXPECT_NE(z, 10.0 * 1.7);
}

TEST(Logist, LimitKeepsBothLogarithmsFinite) {
  for (double z0 : {1e6, -1e6}) {
    const double p = kvq::common::logistic_of(z0, Metric::Logistic);
    EXPECT_TRUE(std::isfinite(std::log(p)));
    EXPECT_TRUE(std::isfinite(std::log(1.0 - p)));
  }
}

TEST(Linprd, InterceptByCode) {
  const std::vector<double> v = {0.5, -1.25, 2.0};
  const std::vector<double> x = {1.0, 0.5, 0.25};  // design values of the group
  struct Case {
    int code, g, n;
    double expected;
  };
  const double kUnchanged = 99.0;
  const Case cases[] = {
      {0, 3, 1, 0.5},                               // first coefficient, any group
      {1, 2, 1, 0.5},                               // one term: x(1) v(1)
      {1, 2, 0, 0.0},                               // no term
      {3, 2, -1, 0.0},
      {3, 2, 3, 1.0 * 0.5 + 0.5 * -1.25 + 0.25 * 2.0},
      {2, 1, 1, 0.5},
      {2, 3, 1, 2.0},                               // g-th coefficient
      {5, 1, 1, kUnchanged},
      {-1, 1, 1, kUnchanged},
  };
  for (const Case& c : cases) {
    double d = kUnchanged;
    LINPRD(c.code, c.g, c.n, v, x, d);
    EXPECT_EQ(d, c.expected) << "code " << c.code << " g " << c.g << " n " << c.n;
  }
}

// At the logit's limit P* is within 2.3e-16 of 1, and a three-parameter
// item's P = c + (1 - c) P* may round to 1: ln(1 - P) is that of
// (1 - c)(1 - P*), ln(1 - c) - ln(1 + exp(36)), not of 0.
TEST(LogPqColumn, ThreeParametersAtTheLogitsLimit) {
  const std::vector<double> x = {20.0, 30.0, 60.0};
  std::vector<double> lp(x.size()), lq(x.size());
  for (const double c : {0.17, 0.2, 0.25, 0.3}) {
    kvq::common::log_pq_column(2.0, 0.0, c, true, Metric::Logistic, x, lp, lq);
    for (std::size_t k = 0; k < x.size(); ++k) {
      const double z = std::min(2.0 * x[k], 36.0);
      // 1 - P there is a few units of the last place of 1 (1.1e-16 a
      // unit): its log is within 0.7 of the exact one.
      EXPECT_TRUE(std::isfinite(lq[k]));
      EXPECT_NEAR(lq[k], std::log1p(-c) - (z + std::log1p(std::exp(-z))), 0.7) << c << " " << x[k];
      EXPECT_NEAR(lp[k], 0.0, 1e-15);
    }
  }
}

TEST(LogPqColumn, ProbabilitiesOfOneItem) {
  const std::vector<double> x = {-40.0, -1.0, 0.0, 0.7, 3.0};
  std::vector<double> lp(x.size()), lq(x.size());

  // With the asymptote: P = c + (1 - c)/(1 + exp(-D(a x + d))).
  const double a = 1.3, d = -0.4, c = 0.2;
  kvq::common::log_pq_column(a, d, c, true, Metric::Normal, x, lp, lq);
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double z = std::clamp(kFactor * (a * x[k] + d), -36.0, 36.0);
    const double p = c + (1.0 - c) / (1.0 + std::exp(-z));
    EXPECT_NEAR(lp[k], std::log(p), 1e-14) << k;
    EXPECT_NEAR(lq[k], std::log1p(-p), 1e-14) << k;
  }
  // Very low ability: ln P stays near ln c.
  EXPECT_NEAR(lp[0], std::log(0.2), 1e-12);

  // Without the asymptote its value has no effect, whatever it holds.
  std::vector<double> lp2(x.size()), lq2(x.size());
  kvq::common::log_pq_column(a, d, 0.0, false, Metric::Logistic, x, lp, lq);
  kvq::common::log_pq_column(a, d, std::numeric_limits<double>::quiet_NaN(), false,
                             Metric::Logistic, x, lp2, lq2);
  EXPECT_EQ(lp, lp2);
  EXPECT_EQ(lq, lq2);
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double z = std::clamp(a * x[k] + d, -36.0, 36.0);
    EXPECT_NEAR(lp[k], -std::log1p(std::exp(-z)), 1e-14) << k;
    EXPECT_NEAR(lq[k], -std::log1p(std::exp(z)), 1e-12) << k;
    EXPECT_TRUE(std::isfinite(lq[k]));
  }
}

// The provisional ability is the logit of the (corrected) proportion right,
// mapped through the spread s of the test; its variance is the inverse test
// information.  With c = 0 both have the closed forms
//   theta = b + s logit(p),   var = s^2 / (t p (1 - p)),
// and in general theta = b - s ln((1 - p)/(p - c)),
//   var = p (1 - c)^2 s^2 / ((1 - p)(p - c)^2 t).
TEST(Thstrt, ClosedFormsOfAbilityAndVariance) {
  struct Case {
    const char* what;
    float a, b, c, v, t, r;
    Metric metric;
    double p, t1;  // proportion and total for the ability
    double p2, t2; // and for the variance
  };
  const Case cases[] = {
      {"middle score", 1.2f, 0.3f, 0.0f, 0.25f, 20.0f, 13.0f, Metric::Logistic,
       13.0 / 20.0, 20.0, 13.0 / 20.0, 20.0},
      {"normal metric", 0.8f, -0.5f, 0.0f, 0.5f, 10.0f, 3.0f, Metric::Normal,
       0.3, 10.0, 0.3, 10.0},
      {"perfect score", 1.0f, 0.0f, 0.0f, 0.0f, 10.0f, 10.0f, Metric::Logistic,
       10.05 / 10.1, 10.1, 10.5 / 11.0, 11.0},
      {"zero score", 1.0f, 0.0f, 0.0f, 0.3f, 8.0f, 0.0f, Metric::Normal,
       0.05 / 8.1, 8.1, 0.5 / 9.0, 9.0},
      {"above chance", 1.1f, 0.2f, 0.2f, 0.1f, 30.0f, 18.0f, Metric::Normal,
       0.6, 30.0, 0.6, 30.0},
      // r <= c: corrected, and p = 0.05/10.1 <= c is raised to c + 0.5/t'.
      {"below chance", 1.0f, 0.0f, 0.25f, 0.2f, 10.0f, 0.0f, Metric::Logistic,
       0.25 + 0.5 / 10.1, 10.1, 0.25 + 0.5 / 11.0, 11.0},
      // Not extreme (c < r < t), but the proportion 2/20 is below c.
      {"floored", 1.0f, 0.0f, 0.2f, 0.0f, 20.0f, 2.0f, Metric::Logistic,
       0.2 + 0.5 / 20.0, 20.0, 0.2 + 0.5 / 20.0, 20.0},
  };
  for (const Case& k : cases) {
    const double dm = k.metric == Metric::Normal ? kFactor : 1.0;
    const double s = std::sqrt(1.0 / (dm * k.a * dm * k.a) + k.v / (dm * dm));
    const double theta = k.b - s * std::log((1.0 - k.p) / (k.p - k.c));
    const double var = k.p2 * (1.0 - k.c) * (1.0 - k.c) * s * s /
                       ((1.0 - k.p2) * (k.p2 - k.c) * (k.p2 - k.c) * k.t2);
    const auto got = THSTRT(k.a, k.b, k.c, k.v, k.t, k.r, k.metric);
    EXPECT_NEAR(got.theta, theta, 2e-6 * (1.0 + std::fabs(theta))) << k.what;
    EXPECT_NEAR(got.var, var, 2e-6 * var) << k.what;
    if (k.c == 0.0f) {
      const double logit = std::log(k.p / (1.0 - k.p));
      EXPECT_NEAR(got.theta, k.b + s * logit, 2e-6 * (1.0 + std::fabs(theta))) << k.what;
      EXPECT_NEAR(got.var, s * s / (k.t2 * k.p2 * (1.0 - k.p2)), 2e-6 * var) << k.what;
    }
  }
}

TEST(Thstrt, HalfRightWithUnitSpreadIsExact) {
  const auto got = THSTRT(1.0f, 0.75f, 0.0f, 0.0f, 2.0f, 1.0f, Metric::Logistic);
  EXPECT_EQ(got.theta, 0.75f);
  EXPECT_EQ(got.var, 2.0f);
}

TEST(Trimq, RangeOfPointsWithWeight) {
  struct Case {
    std::vector<double> w;
    int first, last;
  };
  const Case cases[] = {
      {{}, 1, 0},
      {{0.0, 0.0, 0.0}, 1, 0},
      {{0.000009, 0.0000099}, 1, 0},
      {{0.5}, 1, 1},
      {{0.0, 0.00001, 0.5, 0.000009, 0.2, 0.0}, 2, 5},  // 0.00001 itself counts
      {{0.3, 0.0, 0.0, 0.7}, 1, 4},
      {{0.0, 0.0, 1.0}, 3, 3},
  };
  for (const Case& c : cases) {
    const auto r = TRIMQ(c.w);
    EXPECT_EQ(r.first, c.first) << ::testing::PrintToString(c.w);
    EXPECT_EQ(r.last, c.last) << ::testing::PrintToString(c.w);
  }
}

TEST(Normw, NormalisesToSumOne) {
  for (auto scaling : {NormwScaling::ByReciprocal, NormwScaling::ByDivision}) {
    std::vector<double> w = {1.0, 2.0, 1.0};
    NORMW(w, scaling);
    EXPECT_EQ(w, (std::vector<double>{0.25, 0.5, 0.25}));

    std::vector<double> odd = {0.3, 1e-9, 7.0, 2.5};
    NORMW(odd, scaling);
    double sum = 0.0;
    for (double x : odd) sum += x;
    EXPECT_NEAR(sum, 1.0, 1e-15);
    EXPECT_NEAR(odd[2], 7.0 / 9.800000001, 1e-15);
  }
}

TEST(Normw, ZeroSumAndEmptyVectorsAreLeftAlone) {
  for (auto scaling : {NormwScaling::ByReciprocal, NormwScaling::ByDivision}) {
    std::vector<double> zeros = {0.0, 0.0};
    NORMW(zeros, scaling);
    EXPECT_EQ(zeros, (std::vector<double>{0.0, 0.0}));
    std::vector<double> cancel = {1.5, -1.5};
    NORMW(cancel, scaling);
    EXPECT_EQ(cancel, (std::vector<double>{1.5, -1.5}));
    std::vector<double> none;
    NORMW(none, scaling);
    EXPECT_TRUE(none.empty());
  }
}

TEST(Normw, ReciprocalAndDivisionDifferOnlyInTheLastBit) {
  // 3/5 is 0.6 by division but 3 x (1/5) = 0.6000000000000001.
  std::vector<double> by_rec = {3.0, 2.0};
  std::vector<double> by_div = by_rec;
  NORMW(by_rec, NormwScaling::ByReciprocal);
  NORMW(by_div, NormwScaling::ByDivision);
  EXPECT_EQ(by_div[0], 0.6);
  EXPECT_EQ(by_rec[0], std::nextafter(0.6, 1.0));
}

}  // namespace
