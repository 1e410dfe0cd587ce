// The weighted sum of outer products of score vectors, a run of examinees
// at a time: the vectors are gathered as rows, and one symmetric rank-k
// update adds them to a packed lower triangle.  Every element still takes
// its terms (w e_a) e_b one examinee after another, in the order the rows
// were gathered, so the sums are those of a product per examinee.
#pragma once

#include <cstddef>
#include <vector>

#include "common/kernels/point_sums.h"

namespace kvq::p2 {

class CrossProducts {
 public:
  static constexpr int kRows = 32;  // examinees gathered before an update

  // Vectors of order n (places 1..n).
  explicit CrossProducts(int n);

  // The next row, places 1..n cleared, for an examinee of weight w.
  double* next_row(double w);
  bool full() const { return rows_ == kRows; }

  // Adds the gathered rows to the packed lower triangle J (1-based,
  // (a, b) at a(a-1)/2 + b - 1) and empties the gathering; on the path
  // common::simd_in_use() or s (the same bytes on every path).
  void add_to(double* J) { add_to(common::simd_in_use(), J); }
  void add_to(common::Simd s, double* J);

 private:
  int n_;
  std::size_t ld_;  // places of one row (n + 1 and room for a vector read past n; place 0 unused)
  int rows_ = 0;
  std::vector<double> e_, s_, w_;  // rows, rows times their weights, weights
};

}  // namespace kvq::p2
