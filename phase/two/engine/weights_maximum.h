// The groups' estimated histograms at their maximum with the items held.
//
// With the items where they are, the marginal log likelihood of a group,
// sum_i w_i ln sum_k A_k L_i(x_k), is concave in the weights A on their
// simplex, and its maximum often lies on the simplex's edge, with weights
// at 0.  What the weights alone can still lower -2 log L by is then far
// more than any second-order or one-point measure at the estimates shows
// (an EM update's gain, the move of weight to one point, the Newton
// model): each sees a few ten-thousandths of it.  weights_maximum finds
// the maximum itself, by Newton steps on the active set of weights above
// 0, so that the cycles' verdict can be held to it.
#pragma once

#include <vector>

#include "two/engine/engine.h"

namespace kvq::p2 {

// What each group's weights keep in their maximisation: their sum alone,
// their mean as well, or their mean and variance (the moments a held
// scale or a DIF group's held mean fixes).
enum class WeightsHold { Sum, Mean, MeanAndVariance };

struct WeightsMaximum {
  bool solved = false;     // every group's likelihoods formed and maximised
  std::vector<double> A;   // the weights at the maximum (pb.A's layout)
  double gain = 0.0;       // what they lower -2 log L by, over every point
  double m2ll = 0.0;       // -2 log L over every point at the weights given
};

// The maximum over every group's weights of the likelihood over every
// point, with the items and the points where they are, for each set of
// holds (one a group) given: the examinees' likelihoods are formed once.
// Not solved (nothing else set) where they would take more than
// kMostLikelihoods values.
std::vector<WeightsMaximum> weights_maximum(Engine& en, const std::vector<std::vector<WeightsHold>>& holds);

// What one update of the groups' histograms lowers -2 log L by, measured:
// with the items and points where they are, each group's weights A go to
// its posterior (an EM update of the weights), or, for the histogram that
// holds the scale (`held`: the group, 1-based; 0 every group; -1 none), to
// the weights nearest it that keep A's mean and S.D. (scale_update).  One
// pass over the data forms the posteriors, a second the marginal
// likelihoods under both weights.  `ratio`: the largest factor by which the
// update multiplies a weight.  Not measured where some marginal has no
// number.
struct UpdateFall {
  bool measured = false;
  double fall = 0.0, ratio = 0.0;
};
UpdateFall histogram_update_fall(Engine& en, int held);

// The likelihoods kept for the maximisation: examinees times points.
inline constexpr double kMostLikelihoods = 33554432.0;  // 2^25 values, 128 MB

}  // namespace kvq::p2
