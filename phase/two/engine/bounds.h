// The bounds of the estimates, held alike by every step that moves them:
// the EM cycles' item fits (REGR), the common slope and asymptote (CSLOPE,
// CGUESS), and the Newton step's items, common parameters and groups'
// moments.
//
// A step is a Newton step d = H^-1 g of a quadratic model.  Where it would
// take a parameter past a bound, that parameter takes the bound's change
// (bound_change) and the others take the change the model gives with it
// held: d_o + H^-1_oA (H^-1_AA)^-1 (t_A - d_A), the Schur complement of the
// held set A (hold_within_bounds).  Cutting the whole step instead (every
// parameter of the item by the share that keeps the one parameter within
// its bound) leaves the others where they were each time the one comes
// near its bound, and a fit whose maximum lies on a bound then stops short
// of it.  A parameter on a bound that its step would take past it is held
// there the same way (its change 0).  Step limits that are no bounds (how
// far a parameter may move in one step) stay scalings of the whole step,
// where each caller applies them.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "two/engine/newton_search.h"

namespace kvq::p2 {

// An open bound (a slope above 0, an S.D. above 0, an asymptote above 0
// under the asymptote prior, whose density is nothing at 0) is never
// reached: a step toward it moves at most `share` of the distance to it
// (from beyond it, at most that share of the distance further).  Half the
// way in the EM cycles' item fits and their common parameters, and for a
// group's S.D. in a Newton step: the steps iterate, and a parameter drawn
// toward the bound again and again approaches it geometrically, each step
// able to turn back.
inline constexpr double kHalfWayToBound = 0.5;

struct ParamBounds {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  bool lo_open = false, hi_open = false;
  // An open bound's share of the way (kHalfWayToBound,
  // kSearch.short_of_bound).
  double share = kHalfWayToBound;
  // The parameter's step limit: a bound further than this from it is left
  // to the limit, which cuts the step before it gets there.
  double most = std::numeric_limits<double>::infinity();
};

// An item's lower asymptote: kSearch.asymptote_bound (0.5) above, reached;
// 0 below, reached where no prior holds the asymptote off 0 (`zero`), else
// open.
ParamBounds asymptote_bounds(bool zero, double share, double most);
// A parameter that stays above 0 (a slope): an open bound.
ParamBounds positive_bounds(double share, double most);
// A group's S.D. sd in a Newton step: above its open bound 0 it moves at
// most half the way to it (kHalfWayToBound), to half of itself, a bound the
// step reaches (the points are drawn from the curve, and a step that
// shrinks them more outruns the quadratic model).
ParamBounds sd_bounds(double sd, double most);

// The change of x, whose step is d, that keeps it within b: the bound's
// change where d would take it past a bound within b.most (the bound
// itself where closed, short of it where open; 0 where x sits on a closed
// bound or beyond one and d leads further out), or no number where d keeps
// within.
double bound_change(double x, double d, const ParamBounds& b);

// Whether x sits on a closed bound of b that the ascent direction g would
// take it past: the parameter stays out of the step (a face of the bounds).
bool pushed_out(double x, double g, const ParamBounds& b);

// Rounds of the active set (kSearch.active_set_rounds): each round holds
// every parameter that the step of the round before takes past a bound,
// and frees every held one that, with the others held, would move back
// inside.

// Holds the step of n parameters within their bounds (the active set):
// each round, every parameter not held whose current change (change(k))
// passes its bound (x[k], b[k]: bound_change) is held at that change, and
// hold(held, targets) makes the step the one from the first with exactly
// those held (the Schur complement of the held set: d_o + H^-1_oA
// (H^-1_AA)^-1 (t_A - d_A); false, the step unchanged, where it cannot,
// e.g. without an inverse); then a held parameter whose change, with only
// the others held, would lie inside its held change is freed.  Returns the
// parameters held; the caller cuts what still passes a bound (no inverse)
// as a step limit.
template <class Change, class Hold>
std::vector<std::size_t> hold_within_bounds(const std::vector<double>& x, const std::vector<ParamBounds>& b,
                                            Change change, Hold hold) {
  std::vector<std::size_t> held;
  std::vector<double> target;
  std::vector<int> side;  // -1: held at a lower change, +1: at an upper
  std::vector<char> in(x.size(), 0);
  for (int round = 0; round < kSearch.active_set_rounds; ++round) {
    bool more = false;
    for (std::size_t k = 0; k < x.size(); ++k) {
      if (in[k]) continue;
      const double d = change(k), t = bound_change(x[k], d, b[k]);
      if (t != t) continue;
      in[k] = 1;
      held.push_back(k);
      target.push_back(t);
      side.push_back(d < 0.0 ? -1 : 1);
      more = true;
    }
    if (!more || !hold(held, target)) break;
    // One held alone, freed, takes the first step, which passed its bound.
    for (std::size_t a = held.size(); held.size() > 1 && a-- > 0;) {
      std::vector<std::size_t> h = held;
      std::vector<double> t = target;
      h.erase(h.begin() + static_cast<std::ptrdiff_t>(a));
      t.erase(t.begin() + static_cast<std::ptrdiff_t>(a));
      if (!hold(h, t)) continue;
      if (side[a] * (change(held[a]) - target[a]) < 0.0) {
        in[held[a]] = 0;
        held = std::move(h);
        target = std::move(t);
        side.erase(side.begin() + static_cast<std::ptrdiff_t>(a));
      } else {
        hold(held, target);
      }
    }
  }
  return held;
}

// The conditional step from the inverse's columns: `col[k]` is the column
// of H^-1 at place `place[k]` of the step (any length over the step's
// places); `step` becomes `first` (the Newton step) with the held set A
// (indices into col/place) at the changes `target`: first + sum_k col[k]
// lambda_k with (H^-1_AA) lambda = t_A - first_A.  False, with the step
// unchanged, where H^-1_AA has a pivot that is not positive.
bool conditional_step(const std::vector<std::vector<double>>& col, const std::vector<std::size_t>& place,
                      const std::vector<std::size_t>& held, const std::vector<double>& target,
                      const std::vector<double>& first, std::vector<double>& step);

// The inverse of the small symmetric matrix q (m x m, row by row) in place
// by Gauss-Jordan elimination; false where a pivot is not positive.
bool invert_small(std::vector<double>& q, std::size_t m);

}  // namespace kvq::p2
