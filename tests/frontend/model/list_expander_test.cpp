/*
 * Checks how a list expression is turned into elements, which error code results, and which
 * elements remain when expansion stops early. Each table row becomes a Case, which the
 * parameterized test feeds to a new expander; the resulting elements are flattened to one string
 * for comparison. The option for dash ranges is set before the expansion, and the results are read
 * afterwards. Two separate tests cover the error texts with out-of-range access, and expressions
 * that would produce huge lists or numbers.
 */
#include "model/list_expander.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvq::model {
namespace {

// Joins with single blanks and none at the ends. Element boundaries are lost, so a quoted element
// such as 'A B' reads like two, and a list holding one empty element gives the same text as an
// empty list.
std::string joined(const CListExpander& e) {
  std::string out;
  for (int i = 0; i < e.GetCount(); ++i) out += (i ? " " : "") + e.GetAt(i);
  return out;
}

struct Case {
  const char* expression;
  // Matters for dashes outside brackets: A1-A3 gives three elements when set and stays one literal
  // element when not. Bracket ranges such as Q[1-3] expand even when this is false.
  bool dash;
  bool ok;
  int error;           // iError after the expansion
  const char* values;  // the elements, blank-separated
};

// GoogleTest finds this overload through the namespace of Case, so it must stay beside the struct.
// Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.expression << '"'; }

class ListExpansion : public testing::TestWithParam<Case> {};

TEST_P(ListExpansion, GivesItsElements) {
  const Case& c = GetParam();
  CListExpander e;
  e.SetDashRanges(c.dash);
  // The checks are EXPECT rather than ASSERT, so a wrong return value still lets the error code
  // and elements be reported for the same row.
  EXPECT_EQ(e.Expand(c.expression), c.ok) << c.expression;
  EXPECT_EQ(e.iError, c.error) << c.expression;
  EXPECT_EQ(joined(e), c.values) << c.expression;
}

// Written width counts: Q[01-10,3] steps 1, 4, 7, 10 and keeps two digits, giving Q01 to Q10.
// ITEM1(1)ITEM10 stays unpadded, while the dash form I1-I10 pads to I01. A fractional increment
// switches integers to four decimals, as in 10(-1.5)7. A zero increment between plain numbers
// repeats the start, so 5(0)3 is 5 three times, but with a text prefix it is error 5. Bracket
// letters run per position, the last fastest: in AZ-BB the first takes A, B and the second Z, A,
// B, giving six elements.
INSTANTIATE_TEST_SUITE_P(
    Examples, ListExpansion,
    testing::Values(
        Case{"1(1)5, 9", false, true, 0, "1 2 3 4 5 9"},
        Case{"1 (1) 5", false, true, 0, "1 2 3 4 5"},
        Case{"1   (1)   5", false, true, 0, "1 2 3 4 5"},
        Case{"5(0)3", false, true, 0, "5 5 5"},
        Case{"0.5(0)3", false, true, 0, "0.5 0.5 0.5"},
        Case{"0.0000(0.500000)2.0000", false, true, 0, "0.0000 0.5000 1.0000 1.5000 2.0000"},
        Case{"2.0(-0.5)1.0", false, true, 0, "2.0000 1.5000 1.0000"},
        Case{"10(2)1", false, false, 1, ""},
        Case{"1(-2)10", false, false, 2, ""},
        Case{"1.0(-0.5)3.0", false, false, 2, ""},
        // A signed integer increment between integers keeps an integer range.
        Case{"10(-1)7", false, true, 0, "10 9 8 7"},
        Case{"10(-3)1", false, true, 0, "10 7 4 1"},
        Case{"10(-1.5)7", false, true, 0, "10.0000 8.5000 7.0000"},
        Case{"ITEM01(1)ITEM10", false, true, 0,
             "ITEM01 ITEM02 ITEM03 ITEM04 ITEM05 ITEM06 ITEM07 ITEM08 ITEM09 ITEM10"},
        Case{"ITEM1(1)ITEM10", false, true, 0,
             "ITEM1 ITEM2 ITEM3 ITEM4 ITEM5 ITEM6 ITEM7 ITEM8 ITEM9 ITEM10"},
        Case{"A1(3)A10", false, true, 0, "A1 A4 A7 A10"},
        Case{"ITEM1(1)ITEX10", false, false, 11, ""},
        Case{"A1(1)A5B", false, false, 12, ""},
        Case{"ITEM1()ITEM5", false, false, 5, ""},
        Case{"ITEM1(x)ITEM5", false, false, 13, ""},
        Case{"ITEM(1)ITEM5", false, false, 14, ""},
        Case{"ITEM1(1)ITEM", false, false, 15, ""},
        Case{"ITEM1(0)ITEM5", false, false, 5, ""},
        Case{"ITEM5(1)ITEM1", false, false, 1, ""},
        Case{"1(x)5", false, false, 13, ""},
        Case{"1.5(y)2.5", false, false, 13, ""},
        Case{"1(1)5)", false, false, 12, ""},  // the end value "5)" has a tail the start lacks
        Case{"Q[1-3]", false, true, 0, "Q1 Q2 Q3"},
        Case{"Q[01-10,3]", false, true, 0, "Q01 Q04 Q07 Q10"},
        Case{"Q[10-1,-3]", false, true, 0, "Q10 Q7 Q4 Q1"},
        Case{"ITEM[ABC]", false, true, 0, "ITEMA ITEMB ITEMC"},
        Case{"X[a,b]", false, true, 0, "Xa X, Xb"},
        Case{"X[]Y", false, true, 0, ""},
        Case{"Q[1-5", false, false, 6, ""},
        Case{"Q1-5]", false, false, 7, ""},
        Case{"Q(1", false, false, 8, ""},
        Case{"Q1)", false, false, 9, ""},
        Case{"Q[-5]", false, false, 3, ""},
        Case{"Q[A-]", false, false, 4, ""},
        Case{"Q[1-5,0]", false, false, 5, ""},
        Case{"Q[1-C]", false, false, 10, ""},
        Case{"I[1-2][A-B]", false, true, 0, "I1A I1B I2A I2B"},
        Case{"[A1-C3]", false, true, 0, "A1 A2 A3 B1 B2 B3 C1 C2 C3"},
        Case{"[C-A]", false, true, 0, "C B A"},
        Case{"[b-y]", false, true, 0, "b c d e f g h i j k l m n o p q r s t u v w x y"},
        Case{"[AZ-BB]", false, true, 0, "AZ AA AB BZ BA BB"},  // letters wrap within the alphabet
        Case{"[AB-C]", false, false, 10, ""},
        // A position that cannot reach its end character ends with an error.
        Case{"[A9-B1]", false, false, 10, ""},
        Case{"A1-A3", true, true, 0, "A1 A2 A3"},
        Case{"A1-A3", false, true, 0, "A1-A3"},
        Case{"ITEM09-ITEM12", true, true, 0, "ITEM09 ITEM10 ITEM11 ITEM12"},
        Case{"I1-I10", true, true, 0, "I01 I02 I03 I04 I05 I06 I07 I08 I09 I10"},
        Case{"X-Y1", true, true, 0, "X-Y1"},
        Case{"A-A", true, true, 0, "A-A"},
        Case{"-5, 2e3 -1.5", true, true, 0, "-5 2e3 -1.5"},
        Case{"'A B' C", false, true, 0, "'A B' C"},
        Case{"1\r\n2\t3\n4", false, true, 0, "1 2 3 4"},
        Case{"", true, true, 0, ""},
        Case{"   ", false, true, 0, ""},
        Case{"1, 2, X(1", false, false, 8, "1 2"}));  // elements before the failure stay

TEST(ListExpander, ErrorTextOfEveryCode) {
  // The position in this list is the error code, so entries must stay in code order, from 0 to 15.
  const std::vector<std::string> messages = {
      "No Error",
      "A positive increment encountered while looping from a higher starting value to a lower "
      "ending value.",
      "A negative increment encountered while looping from a lower starting value to a higher "
      "ending value.",
      "No starting value specified.",
      "No ending value specified.",
      "A non-optional incrementing value is needed.",
      "No matching ']'.",
      "No matching '['.",
      "No matching ')'.",
      "No matching '('.",
      "The starting and ending value must both be of the same type.",
      "The strings on the left of the start and end value does not match.",
      "The strings on the right of the start and end value does not match.",
      "A numeric increment is needed but not found.",
      "A numeric starting value is needed but not found.",
      "A numeric ending value is needed but not found.",
  };
  for (int code = 0; code < static_cast<int>(messages.size()); ++code)
    EXPECT_EQ(CListExpander::ErrorMessage(code), messages[static_cast<std::size_t>(code)]);

  CListExpander e;
  // The third term fails after A and B were stored, so indexes 0 and 1 stay readable and the
  // reported term is the failing one alone, not the whole expression.
  EXPECT_FALSE(e.Expand("A, B, Q[1-5"));
  std::string term, message;
  EXPECT_EQ(e.GetErrorText(term, message), 6);
  EXPECT_EQ(term, "Q[1-5");
  EXPECT_EQ(message, "No matching ']'.");
  EXPECT_EQ(e.GetAt(1), "B");
  // Index 2 is just past the two stored elements and -1 lies before them; both must yield an empty
  // string.
  EXPECT_EQ(e.GetAt(2), "");
  EXPECT_EQ(e.GetAt(-1), "");

  // A new expansion clears the error.
  EXPECT_TRUE(e.Expand("1"));
  // The same variables are passed again, so the old term Q[1-5 must be overwritten with an empty
  // string, not left in place.
  EXPECT_EQ(e.GetErrorText(term, message), 0);
  EXPECT_EQ(term, "");
}

TEST(ListExpander, RunawayListsStopWithAnError) {
  struct Runaway { const char* expression; int error; };
  // The first row would need two billion elements, the second about 10^12 steps, and the
  // six-letter range 26^6, or 308,915,776. The 99999999999 bounds exceed a 32-bit integer and are
  // reported as a bad start or end according to their side. A(0)1 fails on its start, which has no
  // digits, before the zero increment matters.
  const Runaway cases[] = {
      {"1(1)2000000000", CListExpander::kTooManyValues},
      {"0.0(1e-12)1.0", CListExpander::kTooManyValues},
      {"A(0)1", CListExpander::kNoNumericStart},
      {"[AAAAAA-ZZZZZZ]", CListExpander::kTooManyValues},
      {"1(1)99999999999", CListExpander::kNoNumericEnd},
      {"99999999999(1)1", CListExpander::kNoNumericStart},
  };
  for (const Runaway& c : cases) {
    CListExpander e;
    EXPECT_FALSE(e.Expand(c.expression)) << c.expression;
    EXPECT_EQ(e.iError, c.error) << c.expression;
    // Elements made before the failure may remain, so the count is bounded rather than expected to
    // be zero; reaching exactly the limit is allowed.
    EXPECT_LE(e.GetCount(), CListExpander::kMaxValues);
  }
}

}  // namespace
}  // namespace kvq::model
