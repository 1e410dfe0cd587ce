// The Newton cycles: one pass over the examinees forms each examinee's
// gradient of his log marginal likelihood with respect to the item
// parameters; the weighted sum of their outer products (plus the prior
// terms) is the information, kept as one block per item or, for short tests,
// as one joint matrix.  Its inverse gives the step and the standard errors.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/chunk_pool.h"
#include "common/matrix.h"
#include "common/point_sums.h"
#include "two/cross_products.h"
#include "two/gradient_lanes.h"
#include "two/engine.h"
#include "two/prior_terms.h"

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

// The groups' latent means and S.D.s as parameters of the step
// (newton_moment_groups): two per group with a place, mean then S.D.  The
// prior weights of such a group are the normal curve A(k) = exp(-(x(k) -
// mu)^2 / (2 V)) / Z on its points, V = sd^2 + h^2 / 12, so an examinee's
// derivatives of his log marginal likelihood are sums over the points of
// his posterior weights p(k):
//   mean:  (sum p x - E_A x) / V
//   S.D.:  sd (sum p (x - mu)^2 - E_A (x - mu)^2) / V^2
// (E_A over the curve).  Their cross products with each other and with the
// items' derivatives join the information.
struct MomentTerms {
  int M = 0;                 // parameters
  std::vector<int> place;    // per group: its pair's place, or -1
  std::vector<double> mean, sd, var, ea, eq;  // per group: mu, sd, V, E_A x, E_A (x - mu)^2
  // Per parameter: held where it stands.  Under DIF a group's mean and its
  // own intercepts move together without changing the likelihood (but for
  // the points' spacing), so its mean stays where the EM cycles left it and
  // the step takes its S.D. alone.
  std::vector<uint8_t> held;
};

MomentTerms moment_terms(const Engine& en) {
  const CalibProblem& pb = en.pb;
  MomentTerms t;
  if (en.moment_groups.empty()) return t;
  const auto ng = static_cast<std::size_t>(pb.ngroup);
  t.place = en.moment_groups;
  t.mean.assign(ng, 0.0);
  t.sd.assign(ng, 1.0);
  t.var.assign(ng, 1.0);
  t.ea.assign(ng, 0.0);
  t.eq.assign(ng, 0.0);
  for (std::size_t g = 0; g < ng; ++g) {
    if (t.place[g] < 0) continue;
    t.M += 2;
    t.held.push_back(pb.model == kDif ? 1 : 0);
    t.held.push_back(0);
    std::span<const double> x = pb.col(pb.X, static_cast<int>(g)), a = pb.col(pb.A, static_cast<int>(g));
    const double mu = pb.mu[g], sd = pb.sd[g];
    double s = 0.0, s1 = 0.0, s2 = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) {
      s += a[k];
      s1 += a[k] * x[k];
      s2 += a[k] * (x[k] - mu) * (x[k] - mu);
    }
    t.mean[g] = mu;
    t.sd[g] = sd;
    t.var[g] = normal_curve_variance(x, sd, pb.curve_corrected[g] != 0);
    t.ea[g] = s > 0.0 ? s1 / s : mu;
    t.eq[g] = s > 0.0 ? s2 / s : t.var[g];
  }
  return t;
}

// The centre and -2 variance of the normal approximation of the posterior
// of an examinee of group g with tried and right totals T, R and location
// sums B1, B2.
void newton_centre(const Engine& en, float slope_mean, float asym_mean, float T, float R, float B1, float B2,
                   float& mu, double& neg2var, bool& undefined) {
  const float bbar = B1 / T;
  const float vb = (B2 - bbar * bbar * T) / T;
  const common::ProvisionalAbility pa = en.provisional(slope_mean, bbar, asym_mean, vb, T, R, undefined);
  mu = pa.theta;
  neg2var = -2.0 * static_cast<double>(pa.var);
}

// A complete examinee (right or wrong on every item of his group's range):
// his group, codes (into `buf`) and the points of his number right.
// Returns false when no point carries weight.
bool complete_start(const Engine& en, int e, uint8_t* buf, const uint8_t*& code, int& g, int& lo, int& hi) {
  const CalibProblem& pb = en.pb;
  g = pb.data.group[static_cast<std::size_t>(e)] - 1;
  code = en.codes(e, buf);
  const Engine::PointRange& pr = en.range_of(g, en.score_main[static_cast<std::size_t>(e)]);
  if (pr.lo >= pr.hi) return false;
  if (pr.undefined) ++en.undefined_abilities;
  lo = pr.lo;
  hi = pr.hi;
  return true;
}

// The posterior from the log-likelihood L over [lo, hi) of examinee e of
// group g: into L, times his weight w into the group's posterior sums, and
// his log marginal likelihood into ll.  Returns false when no point carries
// prior weight where his likelihood lies (then nothing is added).  It
// takes it on from the relative likelihood (L over [lo, hi) times the prior
// weights, relative to the largest value M; S their sum).
bool keep_posterior(const Engine& en, int e, int g, int lo, int hi, double* L, double S, double M, double* post,
                    double& ll, double& w) {
  const CalibProblem& pb = en.pb;
  const int nq = pb.nqpt;
  if (!(S > 0.0)) return false;
  w = en.opt.case_weights ? static_cast<double>(pb.data.weight[static_cast<std::size_t>(e)]) : 1.0;
  ll += w * (std::log(S) + M);
  double* pg = post + static_cast<std::size_t>(nq) * g;
  for (int k = lo; k < hi; ++k) {
    L[k] = L[k] / S;
    pg[k] += w * L[k];
  }
  if (en.tracing(5)) en.trace("SUBPST", {e + 1}, std::vector<double>(L, L + nq));
  return true;
}

// One examinee's posterior over the points of his group.  Returns false when
// he contributes nothing (no calibrated item tried, or no prior weight where
// his likelihood lies); then nothing has been added to any sum.  `buf` is
// scratch of nitt codes.
bool SUBPST(const Engine& en, int e, float slope_mean, float asym_mean, float* kt, float* kr,
            double* L, uint8_t* buf, double* post, double& ll, double& w, int& g, int& lo, int& hi) {
  const CalibProblem& pb = en.pb;
  const CalibData& data = pb.data;
  const int nq = pb.nqpt, nitt = pb.nitt, nmain = pb.nmain;
  lo = 0;
  hi = nq;
  if (en.score_main[static_cast<std::size_t>(e)] >= 0) {
    // Right or wrong only: the points from the table, the likelihood the
    // sum of the selected table columns.
    const uint8_t* code = nullptr;
    std::fill_n(kt, nitt, 0.0f);
    std::fill_n(kr, nitt, 0.0f);
    if (!complete_start(en, e, buf, code, g, lo, hi)) return false;
    for (int j = 0; j < nmain; ++j) {
      kt[j] = code[j] != Engine::kSkip ? 1.0f : 0.0f;
      kr[j] = code[j] == Engine::kRight ? 1.0f : 0.0f;
    }
    en.complete_loglik(g, code, lo, hi, L);
    if (en.tracing(5)) {
      std::fill(L, L + lo, 0.0);
      std::fill(L + hi, L + nq, 0.0);
    }
  } else {
    g = data.group[static_cast<std::size_t>(e)] - 1;
    // Tried and right of the main items (omits scored); the variant items'
    // values are 0 here.
    const uint8_t* code = en.codes(e, buf);
    std::fill_n(kt, nitt, 0.0f);
    std::fill_n(kr, nitt, 0.0f);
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
    float mu = 0.0f;
    double neg2var = 0.0;
    newton_centre(en, slope_mean, asym_mean, T, R, B1, B2, mu, neg2var, undefined);
    posterior_range(pb, g, mu, neg2var, L, lo, hi);
    if (en.all_points) {
      lo = 0;
      hi = nq;
    }
    if (undefined) ++en.undefined_abilities;
    std::fill_n(L, nq, 0.0);
    for (int j = 0; j < nmain; ++j)
      if (code[j] != Engine::kSkip && kt[j] > 0.0f) add_item_loglik(pb, j, g, kt[j], kr[j], lo, hi, L);
  }
  // Where the posterior has weight beyond the ends of the points, the
  // likelihood out to the end of the group's points on that side, as the
  // E-step takes it.
  const double* ag = pb.A.data() + static_cast<std::size_t>(nq) * g;
  double M = 0.0;
  double S = relative_likelihood(L, ag, lo, hi, M);
  const int sides = S > 0.0 && !en.all_points ? tail_sides(L, 1, lo, hi, lo > 0, hi < nq, 1.0 / S) : 0;
  if (sides != 0) {
    std::fill(L + lo, L + hi, 0.0);
    if (sides & 1) lo = 0;
    if (sides & 2) hi = nq;
    std::fill(L + lo, L + hi, 0.0);
    for (int j = 0; j < nmain; ++j)
      if (buf[j] != Engine::kSkip && kt[j] > 0.0f) add_item_loglik(pb, j, g, kt[j], kr[j], lo, hi, L);
    S = relative_likelihood(L, ag, lo, hi, M);
  }
  return keep_posterior(en, e, g, lo, hi, L, S, M, post, ll, w);
}

// What a Newton pass fixes before its examinee loop.
struct NewtonPass {
  const Layout& lay;
  bool full;
  float slope_mean, asym_mean;
  const std::vector<int>& igmap;  // item group map (ngroup per main item)
  std::size_t bsz;                // places of one item block
  bool likelihood_only;           // the posteriors and the log likelihood alone
  const MomentTerms& mom;         // the groups' moments among the parameters
  // The observed information (Louis) besides the cross products: the sums
  // of the complete-data information and of the posterior products of the
  // complete-data scores (LouisScratch).
  bool louis = false;
};

// The sums of a run of examinees: group posteriors, gradient, information
// (item blocks or the joint matrix), the common parameter's information and
// the log likelihood.
struct NewtonSums {
  NewtonSums(const CalibProblem& pb, const NewtonPass& ps)
      : P(pb.P.size(), 0.0),
        G(static_cast<std::size_t>(ps.lay.Np) + 1, 0.0),
        blocks(ps.full ? 0 : ps.bsz * static_cast<std::size_t>(pb.nmain), 0.0),
        joint(ps.full ? static_cast<std::size_t>(ps.lay.Np) * (ps.lay.Np + 1) / 2 : 0, 0.0),
        mG(static_cast<std::size_t>(ps.mom.M), 0.0),
        mD(mG.size() * mG.size(), 0.0),
        mC((static_cast<std::size_t>(ps.lay.Np) + 1) * mG.size(), 0.0),
        lJ(ps.louis ? joint.size() : 0, 0.0),
        lC(ps.louis ? mC.size() : 0, 0.0),
        lD(ps.louis ? mD.size() : 0, 0.0) {}
  std::vector<double> P, G, blocks, joint;
  // The moments' gradient, their information (M x M) and their cross
  // products with the item parameters (place p, moment m at p M + m).
  std::vector<double> mG, mD, mC;
  // What the observed information adds to the joint matrix, to mC and to
  // mD: the complete-data information less the posterior products of the
  // complete-data scores (louis_flush).
  std::vector<double> lJ, lC, lD;
  double scal = 0.0, ll = 0.0;
};

// An examinee's derivatives sm by his group's mean and S.D. (the group's
// pair at place mp of the moments) from his posterior L over [lo, hi) on
// the group's points X, and their weighted products into the sums.
void moment_derivatives(const MomentTerms& mom, int g, int mp, const double* X, const double* L, int lo, int hi,
                        double w, double* sm, NewtonSums& out) {
  const std::size_t M = static_cast<std::size_t>(mom.M);
  const auto gu = static_cast<std::size_t>(g);
  const double mu = mom.mean[gu];
  double s1 = 0.0, s2 = 0.0;
  for (int k = lo; k < hi; ++k) {
    const double x = X[k];
    s1 += L[k] * x;
    s2 += L[k] * (x - mu) * (x - mu);
  }
  const double v = mom.var[gu];
  sm[0] = (s1 - mom.ea[gu]) / v;
  sm[1] = mom.sd[gu] * (s2 - mom.eq[gu]) / (v * v);
  const std::size_t m0 = 2 * static_cast<std::size_t>(mp);
  for (std::size_t a = 0; a < 2; ++a) {
    out.mG[m0 + a] += w * sm[a];
    for (std::size_t b = 0; b < 2; ++b) out.mD[(m0 + a) * M + m0 + b] += w * sm[a] * sm[b];
  }
}

// Complete examinees whose likelihood sums are formed side by side.
constexpr int kBatch = 4;

// The places of a row of item lanes: the main items rounded up to 8.
std::size_t lane_places(const CalibProblem& pb) { return (static_cast<std::size_t>(pb.nmain) + 7) / 8 * 8; }

// The derivatives and the sums of the pass item by item in vector lanes
// (item_blocks): the lanes hold each item's derivatives with respect to its
// intercept in the examinee's group, its slope and its asymptote, summed per
// group where the groups' intercepts are parameters of their own (DIF,
// DRIFT) and spread onto the item's parameters when a chunk's sums are
// taken (lane_terms).  What the pass fixes for them: per group the items
// with a score vector (1, else 0), and per item 1 - its asymptote.  A
// fixed item has none, except under one common slope: its slope is the
// common one (the M-step counts it, and every item takes it), so its
// slope derivative joins the common parameter's, and only that.
struct LaneItems {
  LaneItems(const Engine& en, const NewtonPass& ps)
      : on(!ps.likelihood_only),
        groups(en.pb.model == kDif || en.pb.model == kDrift ? en.pb.ngroup : 1) {
    const CalibProblem& pb = en.pb;
    if (!on) return;
    const std::size_t ld = lane_places(pb);
    scored.assign(ld * static_cast<std::size_t>(pb.ngroup), 0.0f);
    omc.assign(ld, 1.0);
    for (int i = 0; i < pb.nmain; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      omc[iu] = 1.0 - pb.asym[iu];
      for (int g = 0; g < pb.ngroup; ++g)
        if (pb.calibrated[iu] && (!pb.fixed[iu] || pb.nparm == 1) && pb.took(i, g))
          scored[ld * static_cast<std::size_t>(g) + iu] = 1.0f;
    }
  }
  bool on;
  int groups;  // groups with lane sums of their own
  std::vector<float> scored;
  std::vector<double> omc;
};

// Where lane term a (0 intercept, 1 slope, 2 asymptote) of item i in group
// g goes among the item's parameters (1-based): places pos and factors f;
// returns their count.  The intercept is the group's own under DIF and the
// design terms of the group under DRIFT (the derivative times each term).
int lane_terms(const CalibProblem& pb, const NewtonPass& ps, int g, int i, int a, int* pos, double* f) {
  const auto iu = static_cast<std::size_t>(i);
  if (a > 0) {
    pos[0] = ps.lay.n[iu] + a;
    f[0] = 1.0;
    return 1;
  }
  if (pb.model == kDrift) {
    const double* xd = pb.design.data() + static_cast<std::size_t>(pb.ngroup) * static_cast<std::size_t>(g);
    for (int t = 0; t < ps.lay.n[iu]; ++t) {
      pos[t] = t + 1;
      f[t] = xd[t];
    }
    return ps.lay.n[iu];
  }
  pos[0] = pb.model == kDif ? ps.igmap[static_cast<std::size_t>(g) + static_cast<std::size_t>(pb.ngroup) * iu] : 1;
  f[0] = 1.0;
  return 1;
}

// The likelihoods of a batch: slot x at nqpt + x * room, place t for point
// lo + t and the places past his last point up to the batch's common room
// (whole vectors, at most the points and a vector more), so that the
// slots lie side by side and slot x's point k is at place k of the pointer
// nqpt + x * room - lo.
std::size_t batch_places(const CalibProblem& pb) {
  return static_cast<std::size_t>(pb.nqpt) + kBatch * (static_cast<std::size_t>(pb.nqpt) + Engine::kColumnPad);
}

// The observed information of the step by Louis' identity: per examinee,
// the complete-data information (the information the item and moment
// parameters would have if his ability were known) averaged over his
// posterior, less the posterior covariance of his complete-data scores,
// that is less sum_q p(q) s(q) s(q)' plus the product of his gradient with
// itself (the cross products the pass forms anyway).  At a point q an item
// j scores (r_j - t_j P_j(q)) D_j(q), D_j depending on the point and the
// item alone, so the products need, per group and point, the posterior
// sums of r_j and t_j and of e_j e_k with e_j = r_j - t_j P_j(q) over the
// item pairs; a moment of a group scores a function of the point alone.
// The items of each group are those with lane values in it (LaneItems),
// numbered within the group.
struct LouisItems {
  LouisItems(const CalibProblem& pb, const LaneItems& li) {
    const std::size_t ld = lane_places(pb), ng = static_cast<std::size_t>(pb.ngroup);
    items.resize(ng);
    roff.assign(ng + 1, 0);
    moff.assign(ng + 1, 0);
    for (std::size_t g = 0; g < ng; ++g) {
      if (li.on)
        for (int i = 0; i < pb.nmain; ++i)
          if (li.scored[ld * g + static_cast<std::size_t>(i)] > 0.0f) items[g].push_back(i);
      const std::size_t m = items[g].size(), nq = static_cast<std::size_t>(pb.nqpt);
      roff[g + 1] = roff[g] + nq * m;
      moff[g + 1] = moff[g] + nq * m * (m + 1) / 2;
    }
  }
  std::vector<std::vector<int>> items;
  // Per group: where its point sums start (r and t sums: nqpt x items;
  // pair sums: nqpt x packed pairs).
  std::vector<std::size_t> roff, moff;
};

// Per-thread sums of a chunk for the observed information.
struct LouisScratch {
  LouisScratch(const LouisItems& lv, bool on)
      : R(on ? lv.roff.back() : 0, 0.0), T(R.size(), 0.0), M(on ? lv.moff.back() : 0, 0.0) {}
  std::vector<double> R, T, M;
  std::vector<int> at;  // the examinee's items (numbers within the group)
  std::vector<double> e;
};

// An examinee's share of the Louis sums: tried and right of the lanes (tl,
// rl), his posterior L over [lo, hi) in group g and his weight w.
void louis_examinee(const Engine& en, const LouisItems& lv, const float* tl, const float* rl, const double* L,
                    int g, int lo, int hi, double w, LouisScratch& ls) {
  const CalibProblem& pb = en.pb;
  const auto gu = static_cast<std::size_t>(g);
  const std::vector<int>& items = lv.items[gu];
  const std::size_t m = items.size(), ni = static_cast<std::size_t>(pb.nitt), nq = static_cast<std::size_t>(pb.nqpt);
  ls.at.clear();
  for (std::size_t a = 0; a < m; ++a)
    if (tl[items[a]] > 0.0f) ls.at.push_back(static_cast<int>(a));
  const std::size_t n = ls.at.size();
  if (n == 0) return;
  ls.e.resize(n);
  const std::size_t npair = m * (m + 1) / 2;
  for (int k = lo; k < hi; ++k) {
    const double wq = w * L[k];
    if (wq == 0.0) continue;
    const auto ku = static_cast<std::size_t>(k);
    const double* P = en.lanes_p.data() + (gu * nq + ku) * ni;
    double* R = ls.R.data() + lv.roff[gu] + ku * m;
    double* T = ls.T.data() + lv.roff[gu] + ku * m;
    double* M = ls.M.data() + lv.moff[gu] + ku * npair;
    for (std::size_t x = 0; x < n; ++x) {
      const auto a = static_cast<std::size_t>(ls.at[x]);
      const auto i = static_cast<std::size_t>(items[a]);
      const double t = tl[i], r = rl[i];
      R[a] += wq * r;
      T[a] += wq * t;
      ls.e[x] = r - t * P[i];
    }
    for (std::size_t x = 0; x < n; ++x) {
      const auto a = static_cast<std::size_t>(ls.at[x]);
      double* row = M + a * (a + 1) / 2;
      const double ex = wq * ls.e[x];
      for (std::size_t y = 0; y <= x; ++y) row[ls.at[y]] += ex * ls.e[y];
    }
  }
}

// Where item i's lane term a (0 intercept in group g, 1 slope, 2
// asymptote) goes among the step's parameters: places (1-based, the common
// parameter at Np) and factors; returns their count (0: no parameter).
int louis_places(const CalibProblem& pb, const CalibOptions& opt, const NewtonPass& ps, int g, int i, int a,
                 int* pos, double* f) {
  const auto iu = static_cast<std::size_t>(i);
  const bool own = !pb.fixed[iu];
  auto one = [&](int p) {
    pos[0] = p;
    f[0] = 1.0;
    return 1;
  };
  if (a == 0) {
    if (!own) return 0;
    const int n = lane_terms(pb, ps, g, i, 0, pos, f);
    for (int x = 0; x < n; ++x) pos[x] += ps.lay.off[iu];
    return n;
  }
  // The common slope (one parameter) or asymptote (COMmon) is at Np.
  const bool common = a == 1 ? pb.nparm == 1 : opt.common;
  if (a == 2 && pb.nparm != 3) return 0;
  if (common) return one(ps.lay.Np);
  return own ? one(ps.lay.off[iu] + ps.lay.n[iu] + a) : 0;
}

// Adds v to element (p, q) of a symmetric matrix held packed by its lower
// triangle: only the elements on or below the diagonal are held, so the
// caller names every element of the whole matrix once.
inline void add_element(std::vector<double>& J, int p, int q, double v) {
  if (p >= q) J[packed(p, q)] += v;
}

// The chunk's Louis sums into its information terms (lJ, lC, lD), with
// the group posterior sums of the chunk (out.P, not yet normalised); the
// scratch is cleared.
void louis_flush(const Engine& en, const NewtonPass& ps, const LouisItems& lv, LouisScratch& ls, NewtonSums& out) {
  const CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  const std::size_t ni = static_cast<std::size_t>(pb.nitt), nq = static_cast<std::size_t>(pb.nqpt);
  const double s = opt.metric == Metric::Normal ? 1.7 : 1.0;
  const bool three = pb.nparm == 3;
  const MomentTerms& mom = ps.mom;
  const std::size_t Mm = static_cast<std::size_t>(mom.M);
  const std::size_t room = static_cast<std::size_t>(ps.lay.kmax) + 2;
  for (int g = 0; g < pb.ngroup; ++g) {
    const auto gu = static_cast<std::size_t>(g);
    const std::vector<int>& items = lv.items[gu];
    const std::size_t m = items.size(), npair = m * (m + 1) / 2;
    const double* X = pb.X.data() + nq * gu;
    const double xd0 = pb.model == kDrift ? 1.0 : pb.design[static_cast<std::size_t>(pb.ngroup) * gu];
    const int mp = mom.M > 0 ? mom.place[gu] : -1;
    // The moments' scores at each point, E_A and Cov_A of their first
    // derivatives and E_A of their second (the normal curve's log).
    std::vector<double> em(2 * nq, 0.0);
    if (mp >= 0) {
      const double mu = mom.mean[gu], sd = mom.sd[gu], V = mom.var[gu];
      const double* A = pb.A.data() + nq * gu;
      const double* W = out.P.data() + nq * gu;
      double f1[2] = {0.0, 0.0}, f2[3] = {0.0, 0.0, 0.0}, c[3] = {0.0, 0.0, 0.0};
      double wt = 0.0, wf2[3] = {0.0, 0.0, 0.0}, we[3] = {0.0, 0.0, 0.0};
      for (std::size_t k = 0; k < nq; ++k) {
        const double z = X[k] - mu;
        const double fm = z / V, fs = z * z * sd / (V * V);
        const double fmm = -1.0 / V, fms = -2.0 * sd * z / (V * V), fss = z * z * (1.0 / (V * V) - 4.0 * sd * sd / (V * V * V));
        f1[0] += A[k] * fm;
        f1[1] += A[k] * fs;
        f2[0] += A[k] * fmm;
        f2[1] += A[k] * fms;
        f2[2] += A[k] * fss;
        c[0] += A[k] * fm * fm;
        c[1] += A[k] * fm * fs;
        c[2] += A[k] * fs * fs;
        wt += W[k];
        wf2[0] += W[k] * fmm;
        wf2[1] += W[k] * fms;
        wf2[2] += W[k] * fss;
        em[2 * k] = fm;
        em[2 * k + 1] = fs;
      }
      for (std::size_t k = 0; k < nq; ++k) {
        em[2 * k] -= f1[0];
        em[2 * k + 1] -= f1[1];
        we[0] += W[k] * em[2 * k] * em[2 * k];
        we[1] += W[k] * em[2 * k] * em[2 * k + 1];
        we[2] += W[k] * em[2 * k + 1] * em[2 * k + 1];
      }
      // -d2 ln A(q) = -f''(q) + E_A f'' + Cov_A f', summed with the
      // posterior weights; less the posterior products of the scores.
      const double cov[3] = {c[0] - f1[0] * f1[0], c[1] - f1[0] * f1[1], c[2] - f1[1] * f1[1]};
      const std::size_t m0 = 2 * static_cast<std::size_t>(mp);
      const std::size_t ix[3][2] = {{0, 0}, {0, 1}, {1, 1}};
      for (int t = 0; t < 3; ++t) {
        const double v = -wf2[t] + wt * (f2[t] + cov[t]) - we[t];
        const std::size_t a = m0 + ix[t][0], b = m0 + ix[t][1];
        out.lD[a * Mm + b] += v;
        if (a != b) out.lD[b * Mm + a] += v;
      }
    }
    if (m == 0) continue;
    // Per item and point: P and the three lane derivatives D (intercept,
    // slope, asymptote), and the item's places.
    std::vector<double> P(m * nq), D(3 * m * nq, 0.0);
    std::vector<int> npos(3 * m);
    std::vector<int> pos(3 * m * room);
    std::vector<double> fac(3 * m * room);
    for (std::size_t a = 0; a < m; ++a) {
      const int i = items[a];
      const double c = pb.asym[static_cast<std::size_t>(i)];
      for (std::size_t k = 0; k < nq; ++k) {
        const double p = en.lanes_p[(gu * nq + k) * ni + static_cast<std::size_t>(i)];
        P[a * nq + k] = p;
        const double u = three ? (p - c) / (1.0 - c) / p : 1.0;  // psi / P
        D[(3 * a) * nq + k] = s * xd0 * u;
        D[(3 * a + 1) * nq + k] = s * X[k] * u;
        D[(3 * a + 2) * nq + k] = three ? 1.0 / (p * (1.0 - c)) : 0.0;
      }
      for (int t = 0; t < 3; ++t)
        npos[3 * a + static_cast<std::size_t>(t)] =
            louis_places(pb, opt, ps, g, i, t, pos.data() + (3 * a + static_cast<std::size_t>(t)) * room,
                         fac.data() + (3 * a + static_cast<std::size_t>(t)) * room);
    }
    // Spreads the lane matrix S (3 x 3, S[ta][tb] of item a's term ta and
    // item b's term tb) onto the parameters, times `sign`; `both`: the
    // transposed element too (a pair of different items).
    auto spread = [&](std::size_t a, std::size_t b, const double (*S)[3], double sign, bool both) {
      for (std::size_t ta = 0; ta < 3; ++ta)
        for (std::size_t tb = 0; tb < 3; ++tb) {
          const double v = sign * S[ta][tb];
          if (v == 0.0) continue;
          const int na = npos[3 * a + ta], nb = npos[3 * b + tb];
          const int* pa = pos.data() + (3 * a + ta) * room;
          const int* pb2 = pos.data() + (3 * b + tb) * room;
          const double* fa = fac.data() + (3 * a + ta) * room;
          const double* fb = fac.data() + (3 * b + tb) * room;
          for (int x = 0; x < na; ++x)
            for (int y = 0; y < nb; ++y) {
              add_element(out.lJ, pa[x], pb2[y], fa[x] * fb[y] * v);
              if (both) add_element(out.lJ, pb2[y], pa[x], fa[x] * fb[y] * v);
            }
        }
    };
    const double* Rg = ls.R.data() + lv.roff[gu];
    const double* Tg = ls.T.data() + lv.roff[gu];
    const double* Mg = ls.M.data() + lv.moff[gu];
    const int nt = three ? 3 : 2;
    for (std::size_t a = 0; a < m; ++a) {
      const double c = pb.asym[static_cast<std::size_t>(items[a])];
      // The complete-data information of the item: N P Q D D' less
      // (R - N P) dD/dtheta (zero but for three parameters).
      double H[3][3] = {};
      for (std::size_t k = 0; k < nq; ++k) {
        const double r = Rg[k * m + a], t = Tg[k * m + a];
        if (r == 0.0 && t == 0.0) continue;
        const double p = P[a * nq + k];
        const double d[3] = {D[(3 * a) * nq + k], D[(3 * a + 1) * nq + k], D[(3 * a + 2) * nq + k]};
        for (int x = 0; x < nt; ++x)
          for (int y = 0; y < nt; ++y) H[x][y] += t * p * (1.0 - p) * d[x] * d[y];
        if (!three) continue;
        const double psi = (p - c) / (1.0 - c), rest = r - t * p;
        const double pp = p * p, q = psi * (1.0 - psi);
        const double uz = s * q * c / pp, uc = -q / pp, vz = -s * q / pp;
        const double vc = (p - (1.0 - psi) * (1.0 - c)) / (pp * (1.0 - c) * (1.0 - c));
        const double dz[3] = {xd0, X[k], 0.0};
        const double sd0[3] = {s * xd0, s * X[k], 0.0};
        for (int x = 0; x < 2; ++x) {
          for (int y = 0; y < 2; ++y) H[x][y] -= rest * sd0[x] * uz * dz[y];
          H[x][2] -= rest * sd0[x] * uc;
          H[2][x] -= rest * vz * dz[x];
        }
        H[2][2] -= rest * vc;
      }
      spread(a, a, H, 1.0, false);
      // The item's share of the moments' cross terms: less the posterior
      // products of its scores with theirs.
      if (mp >= 0)
        for (std::size_t t = 0; t < 3; ++t) {
          double v[2] = {0.0, 0.0};
          for (std::size_t k = 0; k < nq; ++k) {
            const double r = Rg[k * m + a] - P[a * nq + k] * Tg[k * m + a];
            v[0] += em[2 * k] * D[(3 * a + t) * nq + k] * r;
            v[1] += em[2 * k + 1] * D[(3 * a + t) * nq + k] * r;
          }
          const int* pa = pos.data() + (3 * a + t) * room;
          const double* fa = fac.data() + (3 * a + t) * room;
          for (int x = 0; x < npos[3 * a + t]; ++x)
            for (std::size_t u = 0; u < 2; ++u)
              out.lC[static_cast<std::size_t>(pa[x]) * Mm + 2 * static_cast<std::size_t>(mp) + u] -= fa[x] * v[u];
        }
      // Less the posterior products of the items' scores.
      for (std::size_t b = 0; b <= a; ++b) {
        double S[3][3] = {};
        for (std::size_t k = 0; k < nq; ++k) {
          const double e = Mg[k * npair + a * (a + 1) / 2 + b];
          if (e == 0.0) continue;
          for (int x = 0; x < nt; ++x) {
            const double ex = e * D[(3 * a + static_cast<std::size_t>(x)) * nq + k];
            for (int y = 0; y < nt; ++y) S[x][y] += ex * D[(3 * b + static_cast<std::size_t>(y)) * nq + k];
          }
        }
        spread(a, b, S, -1.0, a != b);
      }
    }
  }
  std::fill(ls.R.begin(), ls.R.end(), 0.0);
  std::fill(ls.T.begin(), ls.T.end(), 0.0);
  std::fill(ls.M.begin(), ls.M.end(), 0.0);
}

// Per-thread scratch of the examinee loop.
struct NewtonScratch {
  NewtonScratch(const CalibProblem& pb, const NewtonPass& ps, const LaneItems& li, const LouisItems& louis)
      : lv(louis),
        ls(louis, ps.louis),
        ld(lane_places(pb)),
        tl(ld, 0.0f),
        rl(ld, 0.0f),
        gl(3 * ld * static_cast<std::size_t>(li.groups), 0.0),
        bl(ps.full ? 0 : 6 * ld * static_cast<std::size_t>(li.groups), 0.0),
        dl(3 * ld, 0.0),
        bcode(kBatch * static_cast<std::size_t>(pb.nitt)),
        blk(batch_places(pb)),
        kt(static_cast<std::size_t>(pb.nitt)),
        kr(kt.size()),
        lk(static_cast<std::size_t>(pb.nqpt)),
        code(kt.size()),
        pos(static_cast<std::size_t>(ps.lay.kmax) + 1),
        f(pos.size()),
        cross(ps.full ? ps.lay.Np : 0) {}
  // The Louis sums of the chunk (NewtonPass::louis).
  const LouisItems& lv;
  LouisScratch ls;
  // Item lanes (LaneItems): the examinee's tried and right values of the
  // items with a score vector (0 for the others), and the chunk's gradient
  // and block sums (per lane group) and the examinee's derivatives, a row of
  // ld places per term of an item.
  std::size_t ld;
  std::vector<float> tl, rl;
  std::vector<double> gl, bl, dl;
  // A batch of complete examinees: codes (nitt places each) and
  // likelihoods (batch_places).
  std::vector<uint8_t> bcode;
  std::vector<double> blk;
  std::vector<float> kt, kr;
  std::vector<double> lk;
  std::vector<uint8_t> code;
  // Places and factors of an item's lane term (lane_terms).
  std::vector<int> pos;
  std::vector<double> f;
  // The score vectors of the joint matrix, gathered for one update of a
  // run of examinees.
  CrossProducts cross;
};

// The tried and right values of the lanes: the examinee's (kt, kr) on the
// items with a score vector in his group g, else 0.
void lane_values(const CalibProblem& pb, const LaneItems& li, int g, const float* kt, const float* kr,
                 NewtonScratch& sc) {
  const float* sel = li.scored.data() + sc.ld * static_cast<std::size_t>(g);
  for (std::size_t i = 0; i < static_cast<std::size_t>(pb.nmain); ++i) {
    sc.tl[i] = kt[i] * sel[i];
    sc.rl[i] = kr[i] * sel[i];
  }
}
// The same of a complete examinee from his codes.
void lane_values(const CalibProblem& pb, const LaneItems& li, int g, const uint8_t* code, NewtonScratch& sc) {
  const float* sel = li.scored.data() + sc.ld * static_cast<std::size_t>(g);
  for (std::size_t i = 0; i < static_cast<std::size_t>(pb.nmain); ++i) {
    sc.tl[i] = static_cast<float>(code[i] != Engine::kSkip) * sel[i];
    sc.rl[i] = static_cast<float>(code[i] == Engine::kRight) * sel[i];
  }
}

// An examinee's derivatives in item lanes (his lane_values set first):
// into the lane sums of his group's lanes (gradient, and the item blocks)
// and, with a joint matrix, into his score vector; the common parameter's
// terms item by item.
void lane_examinee(const Engine& en, const NewtonPass& ps, const LaneItems& li, const double* L, int g, int lo,
                   int hi, double w, NewtonScratch& sc, NewtonSums& out) {
  const CalibProblem& pb = en.pb;
  const Layout& Lay = ps.lay;
  const std::size_t ld = sc.ld;
  const std::size_t nq = static_cast<std::size_t>(pb.nqpt), ni = static_cast<std::size_t>(pb.nitt);
  const std::size_t base = static_cast<std::size_t>(g) * nq * ni;
  const std::size_t lg = li.groups > 1 ? static_cast<std::size_t>(g) : 0;
  BlockItems it;
  it.tab = LaneTables{en.lanes_p.data() + base, en.lanes_v.data() + base, en.lanes_r.data() + base, ni};
  it.n = pb.nmain;
  it.three = pb.nparm == 3;
  it.K = Lay.np;
  it.omc = li.omc.data();
  it.scale = en.opt.metric == Metric::Normal ? 1.7 : 1.0;
  it.X = pb.X.data() + nq * static_cast<std::size_t>(g);
  // Under DRIFT the design terms come in when the sums are spread.
  it.xd0 = pb.model == kDrift ? 1.0 : pb.design[static_cast<std::size_t>(pb.ngroup) * static_cast<std::size_t>(g)];
  const MomentTerms& mom = ps.mom;
  const int mp = mom.M > 0 ? mom.place[static_cast<std::size_t>(g)] : -1;
  const bool derivatives = ps.full || Lay.common || mp >= 0;
  item_blocks(common::simd_in_use(), it, BlockExaminee{sc.tl.data(), sc.rl.data(), L, lo, hi, w},
              BlockSums{sc.gl.data() + 3 * ld * lg, ps.full ? nullptr : sc.bl.data() + 6 * ld * lg,
                        derivatives ? sc.dl.data() : nullptr, ld});
  if (ps.louis) louis_examinee(en, sc.lv, sc.tl.data(), sc.rl.data(), L, g, lo, hi, w, sc.ls);
  if (!derivatives) return;
  // The examinee's derivatives by his group's mean and S.D.
  double sm[2] = {0.0, 0.0};
  const std::size_t M = static_cast<std::size_t>(mom.M);
  if (mp >= 0) moment_derivatives(mom, g, mp, it.X, L, lo, hi, w, sm, out);
  // Item place p's derivative d into the cross products with the moments.
  auto cross_moments = [&](int p, double d) {
    if (mp < 0) return;
    double* c = out.mC.data() + static_cast<std::size_t>(p) * M + 2 * static_cast<std::size_t>(mp);
    c[0] += w * d * sm[0];
    c[1] += w * d * sm[1];
  };
  double* row = ps.full ? sc.cross.next_row(w) : nullptr;
  const int Np = Lay.Np;
  int* pos = sc.pos.data();
  double* f = sc.f.data();
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!(sc.tl[iu] > 0.0f)) continue;
    const double* d = sc.dl.data() + iu;
    if ((row || mp >= 0) && !pb.fixed[iu])
      for (int a = 0; a < Lay.np; ++a) {
        const int m = lane_terms(pb, ps, g, i, a, pos, f);
        for (int x = 0; x < m; ++x) {
          const double dx = f[x] * d[ld * static_cast<std::size_t>(a)];
          if (row) row[Lay.off[iu] + pos[x]] = dx;
          cross_moments(Lay.off[iu] + pos[x], dx);
        }
      }
    if (!Lay.common) continue;
    const double gc = d[ld * (pb.nparm == 1 ? 1 : 2)];
    out.G[static_cast<std::size_t>(Np)] += w * gc;
    out.scal += w * gc * gc;
    cross_moments(Np, gc);
    if (row) row[Np] += gc;
  }
  if (row && sc.cross.full()) sc.cross.add_to(out.joint.data());
}

// The chunk's lane sums into its gradient and item blocks, each lane
// group's spread onto the items' parameters (lane_terms); the lane sums are
// cleared.
void flush_lanes(const CalibProblem& pb, const NewtonPass& ps, const LaneItems& li, NewtonScratch& sc,
                 NewtonSums& out) {
  const std::size_t ld = sc.ld;
  const int np = ps.lay.np;
  const std::size_t room = static_cast<std::size_t>(ps.lay.kmax) + 1;
  std::vector<int> pav(room), pbv(room);
  std::vector<double> fav(room), fbv(room);
  int *pa = pav.data(), *pb_ = pbv.data();
  double *fa = fav.data(), *fb = fbv.data();
  for (int lg = 0; lg < li.groups; ++lg) {
    const double* gl = sc.gl.data() + 3 * ld * static_cast<std::size_t>(lg);
    const double* bl = ps.full ? nullptr : sc.bl.data() + 6 * ld * static_cast<std::size_t>(lg);
    for (int i = 0; i < pb.nmain; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      if (ps.lay.K[iu] == 0 || pb.fixed[iu] || (li.groups > 1 && !pb.took(i, lg))) continue;
      const int off = ps.lay.off[iu];
      double* B = ps.full ? nullptr : out.blocks.data() + ps.bsz * iu;
      for (int a = 0; a < np; ++a) {
        const int ma = lane_terms(pb, ps, lg, i, a, pa, fa);
        const double ga = gl[ld * static_cast<std::size_t>(a) + iu];
        for (int x = 0; x < ma; ++x) out.G[static_cast<std::size_t>(off + pa[x])] += fa[x] * ga;
        if (!B) continue;
        for (int b = 0; b <= a; ++b) {
          const int mb = lane_terms(pb, ps, lg, i, b, pb_, fb);
          const double s = bl[ld * static_cast<std::size_t>(a * (a + 1) / 2 + b) + iu];
          for (int x = 0; x < ma; ++x)
            for (int y = 0; y < mb; ++y) {
              if (a == b && pb_[y] > pa[x]) continue;  // the lower triangle once
              B[packed(pa[x], pb_[y])] += fa[x] * fb[y] * s;
            }
        }
      }
    }
  }
  std::fill(sc.gl.begin(), sc.gl.end(), 0.0);
  std::fill(sc.bl.begin(), sc.bl.end(), 0.0);
}

// One examinee: his posterior, his score vector for every free item, and
// its weighted outer products into the information.
void newton_examinee(const Engine& en, const NewtonPass& ps, const LaneItems& li, int ex, NewtonScratch& sc,
                     NewtonSums& out) {
  const CalibProblem& pb = en.pb;
  double w = 1.0;
  int g = 0, lo = 0, hi = 0;
  if (!SUBPST(en, ex, ps.slope_mean, ps.asym_mean, sc.kt.data(), sc.kr.data(), sc.lk.data(), sc.code.data(),
              out.P.data(), out.ll, w, g, lo, hi))
    return;
  if (!li.on) return;
  lane_values(pb, li, g, sc.kt.data(), sc.kr.data(), sc);
  lane_examinee(en, ps, li, sc.lk.data(), g, lo, hi, w, sc, out);
}

// Up to kBatch consecutive complete examinees ex[0..m-1] of one group, as
// newton_examinee takes them one after another; their likelihood sums are
// formed side by side.
void complete_batch(const Engine& en, const NewtonPass& ps, const LaneItems& li, const int* ex, int m,
                    NewtonScratch& sc, NewtonSums& out) {
  const CalibProblem& pb = en.pb;
  const std::size_t ni = static_cast<std::size_t>(pb.nitt), nq = static_cast<std::size_t>(pb.nqpt);
  int live[kBatch], lo[kBatch], hi[kBatch], len[kBatch], g = 0, n = 0, room = 8;
  const uint8_t* code[kBatch];
  double *L[kBatch], *from[kBatch];
  for (int b = 0; b < m; ++b) {
    const auto bu = static_cast<std::size_t>(b);
    if (!complete_start(en, ex[b], sc.bcode.data() + ni * bu, code[n], g, lo[n], hi[n])) continue;
    len[n] = hi[n] - lo[n];
    room = std::max(room, (len[n] + 7) / 8 * 8);
    live[n++] = b;
  }
  if (n == 0) return;
  for (int x = 0; x < n; ++x) {
    from[x] = sc.blk.data() + nq + static_cast<std::size_t>(x) * static_cast<std::size_t>(room);
    L[x] = from[x] - lo[x];
  }
  const int first = en.scored_start[static_cast<std::size_t>(g)];
  common::sum_chosen_columns_many(en.columns.data() + 3 * ni * static_cast<std::size_t>(g), 3,
                                  en.scored.data() + first, en.scored_start[static_cast<std::size_t>(g) + 1] - first,
                                  code, lo, len, n, room, from);

  // The relative likelihoods: each slot relative to its largest value, the
  // exponentials of the whole batch at once (a place past a slot's range
  // gives 0), as relative_likelihood forms them slot by slot; a value
  // without a number sends the batch slot by slot.
  double M[kBatch], S[kBatch];
  bool nan = false;
  for (int x = 0; x < n; ++x) {
    M[x] = common::largest(from[x], 0, len[x], -1.0e69);
    nan = nan || std::isnan(M[x]);
  }
  const double* ag = pb.A.data() + nq * static_cast<std::size_t>(g);
  if (nan) {
    for (int x = 0; x < n; ++x) S[x] = relative_likelihood(L[x], ag, lo[x], hi[x], M[x]);
  } else {
    for (int x = 0; x < n; ++x) {
      for (int t = 0; t < len[x]; ++t) from[x][t] -= M[x];
      std::fill(from[x] + len[x], from[x] + room, -HUGE_VAL);
    }
    common::exp_above(from[0], 0, n * room, -170.0);
    for (int x = 0; x < n; ++x) {
      double sum = 0.0;
      for (int k = lo[x]; k < hi[x]; ++k) {
        L[x][k] = ag[k] * L[x][k];
        sum += L[x][k];
      }
      S[x] = sum;
    }
  }
  for (int x = 0; x < n; ++x) {
    double w = 1.0;
    // Weight beyond his points: his likelihood out to the end of the
    // group's points on that side, as SUBPST forms it.
    const int sides = S[x] > 0.0 ? tail_sides(L[x], 1, lo[x], hi[x], lo[x] > 0, hi[x] < pb.nqpt, 1.0 / S[x]) : 0;
    if (sides != 0) {
      if (sides & 1) lo[x] = 0;
      if (sides & 2) hi[x] = pb.nqpt;
      L[x] = sc.lk.data();
      en.complete_loglik(g, code[x], lo[x], hi[x], L[x]);
      S[x] = relative_likelihood(L[x], ag, lo[x], hi[x], M[x]);
    }
    if (!keep_posterior(en, ex[live[x]], g, lo[x], hi[x], L[x], S[x], M[x], out.P.data(), out.ll, w) ||
        ps.likelihood_only)
      continue;
    lane_values(pb, li, g, code[x], sc);
    lane_examinee(en, ps, li, L[x], g, lo[x], hi[x], w, sc, out);
  }
}

// The examinees [e0, e1) in order; runs of complete examinees of one group
// go by in batches when the item lanes (or the likelihood alone) are asked
// for.
void newton_run(const Engine& en, const NewtonPass& ps, const LaneItems& li, int e0, int e1, NewtonScratch& sc,
                NewtonSums& out) {
  const CalibProblem& pb = en.pb;
  const bool batches = !en.tracing(5);
  auto complete = [&](int e) { return en.score_main[static_cast<std::size_t>(e)] >= 0; };
  auto group = [&](int e) { return pb.data.group[static_cast<std::size_t>(e)]; };
  for (int ex = e0; ex < e1;) {
    if (!batches || !complete(ex)) {
      newton_examinee(en, ps, li, ex++, sc, out);
      continue;
    }
    int b[kBatch], m = 0;
    const int g = group(ex);
    while (m < kBatch && ex < e1 && complete(ex) && group(ex) == g) b[m++] = ex++;
    complete_batch(en, ps, li, b, m, sc, out);
  }
}

// The reference pass (opt.reference_sums): every examinee alone, in
// examinee order, into one set of sums.  His posterior as the one-examinee
// way forms it (SUBPST); his derivatives by his group's moments where they
// are parameters; then for every item with a score vector its derivatives
// with respect to its intercept, slope and asymptote point by point, spread
// onto the item's parameters (lane_terms), and their weighted products term
// by term into the item's block or, for the joint matrix, his whole score
// vector's products element by element.
NewtonSums reference_newton_pass(const Engine& en, const NewtonPass& ps) {
  const CalibProblem& pb = en.pb;
  const Layout& lay = ps.lay;
  const auto nq = static_cast<std::size_t>(pb.nqpt), ni = static_cast<std::size_t>(pb.nitt);
  const bool three = pb.nparm == 3;
  const bool common_slope = pb.nparm == 1;  // fixed items' slopes follow it (LaneItems)
  const double scale = en.opt.metric == Metric::Normal ? 1.7 : 1.0;
  NewtonSums out(pb, ps);
  std::vector<float> kt(ni), kr(ni);
  std::vector<double> L(nq), score(static_cast<std::size_t>(lay.Np) + 1);
  std::vector<uint8_t> code(ni);
  const std::size_t room = static_cast<std::size_t>(lay.kmax) + 1;
  std::vector<int> pa(room), pb_(room);
  std::vector<double> fa(room), fb(room);
  const LaneItems li(en, ps);
  const LouisItems lv(pb, li);
  LouisScratch ls(lv, ps.louis);
  std::vector<float> tl(lane_places(pb), 0.0f), rl(tl.size(), 0.0f);
  for (int e = 0; e < pb.data.count(); ++e) {
    double w = 1.0;
    int g = 0, lo = 0, hi = 0;
    if (!SUBPST(en, e, ps.slope_mean, ps.asym_mean, kt.data(), kr.data(), L.data(), code.data(), out.P.data(),
                out.ll, w, g, lo, hi) ||
        ps.likelihood_only)
      continue;
    if (ps.louis) {
      const float* sel = li.scored.data() + tl.size() * static_cast<std::size_t>(g);
      for (std::size_t j = 0; j < static_cast<std::size_t>(pb.nmain); ++j) {
        tl[j] = kt[j] * sel[j];
        rl[j] = kr[j] * sel[j];
      }
      louis_examinee(en, lv, tl.data(), rl.data(), L.data(), g, lo, hi, w, ls);
    }
    std::fill(score.begin(), score.end(), 0.0);
    const double* X = pb.X.data() + nq * static_cast<std::size_t>(g);
    const double xd0 =
        pb.model == kDrift ? 1.0 : pb.design[static_cast<std::size_t>(pb.ngroup) * static_cast<std::size_t>(g)];
    // His derivatives by his group's mean and S.D. where they are parameters
    // of the step (MomentTerms), their products, and (moment) the cross
    // product of an item parameter's derivative d at place p with them.
    const MomentTerms& mom = ps.mom;
    const auto M = static_cast<std::size_t>(mom.M);
    const int mp = mom.M > 0 ? mom.place[static_cast<std::size_t>(g)] : -1;
    double sm[2] = {0.0, 0.0};
    if (mp >= 0) moment_derivatives(mom, g, mp, X, L.data(), lo, hi, w, sm, out);
    auto moment = [&](int p, double d) {
      if (mp < 0) return;
      for (std::size_t a = 0; a < 2; ++a)
        out.mC[static_cast<std::size_t>(p) * M + 2 * static_cast<std::size_t>(mp) + a] += w * d * sm[a];
    };
    for (int i = 0; i < pb.nmain; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      if (!pb.calibrated[iu] || (pb.fixed[iu] && !common_slope) || !pb.took(i, g) || !(kt[iu] > 0.0f)) continue;
      double gi = 0.0, ga = 0.0, gc = 0.0;
      for (int k = lo; k < hi; ++k) {
        const std::size_t at = pb.pig(k, i, g);
        double r = static_cast<double>(kr[iu]) * L[static_cast<std::size_t>(k)] -
                   en.ptab[at] * (static_cast<double>(kt[iu]) * L[static_cast<std::size_t>(k)]);
        if (three) {
          gc += r * en.rtab[at];
          r = r * en.vtab[at];
        }
        gi += r * xd0;
        ga += r * X[k];
      }
      const double d[3] = {gi * scale, ga * scale, three ? gc / (1.0 - pb.asym[iu]) : 0.0};
      const int off = lay.off[iu];
      for (int a = 0; a < lay.np && !pb.fixed[iu]; ++a) {
        const int ma = lane_terms(pb, ps, g, i, a, pa.data(), fa.data());
        for (int x = 0; x < ma; ++x) {
          out.G[static_cast<std::size_t>(off + pa[static_cast<std::size_t>(x)])] += w * fa[static_cast<std::size_t>(x)] * d[a];
          score[static_cast<std::size_t>(off + pa[static_cast<std::size_t>(x)])] = fa[static_cast<std::size_t>(x)] * d[a];
          moment(off + pa[static_cast<std::size_t>(x)], fa[static_cast<std::size_t>(x)] * d[a]);
        }
        if (ps.full) continue;
        double* B = out.blocks.data() + ps.bsz * iu;
        for (int b = 0; b <= a; ++b) {
          const int mb = lane_terms(pb, ps, g, i, b, pb_.data(), fb.data());
          for (int x = 0; x < ma; ++x)
            for (int y = 0; y < mb; ++y) {
              const int p = pa[static_cast<std::size_t>(x)], q = pb_[static_cast<std::size_t>(y)];
              if (a == b && q > p) continue;  // the lower triangle once
              B[packed(p, q)] += w * fa[static_cast<std::size_t>(x)] * fb[static_cast<std::size_t>(y)] * d[a] * d[b];
            }
        }
      }
      if (!lay.common) continue;
      const double dc = d[pb.nparm == 1 ? 1 : 2];
      out.G[static_cast<std::size_t>(lay.Np)] += w * dc;
      out.scal += w * dc * dc;
      moment(lay.Np, dc);
      score[static_cast<std::size_t>(lay.Np)] += dc;
    }
    if (!ps.full) continue;
    for (int a = 1; a <= lay.Np; ++a)
      for (int b = 1; b <= a; ++b)
        out.joint[packed(a, b)] += w * score[static_cast<std::size_t>(a)] * score[static_cast<std::size_t>(b)];
  }
  if (ps.louis) louis_flush(en, ps, lv, ls, out);
  return out;
}

// The examinee pass: one run in examinee order, or fixed chunks on several
// threads whose sums are added in chunk order (as in the E-step).
NewtonSums newton_pass(const Engine& en, const NewtonPass& ps) {
  if (en.opt.reference_sums) return reference_newton_pass(en, ps);
  const CalibProblem& pb = en.pb;
  const int n = pb.data.count();
  const int csize = en.opt.chunked_sums ? kChunkExaminees : std::max(n, 1);
  const int nchunk = std::max(1, (n + csize - 1) / csize);
  std::vector<NewtonSums> sums(static_cast<std::size_t>(nchunk), NewtonSums(pb, ps));
  const int nthreads =
      en.opt.chunked_sums && !en.tracing(5) ? std::max(1, std::min(en.opt.threads, nchunk)) : 1;
  const LaneItems li(en, ps);
  const LouisItems lv(pb, li);
  common::run_chunks(nchunk, nthreads, [&](common::ChunkPool& pool) {
    NewtonScratch sc(pb, ps, li, lv);
    for (int c = pool.next(); c >= 0; c = pool.next()) {
      const int e1 = std::min(n, (c + 1) * csize);
      NewtonSums& out = sums[static_cast<std::size_t>(c)];
      newton_run(en, ps, li, c * csize, e1, sc, out);
      if (li.on) flush_lanes(pb, ps, li, sc, out);
      if (ps.louis) louis_flush(en, ps, sc.lv, sc.ls, out);
      sc.cross.add_to(out.joint.data());
    }
  });
  NewtonSums& total = sums[0];
  auto add = [](std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t k = 0; k < a.size(); ++k) a[k] += b[k];
  };
  for (std::size_t c = 1; c < sums.size(); ++c) {
    add(total.P, sums[c].P);
    add(total.G, sums[c].G);
    add(total.blocks, sums[c].blocks);
    add(total.joint, sums[c].joint);
    add(total.mG, sums[c].mG);
    add(total.mD, sums[c].mD);
    add(total.mC, sums[c].mC);
    add(total.lJ, sums[c].lJ);
    add(total.lC, sums[c].lC);
    add(total.lD, sums[c].lD);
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
    if (a + s * da <= 0.0) s = s * std::min(1.0, 0.99999 * std::fabs(a / da));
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

namespace {

// The Newton system of one step: the gradient (1-based, G[0] unused), the
// information as one block per item or as one joint matrix, and the
// information of the common parameter when it is stepped alone.
struct NewtonSystem {
  const CalibOptions& opt;
  const CalibProblem& pb;
  Layout lay;
  bool full = false;
  std::size_t bsz = 0;  // places of one item block
  std::vector<double> G, blocks, joint;
  double scal = 0.0;
  bool anyfixed = false;
  // The final pass with the groups' moments: V = B^-1 C (one column of
  // Np + 1 places per moment) and the moments' covariance (D - C' V)^-1
  // (packed); the items' covariance is B^-1 + V (D - C' V)^-1 V'.
  std::vector<std::vector<double>> mom_v;
  std::vector<double> mom_cov;

  // `moments`: the groups' moments are parameters of the step.  Their
  // change moves every item's intercepts with them, which the item blocks
  // alone cannot see, so the step then takes the joint matrix of the items
  // whatever the test's length (up to kJointLimit parameters).
  static constexpr int kJointLimit = 400;
  NewtonSystem(const CalibOptions& o, const CalibProblem& p, bool moments)
      : opt(o), pb(p), lay(newton_layout(o, p)), full(p.nmain < o.nfull || (moments && lay.Np <= kJointLimit)) {
    bsz = static_cast<std::size_t>(lay.kmax) * (lay.kmax + 1) / 2;
    for (int i = 0; i < pb.nmain; ++i) anyfixed = anyfixed || pb.fixed[static_cast<std::size_t>(i)];
  }
  // The item has parameters of its own to step.
  bool active(int i) const {
    return pb.calibrated[static_cast<std::size_t>(i)] && !pb.fixed[static_cast<std::size_t>(i)];
  }
  int K(int i) const { return lay.K[static_cast<std::size_t>(i)]; }
  int off(int i) const { return lay.off[static_cast<std::size_t>(i)]; }
  std::span<double> block(int i) {
    return std::span<double>(blocks.data() + bsz * static_cast<std::size_t>(i),
                             static_cast<std::size_t>(K(i)) * (K(i) + 1) / 2);
  }
  std::span<const double> block(int i) const {
    return std::span<const double>(blocks.data() + bsz * static_cast<std::size_t>(i),
                                   static_cast<std::size_t>(K(i)) * (K(i) + 1) / 2);
  }
  // Element (p, q) of item i's parameters (1-based) in the information or,
  // after the inversion, in its inverse.
  double at(int i, int p, int q) const {
    if (full) return joint[packed(off(i) + p, off(i) + q)];
    return blocks[bsz * static_cast<std::size_t>(i) + packed(p, q)];
  }
  // What the groups' moments add to the covariance of the parameters at
  // places p and q (1-based) of the joint vector.
  double moment_share(int p, int q) const {
    double v = 0.0;
    const int M = static_cast<int>(mom_v.size());
    for (int a = 0; a < M; ++a)
      for (int b = 0; b < M; ++b)
        v += mom_v[static_cast<std::size_t>(a)][static_cast<std::size_t>(p)] * mom_cov[packed(a + 1, b + 1)] *
             mom_v[static_cast<std::size_t>(b)][static_cast<std::size_t>(q)];
    return v;
  }
  // Element (p, q) of item i's covariance after the inversion.
  double cov(int i, int p, int q) const { return at(i, p, q) + moment_share(off(i) + p, off(i) + q); }
  void add_diag(int i, int p, double v) {
    if (full)
      joint[packed(off(i) + p, off(i) + p)] += v;
    else
      block(i)[packed(p, p)] += v;
  }
  void scale_diag(double f) {
    if (full) {
      for (int p = 1; p <= lay.Np; ++p) joint[packed(p, p)] *= f;
      return;
    }
    for (int i = 0; i < pb.nmain; ++i) {
      if (!active(i)) continue;
      std::span<double> B = block(i);
      for (int p = 1; p <= K(i); ++p) B[packed(p, p)] *= f;
    }
  }
  // The parameters of fixed items get a unit pivot and no gradient (joint
  // matrix).
  void pivot_fixed() {
    if (!anyfixed) return;
    for (int i = 0; i < pb.nmain; ++i) {
      if (!pb.fixed[static_cast<std::size_t>(i)]) continue;
      for (int p = 1; p <= K(i); ++p) {
        G[static_cast<std::size_t>(off(i) + p)] = 0.0;
        PIVROW(joint, 1.0, off(i) + p);
      }
    }
  }
  void trace(const Engine& en, const char* name, std::span<const double> m, int rows, int cols, int mode) const {
    en.trace("DIAGPR", {rows, cols, mode}, std::vector<double>(m.begin(), m.end()), name);
  }
  void trace_inverses(const Engine& en) {
    if (full) {
      trace(en, "COVARNCE", joint, lay.Np, lay.Np, common::kSymmetricMode);
      return;
    }
    for (int i = 0; i < pb.nmain; ++i)
      if (active(i)) trace(en, "A(ITM)-1", block(i), K(i), K(i), common::kSymmetricMode);
  }
};

// The largest slope step: the smallest range of a group's points over
// min(nqpt, 8).
double newton_slope_bound(const CalibProblem& pb) {
  double h = std::numeric_limits<double>::max();
  for (int g = 0; g < pb.ngroup; ++g) {
    std::span<const double> x = pb.col(pb.X, g);
    h = std::min(h, (x[x.size() - 1] - x[0]) / std::min(pb.nqpt, 8));
  }
  return h;
}

// The model probabilities P and, with three parameters, the factor V of
// every main item and group; the item group map (the i-th group that took
// the item gets i, the others their own number).
std::vector<int> model_tables(Engine& en) {
  const CalibProblem& pb = en.pb;
  const int nq = pb.nqpt, ng = pb.ngroup;
  const auto ngu = static_cast<std::size_t>(ng);
  std::vector<int> igmap(ngu * static_cast<std::size_t>(pb.nmain));
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    int run = 0;
    for (int g = 0; g < ng; ++g) {
      igmap[static_cast<std::size_t>(g) + ngu * iu] = g + 1;
      std::fill_n(en.ptab.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, i, g)), nq, 0.0);
      std::fill_n(en.vtab.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, i, g)), nq, 0.0);
      std::fill_n(en.rtab.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, i, g)), nq, 0.0);
      if (!pb.took(i, g)) continue;
      igmap[static_cast<std::size_t>(g) + ngu * iu] = ++run;
      const double d = item_intercept(pb, pb.model, i, g);
      const double a = pb.slope[iu], c = pb.asym[iu];
      for (int k = 0; k < nq; ++k) {
        double z = a * pb.X[static_cast<std::size_t>(k + nq * g)] + d;
        const double ps = LOGIST(z, en.opt.metric);
        double P = ps;
        if (pb.nparm == 3) {
          P = c + (1.0 - c) * ps;
          en.vtab[pb.pig(k, i, g)] = (1.0 - c) * ps * (1.0 - ps) / (P * (1.0 - P));
          en.rtab[pb.pig(k, i, g)] = 1.0 / P;
        }
        en.ptab[pb.pig(k, i, g)] = P;
      }
    }
  }
  const auto ni = static_cast<std::size_t>(pb.nitt);
  for (int g = 0; g < ng; ++g)
    for (int k = 0; k < nq; ++k)
      for (std::size_t i = 0; i < static_cast<std::size_t>(pb.nmain); ++i) {
        const std::size_t at = (static_cast<std::size_t>(g) * static_cast<std::size_t>(nq) + static_cast<std::size_t>(k)) * ni + i;
        const std::size_t from = pb.pig(k, static_cast<int>(i), g);
        en.lanes_p[at] = en.ptab[from];
        en.lanes_v[at] = en.vtab[from];
        en.lanes_r[at] = en.rtab[from];
      }
  return igmap;
}

// DIF: the group of each intercept parameter; the item's other parameters
// carry minus the item (1-based), the common parameter minus nmain + 1.
std::vector<int> dif_parameter_groups(const CalibProblem& pb, const Layout& lay) {
  std::vector<int> jmap(static_cast<std::size_t>(lay.Np) + 1, 0);
  if (pb.model != kDif) return jmap;
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (lay.K[iu] == 0) continue;
    int q = lay.off[iu];
    for (int g = 0; g < pb.ngroup; ++g)
      if (pb.took(i, g)) jmap[static_cast<std::size_t>(++q)] = g + 1;
    for (int p = lay.n[iu] + 1; p <= lay.K[iu]; ++p) jmap[static_cast<std::size_t>(lay.off[iu] + p)] = -(i + 1);
  }
  if (lay.common) jmap[static_cast<std::size_t>(lay.Np)] = -(pb.nmain + 1);
  return jmap;
}

// The intercept slot of item i's p-th intercept parameter.
std::size_t slot_of(const CalibProblem& pb, const Layout& lay, const std::vector<int>& jmap, int i, int p) {
  if (pb.model != kDif) return static_cast<std::size_t>(p - 1);
  return static_cast<std::size_t>(jmap[static_cast<std::size_t>(lay.off[static_cast<std::size_t>(i)] + p)] - 1);
}

// The typical slope (geometric mean) and asymptote of the calibrated main
// items, for the provisional abilities; every item's location -d/slope.
void typical_item(Engine& en, float& slope_mean, float& asym_mean) {
  const CalibProblem& pb = en.pb;
  slope_mean = static_cast<float>(pb.slope[0]);
  asym_mean = static_cast<float>(pb.asym[0]);
  float n = 0.0f, sl = 0.0f, sc = 0.0f;
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!pb.calibrated[iu]) continue;
    n += 1.0f;
    sl = static_cast<float>(sl + std::log(std::fabs(pb.slope[iu])));
    sc = static_cast<float>(sc + pb.asym[iu]);
  }
  if (n > 0.0f) {
    if (pb.nparm > 1) slope_mean = std::exp(sl / n);
    if (pb.nparm == 3 && !en.opt.common) asym_mean = sc / n;
  }
  if (!(slope_mean > 0.0f) || !std::isfinite(slope_mean)) slope_mean = 1.0f;
  for (int g = 0; g < pb.ngroup; ++g)
    for (int j = 0; j < pb.nitt; ++j)
      en.bloc[static_cast<std::size_t>(j + pb.nitt * g)] =
          pb.took(j, g) ? static_cast<float>(-item_intercept(pb, pb.model, j, g) / slope_mean) : 0.0f;
}

// Calls fn(i, p, term) for every prior term of a free main item i, p being
// the parameter's place among the item's (1-based), and then fn(-1, 0,
// term) for the common parameter's.
template <class Fn>
void for_each_prior(const CalibOptions& opt, const CalibProblem& pb, const Layout& lay, Fn fn) {
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  const auto K1 = static_cast<std::size_t>(pb.maxpower);
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!pb.calibrated[iu] || pb.fixed[iu]) continue;
    const double a = pb.slope[iu], c = pb.asym[iu];
    const int n = lay.n[iu];
    if (opt.tprior) {
      const double at = threshold_prior_slope(a);
      int q = 0;
      for (int p = 1; p <= n; ++p) {
        std::size_t slot = static_cast<std::size_t>(p - 1);
        if (pb.model == kDif) {
          while (q < pb.ngroup && !pb.took(i, q)) ++q;
          slot = static_cast<std::size_t>(q++);
        } else if (pb.model == kOneGroup) {
          slot = 0;
        }
        const std::size_t term = (pb.model == kSeveralGroups || pb.model == kDrift) ? static_cast<std::size_t>(p - 1) : 0;
        fn(i, p, threshold_prior(pb.slots[slot + ngu * iu], a, at, pb.tmean[term + K1 * iu], pb.tsd[term + K1 * iu],
                                 PriorForm::Newton));
      }
    }
    if (opt.sprior && pb.nparm >= 2 && a > 0.0) fn(i, n + 1, slope_prior(a, pb.smean[iu], pb.ssd[iu], PriorForm::Newton));
    if (opt.gprior && pb.nparm == 3 && !opt.common) fn(i, n + 2, asymptote_prior(c, pb.alpha[iu], pb.beta[iu]));
  }
  if (!lay.common) return;
  if (pb.nparm == 1 && opt.sprior && pb.slope[0] > 0.0)
    fn(-1, 0, slope_prior(pb.slope[0], pb.smean[0], pb.ssd[0], PriorForm::Newton));
  else if (pb.nparm == 3 && opt.gprior)
    fn(-1, 0, asymptote_prior(pb.common_c, pb.alpha[0], pb.beta[0]));
}

// What the examinee pass needs of the current estimates: the typical item,
// the omit values, the point ranges of the complete examinees and the table
// columns.
void prepare_pass(Engine& en, float& slope_mean, float& asym_mean) {
  typical_item(en, slope_mean, asym_mean);
  en.score_omits();
  en.complete_ranges(0, en.pb.nmain, [&](const Engine::GroupSums& gs, float s, float& mu, double& neg2var,
                                         bool& undefined) {
    newton_centre(en, slope_mean, asym_mean, gs.T, s, gs.Sb, gs.Sbb, mu, neg2var, undefined);
  });
  en.set_columns();
}

// The log density of the prior terms of the current estimates (up to a
// constant); `any`: some term is in force.
double prior_value(const CalibOptions& opt, const CalibProblem& pb, const Layout& lay, bool& any) {
  double v = 0.0;
  for_each_prior(opt, pb, lay, [&](int, int, const PriorTerm& t) {
    v += t.value;
    any = true;
  });
  return v;
}

// The prior terms of the free items and of the common parameter, on the
// gradient and the diagonal of the information.
void add_priors(NewtonSystem& sys) {
  const int Np = sys.lay.Np;
  for_each_prior(sys.opt, sys.pb, sys.lay, [&](int i, int p, const PriorTerm& t) {
    if (i < 0) {
      sys.G[static_cast<std::size_t>(Np)] += t.grad;
      sys.scal += t.curv;
      if (sys.full) sys.joint[packed(Np, Np)] += t.curv;
      return;
    }
    sys.G[static_cast<std::size_t>(sys.off(i) + p)] += t.grad;
    sys.add_diag(i, p, t.curv);
  });
}

// Damping: outside the final pass the diagonal grows by 4 (np - 1) + 1
// before the inversion.  Returns the factor of the diagonal.
double invert_damped(Engine& en, NewtonSystem& sys, bool final_pass, std::vector<double>& wv) {
  const CalibProblem& pb = en.pb;
  double det = 0.0, f = 1.0;
  if (!final_pass && pb.nparm != 1) {
    f = 4.0 * (sys.lay.np - 1) + 1.0;
    sys.scale_diag(f);
    if (sys.lay.common && pb.nparm == 3) sys.scal *= f;
  }
  if (sys.full) {
    sys.pivot_fixed();
    common::INVS(sys.joint, sys.lay.Np, det, wv, en.report);
  } else {
    for (int i = 0; i < pb.nmain; ++i)
      if (sys.active(i)) common::INVS(sys.block(i), sys.K(i), det, wv, en.report);
  }
  if (en.tracing(4)) sys.trace_inverses(en);
  return f;
}

// Every pivot of the inversion keeps at least RIGCRI of its diagonal
// element before the inversion (`saved`); the pivots are turned into those
// ratios.
bool pivots_kept(std::span<double> piv, const double* saved, int K, float rigcri, bool in_place) {
  for (int p = 1; p <= K; ++p) {
    const double r = piv[static_cast<std::size_t>(p - 1)] / saved[packed(p, p)];
    if (in_place) piv[static_cast<std::size_t>(p - 1)] = r;
    if (!(r > static_cast<double>(rigcri))) return false;
  }
  return true;
}

// Ridge: outside the final pass, while a pivot loses more than its share,
// the diagonal of the information grows by CRIDGE more (at most to 10).
// Returns the factor of the diagonal.
double invert_ridge(Engine& en, NewtonSystem& sys, bool final_pass, std::vector<double>& wv,
                  std::vector<double>& piv) {
  const CalibOptions& opt = en.opt;
  const CalibProblem& pb = en.pb;
  const int Np = sys.lay.Np;
  const std::vector<double> saved = sys.full ? sys.joint : sys.blocks;
  if (sys.full && en.tracing(6)) sys.trace(en, "INFOMAT ", sys.joint, Np, Np, common::kSymmetricMode);
  const bool numbers = all_numbers(saved);
  double det = 0.0, r = 0.0;
  for (int tries = 0;;) {
    bool ok = true;
    if (sys.full) {
      sys.pivot_fixed();
      common::INVSD(sys.joint, Np, det, piv, wv, en.report);
      if (!final_pass) ok = pivots_kept(piv, saved.data(), Np, opt.rigcri, true);
    } else {
      for (int i = 0; i < pb.nmain; ++i) {
        if (!sys.active(i)) continue;
        common::INVSD(sys.block(i), sys.K(i), det, piv, wv, en.report);
        if (final_pass) continue;
        ok = pivots_kept(piv, saved.data() + sys.bsz * static_cast<std::size_t>(i), sys.K(i), opt.rigcri, false) &&
             ok;
      }
    }
    if (final_pass || ok || !numbers || !next_ridge(r, opt.cridge, tries)) break;
    (sys.full ? sys.joint : sys.blocks) = saved;
    sys.scale_diag(1.0 + r);
  }
  if (sys.lay.common && pb.nparm == 3) sys.scal *= 1.0 + r;
  if (en.tracing(5)) {
    sys.trace_inverses(en);
    en.trace("RIDGE", {opt.iridge, sys.full ? 1 : 0}, {r, static_cast<double>(opt.rigcri), det});
    if (sys.full)
      sys.trace(en, "PIVOT   ", std::span<const double>(piv).first(static_cast<std::size_t>(Np)), Np, 1,
                common::kGeneralMode);
  }
  return 1.0 + r;
}

// The change: the inverse times the gradient G (1-based, step[0] unused).
std::vector<double> newton_change(const NewtonSystem& sys, const std::vector<double>& G) {
  const CalibProblem& pb = sys.pb;
  const int Np = sys.lay.Np;
  std::vector<double> step(static_cast<std::size_t>(Np) + 1, 0.0);
  if (sys.full) {
    common::MPYM(sys.joint, std::span<const double>(G.data() + 1, static_cast<std::size_t>(Np)),
                 std::span<double>(step.data() + 1, static_cast<std::size_t>(Np)), Np, Np, common::kSymmetricMode,
                 common::kGeneralMode, 1);
    return step;
  }
  for (int i = 0; i < pb.nmain; ++i) {
    if (!sys.active(i)) continue;
    const int K = sys.K(i), off = sys.off(i);
    common::MPYM(sys.block(i), std::span<const double>(G.data() + 1 + off, static_cast<std::size_t>(K)),
                 std::span<double>(step.data() + 1 + off, static_cast<std::size_t>(K)), K, K,
                 common::kSymmetricMode, common::kGeneralMode, 1);
  }
  if (sys.lay.common)
    step[static_cast<std::size_t>(Np)] = sys.scal != 0.0 ? G[static_cast<std::size_t>(Np)] / sys.scal : 0.0;
  return step;
}

// Moves every calibrated item by its change, scaled so that its slope and
// asymptote keep their bounds (h: the largest slope step).
void step_items(const NewtonSystem& sys, CalibProblem& pb, std::vector<double>& step, const std::vector<int>& jmap,
                double h) {
  const Layout& lay = sys.lay;
  const int np = lay.np;
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!pb.calibrated[iu]) continue;
    const int n = lay.n[iu], off = lay.off[iu];
    const double a = pb.slope[iu], c = pb.asym[iu];
    double da = np >= 2 ? step[static_cast<std::size_t>(off + n + 1)] : 0.0;
    double dc = np == 3 ? step[static_cast<std::size_t>(off + n + 2)] : 0.0;
    const double s = newton_step_factor(pb.nparm == 3 && !sys.opt.common, pb.nparm != 1, a, c, da, dc, h);
    for (int p = 1; p <= lay.K[iu]; ++p) step[static_cast<std::size_t>(off + p)] *= s;
    if (np == 3) pb.asym[iu] += step[static_cast<std::size_t>(off + n + 2)];
    if (np >= 2) pb.slope[iu] += step[static_cast<std::size_t>(off + n + 1)];
    for (int p = 1; p <= n; ++p) pb.slots[slot_of(pb, lay, jmap, i, p) + ngu * iu] += step[static_cast<std::size_t>(off + p)];
  }
}

// Moves the common parameter: the common slope (1PL) by at most h and
// staying positive, the common asymptote by at most 0.15 within (0, 0.5].
void step_common(const NewtonSystem& sys, CalibProblem& pb, double& ds, double h) {
  if (pb.nparm == 1) {
    if (std::fabs(ds) > h) ds = std::copysign(h, ds);
    if (pb.slope[0] + ds > 0.0) {
      pb.slope[0] += ds;
    } else {
      ds = -pb.slope[0];
      pb.slope[0] = 0.00001;
    }
    return;
  }
  if (!sys.lay.common) return;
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

// The final pass with the groups' moments among the parameters: the
// covariance of the items and the moments from their joint information
// [B C; C' D] (B^-1 already in `sys`): the moments' (D - C' B^-1 C)^-1 and
// its share of the items' (moment_share).  The moments' S.E.s go to
// pb.mu_se and pb.sd_se per group (0 for a group without a pair, and for
// all when the system has no positive pivots; then the items keep B^-1).
void joint_moment_errors(Engine& en, NewtonSystem& sys, const NewtonSums& sums, const MomentTerms& mom) {
  CalibProblem& pb = en.pb;
  const auto Mu = static_cast<std::size_t>(mom.M), n = static_cast<std::size_t>(sys.lay.Np) + 1;
  std::vector<std::vector<double>> V(Mu);
  std::vector<double> c(n, 0.0);
  for (std::size_t m = 0; m < Mu; ++m) {
    for (std::size_t p = 1; p < n; ++p) c[p] = sums.mC[p * Mu + m];
    V[m] = newton_change(sys, c);
  }
  std::vector<double> S(Mu * (Mu + 1) / 2, 0.0), piv(Mu, 0.0), wv(Mu + 1, 0.0);
  for (std::size_t a = 0; a < Mu; ++a)
    for (std::size_t b = 0; b <= a; ++b) {
      double v = sums.mD[a * Mu + b];
      for (std::size_t p = 1; p < n; ++p) v -= sums.mC[p * Mu + a] * V[b][p];
      S[packed(static_cast<int>(a) + 1, static_cast<int>(b) + 1)] = v;
    }
  pb.mu_se.assign(static_cast<std::size_t>(pb.ngroup), 0.0);
  pb.sd_se.assign(static_cast<std::size_t>(pb.ngroup), 0.0);
  if (!(S[0] > 0.0)) return;
  double det = 0.0;
  common::INVSD(S, mom.M, det, piv, wv, en.report);
  for (double q : piv)
    if (!(q > 0.0)) return;
  sys.mom_v = std::move(V);
  sys.mom_cov = std::move(S);
  for (std::size_t g = 0; g < mom.place.size(); ++g) {
    const int q = mom.place[g];
    if (q < 0) continue;
    pb.mu_se[g] = std::sqrt(std::fabs(sys.mom_cov[packed(2 * q + 1, 2 * q + 1)]));
    pb.sd_se[g] = std::sqrt(std::fabs(sys.mom_cov[packed(2 * q + 2, 2 * q + 2)]));
  }
}

// Bounds each group's change of mean and S.D.: at most h each, the S.D. to
// no less than half its value.
void moment_bounds(const Engine& en, std::vector<double>& dm, double h) {
  const CalibProblem& pb = en.pb;
  for (std::size_t g = 0; g < en.moment_groups.size(); ++g) {
    const int q = en.moment_groups[g];
    if (q < 0) continue;
    double& dmu = dm[2 * static_cast<std::size_t>(q)];
    double& dsd = dm[2 * static_cast<std::size_t>(q) + 1];
    if (std::fabs(dmu) > h) dmu = std::copysign(h, dmu);
    if (std::fabs(dsd) > h) dsd = std::copysign(h, dsd);
    if (pb.sd[g] + dsd < 0.5 * pb.sd[g]) dsd = -0.5 * pb.sd[g];
  }
}

// The moments' change dm of the system with the moments' information Dm
// and their cross information Cm with the items, and V = B^-1 Cm column by
// column; no dm when the system has no positive pivots.
struct MomentSolution {
  std::vector<double> dm;
  std::vector<std::vector<double>> V;
};
MomentSolution moment_solve(Engine& en, const NewtonSystem& sys, const NewtonSums& sums, const std::vector<double>& Dm,
                            const std::vector<double>& Cm, const MomentTerms& mom, double factor,
                            const std::vector<double>& step) {
  const int M = mom.M;
  const int Np = sys.lay.Np;
  const auto Mu = static_cast<std::size_t>(M), n = static_cast<std::size_t>(Np) + 1;
  MomentSolution sol;
  std::vector<std::vector<double>>& V = sol.V;
  V.resize(Mu);
  std::vector<double> c(n, 0.0);
  for (std::size_t m = 0; m < Mu; ++m) {
    for (std::size_t p = 1; p < n; ++p) c[p] = Cm[p * Mu + m];
    V[m] = newton_change(sys, c);
  }
  std::vector<double> S(Mu * (Mu + 1) / 2, 0.0), r(Mu, 0.0), piv(Mu, 0.0), wv(Mu + 1, 0.0);
  for (std::size_t a = 0; a < Mu; ++a) {
    double ra = sums.mG[a];
    for (std::size_t p = 1; p < n; ++p) ra -= Cm[p * Mu + a] * step[p];
    r[a] = mom.held[a] ? 0.0 : ra;
    for (std::size_t b = 0; b <= a; ++b) {
      double v = Dm[a * Mu + b] * (a == b ? factor : 1.0);
      for (std::size_t p = 1; p < n; ++p) v -= Cm[p * Mu + a] * V[b][p];
      // A held parameter: a unit row and no right side, so no change.
      if (mom.held[a] || mom.held[b]) v = a == b ? 1.0 : 0.0;
      S[packed(static_cast<int>(a) + 1, static_cast<int>(b) + 1)] = v;
    }
  }
  if (!(S[0] > 0.0)) return sol;
  double det = 0.0;
  common::INVSD(S, M, det, piv, wv, en.report);
  for (double q : piv)
    if (!(q > 0.0)) return sol;
  sol.dm.assign(Mu, 0.0);
  for (std::size_t a = 0; a < Mu; ++a)
    for (std::size_t b = 0; b < Mu; ++b)
      sol.dm[a] += S[packed(static_cast<int>(a) + 1, static_cast<int>(b) + 1)] * r[b];
  return sol;
}

// The groups' moments in the step (the information of all parameters in
// blocks [B C; C' D], B the items' inverted already): the moments' change
// solves (D - C' B^-1 C) dm = gm - C' (B^-1 G), D's diagonal taking the
// items' factor (damping or ridge).  Each change is then bounded
// (moment_bounds), and the items' change B^-1 G becomes B^-1 (G - C dm)
// with the bounded dm, so that a halving of the whole step moves items and
// moments along one line.  Returns dm; none (and the items' change as it
// was) when the system has no positive pivots.
std::vector<double> moment_change(Engine& en, const NewtonSystem& sys, const NewtonSums& sums,
                                  const MomentTerms& mom, double factor, double h, std::vector<double>& step) {
  const auto Mu = static_cast<std::size_t>(mom.M), n = static_cast<std::size_t>(sys.lay.Np) + 1;
  MomentSolution sol = moment_solve(en, sys, sums, sums.mD, sums.mC, mom, factor, step);
  if (sol.dm.empty()) return {};
  moment_bounds(en, sol.dm, h);
  for (std::size_t m = 0; m < Mu; ++m)
    for (std::size_t p = 1; p < n; ++p) step[p] -= sol.V[m][p] * sol.dm[m];
  return sol.dm;
}


// Whether the symmetric matrix a (n x n, row by row) is positive definite
// with room to spare: every pivot of its Cholesky factorisation keeps more
// than `keep` of its diagonal element.  a is overwritten.
bool positive_definite(std::vector<double>& a, std::size_t n, double keep) {
  for (std::size_t j = 0; j < n; ++j) {
    const double diag = a[j * n + j];
    double d = diag;
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(diag > 0.0) || !(d > keep * diag) || !std::isfinite(d)) return false;
    const double r = std::sqrt(d);
    a[j * n + j] = r;
    for (std::size_t i = j + 1; i < n; ++i) {
      double v = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) v -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = v / r;
    }
  }
  return true;
}

// A floating slope prior takes its mean from the log slopes of the
// calibrated items before every cycle: the penalty the cycles minimise is
// then sum (ln a_j - mean)^2 / (2 sd^2) with the mean of the m log slopes,
// whose curvature on the log slopes is (I - 1 1'/m) / sd^2.  The prior
// terms hold its diagonal; this adds the rest, -1 / (m sd_j sd_k a_j a_k)
// for every pair of free slopes, to the joint matrix J.
void floating_slope_terms(const CalibOptions& opt, const CalibProblem& pb, const Layout& lay, std::vector<double>& J) {
  if (!opt.floating || !opt.sprior || pb.nparm < 2) return;
  int m = 0;
  std::vector<int> pos;
  std::vector<double> v;
  for (int j = 0; j < pb.nmain; ++j) {
    const auto i = static_cast<std::size_t>(j);
    if (!pb.calibrated[i] || pb.slope[i] == 0.0) continue;
    ++m;
    if (pb.fixed[i] || !(pb.slope[i] > 0.0)) continue;
    pos.push_back(lay.off[i] + lay.n[i] + 1);
    v.push_back(1.0 / (pb.slope[i] * pb.ssd[i]));
  }
  for (std::size_t x = 0; x < pos.size(); ++x)
    for (std::size_t y = 0; y <= x; ++y) J[packed(pos[x], pos[y])] -= v[x] * v[y] / m;
}

// The step on the observed information: the cross products of the pass
// (with the priors) plus what Louis' identity adds (sums.lJ, lC, lD),
// inverted undamped, the groups' moments joining as in moment_change.
// Where that information is not positive definite (far from the maximum
// it need not be), false, and the system as it was.
// The information of the items and the groups' moments whole (order Np +
// M, row by row): the joint matrix of the system and the moments' blocks
// Dm (M x M) and Cm (their cross information with the items).
std::vector<double> whole_information(const NewtonSystem& sys, const std::vector<double>& Dm,
                                      const std::vector<double>& Cm, int M) {
  const auto Npu = static_cast<std::size_t>(sys.lay.Np), Mu = static_cast<std::size_t>(M);
  const std::size_t n = Npu + Mu;
  std::vector<double> a(n * n, 0.0);
  for (std::size_t p = 0; p < Npu; ++p)
    for (std::size_t q = 0; q <= p; ++q)
      a[p * n + q] = a[q * n + p] = sys.joint[packed(static_cast<int>(p) + 1, static_cast<int>(q) + 1)];
  for (std::size_t m = 0; m < Mu; ++m) {
    for (std::size_t p = 0; p < Npu; ++p) a[(Npu + m) * n + p] = a[p * n + Npu + m] = Cm[(p + 1) * Mu + m];
    for (std::size_t b = 0; b < Mu; ++b) a[(Npu + m) * n + Npu + b] = Dm[m * Mu + b];
  }
  return a;
}

// The observed information of the pass: the system's joint matrix (cross
// products and priors) takes what Louis' identity adds, and the floating
// slope prior's terms; Dm and Cm receive the moments' blocks.
void observed_information(const Engine& en, NewtonSystem& sys, const NewtonSums& sums, std::vector<double>& Dm,
                          std::vector<double>& Cm) {
  for (std::size_t k = 0; k < sys.joint.size(); ++k) sys.joint[k] += sums.lJ[k];
  floating_slope_terms(en.opt, en.pb, sys.lay, sys.joint);
  Dm = sums.mD;
  Cm = sums.mC;
  for (std::size_t k = 0; k < Dm.size(); ++k) Dm[k] += sums.lD[k];
  for (std::size_t k = 0; k < Cm.size(); ++k) Cm[k] += sums.lC[k];
}

// The step on the observed information (observed_information), inverted
// undamped, the groups' moments joining as in moment_change.  Where that
// information is not positive definite (far from the maximum it need not
// be), false, and the system as it was.
bool observed_step(Engine& en, NewtonSystem& sys, const NewtonSums& sums, const MomentTerms& mom, double h,
                   std::vector<double>& step, std::vector<double>& dm) {
  const int Np = sys.lay.Np;
  const auto Npu = static_cast<std::size_t>(Np), Mu = static_cast<std::size_t>(mom.M);
  const std::vector<double> saved = sys.joint, saved_g = sys.G;
  std::vector<double> Dm, Cm;
  observed_information(en, sys, sums, Dm, Cm);
  sys.pivot_fixed();
  const std::size_t n = Npu + Mu;
  std::vector<double> a = whole_information(sys, Dm, Cm, mom.M);
  // A held moment: a unit row, out of the test.
  for (std::size_t m = 0; m < Mu; ++m) {
    if (!mom.held[m]) continue;
    for (std::size_t p = 0; p < n; ++p) a[(Npu + m) * n + p] = a[p * n + Npu + m] = 0.0;
    a[(Npu + m) * n + Npu + m] = 1.0;
  }
  if (!all_numbers(a) || !positive_definite(a, n, 1.0e-10)) {
    sys.joint = saved;
    sys.G = saved_g;
    return false;
  }
  double det = 0.0;
  std::vector<double> wv(Npu + 1, 0.0);
  common::INVS(sys.joint, Np, det, wv, en.report);
  step = newton_change(sys, sys.G);
  dm.clear();
  if (Mu == 0) return true;
  MomentSolution sol = moment_solve(en, sys, sums, Dm, Cm, mom, 1.0, step);
  if (sol.dm.empty()) {
    sys.joint = saved;
    sys.G = saved_g;
    return false;
  }
  moment_bounds(en, sol.dm, h);
  for (std::size_t m = 0; m < Mu; ++m)
    for (std::size_t p = 1; p <= Npu; ++p) step[p] -= sol.V[m][p] * sol.dm[m];
  dm = std::move(sol.dm);
  return true;
}

// The largest change of the items (step, 1-based) and of the moments.
double largest_change(const std::vector<double>& step, const std::vector<double>& dm) {
  double v = 0.0;
  for (std::size_t p = 1; p < step.size(); ++p) v = std::max(v, std::fabs(step[p]));
  for (double d : dm) v = std::max(v, std::fabs(d));
  return v;
}

// The largest change of a step on the cross products below which the
// step takes the observed information.
constexpr double kNearAnswer = 0.1;

// Moves each group's mean and S.D. by its change (bounded already); their
// normal curves follow.  Returns the largest change taken.
double step_moments(Engine& en, const std::vector<double>& dm) {
  CalibProblem& pb = en.pb;
  double largest = 0.0;
  for (std::size_t g = 0; g < en.moment_groups.size(); ++g) {
    const int q = en.moment_groups[g];
    if (q < 0) continue;
    const double dmu = dm[2 * static_cast<std::size_t>(q)], dsd = dm[2 * static_cast<std::size_t>(q) + 1];
    pb.mu[g] += dmu;
    pb.sd[g] += dsd;
    largest = std::max({largest, std::fabs(dmu), std::fabs(dsd)});
  }
  moment_curves(pb, en.moment_groups);
  return largest;
}

// The step and its bounds on every parameter; the largest change.
void take_step(Engine& en, NewtonSystem& sys, const std::vector<int>& jmap, double h, std::vector<double> step,
               std::vector<double> dm) {
  CalibProblem& pb = en.pb;
  const int Np = sys.lay.Np;
  if (en.tracing(4))
    sys.trace(en, "CHANGE  ", std::span<const double>(step).subspan(1, static_cast<std::size_t>(Np)), Np, 1,
              common::kGeneralMode);
  step_items(sys, pb, step, jmap, h);
  if (pb.model == kDrift) centre_drift_terms<float>(pb, false);
  step_common(sys, pb, step[static_cast<std::size_t>(Np)], h);
  double largest = dm.empty() ? 0.0 : step_moments(en, dm);
  for (int p = 1; p <= Np; ++p) largest = std::max(largest, std::fabs(step[static_cast<std::size_t>(p)]));
  pb.largest_change = largest;
}

// The standard errors of the free items from the inverse, and every
// calibrated item's record.
void item_errors_and_records(const NewtonSystem& sys, CalibProblem& pb, const std::vector<int>& igmap,
                             const std::vector<int>& jmap) {
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  pb.records.clear();
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!pb.calibrated[iu]) continue;
    const int n = sys.lay.n[iu], K = sys.K(i);
    ItemRecord rec;
    rec.item = i;
    rec.cov.assign((ngu + 2) * (ngu + 3) / 2, 0.0);
    if (!pb.fixed[iu]) {
      if (pb.nparm == 3 && !sys.opt.common) pb.asym_se[iu] = std::sqrt(std::fabs(sys.cov(i, n + 2, n + 2)));
      if (pb.nparm != 1) pb.slope_se[iu] = std::sqrt(std::fabs(sys.cov(i, n + 1, n + 1)));
      for (int p = 1; p <= n; ++p)
        pb.slots_se[slot_of(pb, sys.lay, jmap, i, p) + ngu * iu] = std::sqrt(std::fabs(sys.cov(i, p, p)));
      for (int p = 1; p <= K; ++p)
        for (int q = 1; q <= p; ++q) rec.cov[packed(p, q)] = sys.cov(i, p, q);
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
}

// The common parameter's standard error, and the common values given to
// every item.
void common_errors(const NewtonSystem& sys, CalibProblem& pb) {
  if (sys.lay.common) {
    const int Np = sys.lay.Np;
    double se = 0.0;
    if (sys.full)
      se = std::sqrt(std::fabs(sys.joint[packed(Np, Np)] + sys.moment_share(Np, Np)));
    else
      se = sys.scal != 0.0 ? 1.0 / std::sqrt(std::fabs(sys.scal)) : 0.0;
    if (pb.nparm == 1)
      pb.slope_se[0] = se;
    else
      pb.common_c_se = se;
  }
  if (pb.nparm == 1)
    for (int j = 1; j < pb.nitt; ++j) {
      pb.slope[static_cast<std::size_t>(j)] = pb.slope[0];
      pb.slope_se[static_cast<std::size_t>(j)] = pb.slope_se[0];
    }
  if (sys.lay.common && pb.nparm == 3)
    for (int j = 0; j < pb.nitt; ++j) {
      if (pb.fixed[static_cast<std::size_t>(j)]) continue;
      pb.asym[static_cast<std::size_t>(j)] = pb.common_c;
      pb.asym_se[static_cast<std::size_t>(j)] = pb.common_c_se;
    }
}

}  // namespace

double NWTSTP(Engine& en, bool final_pass) {
  const CalibOptions& opt = en.opt;
  CalibProblem& pb = en.pb;
  std::fill(pb.slots_se.begin(), pb.slots_se.end(), 0.0);
  std::fill(pb.slope_se.begin(), pb.slope_se.end(), 0.0);
  std::fill(pb.asym_se.begin(), pb.asym_se.end(), 0.0);
  if (final_pass) {
    pb.mu_se.clear();
    pb.sd_se.clear();
  }
  // The items' step alone takes the observed information once the steps
  // on the cross products shrink slowly near the answer (items_observed);
  // its item-pair terms need the joint matrix.
  const bool items_alone = !final_pass && en.moment_groups.empty() && !en.histograms_held;
  NewtonSystem sys(opt, pb,
                   !en.moment_groups.empty() || en.histograms_held || (items_alone && en.items_observed));
  const double h = newton_slope_bound(pb);
  const std::vector<int> igmap = model_tables(en);
  const std::vector<int> jmap = dif_parameter_groups(pb, sys.lay);

  // The examinee pass: the information and the gradient.
  float slope_mean = 0.0f, asym_mean = 0.0f;
  prepare_pass(en, slope_mean, asym_mean);
  const MomentTerms mom = moment_terms(en);
  // Outside the final pass the joint step of the items and the groups'
  // moments, or of the items beside the held histograms, takes the
  // observed information.
  const bool observed =
      !final_pass && sys.full && (mom.M > 0 || en.histograms_held || (items_alone && en.items_observed));
  const NewtonPass ps{sys.lay, sys.full, slope_mean, asym_mean, igmap, sys.bsz, false, mom, observed};
  NewtonSums sums = newton_pass(en, ps);
  pb.P = std::move(sums.P);
  sys.G = std::move(sums.G);
  sys.blocks = std::move(sums.blocks);
  sys.joint = std::move(sums.joint);
  sys.scal = sums.scal;
  en.report_undefined_abilities();
  const double m2ll = -2.0 * sums.ll;

  add_priors(sys);
  bool priors = false;
  const double log_prior = prior_value(opt, pb, sys.lay, priors);
  if (en.tracing(4))
    sys.trace(en, "FDRV    ", std::span<const double>(sys.G).subspan(1, static_cast<std::size_t>(sys.lay.Np)),
              sys.lay.Np, 1, common::kGeneralMode);
  std::vector<double> wv(static_cast<std::size_t>(std::max(sys.lay.Np, sys.lay.kmax)) + 1, 0.0);
  std::vector<double> piv(wv.size(), 0.0);
  // The information as the pass formed it (with the priors), for the
  // observed step.
  const std::vector<double> info = observed ? sys.joint : std::vector<double>{};
  const std::vector<double> gradient = observed ? sys.G : std::vector<double>{};
  const double factor =
      opt.iridge != 2 ? invert_damped(en, sys, final_pass, wv) : invert_ridge(en, sys, final_pass, wv, piv);
  if (!final_pass) {
    std::vector<double> step = newton_change(sys, sys.G);
    std::vector<double> dm;
    if (mom.M > 0) dm = moment_change(en, sys, sums, mom, factor, h, step);
    // Steps on the cross products converge at a linear rate: when one
    // within kNearAnswer of the answer has not cut the last one's largest
    // change by 3x or more, the items' steps from the next cycle on take
    // the observed information.  Cycles that converge at once keep the
    // cheaper cross products.
    if (items_alone) {
      const double change = largest_change(step, dm);
      if (change <= kNearAnswer && en.items_cross_change > 0.0 && change > en.items_cross_change / 3.0)
        en.items_observed = true;
      en.items_cross_change = change;
    }
    // Near the answer (no change of this step beyond kNearAnswer) the step
    // takes the observed information instead, where it is positive
    // definite: Newton's own rate.  Farther away the cross products' step
    // is the surer one.
    if (observed && largest_change(step, dm) <= kNearAnswer) {
      std::vector<double> inverse = std::move(sys.joint), kept_g = std::move(sys.G), s2, d2;
      sys.joint = info;
      sys.G = gradient;
      if (observed_step(en, sys, sums, mom, h, s2, d2)) {
        step = std::move(s2);
        dm = std::move(d2);
      } else {
        sys.joint = std::move(inverse);
        sys.G = std::move(kept_g);
      }
    }
    en.newton_gain = 0.0;
    for (int p = 1; p <= sys.lay.Np; ++p) en.newton_gain += sys.G[static_cast<std::size_t>(p)] * step[static_cast<std::size_t>(p)];
    for (std::size_t m = 0; m < dm.size(); ++m) en.newton_gain += sums.mG[m] * dm[m];
    take_step(en, sys, jmap, h, std::move(step), std::move(dm));
  } else if (mom.M > 0) {
    joint_moment_errors(en, sys, sums, mom);
  }
  item_errors_and_records(sys, pb, igmap, jmap);
  common_errors(sys, pb);
  for (int g = 0; g < pb.ngroup; ++g) common::NORMW(pb.col(pb.P, g));

  CycleRecord rec;
  rec.kind = CycleRecord::Kind::NewtonStep;
  rec.cycle = pb.cycle;
  rec.final_pass = final_pass;
  rec.has_m2ll = !final_pass;
  rec.m2ll = m2ll;
  rec.has_prior = priors;
  rec.m2ll_prior = m2ll - 2.0 * log_prior;
  en.notify(rec);
  return m2ll;
}

std::vector<double> newton_information(Engine& en) {
  const CalibOptions& opt = en.opt;
  CalibProblem& pb = en.pb;
  NewtonSystem sys(opt, pb, !en.moment_groups.empty());
  const std::vector<int> igmap = model_tables(en);
  float slope_mean = 0.0f, asym_mean = 0.0f;
  prepare_pass(en, slope_mean, asym_mean);
  const MomentTerms mom = moment_terms(en);
  const NewtonPass ps{sys.lay, sys.full, slope_mean, asym_mean, igmap, sys.bsz, false, mom, sys.full};
  if (!sys.full) return {};
  NewtonSums sums = newton_pass(en, ps);
  sys.G = std::move(sums.G);
  sys.joint = std::move(sums.joint);
  en.undefined_abilities.exchange(0);
  add_priors(sys);
  std::vector<double> Dm, Cm;
  observed_information(en, sys, sums, Dm, Cm);
  return whole_information(sys, Dm, Cm, mom.M);
}

double newton_m2ll(Engine& en) {
  LOGPQ(en.opt, en.pb);
  const Layout lay = newton_layout(en.opt, en.pb);
  const std::vector<int> none;
  float slope_mean = 0.0f, asym_mean = 0.0f;
  prepare_pass(en, slope_mean, asym_mean);
  const MomentTerms mom;
  const NewtonPass ps{lay, false, slope_mean, asym_mean, none, 0, true, mom};
  en.quiet = true;
  ++(en.all_points ? en.all_point_passes : en.likelihood_passes);
  const double ll = newton_pass(en, ps).ll;
  en.quiet = false;
  en.undefined_abilities.exchange(0);
  return -2.0 * ll;
}

double untrimmed_m2ll(Engine& en) {
  en.all_points = true;
  const double m2ll = newton_m2ll(en);
  en.all_points = false;
  return m2ll;
}

double newton_log_prior(const CalibOptions& opt, const CalibProblem& pb) {
  bool any = false;
  return prior_value(opt, pb, newton_layout(opt, pb), any);
}

}  // namespace kvq::p2
