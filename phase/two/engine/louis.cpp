// The observed information of the Newton step by Louis' identity (louis.h):
// the sums of the pass, the terms they give, and the step on them.
#include "two/engine/louis.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/numerics/matrix.h"
#include "two/engine/histogram_weights.h"

namespace kvq::p2::newton_parts {

LouisItems::LouisItems(const CalibProblem& pb, const LaneItems& li) {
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

namespace {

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

// The moments' terms of group g (its pair at place mp of the moments),
// into out.lD; returns the moments' scores at each point (2 per point:
// mean, S.D.), centred on the curve.
//
// The prior weights of the group are the normal curve A(q) = exp(f(q)) / Z
// on its points, f(q) = -(x_q - mu)^2 / (2 V), V = sd^2 + h^2 / 12, so with
// z = x_q - mu the first derivatives of f are
//   by the mean:  fm = z / V
//   by the S.D.:  fs = z^2 sd / V^2                      (dV/dsd = 2 sd)
// and the second
//   fmm = -1 / V,   fms = -2 sd z / V^2,   fss = z^2 (1 / V^2 - 4 sd^2 / V^3).
// The complete-data score of a moment at q is d ln A(q) = f' - E_A f' (E_A
// over the curve), and its complete-data information -d2 ln A(q) =
// -f''(q) + E_A f'' + Cov_A f'.  Both depend on the point alone, so the
// examinees' terms are sums with the chunk's posterior weights W(q): the
// information sum_q W (-f'' + E_A f'' + Cov_A f'), less the posterior
// products of the scores sum_q W (f' - E_A f') (f' - E_A f')'.
std::vector<double> louis_moment_terms(const CalibProblem& pb, const MomentTerms& mom, int g, int mp,
                                       NewtonSums& out) {
  const std::size_t nq = static_cast<std::size_t>(pb.nqpt), Mm = static_cast<std::size_t>(mom.M);
  const auto gu = static_cast<std::size_t>(g);
  std::vector<double> em(2 * nq, 0.0);
  if (mp < 0) return em;
  const double* X = pb.X.data() + nq * gu;
  const double mu = mom.mean[gu], sd = mom.sd[gu], V = mom.var[gu];
  const double* A = pb.A.data() + nq * gu;
  const double* W = out.P.data() + nq * gu;
  // E_A f' (f1), E_A f'' (f2) and E_A of the products of f' (c); the
  // posterior sums of the weights (wt) and of f'' (wf2), and of the
  // products of the centred scores (we).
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
  return em;
}

// The items of group g at every point: P and each item's score factors D
// (intercept, slope, asymptote), and the places of each lane term among
// the step's parameters.
//
// Item j's log-likelihood at q, r ln P + (t - r) ln(1 - P), with
// P = c + (1 - c) psi and psi = F(s z), z = a x_q + d (s = 1.7 in the
// normal metric, else 1), scores (r - t P) / (P (1 - P)) dP/dtheta.  Since
// dpsi/dz = s psi (1 - psi) and (1 - c)(1 - psi) = 1 - P, that is
// (r - t P) D with
//   D (intercept) = s xd psi / P      (xd: the group's design term, dz/dd)
//   D (slope)     = s x_q psi / P     (dz/da = x_q)
//   D (asymptote) = 1 / (P (1 - c))   (dP/dc = 1 - psi)
// and psi / P = 1 with two parameters.
struct ItemTables {
  std::size_t m = 0, nq = 0, room = 0;
  std::vector<double> P, D;    // P at a nq + k; D at (3 a + term) nq + k
  std::vector<int> npos, pos;  // per lane term: count; places (room each)
  std::vector<double> fac;     // factors of the places (room each)
  double d(std::size_t a, std::size_t t, std::size_t k) const { return D[(3 * a + t) * nq + k]; }
  const int* places(std::size_t a, std::size_t t) const { return pos.data() + (3 * a + t) * room; }
  const double* factors(std::size_t a, std::size_t t) const { return fac.data() + (3 * a + t) * room; }
};

ItemTables item_tables(const Engine& en, const NewtonPass& ps, const std::vector<int>& items, int g, double s,
                       double xd0) {
  const CalibProblem& pb = en.pb;
  const bool three = pb.nparm == 3;
  const auto gu = static_cast<std::size_t>(g);
  const std::size_t ni = static_cast<std::size_t>(pb.nitt);
  ItemTables it;
  it.m = items.size();
  it.nq = static_cast<std::size_t>(pb.nqpt);
  it.room = static_cast<std::size_t>(ps.lay.kmax) + 2;
  const std::size_t m = it.m, nq = it.nq, room = it.room;
  const double* X = pb.X.data() + nq * gu;
  it.P.resize(m * nq);
  it.D.assign(3 * m * nq, 0.0);
  it.npos.resize(3 * m);
  it.pos.resize(3 * m * room);
  it.fac.resize(3 * m * room);
  for (std::size_t a = 0; a < m; ++a) {
    const int i = items[a];
    const double c = pb.asym[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < nq; ++k) {
      const double p = en.lanes_p[(gu * nq + k) * ni + static_cast<std::size_t>(i)];
      it.P[a * nq + k] = p;
      const double u = three ? (p - c) / (1.0 - c) / p : 1.0;  // psi / P
      it.D[(3 * a) * nq + k] = s * xd0 * u;
      it.D[(3 * a + 1) * nq + k] = s * X[k] * u;
      it.D[(3 * a + 2) * nq + k] = three ? 1.0 / (p * (1.0 - c)) : 0.0;
    }
    for (std::size_t t = 0; t < 3; ++t)
      it.npos[3 * a + t] = louis_places(pb, en.opt, ps, g, i, static_cast<int>(t), it.pos.data() + (3 * a + t) * room,
                                        it.fac.data() + (3 * a + t) * room);
  }
  return it;
}

// Spreads the lane matrix S (3 x 3, S[ta][tb] of item a's term ta and item
// b's term tb) onto the parameters of J, times `sign`; `both`: the
// transposed element too (a pair of different items).
void spread(const ItemTables& it, std::size_t a, std::size_t b, const double (*S)[3], double sign, bool both,
            std::vector<double>& J) {
  for (std::size_t ta = 0; ta < 3; ++ta)
    for (std::size_t tb = 0; tb < 3; ++tb) {
      const double v = sign * S[ta][tb];
      if (v == 0.0) continue;
      const int na = it.npos[3 * a + ta], nb = it.npos[3 * b + tb];
      const int *pa = it.places(a, ta), *pb = it.places(b, tb);
      const double *fa = it.factors(a, ta), *fb = it.factors(b, tb);
      for (int x = 0; x < na; ++x)
        for (int y = 0; y < nb; ++y) {
          add_element(J, pa[x], pb[y], fa[x] * fb[y] * v);
          if (both) add_element(J, pb[y], pa[x], fa[x] * fb[y] * v);
        }
    }
}

// The complete-data information of item a of the group from its point
// sums R (right) and T (tried), onto out.lJ:
//   -d2/dtheta dtheta' [r ln P + (t - r) ln(1 - P)]
//     = t P (1 - P) D D'  -  (r - t P) dD/dtheta'
// (dP/dtheta' = P (1 - P) D').  With two parameters D does not depend on
// the parameters and the second term is 0.  With three, writing
// u = psi / P (so D = s dz u for the intercept and slope, dz = xd or x_q)
// and v = 1 / (P (1 - c)) (D for the asymptote), q = psi (1 - psi):
//   du/dz = s q c / P^2        (uz; du/dpsi = c / P^2)
//   du/dc = -q / P^2           (uc; dP/dc = 1 - psi)
//   dv/dz = -s q / P^2         (vz)
//   dv/dc = (P - (1 - psi)(1 - c)) / (P^2 (1 - c)^2)   (vc)
// so dD(intercept, slope)/d(intercept, slope) = s dz uz dz',
// dD(intercept, slope)/dc = s dz uc, dD(asymptote)/d(intercept, slope) =
// vz dz' and dD(asymptote)/dc = vc.
void louis_item_terms(const CalibProblem& pb, const ItemTables& it, const std::vector<int>& items, std::size_t a,
                      const double* Rg, const double* Tg, const double* X, double s, double xd0, NewtonSums& out) {
  const bool three = pb.nparm == 3;
  const int nt = three ? 3 : 2;
  const std::size_t m = it.m;
  const double c = pb.asym[static_cast<std::size_t>(items[a])];
  double H[3][3] = {};
  for (std::size_t k = 0; k < it.nq; ++k) {
    const double r = Rg[k * m + a], t = Tg[k * m + a];
    if (r == 0.0 && t == 0.0) continue;
    const double p = it.P[a * it.nq + k];
    const double d[3] = {it.d(a, 0, k), it.d(a, 1, k), it.d(a, 2, k)};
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
  spread(it, a, a, H, 1.0, false, out.lJ);
}

// Item a's share of the cross terms with its group's moments (pair at
// place mp; em their centred scores at each point): the complete-data
// information between an item and a moment is 0 (the complete-data
// likelihood parts them), so what is left is less the posterior products
// of their scores, sum_q em(q) D_a(q) (R_a(q) - P_a(q) T_a(q)), onto
// out.lC.
void louis_moment_cross(const ItemTables& it, std::size_t a, int mp, std::size_t Mm, const std::vector<double>& em,
                        const double* Rg, const double* Tg, NewtonSums& out) {
  const std::size_t m = it.m;
  for (std::size_t t = 0; t < 3; ++t) {
    double v[2] = {0.0, 0.0};
    for (std::size_t k = 0; k < it.nq; ++k) {
      const double r = Rg[k * m + a] - it.P[a * it.nq + k] * Tg[k * m + a];
      v[0] += em[2 * k] * it.d(a, t, k) * r;
      v[1] += em[2 * k + 1] * it.d(a, t, k) * r;
    }
    const int* pa = it.places(a, t);
    const double* fa = it.factors(a, t);
    for (int x = 0; x < it.npos[3 * a + t]; ++x)
      for (std::size_t u = 0; u < 2; ++u)
        out.lC[static_cast<std::size_t>(pa[x]) * Mm + 2 * static_cast<std::size_t>(mp) + u] -= fa[x] * v[u];
  }
}

// Item a's share of the weights' information across the items (the
// group's weights from place `base` of H): less the posterior sums of its
// scores at each point k, D_a(k) (R_a(k) - P_a(k) T_a(k)), onto out.wC.
void louis_weight_cross(const ItemTables& it, std::size_t a, std::size_t base, std::size_t H, const double* Rg,
                        const double* Tg, NewtonSums& out) {
  const std::size_t m = it.m;
  for (std::size_t t = 0; t < 3; ++t) {
    const int* pa = it.places(a, t);
    const double* fa = it.factors(a, t);
    for (int x = 0; x < it.npos[3 * a + t]; ++x) {
      double* c = out.wC.data() + static_cast<std::size_t>(pa[x]) * H + base;
      for (std::size_t k = 0; k < it.nq; ++k)
        c[k] -= fa[x] * it.d(a, t, k) * (Rg[k * m + a] - it.P[a * it.nq + k] * Tg[k * m + a]);
    }
  }
}

// The pair of items a and b (b <= a) of the group: less the posterior
// products of their scores, sum_q M_ab(q) D_a(q) D_b(q)' with M_ab the
// posterior sums of e_a e_b, onto out.lJ.
void louis_pair_terms(const CalibProblem& pb, const ItemTables& it, std::size_t a, std::size_t b, const double* Mg,
                      NewtonSums& out) {
  const int nt = pb.nparm == 3 ? 3 : 2;
  const std::size_t npair = it.m * (it.m + 1) / 2;
  double S[3][3] = {};
  for (std::size_t k = 0; k < it.nq; ++k) {
    const double e = Mg[k * npair + a * (a + 1) / 2 + b];
    if (e == 0.0) continue;
    for (int x = 0; x < nt; ++x) {
      const double ex = e * it.d(a, static_cast<std::size_t>(x), k);
      for (int y = 0; y < nt; ++y) S[x][y] += ex * it.d(b, static_cast<std::size_t>(y), k);
    }
  }
  spread(it, a, b, S, -1.0, a != b, out.lJ);
}

}  // namespace

void louis_flush(const Engine& en, const NewtonPass& ps, const LouisItems& lv, LouisScratch& ls, NewtonSums& out) {
  const CalibProblem& pb = en.pb;
  const std::size_t nq = static_cast<std::size_t>(pb.nqpt);
  const double s = en.opt.metric == Metric::Normal ? 1.7 : 1.0;
  const MomentTerms& mom = ps.mom;
  const std::size_t Mm = static_cast<std::size_t>(mom.M);
  for (int g = 0; g < pb.ngroup; ++g) {
    const auto gu = static_cast<std::size_t>(g);
    const std::vector<int>& items = lv.items[gu];
    const double* X = pb.X.data() + nq * gu;
    const double xd0 = pb.model == kDrift ? 1.0 : pb.design[static_cast<std::size_t>(pb.ngroup) * gu];
    const int mp = mom.M > 0 ? mom.place[gu] : -1;
    const std::vector<double> em = louis_moment_terms(pb, mom, g, mp, out);
    if (items.empty()) continue;
    const ItemTables it = item_tables(en, ps, items, g, s, xd0);
    const double* Rg = ls.R.data() + lv.roff[gu];
    const double* Tg = ls.T.data() + lv.roff[gu];
    const double* Mg = ls.M.data() + lv.moff[gu];
    // Item by item: its own terms, its cross terms with the moments, and
    // its pairs with the items before it (the order of the sums fixed).
    for (std::size_t a = 0; a < it.m; ++a) {
      louis_item_terms(pb, it, items, a, Rg, Tg, X, s, xd0, out);
      if (mp >= 0) louis_moment_cross(it, a, mp, Mm, em, Rg, Tg, out);
      if (ps.weights)
        louis_weight_cross(it, a, ps.weights->place(g, 0), static_cast<std::size_t>(ps.weights->H), Rg, Tg, out);
      for (std::size_t b = 0; b <= a; ++b) louis_pair_terms(pb, it, a, b, Mg, out);
    }
  }
  std::fill(ls.R.begin(), ls.R.end(), 0.0);
  std::fill(ls.T.begin(), ls.T.end(), 0.0);
  std::fill(ls.M.begin(), ls.M.end(), 0.0);
}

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

namespace {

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

}  // namespace

std::vector<double> whole_information(const std::vector<double>& J, int Np, const std::vector<double>& Dm,
                                      const std::vector<double>& Cm, int M) {
  const auto Npu = static_cast<std::size_t>(Np), Mu = static_cast<std::size_t>(M);
  const std::size_t n = Npu + Mu;
  std::vector<double> a(n * n, 0.0);
  for (std::size_t p = 0; p < Npu; ++p)
    for (std::size_t q = 0; q <= p; ++q)
      a[p * n + q] = a[q * n + p] = J[packed(static_cast<int>(p) + 1, static_cast<int>(q) + 1)];
  for (std::size_t m = 0; m < Mu; ++m) {
    for (std::size_t p = 0; p < Npu; ++p) a[(Npu + m) * n + p] = a[p * n + Npu + m] = Cm[(p + 1) * Mu + m];
    for (std::size_t b = 0; b < Mu; ++b) a[(Npu + m) * n + Npu + b] = Dm[m * Mu + b];
  }
  return a;
}

void observed_information(const Engine& en, const Layout& lay, std::vector<double>& J, const NewtonSums& sums,
                          std::vector<double>& Dm, std::vector<double>& Cm) {
  for (std::size_t k = 0; k < J.size(); ++k) J[k] += sums.lJ[k];
  floating_slope_terms(en.opt, en.pb, lay, J);
  Dm = sums.mD;
  Cm = sums.mC;
  for (std::size_t k = 0; k < Dm.size(); ++k) Dm[k] += sums.lD[k];
  for (std::size_t k = 0; k < Cm.size(); ++k) Cm[k] += sums.lC[k];
}

namespace {

// The parameters beside the items in an observed step: the groups'
// moments or their histogram weights, with their gradient, information,
// information across the items and the held ones.
struct LatentBlock {
  std::vector<double> g, D, C;
  std::vector<uint8_t> held;
  std::size_t size() const { return held.size(); }
};

// The block's solution beside the items' change `step0` (J^-1 G), V = J^-1 C
// per parameter of the block: with `at` (the histograms' weights), a weight
// whose change is beyond its bounds takes the bound (-1, to nothing, below;
// above kSearch.weight_rise, or its `rise` where given), and the others
// their solution given it (a few rounds; the active set of a step on
// weights that may not fall below nothing).  Empty when the system has no
// positive pivots.
MomentSolution bounded_solve(Engine& en, const std::vector<std::vector<double>>& V, const LatentBlock& blk,
                             const std::vector<double>& step0, std::vector<double>* at,
                             const std::vector<double>& rise) {
  const std::size_t Mu = blk.size();
  MomentSolution sol =
      latent_solve(en, V, blk.g, blk.D, blk.C, blk.held, 1.0, step0, at ? *at : std::vector<double>{});
  for (int round = 0; round < kSearch.active_set_rounds && at && !sol.dm.empty(); ++round) {
    bool more = false;
    for (std::size_t m = 0; m < Mu; ++m) {
      if (blk.held[m] || (*at)[m] != 0.0) continue;
      const double d = sol.dm[m], most = rise.empty() ? kSearch.weight_rise : rise[m];
      if (d < -1.0 || d > most) {
        (*at)[m] = d < -1.0 ? -1.0 : most;
        more = true;
      }
    }
    if (!more) break;
    sol = latent_solve(en, V, blk.g, blk.D, blk.C, blk.held, 1.0, step0, *at);
  }
  return sol;
}

// The step on the items' observed information J (inverted into the
// system) and the block: false, with nothing changed, where the whole
// information is not positive definite or the block's solution
// (bounded_solve) has no positive pivots.  `V` receives J^-1 C.
bool block_step(Engine& en, NewtonSystem& sys, std::vector<double> J, const LatentBlock& blk,
                std::vector<double>& step, MomentSolution& sol, std::vector<std::vector<double>>& V,
                std::vector<double>* at = nullptr, const std::vector<double>& rise = {}) {
  const int Np = sys.lay.Np;
  const auto Npu = static_cast<std::size_t>(Np), Mu = blk.size();
  const std::size_t n = Npu + Mu;
  add_sums_penalty(sys, J);
  std::vector<double> a = whole_information(J, Np, blk.D, blk.C, static_cast<int>(Mu));
  // A held parameter: a unit row, out of the test.
  for (std::size_t m = 0; m < Mu; ++m) {
    if (!blk.held[m]) continue;
    for (std::size_t p = 0; p < n; ++p) a[(Npu + m) * n + p] = a[p * n + Npu + m] = 0.0;
    a[(Npu + m) * n + Npu + m] = 1.0;
  }
  if (!all_numbers(a) || !positive_definite(a, n, kSearch.least_pivot)) return false;
  // Positive definite: the first pivot is positive, and the inversion
  // does not stop.
  double det = 0.0;
  std::vector<double> wv(Npu + 1, 0.0);
  common::INVS(J, Np, det, wv, en.report);
  std::vector<double> products = std::exchange(sys.inverse, std::move(J));
  hold_term_sums(sys);
  step = newton_change(sys, sys.G);
  if (Mu == 0) return true;
  V = beside_columns(sys, blk.C, static_cast<int>(Mu));
  sol = bounded_solve(en, V, blk, step, at, rise);
  if (sol.dm.empty()) {
    sys.inverse = std::move(products);
    return false;
  }
  return true;
}

// The items' change step0 less what the block's change sol.dm takes with
// it (sol.V), into out with the weights' change, their gradient and those
// that go to nothing (at -1).
void weights_change(const std::vector<double>& step0, MomentSolution sol, const LatentBlock& blk,
                    const std::vector<double>& at, ObservedChange& out) {
  const std::size_t Mu = blk.size();
  out.step = step0;
  for (std::size_t m = 0; m < Mu; ++m)
    for (std::size_t p = 1; p < out.step.size(); ++p) out.step[p] -= sol.V[m][p] * sol.dm[m];
  out.dm.clear();
  out.dw = std::move(sol.dm);
  out.gw = blk.g;
  out.to_nothing.assign(Mu, 0);
  for (std::size_t m = 0; m < Mu; ++m) out.to_nothing[m] = at[m] == -1.0 ? 1 : 0;
  // The active set sets a weight at its rise bound to that bound itself
  // (bounded_solve).
  out.to_rise.assign(Mu, 0);
  for (std::size_t m = 0; m < Mu; ++m)
    out.to_rise[m] = at[m] > 0.0 && at[m] == (out.rise.empty() ? kSearch.weight_rise : out.rise[m]) ? 1 : 0;
}

// The weights' block with the damping of `radius` on its diagonal.
LatentBlock damped_block(const WeightResolve& r, double radius) {
  LatentBlock blk{r.g, r.D, r.C, r.held};
  const std::size_t H = r.g.size();
  const double lambda = weight_damping(radius);
  for (std::size_t m = 0; m < H; ++m) blk.D[m * H + m] += lambda * r.em[m];
  return blk;
}

// The observed step of the items and the histograms' weights: the weights'
// system at the radius out.radius (halved, which doubles the damping,
// until the whole information is positive definite, as a step that rises
// is shortened: search_step), the active set (weight_active_set), and the
// step (weights_change); out.resolve keeps what solves the step again at
// another radius.  False when no radius down to the least (the damping
// kSearch.most_damping) gives a positive definite information.
// Where the histogram of group wt.scale_ref sets the scale, the priors on
// the items move with its weights (ScalePull): by weight k's relative
// change u_k its mean m moves by A_k (x_k - m) and l = ln s by
// A_k ((x_k - m)^2 - v) / (2 s^2) (v its raw variance, s^2 = v - h^2/12),
// and the priors' terms by l and m join the weights' gradient, information
// and information across the items along those.  On the scale of all
// groups together (wt.scale_ref 0: the groups' weights in proportion w_g
// to their sizes, m and v their mixture's) the weight k of group g, its
// own weights' mean m_g and mean square c_g about m, moves m by
// w_g A_gk (x_gk - m_g) and l by w_g A_gk ((x_gk - m)^2 - c_g) / (2 s^2).  The second derivatives
// of m and l, times the priors' gradient R_m and R_l by them, join too:
// with the likelihood's own terms in its gradient g, g A' + A g', which the
// step leaves out, at the maximum (where g is less the priors' pull) they
// leave R_l (dm dm' / s^2 + 2 dl dl'), the curvature of the direction along
// which the points and the items move together, which the likelihood
// hardly sees.  Under DIF each other group g's weights move its own mean
// by A_gk (x_gk - m_g), which hold_dif_means takes back by moving its
// points and intercepts (ScalePull's direction of that group).
void add_scale_pull(const CalibProblem& pb, const WeightTerms& wt, const NewtonSystem& sys, WeightSystem& ws) {
  if (wt.scale_ref < 0) return;
  const std::size_t nq = static_cast<std::size_t>(pb.nqpt), H = static_cast<std::size_t>(wt.H);
  // The groups of the scale, each with its share w_g.
  std::vector<double> w(static_cast<std::size_t>(pb.ngroup), 0.0);
  double total = 0.0;
  for (int g = 0; g < pb.ngroup; ++g)
    if (wt.scale_ref == 0 || g == wt.scale_ref - 1)
      total += w[static_cast<std::size_t>(g)] = wt.scale_ref == 0 ? pb.group_count[static_cast<std::size_t>(g)] : 1.0;
  if (!(total > 0.0)) return;
  double m = 0.0, v = 0.0;
  for (int g = 0; g < pb.ngroup; ++g) {
    double& wg = w[static_cast<std::size_t>(g)];
    wg /= total;
    const std::span<const double> a = pb.col(pb.A, g), x = pb.col(pb.X, g);
    for (std::size_t k = 0; k < nq && wg > 0.0; ++k) m += wg * a[k] * x[k];
  }
  for (int g = 0; g < pb.ngroup; ++g) {
    const std::span<const double> a = pb.col(pb.A, g), x = pb.col(pb.X, g);
    for (std::size_t k = 0; k < nq && w[static_cast<std::size_t>(g)] > 0.0; ++k)
      v += w[static_cast<std::size_t>(g)] * a[k] * (x[k] - m) * (x[k] - m);
  }
  const std::span<const double> x0 = pb.col(pb.X, std::max(wt.scale_ref, 1) - 1);
  const double h = nq > 1 ? (x0[nq - 1] - x0[0]) / static_cast<double>(nq - 1) : 0.0, s2 = v - h * h / 12.0;
  if (!(s2 > 0.0) || !std::isfinite(s2)) return;
  const ScalePull sp = scale_pull(sys, wt.scale_ref, std::sqrt(v));
  // Each direction's change by every weight (dc[direction]: l, m, then
  // the DIF groups' own means), 0 elsewhere.
  const auto r = static_cast<std::size_t>(sp.r);
  std::vector<std::vector<double>> dc(r, std::vector<double>(H, 0.0));
  std::vector<double>&dl = dc[ScalePull::kScaleL], &dm = dc[ScalePull::kScaleM];
  std::vector<std::size_t> on;
  for (int g = 0; g < pb.ngroup; ++g) {
    const double wg = w[static_cast<std::size_t>(g)];
    const bool own = sp.r > ScalePull::kGroupMean && !(wg > 0.0);
    if (!(wg > 0.0) && !own) continue;
    const std::span<const double> a = pb.col(pb.A, g), x = pb.col(pb.X, g);
    double mg = 0.0, cg = 0.0;
    for (std::size_t k = 0; k < nq; ++k) {
      mg += a[k] * x[k];
      cg += a[k] * (x[k] - m) * (x[k] - m);
    }
    for (std::size_t k = 0; k < nq; ++k) {
      const std::size_t q = wt.place(g, static_cast<int>(k));
      if (own) {
        dc[static_cast<std::size_t>(ScalePull::kGroupMean + g)][q] = a[k] * (x[k] - mg);
      } else {
        dm[q] = wg * a[k] * (x[k] - mg);
        dl[q] = wg * a[k] * ((x[k] - m) * (x[k] - m) - cg) / (2.0 * s2);
      }
      on.push_back(q);
    }
  }
  const int L = ScalePull::kScaleL, M = ScalePull::kScaleM;
  for (const std::size_t q : on) {
    ws.g[q] += sp.grad[L] * dl[q] + sp.grad[M] * dm[q];
    for (const std::size_t u : on)
      ws.D[q * H + u] += sp.at(L, L) * dl[q] * dl[u] + sp.at(L, M) * (dl[q] * dm[u] + dm[q] * dl[u]) +
                         sp.at(M, M) * dm[q] * dm[u] + sp.grad[L] * (dm[q] * dm[u] / s2 + 2.0 * dl[q] * dl[u]);
    for (std::size_t p = 1; p < sp.cross[L].size(); ++p)
      ws.C[p * H + q] += sp.cross[L][p] * dl[q] + sp.cross[M][p] * dm[q];
  }
  // The DIF groups' own means: their terms, with each other and with l, m.
  if (r == static_cast<std::size_t>(ScalePull::kGroupMean)) return;
  const auto first = static_cast<std::size_t>(ScalePull::kGroupMean);
  for (const std::size_t q : on) {
    for (std::size_t d = first; d < r; ++d) ws.g[q] += sp.grad[d] * dc[d][q];
    for (const std::size_t u : on) {
      double v2 = 0.0;
      for (std::size_t d = 0; d < r; ++d)
        for (std::size_t e = d < first ? first : 0; e < r; ++e) v2 += sp.info[d * r + e] * dc[d][q] * dc[e][u];
      ws.D[q * H + u] += v2;
    }
    for (std::size_t p = 1; p < sp.cross[0].size(); ++p)
      for (std::size_t d = first; d < r; ++d) ws.C[p * H + q] += sp.cross[d][p] * dc[d][q];
  }
}

bool weights_observed_step(Engine& en, NewtonSystem& sys, const std::vector<double>& J, const NewtonSums& sums,
                           const WeightTerms& wt, ObservedChange& out) {
  WeightSystem ws = weight_system(en.pb, wt, sums);
  add_scale_pull(en.pb, wt, sys, ws);
  auto r = std::make_shared<WeightResolve>();
  weight_active_set(wt, ws, r->held, r->start);
  const PointMove move = best_point_move(wt, ws);
  out.point_gain = move.gain;
  if (out.point_move && move.at < r->held.size()) {
    r->held[move.at] = 0;
    r->start[move.at] = move.change;
  }
  r->g = std::move(ws.g);
  r->D = std::move(ws.D);
  r->C = std::move(ws.C);
  r->em = std::move(ws.em);
  r->rise = out.rise;
  MomentSolution sol;
  std::vector<double> at;
  bool done = false;
  for (double radius = out.radius; !done && weight_damping(radius) <= kSearch.most_damping;
       radius = shorter(radius)) {
    out.radius = radius;
    at = r->start;
    done = block_step(en, sys, J, damped_block(*r, radius), r->step0, sol, r->V, &at, out.rise);
  }
  if (!done) return false;
  weights_change(r->step0, std::move(sol), damped_block(*r, out.radius), at, out);
  out.resolve = std::move(r);
  return true;
}

}  // namespace

bool observed_step(Engine& en, const std::vector<int>& moment_groups, NewtonSystem& sys, const NewtonSums& sums,
                   const MomentTerms& mom, const WeightTerms& wt, double h, ObservedChange& out) {
  const auto Npu = static_cast<std::size_t>(sys.lay.Np);
  std::vector<double> J = sys.info;
  LatentBlock blk;
  observed_information(en, sys.lay, J, sums, blk.D, blk.C);
  sys.pivot_fixed(J);
  blk.g = sums.mG;
  blk.held = mom.held;
  // Far from the maximum the weights' information need not be positive
  // definite: the items then step alone beside the histograms as they
  // stand.
  if (mom.M == 0 && wt.H > 0 && weights_observed_step(en, sys, J, sums, wt, out)) {
    out.J = J;
    out.D = out.resolve->D;
    out.C = out.resolve->C;
    return true;
  }
  std::vector<double> change;
  MomentSolution sol;
  std::vector<std::vector<double>> V;
  if (!block_step(en, sys, J, blk, change, sol, V)) return false;
  const std::size_t Mu = blk.size();
  if (Mu > 0) {
    hold_moments(en.pb, moment_groups, h, sol, [&](const std::vector<double>& at) {
      return latent_solve(en, sol.V, blk.g, blk.D, blk.C, blk.held, 1.0, change, at);
    });
    for (std::size_t m = 0; m < Mu; ++m)
      for (std::size_t p = 1; p <= Npu; ++p) change[p] -= sol.V[m][p] * sol.dm[m];
  }
  out.step = std::move(change);
  out.dm = std::move(sol.dm);
  out.dw.clear();
  out.gw.clear();
  out.J = std::move(J);
  out.D = std::move(blk.D);
  out.C = std::move(blk.C);
  return true;
}

bool resolve_weights(Engine& en, const WeightResolve& r, double radius, ObservedChange& out) {
  const LatentBlock blk = damped_block(r, radius);
  std::vector<double> at = r.start;
  MomentSolution sol = bounded_solve(en, r.V, blk, r.step0, &at, r.rise);
  if (sol.dm.empty()) return false;
  out.radius = radius;
  out.rise = r.rise;
  weights_change(r.step0, std::move(sol), blk, at, out);
  return true;
}

}  // namespace kvq::p2::newton_parts
