// Our logarithm on W values at once, in the compiler's vectors: the lane
// kernels' (common::log_of) and the E-step's, which takes it in the
// registers where a batch's posterior sums are formed.  Only for sources
// built without fused products (-ffp-contract=off): the products here
// would otherwise be fused into the sums that take them on some paths.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kvq::common::log_parts {

// The logarithm: x = 2^k (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)),
// s = f / (2 + f), ln(1 + f) = 2 atanh s = f - hfsq + s (hfsq + R(s^2)) with
// hfsq = f^2 / 2, R a polynomial of degree 7 in s^2; k ln 2 in two parts
// (k times the high part is exact).  A subnormal argument is scaled by 2^54
// first.  Which of the two forms of the sum, f - (hfsq - s (hfsq + R)) or
// f - s (f - R), is taken depends on the leading bits of 1 + f (the first
// where 1 + f lies near either end of its interval), as in the classic
// algorithm.
inline constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
inline constexpr double kLg1 = 6.666666666666735130e-01, kLg2 = 3.999999999940941908e-01,
                        kLg3 = 2.857142874366239149e-01, kLg4 = 2.222219843214978396e-01,
                        kLg5 = 1.818357216161805012e-01, kLg6 = 1.531383769920937332e-01,
                        kLg7 = 1.479819860511658591e-01;
inline constexpr double kTwo54 = 0x1p54, kSmallest = 0x1p-1022, kMagic = 0x1.8p52;

// The logarithm on W lanes at once, in the compiler's vectors (one lane for
// a single value; built into the functions of the wider paths for more).
template <int W>
struct LogLanes {
  typedef double D __attribute__((vector_size(8 * W)));
  typedef std::int64_t I __attribute__((vector_size(8 * W)));
  __attribute__((always_inline)) static void of(const D& x, D& out) {
    const D zero = D{} + 0.0;
    const I tiny = x < kSmallest;
    const D xs = tiny ? x * kTwo54 : x;
    const I b = (I)xs;  // a cast between vectors keeps the bits
    const I hx = (b >> 32) & 0x000fffff;
    const I i = (hx + 0x95f64) & 0x100000;
    const I k = ((b >> 52) & 0x7ff) - 1023 + (tiny & -54) + (i >> 20);
    const I yb = ((hx | (i ^ 0x3ff00000)) << 32) | (b & 0xffffffff);
    const D y = (D)yb;
    const D magic = zero + kMagic;
    const D dk = (D)((I)magic + k) - kMagic;
    const D f = y - 1.0;
    const D s = f / (2.0 + f);
    const D z = s * s, w = z * z;
    const D t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
    const D t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
    const D R = t2 + t1;
    const D hfsq = 0.5 * f * f;
    const D far = dk * kLn2Hi - ((hfsq - (s * (hfsq + R) + dk * kLn2Lo)) - f);
    const D near = dk * kLn2Hi - ((s * (f - R) - dk * kLn2Lo) - f);
    D r = ((hx - 0x6147a) | (0x6b851 - hx)) > 0 ? far : near;
    r = x == 0.0 ? zero - HUGE_VAL : r;
    r = x == HUGE_VAL ? zero + HUGE_VAL : r;
    out = (x < 0.0) | (x != x) ? zero + std::numeric_limits<double>::quiet_NaN() : r;
  }
};

}  // namespace kvq::common::log_parts
