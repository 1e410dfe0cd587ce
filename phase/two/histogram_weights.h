// The groups' estimated histograms as parameters of the Newton step: the
// weights' sums of the pass, their system, their step (WeightTerms in
// newton_parts.h; the derivation is in histogram_weights.cpp).
#pragma once

#include <vector>

#include "two/newton_parts.h"

namespace kvq::p2::newton_parts {

// An examinee's share of the weights' sums (NewtonSums::wQ, wC): his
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
};
WeightSystem weight_system(const CalibProblem& pb, const WeightTerms& wt, const NewtonSums& sums);

// Bounds every change of a log weight to at most `bound`.
void weight_bounds(std::vector<double>& dw, double bound);

// Each group's weights times exp of their change dw, normalised; returns
// the largest change of a weight.
double step_weights(CalibProblem& pb, const WeightTerms& wt, const std::vector<double>& dw);

}  // namespace kvq::p2::newton_parts
