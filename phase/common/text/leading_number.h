// The number a text begins with, read as the C library's strtod and atoi
// read it, but independent of the locale: white space is skipped, then an
// optional sign and the longest number that follows; whatever comes after it
// does not matter, and a text that holds no number reads as 0.  The front end
// reads typed-in values so, and so does the lenient reading of the phases'
// files that the front end imports (see item_param_file.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace kvq::common {

// Blank, TAB, LF, VT, FF or CR.
constexpr bool is_space_char(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtod: digits with an optional point, an exponent, "inf" and "nan".  A
// value beyond the range of double gives HUGE_VAL with its sign, one below it
// 0.  Returns the number of characters read, white space included (0 when
// nothing reads).
std::size_t leading_real(std::string_view text, double& value);

// atoi: an optional sign, then digits.  A value beyond the range of int is
// clamped to INT_MIN or INT_MAX; false tells that it did not fit.
bool leading_int(std::string_view text, int& value);

}  // namespace kvq::common
