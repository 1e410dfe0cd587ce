// The item parameter table: thresholds and their S.E.s against the delta
// method worked apart, the covariance records column by column and only
// from the final table, the DIF groups' own matrix elements, and the table
// layout byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "text_report.h"
#include "two/engine/engine.h"
#include "two/reports/parprt.h"

namespace kvq::p2 {
namespace {

using testing::TextReport;

using Lines = testing::UnitLines;

// Delta-method variance of f(x) with covariance V (full, row-major),
// derivatives by central differences.
template <class F>
double delta_var(F f, std::vector<double> x, const std::vector<double>& Vfull) {
  const std::size_t n = x.size();
  std::vector<double> J(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double h = 1e-6;
    auto xp = x, xm = x;
    xp[k] += h;
    xm[k] -= h;
    J[k] = (f(xp) - f(xm)) / (2 * h);
  }
  double v = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) v += J[i] * Vfull[i * n + j] * J[j];
  return v;
}

CalibProblem two_items() {
  CalibProblem pb;
  pb.nqpt = 5;
  pb.ngroup = 1;
  pb.nmain = pb.nitt = 2;
  pb.nparm = 2;
  pb.resize();
  pb.slope = {1.25, 0.8};
  pb.slope_se = {0.1, 0.05};
  pb.slots = {-0.5, 0.4};
  pb.slots_se = {0.08, 0.06};
  for (int i = 0; i < 2; ++i) {
    ItemRecord r;
    r.item = i;
    r.slots = {pb.slots[i]};
    r.slope = pb.slope[i];
    r.asym = 0.0;
    // Packed (c, a, g): var c, cov(a, c), var a, then the asymptote row.
    r.cov = {0.0064, -0.002 * (i + 1), 0.01, 0.0, 0.0, 0.0};
    r.group_map = {1};
    r.ipd = 1, r.ipa = 2, r.ipg = 3;
    pb.records.push_back(r);
  }
  return pb;
}

// One item of two parameters under `model` with `ngroup` groups and
// `maxpower` drift terms: its slope, its intercept slots, and its record
// with `ncov` packed covariance elements (0) and the intercept, slope and
// asymptote at places 2, 3, 4.
CalibProblem one_item(int model, int ngroup, int maxpower, double slope, const std::vector<double>& slots,
                      int ncov) {
  CalibProblem pb;
  pb.nqpt = 5;
  pb.ngroup = ngroup;
  pb.nmain = pb.nitt = 1;
  pb.model = model;
  pb.maxpower = maxpower;
  pb.nparm = 2;
  pb.resize();
  pb.slope = {slope};
  pb.slots = slots;
  ItemRecord rec;
  rec.item = 0;
  rec.slots = slots;
  rec.slope = slope;
  rec.cov.assign(static_cast<std::size_t>(ncov), 0.0);
  rec.ipd = 2, rec.ipa = 3, rec.ipg = 4;
  pb.records = {rec};
  return pb;
}

// The call of the final table of subtest MATH after cycle `cycle`, items 1
// to `last`.
ParprtCall final_call(int last, int cycle) {
  ParprtCall call;
  call.last = last;
  call.subtest = "MATH    ";
  call.cycle = cycle;
  call.standard_errors = call.final_table = true;
  return call;
}

TEST(Parprt, ThresholdErrorsAndCovarianceRecords) {
  CalibProblem pb = two_items();
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002"}, groups = {"GROUP01 "};
  const std::vector<int> numbers = {11, 12};
  const std::vector<FitValue> all = {{12.5f, 7.0f, 0.0853f}, {3.25f, 6.0f, 0.7769f}, {15.75f, 13.0f, 0.2626f}};
  Lines t97, cov;
  ParprtFiles files;
  files.t97 = &t97;
  files.cov = &cov;
  ParprtCall call;
  call.first = 0;
  call.last = 2;
  call.subtest = "MATH    ";
  call.cycle = 5;
  call.largest_change = 0.0012;
  call.standard_errors = true;
  call.scale = 1.0;
  ParprtNames nm{names, groups, numbers};
  TextReport r;
  // A table of the Newton cycles: no covariance records.
  ParprtResult res = PARPRT(r, files, pb, call, nm, {all, {}});
  EXPECT_TRUE(t97.lines.empty());
  EXPECT_EQ(res.cov_records, 0);
  call.final_table = true;
  TextReport r2;
  res = PARPRT(r2, files, pb, call, nm, {all, {}});
  EXPECT_EQ(res.cov_records, 2);
  ASSERT_EQ(t97.lines.size(), 4u);
  EXPECT_EQ(cov.lines, t97.lines);

  for (int i = 0; i < 2; ++i) {
    const double c = pb.slots[i], a = pb.slope[i];
    const double cv = -0.002 * (i + 1);
    const std::vector<double> V = {0.0064, cv, cv, 0.01};  // (c, a)
    const double vb = delta_var([](const std::vector<double>& x) { return -x[0] / x[1]; }, {c, a}, V);
    const double cab = delta_var([](const std::vector<double>& x) { return x[1] - x[0] / x[1]; }, {c, a}, V);
    // cov(a, b) = (var(a + b) - var a - var b) / 2
    const double cov_ab = (cab - 0.01 - vb) / 2;
    EXPECT_NEAR(res.threshold[i], -c / a, 1e-6);
    EXPECT_NEAR(res.threshold_se[i], std::sqrt(vb), 1e-9);
    const std::string& l1 = t97.lines[2 * i];
    const std::string& l2 = t97.lines[2 * i + 1];
    ASSERT_EQ(l1.size(), 81u);
    EXPECT_EQ(l1.substr(0, 21), (i == 0 ? "  11 ITEM0001MATH    " : "  12 ITEM0002MATH    "));
    EXPECT_NEAR(std::stod(l1.substr(21, 12)), a, 1e-6);
    EXPECT_NEAR(std::stod(l1.substr(33, 12)), -c / a, 1e-6);
    EXPECT_NEAR(std::stod(l1.substr(57, 12)), 0.01, 1e-6);
    EXPECT_NEAR(std::stod(l1.substr(69, 12)), cov_ab, 1e-6);
    EXPECT_NEAR(std::stod(l2.substr(17, 12)), vb, 1e-6);
    EXPECT_EQ(l2.substr(29), "    0.000000    0.000000    0.000000  0");  // two parameters
  }
  const std::string rule = " " + std::string(79, '-');
  const std::vector<std::string> want = {
      "1", "", " SUBTEST MATH    ;  ITEM PARAMETERS AFTER CYCLE   5", "",
      " ITEM      INTERCEPT    SLOPE    THRESHOLD   LOADING   ASYMPTOTE    CHISQ     DF",
      "              S.E.       S.E.       S.E.       S.E.       S.E.      (PROB)",
      rule,
      " ITEM0001 |  -0.500  |   1.250  |   0.400  |   0.781  |   0.000  |    12.5   7.0",
      "          |   0.080* |   0.100* |   0.064* |   0.062* |   0.000* | (0.0853)",
      "          |          |          |          |          |          |",
      " ITEM0002 |   0.400  |   0.800  |  -0.500  |   0.625  |   0.000  |     3.2   6.0",
      "          |   0.060* |   0.050* |   0.142* |   0.039* |   0.000* | (0.7769)",
      rule,
      "                                                            * STANDARD ERROR",
      "",
      "     LARGEST CHANGE =    0.001200                           15.8  13.0",
      "                                                          (0.2626)",
      rule};
  EXPECT_EQ(r2.listing, want);
  EXPECT_EQ(r2.console, want);
  EXPECT_EQ(t97.lines[0], "  11 ITEM0001MATH        1.250000    0.400000    0.000000    0.010000   -0.001600");
}

TEST(Parprt, DifGroupsTakeTheirOwnMatrixElements) {
  // One item taken by groups 1 and 3 of three: its intercept parameters are
  // 1 (group 1) and 2 (group 3), the slope is parameter 3.
  CalibProblem pb = one_item(kDif, 3, 1, 2.0, {1.0, 0.0, -2.0}, 15);
  pb.taken = {1, 0, 1};
  ItemRecord& rec = pb.records[0];
  rec.cov[packed(1, 1)] = 0.04;
  rec.cov[packed(2, 2)] = 0.09;
  rec.cov[packed(3, 3)] = 0.01;
  rec.cov[packed(3, 1)] = 0.002;
  rec.cov[packed(3, 2)] = -0.003;
  rec.group_map = {1, 2, 2};
  const std::vector<std::string> names = {"ITEM0001"}, groups = {"G1      ", "G2      ", "G3      "};
  Lines t97, dif;
  ParprtFiles files;
  files.t97 = &t97;
  files.dif = &dif;
  const ParprtCall call = final_call(1, 3);
  TextReport r;
  const ParprtResult res = PARPRT(r, files, pb, call, {names, groups, {}}, {});
  auto se = [](double c, double a, double vc, double va, double cva) {
    return std::sqrt(delta_var([](const std::vector<double>& x) { return -x[0] / x[1]; }, {c, a},
                               {vc, cva, cva, va}));
  };
  EXPECT_NEAR(res.threshold_se[0], se(1.0, 2.0, 0.04, 0.01, 0.002), 1e-9);
  EXPECT_EQ(res.threshold_se[1], 0.0);  // not taken by group 2
  EXPECT_NEAR(res.threshold_se[2], se(-2.0, 2.0, 0.09, 0.01, -0.003), 1e-9);
  EXPECT_NEAR(res.threshold[2], 1.0, 1e-7);
  ASSERT_EQ(t97.lines.size(), 4u);  // one record per group that took it
  EXPECT_NEAR(std::stod(t97.lines[3].substr(17, 12)), 0.09 / 4 - 2 * -2.0 * -0.003 / 8 + 4 * 0.01 / 16, 1e-6);
  EXPECT_NEAR(std::stod(t97.lines[2].substr(33, 12)), 1.0, 1e-6);
  // The DIF file's threshold records: every group, blank where not taken
  // (nothing was estimated there).
  ASSERT_EQ(dif.lines.size(), 2u);
  EXPECT_EQ(dif.lines[0], "MATH      ITEM0001    -0.50000             1.00000");
  char buf[80];
  std::snprintf(buf, sizeof buf, "                    %10.5f          %10.5f", res.threshold_se[0],
                res.threshold_se[2]);
  EXPECT_EQ(dif.lines[1], buf);
}

// A three-parameter item whose slope ends at 0.01 or less, with an
// intercept that puts its curve far off the scale (nobody got it right):
// the item parameter file marks it not calibrated, and the plot files take
// it as an item without estimates, numbers only (its curve once gave a line
// of NaN at every point); the other item keeps its values.
TEST(Parprt, FlatItemsAreWrittenToThePlotFilesWithoutEstimates) {
  CalibProblem pb = two_items();
  pb.nparm = 3;
  pb.slope[0] = 0.005;
  pb.slots[0] = -500.0;  // threshold 100000
  pb.asym = {0.2, 0.2};
  pb.records[0].slope = pb.slope[0];
  pb.records[0].slots = {pb.slots[0]};
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002"}, groups = {"G1      "};
  testing::UnitLines tmp, icc, info, tot;
  ParprtFiles files;
  files.tmp = &tmp;
  files.icc = &icc;
  files.info = &info;
  files.totinfo = &tot;
  ParprtCall call = final_call(2, 3);
  call.metric = Metric::Normal;
  TextReport r;
  PARPRT(r, files, pb, call, {names, groups, {}}, {});
  for (const auto* f : {&tmp, &icc, &info, &tot}) {
    ASSERT_FALSE(f->lines.empty());
    for (const std::string& l : f->lines)
      EXPECT_FALSE(std::regex_search(l, std::regex(R"((^|[^A-Za-z])(NaN|Inf)([^A-Za-z]|$))"))) << l;
  }
  ASSERT_EQ(tmp.lines.size(), 4u);
  EXPECT_EQ(tmp.lines[1], "        0.00000        0.00000        0.00000");
  EXPECT_EQ(tmp.lines[3], "        0.80000       -0.50000        0.20000");
  // The first item's information: 1E-9 / (1/2 1/2) at every point, that of
  // an item without estimates (0.0000 as written).
  ASSERT_EQ(info.lines.size(), 18u);
  for (std::size_t k = 1; k < 9; ++k) {
    std::istringstream in(info.lines[k]);
    double v = 1.0;
    int n = 0;
    while (in >> v) {
      EXPECT_EQ(v, 0.0) << info.lines[k];
      ++n;
    }
    EXPECT_GT(n, 0) << info.lines[k];
  }
}

}  // namespace
}  // namespace kvq::p2

namespace kvq::p2 {
namespace {

TEST(Parprt, TablesOfTheEmCyclesRepeatGroupsAndLeaveNoPlotRecords) {
  CalibProblem pb = two_items();
  pb.ngroup = 2;
  pb.model = kSeveralGroups;
  pb.slots = {-0.5, 0.0, 0.4, 0.0};
  pb.slots_se = {0.08, 0.0, 0.06, 0.0};
  pb.taken.assign(4, 1);
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002"}, groups = {"G1      ", "G2      "};
  testing::UnitLines tmp, icc, info;
  ParprtFiles files;
  files.tmp = &tmp;
  files.icc = &icc;
  files.info = &info;
  ParprtCall call;
  call.last = 2;
  call.subtest = "MATH    ";
  TextReport r;
  PARPRT(r, files, pb, call, {names, groups, {}}, {});
  EXPECT_TRUE(tmp.lines.empty());
  EXPECT_TRUE(icc.lines.empty());
  EXPECT_TRUE(info.lines.empty());
  int rows = 0;
  for (const auto& s : r.listing) rows += s.rfind(" ITEM000", 0) == 0 ? 1 : 0;
  EXPECT_EQ(rows, 4);  // every item once per group
  EXPECT_EQ(r.listing[4], " ITEM      INTERCEPT    SLOPE    THRESHOLD   LOADING   ASYMPTOTE ");
}

}  // namespace
}  // namespace kvq::p2

namespace kvq::p2 {
namespace {

TEST(Parprt, FinalTableWritesThePlotRecordsOfEveryItem) {
  CalibProblem pb = two_items();
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002"}, groups = {"G1      "};
  testing::UnitLines tmp, icc, info, tot;
  ParprtFiles files;
  files.tmp = &tmp;
  files.info = &info;
  files.totinfo = &tot;
  ParprtCall call = final_call(2, 3);
  call.metric = Metric::Normal;
  for (float plot : {0.0f, 0.05f}) {
    files.icc = &icc;
    icc.lines.clear();
    tmp.lines.clear();
    call.plot = plot;
    TextReport r;
    PARPRT(r, files, pb, call, {names, groups, {}}, {});
    ASSERT_EQ(tmp.lines.size(), 4u);
    EXPECT_EQ(tmp.lines[0], "** 1 2     1 Subtest:  MATH     Item: ITEM0001");
    EXPECT_EQ(tmp.lines[3], "        0.80000       -0.50000        0.00000");
    if (plot == 0.0f) {
      // No fit plots: the parameter-only blocks go to the item curve file.
      ASSERT_EQ(icc.lines.size(), 4u);
      EXPECT_EQ(icc.lines[0], " * 1 2     1 Subtest:  MATH     Item: ITEM0001");
      EXPECT_EQ(icc.lines[1], tmp.lines[1]);
    } else {
      EXPECT_TRUE(icc.lines.empty());  // with fit plots, the plot routine writes it
    }
  }
  EXPECT_EQ(info.lines.size(), 2u * 2u * 9u);
  EXPECT_EQ(tot.lines.size(), 2u * 17u);
}

// An item whose estimates are no numbers (rejected from the item
// parameter file) and one whose covariances are none: the files that the
// viewer and phase 3 read get numbers only, the first item as one without
// estimates (zeros, no information), the second with its estimates and 0
// for each covariance.
TEST(Parprt, ValuesWithoutNumbersStayOutOfTheFiles) {
  CalibProblem pb = two_items();
  const double nan = std::nan("");
  pb.slope[0] = nan;
  pb.slots[0] = nan;
  pb.records[0].slope = nan;
  pb.records[0].slots = {nan};
  pb.records[1].cov = {nan, nan, nan, 0.0, 0.0, 0.0};
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002"}, groups = {"G1      "};
  testing::UnitLines tmp, icc, info, tot, t97;
  ParprtFiles files;
  files.tmp = &tmp;
  files.icc = &icc;
  files.info = &info;
  files.totinfo = &tot;
  files.t97 = &t97;
  ParprtCall call = final_call(2, 3);
  call.metric = Metric::Normal;
  TextReport r;
  PARPRT(r, files, pb, call, {names, groups, {}}, {});
  for (const auto* f : {&tmp, &icc, &info, &tot, &t97}) {
    ASSERT_FALSE(f->lines.empty());
    for (const std::string& l : f->lines)
      EXPECT_FALSE(std::regex_search(l, std::regex(R"((^|[^A-Za-z])(NaN|Inf)([^A-Za-z]|$))"))) << l;
  }
  EXPECT_EQ(tmp.lines[1], "        0.00000        0.00000        0.00000");
  ASSERT_EQ(t97.lines.size(), 4u);
  EXPECT_EQ(t97.lines[0].substr(21), "    0.000000    0.000000    0.000000    0.000000    0.000000");
  EXPECT_EQ(t97.lines[2].substr(21, 36), "    0.800000   -0.500000    0.000000");
  EXPECT_EQ(t97.lines[2].substr(57), "    0.000000    0.000000");
}

}  // namespace
}  // namespace kvq::p2

namespace kvq::p2 {
namespace {

TEST(Parprt, DriftTablesAndFile) {
  // One item with a drift term (power 1) beside its constant, two groups.
  CalibProblem pb = one_item(kDrift, 2, 2, 1.25, {-0.5, 0.25}, 10);
  pb.nterms = {2};
  pb.slots_se = {0.1, 0.05};
  ItemRecord& rec = pb.records[0];
  rec.cov[packed(1, 1)] = 0.01;
  rec.cov[packed(2, 2)] = 0.0025;
  rec.cov[packed(3, 3)] = 0.04;
  rec.cov[packed(3, 2)] = -0.003;
  rec.group_map = {1, 2};
  const std::vector<std::string> names = {"ITEM0001"}, groups = {"G1      ", "G2      "};
  testing::UnitLines drift;
  ParprtFiles files;
  files.drift = &drift;
  ParprtCall call = final_call(1, 4);
  call.no_fit = true;
  TextReport r;
  const ParprtResult res = PARPRT(r, files, pb, call, {names, groups, {}}, {});
  // The adjusted drift coefficient -d1/a and its delta-method S.E.
  const double adj = -0.25 / 1.25;
  const double se = std::sqrt(delta_var([](const std::vector<double>& x) { return -x[0] / x[1]; },
                                        {0.25, 1.25}, {0.0025, -0.003, -0.003, 0.04}));
  EXPECT_NEAR(res.threshold[1], adj, 1e-15);
  const std::vector<std::string>& l = r.listing;
  auto find = [&](std::string_view s) {
    for (std::size_t k = 0; k < l.size(); ++k)
      if (l[k] == s) return static_cast<int>(k);
    return -1;
  };
  const int head = find(" DRIFT PARAMETER (INTERCEPT GROUP)");
  ASSERT_GE(head, 0);
  EXPECT_EQ(l[head + 2], " ITEM      POWER = 1");
  EXPECT_EQ(l[head + 3], " " + std::string(79, '-'));
  EXPECT_EQ(l[head + 4], " ITEM0001      0.25000");
  EXPECT_EQ(l[head + 5], "               0.05000*");
  const int adjusted = find(" ADJUSTED DRIFT PARAMETER (THRESHOLD GROUP)");
  ASSERT_GT(adjusted, head);
  char buf[64];
  std::snprintf(buf, sizeof buf, "              %8.5f*", se);
  EXPECT_EQ(l[adjusted + 4], " ITEM0001     -0.20000");
  EXPECT_EQ(l[adjusted + 5], buf);
  EXPECT_EQ(l.back(), " *STANDARD ERROR");
  // The file: every coefficient from power 0, then their S.E.s.
  const std::vector<std::string> file = {" ITEM0001     -0.50000    0.25000",
                                         "               0.10000    0.05000"};
  EXPECT_EQ(drift.lines, file);
}

}  // namespace
}  // namespace kvq::p2
