// Fixed-length text fields as the plot viewer receives them: a field of N
// characters, the text left-adjusted and blank-padded, and, where a routine
// says so, a NUL in the field's last position.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace kvq::plotdata {

template <std::size_t N>
using Text = std::array<char, N>;

// The field blank-filled, then `s` copied in from its first position
// (truncated to the field).
template <std::size_t N>
void set_text(Text<N>& t, std::string_view s) {
  t.fill(' ');
  std::copy_n(s.data(), std::min(s.size(), N), t.begin());
}

// Leading blanks moved to the end of the field.
template <std::size_t N>
void adjust_left(Text<N>& t) {
  const auto first = std::find_if(t.begin(), t.end(), [](char c) { return c != ' '; });
  const auto tail = std::copy(first, t.end(), t.begin());
  std::fill(tail, t.end(), ' ');
}

template <std::size_t N>
void put_nul(Text<N>& t) {
  t[N - 1] = '\0';
}

// The text of a field for display: up to its first NUL, trailing blanks
// removed.
template <std::size_t N>
std::string_view text_of(const Text<N>& t) {
  std::string_view s(t.data(), N);
  s = s.substr(0, s.find('\0'));
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

}  // namespace kvq::plotdata
