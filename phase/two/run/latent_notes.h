// Notes on the estimated latent distributions after the cycles: a group
// whose distribution reaches past the quadrature points, and an estimated
// histogram whose tail widens the scale that the slopes are expressed on.
#pragma once

#include <span>
#include <vector>

#include "two/engine/calib.h"

namespace kvq::p2 {

struct RunContext;

// The share of a normal distribution that the points leave out: below the
// lowest point's cell (x(1) - h/2) and above the highest's (x(n) + h/2).
// The normal curve is the one whose weights on the points have the mean and
// the raw variance of the weights w (as the latent update draws a group's
// curve, whose mean and S.D. come with the shares); a curve the points
// cannot give leaves the shares and its S.D. at 0.
struct BeyondPoints {
  double below = 0.0, above = 0.0, mean = 0.0, sd = 0.0;
};
BeyondPoints normal_beyond_points(std::span<const double> w, std::span<const double> x);

// A lump of weight at an end of an estimated histogram, set apart from the
// rest: from the end point inward up to the first point whose weight is
// below both neighbours' (the gap), when that gap's weight is below a fifth
// of the lump's largest.  End points that hold nothing (a share of the
// weight no more than kNoWeight) come before the run, which starts at the
// first point that holds weight.  `widening` is the S.D. that a normal curve of the
// weights' mean and S.D. keeps when the same shares are cut from its ends,
// over the S.D. of the weights without the lumps: the factor by which the
// lumps stretch a scale that sets the whole S.D. to 1 (1 without a lump).
struct EndLumps {
  double below = 0.0, above = 0.0;  // the lumps' shares of the weight
  double rest_sd = 0.0, normal_sd = 0.0, widening = 1.0;
};
EndLumps end_lumps(std::span<const double> w, std::span<const double> x);

// The share beyond the points above which a group gets the note, and the
// widening of the scale above which the histogram's scale note is given.
inline constexpr double kBeyondPointsNote = 0.001;
inline constexpr double kTailWideningNote = 1.05;
// The shares of the weight that count as a lump: a tail, not the bulk.
inline constexpr double kLeastLump = 0.01, kMostLump = 0.25;
// A point whose share of a histogram's weight is no more than this holds
// nothing: the cycles leave a point they took to nothing a billionth of an
// examinee or less (a smaller share still), and at such sizes the weights
// of neighbouring empty points differ by their sums' rounding alone, whose
// ups and downs are no gap.
inline constexpr double kNoWeight = 1.0e-9;

// The notes of group g (0-based), on the listing and the console, after its
// final report: its distribution on the points x with weights p.
void group_latent_notes(RunContext& cx, const CalibOptions& opt, const CalibProblem& pb, int g,
                        std::span<const double> x, std::span<const double> p);

// The note on the scale (after the last group's report) when estimated
// histograms set it: the lump at an end of the reference group's histogram
// when it widens the scale by more than kTailWideningNote, else, with three
// parameters, the trade-off of the histograms and the slopes.  `points`
// and `weights`: every group's points and the weights its final table
// prints (NQPT x NGROUP).
void scale_latent_note(RunContext& cx, const CalibOptions& opt, const CalibProblem& pb,
                       const std::vector<double>& points, const std::vector<double>& weights);

// The note under group g's mean and S.D. when the run holds either (`mean`,
// `sd`): their S.E.s of 0 are no measurement.  The reason: the reference
// group's moments set the scale; under DIF a group's intercepts carry its
// place on the scale; under 1PL with fixed items the common slope and the
// reference group's S.D. size the scale together.
void held_moments_note(RunContext& cx, const CalibOptions& opt, int g, bool mean, bool sd);

// The note on the S.E.s of the groups' means and S.D.s (after the last
// group's report) when several groups' estimated histograms (without
// NORMAL) give them: they take the items as known.
void group_errors_latent_note(RunContext& cx, const CalibOptions& opt, const CalibProblem& pb);

// The sets of groups (1-based numbers, each set and the sets in increasing
// order) that the main items link: two groups are in one set when an item
// kept for both after the screening joins them, directly or through other
// groups; groups that each keep a fixed item are in one set (the fixed
// items hold their scale).
std::vector<std::vector<int>> linked_group_sets(const CalibProblem& pb);

// The note (after the last group's report) where several groups' latent
// distributions are estimated and the groups fall into two or more sets
// that share no item: the data do not place one set against another.
void unlinked_groups_note(RunContext& cx, const CalibOptions& opt, const CalibProblem& pb);

}  // namespace kvq::p2
