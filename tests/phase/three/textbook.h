// Independent computations for the scoring tests, written from the textbook
// formulas in plain 8-byte arithmetic: the response function, Newton's method
// on the log likelihood (ML) or log posterior (MAP), and the posterior mean by
// direct sums over quadrature points (EAP).
#pragma once

#include <cmath>
#include <vector>

namespace textbook {

struct Item {
  double a, c, g;  // slope, intercept, lower asymptote
};

// P = g + (1 - g) / (1 + exp(-D (a theta + c))).
inline double prob(const Item& it, double theta, double d) {
  return it.g + (1.0 - it.g) / (1.0 + std::exp(-d * (it.a * theta + it.c)));
}

struct Estimate {
  double theta, se;
};

// Maximises sum u ln P + (1 - u) ln(1 - P) (plus ln N(mu, sigma^2) for MAP)
// by Newton steps with the expected information
// I = sum (D a)^2 (P - g)^2 (1 - P) / ((1 - g)^2 P) (+ 1/sigma^2);
// the standard error is 1/sqrt(I) at the maximum.
inline Estimate newton(const std::vector<Item>& items, const std::vector<double>& u, double d,
                       bool map, double mu, double sigma) {
  double theta = 0.0;
  double info = 0.0;
  for (int k = 0; k < 200; ++k) {
    double grad = map ? (mu - theta) / (sigma * sigma) : 0.0;
    info = map ? 1.0 / (sigma * sigma) : 0.0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      const double p = prob(it, theta, d);
      // dP/dtheta = D a (1 - g) P*(1 - P*) = D a (P - g)(1 - P) / (1 - g)
      const double dp = d * it.a * (p - it.g) * (1.0 - p) / (1.0 - it.g);
      grad += (u[i] - p) * dp / (p * (1.0 - p));
      info += dp * dp / (p * (1.0 - p));
    }
    const double step = grad / info;
    theta += step;
    if (std::fabs(step) < 1e-12) break;
  }
  return {theta, 1.0 / std::sqrt(info)};
}

struct Posterior {
  double mean, sd, marginal;
};

// Posterior mean and S.D. over the points x with prior weights w, and the
// marginal probability sum_k w_k prod_i P_i^u (1 - P_i)^(1 - u).
inline Posterior eap(const std::vector<Item>& items, const std::vector<double>& u, double d,
                     const std::vector<double>& x, const std::vector<double>& w) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    double l = 1.0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const double p = prob(items[i], x[k], d);
      l *= u[i] * p + (1.0 - u[i]) * (1.0 - p);
    }
    s0 += w[k] * l;
    s1 += w[k] * l * x[k];
    s2 += w[k] * l * x[k] * x[k];
  }
  const double mean = s1 / s0;
  return {mean, std::sqrt(s2 / s0 - mean * mean), s0};
}

}  // namespace textbook
