// The vector paths this machine can run, plain first, for the kernel tests
// that compare every path with the plain loops.
#pragma once

#include <vector>

#include "common/kernels/point_sums.h"

namespace kvq::common {

inline std::vector<Simd> simd_paths() {
  std::vector<Simd> v;
  for (Simd s : {Simd::Plain, Simd::Avx2, Simd::Avx512})
    if (simd_runs(s)) v.push_back(s);
  return v;
}

}  // namespace kvq::common
