// The small response-model routines that calibration and scoring share: the
// logistic response function, an item's intercept in one group, the
// provisional ability of an examinee, and the two helpers that normalise a
// weight vector and find the range of points that carry weight.
//
// All are pure: spans and scalars in, values out.  The metric (normal or
// logistic) is a run setting that the caller passes.
#pragma once

#include <cmath>
#include <span>

namespace kvq::common {

// The metric of the response function.  In the normal metric the logit is
// scaled by 1.7 so that the logistic curve is close to the normal ogive.
enum class Metric : bool { Logistic = false, Normal = true };

// The scaling constant of the normal metric.  It is the 4-byte real nearest to
// 1.7; where an 8-byte computation uses it, it is widened from that value
// (1.7000000476837158), not taken as the 8-byte 1.7.
inline constexpr float kNormalMetricFactor = 1.7f;

// The logit is limited to this magnitude, so that 1 - P stays above 0 in
// 8-byte arithmetic and both ln P and ln(1 - P) stay finite.
inline constexpr double kLogitLimit = 36.0;

// The logistic function 1/(1 + exp(-z)) in the caller's precision: the phases
// work in 8-byte reals (through LOGIST), the plot data's model curves in 4-byte
// reals, each exactly as written here.
template <class Real>
inline Real logistic(Real z) {
  return Real(1) / (Real(1) + std::exp(-z));
}

// The factor that scales a logit in `metric`, in the caller's precision (see
// kNormalMetricFactor).
template <class Real>
inline Real metric_factor(Metric metric) {
  return metric == Metric::Normal ? static_cast<Real>(kNormalMetricFactor) : Real(1);
}

// Logistic response function 1/(1 + exp(-z)).  In the normal metric z is first
// multiplied by the metric factor; it is then limited to [-36, 36].  The
// argument as used (scaled and limited) is written back into `z`; callers
// that need their z afterwards pass a copy.
inline double LOGIST(double& z, Metric metric) {
  if (metric == Metric::Normal) z *= metric_factor<double>(metric);
  if (z > kLogitLimit) z = kLogitLimit;
  if (z < -kLogitLimit) z = -kLogitLimit;
  return logistic(z);
}

// 1 - P of a three-parameter item (P = c + (1 - c) P*): formed from P,
// and where that rounds to 0 at the logit's limit, (1 - c)(1 - P*), its
// equal, which stays above 0 there.
inline double three_pl_q(double c, double ps, double P) {
  const double q = 1.0 - P;
  return q > 0.0 ? q : (1.0 - c) * (1.0 - ps);
}

// The factor (1 - c) P* (1 - P*) / (P (1 - P)) of a three-parameter item
// by which its score and information follow from the two-parameter curve's.
inline double three_pl_factor(double c, double ps, double P) {
  return (1.0 - c) * ps * (1.0 - ps) / (P * three_pl_q(c, ps, P));
}

// LOGIST of a value, for callers that do not want the argument back.
inline double logistic_of(double z, Metric metric) { return LOGIST(z, metric); }

// An item's intercept in group `g` (1-based) from its intercept coefficients
// `v`, by the intercept code:
//   0     the first coefficient;
//   1, 3  d = 0, then d += xg(k) v(k) for k = 1 .. n in that order, xg being
//         the design values of group g (n <= 0 leaves d = 0);
//   2     the g-th coefficient (one intercept per group);
//   other d is left as it was.
// `v` holds at least max(g, n) values and `xg` at least n.
void LINPRD(int code, int g, int n, std::span<const double> v, std::span<const double> xg,
            double& d);

// ln P and ln(1 - P) of one item at the points `x`, for slope `a`, intercept
// `d` and lower asymptote `c`: P = LOGIST(a x + d), and with `with_asymptote`
// P = c + (1 - c) LOGIST(a x + d).  `ln_p` and `ln_q` hold x.size() values.
// This is the inner loop of the log-probability tables of calibration and
// scoring.
void log_pq_column(double a, double d, double c, bool with_asymptote, Metric metric,
                   std::span<const double> x, std::span<double> ln_p, std::span<double> ln_q);

// A provisional ability and its variance (4-byte reals).
struct ProvisionalAbility {
  float theta;
  float var;
};

// Provisional ability of an examinee from his tried total `t` and right total
// `r`, given the typical slope `a`, the mean `b` and variance `v` of the item
// locations and the typical lower asymptote `c`.  The logit of the corrected
// proportion right is mapped to the ability scale through the spread of a
// normal ogive test; the variance is the inverse of the test information at
// that ability.  All arithmetic is in 4-byte reals.  Extreme scores (r <= c
// or r >= t) are pulled inside: by 0.05 of 0.1 for the ability and 0.5 of 1
// for the variance; a proportion at or below c is raised to c + 0.5/t.
ProvisionalAbility THSTRT(float a, float b, float c, float v, float t, float r, Metric metric);

// The range of points that carry weight: `first` and `last` are the 1-based
// indices of the first and last weights of 0.00001 or more; with none, last
// is 0 and first is 1.
struct WeightRange {
  int first;
  int last;
};
WeightRange TRIMQ(std::span<const double> w);

// How NORMW scales.  Calibration multiplies by the reciprocal of the sum;
// scoring divides by the sum.  The two agree up to the last bit.
enum class NormwScaling { ByReciprocal, ByDivision };

// Normalises `w` to sum 1.  The sum is formed in order; a sum of exactly 0 is
// taken as 1, so the weights are left as they are.  An empty span is left
// alone.
void NORMW(std::span<double> w, NormwScaling scaling = NormwScaling::ByReciprocal);

}  // namespace kvq::common
