#include "three/scoring/eap_scoring.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/kernels/point_sums.h"
#include "common/kernels/posterior_tails.h"

namespace kvq::p3 {

using common::QuadratureRule;

std::span<const double> EapTables::prior_block(const std::vector<double>& v, int t,
                                               int g) const {
  const auto n = static_cast<std::size_t>(nq[t - 1]);
  return std::span<const double>(v).subspan(prior_start[t - 1] + (g - 1) * n, n);
}

std::span<const double> EapTables::table_block(const std::vector<double>& v, int t,
                                               int g) const {
  const auto n = static_cast<std::size_t>(nq[t - 1]) * static_cast<std::size_t>(length[t - 1]);
  return std::span<const double>(v).subspan(table_start[t - 1] + (g - 1) * n, n);
}

namespace {

// Items whose chosen columns are summed at once (a longer test takes the
// general terms).
constexpr std::size_t kColumnsAtOnce = 512;
// A point whose log likelihood is this far or farther below the largest
// gets no weight.
constexpr double kNoWeight = -708.0;

}  // namespace

QuadratureRule eap_prior(const EapPriorSettings& s, std::size_t t, int g) {
  const std::size_t tg = t * static_cast<std::size_t>(s.ngroup) + static_cast<std::size_t>(g);
  const bool moved = t < s.origin.size() && t < s.unit.size();
  const double origin = moved ? s.origin[t] : 0.0, unit = moved ? s.unit[t] : 1.0;
  // A rule of the calibration's scale with its points on the items'.
  auto on_items = [&](QuadratureRule r) {
    if (moved)
      for (double& x : r.points) x = origin + unit * x;
    return r;
  };
  switch (s.kind) {
    case PriorKind::Normal: {
      if (s.ngroup > 1) {
        // The weights of N(pmn, psd) at the points, taken on the
        // calibration's scale where the points are made.
        const double mean = moved ? (s.pmn[tg] - origin) / unit : s.pmn[tg];
        const double sd = moved ? s.psd[tg] / unit : s.psd[tg];
        return on_items(common::normal_prior_quadrature(s.nq[t], mean, sd));
      }
      // One group: a standard normal grid moved and stretched to the prior.
      QuadratureRule r = common::normal_prior_quadrature(s.nq[t], 0.0, 1.0);
      for (double& x : r.points) x = x * s.psd[tg] + s.pmn[tg];
      return r;
    }
    case PriorKind::QuadShared:
      if (s.given.size() != static_cast<std::size_t>(s.ngroup))
        throw std::invalid_argument("EAPSET: one prior distribution per group expected");
      return s.given[static_cast<std::size_t>(g)];
    case PriorKind::Rectangular:
      return on_items(common::rectangular_quadrature(s.nq[0]));
    case PriorKind::QuadPerGroup:
    case PriorKind::Calibration: {
      if (tg >= s.given.size())
        throw std::invalid_argument("EAPSET: a prior distribution per test and group expected");
      QuadratureRule r = s.given[tg];
      if (r.weights.size() != r.points.size())
        throw std::invalid_argument("EAPSET: points and weights differ in number");
      if (s.kind == PriorKind::QuadPerGroup) {
        const auto n = static_cast<std::size_t>(std::max(s.nq[t], 0));
        if (r.points.size() < n)
          throw std::invalid_argument("EAPSET: fewer prior points than NQPT on test " +
                                      std::to_string(t + 1));
        r.points.resize(n);
        r.weights.resize(n);
      }
      return r;
    }
  }
  throw std::invalid_argument("EAPSET: unknown prior kind");
}

EapTables EAPSET(const EapPriorSettings& s, ItemParams items, std::span<const int> three_param,
                 ItemInGroup item_in_group, common::Metric metric) {
  const std::size_t nt = s.length.size();
  assert(s.nq.size() >= nt && three_param.size() >= nt);
  EapTables tab;
  tab.ngroup = s.ngroup;
  tab.length.assign(s.length.begin(), s.length.end());
  tab.nq.resize(nt);
  for (std::size_t t = 0; t < nt; ++t) {
    tab.prior_start.push_back(tab.x.size());
    for (int g = 0; g < s.ngroup; ++g) {
      const QuadratureRule r = eap_prior(s, t, g);
      if (g == 0) {
        tab.nq[t] = static_cast<int>(r.points.size());
      } else if (static_cast<int>(r.points.size()) != tab.nq[t]) {
        throw std::invalid_argument("EAPSET: the groups of test " + std::to_string(t + 1) +
                                    " have priors of different sizes");
      }
      tab.x.insert(tab.x.end(), r.points.begin(), r.points.end());
      tab.w.insert(tab.w.end(), r.weights.begin(), r.weights.end());
    }
  }

  std::size_t size = 0;
  std::size_t marginal = 0;
  for (std::size_t t = 0; t < nt; ++t) {
    tab.table_start.push_back(size);
    tab.marginal_start.push_back(marginal);
    size += static_cast<std::size_t>(tab.nq[t]) * static_cast<std::size_t>(tab.length[t]) *
            static_cast<std::size_t>(s.ngroup);
    marginal += static_cast<std::size_t>(tab.nq[t]);
  }
  tab.log_p.assign(size, 0.0);
  tab.log_q.assign(size, 0.0);

  std::size_t first = 0;
  for (std::size_t t = 0; t < nt; ++t) {
    const auto n = static_cast<std::size_t>(tab.length[t]);
    const std::size_t part = tab.table_start[t];
    const std::size_t part_size = (t + 1 < nt ? tab.table_start[t + 1] : size) - part;
    const auto nqt = static_cast<std::size_t>(tab.nq[t]);
    LOGPQ3(items.subrange(first, n), three_param[t] == 1, s.ngroup, tab.nq[t],
           std::span<const double>(tab.x).subspan(tab.prior_start[t], nqt * s.ngroup),
           item_in_group.subrange(first, n), metric,
           std::span<double>(tab.log_p).subspan(part, part_size),
           std::span<double>(tab.log_q).subspan(part, part_size));
    first += n;
  }
  return tab;
}

void LOGPQ3(ItemParams items, bool three_param, int ngroup, int nq, std::span<const double> x,
            ItemInGroup item_in_group, common::Metric metric, std::span<double> log_p,
            std::span<double> log_q) {
  const std::size_t n = items.size();
  const auto q = static_cast<std::size_t>(nq);
  assert(x.size() >= q * ngroup && log_p.size() >= n * q * ngroup && log_q.size() == log_p.size());
  for (std::size_t j = 0; j < n; ++j) {
    for (int g = 1; g <= ngroup; ++g) {
      const std::size_t at = ((g - 1) * n + j) * q;
      auto lp = log_p.subspan(at, q);
      auto lq = log_q.subspan(at, q);
      if (!item_in_group.presented(j + 1, g)) {
        std::fill(lp.begin(), lp.end(), 0.0);
        std::fill(lq.begin(), lq.end(), 0.0);
        continue;
      }
      common::log_pq_column(items.slope[j], items.intercept[j], items.asymptote[j], three_param,
                            metric, x.subspan((g - 1) * q, q), lp, lq);
    }
  }
}

namespace {

// The points to sum over: all of them, or with the adaptive range those near a
// provisional score (0-based, inclusive).
struct PointRange {
  std::size_t lo;
  std::size_t hi;
};

// Summaries of the items presented to the group, in 4-byte reals: totals
// tried and right, and (for the adaptive range) the tried-weighted sums of
// the thresholds, their squares, the log slopes and the asymptotes.
struct Presented {
  float st = 0.0f, sr = 0.0f, sb = 0.0f, sbb = 0.0f, sla = 0.0f, sg = 0.0f;
};

Presented presented_summaries(ItemParams items, std::span<const float> tried,
                              std::span<const float> right, ItemInGroup item_in_group, int g,
                              int adq) {
  Presented s;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!item_in_group.presented(i + 1, g)) continue;
    s.st += tried[i];
    s.sr += right[i];
    if (adq < 1) continue;  // the others serve the provisional score alone
    const double b = -items.intercept[i] / items.slope[i];
    s.sb = static_cast<float>(s.sb + tried[i] * b);
    s.sbb = static_cast<float>(s.sbb + tried[i] * b * b);
    s.sla = static_cast<float>(s.sla + tried[i] * std::log(std::fabs(items.slope[i])));
    s.sg = static_cast<float>(s.sg + tried[i] * items.asymptote[i]);
  }
  return s;
}

// Every point, or with the adaptive range the points where a provisional
// normal posterior (from the number right on a typical item) carries weight.
PointRange point_range(const Presented& s, std::span<const double> x, std::span<const double> a,
                       const EapOptions& opt, std::span<double> work) {
  const std::size_t nq = x.size();
  if (opt.adq < 1) return {0, nq - 1};
  const float abar = std::exp(s.sla / s.st);
  const float bbar = s.sb / s.st;
  const float gbar = s.sg / s.st;
  const float s2 = (s.sbb - bbar * bbar * s.st) / s.st;
  common::ProvisionalAbility pa = common::THSTRT(abar, bbar, gbar, s2, s.st, s.sr, opt.metric);
  // A small fractional tried total can push the corrected proportion to 1
  // or beyond, where it has no logit: centre on the mean item location.
  if (!std::isfinite(pa.theta) || !std::isfinite(pa.var) || !(pa.var > 0.0f)) pa = {bbar, 1.0f};
  for (std::size_t k = 0; k < nq; ++k) {
    const double dx = x[k] - pa.theta;
    work[k] = std::exp(-(dx * dx) / (2.0 * pa.var)) * a[k];
  }
  common::NORMW(work.first(nq), common::NormwScaling::ByDivision);
  const common::WeightRange wr = common::TRIMQ(work.first(nq));
  return {static_cast<std::size_t>(std::max(wr.first - 1, 1) - 1),
          static_cast<std::size_t>(std::min(wr.last + 1, static_cast<int>(nq)) - 1)};
}

// The table column of every item tried, when every item tried was answered
// right or wrong (the usual case): the sum of those columns is the log
// likelihood the general term gives.
struct ChosenColumns {
  const double* cols[kColumnsAtOnce];
  int n = 0;
  bool binary = true;  // false: an item tried was not answered right or wrong alone
};

// Item i of the column choice with its tried and right values, tested on
// their bits without a branch: tried when t > 0, right or wrong alone when
// t = 1 and r = 1 or 0.  The count and the flag are the caller's locals, so
// that they stay in registers.
inline void take_column(std::size_t i, float t, float r, const double* lp, const double* lq,
                        std::size_t nq, const double** cols, int& n, bool& binary) {
  const auto tb = std::bit_cast<std::uint32_t>(t);
  const auto rb = std::bit_cast<std::uint32_t>(r);
  const bool tried = tb - 1u < 0x7f800000u;  // above 0, a number
  const bool right = rb == 0x3f800000u;
  const bool alone = (tb == 0x3f800000u) & (right | ((rb & 0x7fffffffu) == 0u));
  binary &= !tried | alone;
  cols[n] = (right ? lp : lq) + i * nq;
  n += tried ? 1 : 0;
}

bool choose_columns(std::span<const float> tried, std::span<const float> right,
                    std::span<const double> log_p, std::span<const double> log_q, std::size_t n,
                    std::size_t nq, ChosenColumns& c) {
  if (n > kColumnsAtOnce) return false;
  int m = 0;
  bool binary = true;
  for (std::size_t i = 0; i < n; ++i)
    take_column(i, tried[i], right[i], log_p.data(), log_q.data(), nq, c.cols, m, binary);
  c.n = m;
  c.binary = binary;
  return binary;
}

// Without the adaptive range: the totals over the items presented to the
// group and the chosen columns in one pass (the columns' tests run in the
// shadow of the totals' additions).
Presented scan_items(std::span<const float> tried, std::span<const float> right,
                     ItemInGroup item_in_group, int g, std::span<const double> log_p,
                     std::span<const double> log_q, std::size_t n, std::size_t nq,
                     ChosenColumns& c) {
  float st = 0.0f, sr = 0.0f;
  int m = 0;
  bool binary = true;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = tried[i], r = right[i];
    if (item_in_group.presented(i + 1, g)) {
      st += t;
      sr += r;
    }
    take_column(i, t, r, log_p.data(), log_q.data(), nq, c.cols, m, binary);
  }
  c.n = m;
  c.binary = binary;
  Presented s;
  s.st = st;
  s.sr = sr;
  return s;
}

// The log likelihood at the points of the range by the general term; after
// the first pass every item is weighted by the biweight at `theta`.
void general_log_likelihood(ItemParams items, std::span<const float> tried,
                            std::span<const float> right, std::span<const double> log_p,
                            std::span<const double> log_q, std::size_t nq, PointRange range,
                            int pass, double theta, std::span<double> work) {
  std::fill(work.begin() + range.lo, work.begin() + range.hi + 1, 0.0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!(tried[i] > 0.0f)) continue;
    double weight = 1.0;
    if (pass > 1) {
      const double u = (items.slope[i] * theta + items.intercept[i]) / 4.0;
      weight = u * u <= 1.0 ? (1.0 - u * u) * (1.0 - u * u) : 0.0;
    }
    const double wrong = weight * (tried[i] - right[i]);
    const double rt = weight * right[i];
    const double* lp = log_p.data() + i * nq;
    const double* lq = log_q.data() + i * nq;
    for (std::size_t k = range.lo; k <= range.hi; ++k) work[k] += wrong * lq[k] + rt * lp[k];
  }
}

// The unnormalised posterior in work from the log likelihood there, scaled
// by the largest log likelihood before exponentiating so it neither
// underflows nor overflows: its sum, the posterior mean and the probability
// of the pattern.  False when there is no posterior (a point without a
// number, or no prior weight where the likelihood lives).
struct Posterior {
  double sum = 0.0, theta = 0.0, marginal = 0.0;
};

bool posterior(std::span<const double> x, std::span<const double> a, PointRange range,
               std::span<double> work, Posterior& out) {
  const int lo = static_cast<int>(range.lo), end = static_cast<int>(range.hi) + 1;
  const double m = common::largest(work.data(), lo, end, -1.0e69);
  const bool undefined = std::isnan(m);
  for (std::size_t k = range.lo; k <= range.hi; ++k) work[k] -= m;
  common::exp_above(work.data(), lo, end, kNoWeight);
  double sum = 0.0;
  double sx = 0.0;
  for (std::size_t k = range.lo; k <= range.hi; ++k) {
    work[k] = work[k] * a[k];
    sum += work[k];
    sx += work[k] * x[k];
  }
  if (undefined || !(sum > 0.0)) return false;
  out = {sum, sx / sum, std::exp(m) * sum};
  return true;
}

// The posterior normalised, its weighted additions point by point, and its
// variance (a sum in point order); false when the variance is negative.
bool finish_posterior(std::span<const double> x, PointRange range, const Posterior& p,
                      double case_weight, std::span<double> work, std::span<double> combined,
                      std::span<double> by_group, double& variance) {
  for (std::size_t k = range.lo; k <= range.hi; ++k) work[k] = work[k] / p.sum;
  for (std::span<double> to : {combined, by_group})
    if (!to.empty())
      for (std::size_t k = range.lo; k <= range.hi; ++k) to[k] += case_weight * work[k];
  double v = 0.0;
  for (std::size_t k = range.lo; k <= range.hi; ++k)
    v += work[k] * (x[k] - p.theta) * (x[k] - p.theta);
  variance = v;
  return !(v < 0.0);
}

// The adaptive range widened to the end of the points on each side where
// the posterior over it (unnormalised, sum `sum`, prior weights a) keeps
// weight beyond (by the likelihood, common::prior_tail): a histogram
// (IDIST 1 to 3) may hold a lump beyond points of next to nothing, which
// the provisional normal posterior misses.  Under a normal prior the range
// is the provisional one, as it always was.
PointRange widened(PointRange range, std::span<const double> a, std::span<const double> work, double sum) {
  const int lo = static_cast<int>(range.lo), hi = static_cast<int>(range.hi), nq = static_cast<int>(a.size());
  PointRange out = range;
  if (hi <= lo) return out;
  const double scale = 1.0 / sum;
  if (lo > 0 && common::prior_tail(work.data(), 1, scale, a.data(), lo, -1, lo)) out.lo = 0;
  if (hi < nq - 1 && common::prior_tail(work.data(), 1, scale, a.data(), hi, 1, nq - 1 - hi))
    out.hi = static_cast<std::size_t>(nq - 1);
  return out;
}

}  // namespace

EapScore EAPSCR(ItemParams items, std::span<const float> tried, std::span<const float> right,
                std::span<const double> x, std::span<const double> a,
                std::span<const double> log_p, std::span<const double> log_q,
                ItemInGroup item_in_group, int g, float case_weight, const EapOptions& opt,
                std::span<double> work, std::span<double> combined,
                std::span<double> by_group) {
  const std::size_t n = items.size();
  const std::size_t nq = x.size();
  assert(a.size() >= nq && work.size() >= nq && log_p.size() >= n * nq &&
         log_q.size() >= n * nq && tried.size() >= n && right.size() >= n);
  EapScore out;
  ChosenColumns chosen;
  const bool scan = opt.adq < 1 && n <= kColumnsAtOnce;
  const Presented s =
      scan ? scan_items(tried, right, item_in_group, g, log_p, log_q, n, nq, chosen)
           : presented_summaries(items, tried, right, item_in_group, g, opt.adq);
  if (!(s.st > 0.0f)) {
    out.flag = true;
    return out;
  }
  PointRange range = point_range(s, x, a, opt, work);
  const bool binary =
      scan ? chosen.binary : choose_columns(tried, right, log_p, log_q, n, nq, chosen);
  const int passes = opt.biweight ? 3 : 1;
  Posterior p;
  bool wide = false;
  for (int pass = 1; pass <= passes; ++pass) {
    if (pass == 1 && binary) {
      common::sum_columns(chosen.cols, chosen.n, static_cast<int>(range.lo),
                          static_cast<int>(range.hi) + 1, work.data());
    } else {
      general_log_likelihood(items, tried, right, log_p, log_q, nq, range, pass, p.theta, work);
    }
    if (!posterior(x, a, range, work, p)) {
      out.flag = true;
      out.marginal = 0.0;
      return out;
    }
    if (pass == 1 && opt.adq >= 1 && opt.weights_prior && !wide) {
      wide = true;
      const PointRange w = widened(range, a.first(nq), work, p.sum);
      if (w.lo != range.lo || w.hi != range.hi) {
        range = w;
        --pass;  // the first pass again over the wider range
        continue;
      }
    }
    out.marginal = p.marginal;
  }
  double v = 0.0;
  if (!finish_posterior(x, range, p, case_weight, work, combined, by_group, v)) {
    out.flag = true;
    return out;
  }
  out.theta = static_cast<float>(p.theta);
  out.sd = std::sqrt(static_cast<float>(v));
  return out;
}

}  // namespace kvq::p3
