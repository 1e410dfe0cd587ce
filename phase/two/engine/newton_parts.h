// The parts of the Newton pass that the pass itself (newton.cpp) and the
// observed information of its step (louis.cpp) share: where the parameters
// sit, the groups' moments among them, what a pass fixes, its sums, the
// item lanes, and the Newton system with its information and inverse.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/numerics/matrix.h"
#include "two/engine/bounds.h"
#include "two/engine/engine.h"

namespace kvq::p2::newton_parts {

// Where every item's parameters sit in the joint parameter vector.
struct Layout {
  int np = 0;                 // parameters per item besides extra intercepts
  std::vector<int> n, K, off; // intercept parameters, parameters, offset (per main item)
  int N = 0;                  // item parameters
  bool common = false;        // one common parameter at N + 1
  int Np = 0;                 // N plus the common parameter
  int kmax = 0;
};

Layout newton_layout(const CalibOptions& opt, const CalibProblem& pb);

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
  // the step takes its S.D. alone; but not where a fixed item, with one
  // intercept in every group, places the groups (held_mean empty).
  std::vector<uint8_t> held;
};

// The moments' terms of the groups with a place in `moment_groups`
// (empty: none), the S.D. of group `held_sd` (newton_held_sd) held.
MomentTerms moment_terms(const CalibProblem& pb, const std::vector<int>& moment_groups, int held_sd);

// The groups' estimated histograms as parameters of the step: the log
// weight of every point of every group, group g's point k at place
// g nqpt + k.  The weights are A(k) = exp(eta_k) / sum_l exp(eta_l), so an
// examinee's complete-data score by eta_k is 1{q = k} - A(k), a function
// of the point alone (as the moments' are), and its complete-data
// information diag(A) - A A' does not depend on the point at all.  Adding a
// constant to every eta of a group leaves its weights as they are: the
// point of the group's largest weight is held, and so is a point whose
// weight is next to nothing (its examinees' posteriors add nothing there,
// and its log weight would go on falling by about 1 a step without
// changing the likelihood).
struct WeightTerms {
  int H = 0;                  // parameters: the groups times the points
  int nq = 0;
  std::vector<uint8_t> held;  // per parameter
  std::vector<double> A;      // the weights as the pass found them
  // Whether the pass weighs moves of weight to one point (NewtonSums::
  // wMove): the passes over every point, where the cycles give their
  // verdict.
  bool moves = false;
  // The group whose histogram the step holds at the scale's mean and S.D.
  // (held_scale_group, 1-based; 0 all groups together), -1 for none.
  int scale_ref = -1;
  std::size_t place(int g, int k) const { return static_cast<std::size_t>(g * nq + k); }
};

// The shares of a group's weight that a move of weight to one point is
// weighed at (PointMove): 2^-1 down to 2^-kMoveShares (move_shares,
// newton_search.h: a move of less gains less than the verdict allows).
inline constexpr int kMoveShares = move_shares;
inline double move_share(int s) { return std::ldexp(1.0, -(s + 1)); }

// The weights' terms of every group (none unless `on`).
WeightTerms weight_terms(const CalibProblem& pb, bool on);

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
  // The groups' histogram weights among the parameters (with `louis` and
  // the joint matrix only), or none.
  const WeightTerms* weights = nullptr;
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
        lD(ps.louis ? mD.size() : 0, 0.0),
        wQ(ps.weights ? static_cast<std::size_t>(ps.weights->H) * static_cast<std::size_t>(ps.weights->nq) : 0, 0.0),
        wC(ps.weights ? (static_cast<std::size_t>(ps.lay.Np) + 1) * static_cast<std::size_t>(ps.weights->H) : 0,
           0.0),
        wMove(ps.weights && ps.weights->moves ? static_cast<std::size_t>(ps.weights->H) * kMoveShares : 0, 0.0) {}
  std::vector<double> P, G, blocks, joint;
  // The moments' gradient, their information (M x M) and their cross
  // products with the item parameters (place p, moment m at p M + m).
  std::vector<double> mG, mD, mC;
  // What the observed information adds to the joint matrix, to mC and to
  // mD: the complete-data information less the posterior products of the
  // complete-data scores (louis_flush).
  std::vector<double> lJ, lC, lD;
  // The histogram weights (WeightTerms): per group the posterior products
  // sum_i w_i p_i(k) p_i(l) (nqpt x nqpt, group g's at g nqpt nqpt), and
  // the weights' information across the item parameters (place p, weight
  // m at p H + m): sum_i w_i p_i(k) s_i, less the posterior sums of the
  // items' scores at point k (louis_flush).
  std::vector<double> wQ, wC;
  // Per weight m and share s (m kMoveShares + s): sum_i w_i of
  // ln(1 + a (r_i - 1)) - ln(1 - a), a = 2^-(s+1), r_i his posterior over
  // prior at the point, over the examinees whose points take it.
  std::vector<double> wMove;
  double scal = 0.0, ll = 0.0;
};

// The places of a row of item lanes: the main items rounded up to 8.
inline std::size_t lane_places(const CalibProblem& pb) { return (static_cast<std::size_t>(pb.nmain) + 7) / 8 * 8; }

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
inline int lane_terms(const CalibProblem& pb, const NewtonPass& ps, int g, int i, int a, int* pos, double* f) {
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


// The Newton system of one step: the gradient (1-based, G[0] unused), the
// information the pass formed and, once inverted, its inverse (each one
// block per item, item i's at bsz * i, or one joint matrix, packed), and
// the common parameter's information when it is stepped alone.
struct NewtonSystem {
  const CalibOptions& opt;
  const CalibProblem& pb;
  Layout lay;
  bool full = false;
  std::size_t bsz = 0;  // places of one item block
  std::vector<double> G;
  // The information (with the priors), and its inverse after the inversion
  // (damped, or with a ridge, and the fixed items' parameters pivoted out).
  std::vector<double> info, inverse;
  double scal = 0.0;
  bool anyfixed = false;
  // The final pass with the groups' moments: V = B^-1 C (one column of
  // Np + 1 places per moment) and the moments' covariance (D - C' V)^-1
  // (packed); the items' covariance is B^-1 + V (D - C' V)^-1 V'.
  std::vector<std::vector<double>> mom_v;
  std::vector<double> mom_cov;
  // Under DRIFT with the groups' means in the step, or where the centring
  // does not move the groups' points, the places (1-based) of each drift
  // term of power 1 and up of every stepped item, one list a term: the step
  // keeps each list's sum (term_sums).
  std::vector<std::vector<int>> sums_held;
  // With item blocks, the step's correction that keeps those sums
  // (hold_term_sums): W = M^-1 E column by column and (E' W)^-1 (m x m).
  std::vector<std::vector<double>> held_w;
  std::vector<double> held_q;

  // `coupled`: the step's parameters are coupled across the items (the
  // groups' moments among them, held histograms, the observed
  // information), which the item blocks alone cannot see: the step then
  // takes the joint matrix whatever the test's length (up to kSearch.joint_limit
  // parameters).
  NewtonSystem(const CalibOptions& o, const CalibProblem& p, bool coupled)
      : opt(o), pb(p), lay(newton_layout(o, p)),
        full(p.nmain < o.nfull || (coupled && lay.Np <= kSearch.joint_limit)) {
    bsz = static_cast<std::size_t>(lay.kmax) * (lay.kmax + 1) / 2;
    for (int i = 0; i < pb.nmain; ++i) anyfixed = anyfixed || pb.fixed[static_cast<std::size_t>(i)];
  }
  // The item has parameters of its own to step.
  bool active(int i) const {
    return pb.calibrated[static_cast<std::size_t>(i)] && !pb.fixed[static_cast<std::size_t>(i)];
  }
  int K(int i) const { return lay.K[static_cast<std::size_t>(i)]; }
  int off(int i) const { return lay.off[static_cast<std::size_t>(i)]; }
  // Item i's block of the item blocks m (info or inverse).
  std::span<double> block(std::vector<double>& m, int i) const {
    return std::span<double>(m.data() + bsz * static_cast<std::size_t>(i),
                             static_cast<std::size_t>(K(i)) * (K(i) + 1) / 2);
  }
  std::span<const double> block(const std::vector<double>& m, int i) const {
    return std::span<const double>(m.data() + bsz * static_cast<std::size_t>(i),
                                   static_cast<std::size_t>(K(i)) * (K(i) + 1) / 2);
  }
  // Element (p, q) of item i's parameters (1-based) in the inverse.
  double inverse_at(int i, int p, int q) const {
    if (full) return inverse[packed(off(i) + p, off(i) + q)];
    return inverse[bsz * static_cast<std::size_t>(i) + packed(p, q)];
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
  double cov(int i, int p, int q) const { return inverse_at(i, p, q) + moment_share(off(i) + p, off(i) + q); }
  // Adds v to the diagonal element of item i's parameter p in the
  // information.
  void add_diag(int i, int p, double v) {
    if (full)
      info[packed(off(i) + p, off(i) + p)] += v;
    else
      block(info, i)[packed(p, p)] += v;
  }
  // Adds v to the information across places p and q of item i.
  void add_cross(int i, int p, int q, double v) {
    if (full)
      info[packed(off(i) + p, off(i) + q)] += v;
    else
      block(info, i)[packed(p, q)] += v;
  }
  // Adds (f - 1) times each parameter's scale (1-based, as the step's
  // places) to the diagonal of m (info or inverse, as the information's
  // shape): the damping that multiplied the diagonal by f where each scale
  // is the diagonal itself.
  void damp_diag(std::vector<double>& m, const std::vector<double>& scale, double f) const {
    auto at = [&](int p) { return (f - 1.0) * scale[static_cast<std::size_t>(p)]; };
    if (full) {
      for (int p = 1; p <= lay.Np; ++p) m[packed(p, p)] += at(p);
      return;
    }
    for (int i = 0; i < pb.nmain; ++i) {
      if (!active(i)) continue;
      std::span<double> B = block(m, i);
      for (int p = 1; p <= K(i); ++p) B[packed(p, p)] += at(off(i) + p);
    }
  }
  // The parameters of fixed items get a unit pivot in the joint matrix J
  // and no gradient.
  void pivot_fixed(std::vector<double>& J) {
    if (!anyfixed) return;
    for (int i = 0; i < pb.nmain; ++i) {
      if (!pb.fixed[static_cast<std::size_t>(i)]) continue;
      for (int p = 1; p <= K(i); ++p) {
        G[static_cast<std::size_t>(off(i) + p)] = 0.0;
        PIVROW(J, 1.0, off(i) + p);
      }
    }
  }
  void trace(const Engine& en, const char* name, std::span<const double> m, int rows, int cols, int mode) const {
    en.trace("DIAGPR", {rows, cols, mode}, std::vector<double>(m.begin(), m.end()), name);
  }
  void trace_inverses(const Engine& en) const {
    if (full) {
      trace(en, "COVARNCE", inverse, lay.Np, lay.Np, common::kSymmetricMode);
      return;
    }
    for (int i = 0; i < pb.nmain; ++i)
      if (active(i)) trace(en, "A(ITM)-1", block(inverse, i), K(i), K(i), common::kSymmetricMode);
  }
};

// The quadratic model of a Newton step on the change it makes
// (StepModel::fall): the penalised log L's gradient and the undamped
// information the step was solved with, of the items (`info`, the joint
// matrix packed or one block per item, with the common parameter's `scal`
// beside the blocks) and of the parameters beside them (the groups'
// moments or the histograms' log weights: gradient `gb`, information D,
// M x M, and C across the items, place p and parameter m at p M + m); and
// the change as taken, the items' `s` (1-based, Np + 1 places) and the
// others' `b`.
struct StepQuadratic {
  bool full = false;
  int Np = 0;
  std::size_t bsz = 0;
  std::vector<int> off, K;  // per main item (K 0: not stepped)
  std::vector<double> info, G;
  double scal = 0.0;
  bool common = false;
  std::size_t M = 0;
  std::vector<double> gb, D, C;
  std::vector<double> s, b;
  // g't and t'It at t: each item's places at item_f of the change (empty:
  // `share`), the common parameter and the others at `share`.
  StepModel::Terms terms(double share, const std::vector<double>& item_f) const;
};

// What a pass of the cycles keeps for the last pass (NewtonStep::sums):
// its system with the gradient and the information (the priors added, not
// yet inverted), the groups' posterior sums (not yet normalised), the item
// group maps, -2 log L and the priors' value.
struct PassKept {
  NewtonSystem sys;
  std::vector<double> P;
  std::vector<int> igmap, jmap;
  double m2ll = 0.0, log_prior = 0.0;
  bool priors = false;
};

// Under DRIFT a group's mean and the drift terms trade off: moving term k
// (k >= 2) of every item by a_j c, its constant term by a_j c t_r^(k-1) and
// each group's mean by c (t_g^(k-1) - t_r^(k-1)) (r the group held where it
// is) leaves every examinee's likelihood as it was, but for the points'
// spacing, which the curves on fixed points see.  With the groups' means
// in the step the information is singular along that line, or nearly, and
// of either sign.  The centring holds each term's sum over the items at
// nothing (centre_drift_terms), and so does the step: it is the Newton step
// of the likelihood on that plane, on which the information is positive
// definite.  The places of each term in the joint matrix (none but with
// the joint matrix, DRIFT and the moments).
// Where the centring moves no points (the groups' distributions fixed or
// given: `points_move` false) it is no move along such a line but a
// constraint of the model, E' d = 0, and the step keeps it too, with the
// joint matrix or with item blocks.
std::vector<std::vector<int>> term_sums(const CalibProblem& pb, const Layout& lay, bool full, int moments,
                                        bool points_move = true);
// A matrix J (packed, the items' information) with lambda E E' added, E
// the lists of sys.sums_held as columns and lambda the mean of J's
// diagonal: positive definite wherever J is on the plane E' d = 0, as the
// test of the whole information asks.  Nothing without lists.
void add_sums_penalty(const NewtonSystem& sys, std::vector<double>& J);
// The inverse M^-1 of the items' information M (packed, in sys) made the
// inverse on the plane E' d = 0: M^-1 - M^-1 E (E' M^-1 E)^-1 E' M^-1,
// which solves every right side r as max r'd - d'M d / 2 on the plane (the
// same whatever multiple of E E' M holds).  With item blocks the inverse
// stays as it is and newton_change corrects each change r by -W Q^-1 E' r
// (held_w, held_q).  The groups' moments then join
// as without the lists, and every item change B^-1 (G - C dm) keeps the
// sums, whatever dm's bounds take.  Nothing without lists, or where E' M^-1
// E has no inverse.
void hold_term_sums(NewtonSystem& sys);

// The change: the inverse times the gradient G (1-based, step[0] unused).
std::vector<double> newton_change(const NewtonSystem& sys, const std::vector<double>& G);

// A step that would take an item's slope or lower asymptote past a bound
// is held within it (bounds.h): that parameter takes the bound's change and
// the item's other parameters (and the rest of the step) the change the
// system gives with it held, Newton's step on the face of the bound; the
// step search's rule then decides as for any step.  BoundHold keeps the
// inverse's columns at the parameters that may pass a bound (an asymptote
// on a bound, or a slope or asymptote that the step the pass formed takes
// past one), so that a step formed again from the same pass (the
// histograms' at another radius) is held alike.
struct BoundHold {
  std::vector<int> item, place;            // the item and the parameter's place (1-based)
  std::vector<uint8_t> slope;              // 1: the slope, 0: the asymptote
  std::vector<ParamBounds> bound;          // its bounds
  std::vector<std::vector<double>> col;    // the inverse's column there (Np + 1 places)
  bool zero = false;                       // the asymptote's bound 0 is reached (zero_face)
};
// `every`: every slope and asymptote (the common parameter) is a
// candidate, not only those `step` takes past a bound: a step solved again
// from the same pass at another radius (the histograms' weights) holds its
// own with the same inverse (take_weights_step).
BoundHold bound_hold(const NewtonSystem& sys, const std::vector<double>& step, bool every = false);
// Holds `step` (1-based) within the bounds of `hold`'s parameters, the rest
// of the step as the system gives it with those held (hold_within_bounds).
void hold_at_bound(const BoundHold& hold, const CalibProblem& pb, std::vector<double>& step);

// The step limits of each group's change of mean and S.D. (dm, by the
// groups' places in `moment_groups`): at most h each; and the S.D.'s bound
// (sd_bounds) for a change no solve held.
void moment_bounds(const CalibProblem& pb, const std::vector<int>& moment_groups, std::vector<double>& dm, double h);

// The moments' change dm of the system with the moments' information Dm
// and their cross information Cm with the items, and V = B^-1 Cm column by
// column; no dm when the system has no positive pivots.
struct MomentSolution {
  std::vector<double> dm;
  std::vector<std::vector<double>> V;
};
MomentSolution moment_solve(Engine& en, const NewtonSystem& sys, const NewtonSums& sums, const std::vector<double>& Dm,
                            const std::vector<double>& Cm, const MomentTerms& mom, double factor,
                            const std::vector<double>& step);
// The same for any parameters beside the items: their gradient gm, their
// information Dm (M x M) and Cm across the items, the held ones; with `at`,
// the parameters with a change there other than 0 take that change, the
// others the solution given it.
MomentSolution latent_solve(Engine& en, const NewtonSystem& sys, const std::vector<double>& gm,
                            const std::vector<double>& Dm, const std::vector<double>& Cm,
                            const std::vector<uint8_t>& held, double factor, const std::vector<double>& step,
                            const std::vector<double>& at = {});
// The same with V = B^-1 Cm given (beside_columns); `step` has Np + 1
// places.
MomentSolution latent_solve(Engine& en, std::vector<std::vector<double>> V, const std::vector<double>& gm,
                            const std::vector<double>& Dm, const std::vector<double>& Cm,
                            const std::vector<uint8_t>& held, double factor, const std::vector<double>& step,
                            const std::vector<double>& at = {});
// The priors on the items where a histogram sets the scale: they weigh
// the items as they stand on the scale whose mean m and S.D. s that
// histogram's weights have (each slope a then a s, each intercept d then
// d + a m; under DRIFT the constant term alone), so they move with the
// weights through m and l = ln s.  Under DIF every other group keeps its
// mean where it is held on that scale (hold_dif_means: m + s' c_g, s' the
// weights' S.D. with the spacing, c_g its held mean): its points follow the
// scale's and its own weights, and its intercepts with them, which the
// threshold prior sees: the group's own mean m_g moves its intercepts d by
// a m_g, and l moves them by -a c_g ds'/dl = -a c_g / s' (at s = 1).
// Directions (`kScaleL`, `kScaleM`, then `kGroupMean` + g for each such
// group g).  At m = 0, s = 1 (the steps' start): their log density's
// derivatives along each direction (grad), minus its second derivatives
// there as the priors' curvature gives them (info, directions by
// directions) and, per item place (1-based), minus the second derivatives
// across that parameter and each direction (cross).  R along a direction
// is sum_p R_p t_p with t_p the place's change along it (a for a slope by
// l), so by the place q it is sum_p R_pq t_p + sum_p R_p dt_p/dq (the
// slope's own gradient, as t_p is a multiple of its item's slope).
struct ScalePull {
  static constexpr int kScaleL = 0, kScaleM = 1, kGroupMean = 2;
  int r = 0;                               // directions
  std::vector<double> grad, info;          // r; r x r
  std::vector<std::vector<double>> cross;  // r, each Np + 1 places
  double at(int a, int b) const { return info[static_cast<std::size_t>(a * r + b)]; }
};
// `sd_points`: the scale's S.D. with the points' spacing (s'), for the DIF
// groups' held means.
ScalePull scale_pull(const NewtonSystem& sys, int scale_ref, double sd_points);

// V = B^-1 Cm column by column (Np + 1 places each) for M parameters beside
// the items, B^-1 the system's inverse.
std::vector<std::vector<double>> beside_columns(const NewtonSystem& sys, const std::vector<double>& Cm, int M);

// The moments' solution `sol` held within the S.D.s' bounds (sd_bounds):
// an S.D. whose change passes its bound takes the bound's change and the
// other moments the change `solve` gives with it held (`at`: a change
// other than 0 for each held moment, latent_solve's); then moment_bounds.
void hold_moments(const CalibProblem& pb, const std::vector<int>& moment_groups, double h, MomentSolution& sol,
                  const std::function<MomentSolution(const std::vector<double>& at)>& solve);

}  // namespace kvq::p2::newton_parts
