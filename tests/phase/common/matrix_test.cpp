/*
 * Checks the packed-storage matrix routines: products, sums, fills, transposes, inverses, ridges
 * and triple products. Most random inputs start as a dense matrix, are packed for a storage mode,
 * go through the routine and are unpacked again, so that a plain triple-loop product can judge the
 * result within a tolerance. Other tests use small matrices with hand-worked answers, often exact
 * in binary and compared for equality. Routines that can stop also take a recorder, which must
 * stay empty on the normal path and hold the message after a stop.
 */
#include "common/numerics/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/text/layout.h"
#include "common/text/report.h"
#include "common/text/stop.h"

namespace kvq::common {
namespace {

// Keeps which layouts were written where, and the lines they made; the
// matrix routines only write on their stop paths.
struct LayoutRecorder : Report, LineSink {
  // One entry for each write call, however many lines it makes, so a test can tell a single
  // two-line message from two messages.
  std::vector<std::pair<Route, std::string>> writes;
  std::vector<std::string> lines;
  RecordLine open;
  void put_line(std::string_view l) override { lines.emplace_back(l); }
  void write(Route route, const Layout& layout, std::span<const Arg> args, bool advance) override {
    writes.emplace_back(route, layout.text());
    // The lines are kept once whatever the route, so a message for both listing and console is not
    // doubled in the expected text.
    write_formatted(layout, args, open, *this, advance);
  }
  void write_free(Route, std::span<const Arg>) override { ADD_FAILURE() << "free-form write"; }
};

using Dense = std::vector<std::vector<double>>;  // [row][col], 0-based

Dense zeros(int r, int c) { return Dense(r, std::vector<double>(c, 0.0)); }

// A random dense matrix with the zero pattern (and symmetry) of `mode`.
Dense random_dense(std::mt19937& gen, int r, int c, int mode) {
  // The generators have fixed seeds and draws are made only for kept elements, so changing a mode,
  // a size or the order of calls changes all later matrices of that test.
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  Dense m = zeros(r, c);
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) {
      // Modes 1 and 3 draw the lower triangle, 2 the diagonal, 4 the upper triangle, and 0 the
      // full rectangle.
      const bool keep = mode == 1 ? j <= i : mode == 2 ? i == j : mode == 3 ? j <= i : mode == 4 ? i <= j : true;
      if (keep) m[i][j] = u(gen);
    }
  // Mode 1 drew only the lower triangle; the upper one is copied from it, which needs a square
  // matrix.
  if (mode == 1)
    for (int i = 0; i < r; ++i)
      for (int j = i + 1; j < c; ++j) m[i][j] = m[j][i];
  return m;
}

// Packs a dense matrix in the storage of `mode`, written out from the table
// of storage positions (1-based) rather than from the routines under test.
std::vector<double> pack(const Dense& m, int mode) {
  const int r = static_cast<int>(m.size());
  // An empty matrix has no first row to measure, so its column count is taken as 0.
  const int c = r ? static_cast<int>(m[0].size()) : 0;
  std::vector<double> out;
  // Symmetric and lower triangular matrices share one layout: element (i, j) with j <= i sits at
  // i(i-1)/2 + j. For order 3 the sequence is 11, 21, 22, 31, 32, 33, so (3,2) is the fifth.
  if (mode == 1 || mode == 3) {
    for (int i = 1; i <= r; ++i)
      for (int j = 1; j <= i; ++j) out.push_back(m[i - 1][j - 1]);  // row by row
  } else if (mode == 4) {
    // The upper triangle puts (i, j) with i <= j at j(j-1)/2 + i: 11, 12, 22, 13, 23, 33, so (2,3)
    // is the fifth.
    for (int j = 1; j <= r; ++j)
      for (int i = 1; i <= j; ++i) out.push_back(m[i - 1][j - 1]);  // column by column
  } else if (mode == 2) {
    for (int i = 0; i < r; ++i) out.push_back(m[i][i]);
  } else {
    for (int j = 0; j < c; ++j)
      for (int i = 0; i < r; ++i) out.push_back(m[i][j]);
  }
  return out;
}

// Reads n(n+1)/2 elements in the row order of mode 1 and sets each on both sides of the diagonal;
// a longer array is accepted and its tail ignored.
Dense unpack_symmetric(const std::vector<double>& a, int n) {
  Dense m = zeros(n, n);
  std::size_t p = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) m[i][j] = m[j][i] = a[p++];
  return m;
}

Dense unpack_general(const std::vector<double>& a, int r, int c) {
  Dense m = zeros(r, c);
  // With r rows, 0-based (i, j) is at i + j*r: in a 2 x 3 matrix the last element (1, 2) is at 1 +
  // 2*2 = 5.
  for (int j = 0; j < c; ++j)
    for (int i = 0; i < r; ++i) m[i][j] = a[i + j * r];
  return m;
}

// The reference product for the tests. It takes its sizes from the operands, so b must have at
// least one row and a as many columns as b has rows.
Dense product(const Dense& a, const Dense& b) {
  const std::size_t n = a.size(), m = b.size(), l = b[0].size();
  Dense p = zeros(static_cast<int>(n), static_cast<int>(l));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < l; ++j)
      for (std::size_t k = 0; k < m; ++k) p[i][j] += a[i][k] * b[k][j];
  return p;
}

void expect_near(const Dense& got, const Dense& want, double tol, const std::string& what) {
  // A fatal assertion leaves only this helper, not the calling test; it keeps the loops from
  // reading rows that want does not have. Column counts are not compared.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    for (std::size_t j = 0; j < got[i].size(); ++j)
      EXPECT_NEAR(got[i][j], want[i][j], tol) << what << " at (" << i + 1 << "," << j + 1 << ")";
}

Dense identity(int n) {
  Dense m = zeros(n, n);
  for (int i = 0; i < n; ++i) m[i][i] = 1.0;
  return m;
}

// ---- MPYM ---------------------------------------------------------------

TEST(Mpym, EveryPairOfModesAgreesWithTheDenseProduct) {
  std::mt19937 gen(20261214);
  for (int msa = 0; msa <= 4; ++msa)
    for (int msb = 0; msb <= 4; ++msb) {
      // Modes 1 to 4 are square: a n x n when msa > 0, b n x n when msb > 0.
      const int n = 4;
      const int m = 4;
      // Two general factors get unequal sizes, 6 x 4 times 4 x 3, so exchanged dimensions show up.
      // A packed a with a general b gives 4 x 5; a packed b forces l = 4.
      const int l = msb == 0 ? (msa == 0 ? 3 : 5) : 4;
      const int rows_a = msa == 0 && msb == 0 ? 6 : n;
      const Dense da = random_dense(gen, rows_a, m, msa);
      const Dense db = random_dense(gen, m, l, msb);
      const std::vector<double> a = pack(da, msa), b = pack(db, msb);
      // The fill value lies far from any possible result, so an element left unwritten, or added
      // to instead of set, fails the comparison.
      std::vector<double> p(rows_a * l, -99.0);
      MPYM(a, b, p, rows_a, m, msa, msb, l);
      expect_near(unpack_general(p, rows_a, l), product(da, db), 1e-12,
                  "modes " + std::to_string(msa) + "," + std::to_string(msb));
    }
}

TEST(Mpym, ResultMayOverwriteTheGeneralFactorOfATriangularProduct) {
  std::mt19937 gen(7);
  const int n = 5, l = 3;
  for (int tri : {3, 4}) {
    // Triangular times general, result over b.
    const Dense dt = random_dense(gen, n, n, tri);
    const Dense dg = random_dense(gen, n, l, 0);
    const std::vector<double> t = pack(dt, tri);
    std::vector<double> b = pack(dg, 0);
    // The product is 5 x 3 like b itself, so it fits in place. The routine must not overwrite an
    // element of b that it still has to read.
    MPYM(t, b, b, n, n, tri, 0, l);
    expect_near(unpack_general(b, n, l), product(dt, dg), 1e-12, "over b, mode " + std::to_string(tri));

    // General times triangular, result over a.
    const Dense dg2 = random_dense(gen, l, n, 0);
    std::vector<double> a = pack(dg2, 0);
    // Here the general factor is 3 x 5 and stands on the left, so the sizes passed are l, n and n.
    MPYM(a, t, a, l, n, 0, tri, n);
    expect_near(unpack_general(a, l, n), product(dg2, dt), 1e-12, "over a, mode " + std::to_string(tri));
  }
}

TEST(Mpym, TwoDiagonalsGiveAFullArrayWithZerosOffTheDiagonal) {
  const std::vector<double> a{2.0, -3.0, 0.5}, b{4.0, 5.0, 8.0};
  // Filled with 7 so that the zeros off the diagonal must come from the routine. The diagonal
  // products 2*4, -3*5 and 0.5*8 land at 0-based places 0, 4 and 8.
  std::vector<double> p(9, 7.0);
  MPYM(a, b, p, 3, 3, 2, 2, 3);
  EXPECT_EQ(p, (std::vector<double>{8.0, 0.0, 0.0, 0.0, -15.0, 0.0, 0.0, 0.0, 4.0}));
}

TEST(Mpym, InverseTimesGradientAsTheNewtonStepUsesIt) {
  // Symmetric [[2, 1], [1, 3]] times (1, 2): (4, 7).
  const std::vector<double> h{2.0, 1.0, 3.0}, g{1.0, 2.0};
  std::vector<double> step(2);
  MPYM(h, g, step, 2, 2, 1, 0, 1);
  EXPECT_EQ(step, (std::vector<double>{4.0, 7.0}));
}

// ---- ADDM, SETMAT, TRNM ----------------------------------------------------

TEST(Addm, AddsTheStoredElementsOfTheModeAndMayWriteOverAnInput) {
  // count is the number of leading elements the routine may touch: n(n+1)/2 for modes 1, 3 and 4,
  // n for mode 2, n*m for mode 0. The m of 9 in the packed cases must be ignored, as 3*9 would run
  // past the 12 elements.
  struct Case { int n, m, mode; int count; };
  for (const Case& k : {Case{3, 9, 1, 6}, Case{3, 9, 3, 6}, Case{3, 9, 4, 6}, Case{3, 9, 2, 3},
                        Case{3, 2, 0, 6}, Case{4, 1, 0, 4}}) {
    std::vector<double> a(12), b(12);
    for (int i = 0; i < 12; ++i) { a[i] = i + 1; b[i] = 100.0 * (i + 1); }
    std::vector<double> c(12, -1.0);
    ADDM(a, b, c, k.n, k.m, k.mode);
    // Element i is i + 100i = 101i up to the count; beyond it the -1 must survive.
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(c[i], i < k.count ? 101.0 * (i + 1) : -1.0) << "mode " << k.mode << " element " << i + 1;
    // The inputs are still intact after the first call, so the same sums are expected, and a keeps
    // its own values past the count.
    ADDM(a, b, a, k.n, k.m, k.mode);  // c the same array as a
    for (int i = 0; i < 12; ++i) EXPECT_EQ(a[i], i < k.count ? 101.0 * (i + 1) : i + 1.0);
  }
}

TEST(Setmat, WritesExactlyTheStoredElements) {
  struct Case { int r, c, mode; int count; };
  // Packed modes take their order from c, not r: c = 4 gives 4*5/2 = 10 elements, or 4 for the
  // diagonal. Mode 7 fills r*c like a general matrix, and a zero or negative size that enters the
  // count writes nothing.
  for (const Case& k : {Case{9, 4, 1, 10}, Case{9, 4, 3, 10}, Case{9, 4, 4, 10}, Case{9, 4, 2, 4},
                        Case{3, 4, 0, 12}, Case{3, 4, 7, 12}, Case{3, 0, 0, 0}, Case{-3, 4, 0, 0},
                        Case{5, -2, 1, 0}, Case{5, 0, 2, 0}}) {
    std::vector<double> a(20, 5.0);
    SETMAT(a, 0.25, k.r, k.c, k.mode);
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(a[i], i < k.count ? 0.25 : 5.0) << "r " << k.r << " c " << k.c << " mode " << k.mode;
  }
}

TEST(Trnm, TransposesAGeneralMatrix) {
  // a = [[1, 2, 3], [4, 5, 6]] by columns.
  const std::vector<double> a{1, 4, 2, 5, 3, 6};
  std::vector<double> b(6);
  TRNM(a, b, 2, 3);
  EXPECT_EQ(b, (std::vector<double>{1, 2, 3, 4, 5, 6}));  // [[1,4],[2,5],[3,6]] by columns
}

// ---- INVS, INVSD -------------------------------------------------------------

TEST(Invs, InvertsTheThreeByThreeExample) {
  // The matrix is [[4, 1, 2], [1, 3, 0.5], [2, 0.5, 5]], with det = 4*14.75 - 1*4 + 2*(-5.5) = 44.
  const Dense want{{14.75 / 44, -4.0 / 44, -5.5 / 44},  // adjugate / det, det = 44
                   {-4.0 / 44, 16.0 / 44, 0.0},
                   {-5.5 / 44, 0.0, 11.0 / 44}};
  LayoutRecorder out;
  std::vector<double> a{4, 1, 3, 2, 0.5, 5}, w(3);
  double f = -1.0;
  INVS(a, 3, f, w, out);
  // f returns the first diagonal element of the input, which is also the first pivot.
  EXPECT_EQ(f, 4.0);
  expect_near(unpack_symmetric(a, 3), want, 1e-15, "INVS");
  expect_near(product(unpack_symmetric(a, 3), unpack_symmetric({4, 1, 3, 2, 0.5, 5}, 3)), identity(3), 1e-15,
              "A^-1 A");

  // The inverse replaces its input, so the second routine needs a fresh copy.
  std::vector<double> b{4, 1, 3, 2, 0.5, 5}, d(3);
  INVSD(b, 3, f, d, w, out);
  EXPECT_EQ(f, 4.0);
  // The pivots are 4, then 3 - 1*1/4 = 2.75, then 44/(4*2.75) = 4; their product is the
  // determinant.
  EXPECT_EQ(d, (std::vector<double>{4.0, 2.75, 4.0}));
  expect_near(unpack_symmetric(b, 3), want, 1e-15, "INVSD");
  EXPECT_TRUE(out.writes.empty());
}

TEST(Invs, InvertsIndefiniteAndOrderOneMatrices) {
  LayoutRecorder out;
  std::vector<double> a{-2, 1, -3}, w(2), d(2);
  double f = 0;
  INVSD(a, 2, f, d, w, out);
  // [[-2, 1], [1, -3]]^-1 = [[-3, -1], [-1, -2]] / 5
  expect_near(unpack_symmetric(a, 2), {{-0.6, -0.2}, {-0.2, -0.4}}, 1e-15, "indefinite");
  EXPECT_EQ(f, -2.0);
  // The second pivot is -3 - 1*1/(-2) = -2.5. Negative pivots are accepted; only a zero one ends
  // the inversion early.
  EXPECT_EQ(d, (std::vector<double>{-2.0, -2.5}));

  std::vector<double> one{-8.0};
  INVS(one, 1, f, w, out);
  EXPECT_EQ(one[0], -0.125);
  EXPECT_EQ(f, -8.0);
}

TEST(Invs, ReproducesTheIdentityForALargerRandomSystem) {
  // A = L L' + I with a random L: well conditioned and positive definite; the
  // pivots are then the squares of the Cholesky diagonal, whose product is det A.
  std::mt19937 gen(42);
  const int n = 12;
  const Dense l = random_dense(gen, n, n, 3);
  // The lambda builds the transpose of l, so the product is L L'.
  Dense dense = product(l, [&] {
    Dense t = zeros(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) t[i][j] = l[j][i];
    return t;
  }());
  for (int i = 0; i < n; ++i) dense[i][i] += 1.0;
  std::vector<double> a = pack(dense, 1), w(n), d(n);
  LayoutRecorder out;
  double f = 0;
  INVSD(a, n, f, d, w, out);
  expect_near(product(unpack_symmetric(a, n), dense), identity(n), 1e-12, "A^-1 A");

  // An independent Cholesky factor of A: each pivot is its squared diagonal.
  Dense c = zeros(n, n);
  // Column by column, since each column needs the finished columns to its left. The root is real
  // because A is positive definite.
  for (int j = 0; j < n; ++j) {
    double s = dense[j][j];
    for (int k = 0; k < j; ++k) s -= c[j][k] * c[j][k];
    c[j][j] = std::sqrt(s);
    for (int i = j + 1; i < n; ++i) {
      double t = dense[i][j];
      for (int k = 0; k < j; ++k) t -= c[i][k] * c[j][k];
      c[i][j] = t / c[j][j];
    }
  }
  // The tolerance is relative to the pivot, as the pivots can differ much in size.
  for (int j = 0; j < n; ++j) EXPECT_NEAR(d[j], c[j][j] * c[j][j], 1e-10 * d[j]) << "pivot " << j + 1;
  EXPECT_EQ(f, dense[0][0]);
}

TEST(Invs, AZeroPivotLaterOnEndsSilentlyWithTheLeadingBlockInverted) {
  // [[1, 1, 0], [1, 1, 2], [0, 2, 3]]: the second pivot is 1 - 1*1 = 0.
  const std::vector<double> entry{1, 1, 1, 0, 2, 3};
  LayoutRecorder out;
  std::vector<double> a = entry, w(3);
  double f = -1;
  INVS(a, 3, f, w, out);
  EXPECT_EQ(a, entry);  // a(1,1) = 1/1, the rest as it was
  EXPECT_EQ(f, 1.0);

  // The first matrix cannot show that the leading element was inverted, since 1/1 = 1. Here it
  // turns from 2 into 0.5, and the second pivot is 0.5 - 1*1/2 = 0, which is stored in d before
  // the routine returns.
  std::vector<double> b{2, 1, 0.5, 0, 2, 3}, d{-7, -7, -7};
  INVSD(b, 3, f, d, w, out);
  EXPECT_EQ(b, (std::vector<double>{0.5, 1, 0.5, 0, 2, 3}));
  EXPECT_EQ(d, (std::vector<double>{2.0, 0.0, -7.0}));  // d(3) is not written
  EXPECT_TRUE(out.writes.empty());
}

TEST(Invs, AZeroFirstDiagonalStopsWithTheSingularMessage) {
  struct Case { bool pivots; const char* line; };
  for (const Case& k : {Case{false, " ERROR MESSAGE FROM SUBROUTINE INVS ......... MATRIX IS SINGULAR"},
                        Case{true, " ERROR MESSAGE FROM SUBROUTINE INVSD ........ MATRIX IS SINGULAR"}}) {
    LayoutRecorder out;
    std::vector<double> a{0, 1, 2}, w(2), d(2, -7);
    double f = -1;
    try {
      if (k.pivots)
        INVSD(a, 2, f, d, w, out);
      else
        INVS(a, 2, f, w, out);
      // Reached only if the routine returns instead of throwing.
      ADD_FAILURE() << "no stop";
    } catch (const PhaseStop& s) {
      EXPECT_EQ(s.text, "");
    }
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0].first, Route::ListingThenConsole);
    EXPECT_EQ(out.lines, (std::vector<std::string>{k.line, "1"}));
    // f is set before the stop, from -1 to the zero diagonal element, while the matrix stays as it
    // was.
    EXPECT_EQ(f, 0.0);
    EXPECT_EQ(a, (std::vector<double>{0, 1, 2}));
  }
}

// ---- ADDRDG ------------------------------------------------------------------

TEST(Addrdg, AddsTheRidgeThatBringsEveryPairWithinTheRatio) {
  // A ridge of -1 marks the case checked by the formula instead of a stored number. For 0.95, D =
  // 0.9025 - 0.81 = 0.0925, so (1 + t)^2 = 1.115625 and t = 0.0562315. For 0.5, 0.25 is below 0.81
  // and nothing is added; order 1 has no pair.
  struct Case { std::vector<double> a; int n; double ridge; };
  const double rho = 0.9;
  for (const Case& k : {Case{{1, 0.95, 1}, 2, 0.0562315}, Case{{1, 0.5, 1}, 2, 0.0}, Case{{3.0}, 1, 0.0},
                        Case{{1, 1.5, 1}, 2, -1.0}}) {
    std::vector<double> a = k.a;
    ADDRDG(k.n, a, rho);
    if (k.ridge >= 0) {
      EXPECT_NEAR(a[0] - k.a[0], k.ridge, 5e-8);
    } else {
      // Closed form of the pair's condition: (1 + t)^2 = 1 + 5 D / 4.
      const double dd = 1.5 * 1.5 - rho * rho;
      EXPECT_NEAR((1 + (a[0] - 1)) * (1 + (a[2] - 1)), 1 + 1.25 * dd, 1e-12);
    }
    // The first and last diagonal elements must grow by the same amount, and the off-diagonal one
    // must not change.
    EXPECT_EQ(a[a.size() - 1] - k.a[k.a.size() - 1], a[0] - k.a[0]);
    if (k.n == 2) {
      EXPECT_EQ(a[1], k.a[1]);
    }
  }
}

TEST(Addrdg, TakesTheLargestRidgeOverAllPairs) {
  // Order 3: pair (1,2) within the ratio, pairs (1,3) and (2,3) not; (2,3)
  // needs the larger ridge.
  std::vector<double> a{2.0, 0.1, 1.0, 1.5, 1.2, 1.0};
  ADDRDG(3, a, 0.9);
  const double t = a[0] - 2.0;
  EXPECT_GT(t, 0.0);
  EXPECT_DOUBLE_EQ(a[2] - 1.0, t);
  EXPECT_DOUBLE_EQ(a[5] - 1.0, t);
  // With the ridge, the worst pair meets its target product exactly and the
  // other pairs at most theirs.
  const double d23 = 1.2 * 1.2 - 1.0 * 1.0 * 0.81, d13 = 1.5 * 1.5 - 2.0 * 1.0 * 0.81;
  // Both pairs exceed the ratio by 0.63, but (2,3) has the smaller diagonals and so needs more: (1
  // + t)^2 = 1.7875 gives t of about 0.337, while (1,3) alone would need about 0.243.
  EXPECT_NEAR((1.0 + t) * (1.0 + t), 1.0 + 1.25 * d23, 1e-12);
  EXPECT_GT((2.0 + t) * (1.0 + t), 2.0 + 1.25 * d13);
  EXPECT_EQ(a[1], 0.1);
  EXPECT_EQ(a[3], 1.5);
  EXPECT_EQ(a[4], 1.2);
}

// ---- GRAMM -------------------------------------------------------------------

TEST(Gramm, PicksOutTheMetricsDiagonalForAUnitGradient) {
  LayoutRecorder out;
  const std::vector<double> s{4.0, 0.3, 9.0, -0.2, 0.1, 2.5};
  std::vector<double> w(3), c(1);
  // With a single unit row the triple product reduces to one diagonal element of the metric,
  // stored at places 1, 3 and 6 of the packed array.
  GRAMM(std::vector<double>{1, 0, 0}, s, c, 1, 3, 1, w, out);
  EXPECT_EQ(c[0], 4.0);
  GRAMM(std::vector<double>{0, 1, 0}, s, c, 1, 3, 1, w, out);
  EXPECT_EQ(c[0], 9.0);
}

TEST(Gramm, AgreesWithTheDenseTripleProduct) {
  std::mt19937 gen(3);
  LayoutRecorder out;
  const int n = 3, m = 4;
  const Dense a = random_dense(gen, n, m, 0);
  Dense at = zeros(m, n);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < m; ++k) at[k][i] = a[i][k];
  for (int mode : {1, 2, 3, 4}) {
    // Only mode 1 takes a packed symmetric metric; modes 2, 3 and 4 are all given a plain diagonal
    // of m elements and must agree with its dense form.
    const Dense s = random_dense(gen, m, m, mode == 1 ? 1 : 2);
    const std::vector<double> sp = pack(s, mode == 1 ? 1 : 2);
    // The result is symmetric and packed, 3*4/2 = 6 elements for n = 3, while the work array needs
    // one element for each of the m columns.
    std::vector<double> c(n * (n + 1) / 2, -9.0), w(m);
    GRAMM(pack(a, 0), sp, c, n, m, mode, w, out);
    expect_near(unpack_symmetric(c, n), product(product(a, s), at), 1e-12, "mode " + std::to_string(mode));
  }
  // A diagonal metric of ones: A A'.
  std::vector<double> c(6), w(m);
  GRAMM(pack(a, 0), std::vector<double>(m, 1.0), c, n, m, 2, w, out);
  expect_near(unpack_symmetric(c, n), product(a, at), 1e-12, "ones");
  EXPECT_TRUE(out.writes.empty());
}

TEST(Gramm, EmptyCountsAndAGeneralMetric) {
  LayoutRecorder out;
  std::vector<double> c(3, 5.0), w(2);
  GRAMM(std::vector<double>{1, 2}, std::vector<double>{1, 1}, c, 0, 1, 1, w, out);
  EXPECT_EQ(c, (std::vector<double>{5, 5, 5}));  // n below 1: nothing
  // An empty sum is zero, so all three packed elements for n = 2 are cleared, unlike the call
  // above, which leaves c alone.
  GRAMM(std::vector<double>{}, std::vector<double>{}, c, 2, 0, 1, w, out);
  EXPECT_EQ(c, (std::vector<double>{0, 0, 0}));  // m below 1: all zero

  // Mode 0, a general metric, is refused with one message of seven lines, six of them blank,
  // before the stop.
  EXPECT_THROW(GRAMM(std::vector<double>{1}, std::vector<double>{1}, c, 1, 1, 0, w, out), PhaseStop);
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0].first, Route::ListingThenConsole);
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           " ERROR MESSAGE FROM SUBROUTINE GRAMM .......... METRIC ISGENERAL RECTANGULAR",
                           "", "", "", "", "", ""}));
}

}  // namespace
}  // namespace kvq::common
