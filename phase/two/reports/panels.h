// Tables of items in several panels side by side, so that a long item list
// fills the width of the listing: an item cell of 12 columns, then value
// cells of 11 columns, panels joined by "|".  Each routine writes one whole
// line to the listing and the same line, led by one more blank, to the
// console.
//
// Items are dealt to the panels in order: with q = nitem / npanel and
// r = nitem % npanel, panels 1..r take q + 1 items and the others q.  Line
// k (1-based) shows the k-th item of every panel's run, or blank cells where
// a run is shorter.  Item tables hold ncol values per item, item by item.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kvq::common {
class Report;
}

namespace kvq::p2 {

// How a panelled table is laid out: items, panels and the line.
struct PanelLine {
  int nitem = 0;
  int npanel = 1;
  int k = 1;  // line, 1-based
  int q() const { return nitem / npanel; }
  int r() const { return nitem - q() * npanel; }
  int lines() const { return q() + (r() > 0 ? 1 : 0); }
  // 0-based item that panel p (1-based) shows on line k, or -1.
  int item(int p) const;
};

// The layout text that centres `title` in `width` columns:
// "<left>X, '<title>', <right>X" padded with blanks to 80 characters.
std::string CENTER(int width, std::string_view title);

void TABHDR(common::Report& out, int width, int npanel, std::string_view title);
void TABRUL(common::Report& out, int ncell, int cell_width, int npanel, char joint);
// `shown`, when not empty, holds one flag per value (item by item): a cell
// whose flag is 0 (a value that was not estimated, such as the threshold of
// an item a group did not take) is left blank.
void TABVAL(common::Report& out, int ncol, std::span<const std::string> names,
            std::span<const double> values, const PanelLine& pl, std::span<const char> shown = {});
void TABSE(common::Report& out, int ncol, std::span<const double> se, const PanelLine& pl,
           std::span<const char> shown = {});
// Differences value(j) - value(ref) for every column j other than ref
// (1-based), and their standard errors sqrt(se(ref)^2 + se(j)^2); blank
// where column j or ref is not shown.
void TABDIF(common::Report& out, int ncol, int ref, std::span<const std::string> names,
            std::span<const double> values, const PanelLine& pl, std::span<const char> shown = {});
void TABDSE(common::Report& out, int ncol, int ref, std::span<const double> se,
            const PanelLine& pl, std::span<const char> shown = {});
void TABBLK(common::Report& out, int ncell, int npanel);

}  // namespace kvq::p2
