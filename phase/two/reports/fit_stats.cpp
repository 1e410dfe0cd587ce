/*
 * Computes tail probabilities for item fit and the information curve of an item, with no state
 * kept between calls. merged_chisquare sums interval counts into cells large enough for a
 * likelihood-ratio term and hands the total to CHIPRB, which takes the log-gamma of df / 2 from
 * LOGGAM. Apart from these, info_theta and item_information walk the same ability grid and must
 * stay in step.
 */
#include "two/reports/fit_stats.h"

#include <cmath>

namespace kvq::p2 {

double LOGGAM(double x) {
  if (x <= 0.0) return 0.0;
  // Gamma(1 + y) = 1 + b1 y + ... + b8 y^8 on [0, 1], coefficients kept as
  // 4-byte reals.
  static constexpr float b[8] = {-0.577191652f, 0.988205891f, -0.897056937f, 0.918206857f,
                                 -0.756704078f, 0.482199394f, -0.193527818f, 0.035868343f};
  double result = 0.0;
  double y = 0.0;
  if (x > 1.0) {
    y = x - 1.0;
    // Gamma(1 + y) = y Gamma(y): each turn takes out one factor until y is in the polynomial's
    // range. For x = 3.5 it adds ln 2.5 and ln 1.5 and leaves y = 0.5.
    while (y > 1.0) {
      result += std::log(y);
      y -= 1.0;
    }
  } else {
    y = x;
    result = -std::log(x);
  }
  double sum = 1.0, power = 1.0;
  for (float bk : b) {
    power *= y;
    sum += static_cast<double>(bk) * power;
    if (power <= 1.0e-15) break;
  }
  return result + std::log(sum);
}

double CHIPRB(double df, double chi) {
  const double a = df / 2.0;
  const double x = chi / 2.0;
  if (x <= 0.0 || df <= 0.0) return 1.0;
  if (chi > 10.0 * df) return 0.0;
  double sum = 1.0, term = 1.0;
  if (x >= 13.0 && x >= a) {
    // Upper incomplete gamma, asymptotic: x^(a-1) e^-x sum (a-1)..(a-k)/x^k.
    for (int k = 1;; ++k) {
      term *= (a - k) / x;
      const double before = sum;
      sum += term;
      // Stops at the first term that no longer raises the sum: too small or, once k reaches a,
      // zero or negative. For df = 4 the second term is 0 and the sum is 1 + 1/x.
      if (!(sum > before)) break;
    }
    const double v = a * std::log(x) - x + std::log(sum) - LOGGAM(a);
    return v < -180.0 ? 0.0 : std::exp(v) / x;
  }
  // Lower incomplete gamma: x^a e^-x sum x^k / (a (a+1) .. (a+k)).
  for (int k = 1;; ++k) {
    term *= x / (a + k);
    const double before = sum;
    sum += term;
    if (!(sum > before)) break;
  }
  const double v = a * std::log(x) - x + std::log(sum) - LOGGAM(a);
  return v < -180.0 ? 1.0 : 1.0 - std::exp(v) / a;
}

FitValue merged_chisquare(std::span<const double> n, std::span<const double> r,
                          std::span<const double> e, int nchi, int ngroup) {
  FitValue fv;
  float orr = 0.0f, ow = 0.0f, er = 0.0f, ew = 0.0f;
  for (int j = 0; j < nchi; ++j) {
    for (int g = 0; g < ngroup; ++g) {
      const std::size_t at = static_cast<std::size_t>(j) + static_cast<std::size_t>(nchi) * g;
      orr += static_cast<float>(r[at]);
      ow += static_cast<float>(n[at] - r[at]);
      er += static_cast<float>(e[at]);
      ew += static_cast<float>(n[at] - e[at]);
    }
    if (orr >= 2.0f && ow >= 2.0f && er >= 2.0f && ew >= 2.0f) {
      const double term = 2.0 * (ow * std::log(static_cast<double>(ow) / ew) +
                                 orr * std::log(static_cast<double>(orr) / er));
      fv.chi += static_cast<float>(term);
      fv.df += 1.0f;
      orr = ow = er = ew = 0.0f;
    }
  }
  if (fv.df >= 2.0f) {
    fv.prob = static_cast<float>(CHIPRB(fv.df, fv.chi));
  } else {
    // A probability of 0 beside 0 degrees of freedom means untested, not a poor fit, so df has to
    // be looked at first.
    fv.df = 0.0f;
    fv.prob = 0.0f;
  }
  return fv;
}

double info_theta(int k) {
  double t = 0.0;
  // Repeated addition rounds exactly as the running t of item_information does; 0.1 * k could
  // differ in the last bits.
  for (int i = 0; i < k; ++i) t += 0.1;
  return t - 3.0;
}

void item_information(double d, double a, double b, double c, std::span<double> out) {
  const double floor_p = static_cast<double>(1.0e-9f);
  const double floor_w = static_cast<double>(1.0e-10f);
  double t = 0.0;
  for (double& info : out) {
    const double theta = t - 3.0;
    t += 0.1;
    const double e = std::exp(-(theta - b) * a * d);
    const double p = (1.0 - c) / (1.0 + e) + c;
    // Far below the item's threshold e overflows, where the curve is flat:
    // its slope is 0 there, not inf / inf.
    const double dp = std::isinf(e) ? 0.0 : e * (1.0 - c) * a * d / ((1.0 + e) * (1.0 + e));
    const double w = p * (1.0 - p);
    // The added constant keeps computed values above 0, so -1 stays distinct. With d = 1.7, a = 1,
    // b = c = 0 and theta = 0, dp is 0.425, w is 0.25 and the information 0.7225.
    info = w > floor_w ? (dp * dp + floor_p) / w : -1.0;
  }
}

}  // namespace kvq::p2
