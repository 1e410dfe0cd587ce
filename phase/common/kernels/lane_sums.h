// Sums over the points with examinees as the vector lanes: eight examinees
// of one group go side by side, lane u holding examinee u at every point.
//
// A batch's values at the points are nq x 8 doubles, value[8 * k + u] for
// lane u at point k (the layout of the lane counts).  An examinee's answers to the items of a range
// [j0, j1) are one byte per item, mask[j - j0], bit u set where lane u has
// item j right.  As with the point sums, every path (512-bit, 256-bit,
// plain) does the same operations in the same order with no product fused
// into a sum, so the results are the same bytes on every processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kernels/lane_counts.h"
#include "common/kernels/point_sums.h"

namespace kvq::common {

// (kLanes, the eight lanes of a batch, comes with the lane counts.)

// mask[j - j0] for j in [j0, j1): bit u set where u < lanes, keep[j] is not
// 0 and codes[u][j] == value.  Lanes from `lanes` on are 0.
void lane_masks(const uint8_t* const* codes, int lanes, int j0, int j1, uint8_t value, const uint8_t* keep,
                uint8_t* mask);
void lane_masks(Simd s, const uint8_t* const* codes, int lanes, int j0, int j1, uint8_t value, const uint8_t* keep,
                uint8_t* mask);

// The log likelihoods of the lanes at the points k < nq:
// acc[8 * k + u] = base[k] + diff_0[k] + diff_1[k] + ..., added in the order
// of i < n, where diff_i = diff + stride * i is the column of item items[i]
// and lane u takes it only where bit u of mask[items[i] - j0] is set.
void lane_loglik(const double* base, const double* diff, std::size_t stride, const int* items, int n,
                 const uint8_t* mask, int j0, int nq, double* acc);
void lane_loglik(Simd s, const double* base, const double* diff, std::size_t stride, const int* items, int n,
                 const uint8_t* mask, int j0, int nq, double* acc);

// The log likelihoods in `acc` turned, lane by lane, into posteriors over
// the lane's points [lo[u], hi[u]) (lo[u] >= hi[u]: the lane adds nothing):
// m[u] is the largest value there (at least -1e69; a value without a number
// takes no part), the relative likelihood e^(acc - m) (0 where acc - m is
// -170 or below) times prior[k], sum[u] its sum in point order, and the
// posterior that times 1 / sum[u].  Outside the lane's points, and in a lane
// whose sum is not above 0, the posterior is 0.
void lane_posteriors(double* acc, int nq, const double* prior, const int* lo, const int* hi, double* m,
                     double* sum);
void lane_posteriors(Simd s, double* acc, int nq, const double* prior, const int* lo, const int* hi, double* m,
                     double* sum);

// y[i] = ln x[i] for i < n, our own logarithm: within one unit in the last
// place of the exact value for every positive x (subnormal too), -inf at 0,
// NaN below 0 or at NaN, +inf at +inf; the same bytes on every path.
void log_of(const double* x, int n, double* y);
void log_of(Simd s, const double* x, int n, double* y);
double log_of(double x);

}  // namespace kvq::common
