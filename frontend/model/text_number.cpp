/*
 * Reads a real or an int from the start of a text and decides whether the caller's rules accept
 * it. ReadReal and ReadInt find the value, the characters it took and whether it fits its type;
 * judge then applies the rules to both alike.
 */
#include "model/text_number.h"

#include <cmath>

#include "common/text/leading_number.h"

namespace kvq::model {

namespace {

bool all_blank(std::string_view text) {
  for (char c : text)
    if (!common::is_space_char(c)) return false;
  return true;
}

// The rules applied to a number that took `used` characters of the text (0:
// none read).
template <typename T>
NumberRead<T> judge(std::string_view text, std::size_t used, T value, bool out_of_range,
                    NumberRules rules) {
  NumberRead<T> r;
  r.out_of_range = out_of_range;
  if (used == 0) {
    // With no number read the value stays 0, and ok tells an accepted empty text from a refusal.
    r.ok = rules.empty_is_zero && (text.empty() || (rules.blanks_after && all_blank(text)));
    r.stop = r.ok ? text.size() : 0;
    return r;
  }
  const std::string_view rest = text.substr(used);
  const bool whole = !rules.whole || rest.empty() || (rules.blanks_after && all_blank(rest));
  const bool in_range = !rules.in_range || !out_of_range;
  r.ok = whole && in_range;
  if (r.ok) r.value = value;
  // Trailing text does not move the stop: "12x" under whole is refused with stop 2, at the x. A
  // refused range points at the number's first character instead.
  if (in_range) {
    r.stop = used;
  } else {
    std::size_t first = 0;
    while (first < text.size() && common::is_space_char(text[first])) ++first;
    r.stop = first;
  }
  return r;
}

}  // namespace

NumberRead<double> ReadReal(std::string_view text, NumberRules rules) {
  double value = 0.0;
  const std::size_t used = common::leading_real(text, value);
  return judge(text, used, value, !std::isfinite(value), rules);
}

NumberRead<int> ReadInt(std::string_view text, NumberRules rules) {
  std::size_t i = 0;
  while (i < text.size() && common::is_space_char(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // A sign without digits is no number, so "-" gives used 0.
  const std::size_t used = i > digits ? i : 0;
  int value = 0;
  const bool fits = common::leading_int(text, value);
  return judge(text, used, value, !fits, rules);
}

}  // namespace kvq::model
