/*
 * Works out a fit probability and a domain score for an examinee, each in one pass over a list of
 * items. FITPRB reduces observed against expected responses to a normal deviate and hands that to
 * normal_upper_tail. DOMSCR adds up the weighted response probabilities and their slopes side by
 * side, so score and error rest on the same theta. Nothing is kept between calls.
 */
#include "three/scoring/person_fit.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace kvq::p3 {

double normal_upper_tail(double z) {
  // The constants are the 4-byte reals of the decimals, widened.
  const double p = static_cast<double>(0.231641f);
  const double c0 = static_cast<double>(0.39894232f);
  const double b1 = static_cast<double>(0.3193815f);
  const double b2 = static_cast<double>(-0.356563f);
  const double b3 = static_cast<double>(1.781477f);
  const double b4 = static_cast<double>(-1.82125f);
  const double b5 = static_cast<double>(1.330274f);
  const double q = 1.0 / (1.0 + p * std::fabs(z));
  const double phi = c0 * std::exp(-0.5 * z * z);
  const double tail = phi * q * (b1 + q * (b2 + q * (b3 + q * (b4 + q * b5))));
  // tail is the probability beyond |z|.
  return z > 0.0 ? tail : 1.0 - tail;
}

float FITPRB(ItemParams items, std::span<const float> tried, std::span<const float> right,
             float theta, ItemInGroup item_in_group, int g, common::Metric metric) {
  assert(tried.size() >= items.size() && right.size() >= items.size());
  float chi = 0.0f;
  // Starting at -1 makes m the degrees of freedom: no usable item leaves -1 and one leaves 0, and
  // both end in the df test below.
  int m = -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const float t = tried[i];
    if (!item_in_group.presented(i + 1, g) || !(t > 0.0f)) continue;
    const double ps = common::logistic_of(items.slope[i] * theta + items.intercept[i], metric);
    const double p = items.asymptote[i] + (1.0 - items.asymptote[i]) * ps;
    const auto e = static_cast<float>(t * p);
    const float r = right[i];
    // A zero count is skipped because r ln r tends to 0 there, while the logarithm of 0 is not
    // finite.
    if (r > 0.0f) chi += r * std::log(r / e);
    if (t - r > 0.0f) chi += (t - r) * std::log((t - r) / (t - e));
    ++m;
  }
  const float g2 = 2.0f * chi;
  const auto df = static_cast<float>(m);
  if (g2 < 0.0f || df < 0.5f) return 0.0f;
  // G2 = 8 with df = 3 gives 4 - 2.236 = 1.764.
  const float z = std::clamp(std::sqrt(2.0f * g2) - std::sqrt(2.0f * df - 1.0f), -10.0f, 10.0f);
  return static_cast<float>(normal_upper_tail(z));
}

DomainScore DOMSCR(float theta, float se, const DomainItems& domain,
                   std::span<const float> weights, common::Metric metric) {
  const std::size_t nd = domain.slope.size();
  assert(domain.intercept.size() >= nd && domain.asymptote.size() >= nd && weights.size() >= nd);
  const double d = metric == common::Metric::Normal ? 1.7 : 1.0;
  double score = 0.0;
  double s = 0.0;
  for (std::size_t j = 0; j < nd; ++j) {
    const double a = domain.slope[j];
    const double g = domain.asymptote[j];
    const double ps = common::logistic_of(a * theta + domain.intercept[j], metric);
    const double p = g + (1.0 - g) * ps;
    score += weights[j] * p;
    // The slope of p without D: a = 1, g = 0.2, ps = 0.5 and weight 1 add 0.2. D enters once, in
    // out.se.
    s += (1.0 - ps) * (1.0 - g) * weights[j] * a * ps;
  }
  DomainScore out;
  out.score = 100.0 * score;
  if (se == kUnscored) {
    out.se_empty = true;
  } else {
    out.se = d * 100.0 * se * s;
  }
  return out;
}

}  // namespace kvq::p3
