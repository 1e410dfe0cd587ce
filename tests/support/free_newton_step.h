// Newton's step of a direct maximisation in a test: the solution s of
// H s = -g over the parameters `free` (by Cholesky; a pivot that keeps
// nothing is taken as 1e-12), 0 for the others.  H is n x n, row by row.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kvq::testing {

inline std::vector<double> free_newton_step(const std::vector<double>& H, const std::vector<double>& g,
                                            const std::vector<std::size_t>& free) {
  const std::size_t n = g.size(), m = free.size();
  std::vector<double> L(m * m, 0.0), y(m), s(n, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = 0; k <= i; ++k) {
      double v = H[free[i] * n + free[k]];
      for (std::size_t l = 0; l < k; ++l) v -= L[i * m + l] * L[k * m + l];
      L[i * m + k] = i == k ? std::sqrt(std::max(v, 1e-12)) : v / L[k * m + k];
    }
  for (std::size_t i = 0; i < m; ++i) {
    double v = -g[free[i]];
    for (std::size_t l = 0; l < i; ++l) v -= L[i * m + l] * y[l];
    y[i] = v / L[i * m + i];
  }
  for (std::size_t i = m; i-- > 0;) {
    double v = y[i];
    for (std::size_t l = i + 1; l < m; ++l) v -= L[l * m + i] * s[free[l]];
    s[free[i]] = v / L[i * m + i];
  }
  return s;
}

}  // namespace kvq::testing
