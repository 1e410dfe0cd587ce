// Number fields as the layout engine writes them.  Each formatter builds the
// field text in a caller's buffer (no allocation) and returns its length;
// a value that does not fit gives the field width of asterisks.
#pragma once

#include <cstddef>

namespace kvq::common::numfmt {

// Large enough for any numeric field the compiler accepts (width <= 255) and
// for the digits of any double in fixed notation.
inline constexpr std::size_t kBufSize = 1024;

// Iw.m (m < 0: none).  w == 0 writes the minimal width.
int int_field(char* out, long long v, int w, int m, bool plus);

// The text std::to_chars gives for `a` (finite, not negative) in fixed
// notation with `prec` decimals: the whole part, then a point and the
// decimals when prec > 0.  Out needs kBufSize characters; returns the length.
int fixed_digits(char* out, double a, int prec);

// Fw.d with scale factor k; w == 0 writes the minimal width.
int fixed_field(char* out, double v, int w, int d, int k, bool plus);

// Ew.d, Ew.dEe (e < 0: none) and Dw.d (letter 'D'), with scale factor k.
int exp_field(char* out, double v, int w, int d, int e, int k, char letter, bool plus);

// Gw.d, Gw.dEe for a real value.
int general_field(char* out, double v, int w, int d, int e, int k, bool plus);

// A real value as a free-form write shows it: 9 significant digits for a
// 4-byte real, 17 for an 8-byte one, fixed or exponent form by magnitude.
int free_real_field(char* out, double v, bool eight_bytes);

}  // namespace kvq::common::numfmt
