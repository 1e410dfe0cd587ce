// The lane-count kernels.  Per batch: its lanes turned into rows over the
// points, the sums of each pair of lanes, and from them the two tables of
// subset sums (lanes 0-3 and lanes 4-7); then every item's row gets the
// table rows of its mask's two halves.  The tables of a batch (32 rows)
// stay in the first-level cache for nq up to about 150.
#include "common/kernels/lane_counts.h"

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
  int w, slots;
  double *first, *tabs, *rows, *pairs, *zero;
  // The tables of `slots` batches (`tabs` those of the one in use), in room
  // of this thread kept from call to call.
  Tables(int nq, int slots_) : w((nq + 7) / 8 * 8), slots(slots_) {
    thread_local std::vector<double> store;
    const std::size_t need = static_cast<std::size_t>(w) * static_cast<std::size_t>(32 * slots + 8 + 4 + 1) + 8;
    if (store.size() < need) store.resize(need);
    const std::size_t skew = (64 - reinterpret_cast<std::uintptr_t>(store.data()) % 64) % 64 / sizeof(double);
    first = tabs = store.data() + skew;
    rows = first + static_cast<std::ptrdiff_t>(32) * w * slots;
    pairs = rows + 8 * w;
    zero = pairs + 4 * w;
    // The places past nq are read as 0 on the plain path.
    std::fill(rows, zero + w, 0.0);
  }
  const double* slot(int r) const { return first + static_cast<std::ptrdiff_t>(32) * w * r; }
  void use(int r) { tabs = first + static_cast<std::ptrdiff_t>(32) * w * r; }
  double* at(int h, unsigned m) { return tabs + static_cast<std::ptrdiff_t>(16 * h + static_cast<int>(m)) * w; }
  const double* at(int h, unsigned m) const {
    return tabs + static_cast<std::ptrdiff_t>(16 * h + static_cast<int>(m)) * w;
  }
};

// The batches whose tables are kept at once: about 24 KB of them, so that
// they stay in the first-level cache while blocks of rows go by.
int run_of(int nq) { return std::clamp(24576 / (256 * ((nq + 7) / 8 * 8)), 1, 8); }

// The paths that hold blocks of rows in registers take runs of batches.
struct Runs {
  static int run(int nq) { return run_of(nq); }
};

// The mask of item i of a batch (every lane for the posterior total).
inline unsigned mask_of(const uint8_t* mask, int i) { return mask == nullptr ? 0xFFu : mask[i]; }

// The two table rows whose sum is the sum of the lanes of mask m, from the
// tables at `base`.
struct Halves {
  const double* a;
  const double* b;
  Halves(const double* base, std::ptrdiff_t w, unsigned m)
      : a(base + static_cast<std::ptrdiff_t>(m & 15u) * w), b(base + static_cast<std::ptrdiff_t>(16u + (m >> 4)) * w) {}
};

// ---- the plain loops (any processor) ----------------------------------------

struct PlainPath {
  static void tables(const double* post, int nq, Tables& t) {
    const int w = t.w;
    for (int k = 0; k < nq; ++k)
      for (int u = 0; u < kLanes; ++u) t.rows[u * w + k] = post[kLanes * k + u];
    for (int q = 0; q < 4; ++q) {
      const double* a = t.rows + 2 * q * w;
      const double* b = a + w;
      sum_of(a, b, w, t.pairs + q * w);
    }
    for (int h = 0; h < 2; ++h) {
      const double* first[4] = {t.zero, t.rows + 4 * h * w, t.rows + (4 * h + 1) * w, t.pairs + 2 * h * w};
      const double* second[4] = {t.zero, t.rows + (4 * h + 2) * w, t.rows + (4 * h + 3) * w,
                                 t.pairs + (2 * h + 1) * w};
      for (unsigned m = 0; m < 16; ++m) {
        sum_of(first[m & 3u], second[m >> 2], w, t.at(h, m));
      }
    }
  }

  static void rows(const Tables& t, const uint8_t* mask, int nitems, int nq, double* dst, std::size_t stride) {
    for (int i = 0; i < nitems; ++i) {
      const Halves h(t.tabs, t.w, mask_of(mask, i));
      add_sum(h.a, h.b, nq, dst + stride * static_cast<std::size_t>(i));
    }
  }

  // o[k] = a[k] + b[k], k < n (a multiple of 8).  Loops of a fixed count
  // of eight, which the compiler takes as vectors at any level of
  // optimisation.
  static void sum_of(const double* __restrict a, const double* __restrict b, int n, double* __restrict o) {
    for (int k0 = 0; k0 < n; k0 += 8)
      for (int k = k0; k < k0 + 8; ++k) o[k] = a[k] + b[k];
  }

  // d[k] += a[k] + b[k], k < n.
  static void add_sum(const double* __restrict a, const double* __restrict b, int n, double* __restrict d) {
    int k0 = 0;
    for (; k0 + 8 <= n; k0 += 8)
      for (int k = k0; k < k0 + 8; ++k) d[k] += a[k] + b[k];
    for (int k = k0; k < n; ++k) d[k] += a[k] + b[k];
  }
};

// The rows of n batches whose tables are in slots 0 .. n - 1, batch after
// batch.
template <class P>
void rows_by_batch(Tables& t, const uint8_t* const* masks, int n, int nitems, int nq, double* dst,
                   std::size_t stride) {
  for (int r = 0; r < n; ++r) {
    t.use(r);
    P::rows(t, masks == nullptr ? nullptr : masks[r], nitems, nq, dst, stride);
  }
}

struct PlainRun : PlainPath {
  static int run(int) { return 1; }
  static void rows_run(Tables& t, const uint8_t* const* masks, int n, int nitems, int nq, double* dst,
                       std::size_t stride) {
    rows_by_batch<PlainPath>(t, masks, n, nitems, nq, dst, stride);
  }
};

#ifdef KVQ_X86_KERNELS

// The items of a run in blocks of IB rows of NV vectors held in registers
// (P::block), the last few one at a time.
template <class P, int NV, int IB, class Last>
void item_blocks(const Tables& t, const uint8_t* const* masks, int n, int nitems, const Last& last, double* dst,
                 std::size_t stride) {
  int i0 = 0;
  for (; i0 + IB <= nitems; i0 += IB) P::template block<NV, IB>(t, masks, n, i0, last, dst, stride);
  for (; i0 < nitems; ++i0) P::template block<NV, 1>(t, masks, n, i0, last, dst, stride);
}

// ---- 512-bit vectors: eight points a vector ---------------------------------

struct Avx512Path : Runs {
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

  // The rows of one batch (the tables in use), nv vectors each, the last
  // one masked: for rows too long to be held in registers.
  __attribute__((target("avx512f"))) static void rows(const Tables& t, const uint8_t* mask, int nitems, int nq,
                                                      double* dst, std::size_t stride) {
    const int nv = (nq + 7) / 8;
    const auto last = static_cast<__mmask8>((1u << (nq - 8 * (nv - 1))) - 1u);
    for (int i = 0; i < nitems; ++i) {
      const Halves h(t.tabs, t.w, mask_of(mask, i));
      const double *a = h.a, *b = h.b;
      double* d = dst + stride * static_cast<std::size_t>(i);
      int v = 0;
      for (; v < nv - 1; ++v) {
        const __m512d s = _mm512_add_pd(_mm512_load_pd(a + 8 * v), _mm512_load_pd(b + 8 * v));
        _mm512_storeu_pd(d + 8 * v, _mm512_add_pd(_mm512_loadu_pd(d + 8 * v), s));
      }
      const __m512d s = _mm512_add_pd(_mm512_load_pd(a + 8 * v), _mm512_load_pd(b + 8 * v));
      _mm512_mask_storeu_pd(d + 8 * v, last, _mm512_add_pd(_mm512_maskz_loadu_pd(last, d + 8 * v), s));
    }
  }

  // IB rows of NV vectors from item i0 on held in registers while the n
  // batches of the slots go by, in batch order.
  template <int NV, int IB>
  __attribute__((target("avx512f"))) static void block(const Tables& t, const uint8_t* const* masks, int n, int i0,
                                                       __mmask8 last, double* dst, std::size_t stride) {
    __m512d acc[IB][NV];
#pragma GCC unroll 8
    for (int i = 0; i < IB; ++i) {
      const double* d = dst + stride * static_cast<std::size_t>(i0 + i);
#pragma GCC unroll 4
      for (int v = 0; v < NV; ++v)
        acc[i][v] = v < NV - 1 ? _mm512_loadu_pd(d + 8 * v) : _mm512_maskz_loadu_pd(last, d + 8 * v);
    }
    for (int r = 0; r < n; ++r) {
#pragma GCC unroll 8
      for (int i = 0; i < IB; ++i) {
        const Halves h(t.slot(r), t.w, mask_of(masks == nullptr ? nullptr : masks[r], i0 + i));
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v)
          acc[i][v] = _mm512_add_pd(acc[i][v], _mm512_add_pd(_mm512_load_pd(h.a + 8 * v), _mm512_load_pd(h.b + 8 * v)));
      }
    }
#pragma GCC unroll 8
    for (int i = 0; i < IB; ++i) {
      double* d = dst + stride * static_cast<std::size_t>(i0 + i);
#pragma GCC unroll 4
      for (int v = 0; v < NV - 1; ++v) _mm512_storeu_pd(d + 8 * v, acc[i][v]);
      _mm512_mask_storeu_pd(d + 8 * (NV - 1), last, acc[i][NV - 1]);
    }
  }

  template <int NV>
  static void blocks(const Tables& t, const uint8_t* const* masks, int n, int nitems, __mmask8 last, double* dst,
                     std::size_t stride) {
    item_blocks<Avx512Path, NV, NV <= 3 ? 8 : 6>(t, masks, n, nitems, last, dst, stride);  // 24 registers of sums
  }

  static void rows_run(Tables& t, const uint8_t* const* masks, int n, int nitems, int nq, double* dst,
                       std::size_t stride) {
    const int nv = (nq + 7) / 8;
    const auto last = static_cast<__mmask8>((1u << (nq - 8 * (nv - 1))) - 1u);
    switch (nv) {
      case 1: return blocks<1>(t, masks, n, nitems, last, dst, stride);
      case 2: return blocks<2>(t, masks, n, nitems, last, dst, stride);
      case 3: return blocks<3>(t, masks, n, nitems, last, dst, stride);
      case 4: return blocks<4>(t, masks, n, nitems, last, dst, stride);
      default: return rows_by_batch<Avx512Path>(t, masks, n, nitems, nq, dst, stride);
    }
  }
};

// ---- 256-bit vectors: four points a vector ----------------------------------

// The first c of four lanes.
__attribute__((target("avx2"))) inline __m256i mask4(int c) {
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(c), _mm256_setr_epi64x(0, 1, 2, 3));
}

struct Avx2Path : Runs {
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

  // The rows of one batch (the tables in use), for rows too long to be
  // held in registers.
  __attribute__((target("avx2"))) static void rows(const Tables& t, const uint8_t* mask, int nitems, int nq,
                                                   double* dst, std::size_t stride) {
    const int nv = (nq + 3) / 4;
    const __m256i last = mask4(nq - 4 * (nv - 1));
    for (int i = 0; i < nitems; ++i) {
      const Halves h(t.tabs, t.w, mask_of(mask, i));
      const double *a = h.a, *b = h.b;
      double* d = dst + stride * static_cast<std::size_t>(i);
      int v = 0;
      for (; v < nv - 1; ++v) {
        const __m256d s = _mm256_add_pd(_mm256_load_pd(a + 4 * v), _mm256_load_pd(b + 4 * v));
        _mm256_storeu_pd(d + 4 * v, _mm256_add_pd(_mm256_loadu_pd(d + 4 * v), s));
      }
      const __m256d s = _mm256_add_pd(_mm256_load_pd(a + 4 * v), _mm256_load_pd(b + 4 * v));
      _mm256_maskstore_pd(d + 4 * v, last, _mm256_add_pd(_mm256_maskload_pd(d + 4 * v, last), s));
    }
  }

  // IB rows of NV vectors from item i0 on held in registers while the n
  // batches of the slots go by, in batch order.
  template <int NV, int IB>
  __attribute__((target("avx2"))) static void block(const Tables& t, const uint8_t* const* masks, int n, int i0,
                                                    __m256i last, double* dst, std::size_t stride) {
    __m256d acc[IB][NV];
#pragma GCC unroll 8
    for (int i = 0; i < IB; ++i) {
      const double* d = dst + stride * static_cast<std::size_t>(i0 + i);
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v)
        acc[i][v] = v < NV - 1 ? _mm256_loadu_pd(d + 4 * v) : _mm256_maskload_pd(d + 4 * v, last);
    }
    for (int r = 0; r < n; ++r) {
      const uint8_t* mask = masks == nullptr ? nullptr : masks[r];
#pragma GCC unroll 8
      for (int i = 0; i < IB; ++i) {
        const Halves h(t.slot(r), t.w, mask_of(mask, i0 + i));
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v)
          acc[i][v] = _mm256_add_pd(acc[i][v], _mm256_add_pd(_mm256_load_pd(h.a + 4 * v), _mm256_load_pd(h.b + 4 * v)));
      }
    }
#pragma GCC unroll 8
    for (int i = 0; i < IB; ++i) {
      double* d = dst + stride * static_cast<std::size_t>(i0 + i);
#pragma GCC unroll 8
      for (int v = 0; v < NV - 1; ++v) _mm256_storeu_pd(d + 4 * v, acc[i][v]);
      _mm256_maskstore_pd(d + 4 * (NV - 1), last, acc[i][NV - 1]);
    }
  }

  template <int NV>
  static void blocks(const Tables& t, const uint8_t* const* masks, int n, int nitems, const __m256i& last,
                     double* dst, std::size_t stride) {
    constexpr int IB = NV == 1 ? 8 : NV <= 6 ? 12 / NV : 1;  // at most 12 registers of sums
    item_blocks<Avx2Path, NV, IB>(t, masks, n, nitems, last, dst, stride);
  }

  __attribute__((target("avx2"))) static void rows_run(Tables& t, const uint8_t* const* masks, int n, int nitems,
                                                       int nq, double* dst, std::size_t stride) {
    const int nv = (nq + 3) / 4;
    const __m256i last = mask4(nq - 4 * (nv - 1));
    switch (nv) {
      case 1: return blocks<1>(t, masks, n, nitems, last, dst, stride);
      case 2: return blocks<2>(t, masks, n, nitems, last, dst, stride);
      case 3: return blocks<3>(t, masks, n, nitems, last, dst, stride);
      case 4: return blocks<4>(t, masks, n, nitems, last, dst, stride);
      case 5: return blocks<5>(t, masks, n, nitems, last, dst, stride);
      case 6: return blocks<6>(t, masks, n, nitems, last, dst, stride);
      case 7: return blocks<7>(t, masks, n, nitems, last, dst, stride);
      case 8: return blocks<8>(t, masks, n, nitems, last, dst, stride);
      default: return rows_by_batch<Avx2Path>(t, masks, n, nitems, nq, dst, stride);
    }
  }
};

#endif

template <class P>
void counts_on(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq, double* dst,
               std::size_t stride, double* total) {
  if (nb <= 0 || nq <= 0) return;
  Tables t(nq, P::run(nq));
  for (int b0 = 0; b0 < nb; b0 += t.slots) {
    const int n = std::min(t.slots, nb - b0);
    for (int r = 0; r < n; ++r) {
      t.use(r);
      P::tables(post[b0 + r], nq, t);
    }
    if (nitems > 0) P::rows_run(t, masks + b0, n, nitems, nq, dst, stride);
    if (total != nullptr) P::rows_run(t, nullptr, n, 1, nq, total, 0);
  }
}

void counts_any(Simd s, const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                double* dst, std::size_t stride, double* total) {
#ifdef KVQ_X86_KERNELS
  if (s == Simd::Avx512) return counts_on<Avx512Path>(post, masks, nb, nitems, nq, dst, stride, total);
  if (s == Simd::Avx2) return counts_on<Avx2Path>(post, masks, nb, nitems, nq, dst, stride, total);
#endif
  (void)s;
  counts_on<PlainRun>(post, masks, nb, nitems, nq, dst, stride, total);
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
