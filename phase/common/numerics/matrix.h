// The matrix package: small dense-matrix routines on 8-byte reals, kept in
// plain one-dimensional arrays of the workspace.  A storage-mode number says
// how a matrix's elements are laid out, so that symmetric, diagonal and
// triangular matrices carry no redundant or zero elements:
//
//   mode 1  symmetric, order n:  (i, j), i >= j, at i(i-1)/2 + j (1-based):
//           the lower triangle row by row; (i, j) with i < j is read as (j, i)
//   mode 2  diagonal, order n:   (i, i) at i; everything else is zero
//   mode 3  lower triangular:    (i, j), i >= j, at i(i-1)/2 + j
//   mode 4  upper triangular:    (i, j), i <= j, at j(j-1)/2 + i
//   other   general r x c:       (i, j) at i + (j-1) r (column by column)
//
// Modes 1, 3 and 4 share one linear layout: row k of a symmetric or lower
// matrix, and column k of an upper matrix, is the run k(k-1)/2+1 .. k(k+1)/2
// ending on the diagonal element.
//
// Positions in the comments are 1-based as in the formulas above; the spans
// are indexed from 0.  No routine checks its counts against the spans it is
// given: the caller hands arrays of the sizes the mode implies, as it does
// with workspace blocks.
//
// The numerical routines take spans and scalars only.  The few that can stop
// the phase (a singular matrix, a metric they cannot handle, a print that is
// too large) also take the Report through which their message goes, first to
// the listing and then to the console; they then throw PhaseStop with no
// stop text.
#pragma once

#include <span>
#include <string_view>

namespace kvq::common {

class Report;

// Storage-mode numbers as the calling routines pass them.
inline constexpr int kGeneralMode = 0;
inline constexpr int kSymmetricMode = 1;
inline constexpr int kDiagonalMode = 2;
inline constexpr int kLowerMode = 3;
inline constexpr int kUpperMode = 4;

// Number of elements a matrix of `mode` keeps: n(n+1)/2 for modes 1, 3, 4,
// n for mode 2, rows * cols otherwise (n is `order`); 0 for counts below 1.
long long matrix_stored_count(int rows, int order_or_cols, int mode);

// c = a + b over the stored elements of the mode (n(n+1)/2 for modes 1, 3, 4;
// n for mode 2; n*m otherwise).  c may be the same array as a or b.
void ADDM(std::span<const double> a, std::span<const double> b, std::span<double> c,
          int n, int m, int mode);

// Sets every stored element of a to v: c(c+1)/2 elements for modes 1, 3, 4,
// c for mode 2, r*c otherwise.  A count of zero or less changes nothing.
void SETMAT(std::span<double> a, double v, int r, int c, int mode);

// p = a * b with a n x m in mode msa and b m x l in mode msb; p is written as
// a general n x l matrix.  p may be b itself for modes (3, 0) and (4, 0), and
// a itself for (0, 3) and (0, 4); with a symmetric factor p must be separate.
void MPYM(std::span<const double> a, std::span<const double> b, std::span<double> p,
          int n, int m, int msa, int msb, int l);

// Inverts the symmetric matrix a (mode 1, order n) in place by bordering,
// without exchanges; f receives a(1,1) as it was on entry; w is a work vector
// of n elements.  a(1,1) exactly zero: the singular-matrix message and a stop.
// A zero pivot at a later step ends the routine silently, leaving the leading
// block inverted and the rest as it was.
void INVS(std::span<double> a, int n, double& f, std::span<double> w, Report& out);

// As INVS, and d(k) receives the pivot of step k (the Schur complements;
// d(k) = 0 and d(k+1..n) untouched when step k meets a zero pivot).
void INVSD(std::span<double> a, int n, double& f, std::span<double> d, std::span<double> w,
           Report& out);

// Adds to the diagonal of the symmetric matrix a (mode 1, order n) the
// smallest common ridge that brings every pair of rows within the ratio rho.
void ADDRDG(int n, std::span<double> a, double rho);

// b (general m x n) = transpose of a (general n x m).
void TRNM(std::span<const double> a, std::span<double> b, int n, int m);

// c = a * s * a' (packed symmetric, order n) for a general n x m and the
// metric s of order m in mode 1 (packed symmetric) or any mode above 1
// (diagonal, m values); w is a work vector of m values (mode 1) and holds the
// last row's a * s on return.  n below 1: nothing; m below 1: c is all zero.
// A mode of 0 or below is a general metric, which is refused with a message
// and a stop.
void GRAMM(std::span<const double> a, std::span<const double> s, std::span<double> c, int n,
           int m, int mode, std::span<double> w, Report& out);

}  // namespace kvq::common
