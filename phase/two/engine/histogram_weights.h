// The groups' estimated histograms as parameters of the Newton step: the
// weights' sums of the pass, their system, their step (WeightTerms in
// newton_parts.h; the derivation is in histogram_weights.cpp).
#pragma once

#include <vector>

#include "two/engine/newton_parts.h"

namespace kvq::p2::newton_parts {

// An examinee's share of the weights' sums (NewtonSums::wQ, wC, wMove): his
// posterior L over [lo, hi) in group g, his weight w and his score vector
// (places 1..Np).
void weight_examinee(const NewtonPass& ps, int g, const double* L, int lo, int hi, double w, const double* score,
                     NewtonSums& out);

// The weights' gradient g, information D (H x H, row by row) and
// information across the items C (place p, weight m at p H + m) from the
// pass's sums, with the pass's posterior sums in pb.P (not yet normalised).
struct WeightSystem {
  std::vector<double> g, D, C;
  std::vector<double> em;  // per weight n_g A(k): the information of an EM update's step
  // Per weight: what moving weight to its point alone would lower -2 log L
  // by at most over the shares weighed (0 where none gains), and the
  // share that does it (PointMove).
  std::vector<double> move_gain, move_share;
};
WeightSystem weight_system(const CalibProblem& pb, const WeightTerms& wt, const NewtonSums& sums);

// The weights' step is in their relative changes u (a weight A becomes
// A (1 + u), each group's normalised; u = -1 takes it to nothing).  Its
// active set: `held` the weights that stay (the point of each group's
// largest weight, and weights next to nothing that the likelihood would
// not raise); `at` the change of a weight next to nothing that the
// likelihood would raise, its EM update (0 for every other weight).
void weight_active_set(const WeightTerms& wt, const WeightSystem& ws, std::vector<uint8_t>& held,
                       std::vector<double>& at);

// The move of weight to one point that gains most (move_gain): the
// relative change u of that weight it makes; `at` is the number of
// weights when no point gains.
struct PointMove {
  std::size_t at = 0;
  double gain = 0.0, change = 0.0;
};
PointMove best_point_move(const WeightTerms& wt, const WeightSystem& ws);

// Each group's weights A (1 + dw), normalised; a weight marked in
// `to_nothing` becomes next to nothing (nothing_share of an examinee).
void step_weights(CalibProblem& pb, const WeightTerms& wt, const std::vector<double>& dw,
                    const std::vector<uint8_t>& to_nothing);

}  // namespace kvq::p2::newton_parts
