#include "common/numerics/matrix_print.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/text/layout.h"
#include "common/numerics/matrix.h"
#include "common/text/report.h"
#include "common/text/stop.h"

namespace kvq::common {

namespace {

constexpr Route kRoute = Route::ListingThenConsole;

// `text` cut or padded with blanks to `words` 4-character words.
std::string words_of(std::string_view text, long long words) {
  std::string s(text.substr(0, static_cast<std::size_t>(std::max(0LL, words) * 4)));
  s.resize(static_cast<std::size_t>(std::max(0LL, words) * 4), ' ');
  return s;
}

// Word k (0-based) of a padded word run.
std::string_view word(const std::string& run, long long k) {
  return std::string_view(run).substr(static_cast<std::size_t>(k * 4), 4);
}

// "nX" when n is at least 1; a blank count below 1 is left out (empty).
std::string skip(int n) { return n >= 1 ? std::to_string(n) + "X" : std::string(); }

// The edits joined with commas, the empty ones left out.
std::string edits(std::initializer_list<std::string> items) {
  std::string s;
  for (const std::string& e : items)
    if (!e.empty()) s += (s.empty() ? "" : ",") + e;
  return s;
}

// The field widths follow the values, so the layout is put together here.
void write(Report& out, const std::string& layout, const std::vector<Arg>& args) {
  out.write(kRoute, Layout::get(runtime_layout(layout)), args);
}

void two_empty_lines(Report& out) { write(out, "(/)", {}); }

// The field every value is printed in: Fw.d, or Dw.d when the largest
// element has too many (or too few) integer digits for fixed point.
struct NumberField {
  int w = 0;
  std::string edit;  // "F11.7", "D18.8"
};

NumberField number_field(double largest, int nsig, int ncl) {
  // Integer digits of the largest magnitude: trunc(log10 M) + 1, so that
  // 0.1 <= M < 1 counts 1 digit and M below 0.1 counts 0 or fewer.  A zero
  // matrix counts 1; an infinite or undefined element forces the exponent
  // form.
  int g = 1;
  if (!std::isfinite(largest))
    g = 17;
  else if (largest > 0.0)
    g = static_cast<int>(std::trunc(std::log10(largest))) + 1;
  NumberField f;
  if (g >= 1 && g <= 16 && (nsig == 0 || g <= nsig)) {
    f.w = std::max(4 * ncl + 1, nsig + 3);
    if (nsig == 0) nsig = g;
    f.edit = "F" + std::to_string(f.w) + "." + std::to_string(std::max(0, nsig - g));
  } else {
    f.w = nsig + 10;
    f.edit = "D" + std::to_string(f.w) + "." + std::to_string(nsig);
  }
  return f;
}

}  // namespace

namespace {

// The largest magnitude among the stored values (a NaN wins).
double largest_value(std::span<const double> a, long long stored) {
  double largest = 0.0;
  for (long long p = 0; p < stored; ++p) {
    const double v = std::fabs(a[static_cast<std::size_t>(p)]);
    if (std::isnan(v)) return v;
    largest = std::max(largest, v);
  }
  return largest;
}

// `count` words of 4 characters of a run, from word `first`.
std::vector<Arg> word_args(const std::string& run, long long first, long long count) {
  std::vector<Arg> args;
  for (long long k = first; k < first + count; ++k) args.emplace_back(word(run, k));
  return args;
}

// The matrix as PRNT lays it out: blocks of columns, rows with their numbers
// and labels.
struct MatrixLayout {
  std::span<const double> a;
  int r, columns, mode;
  bool packed, diagonal;
  NumberField field;
  int width_passed, nrl, ncl, per_block;
  std::string ttl, row_label_run, col_label_run;
};

// The column numbers and labels of the block of columns j1 to j2.
void block_heading(Report& out, const MatrixLayout& m, int j1, int j2) {
  const int w = m.field.w, n = j2 - j1 + 1;
  const int lead = m.nrl > 0 ? 11 + 4 * m.nrl : 9;
  const int t = (w - 3) / 2 + 1;                 // blanks after a column number
  const int l = (w - 4 * m.ncl) / 2 + 1;         // blanks before a column label
  if (m.width_passed < 76) write(out, "(16X,7A4)", word_args(m.ttl, 8, 7));
  two_empty_lines(out);
  std::vector<Arg> numbers;
  for (int j = j1; j <= j2; ++j) numbers.emplace_back(j);
  const std::string repeat = std::to_string(n);
  write(out, "(" + edits({skip(lead), repeat + "(" + edits({skip(w - t - 3), "I3", skip(t)}) + ")"}) + ")",
        numbers);
  if (m.ncl > 0)
    write(out,
          "(" + edits({skip(lead), repeat + "(" + edits({skip(l), std::to_string(m.ncl) + "A4",
                                                         skip(w - l - 4 * m.ncl)}) + ")"}) + ")",
          word_args(m.col_label_run, static_cast<long long>(j1 - 1) * m.ncl,
                    static_cast<long long>(n) * m.ncl));
  two_empty_lines(out);
}

// The rows of the block of columns j1 to j2.
void block_rows(Report& out, const MatrixLayout& m, int j1, int j2) {
  const std::string rows_lead = m.nrl > 0 ? "(I6,3X," + std::to_string(m.nrl) + "A4,2X," : "(I6,";
  const std::string row_layout = rows_lead + std::to_string(j2 - j1 + 1) + m.field.edit + ")";
  for (int i = m.packed ? j1 : 1; i <= m.r; ++i) {
    std::vector<Arg> args{i};
    if (m.nrl > 0)
      for (const Arg& lab : word_args(m.row_label_run, static_cast<long long>(i - 1) * m.nrl, m.nrl))
        args.push_back(lab);
    if (m.packed) {
      for (int j = j1; j <= std::min(i, j2); ++j)
        args.emplace_back(m.a[static_cast<std::size_t>(static_cast<long long>(i) * (i - 1) / 2 + j - 1)]);
    } else if (m.diagonal) {
      args.emplace_back(m.a[static_cast<std::size_t>(i - 1)]);
    } else {
      for (int j = j1; j <= j2; ++j)
        args.emplace_back(m.a[static_cast<std::size_t>(i - 1 + static_cast<long long>(j - 1) * m.r)]);
    }
    write(out, row_layout, args);
  }
  two_empty_lines(out);
}

}  // namespace

void PRNT(Report& out, std::span<const double> a, int r, int c, int mode,
          std::string_view row_labels, std::string_view col_labels, int& display,
          std::string_view heading, int option, int width, int nsig, int nrl, int ncl,
          std::string_view title) {
  if (static_cast<long long>(r) * c >= 22501) {
    write(out, "('  ERROR MESSAGE FROM SUBROUTINE PRNT .......... OUTPUT MATRIX TOO LARGE',/,'1')", {});
    stop_phase("");
  }
  const int width_passed = width, nsig_passed = nsig, nrl_passed = nrl, ncl_passed = ncl;
  width = width == 0 ? 132 : std::clamp(width, 40, 132);
  nsig = nsig < 0 ? 1 : std::min(nsig, 16);
  nrl = std::clamp(nrl, 0, 6);
  ncl = std::clamp(ncl, 0, 6);
  ++display;

  const bool packed = mode == kSymmetricMode || mode == kLowerMode || mode == kUpperMode;
  const bool diagonal = mode == kDiagonalMode;
  const long long stored = matrix_stored_count(r, packed || diagonal ? r : c, mode);
  const NumberField field = number_field(largest_value(a, stored), nsig, ncl);

  const std::string head = words_of(heading, 30);
  const std::string ttl = words_of(title, 15);
  if (option == 2) {
    write(out, "(1X,'@PRN')", {});
    write(out, "(1X,9I4)", {r, c, mode, display, 0, width_passed, nsig_passed, nrl_passed, ncl_passed});
  }
  if (option == 1) {
    if (width_passed >= 120) {
      write(out, "('-',30A4,/,/)", word_args(head, 0, 30));
    } else if (width_passed >= 40) {
      write(out, "('-',15A4)", word_args(head, 0, 15));
      write(out, "(1X,15A4,/,/)", word_args(head, 15, 15));
    } else {
      write(out, "('-',10A4)", word_args(head, 0, 10));
      write(out, "(1X,10A4)", word_args(head, 10, 10));
      write(out, "(1X,10A4,/,/)", word_args(head, 20, 10));
    }
  }
  {
    const bool full = width_passed >= 76;
    std::vector<Arg> args{display};
    for (const Arg& t : word_args(ttl, 0, full ? 15 : 8)) args.push_back(t);
    write(out, full ? "(/,' DISPLAY',I4,'.',3X,15A4)" : "(/,' DISPLAY',I4,'.',3X,8A4)", args);
  }

  // Columns per block from the room the row number and label leave.
  const int room = std::max(4, nrl > 0 ? width - 4 * nrl - 9 : width - 12);
  const int columns = packed ? r : diagonal ? 1 : c;
  const MatrixLayout m{a, r, columns, mode, packed, diagonal, field, width_passed, nrl, ncl,
                       std::max(1, room / field.w), ttl,
                       words_of(row_labels, static_cast<long long>(std::max(r, 0)) * nrl),
                       words_of(col_labels, static_cast<long long>(std::max(columns, 0)) * ncl)};
  for (int j1 = 1; j1 <= columns; j1 += m.per_block) {
    const int j2 = std::min(columns, j1 + m.per_block - 1);
    block_heading(out, m, j1, j2);
    block_rows(out, m, j1, j2);
  }
}

void DIAGPR(Report& out, std::span<const double> a, int r, int c, int mode, std::string_view name) {
  std::string title = "     DIAGNOSTIC PRINT-OUT FROM SUBROUTINE ..........";
  title += words_of(name, 2);
  int display = -1;  // every print shows display number 0
  PRNT(out, a, r, c, mode, {}, {}, display, {}, 0, 80, 8, 1, 1, title);
}

}  // namespace kvq::common
