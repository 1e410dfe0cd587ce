// Text fields cut into the pieces that the listing layouts print them in.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::p3 {

// `s` blank-padded (or cut) to the sum of `widths`, then cut into pieces of
// those widths: a 128-character name as 50, 50, 28, or as 16 pieces of 8.
inline std::vector<std::string> cut_field(std::string_view s, std::initializer_list<int> widths) {
  std::size_t total = 0;
  for (int w : widths) total += static_cast<std::size_t>(w);
  std::string f(s.substr(0, total));
  f.resize(total, ' ');
  std::vector<std::string> r;
  std::size_t at = 0;
  for (int w : widths) {
    r.push_back(f.substr(at, static_cast<std::size_t>(w)));
    at += static_cast<std::size_t>(w);
  }
  return r;
}

// The two 80-character title lines as 40 words of 4 characters.
inline std::vector<std::string> title_words(std::string_view title) {
  std::vector<std::string> w;
  const std::vector<std::string> lines = cut_field(title, {80, 80});
  for (const std::string& line : lines) {
    for (std::size_t i = 0; i < 80; i += 4) w.push_back(line.substr(i, 4));
  }
  return w;
}

}  // namespace kvq::p3
