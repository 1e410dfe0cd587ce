/*
 * Adds the sums over r of w_r e_r[a] e_r[b], for 1 <= b <= a <= n, to a packed lower triangle. The
 * caller fills the rows that next_row hands out, and add_to spends them all together and empties
 * the buffer. Gathering first lets a tile of J be loaded and stored once for all the rows.
 */
#include "two/cross_products.h"

#include <algorithm>
#include <cstring>

namespace kvq::p2 {

namespace {

using v2d = double __attribute__((vector_size(16)));

// Copying by memcpy asks for no 16-byte alignment, which places in a packed triangle need not
// have.
inline v2d load2(const double* p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store2(double* p, v2d v) { std::memcpy(p, &v, sizeof v); }

// Counts a and b from 1, with b <= a: tri(3, 2) = 3 + 2 - 1 = 4.
inline std::size_t tri(int a, int b) { return static_cast<std::size_t>(a) * (a - 1) / 2 + b - 1; }

// Rows a0..a0+3 by columns b0..b0+3 (b0 + 3 <= a0): the sixteen sums held
// in registers over every gathered row.
void tile4(double* J, const double* S, const double* E, std::size_t ld, int R, int a0, int b0) {
  double* row[4];
  v2d acc[4][2];
  for (int i = 0; i < 4; ++i) {
    row[i] = J + tri(a0 + i, b0);
    acc[i][0] = load2(row[i]);
    acc[i][1] = load2(row[i] + 2);
  }
  for (int r = 0; r < R; ++r) {
    const double* s = S + static_cast<std::size_t>(r) * ld + a0;
    const double* e = E + static_cast<std::size_t>(r) * ld + b0;
    const v2d e0 = load2(e), e1 = load2(e + 2);
    for (int i = 0; i < 4; ++i) {
      const v2d si = {s[i], s[i]};
      acc[i][0] += si * e0;
      acc[i][1] += si * e1;
    }
  }
  for (int i = 0; i < 4; ++i) {
    store2(row[i], acc[i][0]);
    store2(row[i] + 2, acc[i][1]);
  }
}

// Element (a, b) alone.
void element(double* J, const double* S, const double* E, std::size_t ld, int R, int a, int b) {
  double v = J[tri(a, b)];
  for (int r = 0; r < R; ++r) v += S[static_cast<std::size_t>(r) * ld + a] * E[static_cast<std::size_t>(r) * ld + b];
  J[tri(a, b)] = v;
}

}  // namespace

CrossProducts::CrossProducts(int n)
    : n_(n), ld_(static_cast<std::size_t>(n) + 1), e_(ld_ * kRows), s_(e_.size()), w_(kRows) {}

// The buffers have room for kRows rows, so add_to must run before one more is taken. Entry 0 of a
// row never enters the sums.
double* CrossProducts::next_row(double w) {
  double* e = e_.data() + ld_ * static_cast<std::size_t>(rows_);
  std::fill(e, e + ld_, 0.0);
  w_[static_cast<std::size_t>(rows_++)] = w;
  return e;
}

void CrossProducts::add_to(double* J) {
  const int R = rows_, n = n_;
  if (R == 0) return;
  rows_ = 0;
  const std::size_t ld = ld_;
  const double* E = e_.data();
  double* S = s_.data();
  for (int r = 0; r < R; ++r) {
    const double w = w_[static_cast<std::size_t>(r)];
    const std::size_t o = ld * static_cast<std::size_t>(r);
    for (int a = 1; a <= n; ++a) S[o + static_cast<std::size_t>(a)] = w * E[o + static_cast<std::size_t>(a)];
  }
  int a0 = 1;
  for (; a0 + 3 <= n; a0 += 4) {
    // With n = 9, rows 5 to 8 take one tile (columns 1 to 4) and single elements from column 5 on;
    // row 9 falls to the last loop.
    int b0 = 1;
    for (; b0 + 3 <= a0; b0 += 4) tile4(J, S, E, ld, R, a0, b0);
    for (int a = a0; a < a0 + 4; ++a)
      for (int b = b0; b <= a; ++b) element(J, S, E, ld, R, a, b);
  }
  for (; a0 <= n; ++a0)
    for (int b = 1; b <= a0; ++b) element(J, S, E, ld, R, a0, b);
}

}  // namespace kvq::p2
