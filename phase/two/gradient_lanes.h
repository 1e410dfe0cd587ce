// The derivatives of a run of consecutive items with one intercept term
// each, the items side by side in the lanes of the widest vectors the
// processor offers: every lane does, point after point, the operations of
// the one-item loop in the same order (no product fused into a sum), so the
// derivatives are the bytes of that loop on every processor.
#pragma once

#include "common/point_sums.h"

namespace kvq::p2 {

// Items a call takes: 8 on the 512-bit path, 4 on the 256-bit path, 0 on
// the plain path (the caller's own loop).
int gradient_lanes(common::Simd s);

// The tables of the items j0 .. j0 + lanes - 1 at point k sit side by side
// at P[k * stride + j0] (V and R the same; V and R read only when `three`).
// For each lane u (tried t[u], right r[u]) and k in [lo, hi):
//   e = r L[k] - P (t L[k]);  three: gc += e R, e = e V;  gi += e xd0;  ga += e X[k]
// with gi, ga, gc from 0; they are written to gi[u], ga[u], gc[u].
struct LaneTables {
  const double *P, *V, *R;
  std::size_t stride;
};
void gradient_lanes(common::Simd s, const LaneTables& tab, int j0, const float* t, const float* r,
                    const double* L, const double* X, double xd0, int lo, int hi, bool three, double* gi,
                    double* ga, double* gc);

}  // namespace kvq::p2
