// The priors on the item parameters as the fitting steps add them: for each
// prior, its log density (up to a constant), the first derivative and the
// curvature (minus the second derivative) with respect to the parameter the
// step moves.  The M-step (per item, common slope, common asymptote) and the
// Newton step take their terms from here.
//   threshold   normal N(mu, sd) on the threshold -d/a of intercept d
//   slope       normal N(mu, sd) on the log of slope a
//   asymptote   beta(alpha, beta) on the lower asymptote c
#pragma once

#include <cmath>

namespace kvq::p2 {

struct PriorTerm {
  double value = 0.0;  // log density, up to a constant
  double grad = 0.0;   // first derivative
  double curv = 0.0;   // minus the second derivative
};

// The M-step and the Newton step group the products of the terms in their
// own orders, and the Newton step adds the slope curvature's magnitude (its
// information matrix must stay positive): each step keeps its own form, so
// that its results do not move by a last bit.
enum class PriorForm { MStep, Newton };

// The slope a threshold prior divides by: a zero slope is floored.
inline double threshold_prior_slope(double a) { return a == 0.0 ? static_cast<double>(0.0001f) : a; }

// The threshold prior on intercept d of an item with slope a; the scale of
// the terms is the slope `as` (a floored by threshold_prior_slope).
inline PriorTerm threshold_prior(double d, double a, double as, double mu, double sd, PriorForm form) {
  const double den = form == PriorForm::MStep ? sd * sd * as * as : (sd * as) * (sd * as);
  const double u = mu * a + d;
  return {-0.5 * u * u / den, -u / den, 1.0 / den};
}

// The threshold prior's dependence on the slope.  With v = mu + d / a (the
// prior mean less the threshold -d/a) the log density is -v^2 / (2 sd^2):
// by a it rises at v d / (sd^2 a^2), and the information by (d, a) is taken
// as (1/sd^2) J J' with J = (1/a, -d/a^2), the derivatives of v (the term
// in v itself, which is nothing at the prior's mean, left out, as for the
// threshold alone: the information stays positive).  The M-step's item fit
// and the Newton step both take it, so that the EM cycles' fixed point and
// the Newton cycles' answer are the maximum of one penalised likelihood,
// the one the listing gives.
struct ThresholdSlopeTerms {
  double grad = 0.0;   // by the slope
  double cross = 0.0;  // information across the intercept and the slope
  double curv = 0.0;   // information by the slope
};
inline ThresholdSlopeTerms threshold_prior_by_slope(double d, double a, double mu, double sd) {
  const double v = mu + d / a, s2 = sd * sd;
  return {v * d / (s2 * a * a), -d / (s2 * a * a * a), d * d / (s2 * a * a * a * a)};
}

// The log-slope prior on slope a (a > 0).
inline PriorTerm slope_prior(double a, double mu, double sd, PriorForm form) {
  const double la = std::log(a);
  const double value = -0.5 * (la - mu) * (la - mu) / (sd * sd);
  if (form == PriorForm::MStep)
    return {value, -(la - mu) / (a * sd * sd), (1.0 - la + mu) / ((a * sd) * (a * sd))};
  return {value, -(la - mu) / (sd * sd * a), std::fabs((1.0 - (la - mu)) / ((sd * a) * (sd * a)))};
}

// The beta prior on asymptote c (0 < c < 1).
inline PriorTerm asymptote_prior(double c, double alpha, double beta) {
  return {(alpha - 1.0) * std::log(c) + (beta - 1.0) * std::log(1.0 - c),
          (alpha - 1.0) / c - (beta - 1.0) / (1.0 - c),
          (alpha - 1.0) / (c * c) + (beta - 1.0) / ((1.0 - c) * (1.0 - c))};
}

}  // namespace kvq::p2
