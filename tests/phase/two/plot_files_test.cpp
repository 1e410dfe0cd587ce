// The plot records of the calibration, written to files and read back by
// the plot viewer's readers: both sides must agree column for column.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/units.h"
#include "core/plot_readers.h"
#include "two/reports/fit_stats.h"
#include "two/reports/plot_files.h"

namespace kvq::p2 {
namespace {

namespace fs = std::filesystem;

// A scratch directory that lasts as long as the object. The process id in its name keeps test
// programs running at the same time apart, but tests within one process share the same path, so
// two of these objects must not be alive together: the first to go would delete the other's files.
// Each test declares it before its units, so it is destroyed after them.
struct PlotDir {
  fs::path dir = fs::temp_directory_path() / ("kvq2r_plot_" + std::to_string(::getpid()));
  PlotDir() { fs::create_directories(dir); }
  ~PlotDir() { fs::remove_all(dir); }
  std::string path(std::string_view name) const { return (dir / name).string(); }
};

// Line ends are stripped, so sizes and comparisons cover the record text alone. A file that cannot
// be opened gives an empty vector, which the size assertions in the tests then catch.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> v;
  for (std::string s; std::getline(in, s);) v.push_back(s);
  return v;
}

// Two item curves are written while their sum builds up in tinfo, and the sum is then written as
// the test's curve. The same curves computed in memory serve as the expected values for what the
// viewer's reader returns.
TEST(PlotFiles, InformationFilesReadBack) {
  PlotDir d;
  std::ostringstream console;
  common::Units units(console);
  units.open_text(1, d.path("kqxinfo_file"), common::How::Replace);
  units.open_text(2, d.path("kqxtotinfo_file"), common::How::Replace);
  // INFCRV adds each item's curve to this vector as well as writing it, so it has to start at
  // zero.
  std::vector<double> tinfo(kInfoPoints, 0.0);
  write_total_header(units.out(2), HeaderName::Subtest, "MATH    ", 1, 2);
  write_info_header(units.out(1), 1, 2, HeaderName::Subtest, "MATH    ", 1, "ITEM0001");
  INFCRV(units.out(1), kInfoPoints, 1.7, 1.0, 0.0, 0.0, tinfo);
  write_info_header(units.out(1), 1, 2, HeaderName::Subtest, "MATH    ", 12, "ITEM0012");
  INFCRV(units.out(1), kInfoPoints, 1.7, 3.0, -2.0, 0.0, tinfo);  // -1 far above
  std::vector<double> item2(kInfoPoints);
  // Fills the vector without writing to a file or touching the running sum, which leaves the -1
  // marks visible for the checks below.
  item_information(1.7, 3.0, -2.0, 0.0, item2);
  std::vector<double> item1(kInfoPoints);
  item_information(1.7, 1.0, 0.0, 0.0, item1);
  std::vector<double> total = tinfo;
  write_test_information(units.out(2), tinfo);
  // The files are closed before they are opened again by name, so that the reads find complete
  // records.
  units.close(1);
  units.close(2);

  const auto info = lines_of(d.path("kqxinfo_file"));
  // Each item takes one header and eight records of values, so two items give 2 * 9 = 18 lines.
  ASSERT_EQ(info.size(), 18u);
  EXPECT_EQ(info[0], " * 1 2  Subtest: MATH           1 ITEM0001");
  EXPECT_EQ(info[9], " * 1 2  Subtest: MATH          12 ITEM0012");
  EXPECT_EQ(info[8].size(), 60u);  // the last record of a curve holds five values
  // Values are 12 columns wide, so the fifth and last one on the record starts at offset 48.
  EXPECT_EQ(info[17].substr(48), "     -1.0000");
  const auto tot = lines_of(d.path("kqxtotinfo_file"));
  ASSERT_EQ(tot.size(), 17u);
  EXPECT_EQ(tot[0], " *TOTAL, Subtest: MATH               1 2");

  // The second item's block, by the reader.
  std::array<float, 64> c{};
  plotdata::InfoCurve io;
  // Blocks are counted from 1 and this one is not the first, so the reader also has to step over a
  // whole curve correctly.
  io.next_rec = 2;
  io.inf_curves = c;
  plotdata::read_info_curve(d.path("kqxinfo_file"), io);
  ASSERT_EQ(io.iError, 0);
  EXPECT_EQ(plotdata::text_of(io.id_item), "ITEM0012");
  // The text comes from the header flags "1 2": the first gives the metric, the second the number
  // of parameters.
  EXPECT_EQ(plotdata::text_of(io.cModelTxt), "2-Parameter Logistic (Normal Metric)");
  // The file holds four decimals, so a value read back may be off by half a unit in the last
  // place, 0.00005.
  for (int k = 0; k < kInfoPoints; ++k) EXPECT_NEAR(c[k], item2[k], 5e-5) << k;

  // The test entry: its curve is the sum of the items, where the far item
  // adds nothing at its -1 points.
  std::array<float, 128> t{};
  plotdata::InfoCurve ti;
  // Curve type 1 makes the reader expect the layout of the test information file rather than that
  // of the item file.
  ti.nCurveType = 1;
  ti.inf_curves = t;
  plotdata::read_info_curve(d.path("kqxtotinfo_file"), ti);
  ASSERT_EQ(ti.iError, 0);
  for (int k = 0; k < kInfoPoints; ++k) {
    // A -1 marks a point and is not an amount of information, so it counts as 0 in the sum. Adding
    // it as it stands would pull the total down by 1 at each such point.
    const double want = item1[k] + std::max(item2[k], 0.0);
    // The sum in memory is held to 1e-12, since no rounding to text has touched it; the curve read
    // from the file gets the wider tolerance.
    EXPECT_NEAR(total[k], want, 1e-12) << k;
    EXPECT_NEAR(t[k], want, 5e-5) << k;
  }
  // Makes sure the last point really is a marked one; otherwise the clamp in the loop above might
  // never be put to use.
  EXPECT_EQ(item2[60], -1.0);
  EXPECT_NEAR(ti.rYmax, *std::max_element(total.begin(), total.end()), 5e-5);
}

// Five blocks of different shapes go into one file, since the reader has to find a later block by
// walking over the earlier ones. The lines are first compared as text, then the blocks are fetched
// by number.
TEST(PlotFiles, ItemCurveBlocksReadBack) {
  PlotDir d;
  std::ostringstream console;
  common::Units units(console);
  units.open_text(1, d.path("kqxicc_file"), common::How::Replace);
  common::OutUnit& u = units.out(1);
  // A fitted block with two points (group pass), a block without points
  // (one-group form) and a parameter-only block with its "**" header.
  write_fit_header(u, PassKind::Group, 0, 3, 7, 2, "GIRLS   ", "MATH    ", "ITEM0007");
  write_param_record(u, 1.25, -0.5, 0.2);
  write_point_count(u, 2);
  write_fit_point(u, -1.5, 0.31234, 0.08, 0.28);
  write_fit_point(u, 0.75, 0.81, 0.05, 0.9);
  write_chisq_record(u, 12.345f, 5.0f, 0.0304f);
  write_fit_header(u, PassKind::OneGroup, 1, 2, 8, 1, "", "MATH    ", "ITEM0008");
  write_param_record(u, 0.9, 1.1, 0.0);
  // This block has no point count, so its chi-square record directly follows the parameters, where
  // other fitted blocks have the count.
  write_chisq_record(u, 3.0f, 4.0f, 0.5578f);
  write_fit_header(u, PassKind::AllGroups, 1, 2, 9, 0, "", "MATH    ", "ITEM0009");
  write_param_record(u, 0.8, 0.1, 0.0);
  write_point_count(u, 0);
  write_chisq_record(u, 0.0f, 0.0f, 0.0f);
  write_param_header(u, "**", 1, 2, 3, HeaderName::Subtest, "MATH    ", "ITEM0003");
  write_param_record(u, 1.0, 0.25, 0.0);
  write_param_header(u, "**", 1, 2, 4, HeaderName::Group, "BOYS    ", "ITEM0004");
  write_param_record(u, 1.5, -0.25, 0.0);
  units.close(1);

  const auto l = lines_of(d.path("kqxicc_file"));
  // The blocks take 6, 3, 4, 2 and 2 lines: the first has header, parameters, count, two points
  // and chi-square, and the last two only header and parameters.
  ASSERT_EQ(l.size(), 17u);
  EXPECT_EQ(l[0], " * 0 3     7 Group:   2   GIRLS    Subtest:  MATH     Item: ITEM0007");
  EXPECT_EQ(l[1], "        1.25000       -0.50000        0.20000");
  EXPECT_EQ(l[2], "   2");
  EXPECT_EQ(l[3], "       -1.50000        0.31234        0.08000        0.28000");
  // Two decimals are kept. The float nearest 12.345 lies slightly above it, so it prints as 12.35.
  EXPECT_EQ(l[5], " Chisq =    12.35  DF =   5.0  Prob< 0.0304");
  EXPECT_EQ(l[6], " * 1 2     8 Subtest:  MATH     Item: ITEM0008");
  EXPECT_EQ(l[9], " * 1 2     9 All Groups Combined Subtest:  MATH     Item: ITEM0009");
  EXPECT_EQ(l[13], "** 1 2     3 Subtest:  MATH     Item: ITEM0003");
  EXPECT_EQ(l[15], "** 1 2     4 Group:  BOYS     Item: ITEM0004");

  plotdata::IccBlockCount cnt;
  plotdata::count_icc_blocks(d.path("kqxicc_file"), cnt);
  // Only the three fitted blocks are counted; the two with "**" headers are left out when fitted
  // ones are present.
  EXPECT_EQ(cnt.nItems, 3);
  EXPECT_EQ(cnt.lType, 1);

  std::array<float, 61> curve{};
  std::array<float, 3> pars{};
  std::array<float, 60> th{}, ex{}, ci{}, ob{};
  plotdata::IccItem it;
  it.nItems = 3;
  // The reader fills these arrays in place, so they must outlive the item structure and hold new
  // values after every call.
  it.icc_curves = curve;
  it.icc_pars = pars;
  it.Theta = th;
  it.Expected = ex;
  it.CIlength = ci;
  it.Observed = ob;
  plotdata::read_icc_item(d.path("kqxicc_file"), it);
  ASSERT_EQ(it.iError, 0);
  EXPECT_EQ(it.lModelType, 3);
  EXPECT_EQ(it.lCount, 2);
  EXPECT_EQ(plotdata::text_of(it.id_item), "ITEM0007");
  // The reader's first caption is the header text between the item number and the item name, with
  // the outer blanks removed.
  EXPECT_EQ(plotdata::text_of(it.chString1), "Group:   2   GIRLS    Subtest:  MATH");
  EXPECT_EQ(plotdata::text_of(it.chString2).substr(0, 16), "Chisq =    12.35");
  EXPECT_FLOAT_EQ(pars[0], 1.25f);
  EXPECT_FLOAT_EQ(pars[1], -0.5f);
  EXPECT_FLOAT_EQ(pars[2], 0.2f);
  // A point record holds ability, expected value, interval length and observed value, in that
  // order. Checks on both points show that the four columns are not swapped and that the second
  // record lands at index 1.
  EXPECT_FLOAT_EQ(th[1], 0.75f);
  EXPECT_FLOAT_EQ(ex[0], 0.31234f);
  EXPECT_FLOAT_EQ(ci[0], 0.08f);
  EXPECT_FLOAT_EQ(ob[1], 0.9f);

  // The structure is used again after a block with two points, so a count of 0 also shows that the
  // reader sets it anew.
  it.next_rec = 2;  // no points: the chi-square record follows the parameters
  plotdata::read_icc_item(d.path("kqxicc_file"), it);
  EXPECT_EQ(it.iError, 0);
  EXPECT_EQ(it.lCount, 0);
  EXPECT_EQ(plotdata::text_of(it.id_item), "ITEM0008");
  it.next_rec = 3;  // a zero point count
  plotdata::read_icc_item(d.path("kqxicc_file"), it);
  EXPECT_EQ(it.iError, 0);
  EXPECT_EQ(it.lCount, 0);
  EXPECT_FLOAT_EQ(pars[0], 0.8f);

  // Type 2 selects the "**" blocks, which are numbered on their own: number 2 is ITEM0004, the
  // fifth block of the file.
  it.lType = 2;
  it.next_rec = 2;
  plotdata::read_icc_item(d.path("kqxicc_file"), it);
  ASSERT_EQ(it.iError, 0);
  EXPECT_EQ(plotdata::text_of(it.id_item), "ITEM0004");
  EXPECT_FLOAT_EQ(pars[0], 1.5f);
  EXPECT_FLOAT_EQ(pars[1], -0.25f);
}

// A DIF run's blocks name their group: the readers find it where the writers
// put it, and a group's test information is described without its flags.
TEST(PlotFiles, GroupsOfBlocksReadBack) {
  PlotDir d;
  std::ostringstream console;
  common::Units units(console);
  units.open_text(1, d.path("kqxinfo_file"), common::How::Replace);
  units.open_text(2, d.path("kqxtotinfo_file"), common::How::Replace);
  units.open_text(3, d.path("kqxicc_file"), common::How::Replace);
  std::vector<double> tinfo(kInfoPoints, 0.0);
  // Names are written padded to eight characters and expected back without the padding. The inner
  // blank of "GRADE 8" has to survive, so a reader cannot simply stop at the first blank.
  for (const char* group : {"GRADE 8 ", "FOCAL   "}) {
    write_total_header(units.out(2), HeaderName::Group, group, 0, 2);
    write_info_header(units.out(1), 0, 2, HeaderName::Group, group, 1, "ITEM0001");
    INFCRV(units.out(1), kInfoPoints, 1.0, 1.0, 0.0, 0.0, tinfo);
    // The sum is not cleared between groups, so the second curve includes the first. Only names
    // and descriptions are compared in this test, not curve values.
    write_test_information(units.out(2), tinfo);
  }
  // A block headed by a subtest has no group, and the reader must return an empty name for it
  // instead of taking the subtest for one.
  write_info_header(units.out(1), 0, 2, HeaderName::Subtest, "MATH    ", 2, "ITEM0002");
  INFCRV(units.out(1), kInfoPoints, 1.0, 1.0, 0.0, 0.0, tinfo);
  common::OutUnit& u = units.out(3);
  write_param_header(u, "**", 0, 2, 1, HeaderName::Group, "GRADE 8 ", "ITEM0001");
  write_param_record(u, 1.0, 0.0, 0.0);
  write_param_header(u, "**", 0, 2, 2, HeaderName::Subtest, "MATH    ", "ITEM0002");
  write_param_record(u, 1.0, 0.0, 0.0);
  units.close(1);
  units.close(2);
  units.close(3);

  const char* groups[] = {"GRADE 8", "FOCAL", ""};
  for (int b = 1; b <= 3; ++b) {
    std::array<float, 64> c{};
    plotdata::InfoCurve io;
    io.next_rec = b;
    io.inf_curves = c;
    plotdata::read_info_curve(d.path("kqxinfo_file"), io);
    ASSERT_EQ(io.iError, 0);
    EXPECT_EQ(io.group, groups[b - 1]) << b;
  }
  // The description is header columns 10-35: the group's name, then its
  // metric and model flags.
  const char* totals[] = {"Group:   GRADE 8    0 2", "Group:   FOCAL      0 2"};
  for (int b = 1; b <= 2; ++b) {
    std::array<float, 128> t{};
    plotdata::InfoCurve ti;
    ti.next_rec = b;
    ti.nCurveType = 1;
    ti.inf_curves = t;
    plotdata::read_info_curve(d.path("kqxtotinfo_file"), ti);
    ASSERT_EQ(ti.iError, 0);
    EXPECT_EQ(ti.group, groups[b - 1]);
    EXPECT_EQ(plotdata::text_of(ti.cModelTxt), totals[b - 1]);
  }
  for (int b = 1; b <= 2; ++b) {
    std::array<float, 61> curve{};
    std::array<float, 3> pars{};
    plotdata::IccItem it;
    it.nItems = 2;
    it.next_rec = b;
    // The file holds nothing but "**" blocks, so the item reader has to be told to look for that
    // kind.
    it.lType = 2;
    it.icc_curves = curve;
    it.icc_pars = pars;
    plotdata::read_icc_item(d.path("kqxicc_file"), it);
    ASSERT_EQ(it.iError, 0);
    EXPECT_EQ(it.group, b == 1 ? "GRADE 8" : "");
    std::array<float, 122> cell{};
    // The matrix reader goes through the same file by its own entry point, and must find the same
    // group for the same block as the item reader.
    plotdata::MatrixCell m;
    m.next_rec = b;
    m.nItems = 2;
    m.nPlotItems = 2;
    m.iBlocks = 2;
    m.icc_curves = cell;
    plotdata::read_matrix_cell(d.path("kqxicc_file"), m);
    ASSERT_EQ(m.iError, 0);
    EXPECT_EQ(m.group, b == 1 ? "GRADE 8" : "");
  }
}

}  // namespace
}  // namespace kvq::p2
