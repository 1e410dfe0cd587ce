// The Newton cycles: one pass over the examinees forms each examinee's
// gradient of his log marginal likelihood with respect to the item
// parameters; the weighted sum of their outer products (plus the prior
// terms) is the information, kept as one block per item or, for short tests,
// as one joint matrix.  Its inverse gives the step and the standard errors.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "common/kernels/chunk_pool.h"
#include "common/numerics/matrix.h"
#include "common/kernels/point_sums.h"
#include "two/engine/bounds.h"
#include "two/engine/cross_products.h"
#include "two/engine/gradient_lanes.h"
#include "two/engine/histogram_weights.h"
#include "two/engine/engine.h"
#include "two/engine/louis.h"
#include "two/engine/newton_parts.h"
#include "two/engine/prior_terms.h"

namespace kvq::p2 {

using namespace newton_parts;

using common::LOGIST;
using common::three_pl_factor;

void PIVROW(std::span<double> a, double d, int k) {
  for (int j = 1; j < k; ++j) a[packed(k, j)] = 0.0;
  a[packed(k, k)] = d;
}

namespace newton_parts {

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

MomentTerms moment_terms(const CalibProblem& pb, const std::vector<int>& moment_groups, int held_sd) {
  MomentTerms t;
  if (moment_groups.empty()) return t;
  const auto ng = static_cast<std::size_t>(pb.ngroup);
  t.place = moment_groups;
  t.mean.assign(ng, 0.0);
  t.sd.assign(ng, 1.0);
  t.var.assign(ng, 1.0);
  t.ea.assign(ng, 0.0);
  t.eq.assign(ng, 0.0);
  for (std::size_t g = 0; g < ng; ++g) {
    if (t.place[g] < 0) continue;
    t.M += 2;
    t.held.push_back(pb.model == kDif && !pb.held_mean.empty() ? 1 : 0);
    t.held.push_back(g == static_cast<std::size_t>(held_sd) ? 1 : 0);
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

}  // namespace newton_parts

namespace {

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
    if (en.all_points()) {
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
  const int sides =
      S > 0.0 && !en.all_points() ? tail_sides(L, 1, lo, hi, lo > 0, hi < nq, 1.0 / S, ag, lo, nq - hi) : 0;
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

// The likelihoods of a batch: slot x at nqpt + x * room, place t for point
// lo + t and the places past his last point up to the batch's common room
// (whole vectors, at most the points and a vector more), so that the
// slots lie side by side and slot x's point k is at place k of the pointer
// nqpt + x * room - lo.
std::size_t batch_places(const CalibProblem& pb) {
  return static_cast<std::size_t>(pb.nqpt) + kBatch * (static_cast<std::size_t>(pb.nqpt) + Engine::kColumnPad);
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
  const int n = pb.nmain;
  float* tl = sc.tl.data();
  float* rl = sc.rl.data();
  int i = 0;
#if defined(__x86_64__)
  // Sixteen codes a compare, the last sixteen once more for a tail; sel
  // holds 1 or 0, so that the value it keeps is the product.
  auto sixteen = [&](int at) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code + at));
    const __m128i skip = _mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(Engine::kSkip)));
    const __m128i right = _mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(Engine::kRight)));
    const __m128i s2[2] = {_mm_unpacklo_epi8(skip, skip), _mm_unpackhi_epi8(skip, skip)};
    const __m128i r2[2] = {_mm_unpacklo_epi8(right, right), _mm_unpackhi_epi8(right, right)};
    for (int h = 0; h < 4; ++h) {
      const __m128i s4 = h % 2 == 0 ? _mm_unpacklo_epi16(s2[h / 2], s2[h / 2]) : _mm_unpackhi_epi16(s2[h / 2], s2[h / 2]);
      const __m128i r4 = h % 2 == 0 ? _mm_unpacklo_epi16(r2[h / 2], r2[h / 2]) : _mm_unpackhi_epi16(r2[h / 2], r2[h / 2]);
      const __m128 v = _mm_loadu_ps(sel + at + 4 * h);
      _mm_storeu_ps(tl + at + 4 * h, _mm_andnot_ps(_mm_castsi128_ps(s4), v));
      _mm_storeu_ps(rl + at + 4 * h, _mm_and_ps(_mm_castsi128_ps(r4), v));
    }
  };
  if (n >= 16) {
    for (; i + 16 <= n; i += 16) sixteen(i);
    if (i < n) sixteen(n - 16);
    i = n;
  }
#endif
  for (; i < n; ++i) {
    tl[i] = static_cast<float>(code[i] != Engine::kSkip) * sel[i];
    rl[i] = static_cast<float>(code[i] == Engine::kRight) * sel[i];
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
  if (row && ps.weights) weight_examinee(ps, g, L, lo, hi, w, row, out);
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
    const int sides = S[x] > 0.0 ? tail_sides(L[x], 1, lo[x], hi[x], lo[x] > 0, hi[x] < pb.nqpt, 1.0 / S[x], ag,
                                               lo[x], pb.nqpt - hi[x])
                                  : 0;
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

// The reference pass's scratch: an examinee's score vector (joint
// matrix), places and factors of an item's terms (lane_terms), and his
// derivatives by his group's moments where they are parameters of the
// step (MomentTerms): their pair's place mp (or -1) and values sm.
struct ReferenceScratch {
  ReferenceScratch(const NewtonPass& ps)
      : score(static_cast<std::size_t>(ps.lay.Np) + 1),
        pa(static_cast<std::size_t>(ps.lay.kmax) + 1),
        pb_(pa.size()),
        fa(pa.size()),
        fb(pa.size()) {}
  std::vector<double> score;
  std::vector<int> pa, pb_;
  std::vector<double> fa, fb;
  int mp = -1;
  double sm[2] = {0.0, 0.0};
  // The cross product of an item parameter's derivative d at place p with
  // the moments' (weight w).
  void moment(const MomentTerms& mom, NewtonSums& out, int p, double d, double w) const {
    if (mp < 0) return;
    const auto M = static_cast<std::size_t>(mom.M);
    for (std::size_t a = 0; a < 2; ++a)
      out.mC[static_cast<std::size_t>(p) * M + 2 * static_cast<std::size_t>(mp) + a] += w * d * sm[a];
  }
};

// Item i's terms in the reference pass for an examinee of group g (tried
// t, right r, weight w, posterior L over [lo, hi)): its derivatives with
// respect to its intercept, slope and asymptote point by point, spread onto
// the item's parameters (lane_terms), into the gradient, his score vector,
// the cross products with the moments and the item's block term by term.
void reference_item(const Engine& en, const NewtonPass& ps, int i, int g, int lo, int hi, double t, double r0,
                    double w, const double* L, ReferenceScratch& rs, NewtonSums& out) {
  const CalibProblem& pb = en.pb;
  const Layout& lay = ps.lay;
  const auto iu = static_cast<std::size_t>(i);
  const bool three = pb.nparm == 3;
  const double scale = en.opt.metric == Metric::Normal ? 1.7 : 1.0;
  const double* X = pb.X.data() + static_cast<std::size_t>(pb.nqpt) * static_cast<std::size_t>(g);
  const double xd0 =
      pb.model == kDrift ? 1.0 : pb.design[static_cast<std::size_t>(pb.ngroup) * static_cast<std::size_t>(g)];
  double gi = 0.0, ga = 0.0, gc = 0.0;
  for (int k = lo; k < hi; ++k) {
    const std::size_t at = pb.pig(k, i, g);
    double r = r0 * L[static_cast<std::size_t>(k)] - en.ptab[at] * (t * L[static_cast<std::size_t>(k)]);
    if (three) {
      gc += r * en.rtab[at];
      r = r * en.vtab[at];
    }
    gi += r * xd0;
    ga += r * X[k];
  }
  const double d[3] = {gi * scale, ga * scale, three ? gc / (1.0 - pb.asym[iu]) : 0.0};
  const int off = lay.off[iu];
  int *pa = rs.pa.data(), *pb_ = rs.pb_.data();
  double *fa = rs.fa.data(), *fb = rs.fb.data();
  for (int a = 0; a < lay.np && !pb.fixed[iu]; ++a) {
    const int ma = lane_terms(pb, ps, g, i, a, pa, fa);
    for (int x = 0; x < ma; ++x) {
      out.G[static_cast<std::size_t>(off + pa[x])] += w * fa[x] * d[a];
      rs.score[static_cast<std::size_t>(off + pa[x])] = fa[x] * d[a];
      rs.moment(ps.mom, out, off + pa[x], fa[x] * d[a], w);
    }
    if (ps.full) continue;
    double* B = out.blocks.data() + ps.bsz * iu;
    for (int b = 0; b <= a; ++b) {
      const int mb = lane_terms(pb, ps, g, i, b, pb_, fb);
      for (int x = 0; x < ma; ++x)
        for (int y = 0; y < mb; ++y) {
          const int p = pa[x], q = pb_[y];
          if (a == b && q > p) continue;  // the lower triangle once
          B[packed(p, q)] += w * fa[x] * fb[y] * d[a] * d[b];
        }
    }
  }
  if (!lay.common) return;
  const double dc = d[pb.nparm == 1 ? 1 : 2];
  out.G[static_cast<std::size_t>(lay.Np)] += w * dc;
  out.scal += w * dc * dc;
  rs.moment(ps.mom, out, lay.Np, dc, w);
  rs.score[static_cast<std::size_t>(lay.Np)] += dc;
}

// One examinee's terms in the reference pass (group g, values kt and kr,
// weight w, posterior L over [lo, hi)): his derivatives by his group's
// moments and their products, every item with a score vector
// (reference_item), and for the joint matrix his whole score vector's
// products element by element.
void reference_examinee(const Engine& en, const NewtonPass& ps, int g, int lo, int hi, const float* kt,
                        const float* kr, double w, const double* L, ReferenceScratch& rs, NewtonSums& out) {
  const CalibProblem& pb = en.pb;
  const Layout& lay = ps.lay;
  const bool common_slope = pb.nparm == 1;  // fixed items' slopes follow it (LaneItems)
  std::fill(rs.score.begin(), rs.score.end(), 0.0);
  const MomentTerms& mom = ps.mom;
  rs.mp = mom.M > 0 ? mom.place[static_cast<std::size_t>(g)] : -1;
  rs.sm[0] = rs.sm[1] = 0.0;
  const double* X = pb.X.data() + static_cast<std::size_t>(pb.nqpt) * static_cast<std::size_t>(g);
  if (rs.mp >= 0) moment_derivatives(mom, g, rs.mp, X, L, lo, hi, w, rs.sm, out);
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!pb.calibrated[iu] || (pb.fixed[iu] && !common_slope) || !pb.took(i, g) || !(kt[iu] > 0.0f)) continue;
    reference_item(en, ps, i, g, lo, hi, static_cast<double>(kt[iu]), static_cast<double>(kr[iu]), w, L, rs, out);
  }
  if (ps.weights) weight_examinee(ps, g, L, lo, hi, w, rs.score.data(), out);
  if (!ps.full) return;
  for (int a = 1; a <= lay.Np; ++a)
    for (int b = 1; b <= a; ++b)
      out.joint[packed(a, b)] += w * rs.score[static_cast<std::size_t>(a)] * rs.score[static_cast<std::size_t>(b)];
}

// The reference pass (opt.reference_sums): every examinee alone, in
// examinee order, into one set of sums.  His posterior as the one-examinee
// way forms it (SUBPST), his Louis sums where the pass takes them, and his
// terms (reference_examinee).
NewtonSums reference_newton_pass(const Engine& en, const NewtonPass& ps) {
  const CalibProblem& pb = en.pb;
  const auto nq = static_cast<std::size_t>(pb.nqpt), ni = static_cast<std::size_t>(pb.nitt);
  NewtonSums out(pb, ps);
  std::vector<float> kt(ni), kr(ni);
  std::vector<double> L(nq);
  std::vector<uint8_t> code(ni);
  ReferenceScratch rs(ps);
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
    reference_examinee(en, ps, g, lo, hi, kt.data(), kr.data(), w, L.data(), rs, out);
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
    add(total.wQ, sums[c].wQ);
    add(total.wC, sums[c].wC);
    add(total.wMove, sums[c].wMove);
    add(total.lD, sums[c].lD);
    total.scal += sums[c].scal;
    total.ll += sums[c].ll;
  }
  return std::move(total);
}

}  // namespace

double newton_step_factor(bool own_asym, bool slope, double a, double c, double da, double dc, double dslot,
                          double h) {
  constexpr double kAnyLength = std::numeric_limits<double>::infinity();
  double s = 1.0;
  auto cut = [&s](double x, double d, const ParamBounds& b) {
    const double t = bound_change(x, s * d, b);
    if (t == t) s = t / d;
  };
  if (own_asym && dc != 0.0) {
    cut(c, dc, asymptote_bounds(false, kSearch.short_of_bound, kAnyLength));
    if (std::fabs(s * dc) > kSearch.asymptote_step) s = kSearch.asymptote_step / std::fabs(dc);
  }
  if (slope && da != 0.0) {
    cut(a, da, positive_bounds(kSearch.short_of_bound, kAnyLength));
    if (std::fabs(s * da) > h) s = h / std::fabs(da);
  }
  // An intercept moves every point's logit by its change, as the slope's
  // limit h moves it kSearch.intercept_reach units from the origin: by at
  // most kSearch.intercept_reach h.  Where every examinee stands on the
  // item's lower asymptote (or at its top) the intercept's information
  // falls as the square of its gradient, and Newton's change, their ratio,
  // grows without bound while the likelihood hardly changes.
  if (std::fabs(s * dslot) > kSearch.intercept_reach * h) s = kSearch.intercept_reach * h / std::fabs(dslot);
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

// The largest slope step: the smallest range of a group's points over
// min(nqpt, 8).
double newton_slope_bound(const CalibProblem& pb) {
  double h = std::numeric_limits<double>::max();
  for (int g = 0; g < pb.ngroup; ++g) {
    std::span<const double> x = pb.col(pb.X, g);
    h = std::min(h, (x[x.size() - 1] - x[0]) / std::min(pb.nqpt, kSearch.slope_limit_points));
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
          en.vtab[pb.pig(k, i, g)] = three_pl_factor(c, ps, P);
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

// The threshold prior's terms by the item's slope: none wanted.
struct NoSlopeTerms {
  void operator()(int, int, int, double, double, double) const {}
};

// Calls fn(i, p, term) for every prior term of a free main item i, p being
// the parameter's place among the item's (1-based), and then fn(-1, 0,
// term) for the common parameter's.  A threshold prior also depends on the
// item's slope (at place s; 0: the common slope of one parameter):
// slope(i, p, s, gradient, cross, curvature) gives its derivative by the
// slope and its information across the two.
template <class Fn, class Slope = NoSlopeTerms>
void for_each_prior(const CalibOptions& opt, const CalibProblem& pb, const Layout& lay, Fn fn,
                    Slope slope = {}) {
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
        const double d = pb.slots[slot + ngu * iu], sd = pb.tsd[term + K1 * iu];
        fn(i, p, threshold_prior(d, a, at, pb.tmean[term + K1 * iu], sd, PriorForm::Newton));
        if ((pb.nparm >= 2 || lay.common) && a > 0.0) {
          const ThresholdSlopeTerms t = threshold_prior_by_slope(d, a, pb.tmean[term + K1 * iu], sd);
          slope(i, p, pb.nparm >= 2 ? n + 1 : 0, t.grad, t.cross, t.curv);
        }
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
// gradient and the information (the diagonal, and across a threshold and
// its item's slope).
void add_priors(NewtonSystem& sys) {
  const int Np = sys.lay.Np;
  for_each_prior(sys.opt, sys.pb, sys.lay, [&](int i, int p, const PriorTerm& t) {
    if (i < 0) {
      sys.G[static_cast<std::size_t>(Np)] += t.grad;
      sys.scal += t.curv;
      if (sys.full) sys.info[packed(Np, Np)] += t.curv;
      return;
    }
    sys.G[static_cast<std::size_t>(sys.off(i) + p)] += t.grad;
    sys.add_diag(i, p, t.curv);
  }, [&](int i, int p, int s, double grad, double cross, double curv) {
    if (s == 0) {
      // The common slope: its scalar information, and in the joint matrix
      // its place Np across the item's intercept.
      sys.G[static_cast<std::size_t>(Np)] += grad;
      sys.scal += curv;
      if (sys.full) {
        sys.info[packed(Np, Np)] += curv;
        sys.info[packed(sys.off(i) + p, Np)] += cross;
      }
      return;
    }
    sys.G[static_cast<std::size_t>(sys.off(i) + s)] += grad;
    sys.add_diag(i, s, curv);
    sys.add_cross(i, p, s, cross);
  });
}

// Whether the inversion of `m` (the information's shape) would stop the
// phase: a first pivot exactly zero (common::INVS) in the joint matrix or
// in an active item's block.
bool inversion_stops(const NewtonSystem& sys, const std::vector<double>& m) {
  if (sys.full) return sys.lay.Np >= 1 && m[0] == 0.0;
  for (int i = 0; i < sys.pb.nmain; ++i)
    if (sys.active(i) && sys.K(i) >= 1 && sys.block(m, i)[0] == 0.0) return true;
  return false;
}

// The inverse starts as the information: a copy when `keep_info` (the
// information is needed after the inversion), else the information itself.
void start_inverse(NewtonSystem& sys, bool keep_info) {
  if (keep_info)
    sys.inverse = sys.info;
  else
    sys.inverse = std::move(sys.info);
}

// Damping: outside the final pass the diagonal grows by 4 (np - 1) + 1
// times each parameter's scale less one (`scale`, step_scale: the diagonal
// itself where it is the largest it has been) before the inversion.
// Returns the factor of the diagonal; nothing, and no inversion, when
// `quiet_singular` and the inversion would stop the phase
// (inversion_stops).
std::optional<double> invert_damped(Engine& en, NewtonSystem& sys, bool final_pass, bool keep_info,
                                    bool quiet_singular, std::vector<double>& wv, const std::vector<double>& scale) {
  const CalibProblem& pb = en.pb;
  double det = 0.0, f = 1.0;
  start_inverse(sys, keep_info);
  if (!final_pass && pb.nparm != 1) {
    f = kSearch.damping_per_parameter * (sys.lay.np - 1) + 1.0;
    sys.damp_diag(sys.inverse, scale, f);
    if (sys.lay.common && pb.nparm == 3) sys.scal += (f - 1.0) * scale[static_cast<std::size_t>(sys.lay.Np)];
  }
  if (sys.full) sys.pivot_fixed(sys.inverse);
  if (quiet_singular && inversion_stops(sys, sys.inverse)) return std::nullopt;
  if (sys.full) {
    common::INVS(sys.inverse, sys.lay.Np, det, wv, en.report);
  } else {
    for (int i = 0; i < pb.nmain; ++i)
      if (sys.active(i)) common::INVS(sys.block(sys.inverse, i), sys.K(i), det, wv, en.report);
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
// the diagonal of the information grows by CRIDGE more (at most to 10)
// times each parameter's scale (`scale`, as invert_damped's).  Returns the
// factor of the diagonal; nothing, and no inversion, when `quiet_singular`
// and the inversion would stop the phase.
std::optional<double> invert_ridge(Engine& en, NewtonSystem& sys, bool final_pass, bool quiet_singular,
                                   std::vector<double>& wv, std::vector<double>& piv, const std::vector<double>& scale) {
  const CalibOptions& opt = en.opt;
  const CalibProblem& pb = en.pb;
  const int Np = sys.lay.Np;
  if (sys.full && en.tracing(6)) sys.trace(en, "INFOMAT ", sys.info, Np, Np, common::kSymmetricMode);
  const bool numbers = all_numbers(sys.info);
  start_inverse(sys, true);  // the information again for every ridge
  double det = 0.0, r = 0.0;
  for (int tries = 0;;) {
    bool ok = true;
    if (sys.full) {
      sys.pivot_fixed(sys.inverse);
      if (tries == 0 && quiet_singular && inversion_stops(sys, sys.inverse)) return std::nullopt;
      common::INVSD(sys.inverse, Np, det, piv, wv, en.report);
      if (!final_pass) ok = pivots_kept(piv, sys.info.data(), Np, opt.rigcri, true);
    } else {
      if (tries == 0 && quiet_singular && inversion_stops(sys, sys.inverse)) return std::nullopt;
      for (int i = 0; i < pb.nmain; ++i) {
        if (!sys.active(i)) continue;
        common::INVSD(sys.block(sys.inverse, i), sys.K(i), det, piv, wv, en.report);
        if (final_pass) continue;
        ok = pivots_kept(piv, sys.info.data() + sys.bsz * static_cast<std::size_t>(i), sys.K(i), opt.rigcri, false) &&
             ok;
      }
    }
    if (final_pass || ok || !numbers || !next_ridge(r, opt.cridge, tries)) break;
    sys.inverse = sys.info;
    sys.damp_diag(sys.inverse, scale, 1.0 + r);
  }
  if (sys.lay.common && pb.nparm == 3 && !final_pass) sys.scal += r * scale[static_cast<std::size_t>(sys.lay.Np)];
  if (en.tracing(5)) {
    sys.trace_inverses(en);
    en.trace("RIDGE", {opt.iridge, sys.full ? 1 : 0}, {r, static_cast<double>(opt.rigcri), det});
    if (sys.full)
      sys.trace(en, "PIVOT   ", std::span<const double>(piv).first(static_cast<std::size_t>(Np)), Np, 1,
                common::kGeneralMode);
  }
  return 1.0 + r;
}

// Every pivot of the last pass's information keeps at least
// kSearch.least_pivot of its diagonal element for its inverse to
// give standard errors.  The cross products of the examinees' gradients
// have no inverse where they do not span the parameters: fewer examinees
// than parameters, or two items that every examinee answered alike (their
// gradients agree examinee by examinee).  Their pivots then keep next to
// nothing (rounding), and the inverse holds standard errors of thousands,
// or no numbers.

// Whether the information of the items (J, packed, fixed items' places
// pivoted out as the inversion takes them) and of M groups' moments (D,
// and C across the items, as NewtonSums holds them) has an inverse with
// room to spare.
bool has_inverse(NewtonSystem& sys, std::vector<double> J, const std::vector<double>& D,
                 const std::vector<double>& C, int M) {
  sys.pivot_fixed(J);
  std::vector<double> a = whole_information(J, sys.lay.Np, D, C, M);
  return positive_definite(a, static_cast<std::size_t>(sys.lay.Np + M), kSearch.least_pivot);
}

// Whether the cross products of a pass (`sums`, with the priors' terms)
// have an inverse with room to spare.
bool products_have_inverse(const NewtonSystem& sys, const NewtonSums& sums, int M) {
  NewtonSystem probe = sys;
  probe.G = sums.G;
  probe.info = sums.joint;
  probe.scal = sums.scal;
  add_priors(probe);
  return has_inverse(probe, probe.info, sums.mD, sums.mC, M);
}

// The last pass's information for the standard errors where its cross
// products have no inverse (products_have_inverse): the items' in sys.info,
// the groups' moments' in D and C (M of them), become the observed
// information (what Louis' identity adds: sums.lJ, lD, lC, which the pass
// then formed) when that has one.  Its curvature is that of the likelihood
// itself, which tells two items apart however alike they were answered.
void errors_information(Engine& en, NewtonSystem& sys, const NewtonSums& sums, int M, std::vector<double>& D,
                        std::vector<double>& C) {
  if (sums.lJ.empty()) return;
  std::vector<double> J = sys.info, oD = D, oC = C;
  for (std::size_t k = 0; k < J.size(); ++k) J[k] += sums.lJ[k];
  for (std::size_t k = 0; k < oD.size() && k < sums.lD.size(); ++k) oD[k] += sums.lD[k];
  for (std::size_t k = 0; k < oC.size() && k < sums.lC.size(); ++k) oC[k] += sums.lC[k];
  if (!has_inverse(sys, J, oD, oC, M)) return;
  sys.info = std::move(J);
  D = std::move(oD);
  C = std::move(oC);
  CycleRecord rec;
  rec.kind = CycleRecord::Kind::ObservedErrors;
  rec.cycle = en.pb.cycle;
  en.notify(rec);
}

// Newton's step on the face of a bound: an asymptote on a bound (0.5, or 0
// without the asymptote prior: pushed_out) whose gradient would take it
// further stays there, out of the step (a unit pivot, no gradient, nothing
// across the other parameters: the pass's sums and the priors' terms in
// `sys`, the observed information's, the groups' moments' and the histogram
// weights' in `sums`), so the rest of the step is Newton's with it held,
// whatever joins it.  Cutting the whole item's
// step to keep the asymptote within the bound held the item's slope and
// intercepts where the asymptote reached it (BoundHold).
void hold_asymptotes_at_bound(NewtonSystem& sys, NewtonSums& sums) {
  const CalibProblem& pb = sys.pb;
  if (sys.lay.np != 3) return;
  const int Np = sys.lay.Np;
  const std::size_t M = sums.mG.size(), H = sums.wC.size() / (static_cast<std::size_t>(Np) + 1);
  auto clear = [](std::vector<double>& m, int q, int K, double diag, std::size_t base) {
    if (m.empty()) return;
    for (int p = 1; p <= K; ++p) m[base + packed(std::max(p, q), std::min(p, q))] = p == q ? diag : 0.0;
  };
  auto clear_rows = [](std::vector<double>& m, std::size_t q, std::size_t width) {
    for (std::size_t k = 0; k < width && q * width + k < m.size(); ++k) m[q * width + k] = 0.0;
  };
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!sys.active(i)) continue;
    const int local = sys.lay.n[iu] + 2, q = sys.off(i) + local;
    const auto qu = static_cast<std::size_t>(q);
    if (!pushed_out(pb.asym[iu], sys.G[qu], asymptote_bounds(zero_face(sys.opt), kSearch.short_of_bound, kSearch.asymptote_step)))
      continue;
    sys.G[qu] = 0.0;
    if (sys.full) {
      clear(sys.info, q, Np, 1.0, 0);
      clear(sums.lJ, q, Np, 0.0, 0);
    } else {
      clear(sys.info, local, sys.K(i), 1.0, sys.bsz * iu);
    }
    clear_rows(sums.mC, qu, M);
    clear_rows(sums.lC, qu, M);
    clear_rows(sums.wC, qu, H);
  }
}

// Moves every calibrated item by its change, scaled so that its slope and
// asymptote keep their bounds and its slope and intercepts their step
// limit h; `cut` receives each item's factor.
void step_items(const Layout& lay, bool common, bool zero, CalibProblem& pb, std::vector<double>& step,
                const std::vector<int>& jmap, double h, std::vector<double>& cut) {
  const int np = lay.np;
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  cut.assign(static_cast<std::size_t>(pb.nitt), 1.0);
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!pb.calibrated[iu]) continue;
    const int n = lay.n[iu], off = lay.off[iu];
    const double a = pb.slope[iu], c = pb.asym[iu];
    double da = np >= 2 ? step[static_cast<std::size_t>(off + n + 1)] : 0.0;
    double dc = np == 3 ? step[static_cast<std::size_t>(off + n + 2)] : 0.0;
    // What still passes a reached bound of the asymptote (the system's
    // inverse held the rest of the step where it was at hand: bound_hold,
    // hold_at_bound) goes to the bound alone; the factor cuts the rest.
    const bool own = np == 3 && !common;
    const double t = own ? bound_change(c, dc, asymptote_bounds(zero, kSearch.short_of_bound, kSearch.asymptote_step))
                         : std::nan("");
    const bool projected = (t == t && (dc > 0.0 || zero)) || (own && zero && dc < 0.0 && c + dc <= 0.0);
    if (t == t && projected) dc = step[static_cast<std::size_t>(off + n + 2)] = t;
    const double face = std::clamp(c + dc, 0.0, kSearch.asymptote_bound);
    double dslot = 0.0;
    for (int p = 1; p <= n; ++p) dslot = std::max(dslot, std::fabs(step[static_cast<std::size_t>(off + p)]));
    const double s =
        newton_step_factor(pb.nparm == 3 && !common && !projected, pb.nparm != 1, a, c, da, dc, dslot, h);
    cut[iu] = s;
    for (int p = 1; p <= lay.K[iu]; ++p) step[static_cast<std::size_t>(off + p)] *= s;
    if (projected && s == 1.0)
      pb.asym[iu] = face;
    else if (np == 3)
      pb.asym[iu] += step[static_cast<std::size_t>(off + n + 2)];
    if (np >= 2) pb.slope[iu] += step[static_cast<std::size_t>(off + n + 1)];
    for (int p = 1; p <= n; ++p) pb.slots[slot_of(pb, lay, jmap, i, p) + ngu * iu] += step[static_cast<std::size_t>(off + p)];
  }
}

// Moves the common parameter: the common slope (1PL) by at most h, the
// common asymptote by at most kSearch.asymptote_step, each within its
// bounds (held already with the rest of the step where the system's
// inverse was at hand: bound_hold; else the parameter alone takes the
// bound's change).  Every item's slope (every free item's asymptote)
// follows at once, so that the step's check and its retries read the model
// the step made, one common value on every item.
void step_common(const Layout& lay, CalibProblem& pb, double& ds, double h, bool zero) {
  if (pb.nparm == 1) {
    if (std::fabs(ds) > h) ds = std::copysign(h, ds);
    const double t = bound_change(pb.slope[0], ds, positive_bounds(kHalfWayToBound, h));
    if (t == t) ds = t;
    pb.slope[0] += ds;
    std::fill(pb.slope.begin(), pb.slope.end(), pb.slope[0]);
    return;
  }
  if (!lay.common) return;
  const double most = kSearch.asymptote_step;
  if (std::fabs(ds) > most) ds = std::copysign(most, ds);
  const double t = bound_change(pb.common_c, ds, asymptote_bounds(zero, kSearch.short_of_bound, most));
  if (t == t) ds = t;
  // A reached bound exactly, the sum's rounding aside.
  pb.common_c = std::clamp(pb.common_c + ds, 0.0, kSearch.asymptote_bound);
  for (std::size_t j = 0; j < pb.asym.size(); ++j)
    if (!pb.fixed[j]) pb.asym[j] = pb.common_c;
}

// The final pass with the groups' moments among the parameters: the
// covariance of the items and the moments from their joint information
// [B C; C' D] (B^-1 already in `sys`): the moments' (D - C' B^-1 C)^-1 and
// its share of the items' (moment_share).  The moments' S.E.s go to
// pb.mu_se and pb.sd_se per group (0 for a group without a pair, and for
// all when the system has no positive pivots; then the items keep B^-1).
void joint_moment_errors(Engine& en, NewtonSystem& sys, const std::vector<double>& mD, const std::vector<double>& mC,
                         const MomentTerms& mom) {
  CalibProblem& pb = en.pb;
  const auto Mu = static_cast<std::size_t>(mom.M), n = static_cast<std::size_t>(sys.lay.Np) + 1;
  std::vector<std::vector<double>> V(Mu);
  std::vector<double> c(n, 0.0);
  for (std::size_t m = 0; m < Mu; ++m) {
    for (std::size_t p = 1; p < n; ++p) c[p] = mC[p * Mu + m];
    V[m] = newton_change(sys, c);
  }
  std::vector<double> S(Mu * (Mu + 1) / 2, 0.0), piv(Mu, 0.0), wv(Mu + 1, 0.0);
  for (std::size_t a = 0; a < Mu; ++a)
    for (std::size_t b = 0; b <= a; ++b) {
      double v = mD[a * Mu + b];
      for (std::size_t p = 1; p < n; ++p) v -= mC[p * Mu + a] * V[b][p];
      // A held moment (as the steps held it) is no parameter: a unit row.
      if (mom.held[a] || mom.held[b]) v = a == b ? 1.0 : 0.0;
      S[packed(static_cast<int>(a) + 1, static_cast<int>(b) + 1)] = v;
    }
  pb.mu_se.assign(static_cast<std::size_t>(pb.ngroup), 0.0);
  pb.sd_se.assign(static_cast<std::size_t>(pb.ngroup), 0.0);
  if (!(S[0] > 0.0)) return;
  double det = 0.0;
  common::INVSD(S, mom.M, det, piv, wv, en.report);
  for (double q : piv)
    if (!(q > 0.0)) return;
  // ... with no variance, nor a share in the items'.
  for (std::size_t a = 0; a < Mu; ++a) {
    if (!mom.held[a]) continue;
    S[packed(static_cast<int>(a) + 1, static_cast<int>(a) + 1)] = 0.0;
    std::fill(V[a].begin(), V[a].end(), 0.0);
  }
  sys.mom_v = std::move(V);
  sys.mom_cov = std::move(S);
  for (std::size_t g = 0; g < mom.place.size(); ++g) {
    const int q = mom.place[g];
    if (q < 0) continue;
    pb.mu_se[g] = std::sqrt(std::fabs(sys.mom_cov[packed(2 * q + 1, 2 * q + 1)]));
    pb.sd_se[g] = std::sqrt(std::fabs(sys.mom_cov[packed(2 * q + 2, 2 * q + 2)]));
  }
}

// The groups' moments in the step (the information of all parameters in
// blocks [B C; C' D], B the items' inverted already): the moments' change
// solves (D - C' B^-1 C) dm = gm - C' (B^-1 G), D's diagonal taking the
// items' factor (damping or ridge).  Each change is then bounded
// (moment_bounds), and the items' change B^-1 G becomes B^-1 (G - C dm)
// with the bounded dm, so that a halving of the whole step moves items and
// moments along one line.  Returns dm; none (and the items' change as it
// was) when the system has no positive pivots.
std::vector<double> moment_change(Engine& en, const std::vector<int>& moment_groups, const NewtonSystem& sys,
                                  const NewtonSums& sums, const MomentTerms& mom, double factor, double h,
                                  std::vector<double>& step) {
  const auto Mu = static_cast<std::size_t>(mom.M), n = static_cast<std::size_t>(sys.lay.Np) + 1;
  MomentSolution sol = moment_solve(en, sys, sums, sums.mD, sums.mC, mom, factor, step);
  if (sol.dm.empty()) return {};
  hold_moments(en.pb, moment_groups, h, sol, [&](const std::vector<double>& at) {
    return latent_solve(en, sol.V, sums.mG, sums.mD, sums.mC, mom.held, factor, step, at);
  });
  for (std::size_t m = 0; m < Mu; ++m)
    for (std::size_t p = 1; p < n; ++p) step[p] -= sol.V[m][p] * sol.dm[m];
  return sol.dm;
}


// The largest change of the items (step, 1-based) and of the moments.
double largest_change(const std::vector<double>& step, const std::vector<double>& dm) {
  double v = 0.0;
  for (std::size_t p = 1; p < step.size(); ++p) v = std::max(v, std::fabs(step[p]));
  for (double d : dm) v = std::max(v, std::fabs(d));
  return v;
}


// Moves each group's mean and S.D. by its change (bounded already); their
// normal curves follow.
void step_moments(CalibProblem& pb, const std::vector<int>& moment_groups, const std::vector<double>& dm) {
  for (std::size_t g = 0; g < moment_groups.size(); ++g) {
    const int q = moment_groups[g];
    if (q < 0) continue;
    pb.mu[g] += dm[2 * static_cast<std::size_t>(q)];
    pb.sd[g] += dm[2 * static_cast<std::size_t>(q) + 1];
  }
  moment_curves(pb, moment_groups);
}

// A step's largest change (`most`) and where it falls (ChangeAt): the
// parameter of the largest |step| or groups' moment change.
ChangeAt change_at(const CalibProblem& pb, const Layout& lay, const std::vector<int>& jmap,
                   const std::vector<double>& step, const std::vector<int>& moment_groups,
                   const std::vector<double>& dm, double& most) {
  using K = ChangeAt::Kind;
  ChangeAt at;
  most = 0.0;
  for (std::size_t g = 0; g < moment_groups.size(); ++g) {
    const int q = moment_groups[g];
    // A step without the moments (dm empty) leaves them where they are.
    if (q < 0 || 2 * static_cast<std::size_t>(q) + 1 >= dm.size()) continue;
    for (int k = 0; k < 2; ++k) {
      const double d = std::fabs(dm[2 * static_cast<std::size_t>(q) + static_cast<std::size_t>(k)]);
      if (d > most) {
        most = d;
        at = {k == 0 ? K::GroupMean : K::GroupSd, -1, static_cast<int>(g)};
      }
    }
  }
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    for (int p = 1; p <= lay.K[iu]; ++p) {
      const double d = std::fabs(step[static_cast<std::size_t>(lay.off[iu] + p)]);
      if (!(d > most)) continue;
      most = d;
      if (p <= lay.n[iu])
        at = {K::Intercept, i, static_cast<int>(slot_of(pb, lay, jmap, i, p))};
      else
        at = {p == lay.n[iu] + 1 && lay.np >= 2 ? K::Slope : K::Asymptote, i, 0};
    }
  }
  if (lay.common && std::fabs(step[static_cast<std::size_t>(lay.Np)]) > most) {
    most = std::fabs(step[static_cast<std::size_t>(lay.Np)]);
    at = {pb.nparm == 1 ? K::CommonSlope : K::CommonAsymptote, -1, 0};
  }
  return at;
}

// The step and its bounds on every parameter (`cut`: each item's factor);
// the largest change.  `ch` is left as the change taken: the items' step
// cut by each item's factor and the common parameter's limits.
void take_step(Engine& en, const std::vector<int>& moment_groups, const Layout& lay, const std::vector<int>& jmap,
               double h, const WeightTerms& wt, ObservedChange& ch, std::vector<double>& cut) {
  CalibProblem& pb = en.pb;
  const int Np = lay.Np;
  std::vector<double>& step = ch.step;
  if (en.tracing(4))
    en.trace("DIAGPR", {Np, 1, common::kGeneralMode},
             std::vector<double>(step.begin() + 1, step.begin() + 1 + static_cast<std::ptrdiff_t>(Np)), "CHANGE  ");
  step_items(lay, en.opt.common, zero_face(en.opt), pb, step, jmap, h, cut);
  if (pb.model == kDrift && !drift_sums_free(en.opt, pb)) centre_drift_terms<float>(pb, false, centring_moves_points(en.opt));
  step_common(lay, pb, step[static_cast<std::size_t>(Np)], h, zero_face(en.opt));
  if (!ch.dm.empty()) step_moments(pb, moment_groups, ch.dm);
  // The weights' changes stay out of the largest change, as in the EM
  // cycles: a weight on its way to nothing changes by more than the
  // criterion long after the likelihood has settled.
  if (!ch.dw.empty()) step_weights(pb, wt, ch.dw, ch.to_nothing);
  if (!ch.dw.empty() && !pb.held_mean.empty()) hold_dif_means(pb, en.opt.ref);
  if (!ch.dw.empty() && wt.scale_ref >= 0) hold_histogram_scale(pb, wt.scale_ref);
  pb.largest_at = change_at(pb, lay, jmap, step, moment_groups, ch.dm, pb.largest_change);
}

// The standard errors of the free items from the inverse, and every
// calibrated item's record.
void item_errors_and_records(const NewtonSystem& sys, CalibProblem& pb, const std::vector<int>& igmap,
                             const std::vector<int>& jmap) {
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  pb.records.clear();
  pb.block_errors = !sys.full;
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
      se = std::sqrt(std::fabs(sys.inverse[packed(Np, Np)] + sys.moment_share(Np, Np)));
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

namespace newton_parts {

ScalePull scale_pull(const NewtonSystem& sys, int scale_ref, double sd_points) {
  const CalibProblem& pb = sys.pb;
  const Layout& lay = sys.lay;
  const auto n = static_cast<std::size_t>(lay.Np) + 1;
  // Under DIF on a reference group's scale every other group's mean is
  // held on it (hold_dif_means): a direction of its own.
  const bool dif_held = pb.model == kDif && !pb.held_mean.empty() && scale_ref >= 1 && sd_points > 0.0;
  ScalePull sp;
  sp.r = ScalePull::kGroupMean + (dif_held ? pb.ngroup : 0);
  const auto r = static_cast<std::size_t>(sp.r);
  sp.grad.assign(r, 0.0);
  sp.info.assign(r * r, 0.0);
  sp.cross.assign(r, std::vector<double>(n, 0.0));
  // Floating priors take their means from the items as they stand: the
  // slope prior weighs the log slopes about their mean, which the scale
  // moves all alike, and pulls on no scale.  The floating threshold prior
  // weighs the thresholds about their mean: a shift of the scale moves
  // them all alike, but its S.D. stretches their spread, so it pulls on
  // the S.D. (at the mean its gradient by the shift is 0 and by l the
  // spread's, -sum (b - mean)^2 / sd^2; its curvature here is that of the
  // mean held, as the items' own terms take it).  The asymptote prior does
  // not see the scale.
  CalibOptions opt = sys.opt;
  if (opt.floating) {
    opt.sprior = false;
    opt.gprior = false;
  }
  if (opt.floating && !opt.tprior) return sp;
  // Each place's change along each direction (t), and the factor of it
  // that is the place's item slope (dt/da: `by_slope`), with that slope's
  // place (`slope_of`).
  std::vector<std::vector<double>> t(r, std::vector<double>(n, 0.0)), by_slope(r, std::vector<double>(n, 0.0));
  std::vector<int> slope_of(n, 0);
  auto set = [&](int dir, std::size_t q, double a, double factor, int sl) {
    t[static_cast<std::size_t>(dir)][q] = a * factor;
    by_slope[static_cast<std::size_t>(dir)][q] = factor;
    slope_of[q] = sl;
  };
  const bool common_slope = lay.common && pb.nparm == 1;
  const int ref = scale_ref - 1;
  if (common_slope) set(ScalePull::kScaleL, n - 1, pb.slope[0], 1.0, lay.Np);
  for (int i = 0; i < pb.nmain; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!pb.calibrated[iu] || pb.fixed[iu]) continue;
    const int k = lay.n[iu];
    const int sp_at = common_slope ? lay.Np : (pb.nparm >= 2 ? sys.off(i) + k + 1 : 0);
    const double a = pb.slope[iu];
    if (!common_slope && sp_at > 0) set(ScalePull::kScaleL, static_cast<std::size_t>(sp_at), a, 1.0, sp_at);
    int g = -1;
    for (int p = 1; p <= (pb.model == kDrift ? std::min(k, 1) : k); ++p) {
      const auto q = static_cast<std::size_t>(sys.off(i) + p);
      if (pb.model == kDif)
        while (++g < pb.ngroup && !pb.took(i, g)) {
        }
      if (dif_held && g != ref) {
        const double c = pb.held_mean[static_cast<std::size_t>(g)];
        set(ScalePull::kScaleL, q, a, -c / sd_points, sp_at);
        set(ScalePull::kGroupMean + g, q, a, 1.0, sp_at);
      } else {
        set(ScalePull::kScaleM, q, a, 1.0, sp_at);
      }
    }
  }
  // The priors' gradient G and their curvature times t (Jt).
  std::vector<double> G(n, 0.0);
  std::vector<std::vector<double>> Jt(r, std::vector<double>(n, 0.0));
  for_each_prior(
      opt, pb, lay,
      [&](int i, int p, const PriorTerm& pt) {
        const auto q = static_cast<std::size_t>(i < 0 ? lay.Np : sys.off(i) + p);
        G[q] += pt.grad;
        for (std::size_t d = 0; d < r; ++d) Jt[d][q] += pt.curv * t[d][q];
      },
      [&](int i, int p, int sl, double grad, double cross, double curv) {
        const auto q = static_cast<std::size_t>(sl == 0 ? lay.Np : sys.off(i) + sl),
                   w = static_cast<std::size_t>(sys.off(i) + p);
        G[q] += grad;
        for (std::size_t d = 0; d < r; ++d) {
          Jt[d][q] += curv * t[d][q] + cross * t[d][w];
          Jt[d][w] += cross * t[d][q];
        }
      });
  for (std::size_t d = 0; d < r; ++d) sp.cross[d] = Jt[d];
  for (std::size_t q = 1; q < n; ++q)
    for (std::size_t d = 0; d < r; ++d) {
      sp.grad[d] += G[q] * t[d][q];
      for (std::size_t e = 0; e < r; ++e) sp.info[d * r + e] += t[d][q] * Jt[e][q];
      if (slope_of[q] > 0) sp.cross[d][static_cast<std::size_t>(slope_of[q])] -= G[q] * by_slope[d][q];
    }
  // Along l a slope a e^l moves by itself again, and every place with it
  // (its change is a multiple of its slope): R by l twice takes R by l.
  sp.info[0] -= sp.grad[0];
  for (std::size_t d = 0; d < r; ++d) sp.cross[d][0] = 0.0;
  return sp;
}

std::vector<double> newton_change(const NewtonSystem& sys, const std::vector<double>& G) {
  const CalibProblem& pb = sys.pb;
  const int Np = sys.lay.Np;
  std::vector<double> step(static_cast<std::size_t>(Np) + 1, 0.0);
  if (sys.full) {
    common::MPYM(sys.inverse, std::span<const double>(G.data() + 1, static_cast<std::size_t>(Np)),
                 std::span<double>(step.data() + 1, static_cast<std::size_t>(Np)), Np, Np, common::kSymmetricMode,
                 common::kGeneralMode, 1);
    return step;
  }
  for (int i = 0; i < pb.nmain; ++i) {
    if (!sys.active(i)) continue;
    const int K = sys.K(i), off = sys.off(i);
    common::MPYM(sys.block(sys.inverse, i), std::span<const double>(G.data() + 1 + off, static_cast<std::size_t>(K)),
                 std::span<double>(step.data() + 1 + off, static_cast<std::size_t>(K)), K, K,
                 common::kSymmetricMode, common::kGeneralMode, 1);
  }
  if (sys.lay.common)
    step[static_cast<std::size_t>(Np)] = sys.scal != 0.0 ? G[static_cast<std::size_t>(Np)] / sys.scal : 0.0;
  // The sums held (hold_term_sums): r - W Q^-1 E' r.
  const std::size_t m = sys.held_w.size();
  if (m == 0) return step;
  std::vector<double> s(m, 0.0);
  for (std::size_t a = 0; a < m; ++a)
    for (int q : sys.sums_held[a]) s[a] += step[static_cast<std::size_t>(q)];
  for (std::size_t a = 0; a < m; ++a) {
    double t = 0.0;
    for (std::size_t b = 0; b < m; ++b) t += sys.held_q[a * m + b] * s[b];
    for (std::size_t p = 1; p < step.size(); ++p) step[p] -= sys.held_w[a][p] * t;
  }
  return step;
}

std::vector<std::vector<int>> term_sums(const CalibProblem& pb, const Layout& lay, bool full, int moments,
                                        bool points_move) {
  std::vector<std::vector<int>> lists;
  if (pb.model != kDrift || (points_move && (!full || moments == 0))) return lists;
  for (int k = 2; k <= pb.maxpower; ++k) {
    std::vector<int> places;
    for (int i = 0; i < pb.nmain; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      if (pb.calibrated[iu] && !pb.fixed[iu] && lay.n[iu] >= k) places.push_back(lay.off[iu] + k);
    }
    if (!places.empty()) lists.push_back(std::move(places));
  }
  return lists;
}

void add_sums_penalty(const NewtonSystem& sys, std::vector<double>& J) {
  const int Np = sys.lay.Np;
  if (sys.sums_held.empty() || Np < 1) return;
  double lambda = 0.0;
  for (int p = 1; p <= Np; ++p) lambda += J[packed(p, p)];
  lambda /= Np;
  for (const std::vector<int>& e : sys.sums_held)
    for (std::size_t x = 0; x < e.size(); ++x)
      for (std::size_t y = 0; y <= x; ++y) J[packed(e[x], e[y])] += lambda;
}

void hold_term_sums(NewtonSystem& sys) {
  const std::vector<std::vector<int>>& E = sys.sums_held;
  sys.held_w.clear();
  sys.held_q.clear();
  if (E.empty()) return;
  const int Np = sys.lay.Np;
  const std::size_t m = E.size(), n = static_cast<std::size_t>(Np) + 1;
  // W = M^-1 E, column by column (the change of each term's indicator),
  // and Q = E' W.
  std::vector<std::vector<double>> W(m);
  for (std::size_t a = 0; a < m; ++a) {
    std::vector<double> e(n, 0.0);
    for (int q : E[a]) e[static_cast<std::size_t>(q)] = 1.0;
    W[a] = newton_change(sys, e);
  }
  std::vector<double> Q(m * m, 0.0);
  for (std::size_t a = 0; a < m; ++a)
    for (std::size_t b = 0; b < m; ++b)
      for (int q : E[a]) Q[a * m + b] += W[b][static_cast<std::size_t>(q)];
  if (!invert_small(Q, m)) return;
  if (!sys.full) {
    // Item blocks: newton_change corrects each change.
    sys.held_w = std::move(W);
    sys.held_q = std::move(Q);
    return;
  }
  for (int p = 1; p <= Np; ++p)
    for (int q = 1; q <= p; ++q) {
      double v = 0.0;
      for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = 0; b < m; ++b)
          v += W[a][static_cast<std::size_t>(p)] * Q[a * m + b] * W[b][static_cast<std::size_t>(q)];
      sys.inverse[packed(p, q)] -= v;
    }
}

BoundHold bound_hold(const NewtonSystem& sys, const std::vector<double>& step, bool every) {
  BoundHold hold;
  hold.zero = zero_face(sys.opt);
  const CalibProblem& pb = sys.pb;
  const std::size_t n = static_cast<std::size_t>(sys.lay.Np) + 1;
  const double h = newton_slope_bound(pb);
  auto add = [&](int i, int q, bool slope, const ParamBounds& b) {
    std::vector<double> e(n, 0.0);
    e[static_cast<std::size_t>(q)] = 1.0;
    hold.item.push_back(i);
    hold.place.push_back(q);
    hold.slope.push_back(slope ? 1 : 0);
    hold.bound.push_back(b);
    hold.col.push_back(newton_change(sys, e));
  };
  const ParamBounds sb = positive_bounds(kHalfWayToBound, h);
  const ParamBounds ab = asymptote_bounds(hold.zero, kSearch.short_of_bound, kSearch.asymptote_step);
  // The common slope (1PL) or common asymptote, at the step's last place.
  if (sys.lay.common) {
    const int q = sys.lay.Np;
    const bool slope = pb.nparm == 1;
    const ParamBounds& b = slope ? sb : ab;
    if (every || !std::isnan(bound_change(slope ? pb.slope[0] : pb.common_c, step[static_cast<std::size_t>(q)], b)))
      add(-1, q, slope, b);
  }
  for (int i = 0; i < pb.nmain && sys.lay.np >= 2; ++i) {
    if (!sys.active(i)) continue;
    const auto iu = static_cast<std::size_t>(i);
    const int q = sys.off(i) + sys.lay.n[iu] + 1;
    if (every || !std::isnan(bound_change(pb.slope[iu], step[static_cast<std::size_t>(q)], sb))) add(i, q, true, sb);
    if (sys.lay.np != 3) continue;
    const double c = pb.asym[iu];
    // An asymptote on a reached bound stays a candidate: a step formed again
    // from the same pass may take it out.
    const bool on_face = c >= ab.hi || (hold.zero && c <= ab.lo);
    if (every || on_face || !std::isnan(bound_change(c, step[static_cast<std::size_t>(q + 1)], ab)))
      add(i, q + 1, false, ab);
  }
  return hold;
}

void hold_at_bound(const BoundHold& hold, const CalibProblem& pb, std::vector<double>& step) {
  std::vector<double> x;
  std::vector<std::size_t> place;
  for (std::size_t k = 0; k < hold.item.size(); ++k) {
    const int i = hold.item[k];
    const auto iu = static_cast<std::size_t>(std::max(i, 0));
    x.push_back(hold.slope[k] ? pb.slope[iu] : (i < 0 ? pb.common_c : pb.asym[iu]));
    place.push_back(static_cast<std::size_t>(hold.place[k]));
  }
  // Without an inverse the parameters alone go to their bounds (step_items).
  const std::vector<double> first = step;
  hold_within_bounds(
      x, hold.bound, [&](std::size_t k) { return step[place[k]]; },
      [&](const std::vector<std::size_t>& held, const std::vector<double>& target) {
        return conditional_step(hold.col, place, held, target, first, step);
      });
}

void moment_bounds(const CalibProblem& pb, const std::vector<int>& moment_groups, std::vector<double>& dm, double h) {
  for (std::size_t g = 0; g < moment_groups.size(); ++g) {
    const int q = moment_groups[g];
    if (q < 0) continue;
    double& dmu = dm[2 * static_cast<std::size_t>(q)];
    double& dsd = dm[2 * static_cast<std::size_t>(q) + 1];
    if (std::fabs(dmu) > h) dmu = std::copysign(h, dmu);
    if (std::fabs(dsd) > h) dsd = std::copysign(h, dsd);
    const double t = bound_change(pb.sd[g], dsd, sd_bounds(pb.sd[g], h));
    if (t == t) dsd = t;
  }
}

void hold_moments(const CalibProblem& pb, const std::vector<int>& moment_groups, double h, MomentSolution& sol,
                  const std::function<MomentSolution(const std::vector<double>& at)>& solve) {
  std::vector<double> x;
  std::vector<ParamBounds> b;
  std::vector<std::size_t> place;
  for (std::size_t g = 0; g < moment_groups.size(); ++g) {
    const int q = moment_groups[g];
    if (q < 0) continue;
    x.push_back(pb.sd[g]);
    b.push_back(sd_bounds(pb.sd[g], h));
    place.push_back(2 * static_cast<std::size_t>(q) + 1);
  }
  hold_within_bounds(
      x, b, [&](std::size_t k) { return sol.dm[place[k]]; },
      [&](const std::vector<std::size_t>& held, const std::vector<double>& target) {
        std::vector<double> at(sol.dm.size(), 0.0);
        for (std::size_t k = 0; k < held.size(); ++k) at[place[held[k]]] = target[k];
        MomentSolution again = solve(at);
        if (again.dm.empty()) return false;
        sol.dm = std::move(again.dm);
        return true;
      });
  moment_bounds(pb, moment_groups, sol.dm, h);
}

MomentSolution moment_solve(Engine& en, const NewtonSystem& sys, const NewtonSums& sums, const std::vector<double>& Dm,
                            const std::vector<double>& Cm, const MomentTerms& mom, double factor,
                            const std::vector<double>& step) {
  return latent_solve(en, sys, sums.mG, Dm, Cm, mom.held, factor, step);
}

std::vector<std::vector<double>> beside_columns(const NewtonSystem& sys, const std::vector<double>& Cm, int M) {
  const auto Mu = static_cast<std::size_t>(M), n = static_cast<std::size_t>(sys.lay.Np) + 1;
  std::vector<std::vector<double>> V(Mu);
  std::vector<double> c(n, 0.0);
  for (std::size_t m = 0; m < Mu; ++m) {
    for (std::size_t p = 1; p < n; ++p) c[p] = Cm[p * Mu + m];
    V[m] = newton_change(sys, c);
  }
  return V;
}

MomentSolution latent_solve(Engine& en, const NewtonSystem& sys, const std::vector<double>& gm,
                            const std::vector<double>& Dm, const std::vector<double>& Cm,
                            const std::vector<uint8_t>& held, double factor, const std::vector<double>& step,
                            const std::vector<double>& at) {
  return latent_solve(en, beside_columns(sys, Cm, static_cast<int>(held.size())), gm, Dm, Cm, held, factor, step,
                      at);
}

MomentSolution latent_solve(Engine& en, std::vector<std::vector<double>> V, const std::vector<double>& gm,
                            const std::vector<double>& Dm, const std::vector<double>& Cm,
                            const std::vector<uint8_t>& held, double factor, const std::vector<double>& step,
                            const std::vector<double>& at) {
  const int M = static_cast<int>(held.size());
  const auto Mu = static_cast<std::size_t>(M), n = step.size();
  MomentSolution sol;
  sol.V = std::move(V);
  const std::vector<std::vector<double>>& cols = sol.V;
  std::vector<double> S(Mu * (Mu + 1) / 2, 0.0), r(Mu, 0.0), piv(Mu, 0.0), wv(Mu + 1, 0.0);
  for (std::size_t a = 0; a < Mu; ++a) {
    double ra = gm[a];
    for (std::size_t p = 1; p < n; ++p) ra -= Cm[p * Mu + a] * step[p];
    r[a] = held[a] ? 0.0 : ra;
    for (std::size_t b = 0; b <= a; ++b) {
      double v = Dm[a * Mu + b] * (a == b ? factor : 1.0);
      for (std::size_t p = 1; p < n; ++p) v -= Cm[p * Mu + a] * cols[b][p];
      // A held parameter: a unit row and no right side, so no change.
      if (held[a] || held[b]) v = a == b ? 1.0 : 0.0;
      S[packed(static_cast<int>(a) + 1, static_cast<int>(b) + 1)] = v;
    }
  }
  if (!at.empty()) {
    // Parameters held at a change of their own: their terms move to the
    // right side of the others, and their rows give that change.
    auto s = [&S](std::size_t a, std::size_t b) -> double& {
      return S[packed(static_cast<int>(std::max(a, b)) + 1, static_cast<int>(std::min(a, b)) + 1)];
    };
    for (std::size_t a = 0; a < Mu; ++a)
      for (std::size_t b = 0; b < Mu && !held[a]; ++b)
        if (at[b] != 0.0) r[a] -= s(a, b) * at[b];
    for (std::size_t a = 0; a < Mu; ++a) {
      if (at[a] == 0.0) continue;
      for (std::size_t b = 0; b < Mu; ++b) s(a, b) = a == b ? 1.0 : 0.0;
      r[a] = at[a];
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

StepModel::Terms StepQuadratic::terms(double share, const std::vector<double>& item_f) const {
  std::vector<double> t(s.size(), 0.0);
  for (std::size_t i = 0; i < off.size(); ++i) {
    const double f = i < item_f.size() ? item_f[i] : share;
    for (int p = 1; p <= K[i]; ++p) {
      const auto q = static_cast<std::size_t>(off[i] + p);
      if (q < t.size()) t[q] = f * s[q];
    }
  }
  const auto Npu = static_cast<std::size_t>(Np);
  if (common && Npu < t.size()) t[Npu] = share * s[Npu];
  double lin = 0.0, curv = 0.0;
  for (std::size_t p = 1; p < t.size() && p < G.size(); ++p) lin += G[p] * t[p];
  if (full) {
    for (int p = 1; p <= Np; ++p) {
      const double tp = t[static_cast<std::size_t>(p)];
      if (tp == 0.0) continue;
      double row = 0.0;
      for (int q = 1; q < p; ++q) row += info[packed(p, q)] * t[static_cast<std::size_t>(q)];
      curv += tp * (2.0 * row + info[packed(p, p)] * tp);
    }
  } else {
    for (std::size_t i = 0; i < off.size(); ++i) {
      const double* B = info.data() + bsz * i;
      const double* ti = t.data() + off[i];
      for (int p = 1; p <= K[i]; ++p)
        for (int q = 1; q <= K[i]; ++q) curv += ti[p] * B[packed(p, q)] * ti[q];
    }
    if (common && Npu < t.size()) curv += scal * t[Npu] * t[Npu];
  }
  for (std::size_t m = 0; m < M && m < b.size(); ++m) {
    const double bm = share * b[m];
    if (bm == 0.0) continue;
    lin += gb[m] * bm;
    for (std::size_t l = 0; l < M && l < b.size(); ++l) curv += bm * D[m * M + l] * share * b[l];
    double across = 0.0;
    for (std::size_t p = 1; p < t.size() && p * M + m < C.size(); ++p) across += C[p * M + m] * t[p];
    curv += 2.0 * bm * across;
  }
  return {lin, curv};
}

}  // namespace newton_parts

namespace {

// The kind of step a Newton pass takes, from what the Newton cycles carry.
struct StepKind {
  bool final_pass = false;
  // The items' step alone (no groups' moments, no held histograms): its
  // rate near the answer decides when the steps turn to the observed
  // information (NewtonState::items).
  bool items_alone = false;
  // The step's parameters are coupled across the items (the groups'
  // moments among them, held histograms, or the items' step on the
  // observed information): the joint matrix (NewtonSystem).
  bool coupled = false;
  // Outside the final pass a coupled step takes the observed information
  // near the answer, where the pass forms the joint matrix.
  bool observed = false;
};

StepKind step_kind(const NewtonState& ns, bool final_pass) {
  StepKind k;
  const bool moments = !ns.moment_groups.empty();
  k.final_pass = final_pass;
  k.items_alone = !final_pass && !moments && !ns.histograms_held;
  k.coupled = moments || ns.histograms_held || (k.items_alone && ns.items.observed);
  k.observed = !final_pass && k.coupled;
  return k;
}

// Whether a step on the cross products with largest change `change` is slow:
// it did not cut the last one's change by kSearch.slow_rate.
bool slow_step(const NewtonState::ItemsRate& r, double change) {
  return r.cross_change > 0.0 && change > r.cross_change / kSearch.slow_rate;
}

// Steps on the cross products converge at a linear rate: when one within
// kSearch.near_answer of the answer has not cut the last one's largest
// change by kSearch.slow_rate or more, the items' steps from the next
// cycle on take the observed information.  Cycles that converge at once
// keep the cheaper cross products.  Farther away the cross products' step
// is the surer one, but where kSearch.slow_steps of them have not cut the
// change so the steps take the observed information from there on, at any
// distance (where it is positive definite).
void watch_items_rate(NewtonState::ItemsRate& r, double change) {
  const bool slow = slow_step(r, change);
  if (slow && change <= kSearch.near_answer)
    r.observed = true;
  else if (slow && ++r.slow >= kSearch.slow_steps)
    r.observed = r.observed_far = true;
  r.cross_change = change;
}

// A weight rises by at most a factor e in a step (the bounded solve); near
// the answer a weight that comes back from next to nothing would take
// several cycles at that bound while the items follow it by more than the
// criterion each cycle.  A weight that the last step raised by all its
// bound allowed may rise a factor e^2 this one, where the cross products'
// step changes nothing by more than kSearch.near_rise; farther away a
// factor e.
void rise_bounds(NewtonState& ns, const WeightTerms& wt, double change, ObservedChange& ch) {
  if (wt.H == 0) return;
  ns.rise_streak.resize(static_cast<std::size_t>(wt.H), 0);
  ch.rise.assign(ns.rise_streak.size(), 0.0);
  for (std::size_t m = 0; m < ch.rise.size(); ++m)
    ch.rise[m] = std::expm1(change <= kSearch.near_rise ? std::ldexp(1.0, ns.rise_streak[m]) : 1.0);
}

// After the step: whether it raised each weight by all its bound (held there by the
// active set, or a change that reaches it).
void follow_rise_streak(NewtonState& ns, const ObservedChange& ch) {
  if (ch.dw.empty() || ch.rise.size() != ch.dw.size()) return;
  for (std::size_t m = 0; m < ch.dw.size(); ++m) {
    const bool at_bound = (m < ch.to_rise.size() && ch.to_rise[m]) || ch.dw[m] >= ch.rise[m];
    ns.rise_streak[m] = at_bound ? 1 : 0;
  }
}

// The information's diagonal (1-based, Np + 1 places; the common
// parameter's at Np), before any damping: the scale of each parameter in
// the step's norm (StepModel).
std::vector<double> information_diagonal(const NewtonSystem& sys) {
  std::vector<double> d(static_cast<std::size_t>(sys.lay.Np) + 1, 0.0);
  for (int i = 0; i < sys.pb.nmain; ++i) {
    if (!sys.active(i)) continue;
    for (int p = 1; p <= sys.K(i); ++p)
      d[static_cast<std::size_t>(sys.off(i) + p)] = sys.full ? sys.info[packed(sys.off(i) + p, sys.off(i) + p)]
                                                              : sys.block(sys.info, i)[packed(p, p)];
  }
  if (sys.lay.common) d[static_cast<std::size_t>(sys.lay.Np)] = sys.scal;
  return d;
}

// Each parameter's scale in the damping and the norm of the step (`d2`,
// information_diagonal): the largest its information's diagonal has been
// over the cycles (NewtonState::scale), as Levenberg-Marquardt's scaling
// is kept.  Where a parameter's information falls to next to nothing (an
// intercept that puts every examinee on the item's lower asymptote, where
// its information falls as the square of the gradient) a step scaled by
// its current curvature alone grows without bound (the gradient over the
// curvature), and so does a change that the norm weighs at next to
// nothing: the scale it had keeps both within the units it moved in.
std::vector<double> step_scale(NewtonState& ns, std::vector<double> d2) {
  if (ns.scale.size() != d2.size()) ns.scale.assign(d2.size(), 0.0);
  for (std::size_t p = 0; p < d2.size(); ++p) {
    if (std::isfinite(d2[p])) ns.scale[p] = std::max(ns.scale[p], d2[p]);
    d2[p] = ns.scale[p];
  }
  return d2;
}

// The part of a step's quadratic model (StepQuadratic) that the system
// holds before its inversion: the layout, the gradient and the undamped
// information of the items.
StepQuadratic quadratic_base(const NewtonSystem& sys) {
  StepQuadratic q;
  q.full = sys.full;
  q.Np = sys.lay.Np;
  q.bsz = sys.bsz;
  q.off = sys.lay.off;
  q.K = sys.lay.K;
  q.off.resize(static_cast<std::size_t>(sys.pb.nmain));
  q.K.resize(q.off.size());
  for (int i = 0; i < sys.pb.nmain; ++i)
    if (!sys.active(i)) q.K[static_cast<std::size_t>(i)] = 0;
  q.info = sys.info;
  q.G = sys.G;
  q.scal = sys.scal;
  q.common = sys.lay.common;
  return q;
}

// The model of the change `ch` as taken (StepQuadratic), from its part
// `base` before the inversion: on the observed information the
// information the observed step was solved with (ObservedChange::J, D, C),
// on the cross products the groups' moments' sums.
std::shared_ptr<const StepQuadratic> taken_quadratic(StepQuadratic base, const ObservedChange& ch, const NewtonSums& sums,
                                                     bool on_observed) {
  auto q = std::make_shared<StepQuadratic>(std::move(base));
  if (on_observed) {
    q->full = true;
    q->info = ch.J;
  }
  if (!ch.dw.empty()) {
    q->gb = ch.gw;
    q->b = ch.dw;
    q->D = ch.D;
    q->C = ch.C;
  } else if (!ch.dm.empty()) {
    q->gb = sums.mG;
    q->b = ch.dm;
    q->D = on_observed ? ch.D : sums.mD;
    q->C = on_observed ? ch.C : sums.mC;
  }
  q->M = q->b.size();
  q->s = ch.step;
  return q;
}

// The model of a change `ch` (StepModel): G and d2 the items' gradient and
// information diagonal, mG and mD the groups' moments' gradient and
// information (M x M), the items' and moments' damping the diagonal times
// `factor` - 1.  The histograms' weights join the gain alone: their step
// keeps a radius of its own (NewtonState::weights_radius).
StepModel step_model(const ObservedChange& ch, const std::vector<double>& G, const std::vector<double>& d2,
                     const std::vector<double>& mG, const std::vector<double>& mD, double factor) {
  StepModel m;
  double len2 = 0.0;
  for (std::size_t p = 1; p < ch.step.size() && p < G.size() && p < d2.size(); ++p) {
    m.gain += G[p] * ch.step[p];
    len2 += std::max(d2[p], 0.0) * ch.step[p] * ch.step[p];
  }
  const std::size_t M = ch.dm.size();
  for (std::size_t a = 0; a < M && a < mG.size(); ++a) {
    m.gain += mG[a] * ch.dm[a];
    if (a * M + a < mD.size()) len2 += std::max(mD[a * M + a], 0.0) * ch.dm[a] * ch.dm[a];
  }
  m.curvature = m.gain - (factor - 1.0) * len2;
  for (std::size_t k = 0; k < ch.dw.size() && k < ch.gw.size(); ++k) m.gain += ch.gw[k] * ch.dw[k];
  m.length = std::sqrt(len2);
  return m;
}

// The step of a Newton cycle: the change on the inverse of the cross
// products, the groups' moments joining (moment_change); near the answer
// (no change beyond kSearch.near_answer, or anywhere once the cross
// products' steps crawled: watch_items_rate) the change on the observed
// information instead, where the pass formed its terms (`observed`) and it
// is positive definite: Newton's own rate (farther away the cross
// products' step is the surer one).  Then the step taken within its
// bounds, and into `out` what it promised and what shortens it.
void cycle_step(Engine& en, NewtonState& ns, const StepKind& kind, bool observed, bool singular, NewtonSystem& sys,
                const NewtonSums& sums, const MomentTerms& mom, const WeightTerms& wt, double factor, double h,
                const std::vector<int>& jmap, const std::vector<double>& d2, StepQuadratic base, NewtonStep& out) {
  ObservedChange ch;
  ch.step = newton_change(sys, sys.G);
  if (mom.M > 0) ch.dm = moment_change(en, ns.moment_groups, sys, sums, mom, factor, h, ch.step);
  // A step of the items alone on the cross products that has not cut the
  // last one's change by kSearch.slow_rate, where the next pass can form
  // the observed information (the joint matrix): slow (NewtonStep::slow).
  const bool joint = en.pb.nmain < en.opt.nfull || sys.lay.Np <= kSearch.joint_limit;
  const bool slow = kind.items_alone && !observed && joint && slow_step(ns.items, largest_change(ch.step, ch.dm));
  if (kind.items_alone) watch_items_rate(ns.items, largest_change(ch.step, ch.dm));
  ch.radius = ns.weights_radius;
  ch.point_move = std::exchange(ns.point_move, false);
  rise_bounds(ns, wt, largest_change(ch.step, ch.dm), ch);
  const bool on_observed =
      observed && (singular || ns.items.observed_far || largest_change(ch.step, ch.dm) <= kSearch.near_answer) &&
      observed_step(en, ns.moment_groups, sys, sums, mom, wt, h, ch);
  // An asymptote past its bound: the step on the bound's face, from the
  // inverse the step took (the observed information's where it took that).
  ch.hold = bound_hold(sys, ch.step, ch.resolve != nullptr);
  hold_at_bound(ch.hold, en.pb, ch.step);
  follow_rise_streak(ns, ch);
  out = NewtonStep{};
  out.slow = slow;
  out.on_observed = on_observed;
  // The observed step is undamped; on the cross products the diagonal
  // took the factor.
  out.model = step_model(ch, sys.G, d2, sums.mG, sums.mD, on_observed ? 1.0 : factor);
  if (!ch.dw.empty()) {
    ns.weights_ever = true;
    out.radius = ch.radius;
    out.point_gain = ch.point_gain;
    WeightResolve& r = *ch.resolve;
    r.lay = sys.lay;
    r.jmap = jmap;
    r.h = h;
    r.wt = wt;
    r.moment_groups = ns.moment_groups;
    r.hold = ch.hold;
    out.resolve = std::move(ch.resolve);
  }
  out.gain = out.model.gain;
  const double proposed = largest_change(ch.step, ch.dm);
  take_step(en, ns.moment_groups, sys.lay, jmap, h, wt, ch, out.cut);
  out.model.quad = taken_quadratic(std::move(base), ch, sums, on_observed);
  watch_points(ns, en.opt, en.pb, proposed);
}

// The record of a Newton pass.
void step_record(Engine& en, bool final_pass, double m2ll, bool priors, double log_prior) {
  CycleRecord rec;
  rec.kind = CycleRecord::Kind::NewtonStep;
  rec.cycle = en.pb.cycle;
  rec.final_pass = final_pass;
  rec.has_m2ll = !final_pass;
  rec.m2ll = m2ll;
  rec.has_prior = priors;
  rec.m2ll_prior = m2ll - 2.0 * log_prior;
  en.notify(rec);
}

// A Newton pass (NWTSTP): the model tables, the examinee pass (gradient
// and information, with the priors), the inversion, and the step (outside
// the final pass) or the groups' moments' S.E.s (the final pass with
// them); every item's S.E.s and record.  With `quiet_singular` an
// information matrix on which the inversion would stop the phase ends the
// pass there, with nothing.
std::optional<double> newton_stage_pass(Engine& en, NewtonState& ns, bool final_pass, bool quiet_singular,
                                        NewtonStep* step) {
  const CalibOptions& opt = en.opt;
  CalibProblem& pb = en.pb;
  std::fill(pb.slots_se.begin(), pb.slots_se.end(), 0.0);
  std::fill(pb.slope_se.begin(), pb.slope_se.end(), 0.0);
  std::fill(pb.asym_se.begin(), pb.asym_se.end(), 0.0);
  if (final_pass) {
    pb.mu_se.clear();
    pb.sd_se.clear();
  }
  const StepKind kind = step_kind(ns, final_pass);
  NewtonSystem sys(opt, pb, kind.coupled);
  // The observed information's item-pair terms need the joint matrix.
  const bool observed = kind.observed && sys.full;
  const double h = newton_slope_bound(pb);
  const std::vector<int> igmap = model_tables(en);
  const std::vector<int> jmap = dif_parameter_groups(pb, sys.lay);

  // The examinee pass: the information and the gradient.
  float slope_mean = 0.0f, asym_mean = 0.0f;
  prepare_pass(en, slope_mean, asym_mean);
  const MomentTerms mom = moment_terms(pb, ns.moment_groups, newton_held_sd(opt, pb));
  if (!final_pass && !drift_sums_free(opt, pb))
    sys.sums_held = term_sums(pb, sys.lay, sys.full, mom.M, centring_moves_points(opt));
  // Near the answer the groups' estimated histograms join the observed
  // step (under DIF each group then takes back the mean it holds,
  // take_step, unless a fixed item places the groups).
  WeightTerms wt = weight_terms(pb, observed && ns.histograms_held && group_means_free(pb));
  wt.moves = en.all_points();
  wt.scale_ref = held_scale_group(opt, pb);
  const NewtonPass ps{sys.lay,  sys.full, slope_mean, asym_mean, igmap, sys.bsz, false,
                      mom,      observed, wt.H > 0 ? &wt : nullptr};
  ++en.newton_passes;
  NewtonSums sums = newton_pass(en, ps);
  // Cross products without an inverse (two items that every examinee
  // answered alike, fewer examinees than parameters) step nowhere near the
  // answer: the step takes the observed information however far the
  // products' step would go, and an items-alone run forms it from the next
  // pass on.  The last pass runs again with the Louis sums for the standard
  // errors (errors_information).
  const bool singular = sys.full && !products_have_inverse(sys, sums, mom.M);
  if (singular && final_pass && !observed) {
    en.undefined_abilities.exchange(0);
    const NewtonPass again{sys.lay, sys.full, slope_mean, asym_mean, igmap, sys.bsz, false, mom, true, nullptr};
    sums = newton_pass(en, again);
  }
  if (singular && kind.items_alone) ns.items.observed = true;
  pb.P = std::move(sums.P);
  sys.G = std::move(sums.G);
  sys.info = std::move(sys.full ? sums.joint : sums.blocks);
  sys.scal = sums.scal;
  en.report_undefined_abilities();
  const double m2ll = -2.0 * sums.ll;

  add_priors(sys);
  bool priors = false;
  const double log_prior = prior_value(opt, pb, sys.lay, priors);
  if (en.tracing(4))
    sys.trace(en, "FDRV    ", std::span<const double>(sys.G).subspan(1, static_cast<std::size_t>(sys.lay.Np)),
              sys.lay.Np, 1, common::kGeneralMode);
  std::vector<double> mD = final_pass ? sums.mD : std::vector<double>{},
                      mC = final_pass ? sums.mC : std::vector<double>{};
  if (final_pass && singular) errors_information(en, sys, sums, mom.M, mD, mC);
  // Over every point, the items alone: the last pass at these estimates
  // would form the same sums (the final pass takes no moments, histograms
  // or held sums here either).
  std::shared_ptr<const PassKept> kept;
  if (!final_pass && step && en.all_points() && !kind.coupled && mom.M == 0 && wt.H == 0 && !singular &&
      sys.sums_held.empty())
    kept = std::make_shared<PassKept>(PassKept{sys, pb.P, igmap, jmap, m2ll, log_prior, priors});
  if (!final_pass) hold_asymptotes_at_bound(sys, sums);
  const std::vector<double> d2 = final_pass ? std::vector<double>{} : step_scale(ns, information_diagonal(sys));
  StepQuadratic base = final_pass ? StepQuadratic{} : quadratic_base(sys);
  std::vector<double> wv(static_cast<std::size_t>(std::max(sys.lay.Np, sys.lay.kmax)) + 1, 0.0);
  std::vector<double> piv(wv.size(), 0.0);
  // The observed step takes the information as the pass formed it.
  const std::optional<double> factor = opt.iridge != 2
                                           ? invert_damped(en, sys, final_pass, observed, quiet_singular, wv, d2)
                                           : invert_ridge(en, sys, final_pass, quiet_singular, wv, piv, d2);
  if (!factor) return std::nullopt;
  hold_term_sums(sys);
  if (!final_pass) {
    NewtonStep taken;
    cycle_step(en, ns, kind, observed, singular, sys, sums, mom, wt, *factor, h, jmap, d2, std::move(base),
               step ? *step : taken);
    if (step) step->sums = std::move(kept);
  }
  else if (mom.M > 0)
    joint_moment_errors(en, sys, mD, mC, mom);
  item_errors_and_records(sys, pb, igmap, jmap);
  common_errors(sys, pb);
  for (int g = 0; g < pb.ngroup; ++g) common::NORMW(pb.col(pb.P, g));
  step_record(en, final_pass, m2ll, priors, log_prior);
  return m2ll;
}

// -2 log L of the current estimates from a pass of the likelihood alone
// (a check of a step: no diagnostic traces), over every point of each
// examinee's group when `every_point`.
double likelihood_m2ll(Engine& en, bool every_point) {
  LOGPQ(en.opt, en.pb);
  const Layout lay = newton_layout(en.opt, en.pb);
  const std::vector<int> none;
  float slope_mean = 0.0f, asym_mean = 0.0f;
  const Engine::Pass was = en.pass;
  const Engine::Pass check = every_point ? Engine::Pass::CheckEveryPoint : Engine::Pass::Check;
  if (every_point) en.pass = check;
  prepare_pass(en, slope_mean, asym_mean);
  const MomentTerms mom;
  const NewtonPass ps{lay, false, slope_mean, asym_mean, none, 0, true, mom};
  en.pass = check;
  ++(every_point ? en.all_point_passes : en.likelihood_passes);
  const double ll = newton_pass(en, ps).ll;
  en.pass = was;
  en.undefined_abilities.exchange(0);
  return -2.0 * ll;
}

}  // namespace

StepModel::Terms StepModel::terms(double share, const std::vector<double>& item_f) const {
  if (quad) return quad->terms(share, item_f);
  return {share * gain, share * share * curvature};
}

double StepModel::fall(double share, const std::vector<double>& item_f) const {
  const Terms t = terms(share, item_f);
  return 2.0 * t.gain - t.curvature;
}

std::vector<double> StepModel::item_shares(const std::vector<double>& cut, double share) {
  std::vector<double> f;
  if (!(share < 1.0)) return f;
  f.assign(cut.size(), share);
  for (std::size_t j = 0; j < f.size(); ++j)
    if (cut[j] > 0.0) f[j] = std::min(share, cut[j]) / cut[j];
  return f;
}

double StepModel::falling_share(double share, const std::vector<double>& cut, double least) const {
  double least_cut = 1.0;
  for (double c : cut)
    if (c > 0.0) least_cut = std::min(least_cut, c);
  for (; share > 0.0; share /= kSearch.trust.radius_cut) {
    const Terms t = terms(share, item_shares(cut, share));
    if (2.0 * t.gain - t.curvature > least) return share;
    if (share <= least_cut && (t.gain <= 0.0 || t.gain >= t.curvature)) break;
  }
  return 0.0;
}

double NWTSTP(Engine& en, NewtonState& ns, bool final_pass, NewtonStep* step) {
  return *newton_stage_pass(en, ns, final_pass, false, step);
}

std::optional<double> NWTSTP_unless_singular(Engine& en, NewtonState& ns, bool final_pass, NewtonStep* step) {
  return newton_stage_pass(en, ns, final_pass, true, step);
}

double NWTSTP_from_sums(Engine& en, const PassKept& kept) {
  CalibProblem& pb = en.pb;
  std::fill(pb.slots_se.begin(), pb.slots_se.end(), 0.0);
  std::fill(pb.slope_se.begin(), pb.slope_se.end(), 0.0);
  std::fill(pb.asym_se.begin(), pb.asym_se.end(), 0.0);
  pb.mu_se.clear();
  pb.sd_se.clear();
  NewtonSystem sys = kept.sys;
  pb.P = kept.P;
  if (en.tracing(4))
    sys.trace(en, "FDRV    ", std::span<const double>(sys.G).subspan(1, static_cast<std::size_t>(sys.lay.Np)),
              sys.lay.Np, 1, common::kGeneralMode);
  std::vector<double> wv(static_cast<std::size_t>(std::max(sys.lay.Np, sys.lay.kmax)) + 1, 0.0);
  std::vector<double> piv(wv.size(), 0.0);
  if (en.opt.iridge != 2)
    invert_damped(en, sys, true, false, false, wv, {});
  else
    invert_ridge(en, sys, true, false, wv, piv, {});
  hold_term_sums(sys);
  item_errors_and_records(sys, pb, kept.igmap, kept.jmap);
  common_errors(sys, pb);
  for (int g = 0; g < pb.ngroup; ++g) common::NORMW(pb.col(pb.P, g));
  step_record(en, true, kept.m2ll, kept.priors, kept.log_prior);
  return kept.m2ll;
}

bool take_weights_step(Engine& en, const WeightResolve& r, double radius) {
  ObservedChange again;
  if (!resolve_weights(en, r, radius, again)) return false;
  hold_at_bound(r.hold, en.pb, again.step);
  std::vector<double> cut;
  take_step(en, r.moment_groups, r.lay, r.jmap, r.h, r.wt, again, cut);
  return true;
}

void watch_points(NewtonState& ns, const CalibOptions& opt, const CalibProblem& pb, double proposed) {
  const StepKind k = step_kind(ns, false);
  if (k.observed && pb.largest_change <= kSearch.near_answer && NewtonSystem(opt, pb, true).full) ns.every_point = true;
  if ((k.items_alone && proposed <= kSearch.near_answer) || proposed <= opt.crit) ns.every_point = true;
}

std::vector<double> newton_information(Engine& en, const std::vector<int>& moment_groups, bool weights) {
  const CalibOptions& opt = en.opt;
  CalibProblem& pb = en.pb;
  NewtonSystem sys(opt, pb, !moment_groups.empty() || weights);
  const std::vector<int> igmap = model_tables(en);
  float slope_mean = 0.0f, asym_mean = 0.0f;
  prepare_pass(en, slope_mean, asym_mean);
  const MomentTerms mom = moment_terms(pb, moment_groups, newton_held_sd(opt, pb));
  const WeightTerms wt = weight_terms(pb, weights && sys.full);
  const NewtonPass ps{sys.lay, sys.full, slope_mean, asym_mean, igmap, sys.bsz, false, mom, sys.full,
                      wt.H > 0 ? &wt : nullptr};
  if (!sys.full) return {};
  NewtonSums sums = newton_pass(en, ps);
  sys.G = std::move(sums.G);
  sys.info = std::move(sums.joint);
  en.undefined_abilities.exchange(0);
  add_priors(sys);
  std::vector<double> Dm, Cm;
  observed_information(en, sys.lay, sys.info, sums, Dm, Cm);
  if (wt.H == 0) return whole_information(sys.info, sys.lay.Np, Dm, Cm, mom.M);
  // The weights' information itself: the step's, with the terms in the
  // gradient that it leaves out.
  pb.P = sums.P;
  WeightSystem ws = weight_system(pb, wt, sums);
  const auto H = static_cast<std::size_t>(wt.H);
  for (std::size_t k = 0; k < H; ++k)
    for (std::size_t l = 0; l < H; ++l)
      if (k / static_cast<std::size_t>(wt.nq) == l / static_cast<std::size_t>(wt.nq))
        ws.D[k * H + l] += (k == l ? -ws.g[k] : 0.0) + ws.g[k] * pb.A[l] + pb.A[k] * ws.g[l];
  return whole_information(sys.info, sys.lay.Np, ws.D, ws.C, wt.H);
}

double newton_m2ll(Engine& en) { return likelihood_m2ll(en, en.all_points()); }

double untrimmed_m2ll(Engine& en) { return likelihood_m2ll(en, true); }

double newton_log_prior(const CalibOptions& opt, const CalibProblem& pb) {
  bool any = false;
  return prior_value(opt, pb, newton_layout(opt, pb), any);
}

bool item_priors_in_force(const CalibOptions& opt, const CalibProblem& pb) {
  bool any = false;
  prior_value(opt, pb, newton_layout(opt, pb), any);
  return any;
}

}  // namespace kvq::p2
