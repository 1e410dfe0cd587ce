#include "three/information/information_plot.h"

#include <cmath>
#include <vector>

#include "common/text/plot_layout.h"

namespace kvq::p3 {

using namespace common;

namespace {

constexpr int kRows = 41;
constexpr int kColumns = 64;
// The largest value a (8F12.4) field holds.
constexpr double kFieldLimit = 9999999.99994;

void write_to(OutUnit& unit, LayoutText layout, std::span<const Arg> a) {
  write_formatted(Layout::get(layout), a, unit.line, unit);
}

// A standard error as the plot file carries it.
double filed_se(double v) { return v > 0.0 && v <= kFieldLimit ? v : 0.0; }

}  // namespace

std::array<std::string, 8> information_labels(const std::string& test_name) {
  std::array<std::string, 8> l = {"TEST:", test_name, "FORM:", "", "STANDARD", "INFOR-", "ERROR",
                                  "MATION"};
  for (std::string& s : l) s.resize(8, ' ');  // eight-character cells
  return l;
}

void write_totinfo_entry(OutUnit& totinfo, double xmn, double xsd, std::span<const double> curve_a,
                         std::span<const double> curve_b, const std::array<std::string, 8>& labels,
                         int form) {
  write_to(totinfo, plot::kScoringTotalHeader,
           std::vector<Arg>{labels[1], labels[2], form, xmn, xsd});
  std::vector<Arg> b, a;
  for (int k = 0; k < kColumns; ++k) {
    b.emplace_back(curve_b[static_cast<std::size_t>(k)]);
    a.emplace_back(filed_se(curve_a[static_cast<std::size_t>(k)]));
  }
  write_to(totinfo, plot::kCurveRecord, b);
  write_to(totinfo, plot::kCurveRecord, a);
}

void TINFPL(const StatLines& lines, OutUnit& totinfo, double xmn, double xsd,
            std::span<const double> curve_a, double a_top, std::span<const double> curve_b,
            double b_top, const std::array<std::string, 8>& labels, int form) {
  // Row labels: the standard error in F6.2 from a top of 0.4 on, else D6.1;
  // the information in F7.4 above a top of 0.01, else D7.2.
  static constexpr LayoutText kRowLayouts[2][2] = {
      {"(1X,D6.1,'|',64A1,'|',D7.2)", "(1X,D6.1,'|',64A1,'|',F7.4)"},
      {"(1X,F6.2,'|',64A1,'|',D7.2)", "(1X,F6.2,'|',64A1,'|',F7.4)"}};
  const LayoutText row = kRowLayouts[a_top >= 0.4 ? 1 : 0][b_top > 0.01 ? 1 : 0];
  constexpr LayoutText heading =
      "('1',/,1X,'TEST INFORMATION CURVE FOR  ',2A8,8X,A8,I5,/,/,2(2X,A8,62X,A8,/),7X,'--',"
      "16('----'))";
  const std::vector<Arg> head = {labels[0], labels[1], labels[2], form,
                                 labels[4], labels[5], labels[6], labels[7]};
  lines.lc(heading, head);
  // The plot file and the test information file are separate files: the
  // entry may be written whole before the heading goes to the latter.
  write_totinfo_entry(totinfo, xmn, xsd, curve_a, curve_b, labels, form);
  lines.file(heading, head);

  const double ha = 0.0125 * a_top, hb = 0.0125 * b_top;
  std::string cells(kColumns, ' ');
  for (int j = 0; j < kRows; ++j) {
    // Row j stands for the top less j fortieths of it (exactly 0 in the
    // last row, not a rounding below it), as a 4-byte real.
    const auto ya = static_cast<double>(static_cast<float>(a_top * (kRows - 1 - j) / (kRows - 1)));
    auto yb = static_cast<double>(static_cast<float>(b_top * (kRows - 1 - j) / (kRows - 1)));
    cells.assign(kColumns, ' ');
    for (std::size_t k = 0; k < static_cast<std::size_t>(kColumns); ++k) {
      const double a = curve_a[k], b = curve_b[k];
      if (a > 0.0 && ya - ha <= a && a < ya + ha) cells[k] = '*';
      if (yb - hb <= b && b < yb + hb) cells[k] = '+';
    }
    std::vector<Arg> args;
    if (j % 2 == 0) args.emplace_back(ya);
    for (std::size_t k = 0; k < cells.size(); ++k)
      args.emplace_back(std::string_view(cells).substr(k, 1));
    if (j % 2 == 0) {
      if (yb < 1.0e-10) yb = 0.0;
      args.emplace_back(yb);
      lines.lct(row, args);
    } else {
      lines.lct("(7X,'|',64A1,'|')", args);
    }
  }
  std::vector<Arg> axis;
  for (int m = -4; m <= 4; ++m) axis.emplace_back(xmn + m * xsd);
  lines.lct("(7X,'-+',16('---+'),/,4X,9(F7.2,1X))", axis);
}

}  // namespace kvq::p3
