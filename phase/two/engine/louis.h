// The observed information of the Newton step by Louis' identity, and the
// step that takes it.
//
// The products of the examinees' gradients that the pass forms estimate
// the information only where the model fits the data; near the answer the
// joint step takes the observed information of the marginal likelihood
// instead.  Per examinee it is the complete-data information (the
// information the parameters would have if his ability were known)
// averaged over his posterior, less the posterior covariance of his
// complete-data scores: less sum_q p(q) s(q) s(q)', plus the product of his
// gradient with itself, which is what the pass's cross products hold
// already.  So the observed information is the cross products plus the
// Louis terms: the complete-data information less sum_q p(q) s(q) s(q)',
// summed over the examinees.
//
// At a point q an item j scores e_j(q) D_j(q), e_j = r_j - t_j P_j(q), its
// factor D_j depending on the point and the item alone; a group's moment
// scores a function of the point alone.  The pass therefore keeps per
// group and point the posterior sums of r_j and t_j of every item and of
// e_j e_k over the pairs of items an examinee was given (LouisScratch, per
// thread, turned into each chunk's terms at the chunk's end so that the
// sums do not depend on the threads).  The items of a group are those with
// lane values in it (LaneItems), numbered within the group.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "two/engine/newton_parts.h"

namespace kvq::p2::newton_parts {

// The items of each group with Louis sums, and where each group's sums
// start.
struct LouisItems {
  LouisItems(const CalibProblem& pb, const LaneItems& li);
  std::vector<std::vector<int>> items;
  // Per group: where its point sums start (r and t sums: nqpt x items;
  // pair sums: nqpt x packed pairs).
  std::vector<std::size_t> roff, moff;
};

// Per-thread sums of a chunk for the observed information: per group,
// point and item the posterior sums R of r and T of t, and per group,
// point and pair of items (packed) M of e_j e_k.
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
                    int g, int lo, int hi, double w, LouisScratch& ls);

// The chunk's Louis sums into its information terms (out.lJ, lC, lD), with
// the group posterior sums of the chunk (out.P, not yet normalised); the
// scratch is cleared.
void louis_flush(const Engine& en, const NewtonPass& ps, const LouisItems& lv, LouisScratch& ls, NewtonSums& out);

// The observed information of a pass: the joint information J (cross
// products and priors) takes what Louis' identity adds (sums.lJ) and the
// floating slope prior's terms; Dm and Cm receive the moments' blocks
// (the cross products' mD and mC with the Louis terms lD and lC).
void observed_information(const Engine& en, const Layout& lay, std::vector<double>& J, const NewtonSums& sums,
                          std::vector<double>& Dm, std::vector<double>& Cm);

// Whether the symmetric matrix a (n x n, row by row) is positive definite
// with room to spare: every pivot of its Cholesky factorisation keeps more
// than `keep` of its diagonal element.  a is overwritten.
bool positive_definite(std::vector<double>& a, std::size_t n, double keep);

// The information of the items and the groups' moments whole (order Np +
// M, row by row): the joint information J (Np parameters) and the
// moments' blocks Dm (M x M) and Cm (their cross information with the
// items).
std::vector<double> whole_information(const std::vector<double>& J, int Np, const std::vector<double>& Dm,
                                      const std::vector<double>& Cm, int M);

// What solves the histograms' step of a pass again at another radius (a
// shortened step, search_step in cycles.cpp), as data: the weights'
// system as the pass formed it (gradient g, information D, across the
// items C, an EM update's information em), V = J^-1 C per weight (J the
// items' observed information), the active set's held weights and start,
// the items' own change step0 = J^-1 G and the weights' rise bounds; and
// what taking the step needs (the layout, the DIF parameters' groups, the
// slope bound, the weights' terms, the groups with moments).
struct WeightResolve {
  std::vector<double> g, D, C, em;
  std::vector<std::vector<double>> V;
  std::vector<uint8_t> held;
  std::vector<double> start, step0, rise;
  Layout lay;
  std::vector<int> jmap;
  double h = 0.0;
  WeightTerms wt;
  std::vector<int> moment_groups;
  BoundHold hold;  // the asymptotes at their bound (hold_at_bound)
};

// The change of an observed step: the items' (step, 1-based), the groups'
// moments' (dm) or, where the histograms join the step, the log weights'
// (dw, with their gradient gw).
struct ObservedChange {
  std::vector<double> step, dm, dw, gw;
  std::vector<uint8_t> to_nothing;  // per weight: the step takes it to nothing
  std::vector<uint8_t> to_rise;     // per weight: the active set held it at its rise bound
  // The radius of the weights' step (their damping weight_damping(radius)):
  // asked for, then the one taken.
  double radius = 1.0;
  // Asked for: per weight the most its relative change may rise to (empty:
  // a factor e for every weight; rise_bounds in newton.cpp).
  std::vector<double> rise;
  // Asked for: the step moves weight to the point that gains most
  // (best_point_move) with the rest.  Given: what that move would gain.
  bool point_move = false;
  double point_gain = 0.0;
  // With the weights: what solves the step again at another radius.
  std::shared_ptr<WeightResolve> resolve;
  // The asymptotes at their bound and the inverse's columns there
  // (bound_hold).
  BoundHold hold;
  // Given: the undamped information the change was solved with (the items'
  // J, packed; the moments' or the weights' D and C, as StepQuadratic).
  std::vector<double> J, D, C;
};

// The histograms' step of `r` solved again at `radius` into `out` (the
// items' change, the weights' change and the weights going to nothing);
// false when its system has no positive pivots.
bool resolve_weights(Engine& en, const WeightResolve& r, double radius, ObservedChange& out);

// The step on the observed information of the pass: the system's
// information (undamped) with what Louis' identity adds, inverted, the
// groups' moments (by their places in `moment_groups`) joining as on the
// cross products (moment_solve, moment_bounds), or the groups' histogram
// weights (`wt`, each log weight moving by at most 1).  On success the
// system's inverse is the observed information of the items, and `out`
// receives the change; where that information is not positive definite
// (far from the maximum it need not be), false, and nothing changed.  When
// it is not with the weights, the items step alone beside the histograms.
bool observed_step(Engine& en, const std::vector<int>& moment_groups, NewtonSystem& sys, const NewtonSums& sums,
                   const MomentTerms& mom, const WeightTerms& wt, double h, ObservedChange& out);

}  // namespace kvq::p2::newton_parts
