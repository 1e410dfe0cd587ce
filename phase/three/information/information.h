// Item and test information of the information analysis: the information
// of one item under the three-parameter logistic model, the item statistics
// of the item information table (maximum information and its point with
// their standard errors, and the indices that depend on a normal population),
// and the test information of one form on the grid of its curve.
//
// Everything here is pure numerics: scalars and spans in, values out.  A
// value that cannot be formed (a standard error from a negative quadratic
// form, an index over zero average information) comes back as not defined,
// and the listing shows an empty field for it.
#pragma once

#include <array>
#include <optional>
#include <span>

namespace kvq::p3 {

// 1/(1 + exp(-z)) and P(1 - P), z first limited to [-36, 36] and written
// back.  No metric factor is applied.
double PLOGIS(double& z);
double PQLOGS(double& z);

// Information of an item with slope a, threshold b and lower asymptote c at
// theta, the logistic scale factor d (1.7 in the normal metric, else 1):
// with s = d a and z = s (theta - b) limited to [-36, 36],
//   I = s^2 P*(1 - P*)                     for c <= 1e-10,
//   I = s^2 P*(1 - P*) (1 - c) L           otherwise,
// P* = 1/(1 + exp(-z)), L = P*/P = 1/(1 + exp(-(z - ln c))) (also limited).
double ITINFO(double a, double b, double c, double d, double theta);

// Items with an asymptote at or below this count as two-parameter items.
inline constexpr double kNoAsymptote = 1.0e-10;

// The covariance matrix of (slope, threshold, asymptote), packed lower
// triangle by rows: s11, s21, s22, s31, s32, s33.
using ItemCovariance = std::array<double, 6>;

// A normal population on 41 points, mean +- 4 S.D.s in steps of 0.2 S.D.,
// with normal weights that sum to 1.
struct Population {
  double mean = 0.0, sd = 1.0;
  std::array<double, 41> x{}, w{};
};
Population population_quadrature(double mean, double sd);

// The statistics of one item's row of the item information table.
struct ItemInfoStats {
  double theta_max = 0.0;             // point of maximum information
  std::optional<double> se_theta_max;
  double info_max = 0.0;              // maximum information
  std::optional<double> se_info_max;
  // With a population only (else 0, as the table prints them then).
  double effectiveness = 0.0;         // maximum of phi(theta) I(theta)
  double theta_effective = 0.0;       // its point
  double average_info = 0.0;          // mean information over the population
  std::optional<double> reliability = 0.0;  // sigma^2 / (sigma^2 + 1/average)
};

// The point of maximum information: b for a two-parameter item, else
// b + ln((1 + r)/2)/(d a) with r = sqrt(1 + 8c).
double theta_max_information(double a, double b, double c, double d);

// The gradients of the delta method, with respect to (a, b, c):
//   of the point of maximum information: (-(theta_max - b)/a, 1,
//     4/(d a r (1 + r))), for a two-parameter item (0, 1, 0);
//   of the maximum information: the partial derivatives of I at theta_max
//     (the point moves with the parameters, but I is stationary there):
//     (2 I/a, 0, dI/dc).
std::array<double, 3> gradient_theta_max(double a, double b, double c, double d);
std::array<double, 3> gradient_info_max(double a, double b, double c, double d);

// g S g' for the packed covariance S; not defined when negative.
std::optional<double> delta_se(const std::array<double, 3>& g, const ItemCovariance& s);

// The statistics of one item; `pop` null leaves the population indices 0.
ItemInfoStats item_information(double a, double b, double c, double d, const ItemCovariance& cov,
                               const Population* pop);

// The point of maximum effectiveness, the maximum of ln(phi(theta) I(theta))
// for a normal phi with `mean` and `sd`, by Newton steps from `start` (at
// most 10; a step longer than 0.2 sd is cut to 0.1 sd).
double theta_max_effectiveness(double a, double b, double c, double d, double mean, double sd,
                               double start);

// The curve grid of a form: theta_k = mean + sd (-4 + (k - 1)/8), k = 1..64.
inline constexpr int kCurvePoints = 64;
double curve_theta(double mean, double sd, int k);

}  // namespace kvq::p3
