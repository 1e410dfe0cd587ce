// The fit plots: which items are plotted, the points kept, the grid and the
// axis, and the blocks of the item curve file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "text_report.h"
#include "two/reports/fitplt.h"

namespace kvq::p2 {
namespace {

using testing::TextReport;
using testing::UnitLines;

// One group, three items, five intervals of which the outer two are empty.
struct Fixture {
  CalibProblem pb;
  FitResult fr;
  Fixture() {
    pb.nqpt = 5;
    pb.nmain = pb.nitt = 3;
    pb.resize();
    pb.slots = {0.0, 0.5, -0.5};
    fr.nchi = 5;
    fr.nfg = 1;
    fr.nmain = 3;
    fr.ngroup = 1;
    fr.theta = {-999.0, -1.0, 0.0, 1.0, -999.0};
    fr.n.assign(15, 0.0);
    fr.r.assign(15, 0.0);
    const double R[3] = {20, 60, 70};
    for (int i = 0; i < 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        fr.n[fr.cell(j, i, 0)] = 100;
        fr.r[fr.cell(j, i, 0)] = R[j - 1];
      }
    }
    fr.r[fr.cell(3, 0, 0)] = 99;  // fewer than 2 wrong: no point
    fr.item = {{9.5f, 3.0f, 0.0233f}, {2.0f, 3.0f, 0.5724f}, {0.5f, 0.0f, 0.0f}, {12.0f, 6.0f, 0.0620f}};
    fr.group.assign(3, FitValue{});
  }
};

TEST(Fitplt, PlotsItemsBelowTheProbabilityAndWritesEveryBlock) {
  Fixture f;
  TextReport r;
  UnitLines icc;
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002", "ITEM0003"};
  FitPlotOptions opt;
  opt.plot = 0.05f;
  opt.subtest = "MATH    ";
  FITPLT(r, icc, f.pb, f.fr, opt, names, std::vector<std::string>{"GROUP01 "});

  const std::vector<std::string> want_icc = {
      " * 0 2     1 Subtest:  MATH     Item: ITEM0001",
      "        1.00000       -0.00000        0.00000",
      "   2",
      "       -1.00000        0.26894        0.08868        0.20000",
      "        0.00000        0.50000        0.10000        0.60000",
      " Chisq =     9.50  DF =   3.0  Prob< 0.0233",
      // Probability above PLO: header, parameters, chi-square.
      " * 0 2     2 Subtest:  MATH     Item: ITEM0002",
      "        1.00000       -0.50000        0.00000",
      " Chisq =     2.00  DF =   3.0  Prob< 0.5724",
      " * 0 2     3 Subtest:  MATH     Item: ITEM0003",
      "        1.00000        0.50000        0.00000",
      " Chisq =     0.50  DF =   0.0  Prob< 0.0000"};
  EXPECT_EQ(icc.lines, want_icc);

  // Item 3 has no degrees of freedom at all: the message only.
  const auto& l = r.listing;
  ASSERT_EQ(l.size(), 38u + 3u);
  EXPECT_EQ(l[0], " SUBTEST:  MATH    ");
  EXPECT_EQ(l[1], " ITEM:  ITEM0001    CHISQ =     9.5  DF =   3.0  PROB< 0.0233");
  EXPECT_EQ(l[4], "      1.00+" + std::string(60, '-') + "+");
  // Row 24 (label 0.20): the observed 0.20 of interval 1 in column 10.
  const std::string& row24 = l[4 + 24];
  EXPECT_EQ(row24.substr(0, 11), "      0.20|");
  EXPECT_EQ(row24[10 + 10], 'X');
  EXPECT_EQ(l[4 + 30], "      0.00|" + l[4 + 30].substr(11, 60) + "|");
  EXPECT_EQ(l[35], "          +" + [] {
    std::string s;
    for (int k = 0; k < 10; ++k) s += "--+---";
    return s;
  }() + "+");
  EXPECT_EQ(l[37], " THETA    -1.35 -1.05 -0.75 -0.45 -0.15  0.15  0.45  0.75  1.05  1.35");
  EXPECT_EQ(l[38], " TEST:  MATH    ");
  EXPECT_EQ(l[40], "       NO CHI-SQUARE OR DEGREES OF FREEDOM EQUAL ZERO: NO PLOT");
  // The fitted curve passes 0.5 at theta 0: a "." in row INT(30 - 14.5) = 15.
  int dots = 0;
  for (int r = 5; r < 35; ++r) dots += static_cast<int>(std::count(l[r].begin(), l[r].end(), '.'));
  EXPECT_GE(dots, 30);  // labels carry one point each, the curve most of 60 columns
}

TEST(Fitplt, GroupPassesUnderDif) {
  Fixture f;
  f.pb.ngroup = 2;
  f.pb.model = kDif;
  f.pb.resize();
  f.pb.slots = {0.0, 0.0, 0.5, 0.5, -0.5, -0.5};
  f.pb.taken = {1, 0, 1, 1, 1, 1};  // item 1 not in group 2
  f.fr.ngroup = 2;
  f.fr.nfg = 2;
  f.fr.theta.resize(10, -999.0);
  f.fr.n.resize(30, 0.0);
  f.fr.r.resize(30, 0.0);
  f.fr.group.assign(6, FitValue{1.0f, 2.0f, 0.9f});
  TextReport r;
  UnitLines icc;
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002", "ITEM0003"};
  FitPlotOptions opt;
  opt.plot = 0.05f;
  opt.subtest = "MATH    ";
  FITPLT(r, icc, f.pb, f.fr, opt, names, std::vector<std::string>{"BOYS    ", "GIRLS   "});
  // Every item gets a block in every group's pass.
  int headers = 0;
  for (const auto& s : icc.lines) headers += s.rfind(" *", 0) == 0;
  EXPECT_EQ(headers, 6);
  EXPECT_EQ(icc.lines[9], " * 0 2     1 Group:   2   GIRLS    Subtest:  MATH     Item: ITEM0001");
}

}  // namespace
}  // namespace kvq::p2
