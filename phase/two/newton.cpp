// The Newton cycles: one pass over the examinees forms each examinee's
// gradient of his log marginal likelihood with respect to the item
// parameters; the weighted sum of their outer products (plus the prior
// terms) is the information, kept as one block per item or, for short tests,
// as one joint matrix.  Its inverse gives the step and the standard errors.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <limits>
#include <thread>

#include "common/matrix.h"
#include "two/engine.h"

namespace kvq::p2 {

using common::LOGIST;

void PIVROW(std::span<double> a, double d, int k) {
  for (int j = 1; j < k; ++j) a[packed(k, j)] = 0.0;
  a[packed(k, k)] = d;
}

namespace {

// Where every item's parameters sit in the joint parameter vector.
struct Layout {
  int np = 0;                 // parameters per item besides extra intercepts
  std::vector<int> n, K, off; // intercept parameters, parameters, offset (per main item)
  int N = 0;                  // item parameters
  bool common = false;        // one common parameter at N + 1
  int Np = 0;                 // N plus the common parameter
  int kmax = 0;
};

Layout newton_layout(const CalibOptions& opt, const CalibProblem& pb) {
  Layout L;
  L.np = (pb.nparm == 3 && opt.common) ? 2 : pb.nparm;
  L.n.resize(static_cast<std::size_t>(pb.nmain));
  L.K.resize(L.n.size());
  L.off.resize(L.n.size());
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    L.n[iu] = pb.model == kDif ? pb.inlen[iu] : (pb.model == kDrift ? pb.nterms[iu] : 1);
    L.K[iu] = pb.calibrated[iu] ? L.n[iu] + L.np - 1 : 0;
    L.off[iu] = L.N;
    L.N += L.K[iu];
    L.kmax = std::max(L.kmax, L.K[iu]);
  }
  L.common = pb.nparm == 1 || (pb.nparm == 3 && opt.common);
  L.Np = L.N + (L.common ? 1 : 0);
  return L;
}

// The points [lo, hi) where the normal approximation of the posterior of an
// examinee of group g with tried and right totals T, R and location sums B1,
// B2 carries weight; L is scratch of nqpt values.
void newton_range(const Engine& en, int g, float slope_mean, float asym_mean, float T, float R, float B1,
                  float B2, double* L, int& lo, int& hi, bool& undefined) {
  const CalibProblem& pb = en.pb;
  const int nq = pb.nqpt;
  const float bbar = B1 / T;
  const float vb = (B2 - bbar * bbar * T) / T;
  const common::ProvisionalAbility pa = en.provisional(slope_mean, bbar, asym_mean, vb, T, R, undefined);
  const double* xg = pb.X.data() + static_cast<std::size_t>(nq) * g;
  const double* ag = pb.A.data() + static_cast<std::size_t>(nq) * g;
  if (pa.var > 0.0f && std::isfinite(pa.var)) {
    const double two_var = 2.0 * static_cast<double>(pa.var);
    for (int k = 0; k < nq; ++k) {
      const double z = xg[k] - static_cast<double>(pa.theta);
      L[k] = ag[k] * std::exp(-(z * z) / two_var);
    }
  } else {
    int best = 0;
    for (int k = 1; k < nq; ++k)
      if (std::fabs(xg[k] - pa.theta) < std::fabs(xg[best] - pa.theta)) best = k;
    std::fill_n(L, nq, 0.0);
    L[best] = 1.0;
  }
  common::NORMW(std::span<double>(L, static_cast<std::size_t>(nq)));
  common::WeightRange wr = common::TRIMQ(std::span<const double>(L, static_cast<std::size_t>(nq)));
  if (wr.last < 1) wr = {1, nq};
  lo = wr.first - 1;
  hi = wr.last;
}

// The point ranges of the complete examinees of every group and number right
// on the main items.
void newton_complete_ranges(Engine& en, float slope_mean, float asym_mean) {
  const CalibProblem& pb = en.pb;
  for (int g = 0; g < pb.ngroup; ++g) {
    const Engine::GroupSums gs = en.group_sums(g, 0, pb.nmain);
    const int n = static_cast<int>(gs.T);
    for (int s = 0; s <= pb.nitt; ++s) {
      Engine::PointRange& pr = en.range_of(g, s);
      pr = {};
      if (s > n || !(gs.T > 0.0f)) continue;
      newton_range(en, g, slope_mean, asym_mean, gs.T, static_cast<float>(s), gs.Sb, gs.Sbb, en.lk.data(), pr.lo,
                   pr.hi, pr.undefined);
    }
  }
}

// One examinee's posterior over the points of his group.  Returns false when
// he contributes nothing (no calibrated item tried, or no prior weight where
// his likelihood lies); then nothing has been added to any sum.  `tabs` is
// scratch of nitt columns.
bool SUBPST(const Engine& en, int e, float slope_mean, float asym_mean, float* kt, float* kr,
            double* L, const double** tabs, double* post, double& ll, double& w, int& g, int& lo, int& hi) {
  const CalibOptions& opt = en.opt;
  const CalibProblem& pb = en.pb;
  const CalibData& data = pb.data;
  const int nq = pb.nqpt, nitt = pb.nitt, nmain = pb.nmain;
  lo = 0;
  hi = nq;
  g = data.group[static_cast<std::size_t>(e)] - 1;
  // Tried and right of the main items (omits scored); the variant items'
  // values are 0 here.
  const uint8_t* code = en.codes(e);
  std::fill_n(kt, nitt, 0.0f);
  std::fill_n(kr, nitt, 0.0f);
  const int32_t score = en.score_main[static_cast<std::size_t>(e)];
  if (score >= 0) {
    // Right or wrong only: the points from the table, the likelihood the
    // sum of the selected table columns.
    const Engine::PointRange& pr = en.range_of(g, score);
    if (pr.lo >= pr.hi) return false;
    if (pr.undefined) ++en.undefined_abilities;
    lo = pr.lo;
    hi = pr.hi;
    const double* const* cols = en.columns.data() + 3 * static_cast<std::size_t>(nitt) * static_cast<std::size_t>(g);
    int n = 0;
    for (int j = 0; j < nmain; ++j) {
      const uint8_t c = code[j];
      kt[j] = c != Engine::kSkip ? 1.0f : 0.0f;
      kr[j] = c == Engine::kRight ? 1.0f : 0.0f;
      tabs[n] = cols[3 * j + c];
      n += c != Engine::kSkip ? 1 : 0;
    }
    add_columns(tabs, n, lo, hi, nq, L);
    if (en.tracing(5)) {
      std::fill(L, L + lo, 0.0);
      std::fill(L + hi, L + nq, 0.0);
    }
  } else {
    float T = 0.0f, R = 0.0f, B1 = 0.0f, B2 = 0.0f;
    for (int j = 0; j < nmain; ++j) {
      if (code[j] == Engine::kSkip) continue;
      en.values(e, j, code[j], kt[j], kr[j]);
      const float t = kt[j], b = en.bloc[static_cast<std::size_t>(j + nitt * g)];
      T += t;
      R += kr[j];
      B1 += b * t;
      B2 += b * b * t;
    }
    if (T <= 0.0f) return false;
    bool undefined = false;
    newton_range(en, g, slope_mean, asym_mean, T, R, B1, B2, L, lo, hi, undefined);
    if (undefined) ++en.undefined_abilities;
    std::fill_n(L, nq, 0.0);
    for (int j = 0; j < nmain; ++j)
      if (code[j] != Engine::kSkip && kt[j] > 0.0f) add_item_loglik(pb, j, g, kt[j], kr[j], lo, hi, L);
  }
  const double* ag = pb.A.data() + static_cast<std::size_t>(nq) * g;
  double M = 0.0;
  const double S = relative_likelihood(L, ag, lo, hi, M);
  if (!(S > 0.0)) return false;
  w = opt.case_weights ? static_cast<double>(data.weight[static_cast<std::size_t>(e)]) : 1.0;
  ll += w * (std::log(S) + M);
  double* pg = post + static_cast<std::size_t>(nq) * g;
  for (int k = lo; k < hi; ++k) {
    L[k] = L[k] / S;
    pg[k] += w * L[k];
  }
  if (en.tracing(5)) en.trace("SUBPST", {e + 1}, std::vector<double>(L, L + nq));
  return true;
}

// The derivatives of one examinee's log marginal likelihood with respect to
// item j's parameters in group g, into G (intercept terms, slope, asymptote;
// G is cleared first).  The examinee's tried and right values times his
// posterior are formed point by point.  Returns IPD.
int ITMGRD(const CalibProblem& pb, const Engine& en, const double* L, int g, int j, float t, float r,
           int lo, int hi, std::span<double> G, Metric metric) {
  const int ipd = pb.model == kDrift ? pb.nterms[static_cast<std::size_t>(j)] : 1;
  const int ipa = ipd + 1, ipg = ipd + 2;
  std::fill(G.begin(), G.begin() + ipg, 0.0);
  const int ng = pb.ngroup;
  const double* xd = pb.design.data() + static_cast<std::size_t>(ng) * g;
  const double* X = pb.X.data() + static_cast<std::size_t>(pb.nqpt) * g;
  const std::size_t base = pb.pig(0, j, g);
  const double* Pt = en.ptab.data() + base;
  const double* Vt = en.vtab.data() + base;
  const double tt = t, rr = r;
  const bool three = pb.nparm == 3;
  double gi = 0.0, ga = 0.0, gc = 0.0;
  if (ipd == 1 && !three) {
    for (int k = lo; k < hi; ++k) {
      const double e = rr * L[k] - Pt[k] * (tt * L[k]);
      gi += e * xd[0];
      ga += e * X[k];
    }
    G[0] = gi;
  } else {
    for (int k = lo; k < hi; ++k) {
      double e = rr * L[k] - Pt[k] * (tt * L[k]);
      if (three) {
        gc += e / Pt[k];
        e = e * Vt[k];
      }
      for (int i = 0; i < ipd; ++i) G[static_cast<std::size_t>(i)] += e * xd[i];
      ga += e * X[k];
    }
  }
  G[static_cast<std::size_t>(ipa - 1)] = ga;
  if (three) G[static_cast<std::size_t>(ipg - 1)] = gc / (1.0 - pb.asym[static_cast<std::size_t>(j)]);
  if (metric == Metric::Normal)
    for (int i = 0; i < ipa; ++i) G[static_cast<std::size_t>(i)] *= 1.7;
  return ipd;
}

// The derivatives of U items with one intercept term each (it[u], tried
// t[u], right r[u]) side by side, into D[3u] (intercept, slope, asymptote):
// item by item the operations of ITMGRD in the same order, as independent
// chains that the processor runs together.
template <int U, bool Three>
void item_gradients(const CalibProblem& pb, const Engine& en, const double* L, int g, const int* it,
                    const float* t, const float* r, int lo, int hi, double* D, Metric metric) {
  const double xd0 = pb.design[static_cast<std::size_t>(pb.ngroup) * static_cast<std::size_t>(g)];
  const double* X = pb.X.data() + static_cast<std::size_t>(pb.nqpt) * g;
  const double* Pt[U];
  const double* Vt[U];
  double tt[U], rr[U], gi[U], ga[U], gc[U];
  for (int u = 0; u < U; ++u) {
    const std::size_t base = pb.pig(0, it[u], g);
    Pt[u] = en.ptab.data() + base;
    Vt[u] = en.vtab.data() + base;
    tt[u] = t[u];
    rr[u] = r[u];
    gi[u] = ga[u] = gc[u] = 0.0;
  }
  for (int k = lo; k < hi; ++k) {
    const double Lk = L[k], Xk = X[k];
    for (int u = 0; u < U; ++u) {
      double e = rr[u] * Lk - Pt[u][k] * (tt[u] * Lk);
      if (Three) {
        gc[u] += e / Pt[u][k];
        e = e * Vt[u][k];
      }
      gi[u] += e * xd0;
      ga[u] += e * Xk;
    }
  }
  for (int u = 0; u < U; ++u) {
    double* d = D + 3 * u;
    d[0] = gi[u];
    d[1] = ga[u];
    d[2] = Three ? gc[u] / (1.0 - pb.asym[static_cast<std::size_t>(it[u])]) : 0.0;
    if (metric == Metric::Normal) {
      d[0] *= 1.7;
      d[1] *= 1.7;
    }
  }
}

template <bool Three>
void items_gradients(const CalibProblem& pb, const Engine& en, const double* L, int g, const int* it,
                     const float* t, const float* r, int n, int lo, int hi, double* D, Metric metric) {
  int x = 0;
  for (; x + 4 <= n; x += 4)
    item_gradients<4, Three>(pb, en, L, g, it + x, t + x, r + x, lo, hi, D + 3 * x, metric);
  for (; x < n; ++x) item_gradients<1, Three>(pb, en, L, g, it + x, t + x, r + x, lo, hi, D + 3 * x, metric);
}

// What a Newton pass fixes before its examinee loop.
struct NewtonPass {
  const Layout& lay;
  bool full;
  float slope_mean, asym_mean;
  const std::vector<int>& igmap;  // item group map (ngroup per main item)
  const std::vector<int>& jmap;   // group of each joint parameter (DIF)
  std::size_t bsz;                // places of one item block
  bool likelihood_only;           // the posteriors and the log likelihood alone
};

// The sums of a run of examinees: group posteriors, gradient, information
// (item blocks or the joint matrix), the common parameter's information and
// the log likelihood.
struct NewtonSums {
  NewtonSums(const CalibProblem& pb, const NewtonPass& ps)
      : P(pb.P.size(), 0.0),
        G(static_cast<std::size_t>(ps.lay.Np) + 1, 0.0),
        blocks(ps.full ? 0 : ps.bsz * static_cast<std::size_t>(pb.nmain), 0.0),
        joint(ps.full ? static_cast<std::size_t>(ps.lay.Np) * (ps.lay.Np + 1) / 2 : 0, 0.0) {}
  std::vector<double> P, G, blocks, joint;
  double scal = 0.0, ll = 0.0;
};

// Per-thread scratch of the examinee loop.
struct NewtonScratch {
  NewtonScratch(const CalibProblem& pb, const NewtonPass& ps)
      : kt(static_cast<std::size_t>(pb.nitt)),
        kr(kt.size()),
        lk(static_cast<std::size_t>(pb.nqpt)),
        gi(static_cast<std::size_t>(std::max(pb.ngroup, ps.lay.kmax)) + 3),
        e(static_cast<std::size_t>(ps.lay.Np) + 1, 0.0),
        val(gi.size()),
        pos(gi.size()),
        list(static_cast<std::size_t>(pb.nitt)),
        lt(list.size()),
        lr(list.size()),
        grads(3 * list.size()),
        tabs(list.size()) {
    nz.reserve(e.size());
  }
  std::vector<float> kt, kr;
  std::vector<double> lk, gi, e, val;
  std::vector<int> pos, nz;
  // The items with a score vector, their tried and right values and their
  // derivatives (three per item); table columns of the likelihood.
  std::vector<int> list;
  std::vector<float> lt, lr;
  std::vector<double> grads;
  std::vector<const double*> tabs;
};

// One examinee: his posterior, his score vector for every free item, and
// its weighted outer products into the information.
void newton_examinee(const Engine& en, const NewtonPass& ps, int ex, NewtonScratch& sc, NewtonSums& out) {
  const CalibProblem& pb = en.pb;
  const Layout& Lay = ps.lay;
  const int nmain = pb.nmain, np = Lay.np, Np = Lay.Np;
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  double w = 1.0;
  int g = 0, lo = 0, hi = 0;
  if (!SUBPST(en, ex, ps.slope_mean, ps.asym_mean, sc.kt.data(), sc.kr.data(), sc.lk.data(), sc.tabs.data(),
              out.P.data(),
              out.ll, w, g, lo, hi))
    return;
  if (ps.likelihood_only) return;
  std::vector<double>& e = sc.e;
  std::vector<int>& nz = sc.nz;
  if (ps.full) {
    for (int q : nz) e[static_cast<std::size_t>(q)] = 0.0;
    nz.clear();
  }
  // The items with a score vector: free, taken by his group and tried
  // (nothing tried: every derivative is 0).
  int nl = 0;
  for (int i = 0; i < nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!pb.calibrated[iu] || pb.fixed[iu] || !pb.took(i, g)) continue;
    if (!(sc.kt[iu] > 0.0f)) continue;
    sc.list[static_cast<std::size_t>(nl)] = i;
    sc.lt[static_cast<std::size_t>(nl)] = sc.kt[iu];
    sc.lr[static_cast<std::size_t>(nl)] = sc.kr[iu];
    ++nl;
  }
  const bool one_term = pb.model != kDrift;
  if (one_term) {
    if (pb.nparm == 3)
      items_gradients<true>(pb, en, sc.lk.data(), g, sc.list.data(), sc.lt.data(), sc.lr.data(), nl, lo, hi,
                            sc.grads.data(), en.opt.metric);
    else
      items_gradients<false>(pb, en, sc.lk.data(), g, sc.list.data(), sc.lt.data(), sc.lr.data(), nl, lo, hi,
                             sc.grads.data(), en.opt.metric);
  }
  // Item x's derivatives; returns its IPD.
  auto gradient = [&](int x, const double*& gv) {
    gv = sc.grads.data() + 3 * static_cast<std::size_t>(x);
    if (one_term) return 1;
    const auto iu = static_cast<std::size_t>(sc.list[static_cast<std::size_t>(x)]);
    const int ipd = ITMGRD(pb, en, sc.lk.data(), g, static_cast<int>(iu), sc.kt[iu], sc.kr[iu], lo, hi, sc.gi,
                           en.opt.metric);
    gv = sc.gi.data();
    return ipd;
  };
  if (!ps.full && pb.model != kDif) {
    // Item blocks, the item's parameters in their order: position q of the
    // block is derivative q - 1.
    double* G = out.G.data();
    for (int x = 0; x < nl; ++x) {
      const auto iu = static_cast<std::size_t>(sc.list[static_cast<std::size_t>(x)]);
      const double* gv = nullptr;
      const int ipd = gradient(x, gv);
      const int K = Lay.K[iu], off = Lay.off[iu];
      double* B = out.blocks.data() + ps.bsz * iu;
      for (int a = 0; a < K; ++a) {
        G[off + a + 1] += w * gv[a];
        double* row = B + a * (a + 1) / 2;  // (a + 1, b + 1) packed
        for (int b = 0; b <= a; ++b) row[b] += w * gv[a] * gv[b];
      }
      if (Lay.common) {
        const double gc = pb.nparm == 1 ? gv[ipd] : gv[ipd + 1];
        G[Np] += w * gc;
        out.scal += w * gc * gc;
      }
    }
    return;
  }
  for (int x = 0; x < nl; ++x) {
    const int i = sc.list[static_cast<std::size_t>(x)];
    const auto iu = static_cast<std::size_t>(i);
    const double* gv = nullptr;
    const int ipd = gradient(x, gv);
    const int n = Lay.n[iu], K = Lay.K[iu], off = Lay.off[iu];
    // (position in the item's parameters, derivative) pairs.
    int* pos = sc.pos.data();
    double* val = sc.val.data();
    int m = 0;
    if (pb.model == kDif) {
      pos[m] = ps.igmap[static_cast<std::size_t>(g) + ngu * iu];
      val[m++] = gv[0];
      if (np >= 2) {
        pos[m] = n + 1;
        val[m++] = gv[1];
      }
      if (np == 3) {
        pos[m] = n + 2;
        val[m++] = gv[2];
      }
    } else {
      for (int q = 1; q <= K; ++q) {
        pos[m] = q;
        val[m++] = gv[q - 1];
      }
    }
    for (int a = 0; a < m; ++a) {
      out.G[static_cast<std::size_t>(off + pos[a])] += w * val[a];
      if (ps.full) {
        e[static_cast<std::size_t>(off + pos[a])] = val[a];
        nz.push_back(off + pos[a]);
      } else {
        double* B = out.blocks.data() + ps.bsz * iu;
        for (int b = 0; b <= a; ++b) B[packed(pos[a], pos[b])] += w * val[a] * val[b];
      }
    }
    if (Lay.common) {
      const double gc = pb.nparm == 1 ? gv[ipd] : gv[ipd + 1];
      out.G[static_cast<std::size_t>(Np)] += w * gc;
      out.scal += w * gc * gc;
      if (ps.full) {
        if (e[static_cast<std::size_t>(Np)] == 0.0) nz.push_back(Np);
        e[static_cast<std::size_t>(Np)] += gc;
      }
    }
  }
  if (!ps.full) return;
  std::sort(nz.begin(), nz.end());
  nz.erase(std::unique(nz.begin(), nz.end()), nz.end());
  for (std::size_t x = 0; x < nz.size(); ++x) {
    const int a = nz[x];
    const double wa = w * e[static_cast<std::size_t>(a)];
    for (std::size_t y = 0; y <= x; ++y) {
      const int b = nz[y];
      if (pb.model == kDif) {
        const int ga = ps.jmap[static_cast<std::size_t>(a)], gb = ps.jmap[static_cast<std::size_t>(b)];
        if (ga > 0 && gb > 0 && ga != gb) continue;
      }
      out.joint[packed(a, b)] += wa * e[static_cast<std::size_t>(b)];
    }
  }
}

// The typical slope and asymptote from which the examinees' provisional
// abilities are taken.
struct PassMeans {
  float slope_mean, asym_mean;
};

// What the examinee pass of a Newton step needs of the current estimates:
// the typical slope and asymptote, the item locations, the omit values, the
// point ranges of the complete examinees and the table columns.
PassMeans prepare_examinee_pass(Engine& en) {
  const CalibOptions& opt = en.opt;
  const CalibProblem& pb = en.pb;
  const int ng = pb.ngroup, nmain = pb.nmain, nitt = pb.nitt;
  float slope_mean = static_cast<float>(pb.slope[0]);
  float asym_mean = static_cast<float>(pb.asym[0]);
  {
    float n = 0.0f, sl = 0.0f, sc = 0.0f;
    for (int i = 0; i < nmain; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      if (!pb.calibrated[iu]) continue;
      n += 1.0f;
      sl = static_cast<float>(sl + std::log(std::fabs(pb.slope[iu])));
      sc = static_cast<float>(sc + pb.asym[iu]);
    }
    if (n > 0.0f) {
      if (pb.nparm > 1) slope_mean = std::exp(sl / n);
      if (pb.nparm == 3 && !opt.common) asym_mean = sc / n;
    }
    if (!(slope_mean > 0.0f) || !std::isfinite(slope_mean)) slope_mean = 1.0f;
  }
  for (int g = 0; g < ng; ++g)
    for (int j = 0; j < nitt; ++j)
      en.bloc[static_cast<std::size_t>(j + nitt * g)] =
          pb.took(j, g) ? static_cast<float>(-item_intercept(pb, pb.model, j, g) / slope_mean) : 0.0f;
  en.score_omits();
  newton_complete_ranges(en, slope_mean, asym_mean);
  en.set_columns();
  return {slope_mean, asym_mean};
}

// The examinee pass: one run in examinee order, or fixed chunks on several
// threads whose sums are added in chunk order (as in the E-step).
NewtonSums newton_pass(const Engine& en, const NewtonPass& ps) {
  const CalibProblem& pb = en.pb;
  const int n = pb.data.count();
  const int csize = en.opt.chunked_sums ? kChunkExaminees : std::max(n, 1);
  const int nchunk = std::max(1, (n + csize - 1) / csize);
  std::vector<NewtonSums> sums(static_cast<std::size_t>(nchunk), NewtonSums(pb, ps));
  std::atomic<int> next{0};
  auto worker = [&]() {
    NewtonScratch sc(pb, ps);
    for (int c = next++; c < nchunk; c = next++) {
      const int e1 = std::min(n, (c + 1) * csize);
      for (int ex = c * csize; ex < e1; ++ex) newton_examinee(en, ps, ex, sc, sums[static_cast<std::size_t>(c)]);
    }
  };
  const int nthreads =
      en.opt.chunked_sums && !en.tracing(5) ? std::max(1, std::min(en.opt.threads, nchunk)) : 1;
  std::vector<std::thread> pool;
  for (int t = 1; t < nthreads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& th : pool) th.join();
  NewtonSums& total = sums[0];
  auto add = [](std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t k = 0; k < a.size(); ++k) a[k] += b[k];
  };
  for (std::size_t c = 1; c < sums.size(); ++c) {
    add(total.P, sums[c].P);
    add(total.G, sums[c].G);
    add(total.blocks, sums[c].blocks);
    add(total.joint, sums[c].joint);
    total.scal += sums[c].scal;
    total.ll += sums[c].ll;
  }
  return std::move(total);
}

}  // namespace

double newton_step_factor(bool own_asym, bool slope, double a, double c, double da, double dc,
                          double h) {
  double s = 1.0;
  if (own_asym && dc != 0.0) {
    if (c + dc > 0.5) s = std::fabs((0.5 - c) / dc);
    if (c + dc <= 0.0) s = 0.99999 * std::fabs(c / dc);
    if (std::fabs(s * dc) > 0.15) s = 0.15 / std::fabs(dc);
  }
  if (slope && da != 0.0) {
    if (a + s * da <= 0.0) s = 0.99999 * s * std::fabs(a / da);
    if (std::fabs(s * da) > h) s = h / std::fabs(da);
  }
  return s;
}

int newton_free_parameters(const CalibOptions& opt, const CalibProblem& pb) {
  const Layout L = newton_layout(opt, pb);
  int free = L.common ? 1 : 0;
  for (int i = 0; i < pb.nmain; ++i)
    if (!pb.fixed[static_cast<std::size_t>(i)]) free += L.K[static_cast<std::size_t>(i)];
  return free;
}

double newton_m2ll(Engine& en) {
  LOGPQ(en.opt, en.pb);
  const Layout Lay = newton_layout(en.opt, en.pb);
  const std::vector<int> none;
  const PassMeans pm = prepare_examinee_pass(en);
  const NewtonPass ps{Lay, false, pm.slope_mean, pm.asym_mean, none, none, 0, true};
  en.quiet = true;
  const double ll = newton_pass(en, ps).ll;
  en.quiet = false;
  en.undefined_abilities.exchange(0);
  return -2.0 * ll;
}

double newton_log_prior(const CalibOptions& opt, const CalibProblem& pb) {
  // The terms whose derivatives the Newton step adds, on the same items and
  // intercepts.
  const Layout Lay = newton_layout(opt, pb);
  const auto ngu = static_cast<std::size_t>(pb.ngroup), K1 = static_cast<std::size_t>(pb.maxpower);
  double v = 0.0;
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!pb.calibrated[iu] || pb.fixed[iu]) continue;
    const double a = pb.slope[iu], c = pb.asym[iu];
    if (opt.tprior) {
      const double at = a == 0.0 ? static_cast<double>(0.0001f) : a;
      int q = 0;
      for (int p = 1; p <= Lay.n[iu]; ++p) {
        std::size_t slot = static_cast<std::size_t>(p - 1);
        if (pb.model == kDif) {
          while (q < pb.ngroup && !pb.took(i, q)) ++q;
          slot = static_cast<std::size_t>(q++);
        } else if (pb.model == kOneGroup) {
          slot = 0;
        }
        const std::size_t term = (pb.model == kSeveralGroups || pb.model == kDrift) ? static_cast<std::size_t>(p - 1) : 0;
        const double u = pb.tmean[term + K1 * iu] * a + pb.slots[slot + ngu * iu];
        const double s = pb.tsd[term + K1 * iu] * at;
        v -= 0.5 * u * u / (s * s);
      }
    }
    if (opt.sprior && pb.nparm >= 2 && a > 0.0) {
      const double z = (std::log(a) - pb.smean[iu]) / pb.ssd[iu];
      v -= 0.5 * z * z;
    }
    if (opt.gprior && pb.nparm == 3 && !opt.common)
      v += (pb.alpha[iu] - 1.0) * std::log(c) + (pb.beta[iu] - 1.0) * std::log(1.0 - c);
  }
  if (pb.nparm == 1 && opt.sprior && pb.slope[0] > 0.0) {
    const double z = (std::log(pb.slope[0]) - pb.smean[0]) / pb.ssd[0];
    v -= 0.5 * z * z;
  } else if (pb.nparm == 3 && opt.common && opt.gprior) {
    const double c = pb.common_c;
    v += (pb.alpha[0] - 1.0) * std::log(c) + (pb.beta[0] - 1.0) * std::log(1.0 - c);
  }
  return v;
}

double NWTSTP(Engine& en, bool final_pass) {
  const CalibOptions& opt = en.opt;
  CalibProblem& pb = en.pb;
  const int nq = pb.nqpt, ng = pb.ngroup, nmain = pb.nmain, nitt = pb.nitt;
  const auto ngu = static_cast<std::size_t>(ng);
  const Layout Lay = newton_layout(opt, pb);
  const int N = Lay.N, Np = Lay.Np, np = Lay.np;
  const bool full = nmain < opt.nfull;
  bool anyfixed = false;
  for (int i = 0; i < nmain; ++i) anyfixed = anyfixed || pb.fixed[static_cast<std::size_t>(i)];
  auto active = [&](int i) {
    return pb.calibrated[static_cast<std::size_t>(i)] && !pb.fixed[static_cast<std::size_t>(i)];
  };

  std::fill(pb.slots_se.begin(), pb.slots_se.end(), 0.0);
  std::fill(pb.slope_se.begin(), pb.slope_se.end(), 0.0);
  std::fill(pb.asym_se.begin(), pb.asym_se.end(), 0.0);
  std::vector<double> G, step(static_cast<std::size_t>(Np) + 1, 0.0);
  const auto bsz = static_cast<std::size_t>(Lay.kmax) * (Lay.kmax + 1) / 2;
  std::vector<double> blocks;
  std::vector<double> joint;
  auto block = [&](int i) {
    return std::span<double>(blocks.data() + bsz * static_cast<std::size_t>(i),
                             static_cast<std::size_t>(Lay.K[static_cast<std::size_t>(i)]) *
                                 (Lay.K[static_cast<std::size_t>(i)] + 1) / 2);
  };

  double h = std::numeric_limits<double>::max();
  for (int g = 0; g < ng; ++g) {
    std::span<const double> x = pb.col(pb.X, g);
    h = std::min(h, (x[x.size() - 1] - x[0]) / std::min(nq, 8));
  }

  // Model probabilities and, with three parameters, the factor V.
  std::vector<int> igmap(static_cast<std::size_t>(ng) * static_cast<std::size_t>(nmain));
  for (int i = 0; i < nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    int run = 0;
    for (int g = 0; g < ng; ++g) {
      igmap[static_cast<std::size_t>(g) + ngu * iu] = g + 1;
      std::fill_n(en.ptab.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, i, g)), nq, 0.0);
      std::fill_n(en.vtab.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, i, g)), nq, 0.0);
      if (!pb.took(i, g)) continue;
      igmap[static_cast<std::size_t>(g) + ngu * iu] = ++run;
      const double d = item_intercept(pb, pb.model, i, g);
      const double a = pb.slope[iu], c = pb.asym[iu];
      for (int k = 0; k < nq; ++k) {
        double z = a * pb.X[static_cast<std::size_t>(k + nq * g)] + d;
        const double ps = LOGIST(z, opt.metric);
        double P = ps;
        if (pb.nparm == 3) {
          P = c + (1.0 - c) * ps;
          en.vtab[pb.pig(k, i, g)] = (1.0 - c) * ps * (1.0 - ps) / (P * (1.0 - P));
        }
        en.ptab[pb.pig(k, i, g)] = P;
      }
    }
  }
  // Model 2: the group of each intercept parameter (others: minus the item).
  std::vector<int> jmap(static_cast<std::size_t>(Np) + 1, 0);
  if (pb.model == kDif) {
    for (int i = 0; i < nmain; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      if (Lay.K[iu] == 0) continue;
      int q = Lay.off[iu];
      for (int g = 0; g < ng; ++g)
        if (pb.took(i, g)) jmap[static_cast<std::size_t>(++q)] = g + 1;
      for (int p = Lay.n[iu] + 1; p <= Lay.K[iu]; ++p) jmap[static_cast<std::size_t>(Lay.off[iu] + p)] = -(i + 1);
    }
    if (Lay.common) jmap[static_cast<std::size_t>(Np)] = -(nmain + 1);
  }

  // The examinee pass.
  const PassMeans pm = prepare_examinee_pass(en);
  const NewtonPass ps{Lay, full, pm.slope_mean, pm.asym_mean, igmap, jmap, bsz, false};
  NewtonSums sums = newton_pass(en, ps);
  pb.P = std::move(sums.P);
  G = std::move(sums.G);
  blocks = std::move(sums.blocks);
  joint = std::move(sums.joint);
  double scal = sums.scal;  // information of the common parameter (block step)
  const double ll = sums.ll;
  en.report_undefined_abilities();
  const double m2ll = -2.0 * ll;

  // Priors, on the gradient and the diagonal.
  auto add_diag = [&](int i, int p, double v) {
    if (full)
      joint[packed(Lay.off[static_cast<std::size_t>(i)] + p, Lay.off[static_cast<std::size_t>(i)] + p)] += v;
    else
      block(i)[packed(p, p)] += v;
  };
  const auto K1 = static_cast<std::size_t>(pb.maxpower);
  for (int i = 0; i < nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!active(i)) continue;
    const double a = pb.slope[iu], c = pb.asym[iu];
    const int n = Lay.n[iu], off = Lay.off[iu];
    // The threshold prior divides by the slope squared: a zero slope is floored.
    const double at = a == 0.0 ? static_cast<double>(0.0001f) : a;
    if (opt.tprior) {
      int q = 0;
      for (int p = 1; p <= n; ++p) {
        std::size_t slot = static_cast<std::size_t>(p - 1);
        if (pb.model == kDif) {
          while (q < ng && !pb.took(i, q)) ++q;
          slot = static_cast<std::size_t>(q++);
        } else if (pb.model == kOneGroup) {
          slot = 0;
        }
        const std::size_t term = (pb.model == kSeveralGroups || pb.model == kDrift) ? static_cast<std::size_t>(p - 1) : 0;
        const double mu = pb.tmean[term + K1 * iu], sg = pb.tsd[term + K1 * iu];
        const double d = pb.slots[slot + ngu * iu];
        G[static_cast<std::size_t>(off + p)] += -(mu * a + d) / ((sg * at) * (sg * at));
        add_diag(i, p, 1.0 / ((sg * at) * (sg * at)));
      }
    }
    if (opt.sprior && pb.nparm >= 2 && a > 0.0) {
      const double mu = pb.smean[iu], s = pb.ssd[iu];
      G[static_cast<std::size_t>(off + n + 1)] += -(std::log(a) - mu) / (s * s * a);
      add_diag(i, n + 1, std::fabs((1.0 - (std::log(a) - mu)) / ((s * a) * (s * a))));
    }
    if (opt.gprior && pb.nparm == 3 && !opt.common) {
      const double al = pb.alpha[iu], be = pb.beta[iu];
      G[static_cast<std::size_t>(off + n + 2)] += (al - 1.0) / c - (be - 1.0) / (1.0 - c);
      add_diag(i, n + 2, (al - 1.0) / (c * c) + (be - 1.0) / ((1.0 - c) * (1.0 - c)));
    }
  }
  if (Lay.common) {
    double gadd = 0.0, hadd = 0.0;
    bool any = false;
    if (pb.nparm == 1 && opt.sprior && pb.slope[0] > 0.0) {
      const double a = pb.slope[0], mu = pb.smean[0], s = pb.ssd[0];
      gadd = -(std::log(a) - mu) / (s * s * a);
      hadd = std::fabs((1.0 - (std::log(a) - mu)) / ((s * a) * (s * a)));
      any = true;
    } else if (pb.nparm == 3 && opt.gprior) {
      const double c = pb.common_c, al = pb.alpha[0], be = pb.beta[0];
      gadd = (al - 1.0) / c - (be - 1.0) / (1.0 - c);
      hadd = (al - 1.0) / (c * c) + (be - 1.0) / ((1.0 - c) * (1.0 - c));
      any = true;
    }
    if (any) {
      G[static_cast<std::size_t>(Np)] += gadd;
      scal += hadd;
      if (full) joint[packed(Np, Np)] += hadd;
    }
  }

  auto print_matrix = [&](const char* name, std::span<const double> m, int rows, int cols, int mode) {
    en.trace("DIAGPR", {rows, cols, mode}, std::vector<double>(m.begin(), m.end()), name);
  };
  auto print_inverses = [&]() {
    if (full) {
      print_matrix("COVARNCE", joint, Np, Np, common::kSymmetricMode);
      return;
    }
    for (int i = 0; i < nmain; ++i)
      if (active(i)) {
        const int K = Lay.K[static_cast<std::size_t>(i)];
        print_matrix("A(ITM)-1", block(i), K, K, common::kSymmetricMode);
      }
  };
  if (en.tracing(4))
    print_matrix("FDRV    ", std::span<const double>(G).subspan(1, static_cast<std::size_t>(Np)), Np, 1,
                 common::kGeneralMode);

  // Damping or ridge, and inversion.
  std::vector<double> wv(static_cast<std::size_t>(std::max(Np, Lay.kmax)) + 1, 0.0);
  std::vector<double> piv(wv.size(), 0.0);
  double det = 0.0;
  auto pivot_fixed = [&]() {
    if (!anyfixed) return;
    for (int i = 0; i < nmain; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      if (!pb.fixed[iu]) continue;
      for (int p = 1; p <= Lay.K[iu]; ++p) {
        G[static_cast<std::size_t>(Lay.off[iu] + p)] = 0.0;
        PIVROW(joint, 1.0, Lay.off[iu] + p);
      }
    }
  };
  auto scale_diag = [&](double f) {
    if (full) {
      for (int p = 1; p <= Np; ++p) joint[packed(p, p)] *= f;
    } else {
      for (int i = 0; i < nmain; ++i) {
        if (!active(i)) continue;
        std::span<double> B = block(i);
        for (int p = 1; p <= Lay.K[static_cast<std::size_t>(i)]; ++p) B[packed(p, p)] *= f;
      }
    }
  };
  double r = 0.0;
  if (opt.iridge != 2) {
    if (!final_pass && pb.nparm != 1) {
      const double f = 4.0 * (np - 1) + 1.0;
      scale_diag(f);
      if (Lay.common && pb.nparm == 3) scal *= f;
    }
    if (full) {
      pivot_fixed();
      common::INVS(joint, Np, det, wv, en.report);
    } else {
      for (int i = 0; i < nmain; ++i)
        if (active(i)) common::INVS(block(i), Lay.K[static_cast<std::size_t>(i)], det, wv, en.report);
    }
    if (en.tracing(4)) print_inverses();
  } else {
    const std::vector<double> saved = full ? joint : blocks;
    if (full && en.tracing(6)) print_matrix("INFOMAT ", joint, Np, Np, common::kSymmetricMode);
    for (;;) {
      bool ok = true;
      if (full) {
        pivot_fixed();
        common::INVSD(joint, Np, det, piv, wv, en.report);
        // The ratios replace the pivots, up to the first one too small.
        if (!final_pass)
          for (int p = 1; p <= Np && ok; ++p) {
            piv[static_cast<std::size_t>(p - 1)] /= saved[packed(p, p)];
            ok = piv[static_cast<std::size_t>(p - 1)] > static_cast<double>(opt.rigcri);
          }
      } else {
        for (int i = 0; i < nmain; ++i) {
          if (!active(i)) continue;
          const int K = Lay.K[static_cast<std::size_t>(i)];
          common::INVSD(block(i), K, det, piv, wv, en.report);
          if (final_pass) continue;
          const double* sb = saved.data() + bsz * static_cast<std::size_t>(i);
          bool item_ok = true;
          for (int p = 1; p <= K && item_ok; ++p)
            item_ok = piv[static_cast<std::size_t>(p - 1)] / sb[packed(p, p)] > static_cast<double>(opt.rigcri);
          ok = ok && item_ok;
        }
      }
      if (final_pass || ok || r >= 10.0 || !(opt.cridge > 0.0f)) break;
      r += static_cast<double>(opt.cridge);
      if (full)
        joint = saved;
      else
        blocks = saved;
      scale_diag(1.0 + r);
    }
    if (Lay.common && pb.nparm == 3) scal *= 1.0 + r;
    if (en.tracing(5)) {
      print_inverses();
      en.trace("RIDGE", {opt.iridge, full ? 1 : 0}, {r, static_cast<double>(opt.rigcri), det});
      if (full) print_matrix("PIVOT   ", std::span<const double>(piv).first(static_cast<std::size_t>(Np)), Np, 1,
                             common::kGeneralMode);
    }
  }

  // Steps.
  auto inverse_at = [&](int i, int p, int q) -> double {
    if (full) {
      const int off = Lay.off[static_cast<std::size_t>(i)];
      return joint[packed(off + p, off + q)];
    }
    return block(i)[packed(p, q)];
  };
  if (!final_pass) {
    if (full) {
      common::MPYM(joint, std::span<const double>(G.data() + 1, static_cast<std::size_t>(Np)),
                   std::span<double>(step.data() + 1, static_cast<std::size_t>(Np)), Np, Np,
                   common::kSymmetricMode, common::kGeneralMode, 1);
    } else {
      for (int i = 0; i < nmain; ++i) {
        if (!active(i)) continue;
        const auto iu = static_cast<std::size_t>(i);
        const int K = Lay.K[iu], off = Lay.off[iu];
        common::MPYM(block(i), std::span<const double>(G.data() + 1 + off, static_cast<std::size_t>(K)),
                     std::span<double>(step.data() + 1 + off, static_cast<std::size_t>(K)), K, K,
                     common::kSymmetricMode, common::kGeneralMode, 1);
      }
      if (Lay.common) step[static_cast<std::size_t>(Np)] = scal != 0.0 ? G[static_cast<std::size_t>(Np)] / scal : 0.0;
    }

    // Update with per-item bounds.
    if (en.tracing(4))
      print_matrix("CHANGE  ", std::span<const double>(step).subspan(1, static_cast<std::size_t>(Np)), Np, 1,
                   common::kGeneralMode);
    for (int i = 0; i < nmain; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      if (!pb.calibrated[iu]) continue;
      const int n = Lay.n[iu], off = Lay.off[iu];
      const double a = pb.slope[iu], c = pb.asym[iu];
      double da = np >= 2 ? step[static_cast<std::size_t>(off + n + 1)] : 0.0;
      double dc = np == 3 ? step[static_cast<std::size_t>(off + n + 2)] : 0.0;
      const double s = newton_step_factor(pb.nparm == 3 && !opt.common, pb.nparm != 1, a, c, da, dc, h);
      for (int p = 1; p <= Lay.K[iu]; ++p) step[static_cast<std::size_t>(off + p)] *= s;
      if (np == 3) pb.asym[iu] += step[static_cast<std::size_t>(off + n + 2)];
      if (np >= 2) pb.slope[iu] += step[static_cast<std::size_t>(off + n + 1)];
      for (int p = 1; p <= n; ++p) {
        const std::size_t slot = pb.model == kDif ? static_cast<std::size_t>(jmap[static_cast<std::size_t>(off + p)] - 1)
                                                  : static_cast<std::size_t>(p - 1);
        pb.slots[slot + ngu * iu] += step[static_cast<std::size_t>(off + p)];
      }
    }
    if (pb.model == kDrift)
      for (int k = 2; k <= pb.maxpower; ++k) {
        float s = 0.0f;
        int cnt = 0;
        for (int i = 0; i < nmain; ++i)
          if (pb.nterms[static_cast<std::size_t>(i)] >= k) {
            s = static_cast<float>(s + pb.slots[static_cast<std::size_t>(k - 1) + ngu * static_cast<std::size_t>(i)]);
            ++cnt;
          }
        if (cnt == 0) continue;  // no item carries this term
        const float mean = s / static_cast<float>(cnt);
        for (int i = 0; i < nmain; ++i)
          if (pb.nterms[static_cast<std::size_t>(i)] >= k)
            pb.slots[static_cast<std::size_t>(k - 1) + ngu * static_cast<std::size_t>(i)] -= mean;
      }
    if (pb.nparm == 1) {
      double& ds = step[static_cast<std::size_t>(Np)];
      if (std::fabs(ds) > h) ds = std::copysign(h, ds);
      if (pb.slope[0] + ds > 0.0) {
        pb.slope[0] += ds;
      } else {
        ds = -pb.slope[0];
        pb.slope[0] = 0.00001;
      }
    } else if (Lay.common) {
      double& ds = step[static_cast<std::size_t>(Np)];
      if (std::fabs(ds) > 0.15) ds = std::copysign(0.15, ds);
      const double cn = pb.common_c + ds;
      if (cn > 0.0 && cn <= 0.5) {
        pb.common_c = cn;
      } else if (cn > 0.5) {
        ds = 0.5 - pb.common_c;
        pb.common_c = 0.5;
      } else {
        ds = -pb.common_c;
        pb.common_c = 0.00001;
      }
    }
    double largest = 0.0;
    for (int p = 1; p <= Np; ++p) largest = std::max(largest, std::fabs(step[static_cast<std::size_t>(p)]));
    pb.largest_change = largest;
  }

  // Standard errors and the item records.
  pb.records.clear();
  for (int i = 0; i < nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!pb.calibrated[iu]) continue;
    const int n = Lay.n[iu], K = Lay.K[iu];
    ItemRecord rec;
    rec.item = i;
    rec.cov.assign((ngu + 2) * (ngu + 3) / 2, 0.0);
    if (!pb.fixed[iu]) {
      if (pb.nparm == 3 && !opt.common) pb.asym_se[iu] = std::sqrt(std::fabs(inverse_at(i, n + 2, n + 2)));
      if (pb.nparm != 1) pb.slope_se[iu] = std::sqrt(std::fabs(inverse_at(i, n + 1, n + 1)));
      for (int p = 1; p <= n; ++p) {
        const std::size_t slot = pb.model == kDif ? static_cast<std::size_t>(jmap[static_cast<std::size_t>(Lay.off[iu] + p)] - 1)
                                                  : static_cast<std::size_t>(p - 1);
        pb.slots_se[slot + ngu * iu] = std::sqrt(std::fabs(inverse_at(i, p, p)));
      }
      for (int p = 1; p <= K; ++p)
        for (int q = 1; q <= p; ++q) rec.cov[packed(p, q)] = inverse_at(i, p, q);
    }
    rec.slots.assign(pb.slots.begin() + static_cast<std::ptrdiff_t>(ngu * iu),
                     pb.slots.begin() + static_cast<std::ptrdiff_t>(ngu * (iu + 1)));
    rec.slope = pb.slope[iu];
    rec.asym = pb.asym[iu];
    rec.group_map.assign(igmap.begin() + static_cast<std::ptrdiff_t>(ngu * iu),
                         igmap.begin() + static_cast<std::ptrdiff_t>(ngu * (iu + 1)));
    rec.ipd = n;
    rec.ipa = n + 1;
    rec.ipg = n + 2;
    pb.records.push_back(std::move(rec));
  }
  if (Lay.common) {
    double se = 0.0;
    if (full)
      se = std::sqrt(std::fabs(joint[packed(Np, Np)]));
    else
      se = scal != 0.0 ? 1.0 / std::sqrt(std::fabs(scal)) : 0.0;
    if (pb.nparm == 1)
      pb.slope_se[0] = se;
    else
      pb.common_c_se = se;
  }
  if (pb.nparm == 1)
    for (int j = 1; j < nitt; ++j) {
      pb.slope[static_cast<std::size_t>(j)] = pb.slope[0];
      pb.slope_se[static_cast<std::size_t>(j)] = pb.slope_se[0];
    }
  if (Lay.common && pb.nparm == 3)
    for (int j = 0; j < nitt; ++j) {
      if (pb.fixed[static_cast<std::size_t>(j)]) continue;
      pb.asym[static_cast<std::size_t>(j)] = pb.common_c;
      pb.asym_se[static_cast<std::size_t>(j)] = pb.common_c_se;
    }
  for (int g = 0; g < ng; ++g) common::NORMW(pb.col(pb.P, g));

  CycleRecord rec;
  rec.kind = CycleRecord::Kind::NewtonStep;
  rec.cycle = pb.cycle;
  rec.final_pass = final_pass;
  rec.has_m2ll = !final_pass;
  rec.m2ll = m2ll;
  en.notify(rec);
  (void)N;
  return m2ll;
}

}  // namespace kvq::p2
