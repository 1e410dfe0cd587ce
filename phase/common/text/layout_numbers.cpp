// Number fields: integer, fixed, exponent, general and free-form real text.
//
// Digits come from std::to_chars, which rounds the exact binary value
// correctly (an exact tie goes to the even digit: 0.125 in F5.2 is "0.12"),
// the same digits the Fortran runtime takes from the C library.  A 4-byte
// real is widened to double first, which is exact, so its digits are those
// of the single-precision value itself.
#include "common/text/layout_numbers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace kvq::common::numfmt {

namespace {

// More significant digits than any accepted field can show.
constexpr int kMaxSig = 300;

int stars(char* out, int w) {
  std::memset(out, '*', static_cast<std::size_t>(w));
  return w;
}

// Right-justifies `n` characters that already stand at the start of `out`
// in a field of `w` columns.
int justify(char* out, int n, int w) {
  if (n > w) return stars(out, w);
  std::memmove(out + (w - n), out, static_cast<std::size_t>(n));
  std::memset(out, ' ', static_cast<std::size_t>(w - n));
  return w;
}

int copy(char* out, const char* s) {
  const int n = static_cast<int>(std::strlen(s));
  std::memcpy(out, s, static_cast<std::size_t>(n));
  return n;
}

// Infinity and NaN: "Infinity" where the field holds it, else "Inf"; a sign
// needs one more column; too narrow a field gets asterisks.
int inf_nan(char* out, double v, int w, bool plus) {
  int n;
  if (std::isnan(v)) {
    n = copy(out, "NaN");
  } else {
    const bool sign = std::signbit(v) || plus;
    const char* word = (w == 0 || w >= (sign ? 9 : 8)) ? "Infinity" : "Inf";
    n = 0;
    if (sign) out[n++] = std::signbit(v) ? '-' : '+';
    n += copy(out + n, word);
  }
  return w == 0 ? n : justify(out, n, w);
}

// The significant digits of |v| rounded to `sig` digits, with the exponent x
// such that |v| = 0.d1d2... * 10^x.  Zero gives zeros and x = 0.
void sig_digits(double a, int sig, char* digits, int& x) {
  if (a == 0) {
    std::memset(digits, '0', static_cast<std::size_t>(sig));
    x = 0;
    return;
  }
  char tmp[kBufSize];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, a, std::chars_format::scientific, sig - 1);
  // "d.ddde+XX" (no point when sig is 1)
  int n = 0;
  const char* p = tmp;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int ex = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, ex);
  x = ex + 1;
}

// The exponent part of an E or D field; 0 when it cannot be written.
int exponent_text(char* out, int ex, int e, char letter) {
  const int mag = ex < 0 ? -ex : ex;
  int digits;
  int n = 0;
  if (e >= 0) {
    digits = e;
    long lim = 1;
    for (int i = 0; i < e; ++i) lim *= 10;
    if (mag >= lim) return 0;
    out[n++] = letter;
  } else if (mag <= 99) {
    digits = 2;
    out[n++] = letter;
  } else if (mag <= 999) {
    digits = 3;  // the letter gives way to the third digit
  } else {
    return 0;
  }
  out[n++] = ex < 0 ? '-' : '+';
  for (int i = digits - 1, m = mag; i >= 0; --i, m /= 10) out[n + i] = static_cast<char>('0' + m % 10);
  return n + digits;
}

}  // namespace

namespace {

// n = a 10^prec rounded to the nearest whole number, a tie to even, when a
// (finite, not negative) is below 10^15, prec is 0 .. 18 and n below 10^18;
// false otherwise.  With a = m 2^-s (m a whole number below 2^53), a 10^prec
// is m 10^prec (below 2^113) shifted right by s, which 128 bits hold exactly.
bool whole_scaled(double a, int prec, std::uint64_t& n) {
  static constexpr auto kPow10 = [] {
    std::array<std::uint64_t, 19> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
  }();
  if (prec < 0 || prec > 18 || !(a >= 0.0 && a < 1.0e15)) return false;
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const auto field = static_cast<int>(bits >> 52);
  const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = field == 0 ? frac : frac | (std::uint64_t{1} << 52);
  const int s = field == 0 ? 1074 : 1075 - field;  // at least 3 below 10^15
  if (s >= 128) {  // m 10^prec is below 2^113: less than half a unit
    n = 0;
    return true;
  }
  const auto p = static_cast<unsigned __int128>(m) * kPow10[static_cast<std::size_t>(prec)];
  unsigned __int128 q = p >> s;
  const unsigned __int128 rest = p - (q << s);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
  if (rest > half || (rest == half && (q & 1u) != 0)) ++q;
  if (q >= kPow10[18]) return false;
  n = static_cast<std::uint64_t>(q);
  return true;
}

// The decimal digits of n from the last into rev; returns their count (0
// for n = 0).
int digits_from_last(std::uint64_t n, char* rev) {
  int nd = 0;
  for (; n != 0; n /= 10) rev[nd++] = static_cast<char>('0' + n % 10);
  return nd;
}

// The start of an F field whose whole part shows int_digits digits: the
// blanks, the sign, and the "0" before the point where the field has room
// for it.  Returns where the whole part's
// digits go, or -1 when the field is too narrow; `width` is the field's.
int fixed_start(char* out, int int_digits, bool neg, bool plus, int w, int d, int& width) {
  const bool sign = neg || plus;
  // Length without the optional "0" before the point.
  const int bare = (sign ? 1 : 0) + int_digits + 1 + d;
  bool zero = int_digits == 0 && (d == 0 || w > 0);
  int len = bare + (zero ? 1 : 0);
  width = w == 0 ? len : w;
  if (len > width && zero && d > 0) {
    zero = false;
    len = bare;
  }
  if (len > width) return -1;
  int n = width - len;
  std::memset(out, ' ', static_cast<std::size_t>(n));
  if (sign) out[n++] = neg ? '-' : '+';
  if (zero) out[n++] = '0';
  return n;
}

// Fw.d without a scale factor from n = |v| 10^d rounded (whole_scaled).
int fixed_from_whole(char* out, std::uint64_t n, bool neg, int w, int d, bool plus) {
  char rev[24];
  const int nd = digits_from_last(n, rev);
  const int int_digits = nd > d ? nd - d : 0;
  int width = 0;
  int k = fixed_start(out, int_digits, neg, plus, w, d, width);
  if (k < 0) return stars(out, width);
  for (int i = nd - 1; i >= d; --i) out[k++] = rev[i];
  out[k++] = '.';
  for (int i = d - 1; i >= 0; --i) out[k++] = i < nd ? rev[i] : '0';
  return width;
}

}  // namespace

int fixed_digits(char* out, double a, int prec) {
  std::uint64_t n = 0;
  if (!whole_scaled(a, prec, n))
    return static_cast<int>(
        std::to_chars(out, out + kBufSize, a, std::chars_format::fixed, prec).ptr - out);
  char rev[24];
  int nd = digits_from_last(n, rev);
  while (nd < prec + 1) rev[nd++] = '0';
  int len = 0;
  while (nd > prec) out[len++] = rev[--nd];
  if (prec > 0) {
    out[len++] = '.';
    while (nd > 0) out[len++] = rev[--nd];
  }
  return len;
}

int int_field(char* out, long long v, int w, int m, bool plus) {
  unsigned long long u =
      v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char rev[24];
  int nd = 0;
  if (!(u == 0 && m == 0)) {
    do {
      rev[nd++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
  }
  const int ndig = std::max(nd, m);
  const char sign = v < 0 ? '-' : (plus && nd > 0 ? '+' : '\0');
  const int len = ndig + (sign ? 1 : 0);
  const int width = w == 0 ? len : w;
  if (len > width) return stars(out, width);
  int n = width - len;
  std::memset(out, ' ', static_cast<std::size_t>(n));
  if (sign) out[n++] = sign;
  for (int i = nd; i < ndig; ++i) out[n++] = '0';
  while (nd > 0) out[n++] = rev[--nd];
  return width;
}

int fixed_field(char* out, double v, int w, int d, int k, bool plus) {
  if (!std::isfinite(v)) return inf_nan(out, v, w, plus);
  const bool neg = std::signbit(v);
  double a = std::fabs(v);
  if (std::uint64_t n = 0; k == 0 && whole_scaled(a, d, n))
    return fixed_from_whole(out, n, neg, w, d, plus);
  int prec = d + k;
  if (prec < 0) {  // a scale factor that drops more digits than there are decimals
    a *= std::pow(10.0, k);
    prec = d;
    k = 0;
  }
  char tmp[kBufSize];
  const char* end = tmp + fixed_digits(tmp, a, prec);
  // Digits without the point, and the count of integer digits.
  int nd = 0;
  int point = -1;
  for (char* p = tmp; p < end; ++p) {
    if (*p == '.')
      point = nd;
    else
      tmp[nd++] = *p;
  }
  if (point < 0) point = nd;
  point += k;  // the scale factor moves the point
  // Integer part: digits [0, point) without leading zeros; fraction: d digits.
  int lead = 0;  // zeros to put before the digits when the point moved left of them
  int first = 0;
  if (point <= 0) {
    lead = -point;
    point = 0;
  }
  while (first < point && tmp[first] == '0') ++first;
  const int int_digits = point - first;
  int width = 0;
  int n = fixed_start(out, int_digits, neg, plus, w, d, width);
  if (n < 0) return stars(out, width);
  std::memmove(out + n, tmp + first, static_cast<std::size_t>(int_digits));
  n += int_digits;
  out[n++] = '.';
  // fraction: `lead` zeros, then the digits after the point
  int frac = 0;
  for (; frac < d && frac < lead; ++frac) out[n++] = '0';
  for (int i = point; frac < d; ++i, ++frac) out[n++] = i < nd ? tmp[i] : '0';
  return width;
}

int exp_field(char* out, double v, int w, int d, int e, int k, char letter, bool plus) {
  if (!std::isfinite(v)) return inf_nan(out, v, w, plus);
  const int sig = k <= 0 ? d + k : d + 1;
  if (sig <= 0 || k >= d + 2) return stars(out, w);
  const bool neg = std::signbit(v);
  const double a = std::fabs(v);
  char digits[kMaxSig];
  int x;
  sig_digits(a, std::min(sig, kMaxSig), digits, x);
  const int shown_sig = std::min(sig, kMaxSig);
  char expo[16];
  const int ne = exponent_text(expo, a == 0 ? 0 : x - k, e, letter);
  if (ne == 0) return stars(out, w);
  const bool sign = neg || plus;
  // mantissa: 0.[zeros]digits (k <= 0) or digits[0,k).digits[k,..] (k > 0)
  const int mant = k <= 0 ? 1 + (-k) + sig : sig + 1;
  const int bare = (sign ? 1 : 0) + mant + ne;
  bool zero = k <= 0;
  int len = bare + (zero ? 1 : 0);
  if (len > w && zero) {
    zero = false;
    len = bare;
  }
  if (len > w) return stars(out, w);
  int n = w - len;
  std::memset(out, ' ', static_cast<std::size_t>(n));
  if (sign) out[n++] = neg ? '-' : '+';
  auto digit = [&](int i) { return i < shown_sig ? digits[i] : '0'; };
  if (k <= 0) {
    if (zero) out[n++] = '0';
    out[n++] = '.';
    for (int i = 0; i < -k; ++i) out[n++] = '0';
    for (int i = 0; i < sig; ++i) out[n++] = digit(i);
  } else {
    for (int i = 0; i < k; ++i) out[n++] = digit(i);
    out[n++] = '.';
    for (int i = k; i < sig; ++i) out[n++] = digit(i);
  }
  std::memcpy(out + n, expo, static_cast<std::size_t>(ne));
  return w;
}

int general_field(char* out, double v, int w, int d, int e, int k, bool plus) {
  if (!std::isfinite(v)) return inf_nan(out, v, w, plus);
  if (d <= 0) d = std::max(1, w - 7);
  const int blanks = e < 0 ? 4 : e + 2;
  const double a = std::fabs(v);
  char digits[kMaxSig];
  int x = 0;
  if (a != 0) sig_digits(a, std::min(d, kMaxSig), digits, x);
  if (a == 0 || (x >= 0 && x <= d)) {
    // fixed form in w - blanks columns, then the blanks
    const int fw = w == 0 ? 0 : w - blanks;
    if (w != 0 && fw <= 0) return stars(out, w);
    const int n = fixed_field(out, v, fw, a == 0 ? d - 1 : d - x, 0, plus);
    if (out[0] == '*' && fw > 0) return stars(out, w);
    std::memset(out + n, ' ', static_cast<std::size_t>(blanks));
    return n + blanks;
  }
  return exp_field(out, v, w == 0 ? d + 8 : w, d, e, k, 'E', plus);
}

int free_real_field(char* out, double v, bool eight_bytes) {
  const int sig = eight_bytes ? 17 : 9;
  const int w = eight_bytes ? 25 : 16;
  const int blanks = eight_bytes ? 5 : 4;
  if (!std::isfinite(v)) return inf_nan(out, v, w, false);
  const double a = std::fabs(v);
  char digits[kMaxSig];
  int x = 0;
  if (a != 0) sig_digits(a, sig, digits, x);
  if (a == 0 || (x >= 0 && x <= sig)) {
    const int n = fixed_field(out, v, w - blanks, a == 0 ? sig - 1 : sig - x, 0, false);
    std::memset(out + n, ' ', static_cast<std::size_t>(blanks));
    return n + blanks;
  }
  // exponent form with one digit before the point
  char tmp[64];
  int n = 0;
  if (std::signbit(v)) tmp[n++] = '-';
  tmp[n++] = digits[0];
  tmp[n++] = '.';
  for (int i = 1; i < sig; ++i) tmp[n++] = digits[i];
  const int ne = exponent_text(tmp + n, x - 1, eight_bytes ? 3 : 2, 'E');
  n += ne;
  std::memcpy(out, tmp, static_cast<std::size_t>(n));
  return justify(out, n, w);
}

}  // namespace kvq::common::numfmt
