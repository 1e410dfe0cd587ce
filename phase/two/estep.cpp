// Log-probability tables, omit scoring and the E-step.
//
// The E-step's cost is examinees x items x points.  Each examinee's
// likelihood is formed only over the points where a cheap normal
// approximation of his posterior carries weight, from the ln P / ln Q tables
// (points contiguous), with the response test outside the point loop; the
// common cases tried = 1, right = 1 or 0 add the table entry alone, which is
// the same number the general r ln P + (t - r) ln Q gives.  Sums run in
// examinee order in one thread, so every run gives the same bits.
#include <algorithm>
#include <cmath>
#include <limits>

#include "two/engine.h"

namespace kvq::p2 {

using common::LINPRD;

// The intercept is the linear predictor of item j's row of slots on group g's row of the design,
// both ngroup long. g counts from 0 here, but LINPRD takes the group from 1, hence g + 1.
double item_intercept(const CalibProblem& pb, int code, int j, int g) {
  const auto ng = static_cast<std::size_t>(pb.ngroup);
  std::span<const double> v(pb.slots.data() + ng * j, ng);
  std::span<const double> xg(pb.design.data() + ng * g, ng);
  double d = 0.0;
  LINPRD(code, g + 1, pb.nterms[static_cast<std::size_t>(j)], v, xg, d);
  return d;
}

// Adds one item's log likelihood into lk at points lo to hi - 1. The caller clears lk first, and
// LOGPQ must have filled the item's tables. The general branch also serves fractional scores: an
// omit scored 0.2 with t = 1 adds 0.2 ln P + 0.8 ln Q.
void add_item_loglik(const CalibProblem& pb, int j, int g, float t, float r, int lo, int hi,
                     double* lk) {
  const double* lp = pb.lnp.data() + pb.pig(0, j, g);
  const double* lq = pb.lnq.data() + pb.pig(0, j, g);
  if (t == 1.0f && r == 1.0f) {
    for (int k = lo; k < hi; ++k) lk[k] += lp[k];
  } else if (t == 1.0f && r == 0.0f) {
    for (int k = lo; k < hi; ++k) lk[k] += lq[k];
  } else {
    const double rr = r, ww = static_cast<double>(t - r);
    for (int k = lo; k < hi; ++k) lk[k] += rr * lp[k] + ww * lq[k];
  }
}

// Turns log likelihoods into prior times likelihood, relative to the largest, m, so the log
// marginal is m + ln s. Without m, exp(-800) would underflow to 0. With lk = -800, -801 and priors
// of 0.5, s is 0.5 + 0.184 = 0.684 and the log marginal is -800.38.
double relative_likelihood(double* lk, const double* prior, int lo, int hi, double& m) {
  m = -1.0e69;
  for (int k = lo; k < hi; ++k)
    if (lk[k] > m) m = lk[k];
  double s = 0.0;
  for (int k = lo; k < hi; ++k) {
    const double v = lk[k] - m;
    // Points more than 170 below the largest count as 0. A NaN also fails the comparison and
    // becomes 0, so it cannot spread into the sum.
    lk[k] = v > -170.0 ? prior[k] * std::exp(v) : 0.0;
    s += lk[k];
  }
  return s;
}

// Fills the tables ESTEP scores from, so it must run again after slopes, slots or asymptotes
// change. A variant pass rewrites the items from nmain on alone; the main items' tables, which
// ESTEP still scores with in that pass, stay as an earlier call left them.
void LOGPQ(const CalibOptions& opt, CalibProblem& pb) {
  int first = 0, last = pb.nmain, code = pb.model;
  if (pb.variant_pass) {
    first = pb.nmain;
    last = pb.nitt;
    code = kDif;
  }
  const bool with_asym = pb.nparm >= 3;
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  for (int j = first; j < last; ++j)
    for (int g = 0; g < pb.ngroup; ++g) {
      std::span<double> lp(pb.lnp.data() + pb.pig(0, j, g), nq);
      std::span<double> lq(pb.lnq.data() + pb.pig(0, j, g), nq);
      // Columns of a group that did not take the item are cleared, so no values of an earlier fill
      // remain; a log of 0 adds nothing to a likelihood.
      if (!pb.took(j, g)) {
        std::fill(lp.begin(), lp.end(), 0.0);
        std::fill(lq.begin(), lq.end(), 0.0);
        continue;
      }
      const double d = item_intercept(pb, code, j, g);
      common::log_pq_column(pb.slope[static_cast<std::size_t>(j)], d,
                            pb.asym[static_cast<std::size_t>(j)], with_asym, opt.metric,
                            pb.col(pb.X, g), lp, lq);
    }
}

void OMITSC(int n, std::span<float> right, std::span<const uint8_t> calibrated,
            std::span<const double> asym, OmitScoring omit, int nalt) {
  const float recip = 1.0f / static_cast<float>(nalt);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // A right score of -1 or below marks an omit. Uncalibrated items keep that code, which does no
    // harm in ESTEP because its loops skip them.
    if (right[k] > -1.0f || !calibrated[k]) continue;
    switch (omit) {
      case OmitScoring::Asymptote: right[k] = static_cast<float>(asym[k]); break;
      case OmitScoring::Reciprocal: right[k] = recip; break;
      case OmitScoring::Wrong: right[k] = 0.0f; break;
    }
  }
}

namespace {

// The typical values of a pass: slope ratio, typical slope and asymptote of
// the calibrated items first..last-1.
struct Typical {
  // One plus the squared coefficient of variation of the slopes: 1 when they are equal, larger as
  // they spread.
  float rho = 1.0f;
  float slope = 1.0f;
  float asym = 0.0f;
};

// The typical slope is the geometric mean of the absolute slopes, or the first item's in a
// one-parameter model. Slopes 0.5 and 1.5 have mean 1 and sum of squares 2.5, so rho = 1 + (2.5 -
// 2) / 2 = 1.25 and the slope is sqrt(0.75) = 0.866.
Typical typical_values(const CalibOptions& opt, const CalibProblem& pb, int first, int last,
                       Engine& en) {
  Typical t;
  float n = 0.0f, s1 = 0.0f, s2 = 0.0f, sl = 0.0f, sc = 0.0f;
  for (int j = first; j < last; ++j) {
    const auto k = static_cast<std::size_t>(j);
    if (!pb.calibrated[k]) continue;
    const double a = pb.slope[k];
    n += 1.0f;
    s1 = static_cast<float>(s1 + a);
    s2 = static_cast<float>(s2 + a * a);
    // A slope of 0 gives minus infinity here and a typical slope of 0 below, which the check there
    // replaces by 1.
    sl = static_cast<float>(sl + std::log(std::fabs(a)));
    sc = static_cast<float>(sc + pb.asym[k]);
  }
  if (n <= 0.0f) {
    en.warn("NO CALIBRATED ITEM IN THE SCORING RANGE");
    return t;
  }
  const float m = s1 / n;
  t.rho = 1.0f + ((s2 - n * m * m) / n) / (m * m);
  t.slope = pb.nparm == 1 ? static_cast<float>(pb.slope[static_cast<std::size_t>(first)])
                          : std::exp(sl / n);
  t.asym = (pb.nparm <= 2 || opt.common) ? static_cast<float>(pb.asym[static_cast<std::size_t>(first)])
                                         : sc / n;
  // A zero or non-finite slope would make every item location infinite.
  if (!(t.slope > 0.0f) || !std::isfinite(t.slope)) {
    en.warn("TYPICAL SLOPE NOT POSITIVE: 1.0 USED");
    t.slope = 1.0f;
  }
  // A mean slope of 0 makes the ratio infinite or NaN; ESTEP divides a variance by it.
  if (!std::isfinite(t.rho) || t.rho <= 0.0f) t.rho = 1.0f;
  return t;
}

}  // namespace

// For each examinee this scores the omits, finds a provisional ability, picks the points near it,
// forms the posterior there and adds it to the group's sums. A final pass returns before P is
// normalised and leaves the expected counts alone. Other passes return -2 log L, or 0 where only
// the normal approximation was used.
double ESTEP(Engine& en, bool final_pass) {
  const CalibOptions& opt = en.opt;
  CalibProblem& pb = en.pb;
  const int nq = pb.nqpt, ng = pb.ngroup, nitt = pb.nitt;
  const bool vp = pb.variant_pass;
  // Items s0 to s1 - 1 score the examinee; items a0 to a1 - 1 collect expected counts. They differ
  // in a variant pass: the main items place the examinee while the variant items gather counts,
  // until the final pass scores with the variants themselves.
  const int s0 = (vp && final_pass) ? pb.nmain : 0;
  const int s1 = (vp && final_pass) ? nitt : pb.nmain;
  const int a0 = vp ? pb.nmain : 0;
  const int a1 = vp ? nitt : pb.nmain;
  const int nread = vp ? nitt : pb.nmain;
  // With an external posterior, the cycles take the examinee's given mean and S.D. as a normal
  // posterior and form no likelihood; the final pass still can.
  const bool exact = !opt.approximate && !(opt.external_posterior && !final_pass);
  const int code = (opt.external_posterior || vp) ? kDif : pb.model;

  const Typical typ = typical_values(opt, pb, s0, s1, en);
  for (int g = 0; g < ng; ++g)
    for (int j = s0; j < s1; ++j)
      en.bloc[static_cast<std::size_t>(j + nitt * g)] =
          pb.took(j, g) ? static_cast<float>(-item_intercept(pb, code, j, g) / typ.slope) : 0.0f;

  std::fill(pb.P.begin(), pb.P.end(), 0.0);
  if (!final_pass)
    for (int g = 0; g < ng; ++g)
      for (int j = a0; j < a1; ++j) {
        std::fill_n(pb.qtry.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, j, g)), nq, 0.0);
        std::fill_n(pb.qrt.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, j, g)), nq, 0.0);
      }

  double ll = 0.0;
  double* lk = en.lk.data();
  const CalibData& data = pb.data;
  const auto ni = static_cast<std::size_t>(data.nitems);
  for (int e = 0; e < data.count(); ++e) {
    const int g = data.group[static_cast<std::size_t>(e)] - 1;
    const float* trow = data.tried.data() + ni * e;
    const float* rrow = data.right.data() + ni * e;
    // Scored in a copy, because OMITSC overwrites the omit codes. The data must keep them, as an
    // asymptote score follows the current asymptotes and is worked out again at every pass.
    std::copy_n(trow, nread, en.kt.begin());
    std::copy_n(rrow, nread, en.kr.begin());
    OMITSC(nread, en.kr, pb.calibrated, pb.asym, opt.omit, opt.nalt);
    const float* kt = en.kt.data();
    const float* kr = en.kr.data();
    const uint8_t* tk = pb.taken.data();

    // Provisional ability from the tried and right totals.
    float T = 0.0f, R = 0.0f, S = 0.0f, Sb = 0.0f, Sbb = 0.0f;
    for (int j = s0; j < s1; ++j) {
      if (!pb.calibrated[static_cast<std::size_t>(j)] || !tk[g + ng * j]) continue;
      const float t = kt[j], b = en.bloc[static_cast<std::size_t>(j + nitt * g)];
      T += t;
      R += kr[j];
      S += t;
      Sb += t * b;
      Sbb += t * b * b;
    }
    // An examinee who tried none of the scoring items adds nothing to any sum, and the divisions
    // by S below need it positive.
    if (S <= 0.0f) continue;
    const float bbar = Sb / S;
    const float vb = (Sbb - S * bbar * bbar) / S;
    float mu, d;
    if (opt.external_posterior && !final_pass) {
      const float s = data.post_sd[static_cast<std::size_t>(e)];
      mu = data.post_mean[static_cast<std::size_t>(e)];
      // d is minus twice the variance, so z * z / d is the exponent of a normal density. An S.D.
      // of 0.5 gives d = -0.5, and a point 1 away from the mean gets exp(-2).
      d = -2.0f * s * s;
    } else {
      const common::ProvisionalAbility pa =
          common::THSTRT(typ.slope, bbar, typ.asym, vb, T, R, opt.metric);
      mu = pa.theta;
      d = -2.0f * pa.var / typ.rho;
    }

    // Normal approximation of the posterior, and the points it covers.
    const double* xg = pb.X.data() + static_cast<std::size_t>(nq) * g;
    const double* ag = pb.A.data() + static_cast<std::size_t>(nq) * g;
    if (d < 0.0f && std::isfinite(d)) {
      for (int k = 0; k < nq; ++k) {
        const double z = xg[k] - static_cast<double>(mu);
        lk[k] = ag[k] * std::exp(z * z / static_cast<double>(d));
      }
    } else {
      // A spread of zero: the approximation is the point nearest the centre.
      int best = 0;
      for (int k = 1; k < nq; ++k)
        if (std::fabs(xg[k] - mu) < std::fabs(xg[best] - mu)) best = k;
      std::fill_n(lk, nq, 0.0);
      lk[best] = 1.0;
    }
    common::NORMW(std::span<double>(lk, static_cast<std::size_t>(nq)));
    common::WeightRange wr = common::TRIMQ(std::span<const double>(lk, static_cast<std::size_t>(nq)));
    // TRIMQ's range counts from 1 and includes its last point; first 3 and last 7 become lo = 2
    // and hi = 7, five points.
    if (wr.last < 1) wr = {1, nq};  // no point carries weight: use them all
    const int lo = wr.first - 1, hi = wr.last;  // [lo, hi)

    if (exact) {
      // The approximation has only chosen the points; it is cleared so that the log likelihoods
      // start from 0.
      std::fill_n(lk, nq, 0.0);
      for (int j = s0; j < s1; ++j) {
        const float t = kt[j];
        if (!(t > 0.0f) || !pb.calibrated[static_cast<std::size_t>(j)] || !tk[g + ng * j]) continue;
        add_item_loglik(pb, j, g, t, kr[j], lo, hi, lk);
      }
      double m = 0.0;
      const double s = relative_likelihood(lk, ag, lo, hi, m);
      // Such an examinee is left out of -2 log L as well as of the posterior sums, since ln 0
      // would make the total infinite.
      if (!(s > 0.0)) continue;  // no prior weight where the likelihood is
      const double f = opt.case_weights ? static_cast<double>(data.weight[static_cast<std::size_t>(e)]) : 1.0;
      ll += f * (m + std::log(s));
      common::NORMW(std::span<double>(lk + lo, static_cast<std::size_t>(hi - lo)));
    }

    // Weighted posterior into the group's sums and the expected counts.
    if (opt.case_weights) {
      // The case weight enters after the posterior is normalised, so it scales the examinee's
      // share in P and in the counts without changing the posterior's shape.
      const double f = data.weight[static_cast<std::size_t>(e)];
      for (int k = lo; k < hi; ++k) lk[k] = f * lk[k];
    }
    double* pg = pb.P.data() + static_cast<std::size_t>(nq) * g;
    for (int k = lo; k < hi; ++k) pg[k] += lk[k];
    if (final_pass) continue;
    for (int j = a0; j < a1; ++j) {
      const float t = kt[j];
      if (!(t > 0.0f) || !pb.calibrated[static_cast<std::size_t>(j)] || !tk[g + ng * j]) continue;
      const float r = kr[j];
      double* qt = pb.qtry.data() + pb.pig(0, j, g);
      double* qr = pb.qrt.data() + pb.pig(0, j, g);
      if (t == 1.0f) {
        for (int k = lo; k < hi; ++k) qt[k] += lk[k];
      } else {
        const double tt = t;
        for (int k = lo; k < hi; ++k) qt[k] += tt * lk[k];
      }
      // A right score of 0 needs no addition; fractional omit scores take the last branch.
      if (r == 1.0f) {
        for (int k = lo; k < hi; ++k) qr[k] += lk[k];
      } else if (r != 0.0f) {
        const double rr = r;
        for (int k = lo; k < hi; ++k) qr[k] += rr * lk[k];
      }
    }
  }

  const double m2ll = -2.0 * ll;
  if (final_pass) return m2ll;
  for (int g = 0; g < ng; ++g) common::NORMW(pb.col(pb.P, g));
  CycleRecord rec;
  rec.kind = CycleRecord::Kind::EStep;
  rec.cycle = pb.cycle;
  // An approximate pass has no likelihood, so the record says that its m2ll is not to be read.
  rec.has_m2ll = exact;
  rec.m2ll = m2ll;
  en.notify(rec);
  return exact ? m2ll : 0.0;
}

}  // namespace kvq::p2
