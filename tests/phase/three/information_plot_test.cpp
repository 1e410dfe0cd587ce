// The test information curve: the plot file entry column by column as the
// plot-data reader takes it, and the printer plot's rows and scales.
#include "three/information/information_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "report_capture.h"
#include "three/information/information.h"

namespace kvq::p3 {
namespace {

using testing::CaptureReport;
using testing::CaptureUnit;
using common::format_lines;

struct Curves {
  std::vector<double> info, se;
  double top = 0.0;
};

// Two items; the curve as the analysis forms it.
Curves two_items(double mean, double sd) {
  Curves c;
  for (int k = 1; k <= kCurvePoints; ++k) {
    const double t = curve_theta(mean, sd, k);
    const double i = ITINFO(1.2, -0.5, 0.0, 1.7, t) + ITINFO(0.8, 0.7, 0.2, 1.7, t);
    c.info.push_back(i);
    c.se.push_back(1.0 / std::sqrt(i));
    c.top = std::max(c.top, i);
  }
  return c;
}

// Blank-separated numbers of a text, as a list-directed read takes them.
std::vector<double> numbers(std::string_view s) {
  std::istringstream is{std::string(s)};
  std::vector<double> v;
  double x;
  while (is >> x) v.push_back(x);
  return v;
}

TEST(InformationPlot, PlotFileEntryColumnByColumn) {
  const Curves c = two_items(0.25, 1.5);
  std::vector<double> se = c.se;
  se[3] = 0.0;    // not defined
  se[5] = 2.0e7;  // beyond its field
  CaptureReport rep;
  CaptureUnit tot;
  TINFPL(StatLines{rep}, tot, 0.25, 1.5, se, 1.0, c.info, c.top, information_labels("MATHS   "), 3);

  ASSERT_EQ(tot.lines.size(), 17u);
  const std::string& h = tot.lines[0];
  EXPECT_EQ(h.substr(0, 9), " *TOTAL  ");
  EXPECT_EQ(h.substr(9, 8), "MATHS   ");
  EXPECT_EQ(h.substr(17, 2), "  ");
  EXPECT_EQ(h.substr(19, 8), "FORM:   ");
  EXPECT_EQ(h.substr(27, 8), "       3");
  EXPECT_EQ(h.substr(35, 1), " ");
  // The reader's marks: "*TOTAL" in the first 50 columns, "-1" in 37-38,
  // then the mean and S.D. read free from columns 40-70.
  EXPECT_NE(h.substr(0, 50).find("*TOTAL"), std::string::npos);
  EXPECT_EQ(h.substr(36, 3), "-1 ");
  EXPECT_EQ(h.substr(39, 15), "        0.25000");
  EXPECT_EQ(h.substr(54, 15), "        1.50000");
  EXPECT_EQ(numbers(h.substr(39)), (std::vector<double>{0.25, 1.5}));

  std::vector<double> info, back_se;
  for (int r = 1; r <= 8; ++r) {
    EXPECT_EQ(tot.lines[r].size(), 96u);
    for (double v : numbers(tot.lines[r])) info.push_back(v);
    for (double v : numbers(tot.lines[r + 8])) back_se.push_back(v);
  }
  ASSERT_EQ(info.size(), 64u);
  ASSERT_EQ(back_se.size(), 64u);
  for (std::size_t k = 0; k < 64; ++k) {
    EXPECT_NEAR(info[k], c.info[k], 0.5e-4);
    if (k == 3 || k == 5) {
      EXPECT_EQ(back_se[k], 0.0);
    } else {
      EXPECT_NEAR(back_se[k], se[k], 0.5e-4);
    }
  }
}

TEST(InformationPlot, PrinterPlotRowsScalesAndAxis) {
  const Curves c = two_items(0.0, 1.0);
  CaptureReport rep;
  CaptureUnit tot, tst;
  const double a_top = 1.2;
  TINFPL(StatLines{rep, &tst}, tot, 0.0, 1.0, c.se, a_top, c.info, c.top,
         information_labels("MATHS   "), 1);
  const std::vector<std::string>& l = rep.listing.lines;
  EXPECT_EQ(rep.console.lines, l);
  EXPECT_EQ(tst.lines, l);
  // Heading: page line, title, empty line, the two label lines, top frame,
  // then 41 rows, the bottom frame and the axis.
  ASSERT_EQ(l.size(), 6u + 41u + 2u);
  EXPECT_EQ(l[0], "1");
  EXPECT_EQ(l[1], " TEST INFORMATION CURVE FOR  TEST:   MATHS           FORM:       1");
  EXPECT_EQ(l[3], "  STANDARD" + std::string(62, ' ') + "INFOR-  ");
  EXPECT_EQ(l[4], "  ERROR   " + std::string(62, ' ') + "MATION  ");
  EXPECT_EQ(l[5], "       --" + std::string(64, '-'));
  // Row 1 carries the two tops, row 41 the information 0.
  EXPECT_EQ(l[6].substr(0, 8), "   1.20|");
  EXPECT_EQ(l[6].substr(72), "|" + format_lines("(F7.4)", {c.top})[0]);
  EXPECT_EQ(l[46].substr(0, 8), "   0.00|");
  EXPECT_EQ(l[46].substr(72), "| 0.0000");
  EXPECT_EQ(l[7], "       |" + l[7].substr(8, 64) + "|");
  // The maximum information is drawn in the top row at its column.
  const auto kmax = static_cast<std::size_t>(std::max_element(c.info.begin(), c.info.end()) -
                                             c.info.begin());
  EXPECT_EQ(l[6][8 + kmax], '+');
  // Every standard error within the scale is drawn once; those above it not.
  int stars = 0;
  for (int j = 0; j < 41; ++j) stars += static_cast<int>(std::count(l[6 + j].begin(), l[6 + j].end(), '*'));
  int within = 0;
  for (double s : c.se) within += s < a_top * (1 + 0.0125) ? 1 : 0;
  EXPECT_LE(stars, within);
  EXPECT_GT(stars, 0);
  EXPECT_EQ(l[47], "       -+" + [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "---+";
    return s;
  }());
  EXPECT_EQ(l[48], "      -4.00   -3.00   -2.00   -1.00    0.00    1.00    2.00    3.00    4.00");
}

TEST(InformationPlot, SmallTopsTakeExponentLabels) {
  std::vector<double> info(64, 0.005), se(64, 0.0);
  CaptureReport rep;
  CaptureUnit tot;
  TINFPL(StatLines{rep}, tot, 0.0, 1.0, se, 0.3, info, 0.01, information_labels("T"), 2);
  const std::string& row1 = rep.listing.lines[6];
  EXPECT_EQ(row1.substr(0, 7), format_lines("(1X,D6.1)", {0.3})[0]);
  EXPECT_EQ(row1.substr(72), "|" + format_lines("(D7.2)", {static_cast<double>(0.01f)})[0]);
  // Standard errors that are not defined are not drawn anywhere.
  for (const std::string& r : rep.listing.lines) EXPECT_EQ(r.find('*'), std::string::npos);
}

}  // namespace
}  // namespace kvq::p3
