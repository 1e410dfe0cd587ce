#include "three/scoring/ml_scoring.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "common/kernels/point_sums.h"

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

// After the steps: the standard error from the information, which the
// caller took at the score.  One too wide for its field is not available.
void finish(const LaneState& st, NewtonScore& out) {
  out.theta = st.theta;
  if (st.info_known && st.info < 0.0f) {
    out.se = 1.0f / std::sqrt(-st.info);
    if (!(out.se <= kWidestSe)) {
      out.se = kUnscored;
      out.flag = true;
    }
  } else {
    out.flag = true;
  }
}

// The lanes still stepping, by their places in the call, and those whose
// steps ended with a score that still needs its information.
struct Lanes {
  std::array<LaneState, kNewtonLanes> st;
  std::array<std::size_t, kNewtonLanes> active{};
  std::size_t nactive = 0;
  std::array<std::size_t, kNewtonLanes> settled{};
  std::size_t nsettled = 0;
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

// The logits z of every item and lane in ls.active at its score, and in `e`
// the exponentials of their negatives (times the metric factor), all at once.
void item_logits(ItemParams items, const NewtonOptions& common_opt, const Lanes& ls,
                 std::vector<double>& z, std::vector<double>& e) {
  const std::size_t n = items.size();
  const std::size_t m = ls.nactive;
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
}

// The response function without its asymptote, from the logit and the
// exponential (exp_above gives 0 for a logit without a number: keep it so).
double base_probability(double z, double e) { return std::isnan(z) ? z : 1.0 / (1.0 + e); }

// The expected information of an item over (D a)^2 and tried.
double expected_term(bool three_param, double g, double ps) {
  if (!three_param) return ps * (1.0 - ps);
  const double p = g + (1.0 - g) * ps;
  return (1.0 - g) * ps * (1.0 - ps) * ps / p;
}

// Tukey's biweight on the logit before the metric factor: items whose
// |a theta + c| reaches 4 drop out.
float biweight(double z) {
  const auto u = static_cast<float>((z / 4.0) * (z / 4.0));
  return u <= 1.0f ? (1.0f - u) * (1.0f - u) : 0.0f;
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
  item_logits(items, common_opt, ls, z, e);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = items.slope[i];
    const double g = items.asymptote[i];
    for (std::size_t q = 0; q < m; ++q) {
      LaneState& s = ls.st[ls.active[q]];
      const NewtonLane& ln = lanes[ls.active[q]];
      const std::size_t at = i * m + q;
      const double ps = base_probability(z[at], e[at]);
      double j;
      double kk = expected_term(three_param, g, ps);
      double obs;  // minus the second derivative of the item's log likelihood, over tried
      if (three_param) {
        const double p = g + (1.0 - g) * ps;
        j = ps * (ln.right[i] / p - ln.tried[i]);
        obs = ps * (1.0 - ps) * ((1.0 - g) * ps * ln.right[i] / (p * p) - ln.right[i] / p +
                                 ln.tried[i]);
      } else {
        j = ln.right[i] - ps * ln.tried[i];
        obs = kk * ln.tried[i];
      }
      if (common_opt.biweight) {
        const float w = biweight(z[at]);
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

// The information alone (as item_sums sums it) of every lane in ls.active at
// its score.
void item_information(ItemParams items, bool three_param, std::span<const NewtonLane> lanes,
                      const NewtonOptions& common_opt, Lanes& ls) {
  thread_local std::vector<double> z, e;
  for (std::size_t q = 0; q < ls.nactive; ++q) ls.st[ls.active[q]].info = ls.st[ls.active[q]].info0;
  item_logits(items, common_opt, ls, z, e);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double a = items.slope[i];
    const double g = items.asymptote[i];
    for (std::size_t q = 0; q < ls.nactive; ++q) {
      LaneState& s = ls.st[ls.active[q]];
      const std::size_t at = i * ls.nactive + q;
      double kk = expected_term(three_param, g, base_probability(z[at], e[at]));
      if (common_opt.biweight) kk *= biweight(z[at]);
      s.info = static_cast<float>(s.info - a * a * kk * lanes[ls.active[q]].tried[i] * s.d * s.d);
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
      ls.settled[ls.nsettled++] = l;
      continue;
    }
    ls.active[kept++] = l;
  }
  ls.nactive = kept;
}

// The steps of the lanes in ls.active up to the iteration limit; then the
// information of every lane that ended with a score (converged, or still
// stepping at the limit and counted as not converged) is taken at that
// score for its standard error.
void run_lanes(ItemParams items, bool three_param, std::span<const NewtonLane> lanes,
               const NewtonOptions& common_opt, Lanes& ls, std::span<NewtonScore> out) {
  ls.nsettled = 0;
  for (int k = 1; k <= common_opt.iteration_limit && ls.nactive > 0; ++k) {
    item_sums(items, three_param, lanes, common_opt, ls);
    take_steps(ls, out);
  }
  for (std::size_t q = 0; q < ls.nactive; ++q) {
    out[ls.active[q]].converged = false;
    ls.settled[ls.nsettled++] = ls.active[q];
  }
  ls.active = ls.settled;
  ls.nactive = ls.nsettled;
  if (ls.nactive == 0) return;
  item_information(items, three_param, lanes, common_opt, ls);
  for (std::size_t q = 0; q < ls.nactive; ++q) finish(ls.st[ls.active[q]], out[ls.active[q]]);
}

// ---- the best score within the bounds (three-parameter model) -----------
//
// Under the three-parameter model the likelihood may have several modes, and
// the steps find the one nearest their start.  The log likelihood (plus the
// log prior for MAP) is therefore also taken on a grid over the bounds, fine
// enough for the steepest item (a step moves its logit by 0.5 at most; 32 to
// 512 steps): from the highest hills of the grid (their tops estimated by
// parabolas) that lie higher than the score found, the steps start again,
// and the highest score is returned.  (The logs at the points, which depend
// on the items and the bounds alone, are kept from one call to the next.)

constexpr int kFewestSteps = 32, kMostSteps = 512;
constexpr double kLogitStep = 0.5;
// A hill must lie this much higher to start the steps again.
constexpr double kHigher = 1.0e-3;

// log P and log Q = log (1 - P) of an item at theta, as the steps take P.
void item_logs(ItemParams items, std::size_t i, double theta, common::Metric metric,
               double& log_p, double& log_q) {
  const double z = items.slope[i] * theta + items.intercept[i];
  const double ps = 1.0 / (1.0 + std::exp(-limited_logit(z, metric)));
  const double g = items.asymptote[i];
  log_p = std::log(g + (1.0 - g) * ps);
  log_q = std::log((1.0 - g) * (1.0 - ps));
}

// The log prior of MAP at theta (0 for ML).
double log_prior(const NewtonOptions& opt, double theta) {
  return opt.map ? -0.5 * (theta - opt.mu) * (theta - opt.mu) / (opt.sigma * opt.sigma) : 0.0;
}

// The value the steps climb, at theta.  Responses of one try, right or
// wrong, multiply their probabilities, eight at a time (each is at least
// exp(-kLogitLimit) times its asymptote's complement), before the log.
double climbed_value(ItemParams items, const NewtonLane& ln, double theta) {
  thread_local std::vector<double> e;
  const std::size_t n = items.size();
  e.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    e[i] = -limited_logit(items.slope[i] * theta + items.intercept[i], ln.opt.metric);
  }
  common::exp_above(e.data(), 0, static_cast<int>(n), kAlwaysExp);
  double v = log_prior(ln.opt, theta), product = 1.0;
  int factors = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ps = 1.0 / (1.0 + e[i]);
    const double g = items.asymptote[i];
    const double p = g + (1.0 - g) * ps, q = (1.0 - g) * (1.0 - ps);
    if (ln.tried[i] == 1.0f && (ln.right[i] == 0.0f || ln.right[i] == 1.0f)) {
      product *= ln.right[i] == 1.0f ? p : q;
      if (++factors == 8) {
        v += std::log(product);
        product = 1.0;
        factors = 0;
      }
    } else if (ln.tried[i] != 0.0f) {
      v += ln.right[i] * std::log(p) + (ln.tried[i] - ln.right[i]) * std::log(q);
    }
  }
  return v + std::log(product);
}

// The grid of one test and one pair of bounds: the points, then log P and
// log Q of every item at every point.
struct ValueGrid {
  std::vector<double> intercept, slope, asymptote;
  float lower = 0.0f, upper = 0.0f;
  common::Metric metric = common::Metric::Logistic;
  std::vector<double> points, log_p, log_q;  // item i, point k at i * points + k

  bool holds(ItemParams items, float lo, float hi, common::Metric m) const {
    return lo == lower && hi == upper && m == metric &&
           std::ranges::equal(items.intercept, intercept) && std::ranges::equal(items.slope, slope) &&
           std::ranges::equal(items.asymptote, asymptote);
  }
  void build(ItemParams items, float lo, float hi, common::Metric m) {
    intercept.assign(items.intercept.begin(), items.intercept.end());
    slope.assign(items.slope.begin(), items.slope.end());
    asymptote.assign(items.asymptote.begin(), items.asymptote.end());
    lower = lo;
    upper = hi;
    metric = m;
    const std::size_t n = items.size();
    double steepest = 0.0;
    for (double a : items.slope) steepest = std::max(steepest, std::fabs(a));
    const double width = (static_cast<double>(hi) - lo) * steepest *
                         (m == common::Metric::Normal ? common::metric_factor<double>(m) : 1.0);
    const int steps = std::isfinite(width) ? static_cast<int>(std::clamp(
                                                 std::ceil(width / kLogitStep), double{kFewestSteps},
                                                 double{kMostSteps}))
                                           : kMostSteps;
    points.resize(static_cast<std::size_t>(steps) + 1);
    log_p.resize(points.size() * n);
    log_q.resize(points.size() * n);
    for (int k = 0; k <= steps; ++k) {
      const double x = k == steps ? hi : lo + (static_cast<double>(hi) - lo) * k / steps;
      points[static_cast<std::size_t>(k)] = x;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i * points.size() + static_cast<std::size_t>(k);
        item_logs(items, i, x, m, log_p[at], log_q[at]);
      }
    }
  }
};

// The grid of the items and bounds: one kept from an earlier call (a few
// tests and groups take turns), else built.
const ValueGrid& grid_for(ItemParams items, float lower, float upper, common::Metric metric) {
  constexpr std::size_t kKept = 16;
  thread_local std::vector<ValueGrid> kept;
  thread_local std::size_t next = 0;
  for (const ValueGrid& g : kept) {
    if (g.holds(items, lower, upper, metric)) return g;
  }
  if (kept.size() < kKept) {
    kept.emplace_back();
    kept.back().build(items, lower, upper, metric);
    return kept.back();
  }
  ValueGrid& g = kept[next];
  next = (next + 1) % kKept;
  g.build(items, lower, upper, metric);
  return g;
}

// A hill of the grid's values: where its top is estimated to lie, and how
// high; its highest point of the grid and the two beside it, and the value
// at that point.
struct Hill {
  double at = 0.0, top = -std::numeric_limits<double>::infinity();
  double from = 0.0, to = 0.0, point = -std::numeric_limits<double>::infinity();
  double point_at = 0.0;  // the grid point of `point`
  // Whether the hill lies higher than a score of value `found` at theta: a
  // hill around the score must show a point of the grid that is higher (its
  // parabola would otherwise tell again of the hill the score stands on).
  bool higher(double theta, double found, double margin) const {
    const bool around = from <= theta && theta <= to;
    return (around ? point : top) > found + margin;
  }
};
// The hills from which the steps may start again, highest first.
constexpr std::size_t kTries = 3;
using Hills = std::array<Hill, kTries>;

// Keeps `h` among the highest hills, highest first.
void keep_hill(Hills& hills, Hill h) {
  for (Hill& kept : hills) {
    if (h.top > kept.top) std::swap(h, kept);
  }
}

// The highest hills of the grid for one lane.  Each hill has its top
// estimated by the parabola through its highest point and the two beside
// it (a hill narrower than the grid's step may hide its top between two
// points); the ends of the grid count as they are.
Hills highest_hills(ItemParams items, const NewtonLane& ln, const ValueGrid& grid) {
  const std::size_t np = grid.points.size();
  std::array<double, kMostSteps + 1> v{};
  // Responses of one try each, right or wrong (the common case), add one
  // column of logs per item; other values weigh both.
  thread_local std::vector<const double*> column;
  column.clear();
  bool whole = true;
  for (std::size_t i = 0; i < items.size() && whole; ++i) {
    const double* lp = grid.log_p.data() + i * np;
    const double* lq = grid.log_q.data() + i * np;
    if (ln.tried[i] == 0.0f) continue;
    whole = ln.tried[i] == 1.0f && (ln.right[i] == 0.0f || ln.right[i] == 1.0f);
    column.push_back(ln.right[i] == 1.0f ? lp : lq);
  }
  if (whole) {
    common::sum_columns(column.data(), static_cast<int>(column.size()), 0, static_cast<int>(np),
                        v.data());
  } else {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const double r = ln.right[i], w = ln.tried[i] - ln.right[i];
      const double* lp = grid.log_p.data() + i * np;
      const double* lq = grid.log_q.data() + i * np;
      for (std::size_t k = 0; k < np; ++k) v[k] += r * lp[k] + w * lq[k];
    }
  }
  if (ln.opt.map) {
    for (std::size_t k = 0; k < np; ++k) v[k] += log_prior(ln.opt, grid.points[k]);
  }
  Hills hills;
  const double* x = grid.points.data();
  if (v[0] > v[1]) keep_hill(hills, {x[0], v[0], x[0], x[1], v[0], x[0]});
  if (v[np - 1] > v[np - 2]) {
    keep_hill(hills, {x[np - 1], v[np - 1], x[np - 2], x[np - 1], v[np - 1], x[np - 1]});
  }
  const double h = x[1] - x[0];
  for (std::size_t k = 1; k + 1 < np; ++k) {
    if (v[k] < v[k - 1] || v[k] < v[k + 1]) continue;
    const double bend = v[k - 1] - 2.0 * v[k] + v[k + 1];
    Hill hill{x[k], v[k], x[k - 1], x[k + 1], v[k], x[k]};
    if (bend < 0.0) {
      hill.at += 0.5 * h * (v[k - 1] - v[k + 1]) / bend;
      hill.top -= (v[k - 1] - v[k + 1]) * (v[k - 1] - v[k + 1]) / (8.0 * bend);
    }
    keep_hill(hills, hill);
  }
  return hills;
}

// The lanes in ls.active, each at its score s.theta: their standard errors
// there, in `out`, as the steps' end gives them.
void settle_at(ItemParams items, std::span<const NewtonLane> lanes, const NewtonOptions& common_opt,
               Lanes& ls, std::span<NewtonScore> out) {
  if (ls.nactive == 0) return;
  item_information(items, true, lanes, common_opt, ls);
  for (std::size_t q = 0; q < ls.nactive; ++q) {
    LaneState& s = ls.st[ls.active[q]];
    s.info_known = true;
    NewtonScore& o = out[ls.active[q]];
    o = NewtonScore{};
    o.flag = s.theta <= s.lower || s.theta >= s.upper;
    finish(s, o);
    // At a bound the score ran off the scale: no standard error.
    if (o.flag) o.se = kUnscored;
  }
}

// Every lane scored is compared with the hills of the grid: from each hill
// (highest first) whose top lies higher than the best score so far, the
// steps start again within the hill (between the grid's points beside its
// highest), and the highest score is kept.  A score still below the
// grid's highest point (steps that found no top within the hill) gives way
// to that point, so that no point of the grid lies higher than the score.
void best_within_bounds(ItemParams items, std::span<const NewtonLane> lanes,
                        const NewtonOptions& common_opt, Lanes& ls, std::span<NewtonScore> out) {
  if (common_opt.iteration_limit < 1) return;
  std::array<NewtonScore, kNewtonLanes> best{};
  std::array<double, kNewtonLanes> best_value{};
  std::array<Hills, kNewtonLanes> hills{};
  const ValueGrid* grid = nullptr;
  for (std::size_t l = 0; l < lanes.size(); ++l) {
    if (lanes[l].tried_count == 0) continue;
    best[l] = out[l];
    best_value[l] = climbed_value(items, lanes[l], out[l].theta);
    // The lanes mostly share their bounds: the grid is looked up again only
    // for other bounds.
    const LaneState& s = ls.st[l];
    if (grid == nullptr || grid->lower != s.lower || grid->upper != s.upper ||
        grid->metric != lanes[l].opt.metric) {
      grid = &grid_for(items, s.lower, s.upper, lanes[l].opt.metric);
    }
    hills[l] = highest_hills(items, lanes[l], *grid);
  }
  for (std::size_t t = 0; t < kTries; ++t) {
    ls.nactive = 0;
    for (std::size_t l = 0; l < lanes.size(); ++l) {
      if (lanes[l].tried_count == 0 ||
          !hills[l][t].higher(best[l].theta, best_value[l], kHigher)) {
        continue;
      }
      LaneState& s = ls.st[l];
      const Hill& hill = hills[l][t];
      out[l] = NewtonScore{};
      s.theta = static_cast<float>(hill.at);
      s.info_known = false;
      s.below = static_cast<float>(hill.from);
      s.above = static_cast<float>(hill.to);
      ls.active[ls.nactive++] = l;
    }
    if (ls.nactive == 0) continue;
    const std::array<std::size_t, kNewtonLanes> again = ls.active;
    const std::size_t nagain = ls.nactive;
    run_lanes(items, true, lanes, common_opt, ls, out);
    for (std::size_t q = 0; q < nagain; ++q) {
      const std::size_t l = again[q];
      const double value = climbed_value(items, lanes[l], out[l].theta);
      if (value > best_value[l]) {
        best[l] = out[l];
        best_value[l] = value;
      }
    }
  }
  ls.nactive = 0;
  for (std::size_t l = 0; l < lanes.size(); ++l) {
    if (lanes[l].tried_count == 0) continue;
    out[l] = best[l];
    const Hill& top = *std::ranges::max_element(hills[l], {}, &Hill::point);
    const auto at = static_cast<float>(top.point_at);
    // The grid's value first (its logs are kept), then the point's own.
    if (top.point > best_value[l] && climbed_value(items, lanes[l], at) > best_value[l]) {
      ls.st[l].theta = at;
      ls.active[ls.nactive++] = l;
    }
  }
  settle_at(items, lanes, common_opt, ls, out);
}

}  // namespace

void NEWTSC_lanes(ItemParams items, bool three_param, std::span<NewtonLane> lanes,
                  std::span<NewtonScore> out) {
  assert(lanes.size() <= kNewtonLanes && out.size() >= lanes.size());
  Lanes ls;
  start_lanes(items, three_param, lanes, out, ls);
  if (ls.nactive == 0) return;
  const NewtonOptions& common_opt = lanes[ls.active[0]].opt;
  run_lanes(items, three_param, lanes, common_opt, ls, out);
  // The biweight's steps climb no likelihood: they keep their score.
  if (three_param && !common_opt.biweight) best_within_bounds(items, lanes, common_opt, ls, out);
}

}  // namespace kvq::p3
