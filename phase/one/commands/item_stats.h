// Classical statistics of one item and the item starting values derived from
// them.  Pure routines over scalars: the passes over the calibration data and
// the tables belong to the callers.
//
// Precision follows the stored values: the sums, the statistics and the
// starting values are single-precision reals, and so is every intermediate
// unless a routine says otherwise.
#pragma once

#include <optional>
#include <string>

namespace kvq::p1 {

// ---- one item's statistics ---------------------------------------------

struct ItemCorrelation {
  float p = 0.0f;       // proportion right, R / N
  float logit = 0.0f;   // ln((1 - p) / p), or the marks 99.99 and -99.99
  float pbis = 0.0f;    // point-biserial (Pearson) item-test correlation
  float biserial = 0.0f;
};

// From the six weighted sums of one item: R = Σ w r, N = Σ w t, S = Σ w P,
// C = Σ w P r, Q = Σ w r², V = Σ w P² (P the proportion right on the rest of
// the test).  The logit is scaled by 1/1.7 in the normal metric; p below
// 0.0001 gives 99.99 and above 0.9999 gives -99.99 in either metric.  The
// correlations are 0 where they are undefined (nothing tried, no variance)
// and the biserial is 0 for number-tried data (`counts`).
ItemCorrelation ITMCOR(float R, float N, float S, float C, float Q, float V, bool counts,
                       bool normal);

// ---- the inverse normal --------------------------------------------------

struct NormalDeviate {
  double deviate = 0.0;  // x with Φ(x) = p, a single-precision value
  double density = 0.0;  // the normal density at x, in double precision
};

// The standard normal deviate of the lower-tail probability p, by Newton
// steps on a polynomial approximation of Φ from a rational starting value,
// in single precision.  p = 0 and 1 give -7 and 7; a tail probability below
// 1E-10 gives ±6.41.  None for p outside [0, 1] (or not a number).
std::optional<NormalDeviate> HGAUSI(double p);

// The listing line for an illegal argument of HGAUSI.
std::string hgausi_illegal_line(double p);

// ---- item starting values ------------------------------------------------

// The marks of a starting value not given in the command file.
inline constexpr float kNotGiven = 0.00001f;       // intercept, threshold
inline constexpr float kSlopeNotGiven = 1.00001f;  // slope

struct StartRules {
  int nparm = 2;        // 1, 2 or 3 item parameters
  bool normal = false;  // the normal metric, else the logistic
};

// The first steps for one item (or one item in one group) with proportion
// right p, point-biserial r and lower asymptote c: p is kept within
// [c + 0.05, 0.95] and, with three parameters, corrected for guessing (and
// kept within [0.05, 0.95] after it); `intercept` is set from p when it holds
// its mark.  Returns the biserial estimate from r at the intercept's normal
// ordinate, raised to 0.05 when between -0.15 and 0.05 and held within
// [-0.95, 0.95].
float biserial_estimate(float& intercept, float p, float r, float c, const StartRules& rules);

// The slope of a biserial estimate b: b / sqrt(1 - b²), times 1.7 in the
// logistic metric.
float slope_from_biserial(float b, const StartRules& rules);

// The per-item step: intercept and slope where they hold their marks.
void start_item(float& intercept, float& slope, float p, float r, float c,
                const StartRules& rules);

// The closing step for one item with its final slope: a slope of 0.01 or
// less gives dispersion, intercept and threshold 0; a larger one the
// dispersion 1 / slope, the threshold from the intercept where it holds its
// mark, and the intercept -threshold × slope.
void finish_item(float& intercept, float slope, float& threshold, float& dispersion,
                 const StartRules& rules);

// The group step of a DIF run, first part: the group intercept where it holds
// its mark; returns the item's working slope in the group (from the biserial
// estimate when the item's slope holds its mark, else the item's slope).
float start_group_item(float& group_intercept, float item_slope, float p, float r, float c,
                       const StartRules& rules);

// The group step, last part, with the item's final group slope: a group slope
// of 0.01 or less gives group threshold and intercept 0; a larger one the
// group threshold from the group intercept where it holds its mark, and then
// the group intercept -group threshold × group slope.
void finish_group_item(float& group_intercept, float& group_threshold, float group_slope,
                       const StartRules& rules);

// The one-parameter common slope: the geometric mean of the slopes of the
// items it takes in.  It counts only the items it sums; with none it has no
// value and the slopes stay as they are.
class CommonSlope {
 public:
  // One group: an item some but not all of whose weighted tries were right
  // (0 < R < N), with a slope of at least 0.05000626.
  void add_single_group(float slope, float R, float N);
  // The groups combined: as above with a slope above 0.05006.
  void add_combined(float slope, float R, float N);
  // One group of a DIF run: a group slope of at least 0.05000626.
  void add_group(float slope);

  int count() const { return count_; }
  std::optional<float> common() const;

 private:
  void add(float slope);
  float sum_ = 0.0f;  // of the slopes' natural logarithms
  int count_ = 0;
};

}  // namespace kvq::p1
