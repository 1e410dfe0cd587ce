// Expected counts of examinees taken eight at a time, examinee u of a batch
// in vector lane u.
//
// A batch's posteriors are nq x 8 doubles: post[8 * k + u] is lane u's
// posterior at point k (0 outside his range of points and in a lane without
// an examinee), best on a 64-byte boundary.  Its right masks are one byte
// per item: bit u of mask[i] is set where lane u has item i right (0 in a
// lane without an examinee).
//
// A batch adds to the row of item i, at every point, the sum of its lanes
// that have the item right, taken as
//     ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)),
// s_u lane u's posterior where bit u is set and +0 where it is not; the
// batches add in their order (so the bytes do not depend on how a run of
// batches is split between calls).  A posterior whose bit is clear is not added
// (whatever a lane without an examinee holds never reaches the counts), and
// nothing is multiplied by 0 or 1.  Every path (see point_sums.h) does the
// same additions in the same order, so the results are the same bytes on
// every processor.  Posteriors are not -0.
//
// How: per batch the sums of the sixteen subsets of lanes 0-3 and of lanes
// 4-7 at every point (each from its two pairs), so that an item's sum is
// two table rows added: about a third of the additions of adding under the
// mask lane by lane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kernels/point_sums.h"

namespace kvq::common {

inline constexpr int kLanes = 8;

// Row dst + stride * i (i < nitems), places 0 .. nq - 1, gets the sums of
// the batches b = 0, 1, ..., nb - 1 of the lanes whose bit of masks[b][i]
// is set.
void add_lane_counts(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride);
void add_lane_counts(Simd s, const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride);

// Both at once, the tables of each batch made once: the counts as
// add_lane_counts and the posterior total as add_lane_posteriors into the
// row `total` (no total when nullptr).
void add_lane_counts(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride, double* total);
void add_lane_counts(Simd s, const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride, double* total);

// The sums with every lane's bit set, into one row (the batches' posterior
// total).
void add_lane_posteriors(const double* const* post, int nb, int nq, double* dst);
void add_lane_posteriors(Simd s, const double* const* post, int nb, int nq, double* dst);

}  // namespace kvq::common
