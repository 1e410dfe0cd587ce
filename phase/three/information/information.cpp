#include "three/information/information.h"

#include <algorithm>
#include <cmath>

namespace kvq::p3 {

namespace {

constexpr double kLimit = 36.0;

double limited(double z) { return std::clamp(z, -kLimit, kLimit); }

// The pieces of the information at one point: P*, P*(1 - P*), exp(-z) of
// the limited z, and L = P*/P (1 for a two-parameter item).
struct InfoParts {
  double p, pq, ez, l;
};

InfoParts info_parts(double a, double b, double c, double d, double theta) {
  double z = d * a * (theta - b);
  InfoParts r{};
  r.p = PLOGIS(z);
  r.pq = r.p * (1.0 - r.p);
  r.ez = std::exp(-z);
  r.l = 1.0;
  if (c > kNoAsymptote) {
    double u = z - std::log(c);
    r.l = PLOGIS(u);
  }
  return r;
}

}  // namespace

double PLOGIS(double& z) {
  z = limited(z);
  return 1.0 / (1.0 + std::exp(-z));
}

double PQLOGS(double& z) {
  const double p = PLOGIS(z);
  return p * (1.0 - p);
}

double ITINFO(double a, double b, double c, double d, double theta) {
  const double s = d * a;
  const InfoParts q = info_parts(a, b, c, d, theta);
  double info = s * s * q.pq;
  if (c > kNoAsymptote) info *= (1.0 - c) * q.l;
  return info;
}

Population population_quadrature(double mean, double sd) {
  Population pop;
  pop.mean = mean;
  pop.sd = sd;
  double sum = 0.0;
  for (int j = 1; j <= 41; ++j) {
    const double u = 0.2 * j - 4.2;
    pop.x[j - 1] = mean + sd * u;
    pop.w[j - 1] = std::exp(-u * u / 2.0);
    sum += pop.w[j - 1];
  }
  for (double& w : pop.w) w /= sum;
  return pop;
}

double theta_max_information(double a, double b, double c, double d) {
  if (c < kNoAsymptote) return b;
  const double r = std::sqrt(1.0 + 8.0 * c);
  return b + std::log((1.0 + r) / 2.0) / (d * a);
}

std::array<double, 3> gradient_theta_max(double a, double b, double c, double d) {
  if (c < kNoAsymptote) return {0.0, 1.0, 0.0};
  const double s = d * a;
  const double r = std::sqrt(1.0 + 8.0 * c);
  const double t = theta_max_information(a, b, c, d);
  // d ln((1 + r)/2)/dc = (dr/dc)/(1 + r) with dr/dc = 4/r.
  return {-(t - b) / a, 1.0, 4.0 / (s * r * (1.0 + r))};
}

std::array<double, 3> gradient_info_max(double a, double b, double c, double d) {
  const double s = d * a;
  if (c < kNoAsymptote) return {d * d * a / 2.0, 0.0, 0.0};
  const double t = theta_max_information(a, b, c, d);
  const InfoParts q = info_parts(a, b, c, d, t);
  const double info = s * s * q.pq * (1.0 - c) * q.l;
  // I = s^2 P*(1 - P*) (1 - c) L(c) with L = 1/(1 + c exp(-z)), so that
  // d[(1 - c) L]/dc = -L - (1 - c) exp(-z) L^2.  The slope enters through
  // s^2 and through z, whose term vanishes at the maximum; the threshold
  // only through z.
  const double di_dc = -s * s * q.pq * q.l * (1.0 + (1.0 - c) * q.ez * q.l);
  return {2.0 * info / a, 0.0, di_dc};
}

std::optional<double> delta_se(const std::array<double, 3>& g, const ItemCovariance& s) {
  auto at = [&](int i, int j) {  // 0-based (i, j) of the packed matrix
    if (i < j) std::swap(i, j);
    return s[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
  };
  double v = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) v += g[i] * at(i, j) * g[j];
  if (!(v >= 0.0) || !std::isfinite(v)) return std::nullopt;
  return std::sqrt(v);
}

double theta_max_effectiveness(double a, double b, double c, double d, double mean, double sd,
                               double start) {
  const double s = d * a;
  const double var = sd * sd;
  double t = start;
  for (int it = 0; it < 10; ++it) {
    const InfoParts q = info_parts(a, b, c, d, t);
    // ln I = const + ln P* + ln(1 - P*) + ln L: its derivative in theta is
    // s (1 - 2P*) + s (1 - L), its second -2 s^2 P*(1 - P*) - s^2 L (1 - L).
    const double g = s * (1.0 - 2.0 * q.p) + s * (1.0 - q.l) + (mean - t) / var;
    const double h = -2.0 * s * s * q.pq - s * s * q.l * (1.0 - q.l) - 1.0 / var;
    double step = -g / h;
    if (std::abs(step) > 0.2 * sd) step = std::copysign(0.1 * sd, step);
    t += step;
    if (std::abs(step) <= 1.0e-4) break;
  }
  return t;
}

ItemInfoStats item_information(double a, double b, double c, double d, const ItemCovariance& cov,
                               const Population* pop) {
  ItemInfoStats st;
  if (a == 0.0) {
    // No slope, no information: nothing has a maximum or a point.
    st.theta_max = b;
    st.se_theta_max = st.se_info_max = std::nullopt;
    if (pop != nullptr) {
      st.theta_effective = pop->mean;
      st.reliability = std::nullopt;
    }
    return st;
  }
  st.theta_max = theta_max_information(a, b, c, d);
  if (c < kNoAsymptote) {
    st.se_theta_max = cov[2] >= 0.0 ? std::optional<double>(std::sqrt(cov[2])) : std::nullopt;
  } else {
    st.se_theta_max = delta_se(gradient_theta_max(a, b, c, d), cov);
  }
  st.info_max = ITINFO(a, b, c, d, st.theta_max);
  st.se_info_max = delta_se(gradient_info_max(a, b, c, d), cov);
  if (pop == nullptr) return st;

  double best = -1.0e-69, at = pop->x[0];
  for (std::size_t j = 0; j < pop->x.size(); ++j) {
    const double e = pop->w[j] * ITINFO(a, b, c, d, pop->x[j]);
    st.average_info += e;
    if (e > best) {
      best = e;
      at = pop->x[j];
    }
  }
  const double var = pop->sd * pop->sd;
  st.reliability = st.average_info > 0.0
                       ? std::optional<double>(var / (var + 1.0 / st.average_info))
                       : std::nullopt;
  st.theta_effective = theta_max_effectiveness(a, b, c, d, pop->mean, pop->sd, at);
  const double u = pop->mean - st.theta_effective;
  st.effectiveness =
      0.3989 * std::exp(-u * u / (2.0 * var)) * ITINFO(a, b, c, d, st.theta_effective) / pop->sd;
  return st;
}

double curve_theta(double mean, double sd, int k) {
  return mean + sd * (-4.0 + static_cast<double>(k - 1) / 8.0);
}

}  // namespace kvq::p3
