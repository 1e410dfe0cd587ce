#include "common/kernels/quadrature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using kvq::common::GAMMA;
using kvq::common::GammaArgumentError;
using kvq::common::QuadratureRule;

// The weights of the Gauss-Hermite rule for exp(-z^2) sum to sqrt(pi); the
// normalising constant carries the 4-byte sqrt(pi) and the final scaling the
// 8-byte 0.5641895835109223 (a little below 1/sqrt(pi)), so the weights for
// the standard normal sum to 1.00000003, not 1.
constexpr double kGhWeightSum = 1.7724539041519165 * 0.5641895835109223;

double sum(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}

// E[Z^k] for Z ~ N(0, 1): 0 for odd k, (k - 1)!! for even k.
double normal_moment(int k) {
  if (k % 2 == 1) return 0.0;
  double m = 1.0;
  for (int j = k - 1; j > 1; j -= 2) m *= j;
  return m;
}

TEST(Gamma, FactorialsAndTheFractionalPart) {
  double fact = 1.0;
  for (int n = 1; n < 70; ++n) {
    // Exact while (n - 1)! fits in 53 bits, then to rounding.
    if (n <= 23) {
      EXPECT_EQ(GAMMA(n), fact) << n;
    } else {
      EXPECT_NEAR(GAMMA(n) / fact, 1.0, 1e-14) << n;
    }
    fact *= n;
  }
  // The polynomial on [0, 1] is good to 3e-7.
  for (double x : {0.1, 0.5, 0.999, 1.5, 2.25, 7.7, 33.3}) {
    EXPECT_NEAR(GAMMA(x) / std::tgamma(x), 1.0, 4e-7) << x;
  }
}

TEST(Gamma, RefusesArgumentsOutsideZeroToSeventy) {
  for (double x : {0.0, -1.5, 70.0, 71.0, std::nan("")}) {
    try {
      GAMMA(x);
      ADD_FAILURE() << "no error for " << x;
    } catch (const GammaArgumentError& e) {
      if (!std::isnan(x)) {
        EXPECT_EQ(e.x, x);
      }
    }
  }
  EXPECT_EQ(kvq::common::kGammaStopText, "901");
}

TEST(Hermit, MonicHermitePolynomialsAndDerivative) {
  // p_n = H_n / 2^n: p_2 = z^2 - 1/2, p_3 = z^3 - 3z/2, p_4 = z^4 - 3z^2 + 3/4.
  for (double z : {-1.3, 0.0, 0.4, 2.0}) {
    auto h = kvq::common::HERMIT(z, 4);
    EXPECT_NEAR(h.p, z * z * z * z - 3 * z * z + 0.75, 1e-14);
    EXPECT_NEAR(h.dp, 4 * z * z * z - 6 * z, 1e-14);
    EXPECT_NEAR(h.q, z * z * z - 1.5 * z, 1e-14);
    h = kvq::common::HERMIT(z, 1);
    EXPECT_EQ(h.p, z);
    EXPECT_EQ(h.dp, 1.0);
    EXPECT_EQ(h.q, 1.0);
  }
}

TEST(GaussHermite, SmallRulesInClosedForm) {
  // Nodes are the roots of the probabilists' Hermite polynomial He_n, weights
  // n! / (n He_(n-1)(x))^2; all scaled by the 4-byte sqrt(pi) factor.
  const double r5a = std::sqrt(5.0 - std::sqrt(10.0));
  const double r5b = std::sqrt(5.0 + std::sqrt(10.0));
  auto he4 = [](double x) { return x * x * x * x - 6 * x * x + 3; };
  auto w5 = [&](double x) { return 120.0 / (25.0 * he4(x) * he4(x)); };
  struct Case {
    int n;
    std::vector<double> x, w;
  };
  const Case cases[] = {
      {1, {0.0}, {1.0}},
      {2, {-1.0, 1.0}, {0.5, 0.5}},
      {3, {-std::sqrt(3.0), 0.0, std::sqrt(3.0)}, {1.0 / 6, 2.0 / 3, 1.0 / 6}},
      {5, {-r5b, -r5a, 0.0, r5a, r5b}, {w5(r5b), w5(r5a), 8.0 / 15, w5(r5a), w5(r5b)}},
  };
  for (const Case& c : cases) {
    const QuadratureRule q = kvq::common::gauss_hermite_quadrature(c.n);
    ASSERT_EQ(q.points.size(), static_cast<std::size_t>(c.n));
    ASSERT_EQ(q.weights.size(), static_cast<std::size_t>(c.n));
    for (int k = 0; k < c.n; ++k) {
      EXPECT_NEAR(q.points[k], c.x[k], 1e-13) << "n " << c.n << " k " << k;
      EXPECT_NEAR(q.weights[k], c.w[k] * kGhWeightSum, 1e-15) << "n " << c.n << " k " << k;
    }
  }
  // The printed 5-point rule.
  const QuadratureRule q5 = kvq::common::gauss_hermite_quadrature(5);
  EXPECT_NEAR(q5.points[0], -2.8570, 5e-5);
  EXPECT_NEAR(q5.points[1], -1.3556, 5e-5);
  EXPECT_NEAR(q5.weights[0], 0.011257, 5e-7);
  EXPECT_NEAR(q5.weights[1], 0.222076, 5e-7);
  EXPECT_NEAR(q5.weights[2], 0.533333, 5e-7);
}

TEST(GaussHermite, IntegratesPolynomialsUpToDegreeTwoNMinusOne) {
  for (int n : {1, 2, 3, 4, 5, 6, 7, 10, 15, 20, 30, 69, 70, 71, 100, 150}) {
    const QuadratureRule q = kvq::common::gauss_hermite_quadrature(n);
    for (int k = 0; k <= 2 * n - 1 && k <= 40; ++k) {
      double m = 0.0;
      for (int i = 0; i < n; ++i) m += q.weights[i] * std::pow(q.points[i], k);
      const double want = normal_moment(k) * kGhWeightSum;
      // Odd moments cancel against the scale of the terms that make them.
      double scale = 0.0;
      for (int i = 0; i < n; ++i) scale += q.weights[i] * std::pow(std::fabs(q.points[i]), k);
      EXPECT_NEAR(m, want, 1e-12 * scale) << "n " << n << " k " << k;
    }
  }
}

TEST(GaussHermite, AscendingSymmetricAndWeightsSumToOne) {
  for (int n : {1, 2, 8, 9, 40, 69, 70, 99, 150}) {
    const QuadratureRule q = kvq::common::gauss_hermite_quadrature(n);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(q.points[k], -q.points[n - 1 - k]) << n;
      EXPECT_EQ(q.weights[k], q.weights[n - 1 - k]) << n;
      EXPECT_GT(q.weights[k], 0.0) << n;
      if (k > 0) {
        EXPECT_LT(q.points[k - 1], q.points[k]) << n;
      }
    }
    if (n % 2 == 1) {
      EXPECT_NEAR(q.points[n / 2], 0.0, 1e-14) << n;
    }
    // From 70 points on the constant comes through the logarithm of gamma.
    EXPECT_NEAR(sum(q.weights), kGhWeightSum, n < 70 ? 1e-14 : 1e-13) << n;
  }
  // The sum is not 1 but the ratio of the two square roots of pi: 1.00000003.
  EXPECT_NEAR(sum(kvq::common::gauss_hermite_quadrature(5).weights), 1.00000003, 1e-9);
}

// Every count a >CALIB NQPt may give (up to 150) has its rule; beyond it,
// or below 1, none.
TEST(GaussHermite, MoreThan150PointsOrNoneStop) {
  for (int n : {151, 1000, 0, -3}) {
    EXPECT_THROW(kvq::common::gauss_hermite_quadrature(n), GammaArgumentError) << n;
  }
  std::vector<double> x(1), w(1);
  EXPECT_THROW(kvq::common::GHQUAD(0, x, w, -1e-8), GammaArgumentError);
}

TEST(GaussHermite, LargestPointFirstFromGhquad) {
  std::vector<double> x(4), w(4);
  kvq::common::GHQUAD(4, x, w, 1e-14);
  EXPECT_GT(x[0], x[1]);
  EXPECT_EQ(x[3], -x[0]);
  // He_4 = x^4 - 6x^2 + 3: the largest root is sqrt(3 + sqrt(6)).
  EXPECT_NEAR(x[0], std::sqrt(3.0 + std::sqrt(6.0)), 1e-13);
}

TEST(NormalQuadrature, EquallySpacedPointsWithNormalWeights) {
  struct Case {
    int n, nsd;
    std::size_t size;
    double first, step;
  };
  const Case cases[] = {
      {15, 8, 15, -4.0, 8.0 / 14},
      {5, 8, 5, -2.0, 1.0},   // fewer than 9 points: one S.D. apart
      {8, 4, 8, -3.5, 1.0},
      {9, 6, 9, -3.0, 0.75},  // 9 points: the NSD range
      {10, 8, 10, -4.0, 8.0 / 9},
      {200, 8, 150, -4.0, 8.0 / 149},  // capped at 150
      {150, 8, 150, -4.0, 8.0 / 149},
  };
  for (const Case& c : cases) {
    const QuadratureRule q = kvq::common::normal_quadrature(c.n, c.nsd);
    ASSERT_EQ(q.points.size(), c.size) << c.n;
    ASSERT_EQ(q.weights.size(), c.size) << c.n;
    EXPECT_EQ(q.points[0], c.first) << c.n;
    for (std::size_t k = 0; k < c.size; ++k) {
      EXPECT_NEAR(q.points[k], c.first + k * c.step, 1e-13) << c.n << " " << k;
    }
    EXPECT_NEAR(q.points.back(), -c.first, 1e-13) << c.n;
    EXPECT_NEAR(sum(q.weights), 1.0, 1e-15) << c.n;

    // Relative to the middle of the range, each weight is exp(-x^2/2) with the
    // exponent held at 4-byte precision: close to the normal curve, and its
    // logarithm a 4-byte number.
    std::size_t mid = 0;
    for (std::size_t k = 1; k < c.size; ++k)
      if (std::fabs(q.points[k]) < std::fabs(q.points[mid])) mid = k;
    const float em = static_cast<float>(-0.5 * q.points[mid] * q.points[mid]);
    const double w0 = q.weights[mid] / std::exp(static_cast<double>(em));
    for (std::size_t k = 0; k < c.size; ++k) {
      const double e = -0.5 * q.points[k] * q.points[k];
      const double ratio = q.weights[k] / w0;
      EXPECT_NEAR(ratio / std::exp(e), 1.0, 1e-6) << c.n << " " << k;
      const double le = std::log(ratio);
      EXPECT_NEAR(le, static_cast<double>(static_cast<float>(le)), 1e-12) << c.n << " " << k;
    }
  }
}

TEST(NormalQuadrature, TheFiveDefaultPoints) {
  const QuadratureRule q = kvq::common::normal_quadrature(5, 8);
  EXPECT_EQ(q.points, (std::vector<double>{-2.0, -1.0, 0.0, 1.0, 2.0}));
  // exp(-2), exp(-1/2), 1 over their sum.
  const double s = 2 * std::exp(-2.0) + 2 * std::exp(-0.5) + 1.0;
  EXPECT_NEAR(q.weights[0], std::exp(-2.0) / s, 1e-16);
  EXPECT_NEAR(q.weights[1], std::exp(-0.5) / s, 1e-16);
  EXPECT_NEAR(q.weights[2], 1.0 / s, 1e-16);
}

TEST(NormalQuadrature, DegenerateCounts) {
  const QuadratureRule one = kvq::common::normal_quadrature(1, 8);
  ASSERT_EQ(one.points.size(), 1u);
  EXPECT_EQ(one.points[0], 0.0);
  EXPECT_EQ(one.weights[0], 1.0);
  EXPECT_TRUE(kvq::common::normal_quadrature(0, 8).points.empty());
  EXPECT_TRUE(kvq::common::normal_quadrature(-2, 8).weights.empty());
}

TEST(NormalPriorQuadrature, SameGridAsCalibrationWeightsFromTheGivenPrior) {
  for (int n : {2, 5, 9, 10, 41, 150}) {
    EXPECT_EQ(kvq::common::normal_prior_quadrature(n, 0.0, 1.0).points,
              kvq::common::normal_quadrature(n, 8).points)
        << n;
  }
  const QuadratureRule q10 = kvq::common::normal_prior_quadrature(10, 0.0, 1.0);
  EXPECT_EQ(q10.points.front(), -4.0);
  EXPECT_NEAR(q10.points.back(), 4.0, 1e-14);

  struct Case {
    int n;
    double mean, sd, tol = 1e-15;
  };
  // The last three underflow every weight in double precision; the long
  // double sums below hold them.  Their exponents reach 5000, whose
  // rounding the weights carry: a relative 1e-13.
  for (const Case& c : {Case{10, 0.0, 1.0}, Case{10, 0.5, 1.0}, Case{7, -0.3, 2.0},
                        Case{25, 1.0, 0.5}, Case{10, 45.0, 1.0, 1e-12}, Case{10, -100.0, 1.0, 1e-12},
                        Case{10, 0.0, 0.01, 1e-12}}) {
    const QuadratureRule q = kvq::common::normal_prior_quadrature(c.n, c.mean, c.sd);
    EXPECT_EQ(q.points, kvq::common::normal_quadrature(c.n, 8).points);  // not moved
    long double s = 0.0L;
    std::vector<long double> dens;
    for (double x : q.points) {
      const long double z = (x - c.mean) / c.sd;
      dens.push_back(std::exp(-z * z / 2));
      s += dens.back();
    }
    for (std::size_t k = 0; k < q.points.size(); ++k) {
      EXPECT_NEAR(q.weights[k], static_cast<double>(dens[k] / s), c.tol) << c.n << " " << k;
    }
  }
}

TEST(NormalPriorQuadrature, AnSdTooSmallForAnyExponentPutsTheWeightOnTheNearestPoint) {
  // 1E-200: every difference over the S.D. overflows; the point nearest
  // the mean takes the whole weight (4/9 for 0.5, -4 for -100).
  for (const auto& [mean, nearest] : {std::pair{0.5, 5}, std::pair{-100.0, 0}}) {
    const QuadratureRule q = kvq::common::normal_prior_quadrature(10, mean, 1e-200);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(q.weights[static_cast<std::size_t>(k)], k == nearest ? 1.0 : 0.0) << k;
  }
}

TEST(NormalPriorQuadrature, FewerThanTwoPointsAndTheCap) {
  for (int n : {1, 0}) {
    const QuadratureRule q = kvq::common::normal_prior_quadrature(n, 0.7, 2.0);
    EXPECT_EQ(q.points, std::vector<double>{0.0});
    EXPECT_EQ(q.weights, std::vector<double>{1.0});
  }
  EXPECT_EQ(kvq::common::normal_prior_quadrature(151, 0.0, 1.0).points.size(), 150u);
}

TEST(RectangularQuadrature, EqualWeightsFromMinusToPlus3Point4) {
  const QuadratureRule q = kvq::common::rectangular_quadrature(10);
  ASSERT_EQ(q.points.size(), 10u);
  EXPECT_EQ(q.points[0], -3.4);
  EXPECT_NEAR(q.points[1], -2.6444444444444444, 1e-14);
  EXPECT_NEAR(q.points[9], 3.4, 1e-14);
  for (std::size_t k = 1; k < 10; ++k) EXPECT_NEAR(q.points[k] - q.points[k - 1], 6.8 / 9, 1e-14);
  for (double w : q.weights) EXPECT_EQ(w, 0.1);
  EXPECT_TRUE(kvq::common::rectangular_quadrature(0).points.empty());
}

// The moments of calibration and scoring alike, against sums written out:
// the grouping correction h^2/12, weights that need not sum to 1, and the
// cases without an S.D.
TEST(PointMoments, ClosedFormsAndTheCasesWithoutAnSd) {
  std::vector<double> ten_x, ten_w;
  for (int k = 0; k < 10; ++k) {
    ten_x.push_back(-2.25 + 0.5 * k);
    ten_w.push_back(3.0);
  }
  struct Case {
    const char* name;
    std::vector<double> w, x;
    double sum, mean, sd;
    bool defined;
  } cases[] = {
      {"two points", {2.0, 2.0}, {-1.0, 1.0}, 4.0, 0.0, std::sqrt(1.0 - 4.0 / 12.0), true},
      {"ten points", ten_w, ten_x, 30.0, 0.0, std::sqrt(2.0625 - 0.25 / 12.0), true},
      {"uneven weights", {1.0, 2.0, 1.0}, {0.0, 0.5, 1.0}, 4.0, 0.5, std::sqrt(0.125 - 0.25 / 12.0), true},
      {"no weight", {0.0, 0.0}, {-1.0, 1.0}, 0.0, 0.0, 0.0, false},
      {"one point", {1.0}, {0.3}, 1.0, 0.3, 0.0, false},
      {"within one spacing", {0.0, 1.0, 0.0}, {-3.0, 0.0, 3.0}, 1.0, 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kvq::common::PointMoments pm = kvq::common::point_moments(c.w, c.x);
    EXPECT_DOUBLE_EQ(pm.sum, c.sum);
    EXPECT_NEAR(pm.mean, c.mean, 1e-15);
    EXPECT_NEAR(pm.sd, c.sd, 1e-15);
    EXPECT_EQ(pm.defined, c.defined);
  }
}

}  // namespace

// The weights of a >QUAD command the phases take as given.
TEST(QuadWeights, UsableOnlyAsADistribution) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> w;
    bool usable;
  };
  for (const Case& c : {Case{{0.2, 0.5, 0.3}, true}, Case{{0.0, 3.0, 0.0}, true},
                        Case{{0.0, 0.0, 0.0}, false}, Case{{}, false},
                        Case{{1.0, -0.5, 1.0}, false}, Case{{1.0, -0.0, 1.0}, true},
                        Case{{1.0, nan, 1.0}, false}, Case{{1.0, inf, 1.0}, false},
                        Case{{1e308, 1e308}, false}}) {
    EXPECT_EQ(kvq::common::quad_weights_usable(c.w), c.usable) << c.w.size();
  }
}
