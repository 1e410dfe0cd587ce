// A small test fixture: items in the three parameter arrays the scoring
// routines read, and one examinee's tried and right values on them.
#pragma once

#include <string_view>
#include <vector>

#include "textbook.h"
#include "three/scoring/scoring_items.h"

namespace test3 {

struct Responses {
  std::vector<double> c, a, g;
  std::vector<float> tried, right;

  explicit Responses(const std::vector<textbook::Item>& items) {
    for (const auto& it : items) {
      c.push_back(it.c);
      a.push_back(it.a);
      g.push_back(it.g);
    }
    tried.assign(items.size(), 1.0f);
    right.assign(items.size(), 0.0f);
  }
  kvq::p3::ItemParams params() const { return {c, a, g}; }
  // '1' right, '0' wrong, one character per item.
  void answer(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) right[i] = pattern[i] == '1' ? 1.0f : 0.0f;
  }
  std::vector<double> u() const { return {right.begin(), right.end()}; }
  int count() const { return static_cast<int>(tried.size()); }
};

// LSAT7 items of one fit as intercept form a theta + c with c = -a b.
template <typename Fit>
std::vector<textbook::Item> intercept_form(const Fit& fit) {
  std::vector<textbook::Item> items;
  for (const auto& it : fit) items.push_back({it.a, -it.a * it.b, 0.0});
  return items;
}

}  // namespace test3
