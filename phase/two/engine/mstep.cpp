// The M-step of an EM cycle: one Newton-Raphson fit per item on the expected
// counts of the E-step, the extrapolation of every parameter along its last
// changes, and the common slope and common asymptote.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/kernels/lane_sums.h"
#include "common/numerics/matrix.h"
#include "two/engine/bounds.h"
#include "two/engine/engine.h"
#include "two/engine/prior_terms.h"

namespace kvq::p2 {

using common::LOGIST;
using common::three_pl_factor;

namespace {

constexpr double kMetric1 = 1.7;   // first derivatives in the normal metric
constexpr double kMetric2 = 2.89;  // second derivatives
// The asymptote's step limit in one iteration of an item's fit.
const double kAsymStepLimit = static_cast<double>(0.0333f);
// The item's changes together stay within one per intercept and this for
// the slope's change measured on the scale of the points.
constexpr double kSlopeChangeAllowance = 0.5;
// A value on or past an open bound where a fit starts (the extrapolation of
// the cycles can leave it there; the prior's density is nothing on the
// bound) restarts this far inside it: an item's slope under the slope
// prior and its asymptote, the common slope under the prior, the common
// asymptote.
const double kItemInsideBound = static_cast<double>(0.0001f);
constexpr double kCommonSlopeInsideBound = 1e-7;
const double kCommonAsymInsideBound = static_cast<double>(0.00001f);
// Information of 0 or below (none to speak of, or the model bending the
// wrong way far from the maximum) becomes its size and this more, so the
// common parameter's step keeps the gradient's direction.
constexpr double kLeastInformation = 0.000001;

// The slope step bound of an item's fit: kSlopeStepShare of the Newton
// step's (the range of a group's points over the smaller of the number of
// points and kSearch.slope_limit_points, newton_step_factor); given.
constexpr double kSlopeStepShare = 0.5;
double slope_step_bound(const CalibProblem& pb, int g) {
  const std::span<const double> x = pb.col(pb.X, g);
  return (x[x.size() - 1] - x[0]) * kSlopeStepShare / std::min(pb.nqpt, kSearch.slope_limit_points);
}

// The record of an item: its values, the packed inverse (or zeros), the
// group map and the positions of its parameters.
ItemRecord make_record(const CalibProblem& pb, int j, std::span<const double> inv, int ik,
                       std::span<const int> gmap, int ipd) {
  const auto ng = static_cast<std::size_t>(pb.ngroup);
  ItemRecord r;
  r.item = j;
  r.slots.assign(pb.slots.begin() + static_cast<std::ptrdiff_t>(ng * j),
                 pb.slots.begin() + static_cast<std::ptrdiff_t>(ng * (j + 1)));
  r.slope = pb.slope[static_cast<std::size_t>(j)];
  r.asym = pb.asym[static_cast<std::size_t>(j)];
  r.cov.assign((ng + 2) * (ng + 3) / 2, 0.0);
  const std::size_t nk = static_cast<std::size_t>(ik) * (ik + 1) / 2;
  for (std::size_t k = 0; k < nk && k < inv.size(); ++k) r.cov[k] = inv[k];
  r.group_map.assign(gmap.begin(), gmap.end());
  r.ipd = ipd;
  r.ipa = ipd + 1;
  r.ipg = ipd + 2;
  return r;
}

// The group map of an item: g for every group; under the codes with one
// intercept per group (0, 2) the i-th group that took the item gets i.
void fill_group_map(const CalibProblem& pb, int code, int j, std::span<int> gmap) {
  int i = 0;
  for (int g = 0; g < pb.ngroup; ++g) {
    gmap[static_cast<std::size_t>(g)] = g + 1;
    if ((code == kOneGroup || code == kDif) && pb.took(j, g)) gmap[static_cast<std::size_t>(g)] = ++i;
  }
}

}  // namespace

void ACCSTP(int cycle, double& x, AccelState& s, double& largest, double tol, double accel) {
  const double f0 = s.f;
  const double w = accel * f0;
  const double y = (1.0 - w) * x + w * s.p;
  x = y;
  if (cycle % 3 == 0) {
    const double S = (s.p - s.q) * (s.p - s.q);
    const double T = (y - 2.0 * s.p + s.q) * (y - 2.0 * s.p + s.q);
    double f = f0;
    if (T > 0.0) f = 1.0 - (1.0 - f0) * std::sqrt(S / T);
    if (tol * tol >= S) f = 0.0;
    if (f > 0.0) f = 0.0;
    if (f0 > -1.5 && f < -1.5) f = -1.5;
    if (f0 <= -1.5 && f < -2.5) f = -2.5;
    s.f = f;
  }
  if (std::fabs(y - s.p) > largest) largest = std::fabs(y - s.p);
  s.q = s.p;
  s.p = y;
}

void limit_item_step(int jparm, int ipd, double a, double c, double hmin, double* D, bool zero, const double* inv) {
  const int ipa = ipd + 1, ipg = ipd + 2;
  if (jparm == 1) {
    // Intercepts alone: a change above one per parameter in all becomes its sign.
    double sum = 0.0;
    for (int q = 0; q < ipd; ++q) sum += std::fabs(D[q]);
    if (sum > ipd)
      for (int q = 0; q < ipd; ++q) D[q] = D[q] > 0.0 ? 1.0 : (D[q] < 0.0 ? -1.0 : 0.0);
    return;
  }
  // The bounds: the slope above 0, the asymptote within its bounds (the
  // bound 0 reached with `zero`), each held by the item's conditional step
  // from the inverse where it is given.
  const int ik = jparm == 3 ? ipg : ipa;
  const ParamBounds sb = positive_bounds(kHalfWayToBound, std::numeric_limits<double>::infinity());
  const ParamBounds ab = asymptote_bounds(zero, kHalfWayToBound, kAsymStepLimit);
  const bool passes =
      !std::isnan(bound_change(a, D[ipa - 1], sb)) || (jparm == 3 && !std::isnan(bound_change(c, D[ipg - 1], ab)));
  if (passes) {
    std::vector<double> x{a}, step(D, D + ik);
    std::vector<ParamBounds> b{sb};
    std::vector<std::size_t> place{static_cast<std::size_t>(ipa - 1)};
    if (jparm == 3) {
      x.push_back(c);
      b.push_back(ab);
      place.push_back(static_cast<std::size_t>(ipg - 1));
    }
    std::vector<std::vector<double>> col;
    if (inv != nullptr)
      for (std::size_t k : place) {
        col.emplace_back(static_cast<std::size_t>(ik));
        for (int q = 1; q <= ik; ++q) col.back()[static_cast<std::size_t>(q - 1)] = inv[packed(q, static_cast<int>(k) + 1)];
      }
    const std::vector<double> first = step;
    hold_within_bounds(
        x, b, [&](std::size_t k) { return step[place[k]]; },
        [&](const std::vector<std::size_t>& held, const std::vector<double>& target) {
          return inv != nullptr && conditional_step(col, place, held, target, first, step);
        });
    std::copy(step.begin(), step.end(), D);
    // What still passes a bound (no inverse, or one that could not hold it)
    // cuts the whole item's step to the bound's change.
    for (std::size_t k = 0; k < x.size(); ++k) {
      const double d = D[place[k]], t = bound_change(x[k], d, b[k]);
      if (t == t && d != 0.0)
        for (int q = 0; q < ik; ++q) D[q] *= t / d;
    }
  }
  // The step limits: the changes together stay within ipd +
  // kSlopeChangeAllowance (the slope's measured on the scale of the points),
  // and the asymptote moves by less than kAsymStepLimit.
  const double L = ipd + kSlopeChangeAllowance;
  double m = 0.0;
  for (int q = 0; q < ipd; ++q) m += std::fabs(D[q]);
  m += std::fabs(hmin * D[ipa - 1]);
  if (m > L)
    for (int q = 0; q < ik; ++q) D[q] *= L / m;
  if (jparm == 3 && std::fabs(D[ipg - 1]) >= kAsymStepLimit) {
    const double u = kAsymStepLimit / std::fabs(D[ipg - 1]);
    for (int q = 0; q < ipg; ++q) D[q] *= u;
  }
}

namespace {

// One item's fit in the M-step: its parameter positions and the system
// (estimates th, gradient G, change D, packed information H) in the
// engine's scratch.
struct ItemFit {
  ItemFit(Engine& e, int c, int item, int ipd_groups)
      : en(e), pb(e.pb), opt(e.opt), code(c), j(item), ju(static_cast<std::size_t>(item)),
        ngu(static_cast<std::size_t>(e.pb.ngroup)),
        ipd(c == kDif ? ipd_groups : (c == kDrift ? e.pb.nterms[ju] : 1)), ipa(ipd + 1), ipg(ipd + 2),
        jparm((e.pb.nparm == 3 && e.opt.common) ? 2 : e.pb.nparm),
        ik(jparm == 1 ? ipd : (jparm == 2 ? ipa : ipg)), nk(static_cast<std::size_t>(ik) * (ik + 1) / 2),
        per_group(c == kOneGroup || c == kDif), th(e.theta.data()), G(e.grad.data()), D(e.delta.data()),
        H(e.h.data()) {}
  Engine& en;
  CalibProblem& pb;
  const CalibOptions& opt;
  const int code, j;
  const std::size_t ju, ngu;
  const int ipd, ipa, ipg, jparm, ik;
  const std::size_t nk;
  const bool per_group;  // one intercept per group that took the item
  double* th;
  double* G;
  double* D;
  double* H;
  std::vector<double> pq, pq0, ln;  // item_objective's scratch
  double& Hx(int a, int b) { return H[packed(a, b)]; }
  std::span<double> hs() { return std::span<double>(H, nk); }
};

// The slope step bound of every group (and the diagnostic trace of the
// item's expected counts); returns the smallest.
double item_slope_bounds(ItemFit& f) {
  Engine& en = f.en;
  const CalibProblem& pb = f.pb;
  const int nq = pb.nqpt;
  double hmin = std::numeric_limits<double>::max();
  for (int g = 0; g < pb.ngroup; ++g) {
    en.hstep[static_cast<std::size_t>(g)] = slope_step_bound(pb, g);
    if (en.tracing(4)) {
      std::vector<double> v(pb.col(pb.X, g).begin(), pb.col(pb.X, g).end());
      v.insert(v.end(), pb.qtry.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, f.j, g)),
               pb.qtry.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, f.j, g) + nq));
      v.insert(v.end(), pb.qrt.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, f.j, g)),
               pb.qrt.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, f.j, g) + nq));
      en.trace("REGR GROUP", {g + 1, f.j + 1}, std::move(v));
    }
    hmin = std::min(hmin, en.hstep[static_cast<std::size_t>(g)]);
  }
  return hmin;
}

// The starting estimates: the item's intercepts (of the groups that took
// it, or its terms), slope and asymptote c.
void item_start(ItemFit& f, double c) {
  const CalibProblem& pb = f.pb;
  if (f.per_group) {
    int i = 0;
    for (int g = 0; g < pb.ngroup && i < f.ipd; ++g)
      if (pb.took(f.j, g)) f.th[i++] = pb.slots[static_cast<std::size_t>(g) + f.ngu * f.ju];
  } else {
    for (int i = 0; i < f.ipd; ++i) f.th[i] = pb.slots[static_cast<std::size_t>(i) + f.ngu * f.ju];
  }
  f.th[f.ipa - 1] = pb.slope[f.ju];
  f.th[f.ipg - 1] = c;
}

// The likelihood's gradient and information at slope a and asymptote c:
// per group the intercept terms over the points, then the intercepts'
// share by the group's intercept (one per group) or its design values.
void item_likelihood_terms(ItemFit& f, double a, double c) {
  Engine& en = f.en;
  const CalibProblem& pb = f.pb;
  const int nq = pb.nqpt, jparm = f.jparm, ipa = f.ipa, ipg = f.ipg;
  double* G = f.G;
  int i = 0;
  for (int g = 0; g < pb.ngroup; ++g) {
    if (!pb.took(f.j, g)) continue;
    double D1 = 0.0, D2 = 0.0, C1 = 0.0, C2 = 0.0;
    double d = 0.0;
    if (f.per_group) {
      d = f.th[i];
    } else {
      for (int k = 0; k < f.ipd; ++k) d += pb.design[static_cast<std::size_t>(k) + f.ngu * g] * f.th[k];
    }
    const double* xg = pb.X.data() + static_cast<std::size_t>(nq) * g;
    const double* nt = pb.qtry.data() + pb.pig(0, f.j, g);
    const double* rt = pb.qrt.data() + pb.pig(0, f.j, g);
    for (int k = 0; k < nq; ++k) {
      const double X = xg[k], N = nt[k], r = rt[k];
      double z = X * a + d;
      const double psi = LOGIST(z, f.opt.metric);
      const double W = psi * (1.0 - psi);
      const double P = (1.0 - c) * psi + c;
      const double V = three_pl_factor(c, psi, P);
      const double e = r - N * P;
      D1 += V * e;
      D2 += W * N * V * (1.0 - c);
      if (jparm >= 2) {
        C1 += W * N * V * (1.0 - c) * X;
        G[ipa - 1] += V * e * X;
        f.Hx(ipa, ipa) += X * X * W * N * V * (1.0 - c);
      }
      if (jparm == 3) {
        C2 += W * r / (P * P);
        G[ipg - 1] += e / P;
        f.Hx(ipa, ipg) += X * W * r / (P * P);
        f.Hx(ipg, ipg) -= r / P - N - (1.0 - P) * r / (P * P);
      }
    }
    en.d1[static_cast<std::size_t>(i)] = D1;
    en.d2[static_cast<std::size_t>(i)] = D2;
    en.c1[static_cast<std::size_t>(i)] = C1;
    en.c2[static_cast<std::size_t>(i)] = C2;
    ++i;
  }
  if (jparm == 3) {
    G[ipg - 1] = G[ipg - 1] / (1.0 - c);
    f.Hx(ipg, ipg) = std::fabs(f.Hx(ipg, ipg) / ((1.0 - c) * (1.0 - c)));
  }
  if (f.per_group) {
    for (int q = 0; q < f.ipd; ++q) {
      const auto qu = static_cast<std::size_t>(q);
      G[q] += en.d1[qu];
      f.Hx(q + 1, q + 1) += en.d2[qu];
      if (jparm >= 2) f.Hx(q + 1, ipa) += en.c1[qu];
      if (jparm == 3) f.Hx(q + 1, ipg) += en.c2[qu];
    }
    return;
  }
  int q = 0;
  for (int g = 0; g < pb.ngroup; ++g) {
    if (!pb.took(f.j, g)) continue;
    const auto qu = static_cast<std::size_t>(q++);
    const double* xg = pb.design.data() + f.ngu * g;
    for (int k = 1; k <= f.ipd; ++k) {
      G[k - 1] += en.d1[qu] * xg[k - 1];
      for (int l = 1; l <= k; ++l) f.Hx(l, k) += en.d2[qu] * xg[k - 1] * xg[l - 1];
      if (jparm >= 2) f.Hx(k, ipa) += en.c1[qu] * xg[k - 1];
      if (jparm == 3) f.Hx(k, ipg) += en.c2[qu] * xg[k - 1];
    }
  }
}

// The normal metric's factors on the derivatives.
void item_metric_scale(ItemFit& f) {
  for (int k = 1; k <= f.ipd; ++k) {
    f.G[k - 1] *= kMetric1;
    for (int l = 1; l <= k; ++l) f.Hx(l, k) *= kMetric2;
  }
  if (f.jparm >= 2) {
    f.G[f.ipa - 1] *= kMetric1;
    for (int l = 1; l <= f.ipa; ++l) f.Hx(l, f.ipa) *= kMetric2;
  }
  if (f.jparm == 3)
    for (int l = 1; l <= f.ipa; ++l) f.Hx(l, f.ipg) *= kMetric1;
}

// The prior terms at slope a (floored when the slope prior is on) and
// asymptote c.  The threshold prior is a density on -d/a: it is taken at
// the slope as it stands, by the intercept and, where the item has a
// positive slope of its own, by the slope too (its information across the
// two with it), so that the fit's fixed point is the maximum of the same
// penalised likelihood that the Newton cycles maximise and the listing
// gives.
void item_priors(ItemFit& f, double& a, double c) {
  const CalibProblem& pb = f.pb;
  const CalibOptions& opt = f.opt;
  if (opt.tprior) {
    const auto K = static_cast<std::size_t>(pb.maxpower);
    const double as = threshold_prior_slope(a);
    for (int q = 1; q <= f.ipd; ++q) {
      const std::size_t at = (f.code == kDrift ? static_cast<std::size_t>(q - 1) : 0) + K * f.ju;
      const PriorTerm t = threshold_prior(f.th[q - 1], a, as, pb.tmean[at], pb.tsd[at], PriorForm::MStep);
      f.G[q - 1] += t.grad;
      f.Hx(q, q) += t.curv;
      if (f.jparm >= 2 && a > 0.0) {
        const ThresholdSlopeTerms s = threshold_prior_by_slope(f.th[q - 1], a, pb.tmean[at], pb.tsd[at]);
        f.G[f.ipa - 1] += s.grad;
        f.Hx(q, f.ipa) += s.cross;
        f.Hx(f.ipa, f.ipa) += s.curv;
      }
    }
  }
  if (opt.sprior && f.jparm >= 2) {
    if (f.th[f.ipa - 1] <= 0.0) {
      f.th[f.ipa - 1] = kItemInsideBound;
      a = f.th[f.ipa - 1];
    }
    const PriorTerm t = slope_prior(a, pb.smean[f.ju], pb.ssd[f.ju], PriorForm::MStep);
    f.G[f.ipa - 1] += t.grad;
    f.Hx(f.ipa, f.ipa) += t.curv;
  }
  if (opt.gprior && f.jparm == 3) {
    const PriorTerm t = asymptote_prior(c, pb.alpha[f.ju], pb.beta[f.ju]);
    f.G[f.ipg - 1] += t.grad;
    f.Hx(f.ipg, f.ipg) += t.curv;
  }
}

// P and 1 - P of the item at its values th, at the points of every group
// that took it, group after group: pq holds the n values of P, then the n
// of 1 - P.  Returns n.
std::size_t item_curve(const ItemFit& f, const double* th, std::vector<double>& pq) {
  const CalibProblem& pb = f.pb;
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  std::size_t n = 0;
  for (int g = 0; g < pb.ngroup; ++g) n += pb.took(f.j, g) ? nq : 0;
  pq.resize(2 * n);
  const double a = th[f.ipa - 1], c = th[f.ipg - 1];
  std::size_t at = 0;
  int i = 0;
  for (int g = 0; g < pb.ngroup; ++g) {
    if (!pb.took(f.j, g)) continue;
    double d = 0.0;
    if (f.per_group) {
      d = th[i++];
    } else {
      for (int k = 0; k < f.ipd; ++k) d += pb.design[static_cast<std::size_t>(k) + f.ngu * g] * th[k];
    }
    const double* xg = pb.X.data() + nq * static_cast<std::size_t>(g);
    for (std::size_t k = 0; k < nq; ++k, ++at) {
      double z = xg[k] * a + d;
      const double psi = LOGIST(z, f.opt.metric);
      pq[at] = (1.0 - c) * psi + c;
      pq[n + at] = common::three_pl_q(c, psi, pq[at]);
    }
  }
  return n;
}

// The sum over item_curve's points of r u + (N - r) v: the expected counts
// right and wrong weighing u and v at each point.
double weigh_counts(const ItemFit& f, const double* u, const double* v) {
  const CalibProblem& pb = f.pb;
  const int nq = pb.nqpt;
  double s = 0.0;
  std::size_t at = 0;
  for (int g = 0; g < pb.ngroup; ++g) {
    if (!pb.took(f.j, g)) continue;
    const double* nt = pb.qtry.data() + pb.pig(0, f.j, g);
    const double* rt = pb.qrt.data() + pb.pig(0, f.j, g);
    for (int k = 0; k < nq; ++k, ++at) {
      const double r = rt[k], w = nt[k] - rt[k];
      if (r > 0.0) s += r * u[at];
      if (w > 0.0) s += w * v[at];
    }
  }
  return s;
}

// The log density of the item's priors at its values th: those that
// item_priors differentiates.
double item_prior_value(const ItemFit& f, const double* th) {
  const CalibProblem& pb = f.pb;
  const CalibOptions& opt = f.opt;
  const double a = th[f.ipa - 1], c = th[f.ipg - 1];
  double v = 0.0;
  if (opt.tprior) {
    const auto K = static_cast<std::size_t>(pb.maxpower);
    const double as = threshold_prior_slope(a);
    for (int q = 1; q <= f.ipd; ++q) {
      const std::size_t at = (f.code == kDrift ? static_cast<std::size_t>(q - 1) : 0) + K * f.ju;
      v += threshold_prior(th[q - 1], a, as, pb.tmean[at], pb.tsd[at], PriorForm::MStep).value;
    }
  }
  if (opt.sprior && f.jparm >= 2) v += slope_prior(a, pb.smean[f.ju], pb.ssd[f.ju], PriorForm::MStep).value;
  if (opt.gprior && f.jparm == 3) v += asymptote_prior(c, pb.alpha[f.ju], pb.beta[f.ju]).value;
  return v;
}

// The item's share of the objective the M-step raises, at its estimates
// as they stand: the expected complete-data log likelihood of its counts
// (sum over the points of r ln P + (N - r) ln(1 - P)) and the log density
// of its priors.  The fit as a whole (REGR), and where it did not, each of
// its iterations, does not lower it beyond the sums' rounding, so that the
// M-step is an ascent of the expected complete-data objective and the EM
// cycles do not raise the penalised -2 log L they print.
double item_objective(ItemFit& f) {
  const std::size_t n = item_curve(f, f.th, f.pq);
  f.ln.resize(2 * n);
  common::log_of(f.pq.data(), static_cast<int>(2 * n), f.ln.data());
  return weigh_counts(f, f.ln.data(), f.ln.data() + n) + item_prior_value(f, f.th);
}

// The change of item_objective from the values `start` to f.th, from the
// logarithms of the ratios of P and of 1 - P.
double objective_change(ItemFit& f, const std::vector<double>& start) {
  item_curve(f, start.data(), f.pq0);
  const std::size_t n = item_curve(f, f.th, f.pq);
  for (std::size_t k = 0; k < 2 * n; ++k) f.pq[k] /= f.pq0[k];
  f.ln.resize(2 * n);
  common::log_of(f.pq.data(), static_cast<int>(2 * n), f.ln.data());
  return weigh_counts(f, f.ln.data(), f.ln.data() + n) + item_prior_value(f, f.th) -
         item_prior_value(f, start.data());
}

}  // namespace

bool next_ridge(double& r, float cridge, int& tries) {
  constexpr int kRidgeTries = 200;
  if (r >= 10.0 || !(cridge > 0.0f)) return false;
  r += static_cast<double>(cridge);
  if (++tries >= kRidgeTries) r = std::max(r, 10.0);
  return true;
}

bool all_numbers(std::span<const double> a) {
  return std::all_of(a.begin(), a.end(), [](double v) { return std::isfinite(v); });
}

namespace {

// Inverts the information in place, with a growing ridge (RID 2) until
// every pivot keeps its share, or with a fixed ridge; the change is the
// inverse times the gradient.
void item_change(ItemFit& f, int it) {
  Engine& en = f.en;
  const CalibOptions& opt = f.opt;
  const int ik = f.ik;
  double det = 0.0;
  if (opt.iridge == 2) {
    std::copy_n(f.H, f.nk, en.h0.begin());
    const bool numbers = all_numbers(f.hs());
    double t = 0.0;
    for (int tries = 0;;) {
      common::INVSD(f.hs(), ik, det, en.piv, en.wv, en.report);
      bool ok = true;
      for (int q = 1; q <= ik && ok; ++q)
        ok = en.piv[static_cast<std::size_t>(q - 1)] / en.h0[packed(q, q)] > static_cast<double>(opt.rigcri);
      if (ok || !numbers || !next_ridge(t, opt.cridge, tries)) break;
      std::copy_n(en.h0.begin(), f.nk, f.H);
      for (int q = 1; q <= ik; ++q) f.Hx(q, q) *= 1.0 + t;
    }
  } else {
    common::ADDRDG(ik, f.hs(), 0.9);
    if (en.tracing(3)) {
      std::vector<double> v(f.th, f.th + ik);
      v.insert(v.end(), f.G, f.G + ik);
      v.insert(v.end(), f.H, f.H + f.nk);
      en.trace("REGR SYSTEM", {f.pb.nparm, ik, f.j + 1, it}, std::move(v));
    }
    common::INVS(f.hs(), ik, det, en.wv, en.report);
  }
  common::MPYM(f.hs(), std::span<const double>(f.G, static_cast<std::size_t>(ik)),
               std::span<double>(f.D, static_cast<std::size_t>(ik)), ik, ik, common::kSymmetricMode,
               common::kGeneralMode, 1);
}

// The rate at which the change D raises the item's objective where it
// starts: the gradient times the change.
double rise_rate(const ItemFit& f) {
  double v = 0.0;
  for (int q = 0; q < f.ik; ++q) v += f.G[q] * f.D[q];
  return v;
}

// The change where the Newton step is no ascent (its rate not above 0):
// far from the maximum, with the model far from the expected counts, the
// information (whose terms across the asymptote take the counts right as
// they stand) need not be positive, and its inverse may turn the step
// against the gradient.  The gradient scaled by the information's diagonal
// (its size, and kLeastInformation more) always rises; it is held within
// the bounds and the step limits as the Newton step is, its inverse the
// diagonal's.
void scaled_gradient_step(ItemFit& f, const std::vector<double>& diag, double a, double c, double hmin) {
  std::vector<double> inv(f.nk, 0.0);
  for (int q = 1; q <= f.ik; ++q) {
    const double w = 1.0 / (std::fabs(diag[static_cast<std::size_t>(q - 1)]) + kLeastInformation);
    inv[packed(q, q)] = w;
    f.D[q - 1] = w * f.G[q - 1];
  }
  limit_item_step(f.jparm, f.ipd, a, c, hmin, f.D, zero_face(f.opt), inv.data());
}

// Takes the change D where it does not lower the item's objective `here`
// (beyond the sums' rounding), else half of it, and half again, for as
// long as it changes some parameter by more than the criterion; a change
// within the criterion that needed no halving is taken as it stands.
// Returns whether the fit has converged: the change taken (or, where no
// change within the criterion rises, none) is within the criterion.
bool take_ascent(ItemFit& f, double& here) {
  const std::vector<double> from(f.th, f.th + f.ik);
  for (bool first = true;; first = false) {
    bool within = true, numbers = true;
    for (int q = 0; q < f.ik; ++q) {
      within = within && std::fabs(f.D[q]) <= f.opt.crit;
      numbers = numbers && std::isfinite(f.D[q]);
    }
    if (within && !first) std::fill_n(f.D, f.ik, 0.0);
    for (int q = 0; q < f.ik; ++q) f.th[q] = from[static_cast<std::size_t>(q)] + f.D[q];
    // A change that is no number ends the fit: the M-step keeps the item's
    // values (MSTEP).
    if (within || !numbers) return true;
    const double now = item_objective(f);
    if (now >= here - log_rise_tolerance(here)) {
      here = now;
      return false;
    }
    for (int q = 0; q < f.ik; ++q) f.D[q] *= 0.5;
  }
}

// The estimates and their standard errors (from the inverse) back into the
// problem, and the item's record.
void item_store(ItemFit& f) {
  CalibProblem& pb = f.pb;
  fill_group_map(pb, f.code, f.j, f.en.gmap);
  auto se = [&](int q) {
    const double v = f.Hx(q, q);
    return v > 0.0 ? std::sqrt(v) : 0.0;
  };
  if (f.per_group) {
    int i = 0;
    for (int g = 0; g < pb.ngroup && i < f.ipd; ++g)
      if (pb.took(f.j, g)) {
        pb.slots[static_cast<std::size_t>(g) + f.ngu * f.ju] = f.th[i];
        pb.slots_se[static_cast<std::size_t>(g) + f.ngu * f.ju] = se(i + 1);
        ++i;
      }
  } else {
    for (int k = 0; k < f.ipd; ++k) {
      pb.slots[static_cast<std::size_t>(k) + f.ngu * f.ju] = f.th[k];
      pb.slots_se[static_cast<std::size_t>(k) + f.ngu * f.ju] = se(k + 1);
    }
  }
  if (f.jparm >= 2) {
    pb.slope[f.ju] = f.th[f.ipa - 1];
    pb.slope_se[f.ju] = se(f.ipa);
  }
  if (f.jparm == 3) {
    pb.asym[f.ju] = f.th[f.ipg - 1];
    pb.asym_se[f.ju] = se(f.ipg);
  }
  pb.records.push_back(make_record(pb, f.j, std::span<const double>(f.H, f.nk), f.ik, f.en.gmap, f.ipd));
}

}  // namespace

namespace {

// The iterations of an item's fit from its values in f.th, at most ITE:
// each a Newton step held within the bounds and step limits.  `careful`:
// each takes a change that does not lower the item's objective
// (take_ascent), the scaled gradient where the Newton step is no ascent.
void item_iterations(ItemFit& f, double hmin, bool careful) {
  Engine& en = f.en;
  const CalibOptions& opt = f.opt;
  std::fill_n(f.H, f.nk, 0.0);
  double here = 0.0;  // item_objective at the estimates
  std::vector<double> info_diag(careful ? static_cast<std::size_t>(f.ik) : 0);
  for (int it = 1; it <= opt.ite; ++it) {
    std::fill_n(f.G, f.ik, 0.0);
    std::fill_n(f.D, f.ik, 0.0);
    std::fill_n(f.H, f.nk, 0.0);
    double a = f.th[f.ipa - 1];
    const double c = f.th[f.ipg - 1];
    item_likelihood_terms(f, a, c);
    if (opt.metric == Metric::Normal) item_metric_scale(f);
    const double slope_was = f.th[f.ipa - 1];
    item_priors(f, a, c);
    if (careful) {
      if (it == 1 || f.th[f.ipa - 1] != slope_was) here = item_objective(f);
      for (int q = 1; q <= f.ik; ++q) info_diag[static_cast<std::size_t>(q - 1)] = f.Hx(q, q);
    }
    item_change(f, it);
    if (en.tracing(3)) en.trace("REGR CHANGE", {}, std::vector<double>(f.D, f.D + f.ik));
    limit_item_step(f.jparm, f.ipd, a, c, hmin, f.D, zero_face(opt), f.H);
    bool conv = true;
    if (careful) {
      if (!(rise_rate(f) > 0.0)) scaled_gradient_step(f, info_diag, a, c, hmin);
      conv = take_ascent(f, here);
    } else {
      for (int q = 0; q < f.ik; ++q) {
        f.th[q] += f.D[q];
        conv = conv && std::fabs(f.D[q]) <= opt.crit;
      }
    }
    if (en.tracing(3)) {
      std::vector<double> v(f.th, f.th + f.ik);
      v.insert(v.end(), f.H, f.H + f.nk);
      v.insert(v.end(), f.D, f.D + f.ik);
      en.trace("REGR STEP", {}, std::move(v));
    }
    if (conv) break;
  }
}

// Whether the fit from `start` to f.th lowered the item's objective beyond
// the sums' rounding (objective_change), a change within the criterion
// aside.
bool fit_fell(ItemFit& f, const std::vector<double>& start) {
  bool moved = false;
  for (int q = 0; q < f.ik; ++q) moved = moved || std::fabs(f.th[q] - start[static_cast<std::size_t>(q)]) > f.opt.crit;
  // A start the priors give no density (a slope at 0 or below, which the
  // fit moves inside its bound) is no value to compare with.
  if (!moved || !std::isfinite(item_prior_value(f, start.data()))) return false;
  const double change = objective_change(f, start);
  return !(change >= -log_rise_tolerance(0.0));
}

}  // namespace

// The item's fit is an ascent of its expected complete-data objective,
// so that the EM cycles never raise the penalised -2 log L: the Newton
// iterations as they stand where they end higher than they start (or
// change nothing by more than the criterion), else the fit again from the
// start with every iteration an ascent.
void REGR(Engine& en, int code, int j, int ipd_groups) {
  ItemFit f(en, code, j, ipd_groups);
  const CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  if (en.tracing(3))
    en.trace("REGR", {j + 1, pb.ngroup, code, f.ik, pb.nparm, f.jparm, f.ipd, f.ipa, f.ipg}, {});
  const double hmin = item_slope_bounds(f);
  double c = pb.nparm == 3 ? pb.asym[f.ju] : 0.0;
  if (f.jparm == 3) {
    if (c < 0.0 || (c == 0.0 && !zero_face(opt))) c = kItemInsideBound;
    if (c >= kSearch.asymptote_bound) c = kSearch.asymptote_bound;
  }
  item_start(f, c);
  // Every value the item's curve and priors read, the slope and asymptote
  // too where they are not estimated (a common slope, two parameters).
  const std::vector<double> start(f.th, f.th + f.ipg);
  item_iterations(f, hmin, false);
  if (fit_fell(f, start)) {
    std::copy(start.begin(), start.end(), f.th);
    item_iterations(f, hmin, true);
  }
  item_store(f);
}

namespace {

// The threshold priors' pull on the common slope a: each free item's
// threshold prior on -d/a of each of its intercept parameters (as its fit
// takes them: under DIF one per group that took it, under DRIFT one per
// term with the term's prior, else one), by a.
ThresholdSlopeTerms common_slope_threshold_terms(const CalibProblem& pb, int n, int code, double a) {
  const auto ngu = static_cast<std::size_t>(pb.ngroup), K = static_cast<std::size_t>(pb.maxpower);
  ThresholdSlopeTerms sum;
  auto add = [&](std::size_t slot, std::size_t at) {
    const ThresholdSlopeTerms t = threshold_prior_by_slope(pb.slots[slot], a, pb.tmean[at], pb.tsd[at]);
    sum.grad += t.grad;
    sum.curv += t.curv;
  };
  for (int j = 0; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    if (!pb.calibrated[ju] || pb.fixed[ju]) continue;
    if (code == kDif) {
      for (int g = 0; g < pb.ngroup; ++g)
        if (pb.took(j, g)) add(static_cast<std::size_t>(g) + ngu * ju, K * ju);
    } else if (code == kDrift) {
      for (int q = 0; q < pb.nterms[ju]; ++q) add(static_cast<std::size_t>(q) + ngu * ju, static_cast<std::size_t>(q) + K * ju);
    } else {
      add(ngu * ju, K * ju);
    }
  }
  return sum;
}

}  // namespace

void CSLOPE(Engine& en, int n, int code) {
  CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  const int nq = pb.nqpt;
  double h = 0.0;
  for (int g = 0; g < pb.ngroup; ++g) h = std::max(h, slope_step_bound(pb, g));
  double a = pb.slope[0];
  double S = 0.0;
  for (int it = 1; it <= opt.ite; ++it) {
    double F = 0.0;
    S = 0.0;
    for_item_columns(pb, n, code, false,
                     [&](int, int, double d, const double* xg, const double* nt, const double* rt) {
                       for (int k = 0; k < nq; ++k) {
                         double z = xg[k] * a + d;
                         const double psi = LOGIST(z, opt.metric);
                         F += (rt[k] - psi * nt[k]) * xg[k];
                         S += xg[k] * xg[k] * nt[k] * psi * (1.0 - psi);
                       }
                     });
    if (opt.metric == Metric::Normal) {
      F = kMetric1 * F;
      S = kMetric2 * S;
    }
    if (opt.sprior) {
      if (a <= 0.0) a = kCommonSlopeInsideBound;
      const PriorTerm t = slope_prior(a, pb.smean[0], pb.ssd[0], PriorForm::MStep);
      F += t.grad;
      S += t.curv;
    }
    if (opt.tprior && a > 0.0) {
      const ThresholdSlopeTerms t = common_slope_threshold_terms(pb, n, code, a);
      F += t.grad;
      S += t.curv;
    }
    if (S <= 0.0) S = kLeastInformation - S;
    double step = F / S;
    if (std::fabs(step * h) > 1.0) step = step / std::fabs(step * h);
    const double t = bound_change(a, step, positive_bounds(kHalfWayToBound, std::numeric_limits<double>::infinity()));
    if (t == t) step = t;
    a = a + step;
    pb.slope[0] = a;
    if (en.tracing(4)) en.trace("CSLOPE", {it}, {a, F, S, step});
    if (std::fabs(step) <= opt.crit) break;
  }
  if (S < 0.0) S = -S;
  pb.slope_se[0] = S > 0.0 ? 1.0 / std::sqrt(S) : 0.0;
}

void CGUESS(Engine& en, int n, int code) {
  CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  const int nq = pb.nqpt;
  double c = pb.common_c;
  if (c < 0.0 || (c == 0.0 && !zero_face(opt))) c = kCommonAsymInsideBound;
  if (c > kSearch.asymptote_bound) c = kSearch.asymptote_bound;
  const ParamBounds bounds = asymptote_bounds(zero_face(opt), kHalfWayToBound, kAsymStepLimit);
  double S = 0.0;
  for (int it = 1; it <= opt.ite; ++it) {
    double F = 0.0;
    S = 0.0;
    for_item_columns(pb, n, code, true,
                     [&](int j, int, double d, const double* xg, const double* nt, const double* rt) {
                       const double aj = pb.slope[static_cast<std::size_t>(j)];
                       double f = 0.0, s = 0.0;
                       for (int k = 0; k < nq; ++k) {
                         double z = aj * xg[k] + d;
                         const double psi = LOGIST(z, opt.metric);
                         const double P = (1.0 - c) * psi + c;
                         const double r = rt[k], N = nt[k];
                         f += (r - P * N) / P;
                         s -= r / P - N - (1.0 - P) * r / (P * P);
                       }
                       F += f / (1.0 - c);
                       S += s / ((1.0 - c) * (1.0 - c));
                     });
    if (opt.gprior) {
      const PriorTerm t = asymptote_prior(c, pb.alpha[0], pb.beta[0]);
      F += t.grad;
      S += t.curv;
    }
    if (S <= 0.0) S = kLeastInformation - S;
    double step = F / S;
    const double t = bound_change(c, step, bounds);
    if (t == t) step = t;
    if (std::fabs(step) >= kAsymStepLimit) step = std::copysign(kAsymStepLimit, step);
    c = c + step;
    if (en.tracing(4)) en.trace("CGUESS", {it}, {c, F, S, step});
    if (std::fabs(step) <= opt.crit) break;
  }
  pb.common_c = c;
  pb.common_c_se = S != 0.0 ? 1.0 / std::sqrt(std::fabs(S)) : 0.0;
}

namespace {

// One item's estimates before its M-step.
struct ItemValues {
  ItemValues(const CalibProblem& pb, int j)
      : j(static_cast<std::size_t>(j)), ng(static_cast<std::size_t>(pb.ngroup)), slope(pb.slope[this->j]),
        slope_se(pb.slope_se[this->j]), asym(pb.asym[this->j]), asym_se(pb.asym_se[this->j]),
        slots(pb.slots.begin() + static_cast<std::ptrdiff_t>(ng * this->j),
              pb.slots.begin() + static_cast<std::ptrdiff_t>(ng * (this->j + 1))),
        slots_se(pb.slots_se.begin() + static_cast<std::ptrdiff_t>(ng * this->j),
                 pb.slots_se.begin() + static_cast<std::ptrdiff_t>(ng * (this->j + 1))) {}
  bool finite_now(const CalibProblem& pb) const {
    bool ok = std::isfinite(pb.slope[j]) && std::isfinite(pb.asym[j]);
    for (std::size_t g = 0; g < ng; ++g) ok = ok && std::isfinite(pb.slots[g + ng * j]);
    return ok;
  }
  void restore(CalibProblem& pb) const {
    pb.slope[j] = slope;
    pb.slope_se[j] = slope_se;
    pb.asym[j] = asym;
    pb.asym_se[j] = asym_se;
    std::copy(slots.begin(), slots.end(), pb.slots.begin() + static_cast<std::ptrdiff_t>(ng * j));
    std::copy(slots_se.begin(), slots_se.end(), pb.slots_se.begin() + static_cast<std::ptrdiff_t>(ng * j));
  }
  std::size_t j, ng;
  double slope, slope_se, asym, asym_se;
  std::vector<double> slots, slots_se;
};

}  // namespace

void restart_acceleration(CalibProblem& pb, int j) {
  const auto ju = static_cast<std::size_t>(j), ng = static_cast<std::size_t>(pb.ngroup);
  for (std::size_t g = 0; g < ng; ++g) pb.acc_slot[g + ng * ju] = {pb.slots[g + ng * ju], pb.slots[g + ng * ju], 0.0};
  pb.acc_slope[ju] = {pb.slope[ju], pb.slope[ju], 0.0};
  pb.acc_asym[ju] = {pb.asym[ju], pb.asym[ju], 0.0};
}

namespace {

// Item j's acceleration after its step (ACCSTP on its slope and intercept
// slots), the largest change and where it fell (ChangeAt) with it.
void accelerate_item(CalibProblem& pb, const CalibOptions& opt, int code, int j) {
  using K = ChangeAt::Kind;
  const auto ju = static_cast<std::size_t>(j), ngu = static_cast<std::size_t>(pb.ngroup);
  auto step = [&](double& x, AccelState& s, ChangeAt at) {
    const double was = pb.largest_change;
    ACCSTP(pb.cycle, x, s, pb.largest_change, opt.crit, opt.accel);
    if (pb.largest_change > was) pb.largest_at = at;
  };
  if (pb.nparm != 1) step(pb.slope[ju], pb.acc_slope[ju], {K::Slope, j, 0});
  if (code == kSeveralGroups || code == kDrift) {
    for (int k = 0; k < pb.nterms[ju]; ++k) {
      const std::size_t p = static_cast<std::size_t>(k) + ngu * ju;
      step(pb.slots[p], pb.acc_slot[p], {K::Intercept, j, k});
    }
  } else {
    for (int g = 0; g < pb.ngroup; ++g) {
      if (!pb.took(j, g)) continue;
      const std::size_t p = static_cast<std::size_t>(g) + ngu * ju;
      step(pb.slots[p], pb.acc_slot[p], {K::Intercept, j, g});
    }
  }
}

}  // namespace

void given_item_records(Engine& en) {
  CalibProblem& pb = en.pb;
  const int code = pb.model;
  pb.records.clear();
  for (int j = 0; j < pb.nmain; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    if (!pb.calibrated[ju]) continue;
    const int ipd = code == kDif ? pb.inlen[ju] : (code == kDrift ? pb.nterms[ju] : 1);
    fill_group_map(pb, code, j, en.gmap);
    pb.records.push_back(make_record(pb, j, {}, 0, en.gmap, ipd));
  }
}

void MSTEP(Engine& en) {
  CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  const bool vp = pb.variant_pass;
  const int first = vp ? pb.nmain : 0;
  const int last = vp ? pb.nitt : pb.nmain;
  const int code = vp ? kDif : pb.model;
  pb.converged = true;
  pb.records.clear();
  pb.largest_change = 0.0;
  pb.largest_at = {};
  const bool accelerate = !vp && !opt.external_posterior;

  for (int j = first; j < last; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    if (!pb.calibrated[ju]) continue;
    int groups = 0;
    for (int g = 0; g < pb.ngroup; ++g) groups += pb.took(j, g) ? 1 : 0;
    const int ipd_groups = vp ? groups : pb.inlen[ju];
    if (pb.fixed[ju]) {
      const int ipd = code == kDif ? ipd_groups : (code == kDrift ? pb.nterms[ju] : 1);
      fill_group_map(pb, code, j, en.gmap);
      pb.records.push_back(make_record(pb, j, {}, 0, en.gmap, ipd));
      continue;
    }
    const ItemValues before(pb, j);
    const std::size_t nrec = pb.records.size();
    REGR(en, code, j, ipd_groups);
    if (!before.finite_now(pb)) {
      // The item's step reached a value that is no number: it is not
      // taken, the item keeps its values and its acceleration starts anew.
      before.restore(pb);
      pb.records.resize(nrec);
      const int ipd = code == kDif ? ipd_groups : (code == kDrift ? pb.nterms[ju] : 1);
      fill_group_map(pb, code, j, en.gmap);
      pb.records.push_back(make_record(pb, j, {}, 0, en.gmap, ipd));
      restart_acceleration(pb, j);
      continue;
    }
    if (accelerate) accelerate_item(pb, opt, code, j);
  }

  if (pb.nparm <= 1) {
    const double a0 = pb.slope[0], a0_se = pb.slope_se[0];
    CSLOPE(en, last, code);
    if (!std::isfinite(pb.slope[0])) {
      pb.slope[0] = a0;
      pb.slope_se[0] = a0_se;
      pb.acc_slope[0] = {a0, a0, 0.0};
    }
    if (!(vp && opt.external_posterior)) {
      const double was = pb.largest_change;
      ACCSTP(pb.cycle, pb.slope[0], pb.acc_slope[0], pb.largest_change, opt.crit, opt.accel);
      if (pb.largest_change > was) pb.largest_at = {ChangeAt::Kind::CommonSlope, -1, 0};
    }
    for (int j = 1; j < pb.nitt; ++j) {
      pb.slope[static_cast<std::size_t>(j)] = pb.slope[0];
      pb.slope_se[static_cast<std::size_t>(j)] = pb.slope_se[0];
    }
  }
  if (opt.common && pb.nparm == 3) {
    const double c0 = pb.common_c, c0_se = pb.common_c_se;
    CGUESS(en, last, code);
    if (!std::isfinite(pb.common_c)) {
      pb.common_c = c0;
      pb.common_c_se = c0_se;
    }
    for (int j = 0; j < pb.nitt; ++j) {
      if (pb.fixed[static_cast<std::size_t>(j)]) continue;
      pb.asym[static_cast<std::size_t>(j)] = pb.common_c;
      pb.asym_se[static_cast<std::size_t>(j)] = pb.common_c_se;
    }
  }
  if (pb.largest_change > opt.crit) pb.converged = false;

  // The centring's move of the groups' points keeps every examinee's
  // likelihood, not the approximate E-steps' posteriors (from his number
  // right, which do not follow the points): with normal groups re-estimated
  // every approximate cycle, nothing draws the points back, so each cycle's
  // move adds to the last and the points drift without end.  Those cycles
  // centre the terms as they stand; the exact cycles and the Newton steps
  // move the points again.
  const bool points_move = centring_moves_points(opt) && !(en.approximate && opt.normal_latent);
  if (code == kDrift && !drift_sums_free(opt, pb)) centre_drift_terms<double>(pb, true, points_move);
}

}  // namespace kvq::p2
