#include "common/kernels/quadrature.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace kvq::common {

namespace {

// gamma(1 + t) on [0, 1], |error| < 3e-7 (Abramowitz and Stegun 6.1.36).  The
// coefficients are kept at 4-byte precision, widened.
double gamma_one_plus(double t) {
  static constexpr float kB[8] = {-0.5771917f, 0.9882059f, -0.8970569f, 0.9182069f,
                                  -0.7567041f, 0.4821994f, -0.1935278f, 0.0358683f};
  double sum = 0.0;
  for (int k = 7; k >= 0; --k) sum = (sum + static_cast<double>(kB[k])) * t;
  return 1.0 + sum;
}

// Starting values of the Newton search for the roots, largest root first
// (Stroud and Secrest).  The constants are 4-byte values, widened.
constexpr double kStartExp = static_cast<double>(0.16667f);
constexpr double kStart1 = static_cast<double>(1.85575f);
constexpr double kStart2a = static_cast<double>(1.14f);
constexpr double kStart2b = static_cast<double>(0.426f);
constexpr double kStart3a = static_cast<double>(1.86f);
constexpr double kStart3b = static_cast<double>(0.86f);
constexpr double kStart4a = static_cast<double>(1.91f);
constexpr double kStart4b = static_cast<double>(0.91f);

constexpr double kSqrtPiSingle = static_cast<double>(1.7724539f);  // 4-byte sqrt(pi)
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kOneOverSqrtPi = 0.5641895835109223;

// The range of the equally spaced points: `wide` S.D.s, or n - 1 for fewer
// than 9 points so that the points fall one S.D. apart.
double spaced_range(int n, double wide) { return n < 9 ? static_cast<double>(n - 1) : wide; }

}  // namespace

double GAMMA(double x) {
  if (!(x > 0.0 && x < 70.0)) throw GammaArgumentError(x);
  if (x == 1.0) return 1.0;
  if (x < 1.0) return gamma_one_plus(x) / x;
  double f = 1.0;
  double r = x - 1.0;
  while (r > 1.0) {
    f *= r;
    r -= 1.0;
  }
  return r == 1.0 ? f : f * gamma_one_plus(r);
}

HermiteValues HERMIT(double z, int n) {
  if (n <= 1) return {z, 1.0, 1.0};
  double p2 = 1.0, p1 = z;   // p_(j-2), p_(j-1)
  double d2 = 0.0, d1 = 1.0;  // their derivatives
  for (int j = 2; j <= n; ++j) {
    const double h = static_cast<double>(j - 1) / 2.0;
    const double p = z * p1 - h * p2;
    const double d = z * d1 + p1 - h * d2;
    p2 = p1;
    p1 = p;
    d2 = d1;
    d1 = d;
  }
  return {p1, d1, p2};
}

void GHQUAD(int n, std::span<double> x, std::span<double> w, double tol) {
  // The normalising constant of the weights for exp(-z^2): gamma(n) sqrt(pi)
  // / 2^(n - 1).  GAMMA takes n below 70; from there on the constant comes
  // from the logarithm of gamma, as gamma(n) alone would soon overflow.
  const double c =
      n < 70 ? GAMMA(static_cast<double>(n)) * kSqrtPiSingle / std::ldexp(1.0, n - 1)
             : std::exp(std::lgamma(static_cast<double>(n)) -
                        static_cast<double>(n - 1) * std::log(2.0)) *
                   kSqrtPiSingle;
  assert(x.size() >= static_cast<std::size_t>(n) && w.size() >= static_cast<std::size_t>(n));

  const int m = (n + 1) / 2;
  double z = 0.0;
  for (int i = 1; i <= m; ++i) {
    if (i == 1) {
      const double s = std::pow(static_cast<double>(2 * n + 1), kStartExp);
      z = s * s * s - kStart1 / s;
    } else if (i == 2) {
      z = z - kStart2a * std::pow(static_cast<double>(n), kStart2b) / z;
    } else if (i == 3) {
      z = kStart3a * z - kStart3b * x[0];
    } else if (i == 4) {
      z = kStart4a * z - kStart4b * x[1];
    } else {
      z = 2.0 * z - x[i - 3];
    }
    HermiteValues h{};
    for (int step = 0; step < 10; ++step) {
      h = HERMIT(z, n);
      const double d = h.p / h.dp;
      z -= d;
      if (std::fabs(d) <= tol) break;
    }
    x[i - 1] = z;
    w[i - 1] = c / h.dp / h.q;
    x[n - i] = -z;
    w[n - i] = w[i - 1];
  }
  // From the weight function exp(-z^2) to the standard normal density.
  for (int k = 0; k < n; ++k) {
    x[k] *= kSqrt2;
    w[k] *= kOneOverSqrtPi;
  }
}

QuadratureRule gauss_hermite_quadrature(int n) {
  if (n < 1 || n > kMaxQuadPoints) throw GammaArgumentError(static_cast<double>(n));
  QuadratureRule rule{std::vector<double>(n), std::vector<double>(n)};
  GHQUAD(n, rule.points, rule.weights, -1.0e-8);
  for (double& p : rule.points) p = -p;
  return rule;
}

std::vector<double> equally_spaced_points(int n, double range) {
  std::vector<double> x(static_cast<std::size_t>(std::max(n, 0)));
  if (n < 1) return x;
  const double step = n > 1 ? range / static_cast<double>(n - 1) : 0.0;
  x[0] = -range / 2.0;
  for (int k = 1; k < n; ++k) x[k] = x[k - 1] + step;
  return x;
}

QuadratureRule normal_quadrature(int n, int nsd) {
  n = std::min(n, kMaxQuadPoints);
  QuadratureRule rule;
  rule.points = equally_spaced_points(n, spaced_range(n, static_cast<double>(nsd)));
  rule.weights.resize(rule.points.size());
  double sum = 0.0;
  for (std::size_t k = 0; k < rule.points.size(); ++k) {
    const double z = rule.points[k];
    const float exponent = static_cast<float>(-0.5 * (z * z));
    rule.weights[k] = std::exp(static_cast<double>(exponent));
    sum += rule.weights[k];
  }
  for (double& a : rule.weights) a /= sum;
  return rule;
}

QuadratureRule normal_prior_quadrature(int n, double mean, double sd) {
  n = std::min(n, kMaxQuadPoints);
  if (n < 2) return {{0.0}, {1.0}};
  QuadratureRule rule;
  rule.points = equally_spaced_points(n, spaced_range(n, 8.0));
  rule.weights.resize(rule.points.size());
  double sum = 0.0;
  for (std::size_t k = 0; k < rule.points.size(); ++k) {
    const double dx = rule.points[k] - mean;
    rule.weights[k] = std::exp(-(dx * dx) / (2.0 * (sd * sd)));
    sum += rule.weights[k];
  }
  if (!(sum > 0.0) || !std::isfinite(sum)) {
    // A mean far off the points or an S.D. far below their spacing leaves
    // every weight below the smallest double: take the exponents relative
    // to the largest, so the weight gathers on the points nearest the mean
    // (all of it on the nearest when even those differences overflow).
    std::vector<double> e(rule.points.size());
    double top = -std::numeric_limits<double>::infinity(), nearest = top;
    for (std::size_t k = 0; k < e.size(); ++k) {
      const double z = (rule.points[k] - mean) / sd;
      e[k] = -0.5 * (z * z);
      top = std::max(top, e[k]);
      nearest = std::max(nearest, -std::fabs(rule.points[k] - mean));
    }
    sum = 0.0;
    for (std::size_t k = 0; k < e.size(); ++k) {
      rule.weights[k] = std::isfinite(top) ? std::exp(e[k] - top)
                                           : (-std::fabs(rule.points[k] - mean) == nearest ? 1.0 : 0.0);
      sum += rule.weights[k];
    }
  }
  for (double& a : rule.weights) a /= sum;
  return rule;
}

QuadratureRule rectangular_quadrature(int n) {
  QuadratureRule rule;
  rule.points = equally_spaced_points(n, 6.8);
  rule.weights.assign(rule.points.size(), n > 0 ? 1.0 / static_cast<double>(n) : 0.0);
  return rule;
}

bool quad_weights_usable(std::span<const double> weights) {
  double sum = 0.0;
  for (double w : weights) {
    if (!std::isfinite(w) || w < 0.0) return false;
    sum += w;
  }
  return std::isfinite(sum) && sum > 0.0;
}

double normalise_quad_weights(std::span<double> weights) {
  double sum = 0.0;
  for (double w : weights) sum += w;
  if (sum > 0.0 && sum != 1.0)
    for (double& w : weights) w /= sum;
  return sum;
}

bool quad_sum_noted(double sum) { return std::abs(sum - 1.0) >= 0.5e-4; }

bool quad_has_spread(std::span<const double> points, std::span<const double> weights) {
  const std::size_t n = std::min(points.size(), weights.size());
  const double* place = nullptr;  // the first point with weight
  for (std::size_t k = 0; k < n; ++k) {
    if (!(weights[k] > 0.0)) continue;
    if (!place)
      place = &points[k];
    else if (points[k] != *place)
      return true;
  }
  return false;
}

PointMoments point_moments(std::span<const double> w, std::span<const double> x) {
  const std::size_t n = w.size();
  PointMoments pm;
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    pm.sum += w[k];
    s1 += w[k] * x[k];
    s2 += w[k] * x[k] * x[k];
  }
  if (pm.sum == 0.0 || !std::isfinite(pm.sum)) return pm;
  pm.mean = s1 / pm.sum;
  pm.raw_variance = (s2 - s1 * s1 / pm.sum) / pm.sum;
  pm.spacing = n > 1 ? (x[n - 1] - x[0]) / static_cast<double>(n - 1) : 0.0;
  const double corrected = pm.raw_variance - pm.spacing * pm.spacing / 12.0;
  pm.defined = corrected > 0.0;
  if (pm.defined) pm.sd = std::sqrt(corrected);
  return pm;
}

}  // namespace kvq::common
