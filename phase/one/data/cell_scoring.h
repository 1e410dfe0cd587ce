// The scoring of response cells against their keys, item after item: the
// data pass's inner loop where a record gives a test's items in consecutive
// cells, as most records do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvq::p1 {

// The keys of n items as whole cell words: the answer, the not-presented and
// the omit key of each.
struct CellKeys {
  const std::uint32_t* answer;
  const std::uint32_t* not_presented;
  const std::uint32_t* omit;
};

// One cell's scores, the rule every path of the data pass follows (the
// vector lanes of score_cells give the same): tried 0 where the
// not-presented key (when `np_key`) matches, else 1; right -1 where the
// omit key (when `om_key`) matches, else 1 where the answer key matches,
// else 0; counted 1 for a right answer that is no omit.  Without branches on
// the response.
struct CellScore {
  int tried, right, counted;
};
inline CellScore score_cell(std::uint32_t cell, std::uint32_t answer, std::uint32_t not_presented,
                            std::uint32_t omit, bool np_key, bool om_key) {
  const int is_answer = cell == answer;
  const int is_omit = static_cast<int>(om_key) & (cell == omit);
  const int is_np = static_cast<int>(np_key) & (cell == not_presented);
  return {1 - is_np, is_answer - is_omit * (1 + is_answer), is_answer & (1 - is_omit)};
}

// Items' tried and right values from n consecutive cells of 4 characters,
// each by score_cell.  The sums of the tried values and of the counted
// rights are added to `tried_sum` and `right_sum`.
// Four items at a time in vector lanes where the machine has them.
void score_cells(const char* cells, const CellKeys& keys, std::size_t n, bool np_key, bool om_key,
                 float* tried, float* right, int& tried_sum, int& right_sum);

}  // namespace kvq::p1
