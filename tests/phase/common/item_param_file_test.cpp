/*
 * Checks the item parameter file from both ends: what the writer puts out or refuses, and what the
 * reader returns or names as a fault. Most cases start from small_file() or its hand-written text
 * kSmallText, spoil one thing in a fresh copy, and compare the record, item and message that come
 * back. lines_of and join turn text into lines and back, so a case can damage one record and leave
 * the others in place. Records and items are counted from 1 in the errors, while the vectors the
 * cases spoil are indexed from 0. Only the test of the line sums goes through a file on disk.
 */
#include "common/formats/item_param_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using kvq::common::format_item_file;
using kvq::common::ItemFileOptions;
using kvq::common::ItemLayout;
using kvq::common::ItemParamFile;
using kvq::common::ItemRecord;
using kvq::common::read_item_file_text;
using kvq::common::write_item_file;
namespace kc = kvq::common;

// Fills the record by position, so the arguments follow the order of ItemRecord's members. The
// twelve values alternate between an estimate and its standard error: the slope is at index 2, the
// threshold at 4 and the asymptote at 8.
ItemRecord rec(std::string name, std::string test, std::array<double, 12> v, int number, char mark,
               int flag) {
  return {std::move(name), std::move(test), v, number, mark, flag};
}

// Two subtests of two items: short and zero-byte names, a blank and a
// zero-byte mark, values that fill their ten columns, rounding.
ItemParamFile small_file() {
  ItemParamFile f;
  f.title = {"KVQ SMALL FILE", "SECOND TITLE LINE"};
  // The lengths add up to the four items below. With two titles, one line of counts and one of
  // lengths, item k of this file stands in record 4 + k, which is where the record numbers
  // expected further down come from.
  f.lengths = {2, 2};
  f.items = {
      rec("ITEM0001", "MAINTEST", {-0.5, 0, 1.25, 0, 0.4, 0, 0.8, 0, 0.2, 0, 0, 0}, 1, '1', 0),
      rec("ITEM0002", "MAINTEST", {1.5, 0.12345, 0.75, 0.04, -2.0, 0.25, 1.33333, 0.05, 0, 0, 0, 0},
          2, ' ', 0),
      rec("ABC", "VARIANT",
          {-999.99999, 9999.99999, 0.001, 0, 1234.5, 0, 1000, 0, 0.25, 0.01, 0, 0}, 9999, '1', 7),
      rec(std::string(8, '\0'), "VARIANT", {-1.23456, 0.000004, 2.000005, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          4, '\0', 1),
  };
  return f;
}

// Must stay above kSmallText: strings at namespace scope are initialised in the order of their
// definition within a source file, and kSmallText copies this one while it is being built.
const std::string kZeros9 =  // values 4 to 12 of the fourth item
    "   0.00000   0.00000   0.00000   0.00000   0.00000   0.00000   0.00000   0.00000   0.00000";

// Written out by hand, field by field, and checked once against gfortran's
// output of the same layout and values.
const std::string kSmallText =
    "KVQ SMALL FILE" + std::string(66, ' ') + "\n" +
    "SECOND TITLE LINE" + std::string(63, ' ') + "\n" +
    "   2   4\n"
    "   2   2\n"
    "ITEM0001MAINTEST"
    "  -0.50000   0.00000   1.25000   0.00000   0.40000   0.00000"
    "   0.80000   0.00000   0.20000   0.00000   0.00000   0.00000"
    "          " "   1" "1" "0\n"
    "ITEM0002MAINTEST"
    "   1.50000   0.12345   0.75000   0.04000  -2.00000   0.25000"
    "   1.33333   0.05000   0.00000   0.00000   0.00000   0.00000"
    "          " "   2" " " "0\n"
    "ABC     VARIANT "
    "-999.999999999.99999   0.00100   0.000001234.50000   0.00000"
    "1000.00000   0.00000   0.25000   0.01000   0.00000   0.00000"
    "          " "9999" "1" "7\n"
    "        VARIANT "
    "  -1.23456   0.00000   2.00000" + kZeros9 +
    "          " "   4" " " "1\n";

// Splits at the line ends and drops them. The text passed in has a line end after its last line
// too, and that one adds no empty line: "a\n" gives one line, "a\n\n" gives two, the second empty,
// and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Undoes lines_of: the last line gets its line end as well, so splitting and joining a text
// without changing a line gives the same text. No lines give an empty text.
std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST(ItemParamFileWrite, SmallFileHasTheExactText) {
  std::string text;
  ASSERT_FALSE(format_item_file(small_file(), text));
  EXPECT_EQ(text, kSmallText);
  // Only item records are longer than 80 columns: 8 + 8 for the names, 12 x 10 for the values, 10
  // blanks, 4 for the number and one each for the mark and the flag make 152.
  for (const auto& line : lines_of(text))
    if (line.size() > 80) {
      EXPECT_EQ(line.size(), 152u);
    }
}

// A length takes four columns, so twenty fill an 80-column line and the 21st starts a new one. The
// file has no items although its lengths add up to more than 0; neither the writer nor the reader
// objects to that.
TEST(ItemParamFileWrite, LengthsRunTwentyToALine) {
  ItemParamFile f;
  f.title = {"T", ""};
  for (int n : {0, 20, 21}) {
    f.lengths.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) f.lengths[static_cast<std::size_t>(i)] = i + 1;
    std::string text;
    ASSERT_FALSE(format_item_file(f, text));
    auto lines = lines_of(text);
    SCOPED_TRACE(n);
    if (n == 0) {
      ASSERT_EQ(lines.size(), 4u);  // no lengths still take their one (empty) line
      EXPECT_EQ(lines[2], "   0   0");
      EXPECT_EQ(lines[3], "");
    } else {
      // Two titles and the counts take three lines, and the lengths add one line for 20 of them or
      // two for 21.
      ASSERT_EQ(lines.size(), n == 20 ? 4u : 5u);
      EXPECT_EQ(lines[3].size(), 80u);
      EXPECT_EQ(lines[3].substr(0, 8), "   1   2");
      if (n == 21) {
        EXPECT_EQ(lines[4], "  21");
      }
    }
    auto back = read_item_file_text(text);
    ASSERT_TRUE(back.ok()) << back.error->text();
    EXPECT_EQ(back.file.lengths, f.lengths);
  }
}

// Stands in for the output so a test can see which lines reached it. It copies the characters of a
// line into its own string and so does not depend on the view after the call.
class RecordingSink : public kc::LineSink {
 public:
  void put_line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// One way to make small_file() unwritable, with the error expected for it. An item of 0 means the
// fault lies in the head of the file and not in an item. The spoiler is a plain function pointer,
// so the lambdas given for it cannot capture anything.
struct WriteFault {
  const char* label;
  void (*spoil)(ItemParamFile&);
  int record, item;
  std::string what;
};

// Whether a value fits is judged on its rounded text: 9999.999996 is below 10000 but becomes
// 10000.00000, eleven columns, and -1000.00000 has eleven as well. The message quotes the value as
// it was before rounding. An item whose name is all zero bytes is called unnamed, and a name that
// is itself too long is reported by its length and not quoted.
TEST(ItemParamFileWrite, RefusesWhatTheFileCannotHold) {
  const WriteFault cases[] = {
      {"slope too wide", [](ItemParamFile& f) { f.items[1].values[kc::kSlope] = 100000.0; }, 6, 2,
       "ITEM ITEM0002: SLOPE = 100000 DOES NOT FIT ITS FIELD (F10.5)"},
      {"rounds up to eleven columns",
       [](ItemParamFile& f) { f.items[0].values[kc::kSeThreshold] = 9999.999996; }, 5, 1,
       "ITEM ITEM0001: S.E. OF THRESHOLD = 9999.999996 DOES NOT FIT ITS FIELD (F10.5)"},
      {"negative too wide", [](ItemParamFile& f) { f.items[2].values[kc::kIntercept] = -1000.0; },
       7, 3, "ITEM ABC: INTERCEPT = -1000 DOES NOT FIT ITS FIELD (F10.5)"},
      {"not a number", [](ItemParamFile& f) { f.items[0].values[kc::kAsymptote] = std::nan(""); },
       5, 1, "ITEM ITEM0001: ASYMPTOTE = NAN IS NOT A FINITE NUMBER"},
      {"infinite", [](ItemParamFile& f) { f.items[3].values[kc::kSeSixth] = -HUGE_VAL; }, 8, 4,
       "AN UNNAMED ITEM: VALUE 12 = -INFINITY IS NOT A FINITE NUMBER"},
      {"item number", [](ItemParamFile& f) { f.items[1].number = 10000; }, 6, 2,
       "ITEM ITEM0002: ITEM NUMBER 10000 DOES NOT FIT ITS FIELD (I4)"},
      {"flag", [](ItemParamFile& f) { f.items[0].flag = 10; }, 5, 1,
       "ITEM ITEM0001: FLAG 10 IS NOT ONE DIGIT"},
      {"negative flag", [](ItemParamFile& f) { f.items[0].flag = -1; }, 5, 1,
       "ITEM ITEM0001: FLAG -1 IS NOT ONE DIGIT"},
      {"long name", [](ItemParamFile& f) { f.items[1].name = "ITEM00002"; }, 6, 2,
       "ITEM NAME HAS 9 CHARACTERS; AT MOST 8 FIT"},
      {"line end in a name", [](ItemParamFile& f) { f.items[1].test = "MAIN\nX"; }, 6, 2,
       "ITEM ITEM0002: SUBTEST NAME HOLDS A LINE END"},
      {"long title", [](ItemParamFile& f) { f.title[1] = std::string(81, 'T'); }, 2, 0,
       "TITLE LINE 2 HAS 81 CHARACTERS; AT MOST 80 FIT"},
      {"length", [](ItemParamFile& f) { f.lengths[1] = 10000; }, 4, 0,
       "THE LENGTH OF SUBTEST 2, 10000, DOES NOT FIT ITS FIELD (I4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ItemParamFile f = small_file();
    c.spoil(f);
    // The sink must stay empty even for the fault in record 8, which has seven good records before
    // it. The writer therefore has to check the whole file before it puts out its first line.
    RecordingSink sink;
    auto e = write_item_file(f, sink);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->record, c.record);
    EXPECT_EQ(e->item, c.item);
    EXPECT_EQ(e->what, c.what);
    EXPECT_TRUE(sink.lines.empty()) << "a refused file writes nothing";
    // Starts with old content to show that a refused file also clears the caller's string, so text
    // from an earlier call cannot be mistaken for the result.
    std::string text = "old";
    EXPECT_TRUE(format_item_file(f, text));
    EXPECT_EQ(text, "");
  }
}

TEST(ItemParamFileWrite, FieldLimitsThatStillFit) {
  ItemParamFile f = small_file();
  // These are the widest values that fit on either side. 9999.999994 and -999.999994 round towards
  // zero to 9999.99999 and -999.99999, ten columns each, whereas 9999.999996 is refused in the
  // test above.
  f.items[0].values = {9999.99999, -999.99999, 9999.999994, -999.999994, 0, 0, 0, 0, 0, 0, 0, 0};
  f.items[0].number = -999;
  f.items[0].flag = 9;
  std::string text;
  ASSERT_FALSE(format_item_file(f, text));
  EXPECT_EQ(lines_of(text)[4].substr(16, 40), "9999.99999-999.999999999.99999-999.99999");
  // Offset 146 starts the item number: -999 fills its four columns, then come the mark 1 and the
  // flag 9.
  EXPECT_EQ(lines_of(text)[4].substr(146), "-99919");
}

// ---- reading -------------------------------------------------------------

void expect_same(const ItemRecord& got, const ItemRecord& want, double tol) {
  // Builds the names the reader is expected to return, which are padded with blanks to eight
  // characters: "ABC" comes back as "ABC" and five blanks. A name of zero bytes is written as
  // blanks, so it is emptied first and then padded.
  std::string name = want.name, test = want.test;
  if (name.find_first_not_of('\0') == std::string::npos) name.clear();
  name.resize(8, ' ');
  test.resize(8, ' ');
  EXPECT_EQ(got.name, name);
  EXPECT_EQ(got.test, test);
  for (int v = 0; v < kc::kItemValueCount; ++v) EXPECT_NEAR(got.values[v], want.values[v], tol) << v;
  EXPECT_EQ(got.number, want.number);
  // A zero-byte mark is written as a blank and cannot be told from one after reading.
  EXPECT_EQ(got.mark, want.mark == '\0' ? ' ' : want.mark);
  EXPECT_EQ(got.flag, want.flag);
}

TEST(ItemParamFileRead, SmallFileReadsBack) {
  auto r = read_item_file_text(kSmallText);
  ASSERT_TRUE(r.ok()) << r.error->text();
  EXPECT_EQ(r.layout, ItemLayout::Current);
  EXPECT_EQ(r.file.title[0], "KVQ SMALL FILE" + std::string(66, ' '));
  EXPECT_EQ(r.file.title[1], "SECOND TITLE LINE" + std::string(63, ' '));
  EXPECT_EQ(r.file.declared_tests, 2);
  EXPECT_EQ(r.file.declared_items, 4);
  EXPECT_EQ(r.file.lengths, (std::vector<int>{2, 2}));
  const ItemParamFile want = small_file();
  ASSERT_EQ(r.file.items.size(), 4u);
  // Five decimals allow an error of half a unit of the fifth. 2.000005 is printed as 2.00000 and
  // uses up all of that, so 1e-9 is added for the rounding of the doubles.
  for (int i = 0; i < 4; ++i) expect_same(r.file.items[i], want.items[i], 0.5e-5 + 1e-9);
  EXPECT_EQ(r.file.items[1].values[kc::kSeIntercept], 0.12345);  // read as written
}

TEST(ItemParamFileRead, CarriageReturnsTabsAndCtrlZ) {
  std::string text;
  for (const auto& l : lines_of(kSmallText)) text += l + "\r\n";
  // Replaces the blank between the first two words of the title by a tab, which has to come back
  // as a single blank.
  text[3] = '\t';
  text += "\x1a" "garbage";
  auto r = read_item_file_text(text);
  ASSERT_TRUE(r.ok()) << r.error->text();
  EXPECT_EQ(r.file.title[0].substr(0, 14), "KVQ SMALL FILE");
  // The flag is the last column of the last record, next to the carriage return and the Ctrl-Z, so
  // a line end taken as data would show here first.
  EXPECT_EQ(r.file.items[3].flag, 1);
  // Without its line end the last line still counts.
  r = read_item_file_text(kSmallText.substr(0, kSmallText.size() - 1));
  ASSERT_TRUE(r.ok()) << r.error->text();
  EXPECT_EQ(r.file.items.size(), 4u);
}

// Generated files of many shapes: writing, reading and writing again gives
// the same text, and every value comes back to its five decimals.
TEST(ItemParamFileRead, RoundTripOfGeneratedFiles) {
  // The fixed seed makes a failing trial come up again on the next run with the same library.
  std::mt19937 gen(20261214);
  // The bounds are the widest numbers that fit ten columns with five decimals, so the writer has
  // no reason to refuse a generated value.
  std::uniform_real_distribution<double> value(-999.99999, 9999.99999);
  std::uniform_real_distribution<double> small(-3.0, 3.0);
  std::uniform_int_distribution<int> pick(0, 1 << 30);
  for (int trial = 0; trial < 40; ++trial) {
    ItemParamFile f;
    f.title = {"GENERATED FILE " + std::to_string(trial), std::string(pick(gen) % 81, 'X')};
    // Up to 25 subtests, so that some files need a second line of lengths. A subtest may have no
    // items, since the lengths below run from 0 to 6.
    const int ntest = 1 + pick(gen) % 25;
    for (int t = 0; t < ntest; ++t) {
      const int len = pick(gen) % 7;
      f.lengths.push_back(len);
      for (int i = 0; i < len; ++i) {
        ItemRecord r;
        // At most seven digits after the letter keep the name within its eight columns.
        r.name = "I" + std::to_string(pick(gen) % 10000000);
        r.test = "TEST" + std::to_string(t + 1);
        // About a third of the values come from the full width of the field and the others from -3
        // to 3.
        for (double& v : r.values) v = pick(gen) % 3 == 0 ? value(gen) : small(gen);
        r.number = 1 + pick(gen) % 9999;
        r.mark = pick(gen) % 4 == 0 ? ' ' : '1';
        r.flag = pick(gen) % 10;
        f.items.push_back(r);
      }
    }
    SCOPED_TRACE(trial);
    std::string text;
    ASSERT_FALSE(format_item_file(f, text));
    auto r = read_item_file_text(text);
    ASSERT_TRUE(r.ok()) << r.error->text();
    EXPECT_EQ(r.file.lengths, f.lengths);
    EXPECT_EQ(r.file.declared_items, static_cast<int>(f.items.size()));
    ASSERT_EQ(r.file.items.size(), f.items.size());
    for (std::size_t i = 0; i < f.items.size(); ++i)
      expect_same(r.file.items[i], f.items[i], 0.5e-5 * (1 + 1e-9) + 1e-12);
    std::string again;
    // Writes what was read and not the generated file. The names and titles now carry their
    // padding and the values have five decimals, and neither may change the text.
    ASSERT_FALSE(format_item_file(r.file, again));
    EXPECT_EQ(again, text);
  }
}

TEST(ItemParamFileRead, ReadsAsManyItemsAsAsked) {
  // Phase 1 reads as many records as its own run has; a file may carry more.
  ItemFileOptions opt;
  // The file declares four items, but the number asked for decides: three are read and the fourth
  // is left without an error. Asking for five fails at record 9, the first after the four head
  // lines and four items.
  opt.items = 3;
  auto r = read_item_file_text(kSmallText, opt);
  ASSERT_TRUE(r.ok()) << r.error->text();
  EXPECT_EQ(r.file.items.size(), 3u);
  opt.items = 5;
  r = read_item_file_text(kSmallText, opt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->record, 9);
  EXPECT_EQ(r.error->item, 5);
  EXPECT_EQ(r.error->what, "THE FILE ENDS WHERE ITEM 5 OF 5 SHOULD BE");
}

// The older layout: two lines per item, a four-character name, values and
// their standard errors in twelve columns with six decimals from column 21.
const std::string kOlderText =
    "OLD RUN\n"
    "\n"
    "   1   2\n"
    "   2\n"
    "IT01MAINTEST" "   1" "1" "1" "  "
    "   -0.500000    1.250000    0.400000    0.800000    0.200000\n"
    "                    "
    "    0.010000    0.020000    0.030000    0.040000    0.005000\n"
    "IT02MAINTEST" "   2" " " "7" "  "
    "    1.000000    0.750000   -1.333333    1.333333    0.000000\n"
    "                    "
    "    0.000000    0.100000    0.200000    0.300000    0.000000\n";

// The first line of an older item holds five estimates and the second their standard errors, and
// the reader interleaves them into the order of the current layout. The sixth pair does not exist
// there and stays 0. The name of four characters is padded to eight like the others.
TEST(ItemParamFileRead, OlderLayout) {
  ItemFileOptions opt;
  opt.accept_older = true;
  auto r = read_item_file_text(kOlderText, opt);
  ASSERT_TRUE(r.ok()) << r.error->text();
  EXPECT_EQ(r.layout, ItemLayout::Older);
  ASSERT_EQ(r.file.items.size(), 2u);
  expect_same(r.file.items[0],
              rec("IT01", "MAINTEST", {-0.5, 0.01, 1.25, 0.02, 0.4, 0.03, 0.8, 0.04, 0.2, 0.005, 0, 0},
                  1, '1', 1),
              1e-12);
  // The first item has 1 for both its mark and its flag, so it is this one, with a blank mark and
  // flag 7, that shows the two are not exchanged.
  expect_same(r.file.items[1],
              rec("IT02", "MAINTEST", {1.0, 0, 0.75, 0.1, -1.333333, 0.2, 1.333333, 0.3, 0, 0, 0, 0},
                  2, ' ', 7),
              1e-12);

  // Current-layout files are read as such when the older layout is allowed.
  r = read_item_file_text(kSmallText, opt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.layout, ItemLayout::Current);

  // Not allowed: the first item line is too short for the current layout.
  r = read_item_file_text(kOlderText);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->record, 5);
  EXPECT_EQ(r.error->what, "THE LINE HAS 80 COLUMNS; AN ITEM RECORD HAS 152");

  // An older item whose second line is missing.
  auto lines = lines_of(kOlderText);
  // Removes the standard errors of the second item. Seven lines remain, so the fault is expected
  // at record 8 and still belongs to item 2.
  lines.pop_back();
  r = read_item_file_text(join(lines), opt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->record, 8);
  EXPECT_EQ(r.error->item, 2);
  EXPECT_EQ(r.error->what, "THE FILE ENDS WHERE THE SECOND LINE OF THE ITEM SHOULD BE");
}

// One way to damage the lines of kSmallText, with the error expected for it. The spoiler sees
// lines and offsets from 0, the message counts from 1: l[6].replace(36, 10, ...) damages columns
// 37-46 of record 7, which is item 3.
struct ReadFault {
  const char* label;
  void (*spoil)(std::vector<std::string>&);
  int record, item;
  std::string what;
};

TEST(ItemParamFileRead, MalformedRecordsAreNamed) {
  // With the line of lengths removed, the first item moves up into its place, so the fault shows
  // as the letters ITEM where the first length should be. A missing line is reported at the record
  // where it should have stood, one past the last line present.
  const ReadFault cases[] = {
      {"short item line", [](auto& l) { l[5].resize(140); }, 6, 2,
       "THE LINE HAS 140 COLUMNS; AN ITEM RECORD HAS 152"},
      {"letters in a value", [](auto& l) { l[6].replace(36, 10, "   1.2X000"); }, 7, 3,
       "SLOPE (COLUMNS 37-46) IS NOT A NUMBER: '   1.2X000'"},
      {"letters in the item number", [](auto& l) { l[4].replace(146, 4, "  A1"); }, 5, 1,
       "THE ITEM NUMBER (COLUMNS 147-150) IS NOT A NUMBER: '  A1'"},
      {"letter for the flag", [](auto& l) { l[7][151] = 'X'; }, 8, 4,
       "THE FLAG (COLUMN 152) IS NOT A NUMBER: 'X'"},
      {"missing length line", [](auto& l) { l.erase(l.begin() + 3); }, 4, 0,
       "THE LENGTH OF SUBTEST 1 (COLUMNS 1-4) IS NOT A NUMBER: 'ITEM'"},
      {"fewer items than declared", [](auto& l) { l.pop_back(); }, 8, 4,
       "THE FILE ENDS WHERE ITEM 4 OF 4 SHOULD BE"},
      {"letters in the counts", [](auto& l) { l[2] = "   2  x4"; }, 3, 0,
       "THE NUMBER OF ITEMS (COLUMNS 5-8) IS NOT A NUMBER: '  x4'"},
      {"negative count", [](auto& l) { l[2] = "  -2   4"; }, 3, 0,
       "THE NUMBER OF SUBTESTS IS NEGATIVE: -2"},
      {"empty file", [](auto& l) { l.clear(); }, 1, 0,
       "THE FILE ENDS WHERE THE FIRST TITLE LINE SHOULD BE"},
      {"no counts line", [](auto& l) { l.resize(2); }, 3, 0,
       "THE FILE ENDS WHERE THE NUMBERS OF SUBTESTS AND ITEMS SHOULD BE"},
      {"no lengths", [](auto& l) { l.resize(3); }, 4, 0,
       "THE FILE ENDS WHERE A LINE OF SUBTEST LENGTHS SHOULD BE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto lines = lines_of(kSmallText);
    c.spoil(lines);
    auto r = read_item_file_text(join(lines));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->record, c.record);
    EXPECT_EQ(r.error->item, c.item);
    EXPECT_EQ(r.error->what, c.what);
  }
}

// The front end's reading shows what a file holds where a phase would stop;
// only a file that ends inside its head is still a fault.
TEST(ItemParamFileRead, LenientReadingTakesWhatItCan) {
  ItemFileOptions lenient;
  lenient.lenient = true;
  // Reads to the end of the file whatever number it declares. That is why a missing last item
  // gives three items and no error, and an extra empty line gives a fifth item of zeros.
  lenient.items = kc::kItemsToEnd;
  struct Case {
    const char* label;
    void (*spoil)(std::vector<std::string>&);
    std::size_t items;
    int item;        // the item to look at, from 0
    double slope;    // what it reads as its slope
    int number, flag;
  };
  // A damaged field gives the number it starts with, or 0 if there is none: "1.2X000" reads as 1.2
  // and "  A1" as 0. The line cut to 43 columns still holds "   0.75" of its slope. Fields beyond
  // the end of a short line are 0. A 3 without a point is 3.0 here; no five decimals are implied.
  // With a negative number of subtests one line of lengths is still passed over, so the items
  // start where they should.
  const Case cases[] = {
      {"as written", [](auto&) {}, 4u, 1, 0.75, 2, 0},
      {"short item line", [](auto& l) { l[5].resize(140); }, 4u, 1, 0.75, 0, 0},
      {"line cut inside the slope", [](auto& l) { l[5].resize(43); }, 4u, 1, 0.75, 0, 0},
      {"letters in a value", [](auto& l) { l[6].replace(36, 10, "   1.2X000"); }, 4u, 2, 1.2, 9999, 7},
      {"no point in a value", [](auto& l) { l[6].replace(36, 10, "         3"); }, 4u, 2, 3.0, 9999, 7},
      {"letters in the item number", [](auto& l) { l[4].replace(146, 4, "  A1"); }, 4u, 0, 1.25, 0, 0},
      {"letter for the flag", [](auto& l) { l[7][151] = 'X'; }, 4u, 3, 2.0, 4, 0},
      {"fewer items than declared", [](auto& l) { l.pop_back(); }, 3u, 2, 0.001, 9999, 7},
      {"an empty line at the end", [](auto& l) { l.push_back(""); }, 5u, 4, 0.0, 0, 0},
      {"negative count", [](auto& l) { l[2] = "  -2   4"; }, 4u, 0, 1.25, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto lines = lines_of(kSmallText);
    c.spoil(lines);
    auto r = read_item_file_text(join(lines), lenient);
    ASSERT_TRUE(r.ok()) << r.error->text();
    ASSERT_EQ(r.file.items.size(), c.items);
    const ItemRecord& it = r.file.items[static_cast<std::size_t>(c.item)];
    EXPECT_EQ(it.values[kc::kSlope], c.slope);
    EXPECT_EQ(it.number, c.number);
    EXPECT_EQ(it.flag, c.flag);
  }
  // The values are the ones the strict reading gives.
  const auto strict = read_item_file_text(kSmallText);
  // The same options as above, so this reads to the end of the file and the strict reading takes
  // the declared four; for an undamaged file both give the same items.
  const auto loose = read_item_file_text(kSmallText, lenient);
  ASSERT_TRUE(strict.ok() && loose.ok());
  EXPECT_EQ(loose.file.title, strict.file.title);
  EXPECT_EQ(loose.file.lengths, strict.file.lengths);
  for (std::size_t k = 0; k < strict.file.items.size(); ++k) {
    EXPECT_EQ(loose.file.items[k].name, strict.file.items[k].name);
    EXPECT_EQ(loose.file.items[k].values, strict.file.items[k].values);
    EXPECT_EQ(loose.file.items[k].mark, strict.file.items[k].mark);
  }
  // A file that ends inside its head.
  for (std::size_t n : {0u, 2u, 3u}) {
    auto lines = lines_of(kSmallText);
    // Keeping n lines makes record n + 1 the missing one: the first title, the counts or the
    // lengths.
    lines.resize(n);
    const auto r = read_item_file_text(join(lines), lenient);
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.error->record, static_cast<int>(n) + 1);
  }
}

// The item is named only if there is one: with an item of 0 the part in brackets disappears from
// the text.
TEST(ItemParamFileRead, ErrorText) {
  kc::ItemFileError e{7, 3, "SLOPE (COLUMNS 37-46) IS NOT A NUMBER: 'X'"};
  EXPECT_EQ(e.text(), "ITEM PARAMETER FILE, RECORD 7 (ITEM 3): SLOPE (COLUMNS 37-46) IS NOT A NUMBER: 'X'");
  e.item = 0;
  EXPECT_EQ(e.text(), "ITEM PARAMETER FILE, RECORD 7: SLOPE (COLUMNS 37-46) IS NOT A NUMBER: 'X'");
}

// What reads must make sense: every value finite and within its field (as
// the writer refuses to write), and where the values are taken as they stand
// (calibrated_slopes_positive), an item marked calibrated has a slope above
// 0 and a lower asymptote from 0 to below 1.  Each case spoils one record.
TEST(ItemParamFileRead, ValuesThatMakeNoSenseAreNamed) {
  struct Case {
    const char* label;
    void (*spoil)(std::vector<std::string>&);
    bool slopes_positive;
    int record, item;  // 0, 0: read
    std::string what;
  };
  // A number without a point gets the five implied decimals of a Fortran F10.5 field in the strict
  // reading, so 1e+308 becomes 1E+303 in the message. The check for finite values comes before the
  // one for positive slopes, as minus infinity shows. Items 1 and 3 are marked calibrated and item
  // 2 is not, so the same slope of -1 is an error in record 5 and accepted in record 6.
  const Case cases[] = {
      {"slope beyond its field", [](auto& l) { l[4].replace(36, 10, "    1e+308"); }, false, 5, 1,
       "ITEM ITEM0001: SLOPE = 1E+303 DOES NOT FIT ITS FIELD (F10.5)"},
      {"threshold not a number", [](auto& l) { l[5].replace(56, 10, "       nan"); }, false, 6, 2,
       "ITEM ITEM0002: THRESHOLD = NAN IS NOT A FINITE NUMBER"},
      {"slope minus infinity", [](auto& l) { l[4].replace(36, 10, "      -inf"); }, true, 5, 1,
       "ITEM ITEM0001: SLOPE = -INFINITY IS NOT A FINITE NUMBER"},
      {"calibrated slope below 0", [](auto& l) { l[4].replace(36, 10, "  -1.00000"); }, true, 5, 1,
       "ITEM ITEM0001: THE SLOPE -1 OF AN ITEM MARKED CALIBRATED IS NOT ABOVE 0"},
      {"calibrated slope 0", [](auto& l) { l[6].replace(36, 10, "   0.00000"); }, true, 7, 3,
       "ITEM ABC: THE SLOPE 0 OF AN ITEM MARKED CALIBRATED IS NOT ABOVE 0"},
      {"calibrated asymptote 1", [](auto& l) { l[4].replace(96, 10, "   1.00000"); }, true, 5, 1,
       "ITEM ITEM0001: THE LOWER ASYMPTOTE 1 IS NOT FROM 0 TO BELOW 1"},
      {"calibrated asymptote below 0", [](auto& l) { l[6].replace(96, 10, "  -0.10000"); }, true, 7,
       3, "ITEM ABC: THE LOWER ASYMPTOTE -0.1 IS NOT FROM 0 TO BELOW 1"},
      // Phase 2 starts from phase 1's estimates, at or below 0 before it
      // calibrates them; an item not calibrated keeps any finite value.
      {"calibrated slope below 0, not asked", [](auto& l) { l[4].replace(36, 10, "  -1.00000"); },
       false, 0, 0, ""},
      {"uncalibrated slope below 0", [](auto& l) { l[5].replace(36, 10, "  -1.00000"); }, true, 0,
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto lines = lines_of(kSmallText);
    c.spoil(lines);
    ItemFileOptions options;
    options.calibrated_slopes_positive = c.slopes_positive;
    const auto r = read_item_file_text(join(lines), options);
    if (c.record == 0) {
      // The error text is evaluated only if the expectation fails, so there is no access to an
      // absent error when the file reads well.
      EXPECT_TRUE(r.ok()) << r.error->text();
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->record, c.record);
    EXPECT_EQ(r.error->item, c.item);
    EXPECT_EQ(r.error->what, c.what);
    // The lenient reading of the front end shows such a file all the same.
    options.lenient = true;
    // The demand for positive slopes stays as the case set it, so the lenient reading has to take
    // precedence over that check as well as over the one for finite values.
    EXPECT_TRUE(read_item_file_text(join(lines), options).ok());
  }
}

// The sums of a file's lines name the first record changed since they were
// taken: a byte of a line, a line moved, a line added or taken away, a
// line end dropped.
TEST(ItemParamFileSums, NameTheFirstRecordChanged) {
  kvq::testing::TempDir dir;
  const std::string path = dir / "a.PAR";
  kvq::testing::put_file(path, kSmallText);
  // Taken once from the undamaged file, one sum for each of its eight lines, and compared below
  // with the sums of each changed version.
  const std::vector<std::int32_t> then = kc::line_sums(path);
  ASSERT_EQ(then.size(), 8u);
  EXPECT_EQ(kc::first_changed_line(then, kc::line_sums(path)), 0);
  // Lines are compared by position and the first difference counts, with 0 for none. Swapping
  // records 5 and 6 therefore gives 5, and a line present on one side only gives its own number: 9
  // if added, 8 if taken away. Dropping the last line end gives 8 although the characters of that
  // line are the same, so the line end is part of the sum.
  const struct {
    const char* label;
    void (*spoil)(std::string&);
    int record;
  } cases[] = {
      {"a byte", [](std::string& t) { t[t.find("ITEM0002") + 40] ^= 1; }, 6},
      {"two lines swapped",
       [](std::string& t) {
         auto l = lines_of(t);
         std::swap(l[4], l[5]);
         t = join(l);
       },
       5},
      {"a line added", [](std::string& t) { t += "\n"; }, 9},
      {"the last line taken away", [](std::string& t) { t.resize(t.rfind('\n', t.size() - 2) + 1); }, 8},
      {"the last line end dropped", [](std::string& t) { t.pop_back(); }, 8},
      {"the title", [](std::string& t) { t[0] = 'X'; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts again from the undamaged text and overwrites the same path, so the changes
    // do not add up from one case to the next.
    std::string text = kSmallText;
    c.spoil(text);
    kvq::testing::put_file(path, text);
    EXPECT_EQ(kc::first_changed_line(then, kc::line_sums(path)), c.record);
  }
}

}  // namespace
