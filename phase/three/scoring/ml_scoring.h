// Maximum likelihood and maximum a posteriori scores of one examinee on one
// test, by safeguarded Newton-Raphson steps on the log likelihood (plus the
// log of a normal prior for MAP).
#pragma once

#include <cstddef>
#include <span>

#include "common/kernels/irt.h"
#include "three/scoring/scoring_items.h"

namespace kvq::p3 {

struct NewtonOptions {
  bool map = false;          // add the normal prior N(mu, sigma^2)
  double mu = 0.0;           // prior mean of the examinee's group for the test
  double sigma = 1.0;        // prior S.D.; the score is held within mu +/- 4 sigma
  bool biweight = false;     // down-weight items far from the ability
  int iteration_limit = 10;  // Newton steps at most
  common::Metric metric = common::Metric::Logistic;
};

struct NewtonScore {
  float theta = 0.0f;
  float se = kUnscored;  // kUnscored when not available
  float last_step = 0.0f;
  bool flag = false;  // the listing marks the score with kScoreMark
  bool converged = true;  // false: still stepping at the iteration limit
};

// The score of one examinee on a test of n items from his tried and right
// values per item (4-byte reals).  `tried_count` is his total tried on the
// test, truncated; 0 leaves the test unscored.  For ML under the
// three-parameter model a number right at or below the chance level C (the sum
// of tried times asymptote) raises every right value to tried g + right / C
// before the first step, in `right`.
//
// The gradient, the information and the curvature are summed item by item
// in 4-byte reals, the logits in 8-byte reals (their exponentials by
// common::exp_above, the same bytes on every processor); the score and the
// steps are 4-byte reals.  Each step is Newton's on the log likelihood (or
// posterior) where it is concave, else the gradient over the information.
// The signs of the gradients met so far bound the mode: a step that would
// pass a score known to lie on the mode's far side goes halfway to it
// instead, so the steps home in on the mode whatever its first step.  A step
// past (mu - 4 sigma, mu + 4 sigma) stops at the bound; when the next one
// leads outwards again the score stays at the bound and is returned with the
// standard error kUnscored and the flag set.  Converged when
// |step| < 0.0001 max(1, |theta|); a score still stepping at the iteration
// limit is returned as it stands, with `converged` false.  The standard error
// is 1/sqrt of the expected information (plus 1/sigma^2 for MAP) at the score
// returned; one wider than kWidestSe is kUnscored, with the flag set.  Zero
// information ends the steps with the standard error kUnscored and the flag
// set.  Under the three-parameter model (without the biweight) the likelihood
// may have several modes: the score found is compared with a grid over the
// bounds, and when a hill of the grid lies higher the steps start again
// within it; the score returned is the highest found, never lower than the
// grid's highest point (which it is when the steps find nothing higher), so
// that it is the highest within the bounds.  An iteration limit below 1 makes no step and
// leaves the test unscored (theta as started, standard error kUnscored, flag
// set, not converged).
NewtonScore NEWTSC(ItemParams items, bool three_param, std::span<const float> tried,
                   std::span<float> right, const NewtonOptions& opt, int tried_count,
                   float theta0 = 0.0f);

// One examinee of NEWTSC_lanes: his values on the test and his options.
struct NewtonLane {
  std::span<const float> tried;
  std::span<float> right;
  NewtonOptions opt;
  int tried_count = 0;
  float theta0 = 0.0f;
};

// The most examinees NEWTSC_lanes takes at once.
inline constexpr std::size_t kNewtonLanes = 8;

// NEWTSC for up to kNewtonLanes examinees on the same items at once: their
// steps go item by item side by side, so that one examinee's sums need not
// wait for the last item's.  Every figure is the one NEWTSC gives each alone
// (NEWTSC is this with one lane).  The lanes share `map`, `biweight`,
// `iteration_limit` and `metric`; mu and sigma are their own.
void NEWTSC_lanes(ItemParams items, bool three_param, std::span<NewtonLane> lanes,
                  std::span<NewtonScore> out);

}  // namespace kvq::p3
