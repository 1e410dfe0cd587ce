// The one reading of a number from a text in the front end: what a user typed
// into an edit or a grid cell, a value of a command file, a field of a
// parameter file. The number is read as the C library's strtod and atoi read
// it, independent of the locale (common/leading_number.h): blanks before it,
// an optional sign, then the longest number. What a caller asks beyond that
// is said by a few rules.
#pragma once

#include <cstddef>
#include <string_view>

namespace kvq::model {

struct NumberRules {
  // The text must be the number and nothing else ...
  bool whole = false;
  // ... but blanks may follow it.
  bool blanks_after = false;
  // A text with no number in it, empty (or only blanks where blanks may follow
  // the number), reads as 0 and is taken.
  bool empty_is_zero = false;
  // A value beyond the range of its type is refused, and for reals so are
  // inf and nan.
  bool in_range = false;
};

// The number the text begins with (strtod, atoi): anything may follow it.
inline constexpr NumberRules kLeadingNumber{};
// The whole text as strtod reads it: nothing may follow the number; an empty
// text reads as 0.
inline constexpr NumberRules kWholeText{.whole = true, .empty_is_zero = true};
// A typed-in value: the whole text with blanks around it, a number of its
// type's range; an empty text is no value.
inline constexpr NumberRules kTypedValue{.whole = true, .blanks_after = true, .in_range = true};

template <typename T>
struct NumberRead {
  // The text reads as a number under the rules.
  bool ok = false;
  // The number read when the rules take it, else 0. An int beyond its range
  // is clamped to INT_MIN or INT_MAX, a real beyond its range is HUGE_VAL
  // with its sign and one below it 0.
  T value = 0;
  // The number lies beyond the range of its type (for reals: is not finite).
  bool out_of_range = false;
  // Where the reading stopped: after the number; at its first character when
  // the rules refuse its value; at the text's end when an empty text is
  // taken; 0 when nothing reads.
  std::size_t stop = 0;
};

NumberRead<double> ReadReal(std::string_view text, NumberRules rules);
NumberRead<int> ReadInt(std::string_view text, NumberRules rules);

}  // namespace kvq::model
