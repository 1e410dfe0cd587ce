#include "three/eap_scoring.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/point_sums.h"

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

// The prior of test t (0-based) and group g (0-based) under the settings.
QuadratureRule prior_of(const EapPriorSettings& s, std::size_t t, int g) {
  const std::size_t tg = t * static_cast<std::size_t>(s.ngroup) + static_cast<std::size_t>(g);
  switch (s.kind) {
    case PriorKind::Normal: {
      if (s.ngroup > 1) return common::normal_prior_quadrature(s.nq[t], s.pmn[tg], s.psd[tg]);
      // One group: a standard normal grid moved and stretched to the prior.
      QuadratureRule r = common::normal_prior_quadrature(s.nq[t], 0.0, 1.0);
      for (double& x : r.points) x = x * s.psd[tg] + s.pmn[tg];
      return r;
    }
    case PriorKind::QuadShared:
      if (s.given.size() != 1)
        throw std::invalid_argument("EAPSET: one shared prior distribution expected");
      return s.given[0];
    case PriorKind::Rectangular:
      return common::rectangular_quadrature(s.nq[0]);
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

}  // namespace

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
      const QuadratureRule r = prior_of(s, t, g);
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

  // Summaries of the items presented to the group, in 4-byte reals.
  float st = 0.0f, sr = 0.0f, sb = 0.0f, sbb = 0.0f, sla = 0.0f, sg = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    if (!item_in_group.presented(i + 1, g)) continue;
    st += tried[i];
    sr += right[i];
    if (opt.adq < 1) continue;  // the others serve the provisional score alone
    const double b = -items.intercept[i] / items.slope[i];
    sb = static_cast<float>(sb + tried[i] * b);
    sbb = static_cast<float>(sbb + tried[i] * b * b);
    sla = static_cast<float>(sla + tried[i] * std::log(std::fabs(items.slope[i])));
    sg = static_cast<float>(sg + tried[i] * items.asymptote[i]);
  }
  if (!(st > 0.0f)) {
    out.flag = true;
    return out;
  }

  PointRange range{0, nq - 1};
  if (opt.adq >= 1) {
    // A provisional normal posterior from the number right on a typical item;
    // only the points where it carries weight are summed.
    const float abar = std::exp(sla / st);
    const float bbar = sb / st;
    const float gbar = sg / st;
    const float s2 = (sbb - bbar * bbar * st) / st;
    common::ProvisionalAbility pa = common::THSTRT(abar, bbar, gbar, s2, st, sr, opt.metric);
    // A small fractional tried total can push the corrected proportion to 1
    // or beyond, where it has no logit: centre on the mean item location.
    if (!std::isfinite(pa.theta) || !std::isfinite(pa.var) || !(pa.var > 0.0f)) pa = {bbar, 1.0f};
    for (std::size_t k = 0; k < nq; ++k) {
      const double dx = x[k] - pa.theta;
      work[k] = std::exp(-(dx * dx) / (2.0 * pa.var)) * a[k];
    }
    common::NORMW(work.first(nq), common::NormwScaling::ByDivision);
    const common::WeightRange wr = common::TRIMQ(work.first(nq));
    range.lo = static_cast<std::size_t>(std::max(wr.first - 1, 1) - 1);
    range.hi = static_cast<std::size_t>(std::min(wr.last + 1, static_cast<int>(nq)) - 1);
  }

  // Every item tried answered right or wrong (the usual case): the first
  // pass's log likelihood is the sum of the chosen table columns, which is
  // the number the general term gives.
  const double* cols[kColumnsAtOnce];
  std::size_t ncols = 0;
  bool binary = n <= kColumnsAtOnce;
  for (std::size_t i = 0; i < n && binary; ++i) {
    if (!(tried[i] > 0.0f)) continue;
    binary = tried[i] == 1.0f && (right[i] == 1.0f || right[i] == 0.0f);
    cols[ncols++] = (right[i] == 1.0f ? log_p.data() : log_q.data()) + i * nq;
  }

  const int passes = opt.biweight ? 3 : 1;
  double theta = 0.0;
  double sum = 0.0;
  const int lo = static_cast<int>(range.lo), end = static_cast<int>(range.hi) + 1;
  for (int p = 1; p <= passes; ++p) {
    if (p == 1 && binary) {
      common::sum_columns(cols, static_cast<int>(ncols), lo, end, work.data());
    } else {
      std::fill(work.begin() + range.lo, work.begin() + range.hi + 1, 0.0);
      for (std::size_t i = 0; i < n; ++i) {
        if (!(tried[i] > 0.0f)) continue;
        double weight = 1.0;
        if (p > 1) {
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
    // Scale by the largest log likelihood before exponentiating, so the
    // posterior neither underflows nor overflows.
    const double m = common::largest(work.data(), lo, end, -1.0e69);
    const bool undefined = std::isnan(m);  // a point without a number: no posterior
    for (std::size_t k = range.lo; k <= range.hi; ++k) work[k] -= m;
    common::exp_above(work.data(), lo, end, kNoWeight);
    sum = 0.0;
    double sx = 0.0;
    for (std::size_t k = range.lo; k <= range.hi; ++k) {
      work[k] = work[k] * a[k];
      sum += work[k];
      sx += work[k] * x[k];
    }
    if (undefined || !(sum > 0.0)) {
      // No prior weight where the likelihood lives: there is no posterior.
      out.flag = true;
      out.marginal = 0.0;
      return out;
    }
    out.marginal = std::exp(m) * sum;
    theta = sx / sum;
  }

  // The posterior, then its weighted additions point by point and its
  // variance (a sum in point order).
  for (std::size_t k = range.lo; k <= range.hi; ++k) work[k] = work[k] / sum;
  const double cw = case_weight;
  for (std::span<double> to : {combined, by_group})
    if (!to.empty())
      for (std::size_t k = range.lo; k <= range.hi; ++k) to[k] += cw * work[k];
  double v = 0.0;
  for (std::size_t k = range.lo; k <= range.hi; ++k) v += work[k] * (x[k] - theta) * (x[k] - theta);
  if (v < 0.0) {
    out.flag = true;
    return out;
  }
  out.theta = static_cast<float>(theta);
  out.sd = std::sqrt(static_cast<float>(v));
  return out;
}

}  // namespace kvq::p3
