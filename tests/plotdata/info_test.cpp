// kvroinf2 over item and test information files of our own.
#include <algorithm>
#include <array>

#include "core/plot_readers.h"
#include "support/plot_files.h"

namespace kvq::plotdata {
namespace {

using namespace testing;

// Writes small information files from items with known parameters, reads them back with
// read_info_curve and compares the result with closed-form values. An InfoCall holds the caller's
// side of one read: it fills the array with a sentinel and passes the reader a span over it, so a
// test can see which values were written. Item files hold one curve a block; test information
// files hold the information followed by its standard errors, which the reader returns rescaled to
// the range of the information. The expected curves come from the same helper functions that
// supply the written ones, so the two sides share one formula.
struct InfoCall {
  static constexpr float kUntouched = -777.0f;
  std::array<float, 2 * kScoringCurvePoints> curve;
  InfoCurve io;
  InfoCall(int next_rec, int type) {
    curve.fill(kUntouched);
    io.next_rec = next_rec;
    io.nCurveType = type;
    io.inf_curves = std::span(curve).first(type == 1 ? 128 : 64);
  }
};

// Gives the whole fixed-width text, trailing blanks and NUL included, so that a comparison also
// checks the padding.
template <std::size_t N>
std::string field(const Text<N>& t) {
  // The explicit length matters: built from the pointer alone, the string would stop at the first
  // NUL and run on where a text has none.
  return std::string(t.data(), N);
}

class InfoReader : public PlotFolder {
 protected:
  // Block k of the file is items[k - 1], because each item adds one header and its curve records
  // in order; the tests rely on this when they set next_rec.
  std::string item_file(const std::vector<Item>& items) {
    std::vector<std::string> f;
    for (const auto& it : items) {
      f.push_back(info_header(it, "MATH"));
      append(f, curve_records(written_information(it)));
    }
    return write("kqxinfo_file", f);
  }
};

// Reads every block of a four-item file. The maximum belongs to the file and not to the block, so
// all four calls must return the same rYmax and lInfoMax.
TEST_F(InfoReader, ItemCurvesModelTextsAndTheSharedMaximum) {
  const std::vector<Item> items = {
      {1, 2, 1, "TWO-NOR", 1.1, 0.2, 0.0},
      {0, 1, 2, "ONE-LOG", 1.0, -0.5, 0.0},
      {0, 3, 3, "THR-LOG", 1.8, 0.3, 0.2},
      {1, 3, 4, "THR-NOR", 1.2, 1.0, 0.25},
  };
  const auto p = item_file(items);
  // The largest information of the file, from the closed form.
  double top = 0;
  int top_item = 0;
  for (int k = 0; k < 4; ++k)
    for (double th : calibration_grid())
      if (information(items[k], th) > top) top = information(items[k], th), top_item = k + 1;
  const char* texts[] = {
      "2-Parameter Logistic (Normal Metric)", "1-Parameter Logistic (Logistic Metric)",
      "3-Parameter Logistic (Logistic Metric)", "3-Parameter Logistic (Normal Metric)"};
  for (int k = 0; k < 4; ++k) {
    // Curve type 0 asks for an item curve and gives the reader room for 64 values, three more than
    // the 61 it should fill.
    InfoCall call(k + 1, 0);
    read_info_curve(p, call.io);
    SCOPED_TRACE(items[k].name);
    ASSERT_EQ(call.io.iError, 0);
    EXPECT_EQ(field(call.io.cModelTxt), A(texts[k], 41) + '\0');
    EXPECT_EQ(field(call.io.id_item), A(items[k].name, 8) + '\0');
    const auto grid = calibration_grid();
    for (int j : {0, 15, 30, 45, 60})
      EXPECT_NEAR(call.curve[j], information(items[k], grid[j]), 6e-5) << "theta " << grid[j];
    // The first place after the 61 points must still hold the sentinel, although the span reaches
    // further.
    EXPECT_EQ(call.curve[61], InfoCall::kUntouched);
    EXPECT_EQ(call.io.lInfoMax, top_item);
    EXPECT_NEAR(call.io.rYmax, top, 6e-5);
  }
}

TEST_F(InfoReader, TiesKeepTheEarlierBlockAndOutOfRangeBlocks) {
  std::vector<Item> items;
  for (int k = 1; k <= 8; ++k) items.push_back({0, 2, k, "I" + std::to_string(k), 1.0, 0.0, 0.0});
  // With a = 2 in the logistic metric the peak is 4 * 0.5 * 0.5 = 1; the other six items peak at
  // 0.25.
  items[2].a = items[6].a = 2.0;  // items 3 and 7 reach the same highest value
  const auto p = item_file(items);
  // Block 1 is asked for on purpose: its own peak is only 0.25, so a maximum of 1 at item 3 shows
  // that the later blocks were searched as well.
  InfoCall call(1, 0);
  read_info_curve(p, call.io);
  EXPECT_EQ(call.io.lInfoMax, 3);
  EXPECT_NEAR(call.io.rYmax, 1.0, 6e-5);  // (a/2)^2 at the threshold

  const auto four = item_file({items.begin(), items.begin() + 4});
  // One past the last of four blocks, then two numbers below the first, since blocks count from 1.
  for (int next_rec : {5, 0, -1}) {
    InfoCall out(next_rec, 0);
    read_info_curve(four, out.io);
    EXPECT_EQ(out.io.iError, 1) << next_rec;
  }
  InfoCall blank(1, 0);
  read_info_curve("", blank.io);
  EXPECT_EQ(blank.io.iError, 1);
}

TEST_F(InfoReader, OtherModelCodesAndItemNamesHoldingMinusOne) {
  // A graded item's text whatever its metric flag says; a "-1" in the item
  // name (columns 37-38) does not make an item curve 64 values long.
  struct Case {
    Item item;
    std::string text;
  };
  const Case cases[] = {
      {{1, 4, 1, "GRADED", 1.0, 0.0, 0.0}, "Graded Response Model (Logistic Metric)"},
      {{0, 5, 1, "MULTI", 1.0, 0.0, 0.0}, "Multiple Response Model (Logistic Metric)"},
      {{1, 6, 1, "NOMINAL", 1.0, 0.0, 0.0}, "Nominal Response Model (Logistic Metric)"},
      {{0, 2, 1, "AB-1CDEF", 1.0, 0.0, 0.0}, "2-Parameter Logistic (Logistic Metric)"},
  };
  for (const auto& c : cases) {
    // A second block follows so that a wrong length for the first would show up: its curve is
    // found only if the reader steps over exactly the right records.
    const Item next{0, 2, 2, "NEXT", 1.5, 1.0, 0.0};
    const auto p = item_file({c.item, next});
    InfoCall call(1, 0);
    read_info_curve(p, call.io);
    SCOPED_TRACE(c.item.name);
    EXPECT_EQ(field(call.io.cModelTxt), A(c.text, 41) + '\0');
    EXPECT_NEAR(call.curve[60], information(c.item, 3.0), 6e-5);
    EXPECT_EQ(call.curve[61], InfoCall::kUntouched);
    InfoCall second(2, 0);
    read_info_curve(p, second.io);
    EXPECT_NEAR(second.curve[30], information(next, 0.0), 6e-5);
  }
}

// Standard errors as the writers give them: 1/sqrt(information), 0 where
// the information is not positive.
std::vector<double> standard_errors(const std::vector<double>& info) {
  std::vector<double> se;
  // The test for a positive value avoids dividing by zero; an information of 4 gives 0.5.
  for (double v : info) se.push_back(v > 0 ? 1 / std::sqrt(v) : 0.0);
  return se;
}

// The test information of a few items at the given abilities.
std::vector<double> test_information(const std::vector<Item>& items,
                                     const std::vector<double>& at) {
  std::vector<double> v;
  for (double th : at) {
    // Test information is the sum of the item informations at one ability; the results keep the
    // order of the abilities.
    double sum = 0;
    for (const auto& it : items) sum += information(it, th);
    v.push_back(sum);
  }
  return v;
}

// The mapping that puts the standard errors onto the information range.
void expect_mapped(const InfoCall& call, const std::vector<double>& info,
                   const std::vector<double>& se) {
  const int n = static_cast<int>(info.size());
  const double ymax = *std::max_element(info.begin(), info.end());
  const double ymin = *std::min_element(info.begin(), info.end());
  const double zmax = *std::max_element(se.begin(), se.end());
  const double zmin = *std::min_element(se.begin(), se.end());
  EXPECT_NEAR(call.io.rYmax, ymax, 6e-5);
  EXPECT_NEAR(call.io.rYmin, ymin, 6e-5);
  EXPECT_NEAR(call.io.rZmax, zmax, 6e-5);
  EXPECT_NEAR(call.io.rZmin, zmin, 6e-5);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(call.curve[k], info[k], 6e-5);
    // Linear map from zmin..zmax onto ymin..ymax. With information 1 to 4 the errors run from 1
    // down to 0.5, and an error of 0.75 lands at 1 + 0.25 * 3 / 0.5 = 2.5.
    const double mapped = ymin + (se[k] - zmin) * (ymax - ymin) / (zmax - zmin);
    // The tolerance grows with the information range because the map stretches any rounding in the
    // written errors by the same range.
    EXPECT_NEAR(call.curve[n + k], mapped, 2e-3 * (ymax - ymin)) << k;
  }
}

TEST_F(InfoReader, CalibrationTestInformationWithMappedStandardErrors) {
  const std::vector<Item> math = {{0, 2, 1, "A", 1.2, -0.5, 0.0}, {0, 2, 2, "B", 0.8, 0.7, 0.0}};
  const std::vector<Item> read = {{0, 2, 1, "C", 1.5, 0.0, 0.0}};
  std::vector<std::string> f;
  std::vector<std::vector<double>> infos;
  for (const auto* items : {&math, &read}) {
    const auto info = test_information(*items, calibration_grid());
    infos.push_back(info);
    // Comparing addresses tells the two lists apart, so the first block gets a subtest header and
    // the second a group header.
    f.push_back(items == &math ? total_header_calibration("MATH", 0, 2)
                               : total_header_group("GIRLS", 0, 2));
    append(f, curve_records(info));
    append(f, curve_records(standard_errors(info)));
  }
  const auto p = write("kqxtotinfo_file", f);
  // The description is header columns 10-35, a group header's flags after
  // the group's name included.
  const char* texts[] = {"Subtest: MATH", "Group:   GIRLS      0 2"};
  for (int b = 0; b < 2; ++b) {
    InfoCall call(b + 1, 1);
    read_info_curve(p, call.io);
    SCOPED_TRACE(texts[b]);
    ASSERT_EQ(call.io.iError, 0);
    EXPECT_EQ(field(call.io.cModelTxt), A(texts[b], 41) + '\0');
    expect_mapped(call, infos[b], standard_errors(infos[b]));
    EXPECT_EQ(call.curve[122], InfoCall::kUntouched);  // 61 values a curve
  }
}

TEST_F(InfoReader, ScoringTestInformationHolds64Values) {
  const std::vector<Item> items = {{1, 3, 1, "A", 1.0, -0.4, 0.2}, {1, 3, 2, "B", 1.3, 0.6, 0.15}};
  const double mean = 250.0, sd = 50.0;
  std::vector<double> at;  // the scoring phase's grid in standard units
  // Runs from -4 to -4 + 63 / 8 = 3.875, so the upper end stops one step short of 4.
  for (int k = 1; k <= 64; ++k) at.push_back(-4.0 + (k - 1) / 8.0);
  const auto info = test_information(items, at);
  std::vector<std::string> f;
  // Both forms carry the same curves; only the form number in the header, and so in the returned
  // text, tells the blocks apart.
  for (int form = 1; form <= 2; ++form) {
    f.push_back(total_header_scoring("MATH", form, mean, sd));
    append(f, curve_records(info));
    append(f, curve_records(standard_errors(info)));
  }
  const auto p = write("kqxtotinfo_file", f);
  for (int form = 1; form <= 2; ++form) {
    InfoCall call(form, 1);
    read_info_curve(p, call.io);
    ASSERT_EQ(call.io.iError, 0);
    EXPECT_EQ(field(call.io.cModelTxt),
              A("MATH      FORM:          " + std::to_string(form), 41) + '\0');
    // With 64 points the mapped errors start at place 64, not 61, and the two curves fill all 128
    // places of the span.
    expect_mapped(call, info, standard_errors(info));
  }
}

// With equal standard errors zmax - zmin is 0 and the linear map has no value; the reader must
// then put the whole second curve at rYmax.
TEST_F(InfoReader, ConstantStandardErrorMapsOntoTheTop) {
  std::vector<double> info(61), se(61, 0.5);
  // Rises from 1.0 to 1.0 + 0.01 * 60 = 1.6, the maximum expected below.
  for (int k = 0; k < 61; ++k) info[k] = 1.0 + 0.01 * k;
  std::vector<std::string> f{total_header_calibration("MATH", 1, 1)};
  append(f, curve_records(info));
  append(f, curve_records(se));
  InfoCall call(1, 1);
  read_info_curve(write("kqxtotinfo_file", f), call.io);
  ASSERT_EQ(call.io.iError, 0);
  for (int k = 61; k < 122; ++k) EXPECT_FLOAT_EQ(call.curve[k], call.io.rYmax);
  EXPECT_NEAR(call.io.rYmax, 1.6, 1e-6);
}

// A curve cut short is not an error: iError stays 0, the values present are returned and the
// remaining places are left as they were.
TEST_F(InfoReader, CurveThatEndsEarlyKeepsTheRestOfTheCallersArray) {
  const Item it{0, 2, 1, "ITEM0001", 1.0, 0.0, 0.0};
  std::vector<std::string> f{info_header(it, "MATH")};
  const auto curve = curve_records(written_information(it));
  f.insert(f.end(), curve.begin(), curve.begin() + 3);  // 24 of the 61 values
  InfoCall call(1, 0);
  read_info_curve(write("kqxinfo_file", f), call.io);
  EXPECT_EQ(call.io.iError, 0);
  // Place 23 is the last of the 24 values, at theta -0.7; place 24 is the first that must stay
  // untouched.
  EXPECT_NEAR(call.curve[23], information(it, -3.0 + 2.3), 6e-5);
  EXPECT_EQ(call.curve[24], InfoCall::kUntouched);
}

}  // namespace
}  // namespace kvq::plotdata
