// The constants of the Newton stage in one record: the bounds that NWTSTP's
// own step keeps, and the values of our step search, each with its reason.
// docs/calibration.md ("The guards of the cycles") gives each guard, what
// triggers it, its constant and the test that holds it.
#pragma once

namespace kvq::p2 {

struct NewtonSearchOptions {
  // --- NWTSTP's own step: the damped step and the per-item bounds. ---
  // The damping multiplies the diagonal by 4 (NP - 1) + 1 (5 for two
  // parameters an item, 9 for three) outside the final pass; given (the
  // factor less one times each parameter's scale, the largest its diagonal
  // has been: step_scale in newton.cpp).
  double damping_per_parameter = 4.0;
  // An asymptote stays within (0, asymptote_bound]; given.
  double asymptote_bound = 0.5;
  // An asymptote moves by at most this in one step; given.
  double asymptote_step = 0.15;
  // A step that would take an asymptote under its prior to 0 or below
  // goes this share of the way there (bounds.h: an open bound); given.
  double short_of_bound = 0.99999;
  // The slopes' step limit is the smallest range of a group's points over
  // the smaller of the number of points and this; given.
  int slope_limit_points = 8;
  // Each intercept moves by at most intercept_reach times the slopes' step
  // limit (newton_step_factor): as far as that limit moves the logit at
  // this many S.D.s from the origin, where most examinees stand within.
  // The trust region does not cover it: an intercept that puts every
  // examinee on its item's lower asymptote from a far start has had next
  // to no information, so the scaled norm weighs its change at next to
  // nothing and the change grows without bound (without the limit, 3 of
  // the 4 generated 3PL far starts of newton_far_start_test ended 1,234 to
  // 2,791 above the maximum, an intercept at 6e13; the calibration grid's
  // 1,320 runs did not change).  One reached too little of the way in a step where flat items'
  // intercepts wander near the answer (a 3PL job without priors ended its
  // Newton cycles 0.16 further from the maximum).
  double intercept_reach = 2.0;
  // A group's mean and S.D. move by at most the slopes' step limit in one
  // step, and its S.D., above its open bound 0, at most half the way to it
  // (sd_bounds, kHalfWayToBound in bounds.h; held as a bound: hold_moments).

  // --- The trust region of the Newton step (cycles.cpp: search_step,
  // follow_ratio): the textbook's rule, with its values. ---
  struct TrustRegion {
    // A trial is taken where it falls by more than accept_ratio of what
    // its model foresees (a ratio below it is no fall the model can
    // account for).
    double accept_ratio = 1.0e-3;
    // The radius after a trial: a quarter (1 / radius_cut) of the trial's
    // scaled length where the ratio is below poor_ratio; radius_growth
    // times itself where it is above good_ratio with the trial on the
    // boundary.
    double poor_ratio = 0.25, good_ratio = 0.75;
    double radius_cut = 4.0, radius_growth = 2.0;
  } trust;
  // What the sums' rounding may add to a -2 log L v: rounding_base +
  // rounding_share |v|; and what the examinees' moving point ranges may add
  // besides, per examinee (the EM cycles' allowance, and the Newton
  // cycles' at the answer).
  double rounding_base = 1.0e-4;
  double rounding_share = 1.0e-9;
  double moving_points = 2.0e-5;

  // --- The radius of the histograms' step (search_weights_step,
  // update_radius). ---
  // The weights' information takes damping_unit / radius times an EM
  // update's (n_g A_k on the diagonal): a radius of 1 at the start.
  double damping_unit = 0.01;
  // The radius after a whole step follows the trust region's rule (cut
  // by trust.radius_cut below poor_ratio) but grows by the same factor
  // above good_ratio, so one good step undoes one cut: a weight coming back
  // from next to nothing is held by its rise bound, not by the quadratic
  // model, and a radius that only doubled kept the weights damped for
  // cycles after their ratio had turned good (generated histogram jobs
  // converged up to 0.05 higher, in up to twice the cycles).
  // The radius stays within damping_unit / most_damping .. damping_unit /
  // least_damping: a step damped more than most_damping went too far however
  // damped, and the histograms step no more (the cycles end when none
  // lowers -2 log L).
  double least_damping = 1.0e-6;
  double most_damping = 10.0;

  // --- When the passes take every point and the steps the observed
  // information (newton.cpp). ---
  // Near the answer (a step that changes nothing beyond this) the passes
  // take every point of each examinee's group (watch_points) and a coupled
  // step the observed information (cycle_step): there what a step changes
  // in -2 log L is of the order of the weight beyond the points of the
  // posteriors, and the observed information is the better model; farther
  // away the cheaper passes and the cross products step as surely.
  double near_answer = 0.1;
  // A cross products' step that has not cut the last one's change by
  // slow_rate or more is slow (the cross products' steps converge at a
  // linear rate, slow where they estimate the information poorly; the
  // observed information's at Newton's): near the answer one such step
  // turns the items' steps to the observed information, farther away
  // slow_steps of them in a row, since there a step may be slow for the
  // start's sake and the observed information may foresee no fall that
  // the trust region can find.
  double slow_rate = 3.0;
  int slow_steps = 3;
  // Converged estimates are within this of the maximum's penalised
  // -2 log L per examinee (0.01 per 1,000): a slow step that met the
  // criterion is the answer where the next step, on the observed
  // information, promises no more (newton_cycle_end).
  double answer_fall = 1.0e-5;

  // --- The histograms' weights in the observed step (louis.cpp,
  // histogram_weights.cpp). ---
  // A weight rises by at most a factor e a step (relative change e - 1) ...
  double weight_rise = 1.718281828459045;
  // ... or e^2 where the last step raised it by all its bound and the
  // cross products' step changes nothing by more than near_rise (a weight
  // coming back from next to nothing takes a cycle per factor e, while the
  // items follow it by more than the criterion each cycle).
  double near_rise = 0.002;
  // A weight worth no more than least_share of an examinee is next to
  // nothing: held unless its EM ratio is above 1 (the likelihood would
  // raise it), then it takes its EM update, an ascent of the likelihood in
  // that weight.  A weight a step takes to nothing becomes a tenth of
  // that (nothing_share below).
  double least_share = 1.0e-9;
  // Rounds of an active set, of the bounds of the items and groups'
  // moments (hold_within_bounds, bounds.h) as of the weights' bounds in
  // their solve (bounded_solve, louis.cpp): a round is needed only where
  // holding some parameters moved another past its bound (or, for the
  // items, back inside its own).  The parameters of one item (a slope and
  // an asymptote) or one group (an S.D.) need three at most and the items'
  // and groups' blocks are nearly apart in the joint step; the weights'
  // rounds only add bounds, and this caps the solves a step of theirs costs.
  int active_set_rounds = 4;
  // Past this many weights (groups times points) the weights' system,
  // dense beside the joint matrix, and the cross terms each examinee adds
  // to it would cost more than the cycles gain: the histograms stay out.
  int most_weights = 800;
  // One update of the histograms raising a weight by more than this
  // factor: they are short of their maximum however little it gains (a
  // weight next to nothing rises by a factor and gains little).
  double most_weight_ratio = 1.1;

  // --- Inverses and the joint matrix (newton.cpp, louis.cpp). ---
  // A matrix of sums over the examinees has an inverse where every
  // Cholesky pivot keeps more than this of its diagonal: less is what the
  // sums' rounding leaves of a direction the data do not span.  The step
  // on the observed information (else the cross products' step) and the
  // standard errors from the cross products (else the observed
  // information's) take it.
  double least_pivot = 1.0e-10;
  // Coupled parameters take the joint matrix up to this many parameters:
  // each examinee adds a rank-k update of the packed matrix, and past this
  // the item blocks cost less.
  int joint_limit = 400;
};

inline constexpr NewtonSearchOptions kSearch{};

// What a weight a step takes to nothing becomes, in examinees: below the
// share next to nothing, so the next step holds it, and above 0, so its EM
// update can raise it again where the likelihood asks (a weight of 0 has
// no posterior to raise it by).
inline constexpr double nothing_share = kSearch.least_share / 10.0;

// Moving a share 2^-1 .. 2^-move_shares of a group's weight to one point
// is weighed (best_point_move): a halving search over the share.  Such a
// move gains about n (r - 1) a at its best share a (n the group's size, r
// the point's EM update ratio); with r within most_weight_ratio (a larger
// ratio finds the histograms unsettled anyway) it gains more than what
// the moving point ranges allow the verdict (moving_points an examinee)
// only where a is above moving_points / (most_weight_ratio - 1), 1/5,000
// of the group: the halvings go down to the last share above that (2^-12),
// which keeps three quarters of the best gain or more of any such move.
inline constexpr int move_shares = [] {
  const double least = kSearch.moving_points / (kSearch.most_weight_ratio - 1.0);
  int s = 1;
  for (double a = 0.5; a / 2.0 >= least; a /= 2.0) ++s;
  return s;
}();
static_assert(move_shares == 12);

// What the sums' rounding may add to a -2 log L of `base`.
inline double rise_tolerance(double base) { return kSearch.rounding_base + kSearch.rounding_share * (base < 0.0 ? -base : base); }

// The weights' system without positive pivots is solved again at half the
// radius (louis.cpp: weights_observed_step).
inline double shorter(double radius) { return 0.5 * radius; }

// What the sums' rounding may add to a log likelihood of `base` (the
// M-step's objective, a -2 log L over -2).
inline double log_rise_tolerance(double base) { return 0.5 * rise_tolerance(2.0 * base); }

// The damping of the histograms' step at a radius: added to the weights'
// information in proportion to an EM update's.
inline double weight_damping(double radius) { return kSearch.damping_unit / radius; }

}  // namespace kvq::p2
