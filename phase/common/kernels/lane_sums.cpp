// The lane kernels.  Each is written once as a loop over the points with the
// eight lanes innermost; the 256-bit and 512-bit paths are that same loop
// built for the wider vectors (so they are the same operations, lane by
// lane), except the log-likelihood sum, whose 512-bit path keeps a block of
// points in registers while the items go by and adds an item's column where
// the lane's bit is set (a masked add of the broadcast value).
#include "common/kernels/lane_sums.h"

#include "common/kernels/exp_vectors.h"
#include "common/kernels/lane_block512.h"
#include "common/kernels/log_vectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KVQ_X86_LANES 1
// A function built for wider vectors would otherwise fuse products into sums
// whatever the command line says.
#pragma GCC optimize("fp-contract=off")
// GCC 12 takes the undefined source operand of some 512-bit intrinsics for
// an uninitialised variable.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kvq::common {

namespace {

constexpr double kStart = -1.0e69;  // below every likelihood worth a place
constexpr double kCut = -170.0;     // e^-170 is nothing beside e^0

// ---- the loops of every path -------------------------------------------------

inline void loglik_loop(const double* base, const double* diff, std::size_t stride, const int* items, int n,
                        const uint8_t* mask, int j0, int nq, double* acc) {
  constexpr int W = 8;  // points at a time
  for (int k0 = 0; k0 < nq; k0 += W) {
    const int w = std::min(W, nq - k0);
    double a[W][kLanes];
    for (int k = 0; k < w; ++k)
      for (int u = 0; u < kLanes; ++u) a[k][u] = base[k0 + k];
    for (int i = 0; i < n; ++i) {
      const unsigned m = mask[items[i] - j0];
      const double* d = diff + stride * static_cast<std::size_t>(i) + k0;
      for (int k = 0; k < w; ++k)
        for (int u = 0; u < kLanes; ++u) a[k][u] = ((m >> u) & 1u) != 0 ? a[k][u] + d[k] : a[k][u];
    }
    for (int k = 0; k < w; ++k)
      for (int u = 0; u < kLanes; ++u) acc[kLanes * (k0 + k) + u] = a[k][u];
  }
}

// Relative to the lane's largest value; -inf outside its points.
inline void relative_loop(double* acc, int nq, const int* lo, const int* hi, double* m) {
  double top[kLanes];
  for (int u = 0; u < kLanes; ++u) top[u] = kStart;
  for (int k = 0; k < nq; ++k)
    for (int u = 0; u < kLanes; ++u) {
      const double v = acc[kLanes * k + u];
      top[u] = (k >= lo[u] && k < hi[u] && v > top[u]) ? v : top[u];
    }
  for (int k = 0; k < nq; ++k)
    for (int u = 0; u < kLanes; ++u) {
      double& v = acc[kLanes * k + u];
      v = (k >= lo[u] && k < hi[u]) ? v - top[u] : -HUGE_VAL;
    }
  for (int u = 0; u < kLanes; ++u) m[u] = top[u];
}

// Times the prior, summed in point order, normalised.
inline void normalise_loop(double* acc, int nq, const double* prior, const int* lo, const int* hi, double* sum) {
  double s[kLanes], f[kLanes];
  for (int u = 0; u < kLanes; ++u) s[u] = 0.0;
  for (int k = 0; k < nq; ++k)
    for (int u = 0; u < kLanes; ++u) {
      double& v = acc[kLanes * k + u];
      v = prior[k] * v;
      s[u] += v;
    }
  for (int u = 0; u < kLanes; ++u) f[u] = s[u] > 0.0 ? 1.0 / s[u] : 0.0;
  for (int k = 0; k < nq; ++k)
    for (int u = 0; u < kLanes; ++u) {
      double& v = acc[kLanes * k + u];
      v = (k >= lo[u] && k < hi[u] && s[u] > 0.0) ? v * f[u] : 0.0;
    }
  for (int u = 0; u < kLanes; ++u) sum[u] = s[u];
}

using log_parts::LogLanes;

inline double log_one(double x) {
  typename LogLanes<1>::D v = {x}, r;
  LogLanes<1>::of(v, r);
  return r[0];
}

// W values at a time, those past the whole vectors one by one.
template <int W>
__attribute__((always_inline)) inline void log_run(const double* x, int n, double* y) {
  using D = typename LogLanes<W>::D;
  int i = 0;
  for (; i + W <= n; i += W) {
    D v, r;
    std::memcpy(&v, x + i, sizeof v);
    LogLanes<W>::of(v, r);
    std::memcpy(y + i, &r, sizeof r);
  }
  for (; i < n; ++i) y[i] = log_one(x[i]);
}

inline void log_loop(const double* x, int n, double* y) {
  for (int i = 0; i < n; ++i) y[i] = log_one(x[i]);
}


void loglik_plain(const double* base, const double* diff, std::size_t stride, const int* items, int n,
                  const uint8_t* mask, int j0, int nq, double* acc) {
  loglik_loop(base, diff, stride, items, n, mask, j0, nq, acc);
}
void relative_plain(double* acc, int nq, const int* lo, const int* hi, double* m) {
  relative_loop(acc, nq, lo, hi, m);
}
void normalise_plain(double* acc, int nq, const double* prior, const int* lo, const int* hi, double* sum) {
  normalise_loop(acc, nq, prior, lo, hi, sum);
}
void log_plain(const double* x, int n, double* y) { log_loop(x, n, y); }

#ifdef KVQ_X86_LANES

// ---- the same loops for 256-bit vectors -------------------------------------

// The eight lanes as two halves of four; an item's column is added to a
// half and the sum kept where the lane's bit is set (a blend on the bits of
// the mask spread to whole lanes).
struct NibbleLanes {
  alignas(32) std::int64_t at[16][4];
  constexpr NibbleLanes() : at() {
    for (int m = 0; m < 16; ++m)
      for (int u = 0; u < 4; ++u) at[m][u] = ((m >> u) & 1) != 0 ? -1 : 0;
  }
};
constexpr NibbleLanes kNibbleLanes;

template <int NV>
__attribute__((target("avx2"))) void loglik_block256(const double* base, const double* diff, std::size_t stride,
                                                     const int* items, int n, const uint8_t* mask, int j0, int k0,
                                                     double* acc) {
  __m256d lo[NV], hi[NV];
#pragma GCC unroll 8
  for (int v = 0; v < NV; ++v) lo[v] = hi[v] = _mm256_set1_pd(base[k0 + v]);
  for (int i = 0; i < n; ++i) {
    const unsigned m = mask[items[i] - j0];
    const __m256d ml = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbleLanes.at[m & 15u])));
    const __m256d mh = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbleLanes.at[m >> 4])));
    const double* d = diff + stride * static_cast<std::size_t>(i) + k0;
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) {
      const __m256d b = _mm256_broadcast_sd(d + v);
      lo[v] = _mm256_blendv_pd(lo[v], _mm256_add_pd(lo[v], b), ml);
      hi[v] = _mm256_blendv_pd(hi[v], _mm256_add_pd(hi[v], b), mh);
    }
  }
#pragma GCC unroll 8
  for (int v = 0; v < NV; ++v) {
    _mm256_storeu_pd(acc + kLanes * (k0 + v), lo[v]);
    _mm256_storeu_pd(acc + kLanes * (k0 + v) + 4, hi[v]);
  }
}

// Blocks of up to six points: twelve sums, two masks and the broadcast
// value in the sixteen registers.
void loglik_256(const double* base, const double* diff, std::size_t stride, const int* items, int n,
                const uint8_t* mask, int j0, int nq, double* acc) {
  constexpr int kBlock = 6;
  const int nb = (nq + kBlock - 1) / kBlock;
  for (int b = 0, k0 = 0; b < nb; ++b) {
    const int nv = (nq - k0) / (nb - b);
    switch (nv) {
      case 1: loglik_block256<1>(base, diff, stride, items, n, mask, j0, k0, acc); break;
      case 2: loglik_block256<2>(base, diff, stride, items, n, mask, j0, k0, acc); break;
      case 3: loglik_block256<3>(base, diff, stride, items, n, mask, j0, k0, acc); break;
      case 4: loglik_block256<4>(base, diff, stride, items, n, mask, j0, k0, acc); break;
      case 5: loglik_block256<5>(base, diff, stride, items, n, mask, j0, k0, acc); break;
      default: loglik_block256<6>(base, diff, stride, items, n, mask, j0, k0, acc); break;
    }
    k0 += nv;
  }
}
// The lanes of half h (0 or 1) whose points take in point k: all ones.
struct HalfRanges {
  __m256i lo[2], hi[2];
};
__attribute__((target("avx2"))) inline HalfRanges half_ranges(const int* lo, const int* hi) {
  HalfRanges r;
  for (int h = 0; h < 2; ++h) {
    r.lo[h] = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo + 4 * h)));
    r.hi[h] = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi + 4 * h)));
  }
  return r;
}
template <bool Full = false>
__attribute__((target("avx2"))) inline __m256d half_at(const HalfRanges& r, int h, int k) {
  if constexpr (Full) return _mm256_castsi256_pd(_mm256_set1_epi64x(-1));  // every lane takes every point
  const __m256i kk = _mm256_set1_epi64x(k);
  return _mm256_castsi256_pd(_mm256_andnot_si256(_mm256_cmpgt_epi64(r.lo[h], kk), _mm256_cmpgt_epi64(r.hi[h], kk)));
}

// The posteriors in three passes: the largest values, then e^(acc - m)
// times the prior and its sum point by point, then the scale.  Each value
// goes through the same operations as the plain path's.  `Full`: every
// lane's points are all nq, where the lanes' masks of a point are all ones
// and are not formed.
template <bool Full>
__attribute__((target("avx2"))) void posteriors_256(double* acc, int nq, const double* prior, const int* lo,
                                                   const int* hi, double* m, double* sum) {
  const HalfRanges r = half_ranges(lo, hi);
  __m256d top[2] = {_mm256_set1_pd(kStart), _mm256_set1_pd(kStart)};
  for (int k = 0; k < nq; ++k)
    for (int h = 0; h < 2; ++h) {
      const __m256d v = _mm256_loadu_pd(acc + kLanes * k + 4 * h);
      const __m256d up = _mm256_and_pd(half_at<Full>(r, h, k), _mm256_cmp_pd(v, top[h], _CMP_GT_OQ));
      top[h] = _mm256_blendv_pd(top[h], v, up);
    }
  const __m256d none = _mm256_set1_pd(-HUGE_VAL), cut = _mm256_set1_pd(kCut);
  __m256d s[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  for (int k = 0; k < nq; ++k)
    for (int h = 0; h < 2; ++h) {
      double* x = acc + kLanes * k + 4 * h;
      const __m256d d = _mm256_blendv_pd(none, _mm256_sub_pd(_mm256_loadu_pd(x), top[h]), half_at<Full>(r, h, k));
      const __m256d p = _mm256_mul_pd(_mm256_set1_pd(prior[k]), exp_parts::exp_above4(d, cut));
      _mm256_storeu_pd(x, p);
      s[h] = _mm256_add_pd(s[h], p);
    }
  __m256d alive[2], f[2];
  for (int h = 0; h < 2; ++h) {
    alive[h] = _mm256_cmp_pd(s[h], _mm256_setzero_pd(), _CMP_GT_OQ);
    f[h] = _mm256_and_pd(alive[h], _mm256_div_pd(_mm256_set1_pd(1.0), s[h]));
  }
  for (int k = 0; k < nq; ++k)
    for (int h = 0; h < 2; ++h) {
      double* x = acc + kLanes * k + 4 * h;
      _mm256_storeu_pd(x, _mm256_and_pd(_mm256_and_pd(alive[h], half_at<Full>(r, h, k)), _mm256_mul_pd(_mm256_loadu_pd(x), f[h])));
    }
  _mm256_storeu_pd(m, top[0]);
  _mm256_storeu_pd(m + 4, top[1]);
  _mm256_storeu_pd(sum, s[0]);
  _mm256_storeu_pd(sum + 4, s[1]);
}
__attribute__((target("avx2"))) void log_256(const double* x, int n, double* y) { log_run<4>(x, n, y); }

// ---- 512-bit vectors: one vector holds a point of every lane ----------------

// NV points from k0 in registers, every item's column added where the
// lane's bit is set, in item order.
template <int NV>
__attribute__((target("avx512f"))) void loglik_block512(const double* base, const double* diff, std::size_t stride,
                                                        const int* items, int n, const uint8_t* mask, int j0,
                                                        int k0, double* acc) {
  __m512d a[NV];
#pragma GCC unroll 32
  for (int v = 0; v < NV; ++v) a[v] = _mm512_set1_pd(base[k0 + v]);
  for (int i = 0; i < n; ++i) {
    const __mmask8 m = static_cast<__mmask8>(mask[items[i] - j0]);
    const double* d = diff + stride * static_cast<std::size_t>(i) + k0;
#pragma GCC unroll 32
    for (int v = 0; v < NV; ++v) a[v] = _mm512_mask_add_pd(a[v], m, a[v], _mm512_set1_pd(d[v]));
  }
#pragma GCC unroll 32
  for (int v = 0; v < NV; ++v) _mm512_storeu_pd(acc + kLanes * (k0 + v), a[v]);
}

template <int... V>
struct Blocks512 {
  static void run(int nv, const double* base, const double* diff, std::size_t stride, const int* items, int n,
                  const uint8_t* mask, int j0, int k0, double* acc) {
    using Fn = void (*)(const double*, const double*, std::size_t, const int*, int, const uint8_t*, int, int,
                        double*);
    static constexpr Fn table[] = {loglik_block512<V + 1>...};
    table[nv - 1](base, diff, stride, items, n, mask, j0, k0, acc);
  }
};

// Blocks of up to 24 points: their sums and the broadcast value fit the
// 32 registers.
constexpr int kBlock512 = 24;

void loglik_512(const double* base, const double* diff, std::size_t stride, const int* items, int n,
                const uint8_t* mask, int j0, int nq, double* acc) {
  using B = Blocks512<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23>;
  // Blocks of even size, so that a long range has no short block at the end.
  const int nb = (nq + kBlock512 - 1) / kBlock512;
  for (int b = 0, k0 = 0; b < nb; ++b) {
    const int nv = (nq - k0) / (nb - b);
    B::run(nv, base, diff, stride, items, n, mask, j0, k0, acc);
    k0 += nv;
  }
}

using lane_block::lanes_at;

// Up to eight points in registers (lane_block512.h).
template <int P>
__attribute__((target("avx512f"))) void posteriors_block512(double* acc, const double* prior, __m512i lo, __m512i hi,
                                                            double* m, double* sum) {
  __m512d v[P];
#pragma GCC unroll 8
  for (int k = 0; k < P; ++k) v[k] = _mm512_loadu_pd(acc + kLanes * k);
  lane_block::posteriors<P>(v, prior, lo, hi, m, sum, acc);
}

// As posteriors_256; up to eight points in registers.
__attribute__((target("avx512f"))) void posteriors_512(double* acc, int nq, const double* prior, const int* lo,
                                                      const int* hi, double* m, double* sum) {
  const __m512i vlo = lane_block::lane_points(lo), vhi = lane_block::lane_points(hi);
  switch (nq) {
    case 1: return posteriors_block512<1>(acc, prior, vlo, vhi, m, sum);
    case 2: return posteriors_block512<2>(acc, prior, vlo, vhi, m, sum);
    case 3: return posteriors_block512<3>(acc, prior, vlo, vhi, m, sum);
    case 4: return posteriors_block512<4>(acc, prior, vlo, vhi, m, sum);
    case 5: return posteriors_block512<5>(acc, prior, vlo, vhi, m, sum);
    case 6: return posteriors_block512<6>(acc, prior, vlo, vhi, m, sum);
    case 7: return posteriors_block512<7>(acc, prior, vlo, vhi, m, sum);
    case 8: return posteriors_block512<8>(acc, prior, vlo, vhi, m, sum);
    default: break;
  }
  __m512d top = _mm512_set1_pd(kStart);
  for (int k = 0; k < nq; ++k) {
    const __m512d v = _mm512_loadu_pd(acc + kLanes * k);
    const __mmask8 up = _mm512_mask_cmp_pd_mask(lanes_at(k, vlo, vhi), v, top, _CMP_GT_OQ);
    top = _mm512_mask_mov_pd(top, up, v);
  }
  const __m512d none = _mm512_set1_pd(-HUGE_VAL), cut = _mm512_set1_pd(kCut);
  __m512d s = _mm512_setzero_pd();
  for (int k = 0; k < nq; ++k) {
    double* x = acc + kLanes * k;
    const __m512d d = _mm512_mask_sub_pd(none, lanes_at(k, vlo, vhi), _mm512_loadu_pd(x), top);
    const __m512d p = _mm512_mul_pd(_mm512_set1_pd(prior[k]), exp_parts::exp_above8(d, cut));
    _mm512_storeu_pd(x, p);
    s = _mm512_add_pd(s, p);
  }
  const __mmask8 alive = _mm512_cmp_pd_mask(s, _mm512_setzero_pd(), _CMP_GT_OQ);
  const __m512d f = _mm512_maskz_div_pd(alive, _mm512_set1_pd(1.0), s);
  for (int k = 0; k < nq; ++k) {
    double* x = acc + kLanes * k;
    _mm512_storeu_pd(x, _mm512_maskz_mul_pd(static_cast<__mmask8>(alive & lanes_at(k, vlo, vhi)), _mm512_loadu_pd(x), f));
  }
  _mm512_storeu_pd(m, top);
  _mm512_storeu_pd(sum, s);
}
__attribute__((target("avx512f"))) void log_512(const double* x, int n, double* y) { log_run<8>(x, n, y); }

#endif

#ifdef KVQ_X86_LANES
// Sixty-four items a compare, the lanes' bytes OR-ed together; the loads
// and stores at the end are masked, so no byte past j1 is touched.
__attribute__((target("avx512bw"))) void masks_512(const uint8_t* const* codes, int lanes, int j0, int j1,
                                                   uint8_t value, const uint8_t* keep, uint8_t* mask) {
  const __m512i want = _mm512_set1_epi8(static_cast<char>(value)), zero = _mm512_setzero_si512();
  for (int j = j0; j < j1; j += 64) {
    const int n = std::min(64, j1 - j);
    const __mmask64 in = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    __m512i m = zero;
    for (int u = 0; u < lanes; ++u) {
      const __mmask64 r = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, codes[u] + j), want);
      m = _mm512_or_si512(m, _mm512_maskz_mov_epi8(r, _mm512_set1_epi8(static_cast<char>(1u << u))));
    }
    const __mmask64 kept = _mm512_mask_cmpneq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, keep + j), zero);
    _mm512_mask_storeu_epi8(mask + (j - j0), in, _mm512_maskz_mov_epi8(kept, m));
  }
}
#endif

}  // namespace

void lane_masks(const uint8_t* const* codes, int lanes, int j0, int j1, uint8_t value, const uint8_t* keep,
                uint8_t* mask) {
  lane_masks(simd_in_use(), codes, lanes, j0, j1, value, keep, mask);
}

void lane_masks(Simd s, const uint8_t* const* codes, int lanes, int j0, int j1, uint8_t value, const uint8_t* keep,
                uint8_t* mask) {
  int j = j0;
#ifdef KVQ_X86_LANES
  static const bool bw = __builtin_cpu_supports("avx512bw");
  if (s == Simd::Avx512 && bw) return masks_512(codes, lanes, j0, j1, value, keep, mask);
  // Sixteen items a compare (every x86-64 has these instructions); the last
  // sixteen items of the range once more for a tail (the same bytes again).
  const __m128i want = _mm_set1_epi8(static_cast<char>(value)), zero = _mm_setzero_si128();
  auto block = [&](int at) {
    __m128i m = zero;
    for (int u = 0; u < lanes; ++u) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes[u] + at));
      m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(c, want), _mm_set1_epi8(static_cast<char>(1u << u))));
    }
    const __m128i open = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + at)), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + (at - j0)), _mm_andnot_si128(open, m));
  };
  for (; j + 16 <= j1; j += 16) block(j);
  if (j < j1 && j1 - j0 >= 16) {
    block(j1 - 16);
    j = j1;
  }
#endif
  for (; j < j1; ++j) {
    unsigned m = 0;
    for (int u = 0; u < lanes; ++u) m |= static_cast<unsigned>(codes[u][j] == value) << u;
    mask[j - j0] = keep[j] != 0 ? static_cast<uint8_t>(m) : 0;
  }
  (void)s;
}

void lane_loglik(Simd s, const double* base, const double* diff, std::size_t stride, const int* items, int n,
                 const uint8_t* mask, int j0, int nq, double* acc) {
#ifdef KVQ_X86_LANES
  if (s == Simd::Avx512) return loglik_512(base, diff, stride, items, n, mask, j0, nq, acc);
  if (s == Simd::Avx2) return loglik_256(base, diff, stride, items, n, mask, j0, nq, acc);
#endif
  (void)s;
  loglik_plain(base, diff, stride, items, n, mask, j0, nq, acc);
}

void lane_loglik(const double* base, const double* diff, std::size_t stride, const int* items, int n,
                 const uint8_t* mask, int j0, int nq, double* acc) {
  lane_loglik(simd_in_use(), base, diff, stride, items, n, mask, j0, nq, acc);
}

void lane_posteriors(Simd s, double* acc, int nq, const double* prior, const int* lo, const int* hi, double* m,
                     double* sum) {
#ifdef KVQ_X86_LANES
  if (s == Simd::Avx512) return posteriors_512(acc, nq, prior, lo, hi, m, sum);
  if (s == Simd::Avx2) {
    bool full = true;
    for (int u = 0; u < kLanes; ++u) full = full && lo[u] == 0 && hi[u] == nq;
    return full ? posteriors_256<true>(acc, nq, prior, lo, hi, m, sum)
                : posteriors_256<false>(acc, nq, prior, lo, hi, m, sum);
  }
#endif
  relative_plain(acc, nq, lo, hi, m);
  exp_above(s, acc, 0, kLanes * nq, kCut);
  normalise_plain(acc, nq, prior, lo, hi, sum);
}

void lane_posteriors(double* acc, int nq, const double* prior, const int* lo, const int* hi, double* m,
                     double* sum) {
  lane_posteriors(simd_in_use(), acc, nq, prior, lo, hi, m, sum);
}

void log_of(Simd s, const double* x, int n, double* y) {
#ifdef KVQ_X86_LANES
  if (s == Simd::Avx512) return log_512(x, n, y);
  if (s == Simd::Avx2) return log_256(x, n, y);
#endif
  (void)s;
  log_plain(x, n, y);
}

void log_of(const double* x, int n, double* y) { log_of(simd_in_use(), x, n, y); }

double log_of(double x) { return log_one(x); }

}  // namespace kvq::common
