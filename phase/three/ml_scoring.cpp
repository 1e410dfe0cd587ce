#include "three/ml_scoring.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "common/point_sums.h"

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
  NewtonLane lane{tried, right, opt, tried_count, theta0};
  NewtonScore out;
  NEWTSC_lanes(items, three_param, {&lane, 1}, {&out, 1});
  return out;
}

namespace {

// Below every logit's negative: exp_above takes the exponential of each.
constexpr double kAlwaysExp = -1.0e300;

// The logit as LOGIST takes it: times the metric factor, held to
// [-kLogitLimit, kLogitLimit].
double limited_logit(double z, common::Metric metric) {
  if (metric == common::Metric::Normal) z *= common::metric_factor<double>(metric);
  return std::clamp(z, -common::kLogitLimit, common::kLogitLimit);
}

// The state of one lane between the passes over the items.
struct LaneState {
  double d = 1.0, var = 1.0;
  float lower = 0.0f, upper = 0.0f, info0 = 0.0f;
  float theta = 0.0f;
  float info = 0.0f;  // minus the information, from the last pass over the items
  float grad = 0.0f;
  float curv = 0.0f;  // the second derivative of the log likelihood (or posterior) there
  bool info_known = false;
  // The mode lies between the highest score whose gradient was positive and
  // the lowest whose gradient was negative.
  float below = -std::numeric_limits<float>::infinity();
  float above = std::numeric_limits<float>::infinity();
};

// After the steps: the standard error from the last pass's information.
void finish(const LaneState& st, NewtonScore& out) {
  out.theta = st.theta;
  if (st.info_known && st.info < 0.0f) {
    out.se = 1.0f / std::sqrt(-st.info);
  } else {
    out.flag = true;
  }
}

// The lanes still stepping, by their places in the call.
struct Lanes {
  std::array<LaneState, kNewtonLanes> st;
  std::array<std::size_t, kNewtonLanes> active{};
  std::size_t nactive = 0;
};

// Every lane's result and state before the first step; a lane with nothing
// tried is left unscored and does not step.
void start_lanes(ItemParams items, bool three_param, std::span<NewtonLane> lanes,
                 std::span<NewtonScore> out, Lanes& ls) {
  for (std::size_t l = 0; l < lanes.size(); ++l) {
    NewtonLane& ln = lanes[l];
    assert(ln.tried.size() >= items.size() && ln.right.size() >= items.size());
    out[l] = NewtonScore{};
    out[l].theta = ln.theta0;
    if (ln.tried_count == 0) {
      out[l].theta = kUnscored;
      out[l].flag = true;
      continue;
    }
    const NewtonOptions& opt = ln.opt;
    if (!opt.map && three_param) raise_to_chance(items, ln.tried, ln.right);
    LaneState& s = ls.st[l];
    s.d = opt.metric == common::Metric::Normal ? 1.7 : 1.0;
    s.var = opt.sigma * opt.sigma;
    s.lower = static_cast<float>(opt.mu - 4.0 * opt.sigma);
    s.upper = static_cast<float>(opt.mu + 4.0 * opt.sigma);
    s.info0 = opt.map ? static_cast<float>(-1.0 / s.var) : 0.0f;
    s.theta = ln.theta0;
    ls.active[ls.nactive++] = l;
  }
}

// The gradient and information of every lane still stepping at its score,
// item by item: the logits of every item and lane first, then their
// exponentials at once.
void item_sums(ItemParams items, bool three_param, std::span<const NewtonLane> lanes,
               const NewtonOptions& common_opt, Lanes& ls) {
  thread_local std::vector<double> z, e;
  const std::size_t n = items.size();
  const std::size_t m = ls.nactive;
  for (std::size_t q = 0; q < m; ++q) {
    LaneState& s = ls.st[ls.active[q]];
    const NewtonOptions& opt = lanes[ls.active[q]].opt;
    s.info = s.info0;
    s.curv = s.info0;
    s.grad = opt.map ? static_cast<float>((opt.mu - s.theta) / s.var) : 0.0f;
  }
  z.resize(n * kNewtonLanes);
  e.resize(n * kNewtonLanes);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t q = 0; q < m; ++q) {
      const std::size_t at = i * m + q;
      z[at] = items.slope[i] * ls.st[ls.active[q]].theta + items.intercept[i];
      e[at] = -limited_logit(z[at], common_opt.metric);
    }
  }
  common::exp_above(e.data(), 0, static_cast<int>(n * m), kAlwaysExp);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = items.slope[i];
    const double g = items.asymptote[i];
    for (std::size_t q = 0; q < m; ++q) {
      LaneState& s = ls.st[ls.active[q]];
      const NewtonLane& ln = lanes[ls.active[q]];
      const std::size_t at = i * m + q;
      // (exp_above gives 0 for a logit without a number: keep it so.)
      const double ps = std::isnan(z[at]) ? z[at] : 1.0 / (1.0 + e[at]);
      double j;
      double kk;
      double obs;  // minus the second derivative of the item's log likelihood, over tried
      if (three_param) {
        const double p = g + (1.0 - g) * ps;
        j = ps * (ln.right[i] / p - ln.tried[i]);
        kk = (1.0 - g) * ps * (1.0 - ps) * ps / p;
        obs = ps * (1.0 - ps) * ((1.0 - g) * ps * ln.right[i] / (p * p) - ln.right[i] / p +
                                 ln.tried[i]);
      } else {
        j = ln.right[i] - ps * ln.tried[i];
        kk = ps * (1.0 - ps);
        obs = kk * ln.tried[i];
      }
      if (common_opt.biweight) {
        // Tukey's biweight on the logit before the metric factor: items
        // whose |a theta + c| reaches 4 drop out.
        const auto u = static_cast<float>((z[at] / 4.0) * (z[at] / 4.0));
        const float w = u <= 1.0f ? (1.0f - u) * (1.0f - u) : 0.0f;
        j *= w;
        kk *= w;
        obs *= w;
      }
      s.grad = static_cast<float>(s.grad + s.d * j * a);
      s.info = static_cast<float>(s.info - a * a * kk * ln.tried[i] * s.d * s.d);
      s.curv = static_cast<float>(s.curv - a * a * obs * s.d * s.d);
    }
  }
}

// The score after the step from s.theta: Newton's where the curve is
// concave, else along the gradient by the information; a step that would
// leave the interval known to hold the mode goes to its middle instead.
// A zero gradient stays where it is.
float next_score(LaneState& s) {
  if (s.grad > 0.0f) {
    if (s.theta >= s.above) s.above = std::numeric_limits<float>::infinity();
    s.below = std::max(s.below, s.theta);
  } else if (s.grad < 0.0f) {
    if (s.theta <= s.below) s.below = -std::numeric_limits<float>::infinity();
    s.above = std::min(s.above, s.theta);
  } else {
    return s.theta;
  }
  const float slope = s.curv < 0.0f ? s.curv : s.info;
  const float next = s.theta + s.grad / std::fabs(slope);
  const bool passes = s.grad > 0.0f ? !(next < s.above) : !(next > s.below);
  return passes ? 0.5f * (s.below + s.above) : next;
}

// One step of every lane still stepping; the lanes that end leave the list.
void take_steps(Lanes& ls, std::span<NewtonScore> out) {
  std::size_t kept = 0;
  for (std::size_t q = 0; q < ls.nactive; ++q) {
    const std::size_t l = ls.active[q];
    LaneState& s = ls.st[l];
    s.info_known = true;
    if (s.info == 0.0f) {
      finish(s, out[l]);
      continue;
    }
    float next = next_score(s);
    if (next != s.theta && !(next > s.lower && next < s.upper)) {
      // A step past mu +/- 4 sigma stops at the bound; one from the bound
      // outwards means the score runs off the scale.  It is held at the
      // bound without a standard error, and the listing marks it.
      const float bound = next <= s.lower ? s.lower : s.upper;
      if (s.theta == bound) {
        out[l].theta = bound;
        out[l].flag = true;
        continue;
      }
      next = bound;
    }
    const float step = next - s.theta;
    s.theta = next;
    out[l].last_step = step;
    if (std::fabs(step) < 0.0001f * std::max(1.0f, std::fabs(s.theta))) {
      finish(s, out[l]);
      continue;
    }
    ls.active[kept++] = l;
  }
  ls.nactive = kept;
}

}  // namespace

void NEWTSC_lanes(ItemParams items, bool three_param, std::span<NewtonLane> lanes,
                  std::span<NewtonScore> out) {
  assert(lanes.size() <= kNewtonLanes && out.size() >= lanes.size());
  Lanes ls;
  start_lanes(items, three_param, lanes, out, ls);
  if (ls.nactive == 0) return;
  const NewtonOptions& common_opt = lanes[ls.active[0]].opt;
  for (int k = 1; k <= common_opt.iteration_limit && ls.nactive > 0; ++k) {
    item_sums(items, three_param, lanes, common_opt, ls);
    take_steps(ls, out);
  }
  // Still stepping at the limit: the score of the last step, counted in
  // the listing as not converged.
  for (std::size_t q = 0; q < ls.nactive; ++q) {
    finish(ls.st[ls.active[q]], out[ls.active[q]]);
    out[ls.active[q]].converged = false;
  }
}

}  // namespace kvq::p3
