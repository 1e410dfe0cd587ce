#include "three/ml_scoring.h"

#include <cassert>
#include <cmath>

namespace kvq::p3 {

namespace {

// Raises the right values of an examinee scoring at or below chance, so that
// the likelihood has a finite maximum under the three-parameter model.
void raise_to_chance(ItemParams items, std::span<const float> tried, std::span<float> right) {
  float r = 0.0f;
  float c = 0.0f;
  for (std::size_t i = 0; i < items.size(); ++i) {
    r += right[i];
    c = static_cast<float>(c + tried[i] * items.asymptote[i]);
  }
  // Without an asymptote there is no chance level to fall below (and C = 0
  // would divide by zero).
  if (c <= 0.0f || r > c) return;
  for (std::size_t i = 0; i < items.size(); ++i)
    right[i] = static_cast<float>(tried[i] * items.asymptote[i] + right[i] / c);
}

}  // namespace

NewtonScore NEWTSC(ItemParams items, bool three_param, std::span<const float> tried,
                   std::span<float> right, const NewtonOptions& opt, int tried_count,
                   float theta0) {
  assert(tried.size() >= items.size() && right.size() >= items.size());
  NewtonScore out;
  out.theta = theta0;
  if (tried_count == 0) {
    out.theta = kUnscored;
    out.flag = true;
    return out;
  }
  if (!opt.map && three_param) raise_to_chance(items, tried, right);

  const double d = opt.metric == common::Metric::Normal ? 1.7 : 1.0;
  const double var = opt.sigma * opt.sigma;
  const float lower = static_cast<float>(opt.mu - 4.0 * opt.sigma);
  const float upper = static_cast<float>(opt.mu + 4.0 * opt.sigma);
  const float info0 = opt.map ? static_cast<float>(-1.0 / var) : 0.0f;

  float theta = theta0;
  float info = 0.0f;  // minus the information, from the last pass over the items
  bool info_known = false;
  float previous = 2.0e10f;
  for (int k = 1; k <= opt.iteration_limit; ++k) {
    info = info0;
    float grad = opt.map ? static_cast<float>((opt.mu - theta) / var) : 0.0f;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const double a = items.slope[i];
      const double z = a * theta + items.intercept[i];
      const double ps = common::logistic_of(z, opt.metric);
      double j;
      double kk;
      if (three_param) {
        const double g = items.asymptote[i];
        const double p = g + (1.0 - g) * ps;
        j = ps * (right[i] / p - tried[i]);
        kk = (1.0 - g) * ps * (1.0 - ps) * ps / p;
      } else {
        j = right[i] - ps * tried[i];
        kk = ps * (1.0 - ps);
      }
      if (opt.biweight) {
        // Tukey's biweight on the logit before the metric factor: items whose
        // |a theta + c| reaches 4 drop out.
        const auto u = static_cast<float>((z / 4.0) * (z / 4.0));
        const float w = u <= 1.0f ? (1.0f - u) * (1.0f - u) : 0.0f;
        j *= w;
        kk *= w;
      }
      grad = static_cast<float>(grad + d * j * a);
      info = static_cast<float>(info - a * a * kk * tried[i] * d * d);
    }
    info_known = true;
    if (info == 0.0f) break;

    float step = grad / std::fabs(info);
    if (std::fabs(step) > std::fabs(previous))
      step = step * 0.5f * std::fabs(previous) / std::fabs(step);
    theta += step;
    out.last_step = step;
    if (std::fabs(step) < 0.0001f * std::fabs(theta)) break;
    previous = step;

    if (k >= 3 && !(theta > lower && theta < upper)) {
      // Running off the scale: hold the score at the bound.  There is no
      // standard error there, and the listing marks the score.
      out.theta = theta <= lower ? lower : upper;
      out.flag = true;
      return out;
    }
  }

  out.theta = theta;
  if (info_known && info < 0.0f) {
    out.se = 1.0f / std::sqrt(-info);
  } else {
    out.flag = true;
  }
  return out;
}

}  // namespace kvq::p3
