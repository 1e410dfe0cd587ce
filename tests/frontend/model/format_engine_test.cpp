// The columns that the front end shows for the fields of a data format
// statement must be the ones the first phase reads them from: phase/common's
// layout engine reads records whose every column holds a different
// character with the same statement, and the characters it gets must be
// those of the front end's columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/layout.h"
#include "model/ui_services.h"
#include "model/var_format.h"

namespace kvq::model {
namespace {

char column_char(int column) { return static_cast<char>(40 + column); }

class SameRecords : public common::RecordSource {
 public:
  bool next_record(std::string& rec) override {
    if (++n_ > 3) return false;
    rec.clear();
    for (int c = 1; c <= 80; ++c) rec += column_char(c);
    return true;
  }

 private:
  int n_ = 0;
};

TEST(FormatColumns, AgreeWithThePhasesLayoutEngine) {
  const std::vector<std::string> statements = {
      "(5A1,2X,10A1)",
      "(5A1,T20,3A1,TL10,2A1,TR4,A1)",
      "(3A1,T2,2A1)",
      "(2(2A1,1X),3(A1,TR1))",
      "(4A1,TL10,2A1)",
      "(5A1/3A1,T10,2A1)",
      "(A1,2(A1,2(1X,A1)),T40,5A1)",
  };
  for (const std::string& s : statements) {
    CFormatParser parser;
    ASSERT_TRUE(parser.Parse(s)) << s;
    ASSERT_TRUE(common::layout_ok(s)) << s;
    std::string ours;
    std::vector<common::Target> targets;
    std::vector<std::string> cells;
    cells.reserve(parser.arrItems.size());
    for (const CFormatItem& item : parser.arrItems) {
      if (item.iKind == CFormatItem::kA) {
        for (int k = 0; k < item.iRepeat; ++k) ours += column_char(item.iStartColumn + k);
        cells.emplace_back(static_cast<std::size_t>(item.iRepeat), ' ');
        targets.push_back(common::Target::chars(cells.back().data(), 1, item.iRepeat));
      }
    }
    SameRecords src;
    ASSERT_TRUE(common::read_formatted(common::Layout(s), targets, src).ok()) << s;
    std::string theirs;
    for (const std::string& c : cells) theirs += c;
    EXPECT_EQ(ours, theirs) << s;
  }
}

// Every field of a one-record statement, whatever its edit, lies in the
// columns that the phases' own column analysis gives that value.
TEST(FormatColumns, EveryFieldAgreesWithThePhasesColumnAnalysis) {
  const std::vector<std::string> statements = {
      "(5A1,2X,I2,F6.3,40A1)",
      "(8A1,T20,2I3,TL10,F5.2,TR4,10A1)",
      "(A4,1X,I1,2F6.2,T50,E10.3,G8.2,20A1)",
      "(10A1,TL4,I2,TR3,I1,T2,3A2)",
  };
  for (const std::string& s : statements) {
    CFormatParser parser;
    ASSERT_TRUE(parser.Parse(s)) << s;
    int value = 0;
    for (const CFormatItem& item : parser.arrItems) {
      if (item.iKind == CFormatItem::kX || item.iKind == CFormatItem::kT ||
          item.iKind == CFormatItem::kTL || item.iKind == CFormatItem::kTR)
        continue;
      for (int k = 0; k < item.iRepeat; ++k, ++value) {
        const int first = item.iStartColumn + k * item.iWidth;
        EXPECT_EQ(common::layout_field_columns(s, value),
                  (common::FieldColumns{first, first + item.iWidth - 1}))
            << s << " value " << value;
      }
    }
    EXPECT_EQ(common::layout_field_columns(s, value), common::FieldColumns{}) << s;
  }
}

// Phase 1 reads a case as the Case ID characters, an external ability and
// its S.E. per subtest, the case weight and the responses, value after value.
// The fields the front end finds must lie in the columns of those values.
TEST(FormatColumns, ExternalAbilityFieldsAreThoseOfPhaseOne) {
  struct Case { const char* text; int nid, ntest, nvtest; bool weighted; };
  const Case cases[] = {
      {"(5A1,F6.3,F5.2,F6.3,F5.2,F4.1,20A1)", 5, 2, 0, true},
      {"(6A1,1X,4F5.2,T40,F3.1,T8,5A1)", 6, 2, 0, true},
      {"(3A1,F6.3,F5.2,F6.3,F5.2,F6.3,F5.2,10A1)", 3, 2, 1, false},
      {"(4A1,F5.2,F4.1,F5.2,F4.1,TR2,F3.0,12A1)", 4, 2, 0, true},
  };
  for (const Case& c : cases) {
    ScopedMessageRecorder rec;
    CVarFormat f;
    ASSERT_TRUE(f.Analyse(c.text, 1, 1, false, c.ntest, c.weighted, true, c.nvtest)) << c.text;
    EXPECT_TRUE(rec.boxes.empty()) << c.text;
    const int pairs = c.ntest + c.nvtest;
    EXPECT_EQ(common::layout_field_columns(c.text, c.nid),
              (common::FieldColumns{f.iExtAbilityStart, f.iExtAbilityEnd})) << c.text;
    EXPECT_EQ(common::layout_field_columns(c.text, c.nid + 1),
              (common::FieldColumns{f.iAbilitySEStart, f.iAbilitySEEnd})) << c.text;
    int next = c.nid + 2 * pairs;
    if (c.weighted) {
      EXPECT_EQ(common::layout_field_columns(c.text, next++),
                (common::FieldColumns{f.iWeightStart, f.iWeightEnd})) << c.text;
    }
    EXPECT_EQ(common::layout_field_columns(c.text, next).first, f.GetResponseStart(0)) << c.text;
  }
}

// The front end reads a statement more leniently in some ways and more
// strictly in others than the phases do; each side keeps what its users
// have seen so far.  The list says where they part.
bool front_end_accepts(const std::string& s) {
  CFormatParser parser;
  if (!parser.Parse(s)) return false;
  for (const CFormatItem& item : parser.arrItems)
    if (!item.bValid) return false;
  return true;
}

TEST(FormatStatements, WhereTheFrontEndAndThePhasesPart) {
  struct Case { const char* text; bool front_end, phases; };
  const Case cases[] = {
      {"(5A1,2X,40A1)", true, true},
      {"5A1,(40A1)", true, false},     // no opening parenthesis
      {"(B8,5A1)", true, false},       // B, O and Z edits
      {"(Z4,5A1)", true, false},
      {"(EN12.4,5A1)", true, false},   // EN and ES edits
      {"(T0,5A1)", true, false},       // T0 reads as column 1
      {"(D10,5A1)", false, true},      // D and E without decimals
      {"(E12,5A1)", false, true},
      {"(F2.5,5A1)", false, true},     // more decimals than columns
      {"(2HAB,5A1)", false, true},     // H texts
      {"(1PF8.3,5A1)", false, true},   // a scale factor joined to its edit
      {"(SP,I2,5A1)", false, true},    // SP and SS
      {"(5A1,2/,40A1)", false, true},  // a repeat count before "/"
      {"(6 0A1)", false, true},        // a number split by blanks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(front_end_accepts(c.text), c.front_end) << c.text;
    EXPECT_EQ(common::layout_ok(c.text), c.phases) << c.text;
  }
  // Both take F10.15; the front end takes the first digit after the point as
  // the number of decimals, the phases all of them.
  CFormatParser parser;
  ASSERT_TRUE(parser.Parse("(F10.15)"));
  EXPECT_EQ(parser.GetAt(0).iDecimals, 1);
  common::LayoutItemList items;
  common::LayoutParser<common::LayoutItemList>("(F10.15)", items).run();
  EXPECT_EQ(items.items[0].d, 15);
}

}  // namespace
}  // namespace kvq::model
