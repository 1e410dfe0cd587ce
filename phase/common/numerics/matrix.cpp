#include "common/numerics/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/text/layout.h"
#include "common/text/report.h"
#include "common/text/stop.h"

namespace kvq::common {

namespace {

bool packed_mode(int mode) { return mode == kSymmetricMode || mode == kLowerMode || mode == kUpperMode; }

// 0-based index of the packed element in row i, column j (1-based, i >= j):
// the lower triangle row by row.
inline std::size_t tri(long long i, long long j) {
  return static_cast<std::size_t>(i * (i - 1) / 2 + j - 1);
}

// Element (i, j) of a matrix of `mode` with `rows` rows (general modes only
// use the row count); zero where the mode stores nothing.
inline double element(std::span<const double> a, int mode, long long rows, long long i,
                      long long j) {
  switch (mode) {
    case kSymmetricMode:
      return i >= j ? a[tri(i, j)] : a[tri(j, i)];
    case kDiagonalMode:
      return i == j ? a[static_cast<std::size_t>(i - 1)] : 0.0;
    case kLowerMode:
      return i >= j ? a[tri(i, j)] : 0.0;
    case kUpperMode:
      return i <= j ? a[tri(j, i)] : 0.0;
    default:
      return a[static_cast<std::size_t>(i - 1 + (j - 1) * rows)];
  }
}

// The columns in which row i of a (m columns, `mode`) can be non-zero.
inline void row_span(int mode, int i, int m, int& lo, int& hi) {
  switch (mode) {
    case kLowerMode: lo = 1; hi = i; break;
    case kUpperMode: lo = i; hi = m; break;
    case kDiagonalMode: lo = i; hi = i; break;
    default: lo = 1; hi = m; break;
  }
}

// The rows in which column j of b (m rows, `mode`) can be non-zero.
inline void column_span(int mode, int j, int m, int& lo, int& hi) {
  switch (mode) {
    case kUpperMode: lo = 1; hi = j; break;
    case kLowerMode: lo = j; hi = m; break;
    case kDiagonalMode: lo = j; hi = j; break;
    default: lo = 1; hi = m; break;
  }
}

// Both stops of the inversions: the message line, the page-skip line, and a
// stop without a stop text.
[[noreturn]] void singular_stop(Report& out, bool with_pivots) {
  static const Layout plain("(' ERROR MESSAGE FROM SUBROUTINE INVS ......... MATRIX IS SINGULAR',/,'1')");
  static const Layout pivots("(' ERROR MESSAGE FROM SUBROUTINE INVSD ........ MATRIX IS SINGULAR',/,'1')");
  out.write(Route::ListingThenConsole, with_pivots ? pivots : plain, {});
  stop_phase("");
}

// Inversion by bordering, in place on the packed symmetric a.  The leading
// (k-1) x (k-1) block already holds its inverse B; with u the part of column
// k above the diagonal, s = B u and the pivot q = a(k,k) - u's (the Schur
// complement), the inverse of the bordered block is
//     [ B + s s'/q   -s/q ]
//     [ -s'/q         1/q ]
// w keeps -s.  Returns 0 when done, or the step k whose pivot is exactly
// zero (nothing of column k or beyond has been changed then).
int invert_bordered(std::span<double> a, int n, double& f, double* d, std::span<double> w) {
  if (n < 1) {
    f = 0.0;
    return 0;
  }
  f = a[0];
  if (d) d[0] = a[0];
  if (a[0] == 0.0) {
    f = 0.0;
    return 1;
  }
  a[0] = 1.0 / a[0];
  for (long long k = 2; k <= n; ++k) {
    const std::size_t col = tri(k, 1);  // u_j = a(k, j) sits at col + j - 1
    double q = a[tri(k, k)];
    for (long long i = 1; i < k; ++i) {
      double s = 0.0;
      for (long long j = 1; j < k; ++j) {
        const double bij = i >= j ? a[tri(i, j)] : a[tri(j, i)];
        s += bij * a[col + static_cast<std::size_t>(j - 1)];
      }
      w[static_cast<std::size_t>(i - 1)] = -s;
      q -= s * a[col + static_cast<std::size_t>(i - 1)];
    }
    if (d) d[k - 1] = q;
    if (q == 0.0) return static_cast<int>(k);
    a[tri(k, k)] = 1.0 / q;
    for (long long i = 1; i < k; ++i) {
      const double wi = w[static_cast<std::size_t>(i - 1)];
      a[col + static_cast<std::size_t>(i - 1)] = wi / q;
      for (long long j = 1; j <= i; ++j) a[tri(i, j)] += wi * w[static_cast<std::size_t>(j - 1)] / q;
    }
  }
  return 0;
}

}  // namespace

long long matrix_stored_count(int rows, int order_or_cols, int mode) {
  const long long c = order_or_cols;
  if (packed_mode(mode)) return c < 1 ? 0 : c * (c + 1) / 2;
  if (mode == kDiagonalMode) return c < 1 ? 0 : c;
  const long long rc = static_cast<long long>(rows) * c;
  return rows < 1 || c < 1 ? 0 : rc;
}

void ADDM(std::span<const double> a, std::span<const double> b, std::span<double> c, int n,
          int m, int mode) {
  // The count follows the order n for modes 1 to 4.
  const long long count = matrix_stored_count(n, packed_mode(mode) || mode == kDiagonalMode ? n : m, mode);
  for (long long p = 0; p < count; ++p) {
    const auto k = static_cast<std::size_t>(p);
    c[k] = a[k] + b[k];
  }
}

void SETMAT(std::span<double> a, double v, int r, int c, int mode) {
  const long long count = matrix_stored_count(r, c, mode);
  std::fill_n(a.begin(), count, v);
}

void MPYM(std::span<const double> a, std::span<const double> b, std::span<double> p, int n,
          int m, int msa, int msb, int l) {
  auto one = [&](int i, int j) {
    int alo, ahi, blo, bhi;
    row_span(msa, i, m, alo, ahi);
    column_span(msb, j, m, blo, bhi);
    double s = 0.0;
    for (int k = std::max(alo, blo); k <= std::min(ahi, bhi); ++k)
      s += element(a, msa, n, i, k) * element(b, msb, m, k, j);
    p[static_cast<std::size_t>(i - 1 + static_cast<long long>(j - 1) * n)] = s;
  };
  // The order of the results lets p overwrite the general factor when the
  // other one is triangular: each result element replaces an element of the
  // general factor that no later result element reads.
  const bool b_general = !packed_mode(msb) && msb != kDiagonalMode;
  const bool a_general = !packed_mode(msa) && msa != kDiagonalMode;
  if (msa == kLowerMode && b_general) {
    for (int i = n; i >= 1; --i)
      for (int j = 1; j <= l; ++j) one(i, j);
  } else if (msa == kUpperMode && b_general) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= l; ++j) one(i, j);
  } else if (a_general && msb == kUpperMode) {
    for (int j = l; j >= 1; --j)
      for (int i = 1; i <= n; ++i) one(i, j);
  } else {
    for (int j = 1; j <= l; ++j)
      for (int i = 1; i <= n; ++i) one(i, j);
  }
}

void INVS(std::span<double> a, int n, double& f, std::span<double> w, Report& out) {
  if (invert_bordered(a, n, f, nullptr, w) == 1) singular_stop(out, false);
}

void INVSD(std::span<double> a, int n, double& f, std::span<double> d, std::span<double> w,
           Report& out) {
  if (invert_bordered(a, n, f, d.data(), w) == 1) singular_stop(out, true);
}

void ADDRDG(int n, std::span<double> a, double rho) {
  if (n <= 1) return;
  // For a pair of rows whose off-diagonal element is too large,
  // D = a(i,j)^2 - a(i,i) a(j,j) rho^2 > 0, the ridge t_ij is the
  // non-negative root of (a(i,i) + t)(a(j,j) + t) = a(i,i) a(j,j) + 5D/4.
  const double rho2 = rho * rho;
  double t = 0.0;
  for (long long j = 2; j <= n; ++j) {
    const double ajj = a[tri(j, j)];
    for (long long i = 1; i < j; ++i) {
      const double aij = a[tri(j, i)];
      const double aii = a[tri(i, i)];
      const double dd = aij * aij - aii * ajj * rho2;
      if (dd > 0.0) {
        const double s = aii + ajj;
        t = std::max(t, (std::sqrt(s * s + 5.0 * dd) - s) / 2.0);
      }
    }
  }
  if (t > 0.0)
    for (long long k = 1; k <= n; ++k) a[tri(k, k)] += t;
}

void TRNM(std::span<const double> a, std::span<double> b, int n, int m) {
  for (long long i = 0; i < n; ++i)
    for (long long j = 0; j < m; ++j)
      b[static_cast<std::size_t>(j + i * m)] = a[static_cast<std::size_t>(i + j * n)];
}

void GRAMM(std::span<const double> a, std::span<const double> s, std::span<double> c, int n,
           int m, int mode, std::span<double> w, Report& out) {
  if (mode <= 0) {
    static const Layout general(
        "(' ERROR MESSAGE FROM SUBROUTINE GRAMM .......... METRIC ISGENERAL RECTANGULAR',/,/,/,/,/,/)");
    out.write(Route::ListingThenConsole, general, {});
    stop_phase("");
  }
  if (n < 1) return;
  const long long rows = n;
  auto at = [&](long long i, long long k) { return a[static_cast<std::size_t>(i - 1 + (k - 1) * rows)]; };
  if (m < 1) {
    SETMAT(c, 0.0, n, n, kSymmetricMode);
    return;
  }
  for (long long i = 1; i <= n; ++i) {
    if (mode == kSymmetricMode) {
      for (long long k = 1; k <= m; ++k) {
        double sum = 0.0;
        for (long long j = 1; j <= m; ++j) sum += element(s, kSymmetricMode, m, k, j) * at(i, j);
        w[static_cast<std::size_t>(k - 1)] = sum;
      }
      for (long long j = 1; j <= i; ++j) {
        double sum = 0.0;
        for (long long k = 1; k <= m; ++k) sum += at(j, k) * w[static_cast<std::size_t>(k - 1)];
        c[tri(i, j)] = sum;
      }
    } else {
      for (long long j = 1; j <= i; ++j) {
        double sum = 0.0;
        for (long long k = 1; k <= m; ++k) sum += at(i, k) * at(j, k) * s[static_cast<std::size_t>(k - 1)];
        c[tri(i, j)] = sum;
      }
    }
  }
}

}  // namespace kvq::common
