// The lane-count kernels.  Per batch: its lanes turned into rows over the
// points, the sums of each pair of lanes, and from them the two tables of
// subset sums (lanes 0-3 and lanes 4-7); then every item's row gets the
// table rows of its mask's two halves.  The tables of a batch (32 rows)
// stay in the first-level cache for nq up to about 150.
#include "common/lane_counts.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KVQ_X86_KERNELS 1
// GCC 12 takes the undefined source operand of some 512-bit intrinsics
// (shuffles, unpacks) for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kvq::common {

namespace {

// A batch's tables, each row the points rounded up to 8 places (those past
// nq hold 0).  Row m (m < 16) is, at every point, (the sum of lanes 0 and 1
// where bits 0 and 1 of m are set) + (that of lanes 2 and 3 for bits 2 and
// 3), a pair's sum being lane + lane, the one lane, or 0; row 16 + m the
// same over lanes 4-7.  The plain path keeps the lanes as rows, the pairs'
// sums and a row of 0 beside them.
struct Tables {
  int w;
  double *tabs, *rows, *pairs, *zero;
  // Room of this thread, kept from call to call.
  explicit Tables(int nq) : w((nq + 7) / 8 * 8) {
    thread_local std::vector<double> store;
    const std::size_t need = static_cast<std::size_t>(w) * (32 + 8 + 4 + 1) + 8;
    if (store.size() < need) store.resize(need);
    const std::size_t skew = (64 - reinterpret_cast<std::uintptr_t>(store.data()) % 64) % 64 / sizeof(double);
    tabs = store.data() + skew;
    rows = tabs + 32 * w;
    pairs = rows + 8 * w;
    zero = pairs + 4 * w;
    // The places past nq are read as 0 on the plain path.
    std::fill(rows, zero + w, 0.0);
  }
  double* at(int h, unsigned m) { return tabs + static_cast<std::ptrdiff_t>(16 * h + static_cast<int>(m)) * w; }
  const double* at(int h, unsigned m) const {
    return tabs + static_cast<std::ptrdiff_t>(16 * h + static_cast<int>(m)) * w;
  }
};

// The mask of item i of a batch (every lane for the posterior total).
inline unsigned mask_of(const uint8_t* mask, int i) { return mask == nullptr ? 0xFFu : mask[i]; }

// ---- the plain loops (any processor) ----------------------------------------

struct PlainPath {
  static void tables(const double* post, int nq, Tables& t) {
    const int w = t.w;
    for (int k = 0; k < nq; ++k)
      for (int u = 0; u < kLanes; ++u) t.rows[u * w + k] = post[kLanes * k + u];
    for (int q = 0; q < 4; ++q) {
      const double* a = t.rows + 2 * q * w;
      const double* b = a + w;
      double* o = t.pairs + q * w;
#pragma GCC ivdep
      for (int k = 0; k < w; ++k) o[k] = a[k] + b[k];
    }
    for (int h = 0; h < 2; ++h) {
      const double* first[4] = {t.zero, t.rows + 4 * h * w, t.rows + (4 * h + 1) * w, t.pairs + 2 * h * w};
      const double* second[4] = {t.zero, t.rows + (4 * h + 2) * w, t.rows + (4 * h + 3) * w,
                                 t.pairs + (2 * h + 1) * w};
      for (unsigned m = 0; m < 16; ++m) {
        const double* a = first[m & 3u];
        const double* b = second[m >> 2];
        double* o = t.at(h, m);
#pragma GCC ivdep
        for (int k = 0; k < w; ++k) o[k] = a[k] + b[k];
      }
    }
  }

  static void rows(const Tables& t, const uint8_t* mask, int nitems, int nq, double* dst, std::size_t stride) {
    for (int i = 0; i < nitems; ++i) {
      const unsigned m = mask_of(mask, i);
      const double* a = t.at(0, m & 15u);
      const double* b = t.at(1, m >> 4);
      double* d = dst + stride * static_cast<std::size_t>(i);
#pragma GCC ivdep
      for (int k = 0; k < nq; ++k) d[k] += a[k] + b[k];
    }
  }
};

#ifdef KVQ_X86_KERNELS

// ---- 512-bit vectors: eight points a vector ---------------------------------

struct Avx512Path {
  // The lanes of points k0 .. k0 + 7 (0 past nq) turned into eight rows of
  // eight points, then their pairs and the tables at those points.
  __attribute__((target("avx512f"))) static void group(const double* post, int k0, int nq, Tables& t) {
    __m512d z[8];
#pragma GCC unroll 8
    for (int p = 0; p < 8; ++p) z[p] = k0 + p < nq ? _mm512_loadu_pd(post + 8 * (k0 + p)) : _mm512_setzero_pd();
    __m512d even[4], odd[4];  // points 2p and 2p + 1 side by side: lanes 0, 2, 4, 6 and 1, 3, 5, 7
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
      even[p] = _mm512_unpacklo_pd(z[2 * p], z[2 * p + 1]);
      odd[p] = _mm512_unpackhi_pd(z[2 * p], z[2 * p + 1]);
    }
    __m512d r[8];
#pragma GCC unroll 2
    for (int e = 0; e < 2; ++e) {
      const __m512d* s = e == 0 ? even : odd;
      const __m512d a = _mm512_shuffle_f64x2(s[0], s[1], 0x88), b = _mm512_shuffle_f64x2(s[0], s[1], 0xDD);
      const __m512d c = _mm512_shuffle_f64x2(s[2], s[3], 0x88), d = _mm512_shuffle_f64x2(s[2], s[3], 0xDD);
      r[e] = _mm512_shuffle_f64x2(a, c, 0x88);
      r[e + 4] = _mm512_shuffle_f64x2(a, c, 0xDD);
      r[e + 2] = _mm512_shuffle_f64x2(b, d, 0x88);
      r[e + 6] = _mm512_shuffle_f64x2(b, d, 0xDD);
    }
    const __m512d zero = _mm512_setzero_pd();
    double* o = t.tabs + k0;
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const __m512d first[4] = {zero, r[4 * h], r[4 * h + 1], _mm512_add_pd(r[4 * h], r[4 * h + 1])};
      const __m512d second[4] = {zero, r[4 * h + 2], r[4 * h + 3], _mm512_add_pd(r[4 * h + 2], r[4 * h + 3])};
#pragma GCC unroll 16
      for (unsigned m = 0; m < 16; ++m, o += t.w) _mm512_store_pd(o, _mm512_add_pd(first[m & 3u], second[m >> 2]));
    }
  }

  __attribute__((target("avx512f"))) static void tables(const double* post, int nq, Tables& t) {
    for (int k0 = 0; k0 < nq; k0 += 8) group(post, k0, nq, t);
  }

  // The rows of items [0, nitems) with NV vectors each (nv when NV is 0),
  // the last one masked.
  template <int NV>
  __attribute__((target("avx512f"))) static void rows_of(const Tables& t, const uint8_t* mask, int nitems, int nv,
                                                         __mmask8 last, double* dst, std::size_t stride) {
    const int n = NV > 0 ? NV : nv;
    for (int i = 0; i < nitems; ++i) {
      const unsigned m = mask_of(mask, i);
      const double* a = t.at(0, m & 15u);
      const double* b = t.at(1, m >> 4);
      double* d = dst + stride * static_cast<std::size_t>(i);
#pragma GCC unroll 4
      for (int v = 0; v < n - 1; ++v) {
        const __m512d s = _mm512_add_pd(_mm512_load_pd(a + 8 * v), _mm512_load_pd(b + 8 * v));
        _mm512_storeu_pd(d + 8 * v, _mm512_add_pd(_mm512_loadu_pd(d + 8 * v), s));
      }
      const int v = n - 1;
      const __m512d s = _mm512_add_pd(_mm512_load_pd(a + 8 * v), _mm512_load_pd(b + 8 * v));
      _mm512_mask_storeu_pd(d + 8 * v, last, _mm512_add_pd(_mm512_maskz_loadu_pd(last, d + 8 * v), s));
    }
  }

  static void rows(const Tables& t, const uint8_t* mask, int nitems, int nq, double* dst, std::size_t stride) {
    const int nv = (nq + 7) / 8;
    const auto last = static_cast<__mmask8>((1u << (nq - 8 * (nv - 1))) - 1u);
    switch (nv) {
      case 1: return rows_of<1>(t, mask, nitems, nv, last, dst, stride);
      case 2: return rows_of<2>(t, mask, nitems, nv, last, dst, stride);
      case 3: return rows_of<3>(t, mask, nitems, nv, last, dst, stride);
      case 4: return rows_of<4>(t, mask, nitems, nv, last, dst, stride);
      default: return rows_of<0>(t, mask, nitems, nv, last, dst, stride);
    }
  }
};

// ---- 256-bit vectors: four points a vector ----------------------------------

struct Avx2Path {
  // The same for points k0 .. k0 + 3, lanes 0-3 and 4-7 turned apart.
  __attribute__((target("avx2"))) static void group(const double* post, int k0, int nq, Tables& t) {
    __m256d r[8];
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
      __m256d z[4];
#pragma GCC unroll 4
      for (int p = 0; p < 4; ++p)
        z[p] = k0 + p < nq ? _mm256_loadu_pd(post + 8 * (k0 + p) + 4 * half) : _mm256_setzero_pd();
      const __m256d a = _mm256_unpacklo_pd(z[0], z[1]), b = _mm256_unpackhi_pd(z[0], z[1]);
      const __m256d c = _mm256_unpacklo_pd(z[2], z[3]), d = _mm256_unpackhi_pd(z[2], z[3]);
      r[4 * half] = _mm256_permute2f128_pd(a, c, 0x20);
      r[4 * half + 1] = _mm256_permute2f128_pd(b, d, 0x20);
      r[4 * half + 2] = _mm256_permute2f128_pd(a, c, 0x31);
      r[4 * half + 3] = _mm256_permute2f128_pd(b, d, 0x31);
    }
    const __m256d zero = _mm256_setzero_pd();
    double* o = t.tabs + k0;
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const __m256d first[4] = {zero, r[4 * h], r[4 * h + 1], _mm256_add_pd(r[4 * h], r[4 * h + 1])};
      const __m256d second[4] = {zero, r[4 * h + 2], r[4 * h + 3], _mm256_add_pd(r[4 * h + 2], r[4 * h + 3])};
#pragma GCC unroll 16
      for (unsigned m = 0; m < 16; ++m, o += t.w) _mm256_store_pd(o, _mm256_add_pd(first[m & 3u], second[m >> 2]));
    }
  }

  __attribute__((target("avx2"))) static void tables(const double* post, int nq, Tables& t) {
    for (int k0 = 0; k0 < nq; k0 += 4) group(post, k0, nq, t);
  }

  template <int NV>
  __attribute__((target("avx2"))) static void rows_of(const Tables& t, const uint8_t* mask, int nitems, int nv,
                                                      __m256i last, double* dst, std::size_t stride) {
    const int n = NV > 0 ? NV : nv;
    for (int i = 0; i < nitems; ++i) {
      const unsigned m = mask_of(mask, i);
      const double* a = t.at(0, m & 15u);
      const double* b = t.at(1, m >> 4);
      double* d = dst + stride * static_cast<std::size_t>(i);
#pragma GCC unroll 8
      for (int v = 0; v < n - 1; ++v) {
        const __m256d s = _mm256_add_pd(_mm256_load_pd(a + 4 * v), _mm256_load_pd(b + 4 * v));
        _mm256_storeu_pd(d + 4 * v, _mm256_add_pd(_mm256_loadu_pd(d + 4 * v), s));
      }
      const int v = n - 1;
      const __m256d s = _mm256_add_pd(_mm256_load_pd(a + 4 * v), _mm256_load_pd(b + 4 * v));
      _mm256_maskstore_pd(d + 4 * v, last, _mm256_add_pd(_mm256_maskload_pd(d + 4 * v, last), s));
    }
  }

  __attribute__((target("avx2"))) static void rows(const Tables& t, const uint8_t* mask, int nitems, int nq,
                                                   double* dst, std::size_t stride) {
    const int nv = (nq + 3) / 4;
    const __m256i last = _mm256_cmpgt_epi64(_mm256_set1_epi64x(nq - 4 * (nv - 1)), _mm256_setr_epi64x(0, 1, 2, 3));
    switch (nv) {
      case 1: return rows_of<1>(t, mask, nitems, nv, last, dst, stride);
      case 2: return rows_of<2>(t, mask, nitems, nv, last, dst, stride);
      case 3: return rows_of<3>(t, mask, nitems, nv, last, dst, stride);
      case 4: return rows_of<4>(t, mask, nitems, nv, last, dst, stride);
      case 5: return rows_of<5>(t, mask, nitems, nv, last, dst, stride);
      case 6: return rows_of<6>(t, mask, nitems, nv, last, dst, stride);
      case 7: return rows_of<7>(t, mask, nitems, nv, last, dst, stride);
      case 8: return rows_of<8>(t, mask, nitems, nv, last, dst, stride);
      default: return rows_of<0>(t, mask, nitems, nv, last, dst, stride);
    }
  }
};

#endif

template <class P>
void counts_on(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq, double* dst,
               std::size_t stride, double* total) {
  if (nb <= 0 || nq <= 0) return;
  Tables t(nq);
  for (int b = 0; b < nb; ++b) {
    P::tables(post[b], nq, t);
    if (nitems > 0) P::rows(t, masks[b], nitems, nq, dst, stride);
    if (total != nullptr) P::rows(t, nullptr, 1, nq, total, 0);
  }
}

void counts_any(Simd s, const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                double* dst, std::size_t stride, double* total) {
#ifdef KVQ_X86_KERNELS
  if (s == Simd::Avx512) return counts_on<Avx512Path>(post, masks, nb, nitems, nq, dst, stride, total);
  if (s == Simd::Avx2) return counts_on<Avx2Path>(post, masks, nb, nitems, nq, dst, stride, total);
#endif
  (void)s;
  counts_on<PlainPath>(post, masks, nb, nitems, nq, dst, stride, total);
}

}  // namespace

void add_lane_counts(Simd s, const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride, double* total) {
  counts_any(s, post, masks, nb, nitems, nq, dst, stride, total);
}

void add_lane_counts(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride, double* total) {
  counts_any(simd_in_use(), post, masks, nb, nitems, nq, dst, stride, total);
}

void add_lane_counts(Simd s, const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride) {
  counts_any(s, post, masks, nb, nitems, nq, dst, stride, nullptr);
}

void add_lane_counts(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride) {
  counts_any(simd_in_use(), post, masks, nb, nitems, nq, dst, stride, nullptr);
}

void add_lane_posteriors(Simd s, const double* const* post, int nb, int nq, double* dst) {
  counts_any(s, post, nullptr, nb, 0, nq, nullptr, 0, dst);
}

void add_lane_posteriors(const double* const* post, int nb, int nq, double* dst) {
  counts_any(simd_in_use(), post, nullptr, nb, 0, nq, nullptr, 0, dst);
}

}  // namespace kvq::common
