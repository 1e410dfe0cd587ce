// Expected counts of examinees taken eight at a time, examinee u of a batch
// in vector lane u.
//
// A batch's posteriors are nq x 8 doubles: post[8 * k + u] is lane u's
// posterior at point k (0 outside his range of points and in a lane without
// an examinee), best on a 64-byte boundary.  Its right masks are one byte
// per item: bit u of mask[i] is set where lane u has item i right (0 in a
// lane without an examinee).
//
// Lane rows hold the sums of each lane apart: a lane row is nq x 8 doubles,
// place 8 * k + u for lane u at point k, and the lane rows of items i = 0,
// 1, ... follow one another (row i from place i * nq * 8).  A lane row is
// summed into a row of nq doubles lane by lane in the order
// ((0 + 1) + (2 + 3)) + ((4 + 5) + (6 + 7)).
//
// Every path (see point_sums.h) adds the same values in the same order: a
// lane's additions go batch by batch, each adding the posterior where its
// bit is set and leaving the lane as it is where not (some paths add +0
// there, which leaves every value but -0 as it is: lane rows start cleared
// to +0).  A posterior whose bit is clear is not read, so whatever a lane
// without an examinee holds never reaches the sums, and nothing is
// multiplied by 0 or 1.  The results are the same bytes on every processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/point_sums.h"

namespace kvq::common {

inline constexpr int kLanes = 8;

// Lane row i (i < nitems) of acc gets, at point k < nq and lane u, the
// posteriors post[b][8 * k + u] of the batches b = 0, 1, ..., nb - 1 where
// bit u of masks[b][i] is set, added in batch order.
void add_lane_rows(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq, double* acc);
void add_lane_rows(Simd s, const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                   double* acc);

// The lane row tot gets every lane's posteriors of the batches b < nb, in
// batch order.
void add_lane_total(const double* const* post, int nb, int nq, double* tot);
void add_lane_total(Simd s, const double* const* post, int nb, int nq, double* tot);

// Row dst + stride * i (i < nrows) gets, at every point k < nq, the lanes of
// lane row i of acc summed in the order above.
void reduce_lane_rows(const double* acc, int nrows, int nq, double* dst, std::size_t stride);
void reduce_lane_rows(Simd s, const double* acc, int nrows, int nq, double* dst, std::size_t stride);

// A run of batches straight into rows of counts: the bytes that
// add_lane_rows on cleared lane rows followed by reduce_lane_rows give, row
// dst + stride * i for item i, without lane rows in memory.  Each item's
// posteriors are read again from the run, so a run should fit the cache:
// nb * nq * 64 bytes of about 64 KB (e.g. 32 batches of 20 points) or less.
void add_lane_counts(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride);
void add_lane_counts(Simd s, const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride);

// The same for every lane into one row (the batches' posterior total): the
// bytes of add_lane_total on a cleared lane row, then reduce_lane_rows.
void add_lane_posteriors(const double* const* post, int nb, int nq, double* dst);
void add_lane_posteriors(Simd s, const double* const* post, int nb, int nq, double* dst);

}  // namespace kvq::common
