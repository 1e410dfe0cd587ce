// kvroicc2 and kvromatp over item curve files of our own.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/plot_blocks.h"
#include "core/plot_readers.h"
#include "support/plot_files.h"

namespace kvq::plotdata {
namespace {

using namespace testing;

// Caller storage for one kvroicc2 call, filled with a sentinel first.
struct IccCall {
  static constexpr float kUntouched = -777.0f;
  std::array<float, kCurvePoints> curve;
  std::array<float, 3> pars;
  std::array<float, 70> theta, expected, ci, observed;
  IccItem io;

  IccCall(std::int32_t nItems, std::int32_t next_rec, std::int32_t lType,
          std::size_t room = kMaxObservedRows) {
    for (auto* a : {&theta, &expected, &ci, &observed}) a->fill(kUntouched);
    curve.fill(kUntouched);
    pars.fill(kUntouched);
    io.nItems = nItems;
    io.next_rec = next_rec;
    io.lType = lType;
    io.icc_curves = curve;
    io.icc_pars = pars;
    io.Theta = std::span(theta).first(room);
    io.Expected = std::span(expected).first(room);
    io.CIlength = std::span(ci).first(room);
    io.Observed = std::span(observed).first(room);
  }
};

template <std::size_t N>
std::string field(const Text<N>& t) {
  return std::string(t.data(), N);
}

class IccReader : public PlotFolder {};

// The six models of the file: one, two and three parameters in both
// metrics; the one- and two-parameter items carry a c that the curve must
// ignore.
const Item kItems[] = {
    {0, 1, 1, "ONE-LOG", 1.0, -0.5, 0.2},   {1, 1, 2, "ONE-NOR", 1.0, 0.75, 0.0},
    {0, 2, 3, "TWO-LOG", 1.35, 0.25, 0.15}, {1, 2, 4, "TWO-NOR", 0.8, -1.2, 0.0},
    {0, 3, 5, "THR-LOG", 1.6, 0.5, 0.2},    {1, 3, 6, "THR-NOR", 0.9, -0.3, 0.25},
};

TEST_F(IccReader, CurvesAndModelTextsOfEachModel) {
  std::vector<std::string> f;
  for (const auto& it : kItems)
    append(f, std::vector{appended(parameter_header(it, "MATH")), appended(parameter_record(it))});
  const auto p = write("kqxicc_file", f);
  for (int k = 0; k < 6; ++k) {
    const Item& it = kItems[k];
    IccCall call(6, k + 1, 2);
    read_icc_item(p, call.io);
    SCOPED_TRACE(it.name);
    ASSERT_EQ(call.io.iError, 0);
    EXPECT_EQ(call.io.lModelType, it.model);
    EXPECT_EQ(call.io.lCount, 0);
    EXPECT_EQ(call.io.ncats, 1);
    EXPECT_EQ(call.io.ihi_item, 0);
    EXPECT_EQ(call.pars, (std::array<float, 3>{float(it.a), float(it.b), float(it.c)}));
    const std::string text =
        std::to_string(it.model) +
        (it.metric ? "-Parameter Model, Normal Metric  " : "-Parameter Model, Logistic Metric") +
        std::string(1, '\0');
    EXPECT_EQ(field(call.io.cICCModelTxt), text);
    EXPECT_EQ(field(call.io.id_item), it.name + std::string(8 - it.name.size(), ' ') + '\0');
    EXPECT_EQ(field(call.io.chString1), A("Subtest:  MATH", 44) + '\0');
    EXPECT_EQ(field(call.io.chString2), A("", 45));
    for (int j : {0, 30, 60}) {
      const double theta = -3.0 + 0.1 * j;
      EXPECT_NEAR(curve_theta(j), theta, 1e-5);
      EXPECT_NEAR(call.curve[j], icc(it, theta), 2e-6) << "theta " << theta;
    }
  }
}

// The plotted curve is worked out in 4-byte reals with the exponent not
// limited, as the plot files were always drawn: the bits of every point are
// those of the single-precision formula, also far out where the phases'
// response function would limit the logit.
TEST(ModelCurve, SinglePrecisionBitsWithTheExponentNotLimited) {
  struct Case { int metric, model; float a, b, c; };
  const Case cases[] = {{0, 1, 1.0f, 0.0f, 0.0f},    {1, 2, 1.3f, -0.7f, 0.0f},
                        {1, 3, 0.85f, 0.4f, 0.21f},  {0, 3, 2.5f, 1.1f, 0.35f},
                        {1, 2, 8.0f, 3.0f, 0.0f},    {1, 3, 9.5f, -3.0f, 0.1f}};
  for (const Case& k : cases) {
    std::array<float, kCurvePoints> p{};
    model_curve(k.metric, k.model, k.a, k.b, k.c, p);
    const float d = k.metric != 0 ? 1.7f : 1.0f;
    float t = 0.0f;
    for (int j = 0; j < kCurvePoints; ++j, t += 0.1f) {
      const float theta = -3.0f + t;
      const float logistic = 1.0f / (1.0f + std::exp(-(theta - k.b) * d * k.a));
      const float want = k.model == 3 ? k.c + (1.0f - k.c) * logistic : logistic;
      EXPECT_EQ(p[static_cast<std::size_t>(j)], want) << "a " << k.a << " b " << k.b << " point " << j;
    }
  }
  // Beyond a logit of 36 the curve keeps going down (a limited logit would
  // stop at about 2.3E-16).
  std::array<float, kCurvePoints> far{};
  model_curve(1, 2, 8.0f, 3.0f, 0.0f, far);
  EXPECT_LT(far[0], 1e-20f);
}

TEST_F(IccReader, HeaderFormsGiveDescriptionAndName) {
  const Item it{1, 3, 12, "Q17", 1.1, 0.4, 0.2};
  struct Case {
    std::string header;
    std::string description;
    std::string id;
  };
  const Case cases[] = {
      {fit_header_one_group(it, "READING"), "Subtest:  READING", "Q17"},
      {fit_header_all_groups(it, "READING"), "All Groups Combined Subtest:  READING", "Q17"},
      {fit_header_group(it, 2, "GIRLS", "READING"), "Group:   2   GIRLS    Subtest:  READING",
       "Q17"},
      {parameter_header(it, "READING", " *"), "Subtest:  READING", "Q17"},
      // no "Item:": no description, the item number instead of the name
      {" * 1 3    12 Subtest:  READING", "", "12"},
      // "Item:" before column 14 leaves no description to take
      {" * 1 3    12Item: Q17", "", "Q17"},
      {" * 1 3    12 Item: Q17", "", "Q17"},
      // "Item:" with a blank name: the item number
      {" * 1 3    12 Subtest:  READING Item:", "Subtest:  READING", "12"},
  };
  for (const auto& c : cases) {
    const auto p = write("icc", {c.header, parameter_record(it)});
    IccCall call(1, 1, 1);
    read_icc_item(p, call.io);
    SCOPED_TRACE(c.header);
    ASSERT_EQ(call.io.iError, 0);
    EXPECT_EQ(field(call.io.chString1), A(c.description, 44) + '\0');
    EXPECT_EQ(field(call.io.id_item), A(c.id, 8) + '\0');
    EXPECT_EQ(call.io.cICCModelTxt[0], '3');
    EXPECT_NEAR(call.curve[30], icc(it, 0.0), 2e-6);
  }
}

// A DIF run's blocks and the fit plots of each group name their group, each
// kind of header in its own layout; other headers name none.
TEST_F(IccReader, HeadersNameTheirGroupInTheirOwnLayout) {
  const Item it{1, 2, 12, "Q17", 1.1, 0.4, 0.0};
  struct Case {
    std::string header;
    std::string group;
  };
  const Case cases[] = {
      {parameter_header_group(it, "FOCAL"), "FOCAL"},
      {parameter_header_group(it, "GRADE 8", " *"), "GRADE 8"},
      {parameter_header(it, "READING"), ""},
      {fit_header_group(it, 2, "GIRLS", "READING"), "GIRLS"},
      {fit_header_group(it, 1234, "G", "READING"), "G"},
      {fit_header_all_groups(it, "READING"), ""},
      {fit_header_one_group(it, "READING"), ""},
      {info_header_group(it, "REF"), "REF"},
      {info_header(it, "READING"), ""},
      {total_header_group("GRADE 9", 0, 2), "GRADE 9"},
      {total_header_calibration("READING", 0, 2), ""},
      {total_header_scoring("READING", 1, 0.0, 1.0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(header_group(c.header), c.group) << c.header;
  // What a reader returns with the block.
  const auto p = write("icc", {parameter_header_group(it, "FOCAL"), parameter_record(it)});
  IccCall call(1, 1, 2);
  read_icc_item(p, call.io);
  ASSERT_EQ(call.io.iError, 0);
  EXPECT_EQ(call.io.group, "FOCAL");
}

// The fit plots of each group give its number with its name: that is the
// name of the score file's group of that number.
TEST_F(IccReader, GroupNamesByTheirNumbersInTheFitPlots) {
  const Item it{1, 2, 1, "Q1", 1.0, 0.0, 0.0};
  const Item second{1, 2, 2, "Q2", 1.2, 0.5, 0.0};
  std::vector<std::string> f;
  // A header that holds "Group:" elsewhere names no group by number.
  append(f, std::vector{fit_header_all_groups(it, "Group: 1"), parameter_record(it), chisq_record(1, 2, 0.5)});
  for (const auto& [number, name] : {std::pair{1, "GRADE 4"}, std::pair{12, "GRADE 5"}})
    for (const Item& item : {it, second})
      append(f, std::vector{fit_header_group(item, number, name, "MATH"), parameter_record(item),
                            chisq_record(1, 2, 0.5)});
  const auto p = write("icc", f);
  const std::pair<int, std::string> cases[] = {{1, "GRADE 4"}, {12, "GRADE 5"}, {2, ""}, {0, ""}, {-1, ""}};
  for (const auto& [number, name] : cases) EXPECT_EQ(icc_group_name(p, number), name) << number;
  // Combined or single-group fit plots, and no file at all, name no group.
  const auto combined = write("combined", {fit_header_all_groups(it, "MATH"), parameter_record(it),
                                           fit_header_one_group(it, "MATH"), parameter_record(it)});
  EXPECT_EQ(icc_group_name(combined, 1), "");
  EXPECT_EQ(icc_group_name((dir_ / "none").string(), 1), "");
}

TEST_F(IccReader, FittedBlockWithObservedRows) {
  const Item it{0, 2, 1, "ITEM0001", 1.25, 0.1, 0.0};
  const Item other{0, 2, 2, "ITEM0002", 0.9, -0.4, 0.0};
  std::vector<ObservedRow> rows;
  for (int j = 0; j < 9; ++j) {
    const double th = -2.0 + 0.5 * j;
    const double p = icc(it, th);
    rows.push_back({th, p, 2 * std::sqrt(p * (1 - p) / 40.0), p + 0.01 * (j % 3 - 1)});
  }
  std::vector<std::string> f{fit_header_one_group(it, "MATH"), parameter_record(it),
                             count_record(9)};
  for (const auto& r : rows) f.push_back(observed_record(r));
  f.push_back(chisq_record(12.34, 5.0, 0.0312));
  // the next item: not plotted (parameters and chi-square only)
  append(f, std::vector{fit_header_one_group(other, "MATH"), parameter_record(other),
                        chisq_record(1.5, 5.0, 0.9131)});
  const auto p = write("icc", f);

  IccCall first(2, 1, 1);
  read_icc_item(p, first.io);
  ASSERT_EQ(first.io.iError, 0);
  ASSERT_EQ(first.io.lCount, 9);
  for (int j = 0; j < 9; ++j) {
    EXPECT_NEAR(first.theta[j], rows[j].theta, 1e-5);
    EXPECT_NEAR(first.expected[j], rows[j].expected, 1e-5);
    EXPECT_NEAR(first.ci[j], rows[j].half_width, 1e-5);
    EXPECT_NEAR(first.observed[j], rows[j].observed, 1e-5);
  }
  EXPECT_EQ(first.theta[9], IccCall::kUntouched);
  // The chi-square record loses its leading blank; no NUL is set.
  EXPECT_EQ(field(first.io.chString2), A("Chisq =    12.34  DF =   5.0  Prob< 0.0312", 45));

  IccCall second(2, 2, 1);
  read_icc_item(p, second.io);
  ASSERT_EQ(second.io.iError, 0);
  EXPECT_EQ(second.io.lCount, 0);
  EXPECT_EQ(field(second.io.chString2), A("", 45));
  EXPECT_NEAR(second.curve[60], icc(other, 3.0), 2e-6);
}

TEST_F(IccReader, RowCountBeyondTheCallersRoomIsClampedAndReported) {
  const Item it{0, 2, 1, "ITEM0001", 1.0, 0.0, 0.0};
  struct Case {
    int rows_in_file;
    std::size_t room;
    std::int32_t lCount, iError;
  };
  const Case cases[] = {{60, 60, 60, 0}, {70, 60, 60, 1}, {8, 5, 5, 1}, {5, 5, 5, 0}};
  for (const auto& c : cases) {
    std::vector<std::string> f{fit_header_one_group(it, "MATH"), parameter_record(it),
                               count_record(c.rows_in_file)};
    for (int j = 0; j < c.rows_in_file; ++j) f.push_back(observed_record({0.1 * j, 0.5, 0.1, 0.5}));
    f.push_back(chisq_record(2.0, 3.0, 0.5724));
    IccCall call(1, 1, 1, c.room);
    read_icc_item(write("icc", f), call.io);
    SCOPED_TRACE(c.rows_in_file);
    EXPECT_EQ(call.io.lCount, c.lCount);
    EXPECT_EQ(call.io.iError, c.iError);
    EXPECT_NEAR(call.theta[c.room - 1], 0.1 * (c.room - 1), 1e-5);
    EXPECT_EQ(call.theta[c.room], IccCall::kUntouched);  // never beyond the room
    EXPECT_EQ(field(call.io.chString2).substr(0, 7), "Chisq =");
  }
}

TEST_F(IccReader, BlockOutOfRangeOrBlankPath) {
  const Item it{0, 2, 1, "ITEM0001", 1.0, 0.0, 0.0};
  const auto p = write("icc", {parameter_header(it, "MATH"), parameter_record(it)});
  struct Case {
    std::string path;
    std::int32_t nItems, next_rec;
    bool pars_zeroed;
  };
  const Case cases[] = {
      {p, 1, 2, false},  // beyond the count
      {p, 1, 0, false},  // no block 0
      {p, 3, 2, true},   // the file holds fewer blocks than counted
      {"", 1, 1, true},
  };
  for (const auto& c : cases) {
    IccCall call(c.nItems, c.next_rec, 2);
    call.io.lModelType = 9;
    read_icc_item(c.path, call.io);
    EXPECT_EQ(call.io.iError, 1);
    EXPECT_EQ(call.io.lModelType, 1);
    EXPECT_EQ(call.pars[0], c.pars_zeroed ? 0.0f : IccCall::kUntouched);
    EXPECT_EQ(call.curve[0], IccCall::kUntouched);
  }
}

// ---- the matrix cell ----------------------------------------------------

struct CellCall {
  std::array<float, 2 * kCurvePoints> curve;
  MatrixCell io;
  CellCall(int next_rec, int iStart, int nItems, int nPlotItems, int iBlocks) {
    curve.fill(-1.0f);
    io.next_rec = next_rec;
    io.iStart = iStart;
    io.nItems = nItems;
    io.nPlotItems = nPlotItems;
    io.iBlocks = iBlocks;
    io.icc_curves = curve;
  }
};

class MatrixReader : public PlotFolder {
 protected:
  // Fitted blocks first (which the matrix passes over), then 150
  // parameter-only blocks whose thresholds tell them apart.
  static Item block_item(int k) {
    return {k % 2, 2, k, "I" + std::to_string(k), 1.0, (k - 75) / 50.0, 0.0};
  }
  std::string file() {
    std::vector<std::string> f;
    const Item fit{0, 3, 1, "FIT", 2.0, 2.5, 0.3};
    append(f, std::vector{fit_header_one_group(fit, "MATH"), parameter_record(fit)});
    for (int k = 1; k <= 150; ++k)
      append(f, std::vector{appended(parameter_header(block_item(k), "MATH")),
                            appended(parameter_record(block_item(k)))});
    return write("kqxicc_file", f);
  }
};

TEST_F(MatrixReader, CellGeometryAndPlacedCurve) {
  const auto p = file();
  struct Case {
    int nPlotItems, iBlocks, next_rec, iStart;
    float x1, x2, y1, y2;
  };
  const float d7 = 1.25f - 0.0075f * 7, third = 100.0f / 3;
  const Case cases[] = {
      {100, 10, 1, 0, 0.5f, 9.5f, 90.5f, 99.5f},
      {100, 10, 100, 0, 90.5f, 99.5f, 0.5f, 9.5f},
      {7, 3, 7, 0, d7, third - d7, d7, 100 - 2 * third - d7},  // row 3, column 1
      {7, 3, 5, 0, third + d7, 2 * third - d7, third + d7, 2 * third - d7},
      {1, 1, 1, 0, 1.2425f, 100 - 1.2425f, 1.2425f, 100 - 1.2425f},
  };
  for (const auto& c : cases) {
    CellCall call(c.next_rec, c.iStart, 150, c.nPlotItems, c.iBlocks);
    read_matrix_cell(p, call.io);
    SCOPED_TRACE(std::to_string(c.nPlotItems) + " items, cell " + std::to_string(c.next_rec));
    ASSERT_EQ(call.io.iError, 0);
    EXPECT_EQ(call.io.nCats, 1);
    EXPECT_EQ(call.io.lHi_Item, 0);
    const Item it = block_item(c.iStart + c.next_rec);
    EXPECT_EQ(call.io.lModelType, it.model);
    char name[16];
    std::snprintf(name, sizeof name, "Item%05d", c.next_rec);
    EXPECT_EQ(std::string(call.io.item_name.data(), 16), A(name, 16));
    EXPECT_NEAR(call.curve[0], c.x1, 1e-4);
    EXPECT_NEAR(call.curve[60], c.x2, 1e-4);
    for (int j : {0, 30, 45, 60}) {
      const double theta = -3.0 + 0.1 * j;
      EXPECT_NEAR(call.curve[61 + j], c.y1 + (c.y2 - c.y1) * icc(it, theta), 1e-4);
    }
  }
}

TEST_F(MatrixReader, SecondSetReadsTheLaterBlocks) {
  const auto p = file();
  for (int next_rec : {1, 50}) {
    CellCall call(next_rec, 100, 150, 50, 10);
    read_matrix_cell(p, call.io);
    ASSERT_EQ(call.io.iError, 0);
    // The probability at each point, taken back out of the cell: 5 rows
    // of 10 cells.
    const Item it = block_item(100 + next_rec);
    const int row = (next_rec - 1) / 10 + 1;
    const float delta = 1.25f - 0.0075f * 50;
    const float seg = 100.0f / 5;
    const float bottom = 100 - row * seg + delta, top = 100 - (row - 1) * seg - delta;
    for (int j : {10, 30, 50})
      EXPECT_NEAR((call.curve[61 + j] - bottom) / (top - bottom), icc(it, -3.0 + 0.1 * j), 1e-5);
  }
}

TEST_F(MatrixReader, ErrorsLeaveTheCurveAlone) {
  const auto p = file();
  struct Case {
    std::string path;
    int next_rec, iStart, nItems, iBlocks;
  };
  const Case cases[] = {
      {p, 51, 100, 150, 10},  // beyond the count
      {p, 1, 150, 160, 10},   // the file holds fewer blocks than counted
      {p, 1, 0, 150, 0},      // no cell columns
      {p, 0, 0, 150, 10},     // no place 0
      {"", 1, 0, 150, 10},
  };
  for (const auto& c : cases) {
    CellCall call(c.next_rec, c.iStart, c.nItems, 50, c.iBlocks);
    read_matrix_cell(c.path, call.io);
    EXPECT_EQ(call.io.iError, 1) << c.next_rec << " " << c.iBlocks;
    EXPECT_EQ(call.curve[0], -1.0f);
    EXPECT_EQ(call.curve[61], -1.0f);
  }
}

}  // namespace
}  // namespace kvq::plotdata
