#include "common/kernels/irt.h"

#include <cassert>
#include <cmath>

namespace kvq::common {

void LINPRD(int code, int g, int n, std::span<const double> v, std::span<const double> xg,
            double& d) {
  switch (code) {
    case 0:
      assert(!v.empty());
      d = v[0];
      break;
    case 1:
    case 3:
      assert(n <= 0 || (static_cast<std::size_t>(n) <= v.size() &&
                        static_cast<std::size_t>(n) <= xg.size()));
      d = 0.0;
      for (int k = 0; k < n; ++k) d += xg[k] * v[k];
      break;
    case 2:
      assert(g >= 1 && static_cast<std::size_t>(g) <= v.size());
      d = v[g - 1];
      break;
    default:
      break;
  }
}

void log_pq_column(double a, double d, double c, bool with_asymptote, Metric metric,
                   std::span<const double> x, std::span<double> ln_p, std::span<double> ln_q) {
  assert(ln_p.size() >= x.size() && ln_q.size() >= x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double ps = logistic_of(a * x[k] + d, metric);
    const double p = with_asymptote ? c + (1.0 - c) * ps : ps;
    ln_p[k] = std::log(p);
    ln_q[k] = std::log(with_asymptote ? three_pl_q(c, ps, p) : 1.0 - ps);
  }
}

namespace {

struct Proportion {
  float p;      // proportion right
  float total;  // the total tried it was taken over
};

// The proportion right, with an extreme score moved inside by adding
// `add_right` of `add_tried`, and raised to c + 0.5/total when it is at or
// below the chance level c.
Proportion corrected_proportion(float t, float r, float c, bool extreme, float add_tried,
                                float add_right) {
  if (extreme) {
    t += add_tried;
    r += add_right;
  }
  float p = r / t;
  if (p <= c) p = c + 0.5f / t;
  return {p, t};
}

}  // namespace

ProvisionalAbility THSTRT(float a, float b, float c, float v, float t, float r, Metric metric) {
  // Scores at or beyond the ends of the scale have no finite logit: move them
  // inside before taking it.
  const bool extreme = r <= c || r >= t;

  const float p = corrected_proportion(t, r, c, extreme, 0.1f, 0.05f).p;

  // Spread of the normal ogive of the whole test: the item's own spread
  // 1/(D a) combined with the spread of the item locations.
  const float dm = metric == Metric::Normal ? kNormalMetricFactor : 1.0f;
  const float da = dm * a;
  const float s = std::sqrt(1.0f / (da * da) + v / (dm * dm));
  const float k = 1.0f / s;

  ProvisionalAbility out{};
  out.theta = b - s * std::log((1.0f - p) / (p - c));

  const auto [p2, t2] = corrected_proportion(t, r, c, extreme, 1.0f, 0.5f);
  const float h = k * (p2 - c) / (1.0f - c);
  out.var = p2 / ((1.0f - p2) * (h * h) * t2);
  return out;
}

WeightRange TRIMQ(std::span<const double> w) {
  constexpr double kCarriesWeight = 0.00001;
  WeightRange range{1, 0};
  for (std::size_t i = w.size(); i > 0; --i) {
    if (w[i - 1] >= kCarriesWeight) {
      range.last = static_cast<int>(i);
      break;
    }
  }
  for (int i = 1; i <= range.last; ++i) {
    if (w[i - 1] >= kCarriesWeight) {
      range.first = i;
      break;
    }
  }
  return range;
}

void NORMW(std::span<double> w, NormwScaling scaling) {
  if (w.empty()) return;
  double sum = 0.0;
  for (double x : w) sum += x;
  if (sum == 0.0) sum = 1.0;
  if (scaling == NormwScaling::ByReciprocal) {
    const double f = 1.0 / sum;
    for (double& x : w) x *= f;
  } else {
    for (double& x : w) x /= sum;
  }
}

}  // namespace kvq::common
