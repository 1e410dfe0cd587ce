// The front end's one reading of numbers from texts, under each set of rules
// its callers use.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "model/str_helpers.h"
#include "model/text_number.h"

namespace kvq::model {
namespace {

constexpr double kInf = HUGE_VAL;
constexpr double kNaN = NAN;

// What its caller asks of each reading:
// - leading real / int: strtod and atoi (StrMidToDouble, StrMidToInt; a
//   number typed into a count edit);
// - whole text: StrIsReal; finite whole text: a grid cell of points and
//   weights, a real in the Enter Value dialog;
// - typed real / int: a grid cell of a number column, an edit that must hold a
//   number;
// - cell real: the number a cell begins with, 0 unless finite;
// - cell text: a starting-values cell (blanks around allowed, empty taken);
// - entered int: an integer in the Enter Value dialog (blanks before only,
//   empty taken).
struct Row {
  const char* text;
  double leading_real;
  int leading_int;
  bool whole_text;
  bool finite_whole_text;
  bool typed_real;
  bool typed_int;
  double cell_real;
  bool cell_text;
  int cell_text_stop;  // where a refused text's wrong part begins
  bool entered_int;
};

constexpr NumberRules kFiniteWholeText{.whole = true, .empty_is_zero = true, .in_range = true};
constexpr NumberRules kCellReal{.in_range = true};
constexpr NumberRules kCellText{
    .whole = true, .blanks_after = true, .empty_is_zero = true, .in_range = true};

const Row kRows[] = {
    {"", 0, 0, true, true, false, false, 0, true, 0, true},
    {" ", 0, 0, false, false, false, false, 0, true, 1, false},
    {" 12", 12, 12, true, true, true, true, 12, true, 3, true},
    {"12 ", 12, 12, false, false, true, true, 12, true, 2, false},
    {"+3", 3, 3, true, true, true, true, 3, true, 2, true},
    {"-0.5e2", -50, 0, true, true, true, false, -50, true, 6, false},
    {"3.7", 3.7, 3, true, true, true, false, 3.7, true, 3, false},
    {"1e5", 1e5, 1, true, true, true, false, 1e5, true, 3, false},
    {"1e999", kInf, 1, true, false, false, false, 0, false, 0, false},
    {"-1e999", -kInf, -1, true, false, false, false, 0, false, 0, false},
    // Below the range of double: 0, a number.
    {"1e-400", 0, 1, true, true, true, false, 0, true, 6, false},
    // Beyond int: atoi's reading is clamped.
    {"99999999999", 99999999999.0, INT_MAX, true, true, true, false, 99999999999.0, true, 11,
     false},
    {"2147483648", 2147483648.0, INT_MAX, true, true, true, false, 2147483648.0, true, 10, false},
    {"-2147483648", -2147483648.0, INT_MIN, true, true, true, true, -2147483648.0, true, 11, true},
    {"12abc", 12, 12, false, false, false, false, 12, false, 2, false},
    {"1,5", 1, 1, false, false, false, false, 1, false, 1, false},
    {".", 0, 0, false, false, false, false, 0, false, 0, false},
    {"-", 0, 0, false, false, false, false, 0, false, 0, false},
    // A sign must be followed by the number.
    {"+-3", 0, 0, false, false, false, false, 0, false, 0, false},
    {"inf", kInf, 0, true, false, false, false, 0, false, 0, false},
    {"nan", kNaN, 0, true, false, false, false, 0, false, 0, false},
    {"0x1A", 0, 0, false, false, false, false, 0, false, 1, false},
};

void ExpectSame(double want, double got, const char* text) {
  if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << text;
  else EXPECT_EQ(want, got) << text;
}

TEST(TextNumberTest, EveryCallersRulesOnOneTable) {
  for (const Row& r : kRows) {
    const std::string text = r.text;
    ExpectSame(r.leading_real, ReadReal(text, kLeadingNumber).value, r.text);
    ExpectSame(r.leading_real, StrMidToDouble(text), r.text);
    EXPECT_EQ(ReadInt(text, kLeadingNumber).value, r.leading_int) << r.text;
    EXPECT_EQ(StrMidToInt(text), r.leading_int) << r.text;
    EXPECT_EQ(ReadReal(text, kWholeText).ok, r.whole_text) << r.text;
    EXPECT_EQ(StrIsReal(text), r.whole_text) << r.text;
    EXPECT_EQ(ReadReal(text, kFiniteWholeText).ok, r.finite_whole_text) << r.text;
    EXPECT_EQ(ReadReal(text, kTypedValue).ok, r.typed_real) << r.text;
    EXPECT_EQ(ReadInt(text, kTypedValue).ok, r.typed_int) << r.text;
    EXPECT_EQ(ReadReal(text, kCellReal).value, r.cell_real) << r.text;
    const NumberRead<double> cell = ReadReal(text, kCellText);
    EXPECT_EQ(cell.ok, r.cell_text) << r.text;
    EXPECT_EQ(cell.stop, static_cast<std::size_t>(r.cell_text_stop)) << r.text;
    EXPECT_EQ(ReadInt(text, {.whole = true, .empty_is_zero = true, .in_range = true}).ok,
              r.entered_int)
        << r.text;
  }
}

TEST(TextNumberTest, ValuesAndStops) {
  // A taken number's value; where a refusal points.
  const NumberRead<double> typed = ReadReal(" 1e-1 ", kTypedValue);
  EXPECT_TRUE(typed.ok);
  EXPECT_EQ(typed.value, 0.1);
  EXPECT_EQ(typed.stop, 5u);
  const NumberRead<int> minus = ReadInt(" -12 ", kTypedValue);
  EXPECT_TRUE(minus.ok);
  EXPECT_EQ(minus.value, -12);
  // Refused for its value: 0, the stop at the number's first character.
  const NumberRead<int> big = ReadInt("  99999999999", kTypedValue);
  EXPECT_FALSE(big.ok);
  EXPECT_TRUE(big.out_of_range);
  EXPECT_EQ(big.value, 0);
  EXPECT_EQ(big.stop, 2u);
  // Refused for what follows: the stop after the number.
  const NumberRead<int> tail = ReadInt("  12a", kTypedValue);
  EXPECT_FALSE(tail.ok);
  EXPECT_FALSE(tail.out_of_range);
  EXPECT_EQ(tail.stop, 4u);
  // Taken beyond the range when the rules allow it, and told so.
  const NumberRead<int> clamped = ReadInt("-99999999999x", kLeadingNumber);
  EXPECT_TRUE(clamped.ok);
  EXPECT_TRUE(clamped.out_of_range);
  EXPECT_EQ(clamped.value, INT_MIN);
  int v = 0;
  EXPECT_FALSE(StrMidToIntChecked("99999999999", 0, v));
  EXPECT_EQ(v, INT_MAX);
  EXPECT_TRUE(StrMidToIntChecked("x", 0, v));
  EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace kvq::model
