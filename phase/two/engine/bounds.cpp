/*
 * Works out the change at which a bound stops a parameter, and solves a step anew for the others
 * once some changes are prescribed. The builders fill a ParamBounds, bound_change reads it and
 * answers NaN where the step may stand, and conditional_step inverts the held block with
 * invert_small. No state is kept between calls, so a caller may try one held set after another.
 */
#include "two/engine/bounds.h"

#include <algorithm>
#include <cmath>

namespace kvq::p2 {

ParamBounds asymptote_bounds(bool zero, double share, double most) {
  ParamBounds b;
  b.lo = 0.0;
  b.lo_open = !zero;
  b.hi = kSearch.asymptote_bound;
  b.share = share;
  b.most = most;
  return b;
}

ParamBounds positive_bounds(double share, double most) {
  ParamBounds b;
  b.lo = 0.0;
  b.lo_open = true;
  b.share = share;
  b.most = most;
  return b;
}

ParamBounds sd_bounds(double sd, double most) {
  ParamBounds b;
  b.lo = kHalfWayToBound * sd;
  b.most = most;
  return b;
}

namespace {

// The change toward one bound at `bound` (`dir` -1 below, +1 above) of x
// whose step d leads that way, or no number where it keeps within.
double toward(double x, double d, double bound, bool open, int dir, const ParamBounds& b) {
  const double reach = x + dir * std::min(std::fabs(d), b.most);
  if (open) {
    const double room = b.share * std::fabs(x - bound);
    if (dir * (reach - bound) >= 0.0 && std::fabs(d) > room) return dir * room;
    return std::nan("");
  }
  // From x = 0.45 with d = 0.2 and an upper bound of 0.5 the change is 0.05. From x = 0.52 the max
  // gives 0, so a value already beyond is not pulled back.
  if (dir * (reach - bound) > 0.0) return dir < 0 ? std::min(0.0, bound - x) : std::max(0.0, bound - x);
  return std::nan("");
}

}  // namespace

double bound_change(double x, double d, const ParamBounds& b) {
  if (d < 0.0) return toward(x, d, b.lo, b.lo_open, -1, b);
  if (d > 0.0) return toward(x, d, b.hi, b.hi_open, 1, b);
  return std::nan("");
}

bool pushed_out(double x, double g, const ParamBounds& b) {
  return (!b.lo_open && x <= b.lo && g < 0.0) || (!b.hi_open && x >= b.hi && g > 0.0);
}

bool invert_small(std::vector<double>& q, std::size_t m) {
  for (std::size_t k = 0; k < m; ++k) {
    const double d = q[k * m + k];
    // Rows are not exchanged, and on false q is left partly reduced.
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    for (std::size_t j = 0; j < m; ++j) q[k * m + j] /= d;
    q[k * m + k] = 1.0 / d;
    for (std::size_t i = 0; i < m; ++i) {
      if (i == k) continue;
      const double f = q[i * m + k];
      for (std::size_t j = 0; j < m; ++j) q[i * m + j] -= f * q[k * m + j];
      // This place now belongs to the inverse, whose entry starts from 0, so what the loop left
      // here is replaced.
      q[i * m + k] = -f / d;
    }
  }
  return true;
}

bool conditional_step(const std::vector<std::vector<double>>& col, const std::vector<std::size_t>& place,
                      const std::vector<std::size_t>& held, const std::vector<double>& target,
                      const std::vector<double>& first, std::vector<double>& step) {
  const std::size_t m = held.size();
  std::vector<double> Q(m * m), r(m);
  for (std::size_t a = 0; a < m; ++a) {
    const std::size_t qa = place[held[a]];
    r[a] = target[a] - first[qa];
    for (std::size_t b = 0; b < m; ++b) Q[a * m + b] = col[held[b]][qa];
  }
  if (!invert_small(Q, m)) return false;
  // Starting from first keeps repeated calls from adding up. With H^-1 = ((2, 1), (1, 2)), first =
  // (3, 1) and the first change held at 1, lambda is -1 and the step (1, 0).
  step = first;
  for (std::size_t a = 0; a < m; ++a) {
    double lambda = 0.0;
    for (std::size_t b = 0; b < m; ++b) lambda += Q[a * m + b] * r[b];
    const std::vector<double>& c = col[held[a]];
    for (std::size_t p = 0; p < step.size() && p < c.size(); ++p) step[p] += c[p] * lambda;
  }
  // The held ones take their changes exactly (the solve's rounding aside).
  for (std::size_t a = 0; a < m; ++a) step[place[held[a]]] = target[a];
  return true;
}

}  // namespace kvq::p2
