/*
 * Reads the number at the head of a text: leading_real leaves the conversion to std::from_chars
 * and settles its range errors itself, while leading_int gathers the digits by hand and clamps
 * them.
 */
#include "common/text/leading_number.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace kvq::common {

std::size_t leading_real(std::string_view text, double& value) {
  value = 0.0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while (p < end && is_space_char(*p)) ++p;
  const char* num = p;
  if (p < end && *p == '+') {
    // from_chars accepts a minus but no plus, so the plus is stepped over; the test below keeps
    // "+-5" from reading as -5.
    ++num;
    if (num < end && (*num == '+' || *num == '-')) return 0;
  }
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(num, end, v, std::chars_format::general);
  if (ptr == num) return 0;
  if (ec == std::errc::result_out_of_range) {
    // Overflow gives HUGE_VAL with the sign, underflow 0, as strtod does.
    bool tiny = false;
    for (const char* q = num; q < ptr; ++q) {
      if (*q == 'e' || *q == 'E') {
        tiny = q + 1 < ptr && q[1] == '-';
        break;
      }
    }
    const bool negative = *num == '-';
    v = tiny ? 0.0 : HUGE_VAL;
    if (negative) v = -v;
  }
  value = v;
  return static_cast<std::size_t>(ptr - begin);
}

bool leading_int(std::string_view text, int& value) {
  value = 0;
  std::size_t i = 0;
  while (i < text.size() && is_space_char(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  bool fits = true;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // The cap is INT_MAX + 1 because the sign comes later: -2147483648 still fits, and an unsigned
    // 2147483648 is caught after the loop. Capping at each digit keeps v * 10 within long long.
    if (v > static_cast<long long>(INT_MAX) + 1) {
      fits = false;
      v = static_cast<long long>(INT_MAX) + 1;
    }
  }
  if (negative) v = -v;
  if (v > INT_MAX) {
    fits = false;
    v = INT_MAX;
  }
  value = static_cast<int>(v);
  return fits;
}

}  // namespace kvq::common
