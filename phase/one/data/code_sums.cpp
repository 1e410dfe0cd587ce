/*
 * Adds one table term per item to each of six columns, the item's code choosing the term. The
 * entry function picks the path: the AVX-512 routine where the caller names it, then the plain
 * loop from the index j that is left. The columns are added to in place, so they keep what earlier
 * calls summed.
 */
#include "one/data/code_sums.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kvq::p1 {

namespace {

void add_plain(double* const* col, const std::uint8_t* taken, const std::uint8_t* codes, int j, int n,
               const CodeTerms& terms) {
  double *N = col[0], *R = col[1], *Q = col[2], *S = col[3], *C = col[4], *V = col[5];
  const double *tN = terms[0].data(), *tR = terms[1].data(), *tQ = terms[2].data();
  const double *tS = terms[3].data(), *tC = terms[4].data(), *tV = terms[5].data();
  for (; j < n; ++j) {
    // The product turns the code of an item not taken into 0: code 5 with taken 0 reads entry 0,
    // with taken 1 entry 5.
    const unsigned c = codes[j] * taken[j];
    const double n_ = tN[c], r = tR[c], q = tQ[c], s = tS[c], k = tC[c], v = tV[c];
    N[j] += n_;
    R[j] += r;
    Q[j] += q;
    S[j] += s;
    C[j] += k;
    V[j] += v;
  }
}

#if defined(__x86_64__)
// Eight items at a time: each code's terms picked from the column's table
// of eight in the lanes.  Returns n: every item done.
__attribute__((target("avx512f"))) int add_512(double* const* col, const std::uint8_t* taken,
                                                const std::uint8_t* codes, int n, const CodeTerms& terms) {
  __m512d table[6];
  for (int k = 0; k < 6; ++k) table[k] = _mm512_loadu_pd(terms[static_cast<std::size_t>(k)].data());
  for (int j = 0; j < n; j += 8) {
    // The last items fewer than eight: their lanes alone read and written.
    __mmask8 lanes = 0xff;
    std::uint64_t c8 = 0, t8 = 0;
    if (n - j >= 8) {
      std::memcpy(&c8, codes + j, 8);
      std::memcpy(&t8, taken + j, 8);
    } else {
      const auto m = static_cast<std::size_t>(n - j);
      // With m = 3 left, (1 << 3) - 1 = 7 sets lanes 0 to 2; the masked load and store then leave
      // memory past item n untouched.
      lanes = static_cast<__mmask8>((1u << m) - 1);
      std::memcpy(&c8, codes + j, m);
      std::memcpy(&t8, taken + j, m);
    }
    const __m512i c = _mm512_maskz_cvtepu8_epi64(0xff, _mm_cvtsi64_si128(static_cast<long long>(c8)));
    const __m512i t = _mm512_maskz_cvtepu8_epi64(0xff, _mm_cvtsi64_si128(static_cast<long long>(t8)));
    const __m512i idx = _mm512_and_epi64(c, _mm512_sub_epi64(_mm512_setzero_si512(), t));  // code 0 where not taken
    for (int k = 0; k < 6; ++k) {
      double* p = col[k] + j;
      _mm512_mask_storeu_pd(p, lanes, _mm512_add_pd(_mm512_maskz_loadu_pd(lanes, p),
                                                    _mm512_maskz_permutexvar_pd(0xff, idx, table[k])));
    }
  }
  return n;
}
#endif

}  // namespace

void add_code_terms(common::Simd s, double* const* col, const std::uint8_t* taken, const std::uint8_t* codes,
                    int n, const CodeTerms& terms) {
  int j = 0;
#if defined(__x86_64__)
  // The routine is compiled for AVX-512 whatever the build's flags, so it may run only on a
  // processor that has it. It returns n, which leaves the plain loop nothing to add twice.
  if (s == common::Simd::Avx512) j = add_512(col, taken, codes, n, terms);
#else
  (void)s;
#endif
  add_plain(col, taken, codes, j, n, terms);
}

}  // namespace kvq::p1
