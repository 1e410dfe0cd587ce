// The layout engine: errors in layout texts, what only our engine does
// (lines continued across writes, values of another kind given to an edit),
// and reads that report bad fields.  The agreement with the Fortran runtime
// is checked in layout_oracle_test.cpp.
#include "common/text/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "common/text/report.h"

namespace kvq::common {
namespace {

struct Lines : LineSink {
  std::vector<std::string> lines;
  void put_line(std::string_view l) override { lines.emplace_back(l); }
};

struct Records : RecordSource {
  std::vector<std::string> recs;
  std::size_t next = 0;
  explicit Records(std::vector<std::string> r) : recs(std::move(r)) {}
  bool next_record(std::string& rec) override {
    if (next >= recs.size()) return false;
    rec = recs[next++];
    return true;
  }
};

using V = std::vector<std::string>;

struct MalformedCase {
  const char* text;
  std::size_t offset;
};
const MalformedCase kMalformed[] = {
    {"I5)", 0},        // no opening parenthesis
    {"  (I5", 5},      // runs out before ')'
    {"(I5,,I3)", 4},   // empty item
    {"(I5,)", 4},      // a comma before ')'
    {"(Q5)", 1},       // unknown edit
    {"(F)", 2},        // width missing
    {"(1X,'abc)", 4},  // text not closed
    {"(2'ab')", 1},    // repeat before text
    {"(0I3)", 1},      // zero repeat
    {"(I3,T0)", 4},    // T needs a column
    {"(E10.3E0)", 7},  // exponent digits
    {"(I300)", 2},     // numeric width too large
    {"(-2I3)", 1},     // a sign that is not a scale factor
    {"(A0)", 2},       // A of no width
};

TEST(LayoutText, MalformedLayoutsGiveTheirOffset) {
  for (const auto& c : kMalformed) {
    try {
      Layout l(c.text);
      ADD_FAILURE() << c.text << " compiled";
    } catch (const LayoutError& e) {
      EXPECT_EQ(e.offset, c.offset) << c.text << ": " << e.what();
    }
  }
  std::string deep(40, '(');
  deep += "I1" + std::string(40, ')');
  EXPECT_THROW(Layout{deep}, LayoutError);
}

// Layout literals are checked while the program is compiled.
static_assert(layout_ok("(1X,A8,1X,4(F8.3,1X))"));
static_assert(layout_ok("(/,1X,'---> FIND WARNING:',I5,2X,'it''s')"));
static_assert(layout_ok("(1PE12.4,T20,G10.3E2,2(/),:,$)"));
// A text built at run time reaches a layout only when named as such.
static_assert(!std::is_convertible_v<std::string, LayoutText>);
static_assert(std::is_convertible_v<RuntimeLayout, LayoutText>);

TEST(LayoutText, CheckerAgreesWithCompiler) {
  for (const char* text : {"(I5", "(F)", "(2'ab')", "(1X,I3)", "(3(A1,:))", "(E10.3E0)"}) {
    bool compiles = true;
    try {
      Layout l(text);
    } catch (const LayoutError&) {
      compiles = false;
    }
    EXPECT_EQ(layout_ok(text), compiles) << text;
  }
}

TEST(LayoutText, AcceptedForms) {
  // blanks, lower case, missing commas, text after the closing parenthesis,
  // a statement split over records
  EXPECT_EQ(format_lines(" ( 1x , i3 , f6.2 )   trailing", {5, 1.5}), V{"   5  1.50"});
  EXPECT_EQ(format_lines("(1X'A'I2/'B')", {7}), V({" A 7", "B"}));
  EXPECT_EQ(format_lines(
                "(5A1,1X,                                          2F5.                                 1)",
                {"a", "b", "c", "d", "e", 1.0, 2.0}),
            V{"abcde   1.0  2.0"});
  // a number split over two records of a data format statement
  const std::string statement = std::string("(5A1,1X,6").append(71, ' ') + "0A1)" + std::string(76, ' ');
  EXPECT_NO_THROW(Layout{statement});
  std::vector<char> cells(65);
  Records src({"ABCDE " + std::string(60, '1')});
  const Target t[] = {Target::chars(cells.data(), 1, 65)};
  ASSERT_TRUE(read_formatted(Layout::get(runtime_layout(statement)), t, src).ok());
  EXPECT_EQ(std::string(cells.data(), 65), "ABCDE" + std::string(60, '1'));
}

TEST(LayoutText, CacheGivesOneCompiledLayoutPerText) {
  const Layout& a = Layout::get("(1X,I5)");
  const Layout& b = Layout::get(runtime_layout(std::string("(1X,") + "I5)"));
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a.text(), "(1X,I5)");
  EXPECT_THROW(Layout::get(runtime_layout("(1X,I5")), LayoutError);
  EXPECT_THROW(Layout::get(runtime_layout("(1X,I5")), LayoutError);  // a failure is not cached
}

// A text that exists only at run time (a user's format, a text put
// together) is checked when it is first used, and says where it is wrong,
// through the cache and through a write alike.
TEST(LayoutText, RunTimeTextsReportTheirOffsetOnFirstUse) {
  for (const auto& c : kMalformed) {
    const std::string text = c.text;
    for (int attempt = 0; attempt < 2; ++attempt) {  // nothing cached by the first
      try {
        (void)Layout::get(runtime_layout(text));
        ADD_FAILURE() << text << " compiled";
      } catch (const LayoutError& e) {
        EXPECT_EQ(e.offset, c.offset) << text << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("at position " + std::to_string(c.offset + 1)),
                  std::string::npos)
            << e.what();
      }
    }
    try {
      (void)format_lines(runtime_layout(text), {1});
      ADD_FAILURE() << text << " wrote";
    } catch (const LayoutError& e) {
      EXPECT_EQ(e.offset, c.offset) << text;
    }
  }
}

TEST(LayoutWrite, ValuesOfAnotherKindAreConverted) {
  // Fortran stops on these; we write what the value means.
  EXPECT_EQ(format_lines("(I5,I5,I3)", {2.6, -2.5f, 1e30}), V{"    3   -3***"});
  const std::vector<int> counts(12);
  EXPECT_EQ(format_lines("(I4,I4)", {counts.size(), 7u}), V{"  12   7"});
  EXPECT_EQ(format_lines("(F6.2,E10.3)", {3, -12}), V{"  3.00-0.120E+02"});
  EXPECT_EQ(format_lines("(I3,F4.1,L2)", {"ab", "cd", 3.0}), V{"*********"});
  EXPECT_EQ(format_lines("(L2,L2)", {1, 2}), V{" T F"});
  // a 4-character word held in an integer prints as its text
  std::int32_t word;
  std::memcpy(&word, "WXYZ", 4);
  EXPECT_EQ(format_lines("(A4,1X,A2)", {word, word}), V{"WXYZ WX"});
}

// The F edit writes a small negative value as a signed zero, as Fortran
// does; a listing's moment of about -1e-17 goes through
// rounded_zero_unsigned first and shows as zero.
TEST(LayoutWrite, AValueRoundingToZeroShowsNoSignWhenTakenUnsigned) {
  EXPECT_EQ(format_lines("(F12.5)", {-1.0e-17}), V{"    -0.00000"});
  const struct {
    double v;
    int decimals;  // F12.5 or F12.4
    const char* shown;
  } cases[] = {
      {-1.0e-17, 5, "     0.00000"}, {-0.0, 5, "     0.00000"},   {-0.0000049, 5, "     0.00000"},
      {-0.0000051, 5, "    -0.00001"}, {-0.00004, 4, "      0.0000"}, {-0.3, 5, "    -0.30000"},
      {2.0e-17, 5, "     0.00000"},
  };
  for (const auto& c : cases) {
    const double v = rounded_zero_unsigned(c.v, c.decimals);
    EXPECT_EQ(c.decimals == 5 ? format_lines("(F12.5)", {v}) : format_lines("(F12.4)", {v}), V{c.shown}) << c.v;
  }
}

TEST(LayoutWrite, OverflowingFieldsAreCounted) {
  const Layout& l = Layout::get("(1X,A8,2F6.2,I3,E9.2)");
  EXPECT_EQ(overflowing_fields(l, std::vector<Arg>{"NAME", 1.5, -99.99, 999, 1e99}), 0);
  // 1e100 still fits E9.2 as " 0.10+101"
  EXPECT_EQ(overflowing_fields(l, std::vector<Arg>{"NAME", 1000.0, -100.0, 1000, 1e100}), 3);
  EXPECT_EQ(overflowing_fields(l, std::vector<Arg>{"NAME", "text"}), 1);
}

TEST(LayoutWrite, LinesLeftOpenContinueOnTheNextWrite) {
  Lines sink;
  RecordLine line;
  write_formatted(Layout::get("(' ITEM',I3)"), std::vector<Arg>{7}, line, sink, false);
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_TRUE(line.open);
  // Tn counts from the start of the line, not from where this write began.
  write_formatted(Layout::get("(T12,'|',T2,'x',T13)"), {}, line, sink, false);
  write_formatted(Layout::get("(F6.2)"), std::vector<Arg>{1.25}, line, sink);
  EXPECT_EQ(sink.lines, V{" xTEM  7   |  1.25"});
  EXPECT_FALSE(line.open);
  // "$" leaves the line open too; a free-form write continues it
  write_formatted(Layout::get("('N=',$)"), {}, line, sink);
  write_free(std::vector<Arg>{3}, line, sink);
  EXPECT_EQ(sink.lines.back(), "N=           3");
}

TEST(LayoutWrite, ValuesLeftWithoutDataEditIsOurFault) {
  EXPECT_THROW(format_lines("('x')", {1}), LayoutError);
  EXPECT_THROW(format_lines("(I3,('x'))", {1, 2}), LayoutError);
  EXPECT_EQ(format_lines("('x')"), V{"x"});
}

TEST(LayoutRead, ShortRecordReadsAsPaddedWithBlanks) {
  float x = -1;
  Records src({"12"});
  Target t[] = {Target::of(x)};
  ASSERT_TRUE(read_formatted(Layout::get("(F5.2)"), t, src).ok());
  EXPECT_FLOAT_EQ(x, 0.12f);

  std::int32_t a = -1, b = -1;
  char cells[8];
  Records src2({"7"});
  Target t2[] = {Target::of(a), Target::of(b), Target::chars(cells, 4, 2)};
  ASSERT_TRUE(read_formatted(Layout::get("(I1,I3,2A4)"), t2, src2).ok());
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(std::string(cells, 8), "        ");
}

TEST(LayoutRead, BadFieldGivesColumnAndText) {
  struct Case {
    const char* layout;
    const char* record;
    int column;
    const char* field;
  };
  const Case cases[] = {
      {"(I3,I3)", "  1 x2", 4, " x2"},   {"(5X,F5.2)", "abcde1.2.3", 6, "1.2.3"},
      {"(I2,T1,L3)", "12xyz", 1, "12x"}, {"(I10)", "9999999999", 1, "9999999999"},
      {"(I2,'x')", "12", 3, ""},  // text cannot be read
  };
  for (const auto& c : cases) {
    std::int32_t i[2] = {0, 0};
    std::int32_t flag = 0;
    float f = 0;
    std::vector<Target> t;
    if (std::strchr(c.layout, 'F')) t.push_back(Target::of(f));
    t.push_back(Target::ints(i, 2));
    if (std::strchr(c.layout, 'L')) t.insert(t.begin() + 1, Target::logical(flag));
    Records src({c.record});
    const ReadResult r = read_formatted(Layout::get(runtime_layout(c.layout)), t, src);
    EXPECT_EQ(r.status, ReadStatus::BadField) << c.layout;
    EXPECT_EQ(r.column, c.column) << c.layout;
    EXPECT_EQ(r.field, c.field) << c.layout;
    EXPECT_FALSE(r.message.empty());
  }
  // a number edit for a text cell
  char cell[4];
  Records src({"1234"});
  Target t[] = {Target::chars(cell, 4)};
  EXPECT_EQ(read_formatted(Layout::get("(I4)"), t, src).status, ReadStatus::BadField);
}

TEST(LayoutRead, EndOfFile) {
  std::int32_t v[3];
  Target t[] = {Target::ints(v, 3)};
  Records none({});
  EXPECT_EQ(read_formatted(Layout::get("(3I2)"), t, none).status, ReadStatus::End);
  Records one({"0102"});
  EXPECT_EQ(read_formatted(Layout::get("(2I2)"), t, one).status,
            ReadStatus::End);  // reversion needs a record
  Records after({"01", "02"});
  Target one_int[] = {Target::of(v[0])};
  EXPECT_TRUE(read_formatted(Layout::get("(I2)"), one_int, after).ok());
  EXPECT_TRUE(read_formatted(Layout::get("(I2)"), one_int, after).ok());
  EXPECT_EQ(read_formatted(Layout::get("(I2)"), one_int, after).status, ReadStatus::End);
  EXPECT_EQ(v[0], 2);
}

TEST(LayoutRead, ResponsesIntoOneCharacterAndWordCells) {
  // identification into 4-character words, responses into 1-character cells,
  // a record with a line end of CR LF
  char id[3 * 4];
  char resp[6];
  char words[2 * 8];
  Target t[] = {Target::chars(id, 4, 3), Target::chars(resp, 1, 6), Target::chars(words, 8, 2)};
  Records src({"AB1234 101x0 ABCDEFGHIJ\r"});
  ASSERT_TRUE(read_formatted(Layout::get("(A2,A1,A3,1X,6A1,T14,A10,A2)"), t, src).ok());
  EXPECT_EQ(std::string(id, 12), "AB  1   234 ");
  EXPECT_EQ(std::string(resp, 6), "101x0 ");
  EXPECT_EQ(std::string(words, 16), "CDEFGHIJ        ");
}

TEST(LayoutRead, FreeForm) {
  std::int32_t i[3] = {-1, -1, -1};
  double d = -1;
  char name[8];
  std::int32_t flag = 0;
  Target t[] = {Target::ints(i, 3), Target::of(d), Target::chars(name, 8), Target::logical(flag)};
  Records src({"  2*5 ,,", " 1.5D2 'it''s', .T."});
  ASSERT_TRUE(read_free(t, src).ok());
  EXPECT_EQ(i[0], 5);
  EXPECT_EQ(i[1], 5);
  EXPECT_EQ(i[2], -1);  // a null value leaves the target
  EXPECT_EQ(d, 150.0);
  EXPECT_EQ(std::string(name, 8), "it's    ");
  EXPECT_EQ(flag, -1);

  Records bad({"1 2 x"});
  const ReadResult r = read_free(std::span<const Target>(t, 1), bad);
  EXPECT_EQ(r.status, ReadStatus::BadField);
  EXPECT_EQ(r.column, 5);
  EXPECT_EQ(r.field, "x");

  Records cut({"1 2"});
  EXPECT_EQ(read_free(std::span<const Target>(t, 1), cut).status, ReadStatus::End);
  Records slash({"7 / 8 9"});
  i[1] = 0;
  ASSERT_TRUE(read_free(std::span<const Target>(t, 1), slash).ok());
  EXPECT_EQ(i[0], 7);
  EXPECT_EQ(i[1], 0);
}

}  // namespace
}  // namespace kvq::common

namespace kvq::common {
namespace {

// Random layout texts, values and records: a layout either compiles or
// gives LayoutError; a compiled one writes or throws LayoutError, and reads
// give a status; nothing crashes, hangs or throws anything else.
TEST(LayoutRobustness, RandomLayoutsAndRecords) {
  const std::string alphabet = "(((())))IFEDGALXTP/:$'\",.0123456789 IFAX123,,(())";
  std::uint32_t seed = 20261214;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int compiled = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = "(";
    const std::uint32_t len = 1 + next(24);
    for (std::uint32_t i = 0; i < len; ++i)
      text += alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
    if (next(2)) text += ")";
    std::unique_ptr<Layout> layout;
    try {
      layout = std::make_unique<Layout>(text);
    } catch (const LayoutError& e) {
      EXPECT_LE(e.offset, text.size()) << text;
      continue;
    }
    ++compiled;
    const std::vector<Arg> args = {1, -2.5, "abc", true, 1e30f, -7, 0.001, "x"};
    Lines sink;
    RecordLine line;
    try {
      write_formatted(*layout, std::span<const Arg>(args.data(), next(9)), line, sink);
    } catch (const LayoutError&) {
    }
    std::int32_t i[3];
    float f[3];
    char c[3 * 4];
    std::int32_t flag;
    const Target t[] = {Target::ints(i, 3), Target::reals(f, 3), Target::chars(c, 4, 3),
                        Target::logical(flag)};
    std::vector<std::string> recs;
    for (int r = 0; r < 3; ++r) {
      std::string rec;
      const std::uint32_t n = next(40);
      for (std::uint32_t k = 0; k < n; ++k) rec += " 0123456789.+-eEdDTF,/ab"[next(24)];
      recs.push_back(rec);
    }
    Records src(recs);
    const ReadResult rr = read_formatted(*layout, std::span<const Target>(t, next(5)), src);
    EXPECT_TRUE(rr.status == ReadStatus::Ok || rr.status == ReadStatus::End ||
                rr.status == ReadStatus::BadField);
    Records src2(recs);
    (void)read_free(std::span<const Target>(t, next(5)), src2);
  }
  EXPECT_GT(compiled, 100);
}

TEST(LayoutRobustness, RunawayLayoutsStop) {
  std::int32_t v;
  const Target t[] = {Target::of(v)};
  Records src({"12"});
  const ReadResult r = read_formatted(Layout("(999999(999999(TL1)),I2)"), t, src);
  EXPECT_EQ(r.status, ReadStatus::BadField);
  Records src2({"12"});
  EXPECT_EQ(read_formatted(Layout("(99999(32767X),I2)"), t, src2).status, ReadStatus::BadField);
  EXPECT_THROW(format_lines("(99999(32767X),I2)", {1}), LayoutError);
}

}  // namespace
}  // namespace kvq::common
