/*
 * Prints item tables as text lines that hold several panels side by side, with a bar between
 * neighbours. The row routines share one walk: for a given row it asks the panel line which item
 * falls in each panel, then has a callback write that item's cells or draws blank ones. Pieces
 * gather in one open line, which goes to the listing and the console only when it is emitted.
 * Columns line up because headers, rules, values and blanks all start from a 12-character name
 * column, and each value cell takes 11 characters, bar included.
 */
#include "two/reports/panels.h"

#include <cmath>
#include <initializer_list>
#include <vector>

#include "common/text/layout.h"
#include "common/text/report.h"

namespace kvq::p2 {

using common::Arg;
using common::Layout;
using common::Route;

namespace {

struct Lines final : common::LineSink {
  std::vector<std::string> lines;
  void put_line(std::string_view s) override { lines.emplace_back(s); }
};

// One panel line built piece by piece, as writes that leave the line open:
// positions move lazily, so blanks at the very end of the line vanish.
class LineBuilder {
 public:
  // Writes without ending the record, so the next piece continues at the column where this one
  // stopped.
  void piece(common::LayoutText layout, std::initializer_list<Arg> args = {}) {
    common::write_formatted(Layout::get(layout), std::span<const Arg>(args.begin(), args.size()),
                            line_, sink_, false);
  }
  void emit(common::Report& out) {
    // The empty layout adds no text; its advancing write closes the record and hands it to the
    // sink.
    common::write_formatted(Layout::get("()"), {}, line_, sink_, true);
    // The sink is not cleared here, so a second emit on the same builder would print the earlier
    // line again. Use a new builder for each line.
    for (const std::string& s : sink_.lines) {
      out.say(Route::ListingOnly, "(A)", {s});
      out.say(Route::ConsoleOnly, "(1X,A)", {s});
    }
  }

 private:
  common::RecordLine line_;
  Lines sink_;
};

void blank_cells(LineBuilder& lb, int ncell) {
  lb.piece("(1X,2X,8X,1X)");
  for (int c = 0; c < ncell; ++c) lb.piece("('|',8X,2X)");
}

// The per-panel walk of the row routines: `cells(i)` writes item i's cells.
template <class Cells>
void panel_row(common::Report& out, const PanelLine& pl, int ncell, Cells cells) {
  LineBuilder lb;
  for (int p = 1; p <= pl.npanel; ++p) {
    const int i = pl.item(p);
    // The later panels can be one item shorter. Their last row still needs blank cells, or the
    // bars to the right would shift.
    if (i >= 0) {
      cells(lb, i);
    } else {
      blank_cells(lb, ncell);
    }
    if (p < pl.npanel) lb.piece("('|')");
  }
  lb.emit(out);
}

}  // namespace

// Items run down the panels, and the first r() panels hold one more than q(). With q() = 3 and r()
// = 2 the sizes are 4, 4, 3: row k = 1 of panel 3 gives item 8 (zero-based), while k = 4 there
// gives -1.
int PanelLine::item(int p) const {
  int start = 0;
  for (int j = 1; j < p; ++j) start += q() + (j <= r() ? 1 : 0);
  const int size = q() + (p <= r() ? 1 : 0);
  return k <= size ? start + k - 1 : -1;
}

// Returns a layout fragment, not the centred text itself. An odd remainder goes to the right:
// width 11 with a 4-character title gives 3X, the title, 4X. The title must not be longer than the
// width, or a skip count turns negative.
std::string CENTER(int width, std::string_view title) {
  const int d = width - static_cast<int>(title.size());
  const int left = d / 2;
  const int right = d - left;
  std::string_view t = title;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  std::string f = std::to_string(left) + "X, '" + std::string(t) + "', " + std::to_string(right) + "X";
  // Pads short fragments to 80 characters; longer ones are never cut.
  if (f.size() < 80) f.resize(80, ' ');
  return f;
}

void TABHDR(common::Report& out, int width, int npanel, std::string_view title) {
  // The title is centred in the panel's width as a quoted text of the layout.
  const std::string layout = "(3X, 'ITEM', 5X, " + CENTER(width, title) + ")";
  LineBuilder lb;
  for (int p = 1; p <= npanel; ++p) {
    lb.piece(common::runtime_layout(layout));
    if (p < npanel) lb.piece("('|')");
  }
  // A written blank, unlike a skip, counts as text, so it keeps the last title's right-hand
  // padding from vanishing.
  lb.piece("(A)", {" "});
  lb.emit(out);
}

// For the rule to meet the bars of the rows, cell_width must be 11: the bar, eight characters and
// two more.
void TABRUL(common::Report& out, int ncell, int cell_width, int npanel, char joint) {
  LineBuilder lb;
  const std::string cell(static_cast<std::size_t>(cell_width), '-');
  const char j[2] = {joint, '\0'};
  for (int p = 1; p <= npanel; ++p) {
    lb.piece("(A)", {"------------"});
    for (int c = 0; c < ncell; ++c) lb.piece("(A)", {cell});
    if (p < npanel) lb.piece("(A)", {std::string_view(j, 1)});
  }
  lb.emit(out);
}

namespace {

// Whether value v of a table is shown (all are when there are no flags).
bool is_shown(std::span<const char> shown, int v) {
  return shown.empty() || shown[static_cast<std::size_t>(v)] != 0;
}

}  // namespace

void TABVAL(common::Report& out, int ncol, std::span<const std::string> names,
            std::span<const double> values, const PanelLine& pl, std::span<const char> shown) {
  panel_row(out, pl, ncol, [&](LineBuilder& lb, int i) {
    lb.piece("(1X,2X,A8,1X)", {names[static_cast<std::size_t>(i)]});
    for (int c = 0; c < ncol; ++c) {
      // Flags and values share one index, item by item: with ncol = 3, column c = 1 of item 2 is
      // entry 7.
      if (!is_shown(shown, i * ncol + c)) {
        lb.piece("('|',8X,2X)");
        continue;
      }
      lb.piece("('|',F8.3,2X)", {values[static_cast<std::size_t>(i * ncol + c)]});
    }
  });
}

void TABSE(common::Report& out, int ncol, std::span<const double> se, const PanelLine& pl,
           std::span<const char> shown) {
  panel_row(out, pl, ncol, [&](LineBuilder& lb, int i) {
    lb.piece("(1X,2X,8X,1X)");
    for (int c = 0; c < ncol; ++c) {
      if (!is_shown(shown, i * ncol + c)) {
        lb.piece("('|',8X,2X)");
        continue;
      }
      // The star takes one of the two trailing blanks, so the cell stays as wide as a value cell.
      lb.piece("('|',F8.3,'*',1X)", {se[static_cast<std::size_t>(i * ncol + c)]});
    }
  });
}

void TABDIF(common::Report& out, int ncol, int ref, std::span<const std::string> names,
            std::span<const double> values, const PanelLine& pl, std::span<const char> shown) {
  // The reference column is left out, hence ncol - 1 cells. ref counts from 1: with ref = 2, a row
  // of 0.5, 0.2, 0.9 prints 0.300 and 0.700.
  panel_row(out, pl, ncol - 1, [&](LineBuilder& lb, int i) {
    lb.piece("(1X,2X,A8,1X)", {names[static_cast<std::size_t>(i)]});
    const double base = values[static_cast<std::size_t>(i * ncol + ref - 1)];
    for (int c = 1; c <= ncol; ++c) {
      if (c == ref) continue;
      // A difference needs both values, so a hidden reference blanks the item's whole row.
      if (!is_shown(shown, i * ncol + c - 1) || !is_shown(shown, i * ncol + ref - 1)) {
        lb.piece("('|',8X,2X)");
        continue;
      }
      lb.piece("('|',F8.3,2X)", {values[static_cast<std::size_t>(i * ncol + c - 1)] - base});
    }
  });
}

void TABDSE(common::Report& out, int ncol, int ref, std::span<const double> se,
            const PanelLine& pl, std::span<const char> shown) {
  panel_row(out, pl, ncol - 1, [&](LineBuilder& lb, int i) {
    lb.piece("(1X,2X,8X,1X)");
    const double sr = se[static_cast<std::size_t>(i * ncol + ref - 1)];
    for (int c = 1; c <= ncol; ++c) {
      if (c == ref) continue;
      if (!is_shown(shown, i * ncol + c - 1) || !is_shown(shown, i * ncol + ref - 1)) {
        lb.piece("('|',8X,2X)");
        continue;
      }
      const double sc = se[static_cast<std::size_t>(i * ncol + c - 1)];
      // The S.E. of a difference with the two estimates taken as independent, no covariance term:
      // 0.3 and 0.4 give 0.5.
      lb.piece("('|',F8.3,'*',1X)", {std::sqrt(sr * sr + sc * sc)});
    }
  });
}

// Takes no panel line, so every panel gets its bars whether or not it has an item left.
void TABBLK(common::Report& out, int ncell, int npanel) {
  LineBuilder lb;
  for (int p = 1; p <= npanel; ++p) {
    lb.piece("(12X)");
    for (int c = 0; c < ncell; ++c) lb.piece("('|',8X,2X)");
    if (p < npanel) lb.piece("('|')");
  }
  lb.emit(out);
}

}  // namespace kvq::p2
