// The derivatives of a run of consecutive items with one intercept term
// each, the items side by side in the lanes of the widest vectors the
// processor offers: every lane does, point after point, the operations of
// the one-item loop in the same order (no product fused into a sum), so the
// derivatives are the bytes of that loop on every processor.
#pragma once

#include "common/kernels/point_sums.h"

namespace kvq::p2 {

// The tables of the items at point k sit side by side: item j at
// P[k * stride + j] (V and R the same; V and R read only when `three`).
struct LaneTables {
  const double *P, *V, *R;
  std::size_t stride;
};

// The item blocks of the information, item by item with one intercept term
// each: for each item j < n the derivatives
//   d0 = gi scale,  d1 = ga scale,  d2 = gc / omc[j] (three; else 0)
// (gi, ga, gc from the loop above with the examinee's tried t[j] and right
// r[j]) and, for an item with t[j] > 0, with w the examinee's weight:
//   G[a ld + j] += w d_a                      a < K
//   B[p ld + j] += (w d_a) d_b                p = a (a + 1) / 2 + b, b <= a < K
// An item with t[j] <= 0 (no score vector: pass 0) takes nothing.  When D
// is not null, D[a ld + j] = d_a (a < 3, j < n; 0 for an item that takes
// nothing).
// B or D may be null (not formed).  Every lane does the operations of
// the one-item loop in that order, so the sums are the same bytes on every
// path.  t and r hold n rounded up to 8 places (0 beyond n), omc too (1
// beyond n); G, B and D have ld places a row, ld >= n rounded up to 8.
struct BlockItems {
  LaneTables tab;      // the group's tables
  int n = 0;           // items
  bool three = false;
  int K = 0;           // parameters in an item's block: 1, 2 or 3
  const double* omc = nullptr;  // 1 - asymptote, per item
  double scale = 1.0;  // 1.7 in the normal metric
  const double* X = nullptr;    // the group's points
  double xd0 = 1.0;
};
struct BlockExaminee {
  const float *t, *r;
  const double* L;
  int lo, hi;
  double w;
};
struct BlockSums {
  double *G, *B, *D;
  std::size_t ld;
};
void item_blocks(common::Simd s, const BlockItems& it, const BlockExaminee& ex, const BlockSums& out);

}  // namespace kvq::p2
