// Latent distributions: moments on the points, the update of the groups'
// distributions with the rescaling of the metric, and the floating priors.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/kernels/quadrature.h"
#include "two/engine/bounds.h"
#include "two/engine/engine.h"
#include "two/engine/newton_parts.h"

namespace kvq::p2 {

bool QMOMNT(double& mean, double& sd, std::span<const double> w, std::span<const double> x,
            std::span<double> wn, bool nostore) {
  const common::PointMoments pm = common::point_moments(w, x);
  mean = pm.mean;
  if (pm.sum == 0.0 || !std::isfinite(pm.sum)) {
    // No weight: nothing to take moments of.  The S.D. divides the metric
    // when it rescales, so it is 1 (the metric stays) rather than the
    // moments' 0.
    sd = 1.0;
    return false;
  }
  if (!nostore)
    for (std::size_t k = 0; k < w.size(); ++k) wn[k] = w[k] / pm.sum;
  if (pm.defined) {
    sd = pm.sd;
    return true;
  }
  // A distribution within about one spacing: the correction does not apply,
  // and the S.D. that divides the metric must still be positive.
  sd = pm.raw_variance > 0.0 ? std::sqrt(pm.raw_variance) : (pm.spacing > 0.0 ? pm.spacing : 1.0);
  return false;
}

void RESCAL(double s, double t, std::span<double> slope, std::span<double> slope_se,
            std::span<double> slots, std::span<double> slots_se, int first, int last, int ngroup,
            int model) {
  // Under DRIFT the constant term alone carries the shift: every group's
  // intercept sum_k x(k, g) v_k has x(1, g) = 1.
  const int nslot = model == kDrift ? 1 : ngroup;
  for (int j = first; j <= last; ++j) {
    const auto i = static_cast<std::size_t>(j);
    const double a = slope[i] / s;
    slope[i] = a;
    const double ta = t * slope_se[i] / s;
    for (int k = 0; k < nslot; ++k) {
      const auto p = static_cast<std::size_t>(k + ngroup * j);
      slots[p] = slots[p] - a * t;
      slots_se[p] = std::sqrt(slots_se[p] * slots_se[p] + ta * ta);
    }
    slope_se[i] = slope_se[i] / s;
  }
}

void UPDPRI(Engine& en) {
  CalibProblem& pb = en.pb;
  CycleRecord rec;
  rec.kind = CycleRecord::Kind::PriorUpdate;
  rec.cycle = pb.cycle;
  if (!recentre_priors(en.opt, pb, rec)) {
    en.warn("NO CALIBRATED ITEM: PRIORS NOT UPDATED");
    return;
  }
  en.notify(rec);
}

bool recentre_priors(const CalibOptions& opt, CalibProblem& pb, CycleRecord& rec) {
  int n = 0;
  for (int j = 0; j < pb.nmain; ++j) n += pb.calibrated[static_cast<std::size_t>(j)] ? 1 : 0;
  if (n == 0) return false;
  const auto nitt = static_cast<std::size_t>(pb.nitt);
  if (opt.gprior && pb.nparm >= 3) {
    double m = 0.0;
    for (int j = 0; j < pb.nmain; ++j)
      if (pb.calibrated[static_cast<std::size_t>(j)]) m += pb.asym[static_cast<std::size_t>(j)];
    m /= n;
    const double w = pb.alpha[0] + pb.beta[0] - 2.0;
    const double a1 = m * w + 1.0, b1 = (1.0 - m) * w + 1.0;
    std::fill_n(pb.alpha.begin(), nitt, a1);
    std::fill_n(pb.beta.begin(), nitt, b1);
    rec.asym_prior = true;
    rec.alpha = a1;
    rec.beta = b1;
  }
  if (opt.sprior && pb.nparm >= 2) {
    // Items with a zero slope have no log slope and stay out of the mean.
    double s = 0.0;
    int m = 0;
    for (int j = 0; j < pb.nmain; ++j) {
      const auto i = static_cast<std::size_t>(j);
      if (!pb.calibrated[i] || pb.slope[i] == 0.0) continue;
      s += std::log(std::fabs(pb.slope[i]));
      ++m;
    }
    if (m > 0) {
      const double mu = s / m;
      std::fill_n(pb.smean.begin(), nitt, mu);
      rec.slope_prior = true;
      rec.slope_mean = mu;
      rec.slope_sd = pb.ssd[0];
    }
  }
  if (opt.tprior) {
    const auto K = static_cast<std::size_t>(pb.maxpower);
    const auto ng = static_cast<std::size_t>(pb.ngroup);
    auto term = [&](int j, int k) {
      const auto i = static_cast<std::size_t>(j);
      const double a = pb.slope[i];
      return a == 0.0 ? 0.0 : -pb.slots[static_cast<std::size_t>(k) + ng * i] / a;
    };
    rec.threshold_prior = true;
    if (pb.model == kDrift) {
      for (std::size_t k = 0; k < K; ++k) {
        double s = 0.0;
        int m = 0;
        for (int j = 0; j < pb.nmain; ++j) {
          const auto i = static_cast<std::size_t>(j);
          if (!pb.calibrated[i] || pb.nterms[i] < static_cast<int>(k) + 1) continue;
          s += term(j, static_cast<int>(k));
          ++m;
        }
        if (m == 0) continue;  // no item carries this power: its prior stays
        for (std::size_t i = 0; i < nitt; ++i) pb.tmean[k + K * i] = s / m;
        rec.threshold_means.push_back(s / m);
        rec.threshold_sds.push_back(pb.tsd[k]);
      }
    } else {
      // Under DIF one threshold per group that took the item.
      double s = 0.0;
      int cnt = 0;
      for (int j = 0; j < pb.nmain; ++j) {
        if (!pb.calibrated[static_cast<std::size_t>(j)]) continue;
        if (pb.model != kDif) {
          s += term(j, 0);
          ++cnt;
          continue;
        }
        for (int k = 0; k < pb.ngroup; ++k)
          if (pb.took(j, k)) {
            s += term(j, k);
            ++cnt;
          }
      }
      const double t = cnt > 0 ? s / cnt : pb.tmean[0];
      for (std::size_t i = 0; i < nitt; ++i) pb.tmean[K * i] = t;
      rec.threshold_means.push_back(t);
      rec.threshold_sds.push_back(pb.tsd[0]);
    }
  }
  return true;
}

void rasch_transform(CalibProblem& pb, const RaschScale& rs, int first, int last) {
  const auto ng = static_cast<std::size_t>(pb.ngroup);
  for (int j = first; j < last; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    const double a = pb.slope[ju], sa = pb.slope_se[ju];
    if (rs.gm - 0.00001 < a && a < rs.gm + 0.00001) {
      for (std::size_t g = 0; g < ng; ++g) pb.slots[g + ng * ju] += rs.gm * rs.mb;
      pb.slope[ju] = 1.0;
      continue;
    }
    for (std::size_t g = 0; g < ng; ++g) {
      pb.slots[g + ng * ju] += rs.mb * a;
      const double se = pb.slots_se[g + ng * ju];
      pb.slots_se[g + ng * ju] = std::sqrt(se * se + (rs.mb * sa) * (rs.mb * sa));
    }
    pb.slope[ju] = a / rs.gm;
    pb.slope_se[ju] = sa / rs.gm;
  }
}

std::optional<RaschScale> rasch_conventions(CalibProblem& pb) {
  const auto ng = static_cast<std::size_t>(pb.ngroup);
  double L = 0.0, B = 0.0;
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    if (!(pb.slope[ju] > 0.0)) return std::nullopt;
    L += std::log(pb.slope[ju]);
    B += -pb.slots[ng * ju] / pb.slope[ju];
  }
  RaschScale rs;
  rs.gm = std::exp(L / pb.nitt);
  rs.mb = B / pb.nitt;
  rasch_transform(pb, rs, 0, pb.nitt);
  return rs;
}

namespace {

// The least weight whose logarithm the histogram's extrapolation takes.
constexpr double kLeastWeight = 1.0e-300;

// A change of a latent moment, with what is still to come at the rate of
// its last two changes: a small group's S.D. under a short test can move
// by less than the criterion per cycle and still be far from where it
// settles.
double still_to_come(double change, double previous) {
  const double r = previous > 0.0 ? std::min(change / previous, 0.95) : 0.0;
  return change / (1.0 - r);
}

// The moments of a latent distribution (QMOMNT), with a warning when it is
// too narrow for them.
bool latent_moments(Engine& en, double& m, double& s, std::span<const double> w, std::span<const double> x,
                    std::span<double> wn, bool nostore) {
  const bool ok = QMOMNT(m, s, w, x, wn, nostore);
  if (!ok) en.warn("LATENT DISTRIBUTION TOO NARROW FOR ITS MOMENTS");
  return ok;
}

// Whether every group has the first group's points.
bool points_shared(const CalibProblem& pb) {
  const std::span<const double> x1 = pb.col(pb.X, 0);
  for (int g = 1; g < pb.ngroup; ++g)
    if (!std::ranges::equal(pb.col(pb.X, g), x1)) return false;
  return true;
}

// The moments of all groups together, each group's weights N(g) P(., g) on
// its own points: the mixture of the groups' distributions, its variance the
// groups' own (each corrected for its spacing) and that of their means.
// Where the groups have points of their own, the combined weights by point
// number stand on no common points, and their moments on the first group's
// points would put every other group in the wrong place.
void combined_moments(Engine& en, double& m, double& s) {
  CalibProblem& pb = en.pb;
  double total = 0.0, m1 = 0.0, m2 = 0.0;
  for (int g = 0; g < pb.ngroup; ++g) {
    const std::span<const double> p = pb.col(pb.P, g);
    double sum = 0.0;
    for (double v : p) sum += v;
    const double n = pb.group_count[static_cast<std::size_t>(g)] * sum;
    if (!(n > 0.0)) continue;
    double mg = 0.0, sg = 1.0;
    latent_moments(en, mg, sg, p, pb.col(pb.X, g), {}, true);
    total += n;
    m1 += n * mg;
    m2 += n * (sg * sg + mg * mg);
  }
  m = 0.0;
  s = 1.0;
  if (!(total > 0.0)) return;
  m = m1 / total;
  const double var = m2 / total - m * m;
  if (var > 0.0) s = std::sqrt(var);
}

// The scale distribution (the reference group's, or all groups' together
// weighted by their sizes) and the rescaling of the points and the items'
// metric to it.
void rescale_to_scale_distribution(Engine& en, LatentKind kind) {
  CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  const int nq = pb.nqpt, ng = pb.ngroup;
  const bool nor = opt.normal_latent;
  double m = 0.0, s = 1.0;
  if (opt.ref >= 1) {
    const int r = opt.ref - 1;
    latent_moments(en, m, s, pb.col(pb.P, r), pb.col(pb.X, r), pb.col(pb.A, r), nor);
  } else {
    std::fill(pb.combined.begin(), pb.combined.end(), 0.0);
    for (int g = 0; g < ng; ++g) {
      const double n = pb.group_count[static_cast<std::size_t>(g)];
      for (int k = 0; k < nq; ++k) pb.combined[static_cast<std::size_t>(k)] += n * pb.col(pb.P, g)[static_cast<std::size_t>(k)];
    }
    if (points_shared(pb)) {
      latent_moments(en, m, s, pb.combined, pb.col(pb.X, 0), pb.combined_norm, nor);
    } else {
      // The combined weights still make the combined table (on the first
      // group's points); the scale is the groups' mixture.
      QMOMNT(m, s, pb.combined, pb.col(pb.X, 0), pb.combined_norm, nor);
      combined_moments(en, m, s);
    }
  }
  for (double& x : pb.X) x = (x - m) / s;
  if (kind == LatentKind::Final) {
    for (double& v : pb.mu_se) v /= s;
    for (double& v : pb.sd_se) v /= s;
  }
  const int first = (kind == LatentKind::Variant && pb.variant_pass) ? pb.nmain : 0;
  move_to_scale(pb, m, s, pb.slope, pb.slope_se, pb.slots, pb.slots_se, first);
}

// Group g's new moments (mg, sg) in an EM update of several normal groups:
// extrapolated from the last updates when `extrapolate`, else the
// extrapolation starts anew; their change joins the moments' largest.
void accelerate_moments(Engine& en, int g, bool extrapolate, double& mg, double& sg) {
  CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  const auto gu = static_cast<std::size_t>(g);
  // p of the two states: the moments of the last update.
  AccelState& am = pb.acc_mu[gu];
  AccelState& as = pb.acc_sd[gu];
  const double m0 = am.p, s0 = as.p, dm0 = std::fabs(am.p - am.q), ds0 = std::fabs(as.p - as.q);
  double ma = mg, sa = sg, change = 0.0;
  if (extrapolate) {
    ACCSTP(pb.cycle, ma, am, change, opt.crit, opt.accel);
    ACCSTP(pb.cycle, sa, as, change, opt.crit, opt.accel);
  } else {
    am = {mg, m0, 0.0};
    as = {sg, s0, 0.0};
  }
  if (std::isfinite(ma) && std::isfinite(sa) && sa > kHalfWayToBound * sg) {
    mg = ma;
    sg = sa;
  } else {
    am = {mg, mg, 0.0};
    as = {sg, sg, 0.0};
  }
  pb.moment_change = std::max({pb.moment_change, still_to_come(std::fabs(mg - m0), dm0),
                               still_to_come(std::fabs(sg - s0), ds0)});
}

}  // namespace

double normal_curve_variance(std::span<const double> x, double sd, bool corrected) {
  const double h = (x[x.size() - 1] - x[0]) / static_cast<double>(x.size() - 1);
  return corrected ? sd * sd + h * h / 12.0 : sd * sd;
}

void move_to_scale(const CalibProblem& pb, double m, double s, std::vector<double>& slope,
                   std::vector<double>& slope_se, std::vector<double>& slots, std::vector<double>& slots_se,
                   int first) {
  RESCAL(1.0 / s, -m / s, slope, slope_se, slots, slots_se, first, pb.nitt - 1, pb.ngroup, pb.model);
}

bool estimates_have_numbers(const CalibProblem& pb) {
  auto finite = [](const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
  };
  return finite(pb.slope) && finite(pb.slots) && finite(pb.asym) && std::isfinite(pb.common_c) && finite(pb.mu) &&
         finite(pb.sd) && finite(pb.A);
}

namespace {

// Weights a at points x: the normal curve of mean mg and variance var,
// normalised.
void draw_curve(std::span<double> a, std::span<const double> x, double mg, double var) {
  const auto nq = a.size();
  double sum = 0.0;
  for (std::size_t k = 0; k < nq; ++k) {
    const double z = x[k] - mg;
    a[k] = std::exp(-(z * z) / (2.0 * var));
    sum += a[k];
  }
  if (!(sum > 0.0) || !std::isfinite(sum)) {
    // A mean far outside the points: every value underflowed.  Relative to
    // the nearest point's the curve keeps its shape and a positive sum.
    double near = HUGE_VAL;
    for (std::size_t k = 0; k < nq; ++k) near = std::min(near, std::fabs(x[k] - mg));
    sum = 0.0;
    for (std::size_t k = 0; k < nq; ++k) {
      const double z = x[k] - mg;
      a[k] = std::exp(-(z * z - near * near) / (2.0 * var));
      sum += a[k];
    }
  }
  for (double& v : a) v /= sum;
}

}  // namespace

namespace {

// The first four raw moments of the weights a (normalised) on the points x.
std::array<double, 4> raw_moments(std::span<const double> a, std::span<const double> x) {
  std::array<double, 4> r{};
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double p = x[k] * x[k];
    r[0] += a[k] * x[k];
    r[1] += a[k] * p;
    r[2] += a[k] * p * x[k];
    r[3] += a[k] * p * p;
  }
  return r;
}

// The logarithm of the sum over the points of exp(e1 x + e2 x^2): the
// normal curves on the points as an exponential family, e1 = m / v and
// e2 = -1 / (2 v).
double log_partition(std::span<const double> x, double e1, double e2) {
  double top = -HUGE_VAL;
  for (double xk : x) top = std::max(top, e1 * xk + e2 * xk * xk);
  double sum = 0.0;
  for (double xk : x) sum += std::exp(e1 * xk + e2 * xk * xk - top);
  return top + std::log(sum);
}

}  // namespace

bool match_normal_curve(std::span<double> a, std::span<const double> x, double mg, double target, double least,
                        double& m, double& v, int iterations) {
  // On the points the normal curves are an exponential family in
  // (x, x^2): the curve with the given mean and raw second moment
  // s2 = target + mg^2 minimises the convex log_partition(e) - e1 mg -
  // e2 s2, whose Hessian is the curve's covariance of (x, x^2).  Newton's
  // steps on it, halved while the value rises beyond its rounding or the
  // variance leaves (least, infinity), settle in a few steps where the
  // points cut the curve off at an end: moving the mean and the variance
  // by their moments' differences alone crept there, and a curve left
  // unmatched raised -2 log L by 18 on a group reaching past the points.
  // The moments match to 1e-9 of their size, which the sums' rounding
  // lets them reach.
  constexpr double kMatch = 1e-9;
  // A step is halved while it leaves the family or raises the dual beyond
  // the rounding of its value (kDualRounding of it), down to kLeastStep
  // of Newton's (about 33 halvings, past which it moves nothing).
  constexpr double kDualRounding = 1e-14, kLeastStep = 1e-10;
  const double s2 = target + mg * mg;
  m = mg;
  v = target;
  double e1 = m / v, e2 = -0.5 / v;
  auto dual = [&](double f1, double f2) { return log_partition(x, f1, f2) - f1 * mg - f2 * s2; };
  double f = dual(e1, e2);
  draw_curve(a, x, m, v);
  for (int it = 0; it < iterations && std::isfinite(f); ++it) {
    const std::array<double, 4> r = raw_moments(a, x);
    const double g1 = mg - r[0], g2 = s2 - r[1], rv = r[1] - r[0] * r[0];
    if (!(rv > 0.0) || !std::isfinite(r[0])) break;
    if (std::fabs(g1) <= kMatch * (1.0 + std::fabs(mg)) && std::fabs(rv - target) <= kMatch * target) return true;
    // The covariance of (x, x^2) and the step that solves it against the
    // moments' differences.
    const double c11 = rv, c12 = r[2] - r[0] * r[1], c22 = r[3] - r[1] * r[1];
    const double det = c11 * c22 - c12 * c12;
    if (!(det > 0.0) || !std::isfinite(det)) break;
    const double d1 = (c22 * g1 - c12 * g2) / det, d2 = (c11 * g2 - c12 * g1) / det;
    bool moved = false;
    for (double t = 1.0; t > kLeastStep && !moved; t *= 0.5) {
      const double n1 = e1 + t * d1, n2 = e2 + t * d2;
      if (!(n2 < 0.0) || !(-0.5 / n2 - least > 0.0)) continue;
      const double fn = dual(n1, n2);
      if (!(fn <= f + kDualRounding * std::fabs(f))) continue;
      moved = n1 != e1 || n2 != e2;
      e1 = n1;
      e2 = n2;
      f = fn;
    }
    if (!moved) break;
    v = -0.5 / e2;
    m = e1 * v;
    if (!std::isfinite(m) || !std::isfinite(v)) break;
    draw_curve(a, x, m, v);
  }
  m = mg;
  v = target;
  draw_curve(a, x, m, v);
  return false;
}

namespace {

// Group g's histogram (its prior weights A) taken on from the last
// updates along their logarithms, at the items' rate of extrapolation: the
// weights of an estimated histogram settle slowly, the more so where they
// fall towards nothing.
void accelerate_weights(Engine& en, int g) {
  CalibProblem& pb = en.pb;
  std::span<double> a = pb.col(pb.A, g);
  const std::size_t at = static_cast<std::size_t>(pb.nqpt) * static_cast<std::size_t>(g);
  double unused = 0.0, sum = 0.0;
  std::vector<double> y(a.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double plain = std::log(std::max(a[k], kLeastWeight));
    AccelState& st = pb.acc_weight[at + k];
    y[k] = plain;
    ACCSTP(pb.cycle, y[k], st, unused, en.opt.crit, en.opt.accel);
    // A weight that rose from next to nothing would be taken on by the
    // whole of its rise: no extrapolation moves a weight by more than a
    // factor e from its plain update.
    y[k] = std::clamp(y[k], plain - 1.0, plain + 1.0);
    st.p = y[k];
    y[k] = std::exp(y[k]);
    sum += y[k];
  }
  if (!(sum > 0.0) || !std::isfinite(sum)) {
    // No number: the plain update stands, and the extrapolation starts anew.
    for (std::size_t k = 0; k < a.size(); ++k) {
      const double v = std::log(std::max(a[k], kLeastWeight));
      pb.acc_weight[at + k] = {v, v, 0.0};
    }
    return;
  }
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = y[k] / sum;
}

// Group g's distribution as the normal curve of mean mg on its points.
void normal_curve(CalibProblem& pb, int g, double mg, double sg, bool corrected) {
  // The normal curve takes the posterior's own variance, before the
  // correction for the spacing: sampled at the points it has that
  // variance again, so its moments as QMOMNT takes them are m_g and s_g
  // once more and a converged solution stays where it is.  A curve of
  // variance s_g^2 would lose h^2/12 at every update, and the rescaling
  // to the reference group would stretch the points to make up for it,
  // cycle after cycle.
  const auto gu = static_cast<std::size_t>(g);
  pb.curve_mu[gu] = mg;
  pb.curve_sd[gu] = sg;
  pb.curve_drawn[gu] = 1;
  pb.curve_corrected[gu] = corrected ? 1 : 0;
  draw_curve(pb.col(pb.A, g), pb.col(pb.X, g), mg, normal_curve_variance(pb.col(pb.X, g), sg, corrected));
}

// Group g's normal curve whose moments on its points are those of its
// posterior, mg and sg as QMOMNT takes them: the curve of the likelihood's
// maximum given the posterior, where the parameters of a curve that the
// points cut off at an end (a wide group, or one far from the scale's
// centre) are not its moments there.  A curve the points cannot give
// (wider than they reach) stays the one of parameters mg and sg.  The curve
// records the parameters it was drawn with.
void matched_normal_curve(CalibProblem& pb, int g, double mg, double sg, bool corrected) {
  normal_curve(pb, g, mg, sg, corrected);
  const std::span<const double> x = pb.col(pb.X, g);
  const double target = normal_curve_variance(x, sg, corrected), shift = target - sg * sg;
  double m = mg, v = target;
  if (!match_normal_curve(pb.col(pb.A, g), x, mg, target, shift, m, v)) {
    normal_curve(pb, g, mg, sg, corrected);
    return;
  }
  if (m == mg && v == target) return;
  const auto gu = static_cast<std::size_t>(g);
  pb.curve_mu[gu] = m;
  pb.curve_sd[gu] = std::sqrt(v - shift);
}

// The record of a latent update of the given kind.
void latent_record(Engine& en, LatentKind kind) {
  CycleRecord rec;
  rec.kind = CycleRecord::Kind::LatentUpdate;
  rec.cycle = en.pb.em_counter;
  rec.newton = kind == LatentKind::Newton;
  rec.final_pass = kind == LatentKind::Final || kind == LatentKind::Variant;
  en.notify(rec);
}

}  // namespace

bool group_means_free(const CalibProblem& pb) {
  if (pb.held_mean.empty()) return true;
  for (std::size_t j = 0; j < static_cast<std::size_t>(pb.nitt); ++j)
    if (pb.calibrated[j] && pb.fixed[j]) return false;
  return true;
}

void hold_dif_means(CalibProblem& pb, int ref) {
  const auto nq = static_cast<std::size_t>(pb.nqpt), ngu = static_cast<std::size_t>(pb.ngroup);
  // The scale's mean and S.D. from the weights: the reference group's, or
  // all groups' together by their sizes.
  auto scale = [&](double& m, double& s) {
    double n = 0.0, sx = 0.0, sxx = 0.0;
    for (std::size_t g = 0; g < ngu; ++g) {
      if (ref >= 1 && g != static_cast<std::size_t>(ref - 1)) continue;
      const double ng = ref >= 1 ? 1.0 : static_cast<double>(pb.group_count[g]);
      const auto a = pb.col(pb.A, static_cast<int>(g));
      const auto x = pb.col(pb.X, static_cast<int>(g));
      for (std::size_t k = 0; k < nq; ++k) {
        n += ng * a[k];
        sx += ng * a[k] * x[k];
        sxx += ng * a[k] * x[k] * x[k];
      }
    }
    m = sx / n;
    s = std::sqrt(std::max(sxx / n - m * m, 0.0));
  };
  // With the scale on all groups together, moving the groups moves the
  // scale a little: two more rounds settle it.
  for (int round = 0; round < (ref >= 1 ? 1 : 3); ++round) {
    double m = 0.0, s = 1.0;
    scale(m, s);
    if (!(s > 0.0) || !std::isfinite(m)) return;
    for (std::size_t g = 0; g < ngu; ++g) {
      if (ref >= 1 && g == static_cast<std::size_t>(ref - 1)) continue;
      const double now = common::point_moments(pb.col(pb.A, static_cast<int>(g)), pb.col(pb.X, static_cast<int>(g))).mean;
      const double c = m + s * pb.held_mean[g] - now;
      if (!std::isfinite(c)) continue;
      for (double& x : pb.col(pb.X, static_cast<int>(g))) x += c;
      for (std::size_t j = 0; j < static_cast<std::size_t>(pb.nitt); ++j) pb.slots[g + ngu * j] -= pb.slope[j] * c;
    }
  }
}

void histogram_scale(const CalibProblem& pb, int ref, double& m, double& s) {
  // The scale's raw moments: of the reference group's weights, or of the
  // groups' weights in proportion to their sizes.
  double n = 0.0, s1 = 0.0, s2 = 0.0;
  for (int g = 0; g < pb.ngroup; ++g) {
    if (ref >= 1 && g != ref - 1) continue;
    const double w = ref >= 1 ? 1.0 : static_cast<double>(pb.group_count[static_cast<std::size_t>(g)]);
    const std::span<const double> a = pb.col(pb.A, g), x = pb.col(pb.X, g);
    for (std::size_t k = 0; k < a.size(); ++k) {
      n += w * a[k];
      s1 += w * a[k] * x[k];
      s2 += w * a[k] * x[k] * x[k];
    }
  }
  m = 0.0;
  s = 1.0;
  if (!(n > 0.0) || !std::isfinite(n)) return;
  m = s1 / n;
  const double raw = s2 / n - m * m;
  const std::span<const double> x = pb.col(pb.X, std::max(ref, 1) - 1);
  const double h = x.size() > 1 ? (x[x.size() - 1] - x[0]) / static_cast<double>(x.size() - 1) : 0.0;
  const double corrected = raw - h * h / 12.0;
  if (corrected > 0.0)
    s = std::sqrt(corrected);
  else if (raw > 0.0)
    s = std::sqrt(raw);
}

bool scale_update(std::span<const double> p, std::span<const double> a, std::span<const double> x,
                  std::vector<double>& out, double mu[2]) {
  const std::size_t nq = p.size();
  out.assign(p.begin(), p.end());
  mu[0] = mu[1] = 0.0;
  double m = 0.0, v = 0.0;
  for (std::size_t k = 0; k < nq; ++k) m += a[k] * x[k];
  for (std::size_t k = 0; k < nq; ++k) v += a[k] * (x[k] - m) * (x[k] - m);
  if (!std::isfinite(m) || !(v > 0.0)) return false;
  // The dual of the nearest weights: F(mu) = sum_k p_k f_k / D_k vanishes
  // there (f = (z, q), D = 1 + mu'f; then sum_k a'_k = 1 as well), its
  // Jacobian -sum_k p_k f_k f_k' / D_k^2; Newton's steps, halved while a D
  // at a point with weight would not be positive.
  auto f = [&](std::size_t k, int i) { return i == 0 ? x[k] - m : (x[k] - m) * (x[k] - m) - v; };
  auto residual = [&](const double* u, double* F, double* J) {
    F[0] = F[1] = 0.0;
    if (J) J[0] = J[1] = J[2] = 0.0;
    for (std::size_t k = 0; k < nq; ++k) {
      if (!(p[k] > 0.0)) continue;
      const double d = 1.0 + u[0] * f(k, 0) + u[1] * f(k, 1);
      if (!(d > 0.0)) return false;
      const double f0 = f(k, 0), f1 = f(k, 1), w = p[k] / d;
      F[0] += w * f0;
      F[1] += w * f1;
      if (J) {
        J[0] -= w * f0 * f0 / d;
        J[1] -= w * f0 * f1 / d;
        J[2] -= w * f1 * f1 / d;
      }
    }
    return true;
  };
  // The held moments are met to kHeld of their scale, near the rounding of
  // sums over the points; Newton's steps meet it in a few, and
  // kMostSteps of them, each halved up to kMostHalvings times (past which
  // it moves no multiplier), end a search whose dual has no root.
  constexpr double kHeld = 1e-13;
  constexpr int kMostSteps = 50, kMostHalvings = 40;
  double u[2] = {0.0, 0.0}, F[2], J[3];
  bool met = false;
  for (int it = 0; it < kMostSteps && residual(u, F, J); ++it) {
    if (std::fabs(F[0]) <= kHeld * std::sqrt(v) && std::fabs(F[1]) <= kHeld * v) {
      met = true;
      break;
    }
    const double det = J[0] * J[2] - J[1] * J[1];
    if (!(det > 0.0) || !std::isfinite(det)) break;
    const double d0 = -(J[2] * F[0] - J[1] * F[1]) / det, d1 = -(J[0] * F[1] - J[1] * F[0]) / det;
    double t = 1.0, G[2];
    double next[2] = {u[0] + d0, u[1] + d1};
    for (int h = 0; h < kMostHalvings && !residual(next, G, nullptr); ++h) {
      t *= 0.5;
      next[0] = u[0] + t * d0;
      next[1] = u[1] + t * d1;
    }
    u[0] = next[0];
    u[1] = next[1];
  }
  if (!met) return false;
  double sum = 0.0;
  for (std::size_t k = 0; k < nq; ++k) {
    out[k] = p[k] > 0.0 ? p[k] / (1.0 + u[0] * f(k, 0) + u[1] * f(k, 1)) : 0.0;
    sum += out[k];
  }
  for (double& w : out) w /= sum;
  mu[0] = u[0];
  mu[1] = u[1];
  return true;
}

int held_scale_group(const CalibOptions& opt, const CalibProblem& pb) {
  if (opt.normal_latent) return -1;
  for (int i = 0; i < pb.nmain && static_cast<std::size_t>(i) < pb.fixed.size(); ++i)
    if (pb.fixed[static_cast<std::size_t>(i)] != 0) return -1;
  // The threshold prior pulls on the scale through the intercepts and the
  // slopes as the slope prior does through the slopes; floating, the prior
  // re-centred on the thresholds still weighs their spread, which the
  // scale's S.D. moves; under DIF the other groups' intercepts move with
  // their means, held on the scale (ScalePull); under DRIFT the scale
  // moves the constant terms alone, and the terms' centring moves no point.
  // Not with three parameters under DIF or DRIFT, where the held
  // histograms and the asymptotes trade at their ends (a generated DRIFT
  // job of 2 x 800 ended converged on the held scale 5.6 above the
  // estimates written after cycles that leave it): there the cycles leave
  // the scale to the final adjustment.
  if (opt.tprior && (pb.model == kDif || pb.model == kDrift) && pb.nparm == 3) return -1;
  const int ref = opt.ref == 0 && pb.ngroup == 1 ? 1 : opt.ref;  // one group: all groups are the one
  // All of several groups: their weights' mixture in proportion to the
  // groups' sizes (histogram_scale).  Under DIF the held means and under
  // DRIFT the terms' centring move the groups apart from it.
  if (ref == 0) return pb.model == kSeveralGroups ? 0 : -1;
  return ref >= 1 && ref <= pb.ngroup ? ref : -1;
}

void hold_histogram_scale(CalibProblem& pb, int ref) {
  double m = 0.0, s = 1.0;
  histogram_scale(pb, ref, m, s);
  if (!std::isfinite(m) || !(s > 0.0) || !std::isfinite(s) || (m == 0.0 && s == 1.0)) return;
  for (double& x : pb.X) x = (x - m) / s;
  move_to_scale(pb, m, s, pb.slope, pb.slope_se, pb.slots, pb.slots_se);
}

bool fixed_item_in_step(const CalibProblem& pb) {
  for (int j = 0; j < pb.nmain; ++j)
    if (pb.fixed[static_cast<std::size_t>(j)] && pb.calibrated[static_cast<std::size_t>(j)]) return true;
  return false;
}

std::vector<int> newton_moment_groups(const CalibOptions& opt, const CalibProblem& pb) {
  std::vector<int> v;
  // Under DIF the groups' means and S.D.s join the step with the items'
  // per-group intercepts (the step takes their joint observed information).
  // Under DRIFT too, where the joint matrix holds the items (the step keeps
  // the drift terms' sums over the items, along which the groups' means and
  // the terms trade off: newton_parts::term_sums); past it the groups'
  // curves are updated between the steps.
  // With the scale on all groups together (REFerence = 0) the step holds
  // the first group's curve where it is and moves the others': the same
  // likelihood, each of its directions a parameter of the step (the final
  // adjustment then puts the scale on all groups together).  An update of
  // every curve between item steps would reach the maximum at the linear
  // rate of the EM cycles.
  // A fixed item holds the scale: every group's curve then moves, the
  // reference group's too (the EM cycles left it where their last
  // rescaling put it, and the fixed items with it), but for the S.D. that
  // newton_held_sd names.
  if (!opt.normal_latent || pb.ngroup < 2 || opt.ref < 0 || opt.external_posterior ||
      (pb.model != kSeveralGroups && pb.model != kDif && pb.model != kDrift))
    return v;
  if (pb.model == kDrift && newton_parts::newton_layout(opt, pb).Np > kSearch.joint_limit)
    return v;
  v.assign(static_cast<std::size_t>(pb.ngroup), -1);
  const int held = fixed_item_in_step(pb) ? -1 : std::max(opt.ref, 1) - 1;
  int n = 0;
  for (int g = 0; g < pb.ngroup; ++g)
    if (g != held) v[static_cast<std::size_t>(g)] = n++;
  return v;
}

int newton_held_sd(const CalibOptions& opt, const CalibProblem& pb) {
  if (pb.nparm != 1 || !fixed_item_in_step(pb)) return -1;
  return std::max(opt.ref, 1) - 1;
}

void moment_curves(CalibProblem& pb, const std::vector<int>& moment_groups) {
  for (std::size_t g = 0; g < moment_groups.size(); ++g)
    if (moment_groups[g] >= 0) normal_curve(pb, static_cast<int>(g), pb.mu[g], pb.sd[g], pb.curve_corrected[g] != 0);
}

void start_moment_curves(CalibProblem& pb, const std::vector<int>& moment_groups) {
  for (std::size_t g = 0; g < moment_groups.size(); ++g) {
    if (moment_groups[g] < 0 || !pb.curve_drawn[g]) continue;
    pb.mu[g] = pb.curve_mu[g];
    pb.sd[g] = pb.curve_sd[g];
  }
  moment_curves(pb, moment_groups);
}

void restart_weight_acceleration(CalibProblem& pb) {
  pb.acc_weight.resize(pb.A.size());
  for (std::size_t k = 0; k < pb.A.size(); ++k) {
    const double v = std::log(std::max(pb.A[k], kLeastWeight));
    pb.acc_weight[k] = {v, v, 0.0};
  }
}

void newton_moments_record(Engine& en) { latent_record(en, LatentKind::Newton); }

bool unscaled_curves(CalibProblem& pb, int ref) {
  if (!pb.scale_pending || pb.unscaled_mu.size() != static_cast<std::size_t>(pb.ngroup)) return false;
  for (int g = 0; g < pb.ngroup; ++g) {
    if (g == ref) continue;
    const auto gu = static_cast<std::size_t>(g);
    matched_normal_curve(pb, g, pb.unscaled_mu[gu], pb.unscaled_sd[gu], pb.curve_corrected[gu] != 0);
    QMOMNT(pb.mu[gu], pb.sd[gu], pb.col(pb.A, g), pb.col(pb.X, g), {}, true);
  }
  return true;
}

void move_items_to_scale(Engine& en) {
  CalibProblem& pb = en.pb;
  if (!pb.scale_pending) return;
  pb.scale_pending = false;
  move_to_scale(pb, pb.scale_mean, pb.scale_sd, pb.slope, pb.slope_se, pb.slots, pb.slots_se);
}

namespace {

// The mean m and S.D. s of the mixture of normal curves with means mu and
// S.D.s sd in proportion to the counts n.
void mixture_moments(const std::vector<int>& n, const std::vector<double>& mu, const std::vector<double>& sd,
                     double& m, double& s) {
  double w = 0.0, m1 = 0.0, m2 = 0.0;
  for (std::size_t g = 0; g < mu.size(); ++g) {
    const double ng = n[g];
    w += ng;
    m1 += ng * mu[g];
    m2 += ng * (sd[g] * sd[g] + mu[g] * mu[g]);
  }
  m = m1 / w;
  s = std::sqrt(m2 / w - m * m);
}

// Every group's posterior mean and S.D. (m, s) and whether they are the
// corrected moments (latent_moments).
// A group whose moments are not taken keeps mean 0 and S.D. 1.
struct GroupMoments {
  explicit GroupMoments(std::size_t n) : m(n, 0.0), s(n, 1.0), corrected(n, 1) {}
  std::vector<double> m, s;
  std::vector<uint8_t> corrected;
};
GroupMoments posterior_moments(Engine& en, bool nor) {
  CalibProblem& pb = en.pb;
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  GroupMoments gm(ngu);
  for (std::size_t g = 0; g < ngu; ++g) {
    const int gi = static_cast<int>(g);
    gm.corrected[g] =
        latent_moments(en, gm.m[g], gm.s[g], pb.col(pb.P, gi), pb.col(pb.X, gi), pb.col(pb.A, gi), nor) ? 1 : 0;
  }
  return gm;
}

}  // namespace

namespace {

// The final adjustment (and the variant items' pass) after histograms that
// the Newton cycles estimated on the scale they held
// (CalibProblem::histograms_estimated): the weights stay the estimates, the
// points and the items are re-expressed to their scale (a change within
// the steps' rounding), and each group's moments are its weights'.
void keep_estimated_histograms(Engine& en) {
  CalibProblem& pb = en.pb;
  double m = 0.0, s = 1.0;
  histogram_scale(pb, en.opt.ref, m, s);
  hold_histogram_scale(pb, en.opt.ref);
  if (std::isfinite(s) && s > 0.0) {
    for (double& v : pb.mu_se) v /= s;
    for (double& v : pb.sd_se) v /= s;
  }
  for (int g = 0; g < pb.ngroup; ++g)
    latent_moments(en, pb.mu[static_cast<std::size_t>(g)], pb.sd[static_cast<std::size_t>(g)], pb.col(pb.A, g),
                   pb.col(pb.X, g), {}, true);
  latent_record(en, LatentKind::Final);
}

}  // namespace

void latent_update(Engine& en, LatentKind kind, bool accelerate) {
  CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  const int ng = pb.ngroup;
  const bool nor = opt.normal_latent;
  if ((kind == LatentKind::Final || kind == LatentKind::Variant) && pb.histograms_estimated) {
    keep_estimated_histograms(en);
    return;
  }

  // Several groups with normal distributions and a reference group, during
  // the cycles: the reference group is the scale, N(0, 1) on points that
  // stay where they are, and the other groups' curves move on them.  Moving
  // the points to the reference group's posterior at every update would
  // carry any small bias of its moments (the E-step's trimmed posteriors)
  // into the grid, compounding from update to update; the final adjustment
  // puts the scale on the reference group's posterior once.
  // With the scale on all groups together (REFerence = 0) the points stay
  // too, and the scale is the mixture of the groups' curves (weighted by
  // their sizes): moved to the combined posterior at every update, they
  // drifted update after update and the cycles never settled.
  const int ref = opt.ref - 1;
  const bool cycles = kind == LatentKind::Em || kind == LatentKind::Newton;
  const bool all_groups = nor && ng > 1 && opt.ref == 0 && pb.held_mean.empty() && cycles;
  const bool pinned = (nor && ng > 1 && opt.ref >= 1 && cycles) || all_groups;
  if (!pinned) rescale_to_scale_distribution(en, kind);

  // Several groups with normal distributions in the EM cycles: the groups'
  // moments converge with the items.  An EM update of a small group's S.D.
  // under a short test moves it a small part of the way, so the moments
  // take the items' extrapolation (every third cycle renewed), and their
  // largest change joins the criterion.
  const bool moving = kind == LatentKind::Em && ng > 1 && nor;
  if (moving) pb.moment_change = 0.0;
  // The reference group stays N(0, 1) on the points, but in an EM cycle
  // its posterior has moved: the other groups' moments are taken relative
  // to it, and the items follow after the M-step (move_items_to_scale).
  // The scale thus moves with the data at once rather than through the
  // slow fixed point of the items and the moments.
  // On the scale of all groups every group's moments are taken relative to
  // the mixture of their posteriors.
  double rm = 0.0, rs = 1.0;
  const GroupMoments post = all_groups ? posterior_moments(en, nor) : GroupMoments(static_cast<std::size_t>(ng));
  if (all_groups) {
    if (kind == LatentKind::Em) mixture_moments(pb.group_count, post.m, post.s, rm, rs);
  } else if (pinned && kind == LatentKind::Em) {
    latent_moments(en, rm, rs, pb.col(pb.P, ref), pb.col(pb.X, ref), pb.col(pb.A, ref), true);
  }
  // A reference group's scale whose move the cycles gave up on
  // (scale_stays): the other groups' moments stay on the points as they are.
  const bool refusable = pinned && !all_groups && pb.held_mean.empty() && kind == LatentKind::Em;
  if (refusable && pb.scale_stays) {
    rm = 0.0;
    rs = 1.0;
  }
  if (pinned && kind == LatentKind::Em && !(refusable && pb.scale_stays)) {
    pb.scale_mean = rm;
    pb.scale_sd = rs;
    pb.scale_pending = true;
  }
  if (refusable) {
    pb.unscaled_mu.assign(static_cast<std::size_t>(ng), 0.0);
    pb.unscaled_sd.assign(static_cast<std::size_t>(ng), 1.0);
  }
  for (int g = 0; g < ng; ++g) {
    const auto gu = static_cast<std::size_t>(g);
    // Whether the group's curve moves on the scale's points.
    const bool on_scale = pinned && (all_groups || g != ref);
    double mg = post.m[gu], sg = post.s[gu];
    bool corrected = post.corrected[gu] != 0;
    if (!all_groups && !(pinned && g == ref))
      corrected = latent_moments(en, mg, sg, pb.col(pb.P, g), pb.col(pb.X, g), pb.col(pb.A, g), nor);
    if (on_scale) {
      mg = (mg - rm) / rs;
      sg = sg / rs;
    }
    // Under DIF the group keeps its mean through the cycles: a normal curve
    // is drawn at it, a histogram's points are moved to it.  Let to move,
    // the mean would slide with the group's intercepts along a line on
    // which the likelihood hardly changes, cycle after cycle.
    // The approximate E-steps climb no likelihood: their histograms are
    // not taken on.
    if (kind == LatentKind::Em && !nor && accelerate && opt.accel != 0.0 && !en.approximate)
      accelerate_weights(en, g);
    const bool held = g != ref && !pb.held_mean.empty() && (kind == LatentKind::Em || kind == LatentKind::Newton);
    if (held) {
      const double target = pb.held_mean[gu];
      if (!nor) {
        const double now = common::point_moments(pb.col(pb.A, g), pb.col(pb.X, g)).mean;
        for (double& x : pb.col(pb.X, g)) x += target - now;
      }
      mg = target;
    }
    if (moving) accelerate_moments(en, g, on_scale && accelerate, mg, sg);
    pb.mu[gu] = mg;
    pb.sd[gu] = sg;
    if (refusable) {
      pb.unscaled_mu[gu] = on_scale ? rm + rs * mg : mg;
      pb.unscaled_sd[gu] = on_scale ? rs * sg : sg;
    }
    // On the reference group's scale, a group whose moments are estimated
    // takes the curve with its posterior's moments on the points.
    if (on_scale && !held)
      matched_normal_curve(pb, g, mg, sg, corrected);
    else if (nor)
      normal_curve(pb, g, mg, sg, corrected);
    if (kind == LatentKind::Em)
      latent_moments(en, pb.mu[gu], pb.sd[gu], pb.col(pb.A, g), pb.col(pb.X, g), pb.col(pb.P, g), nor);
  }
  latent_record(en, kind);
}

}  // namespace kvq::p2
