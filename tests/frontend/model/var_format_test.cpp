/*
 * Checks the reading of Fortran-style format strings at three levels: a single descriptor, a whole
 * format with its groups unrolled and columns assigned, and the fields of a case record found in
 * it. Analyse takes the descriptors in order and gives them to the case ID, form number, group
 * number, external ability with its S.E., case weight and responses, leaving out fields the job
 * does not have. Columns count from 1 and a start of 0 means the field was not found. A misused
 * descriptor shows a message box yet Analyse still returns true, so the tests check the return
 * value, the boxes and the fields.
 */
#include "model/var_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ui_services.h"

namespace kvq::model {
namespace {

TEST(FormatItem, ParsesDescriptors) {
  struct Case {
    const char* text;
    bool valid;
    int kind, repeat, width, decimals, exponent;
  };
  // In the numeric columns -1 stands for a part that was not given. A missing repeat is 1, and a
  // bare A is valid with width 0. Descriptors that take no width, such as X, S, P or the slash,
  // report 1, so "2X" is repeat 2 of width 1. Letters may be in either case.
  const Case cases[] = {
      {"40A1", true, CFormatItem::kA, 40, 1, -1, -1},
      {"A", true, CFormatItem::kA, 1, 0, -1, -1},
      {"a8", true, CFormatItem::kA, 1, 8, -1, -1},
      {"I5", true, CFormatItem::kI, 1, 5, -1, -1},
      {"I5.3", true, CFormatItem::kI, 1, 5, 3, -1},
      {"I", false, CFormatItem::kI, 1, -1, -1, -1},
      {"F5.2", true, CFormatItem::kF, 1, 5, 2, -1},
      {"F10.15", true, CFormatItem::kF, 1, 10, 1, -1},  // only the first decimal digit is d
      {"F2.5", false, CFormatItem::kF, 1, 2, 5, -1},    // d above w
      {"F5.", false, CFormatItem::kF, 1, 5, -1, -1},
      {"D10", false, CFormatItem::kD, 1, 10, -1, -1},   // D needs its point
      {"D10.3", true, CFormatItem::kD, 1, 10, 3, -1},
      {"E12.4E3", true, CFormatItem::kE, 1, 12, 4, 3},
      {"E12.4", true, CFormatItem::kE, 1, 12, 4, -1},
      {"E12", false, CFormatItem::kE, 1, 12, -1, -1},
      {"EN12.4", true, CFormatItem::kEN, 1, 12, 4, -1},
      {"ES12.4E2", true, CFormatItem::kES, 1, 12, 4, 2},
      {"G9.2", true, CFormatItem::kG, 1, 9, 2, -1},
      {"2L3", true, CFormatItem::kL, 2, 3, -1, -1},
      {"L3.1", false, CFormatItem::kL, 1, 3, -1, -1},
      {"B8", true, CFormatItem::kB, 1, 8, -1, -1},
      {"BN", true, CFormatItem::kBN, 1, 1, -1, -1},
      {"BZ", true, CFormatItem::kBZ, 1, 1, -1, -1},
      {"O6", true, CFormatItem::kO, 1, 6, -1, -1},
      {"Z4", true, CFormatItem::kZ, 1, 4, -1, -1},
      {"T20", true, CFormatItem::kT, 1, 20, -1, -1},
      {"T", false, CFormatItem::kT, 1, -1, -1, -1},
      {"TL3", true, CFormatItem::kTL, 1, 3, -1, -1},
      {"tr4", true, CFormatItem::kTR, 1, 4, -1, -1},
      {"2X", true, CFormatItem::kX, 2, 1, -1, -1},
      {"X2", false, CFormatItem::kX, 1, 1, -1, -1},
      {"S", true, CFormatItem::kS, 1, 1, -1, -1},
      {"2P", true, CFormatItem::kP, 2, 1, -1, -1},
      {":", true, CFormatItem::kColon, 1, 1, -1, -1},
      {"/", true, CFormatItem::kSlash, 1, 1, -1, -1},
      {"Q5", false, CFormatItem::kNone, 1, -1, -1, -1},
      {"5", false, CFormatItem::kNone, 5, -1, -1, -1},
      {"", false, CFormatItem::kNone, 1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    CFormatItem item;
    EXPECT_EQ(item.Parse(c.text), c.valid) << c.text;
    EXPECT_EQ(item.bValid, c.valid) << c.text;
    EXPECT_EQ(item.iKind, c.kind) << c.text;
    EXPECT_EQ(item.iRepeat, c.repeat) << c.text;
    // Kind and repeat are compared for refused texts too, as "5" shows with repeat 5 and no kind.
    // The remaining parts are compared only for accepted ones, so those numbers in the refused
    // rows have no effect.
    if (c.valid) {
      EXPECT_EQ(item.iWidth, c.width) << c.text;
      EXPECT_EQ(item.iDecimals, c.decimals) << c.text;
      EXPECT_EQ(item.iExponent, c.exponent) << c.text;
    }
  }
  CFormatItem literal;
  EXPECT_TRUE(literal.Parse("'AB CD'"));
  EXPECT_EQ(literal.iKind, CFormatItem::kLiteral);
  // The opening quote is dropped from the stored text but the closing one stays.
  EXPECT_EQ(literal.strText, "AB CD'");
}

// "kind@column" for every descriptor of the list.
std::string layout_of(const CFormatParser& p) {
  std::string out;
  for (const CFormatItem& item : p.arrItems) {
    if (!out.empty()) out += ' ';
    out += std::to_string(item.iKind) + "@" + std::to_string(item.iStartColumn);
  }
  return out;
}

TEST(FormatParser, UnrollsGroupsAndAssignsColumns) {
  struct Case { const char* text; bool ok; const char* layout; };
  // The layouts use the numeric values of the kinds, for example 12 for A and 16 for X, so
  // renumbering the constants breaks these strings. In the first row 5A1 fills columns 1 to 5, 2X
  // fills 6 and 7, and 40A1 starts at 8. Tabs and slashes are listed at the column where they are
  // met and move only what follows: TL4 met at 11 sends the next field to 7, and a slash goes back
  // to 1. A quoted literal takes no columns.
  const Case cases[] = {
      {"(5A1,2X,40A1)", true, "12@1 16@6 12@8"},
      {"2(3A1,1X)", true, "12@1 16@4 12@5 16@8"},
      {"(5A1,T10,I2,T20,20A1)", true, "12@1 13@6 1@10 13@12 12@20"},
      {"(5A1,I1/40A1)", true, "12@1 1@6 24@7 12@1"},
      {"(10A1,TL4,I2,TR3,I1)", true, "12@1 14@11 1@7 15@9 1@12"},
      {"(A,5A1)", true, "12@1 12@1"},  // A without a width takes no columns
      {"(5A1,2(I2,2(A1)))", true, "12@1 1@6 12@8 12@9 1@10 12@12 12@13"},
      {"5A1,(40A1)", true, "12@1 12@6"},
      {"(5A1,40A1);", true, "12@1 12@6"},
      {"  (5A1)  ", true, "12@1"},
      {"('A,B',2X,I1)", true, "26@1 16@1 1@3"},
      {"(3X,Q1,I2)", true, "16@1 0@0 1@4"},  // an invalid descriptor gets no column
      {"", true, ""},
      {"5A1,40A1", false, ""},
      {"5A1,40A1)", false, ""},
      {"((5A1)", false, ""},
      {"(5A1,x(2A1))", false, ""},
  };
  for (const Case& c : cases) {
    CFormatParser p;
    EXPECT_EQ(p.Parse(c.text), c.ok) << c.text;
    // The descriptors of a refused format are not looked at, so the empty layout in those rows is
    // only a filler.
    if (c.ok) {
      EXPECT_EQ(layout_of(p), c.layout) << c.text;
    }
  }
}

TEST(FormatParser, RunawayGroupsAreRefused) {
  CFormatParser p;
  // Unrolled, this would be about ten thousand million descriptors. A huge repeat of an empty
  // group is accepted because it yields none, while a repeat count beyond the range of int is
  // refused even on a single group.
  EXPECT_FALSE(p.Parse("(99999(99999(5A1)))"));
  EXPECT_TRUE(p.Parse("(999999999())"));
  EXPECT_EQ(p.GetCount(), 0);
  EXPECT_FALSE(p.Parse("(99999999999(A1))"));
}

struct Job {
  int nform = 1, ngroup = 1;
  bool personal = false;
  int ntest = 1;
  bool weighted = false, external = false;
};

TEST(VarFormat, AnalysesTheFieldsOfACase) {
  ScopedMessageRecorder rec;
  CVarFormat f;
  // The arguments after the text are the numbers of forms and groups, whether each test has its
  // own group number, the number of tests, and whether weights and external ability are present.
  // With none of these wanted, the responses follow the case ID directly: 5A1 is 1 to 5, 2X skips
  // 6 and 7, and 40A1 is 8 to 47.
  ASSERT_TRUE(f.Analyse("(5A1,2X,40A1)", 1, 1, false, 1, false, false));
  EXPECT_EQ(f.iCaseIDStart, 1);
  EXPECT_EQ(f.iCaseIDEnd, 5);
  EXPECT_EQ(f.iNRecords, 1);
  EXPECT_EQ(f.GetResponseStart(0), 8);
  EXPECT_EQ(f.GetResponseEnd(0), 47);
  EXPECT_EQ(f.GetResponseWidth(0), 40);
  EXPECT_EQ(f.GetMaxResponseWidth(), 40);

  // The "/" after the state reached the response string moves to record 1.
  f.Clear();
  ASSERT_TRUE(f.Analyse("(5A1,I1/40A1)", 1, 2, false, 1, false, false));
  EXPECT_EQ(f.GetGroupStart(0), 6);
  EXPECT_EQ(f.GetGroupEnd(0), 6);
  EXPECT_EQ(f.iNRecords, 2);
  // Responses are indexed by record from 0. The first record has none, so its start and width stay
  // 0 while record 1 holds columns 1 to 40.
  EXPECT_EQ(f.GetResponseStart(0), 0);
  EXPECT_EQ(f.GetResponseStart(1), 1);
  EXPECT_EQ(f.GetResponseEnd(1), 40);
  EXPECT_EQ(f.GetResponseWidth(0), 0);

  // A "/" before the response string does not count as a response record.
  f.Clear();
  ASSERT_TRUE(f.Analyse("(5A1/I1,40A1)", 1, 2, false, 1, false, false));
  EXPECT_EQ(f.iNRecords, 2);
  // The slash restarts the columns: I1 is column 1 of the second record and the responses run from
  // 2 to 41. They are stored at index 0 although the case has two records.
  EXPECT_EQ(f.GetResponseStart(0), 2);
  EXPECT_EQ(f.GetResponseEnd(0), 41);
  EXPECT_EQ(f.GetResponseStart(1), 0);

  f.Clear();
  ASSERT_TRUE(f.Analyse("(5A1,T10,I2,T20,20A1)", 1, 3, false, 1, false, false));
  // GetStart and GetEnd give the group field. It follows the tab to 10 and ends at 11, whatever
  // column the case ID ended at.
  EXPECT_EQ(f.GetStart(0), 10);
  EXPECT_EQ(f.GetEnd(0), 11);
  EXPECT_EQ(f.GetResponseStart(0), 20);
  EXPECT_EQ(f.GetResponseEnd(0), 39);

  // Form number, one group number per test, weight, and a response string
  // over two descriptors.
  f.Clear();
  // Three tests with their own groups use up 2I2, I1 and I1 in turn. After the 4 columns of the
  // case ID and the form number in 5, these take 6 to 9, 10 and 11, and the weight takes 12 to 16.
  ASSERT_TRUE(f.Analyse("(4A1,I1,2I2,I1,I1,F5.3,10A1,1X,10A1)", 2, 2, true, 3, true, false));
  EXPECT_EQ(f.iFormStart, 5);
  EXPECT_EQ(f.iFormEnd, 5);
  EXPECT_EQ(f.GetGroupStart(0), 6);
  EXPECT_EQ(f.GetGroupEnd(0), 9);  // 2I2: one descriptor spanning both repeats
  EXPECT_EQ(f.GetGroupStart(1), 10);
  EXPECT_EQ(f.GetGroupStart(2), 11);
  EXPECT_EQ(f.GetGroupEnd(2), 11);
  EXPECT_EQ(f.iWeightStart, 12);
  EXPECT_EQ(f.iWeightEnd, 16);
  EXPECT_EQ(f.iWeightDecimals, 3);
  EXPECT_EQ(f.GetResponseStart(0), 17);
  // The response field runs from the first descriptor to the last: 17 to 26, the skipped column
  // 27, then 28 to 37.
  EXPECT_EQ(f.GetResponseEnd(0), 37);
  EXPECT_TRUE(rec.boxes.empty());
}

TEST(VarFormat, CaseWeightAndMessages) {
  ScopedMessageRecorder rec;
  CVarFormat f;
  ASSERT_TRUE(f.Analyse("(5A1,F5.2,40A1)", 1, 1, false, 1, true, false));
  EXPECT_EQ(f.iWeightStart, 6);
  EXPECT_EQ(f.iWeightEnd, 10);
  EXPECT_EQ(f.iWeightDecimals, 2);
  EXPECT_EQ(f.GetResponseStart(0), 11);
  EXPECT_TRUE(rec.boxes.empty());

  // A weight written as I5 is passed over; the state stays at Case Weight.
  f.Clear();
  // The A descriptor then arrives while a weight is still expected. That brings up the message and
  // leaves the responses unset, but it does not make Analyse fail.
  ASSERT_TRUE(f.Analyse("(5A1,I5,40A1)", 1, 1, false, 1, true, false));
  EXPECT_EQ(f.iWeightStart, 0);
  EXPECT_EQ(f.GetResponseStart(0), 0);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Improper Use of Descriptor");
  EXPECT_EQ(rec.boxes[0].text,
            "Cannot read Case Weight with the descriptor A.\nThe 40A1 descriptor is used to read "
            "\nthe Case ID and Response String only.\n\n");

  // The recorder is emptied before each further case so that the count of 1 belongs to that call
  // alone.
  rec.clear();
  f.Clear();
  // Unbalanced parentheses make the format unreadable as a whole, which does make Analyse return
  // false and quotes the text in the box.
  EXPECT_FALSE(f.Analyse("((5A1)", 1, 1, false, 1, false, false));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Error In Format String");
  EXPECT_EQ(rec.boxes[0].text, "Error encountered while parsing the format string:\n   \"((5A1)\"");

  rec.clear();
  f.Clear();
  // The format can be split, but Q3 is no descriptor. Analysis stops there with false, after the
  // case ID has already been stored.
  EXPECT_FALSE(f.Analyse("(5A1,Q3,40A1)", 1, 1, false, 1, false, false));
  EXPECT_EQ(f.iCaseIDEnd, 5);  // what was assigned before stays
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Format Descriptor Error");
  EXPECT_EQ(rec.boxes[0].text, "Error in the format descriptor");

  // An A descriptor where the external ability is expected is refused.
  rec.clear();
  f.Clear();
  ASSERT_TRUE(f.Analyse("(5A1,40A1)", 1, 1, false, 1, false, true));
  EXPECT_EQ(f.GetResponseStart(0), 0);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text,
            "Cannot read External Ability with the descriptor A.\nThe 40A1 descriptor is used to "
            "read \nthe Case ID and Response String only.\n\n");
}

// External ability and its S.E. are real fields read before the case weight,
// as phase 1 reads a case; the responses follow them.
TEST(VarFormat, ExternalAbilityFieldsInPhaseOneOrder) {
  ScopedMessageRecorder rec;
  CVarFormat f;
  ASSERT_TRUE(f.Analyse("(5A1,F6.3,F5.2,40A1)", 1, 1, false, 1, false, true));
  // Each field starts where the one before it ended: ability 6 to 11, S.E. 12 to 16, responses 17
  // to 56.
  EXPECT_EQ(f.iExtAbilityStart, 6);
  EXPECT_EQ(f.iExtAbilityEnd, 11);
  EXPECT_EQ(f.iExtAbilityDecimals, 3);
  EXPECT_EQ(f.iAbilitySEStart, 12);
  EXPECT_EQ(f.iAbilitySEEnd, 16);
  EXPECT_EQ(f.iAbilitySEDecimals, 2);
  EXPECT_EQ(f.GetResponseStart(0), 17);
  EXPECT_EQ(f.GetResponseEnd(0), 56);

  // With weights too: ability, S.E., then weight; positions by tabs.
  f.Clear();
  // The order of the descriptors decides which field is which, not their columns: the weight is
  // read third although it lies at 10 to 12, ahead of both ability fields.
  ASSERT_TRUE(f.Analyse("(5A1,T20,F6.3,T30,F4.1,T10,F3.0,T40,10A1)", 1, 1, false, 1, true, true));
  EXPECT_EQ(f.iExtAbilityStart, 20);
  EXPECT_EQ(f.iAbilitySEStart, 30);
  EXPECT_EQ(f.iAbilitySEEnd, 33);
  EXPECT_EQ(f.iAbilitySEDecimals, 1);
  EXPECT_EQ(f.iWeightStart, 10);
  EXPECT_EQ(f.iWeightEnd, 12);
  EXPECT_EQ(f.iWeightDecimals, 0);
  EXPECT_EQ(f.GetResponseStart(0), 40);

  // A repeat count gives both fields; whole-number descriptors are taken too.
  f.Clear();
  // Here the repeats are separate fields, 6 to 10 and 11 to 15, unlike a repeated group number,
  // which is kept as one span.
  ASSERT_TRUE(f.Analyse("(5A1,2F5.2,20A1)", 1, 1, false, 1, false, true));
  EXPECT_EQ(f.iExtAbilityStart, 6);
  EXPECT_EQ(f.iAbilitySEStart, 11);
  EXPECT_EQ(f.iAbilitySEEnd, 15);
  EXPECT_EQ(f.GetResponseStart(0), 16);
  f.Clear();
  ASSERT_TRUE(f.Analyse("(5A1,I2,I2,20A1)", 1, 1, false, 1, false, true));
  EXPECT_EQ(f.iExtAbilityDecimals, 0);
  EXPECT_EQ(f.iAbilitySEStart, 8);
  EXPECT_EQ(f.GetResponseStart(0), 10);
  EXPECT_TRUE(rec.boxes.empty());
}

// Phase 1 reads a pair of external ability and S.E. for every subtest, main
// and variant; the first pair is kept, and the case weight and the responses
// come after the last pair.
TEST(VarFormat, ExternalAbilityPairOfEverySubtest) {
  struct Case {
    const char* text;
    int ntest, nvtest;
    bool weighted;
    int ability_end, se_start;  // the first pair's
    int weight_start, weight_end, response_start, response_end;
  };
  // In the first row two subtests need two pairs: 6 to 11 with 12 to 16, then 17 to 22 with 23 to
  // 27. The weight therefore starts at 28 and the responses at 32. In the third row 4F5.2 covers
  // both pairs in columns 6 to 25. Zeros in the weight columns mean that no weight is read.
  const Case cases[] = {
      {"(5A1,F6.3,F5.2,F6.3,F5.2,F4.1,20A1)", 2, 0, true, 11, 12, 28, 31, 32, 51},
      {"(5A1,F6.3,F5.2,F6.3,F5.2,20A1)", 2, 0, false, 11, 12, 0, 0, 28, 47},
      {"(5A1,4F5.2,F3.0,10A1)", 2, 0, true, 10, 11, 26, 28, 29, 38},  // one repeat for both
      {"(5A1,F6.3,F5.2,2F5.1,T40,F3.1,T1,10A1)", 2, 0, true, 11, 12, 40, 42, 1, 10},
      {"(5A1,F6.3,F5.2,F6.3,F5.2,F6.3,F5.2,20A1)", 3, 0, false, 11, 12, 0, 0, 39, 58},
      {"(5A1,F6.3,F5.2,F6.3,F5.2,F4.1,20A1)", 1, 1, true, 11, 12, 28, 31, 32, 51},  // a variant test
      {"(5A1,F6.3,F5.2,F4.1,20A1)", 1, 0, true, 11, 12, 17, 20, 21, 40},
  };
  for (const Case& c : cases) {
    ScopedMessageRecorder rec;
    CVarFormat f;
    ASSERT_TRUE(f.Analyse(c.text, 1, 1, false, c.ntest, c.weighted, true, c.nvtest)) << c.text;
    // The start of the first ability and the decimals of its S.E. are the same in all rows, so
    // they are written here and not in the table. A new row has to keep to them.
    EXPECT_EQ(f.iExtAbilityStart, 6) << c.text;
    EXPECT_EQ(f.iExtAbilityEnd, c.ability_end) << c.text;
    EXPECT_EQ(f.iAbilitySEStart, c.se_start) << c.text;
    EXPECT_EQ(f.iAbilitySEDecimals, 2) << c.text;
    EXPECT_EQ(f.iWeightStart, c.weight_start) << c.text;
    EXPECT_EQ(f.iWeightEnd, c.weight_end) << c.text;
    EXPECT_EQ(f.GetResponseStart(0), c.response_start) << c.text;
    EXPECT_EQ(f.GetResponseEnd(0), c.response_end) << c.text;
    EXPECT_TRUE(rec.boxes.empty()) << c.text;
  }
  // Main and variant subtests are added, 3 + 2 = 5, and the result is never below 1 for the counts
  // checked here.
  EXPECT_EQ(CVarFormat::ExternalAbilityPairs(3, 2), 5);
  EXPECT_EQ(CVarFormat::ExternalAbilityPairs(0, 0), 1);

  // Too few pairs: the responses are taken for the second subtest's ability.
  ScopedMessageRecorder rec;
  CVarFormat f;
  // Two subtests need two pairs but the format has one, so 20A1 arrives where an ability is
  // expected. As with the weight above, the box is shown and Analyse still returns true.
  ASSERT_TRUE(f.Analyse("(5A1,F6.3,F5.2,20A1)", 1, 1, false, 2, false, true));
  EXPECT_EQ(f.GetResponseStart(0), 0);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Improper Use of Descriptor");
}

TEST(VarFormat, FieldStatesAndNames) {
  // The position in the list is the number of the state. The weight is listed ahead of the
  // external ability although it is read after it, so the numbers do not give the reading order.
  // State 7 has no field name.
  const std::vector<std::string> names = {"Case ID",          "Form Number",  "Group Number",
                                          "Case Weight",      "External Ability",
                                          "Ability S.E.",     "Response String", "Unknown"};
  for (int s = 0; s < 8; ++s) EXPECT_EQ(CVarFormat::GetFieldName(s), names[static_cast<std::size_t>(s)]);

  // NextFieldState changes the state it is given, so the lambda works on its own copy and returns
  // it, which lets each step be checked by itself.
  auto next = [](int state, int nform, int ngroup, bool weight, bool external) {
    CVarFormat::NextFieldState(state, nform, ngroup, weight, external);
    return state;
  };
  using F = CVarFormat;
  // From the case ID the next state is the first field the job has, in the order form, group,
  // ability, weight, responses. One form or one group means that number is not read.
  EXPECT_EQ(next(F::kCaseID, 2, 2, true, true), F::kFormNumber);
  EXPECT_EQ(next(F::kCaseID, 1, 2, true, true), F::kGroupNumber);
  EXPECT_EQ(next(F::kCaseID, 1, 1, true, true), F::kExternalAbility);
  EXPECT_EQ(next(F::kCaseID, 1, 1, true, false), F::kCaseWeight);
  EXPECT_EQ(next(F::kCaseID, 1, 1, false, true), F::kExternalAbility);
  EXPECT_EQ(next(F::kCaseID, 1, 1, false, false), F::kResponseString);
  EXPECT_EQ(next(F::kFormNumber, 2, 1, false, false), F::kResponseString);
  EXPECT_EQ(next(F::kGroupNumber, 2, 2, false, true), F::kExternalAbility);
  EXPECT_EQ(next(F::kCaseWeight, 1, 1, true, false), F::kResponseString);
  // The S.E. always follows the ability in these steps, whether or not a weight comes after it.
  EXPECT_EQ(next(F::kExternalAbility, 1, 1, true, true), F::kAbilitySE);
  EXPECT_EQ(next(F::kAbilitySE, 1, 1, true, true), F::kCaseWeight);
  EXPECT_EQ(next(F::kAbilitySE, 1, 1, false, true), F::kResponseString);
  EXPECT_EQ(next(F::kResponseString, 1, 1, true, true), F::kEnd);
}

TEST(VarFormat, Sizes) {
  CVarFormat f;
  // The state of a new object: 2 decimals for the weight, and -1 as the widest response while no
  // record has one.
  EXPECT_EQ(f.iWeightDecimals, 2);
  EXPECT_EQ(f.GetMaxResponseWidth(), -1);
  f.SetNForms(3);
  // The number of forms sizes the group fields but leaves the response records at one.
  EXPECT_EQ(f.arrGroupStart.size(), 3u);
  EXPECT_EQ(f.arrResponseStart.size(), 1u);
  f.SetResponseStart(0, 5);
  f.SetResponseEnd(0, 9);
  // Growing keeps what is already set and gives the new records a start of 0.
  f.SetNRecords(3);
  EXPECT_EQ(f.GetResponseStart(0), 5);
  // Both ends count: 9 - 5 + 1 = 5.
  EXPECT_EQ(f.GetResponseWidth(0), 5);
  EXPECT_EQ(f.GetResponseStart(2), 0);
  f.SetResponseStart(2, 1);
  f.SetResponseEnd(2, 30);
  EXPECT_EQ(f.GetMaxResponseWidth(), 30);
  // Dropping records drops their widths too, so the maximum falls from 30 back to the 5 of the
  // first record.
  f.SetNRecords(1);
  EXPECT_EQ(f.GetMaxResponseWidth(), 5);
  // The number of tests now sets the size of the group fields, bringing it from 3 to 2. SetStart
  // writes the same field that GetGroupStart reads.
  f.SetNTest(2);
  f.SetStart(1, 7);
  EXPECT_EQ(f.GetGroupStart(1), 7);
  EXPECT_EQ(f.GetGroupStart(5), 0);  // beyond the tests: 0, and setting it does nothing
  f.SetStart(5, 1);
  // The call with index 5 must not have enlarged the array either.
  EXPECT_EQ(f.arrGroupStart.size(), 2u);
}

}  // namespace
}  // namespace kvq::model
