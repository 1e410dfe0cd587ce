// The one product of 512-bit vectors that the compiler may not fuse into the
// sum that takes it: a function built for 512-bit vectors (target
// "avx512f") may fuse a product into a sum whatever the command line says,
// where the plain and 256-bit paths, compiled with -ffp-contract=off, never
// do; every kernel's 512-bit path takes its products here, so that every
// path gives the same bytes.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

namespace kvq::common {

__attribute__((target("avx512f"))) inline __m512d product(__m512d a, __m512d b) {
  __m512d p = _mm512_mul_pd(a, b);
  asm("" : "+v"(p));
  return p;
}

}  // namespace kvq::common

#endif
