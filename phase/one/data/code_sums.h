// The item statistics' sums over the examinees of a compact file: each item
// adds the six terms of its code (one of eight), column by column.
#pragma once

#include <array>
#include <cstdint>

#include "common/kernels/point_sums.h"

namespace kvq::p1 {

// The terms of each code, per column: terms[k][c] is what an item of code c
// adds to column k.
using CodeTerms = std::array<std::array<double, 8>, 6>;

// col[k][j] += terms[k][codes[j]] for j in [0, n) and k in [0, 6), where
// taken[j] is 1; an item not taken (0) adds the terms of code 0.  Every code
// is below 8.  Each sum gets the same one addition on every path (s: the
// vector path, as common::simd_in_use() names it; 512-bit lanes, else one
// item at a time).
void add_code_terms(common::Simd s, double* const* col, const std::uint8_t* taken, const std::uint8_t* codes,
                    int n, const CodeTerms& terms);

}  // namespace kvq::p1
