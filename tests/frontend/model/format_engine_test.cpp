// The columns that the front end shows for the fields of a data format
// statement must be the ones the first phase reads them from: phase/common's
// layout engine reads records whose every column holds a different
// character with the same statement, and the characters it gets must be
// those of the front end's columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/layout.h"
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

}  // namespace
}  // namespace kvq::model
