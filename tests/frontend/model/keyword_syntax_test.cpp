/*
 * Checks the functions that split a command statement into keyword items, look up keywords, read
 * their values and write them back as text. Tables pair an input with the wanted result, and a
 * ScopedMessageRecorder collects the message boxes, so a refusal is checked by its wording as well
 * as by the return value. The round-trip tests at the end join both halves: a generated vector
 * passes through a Build function, reread_value and the matching Read function, and must come back
 * equal. Their generator starts from the same seed in each test, so a failure can be repeated.
 */
#include "model/keyword_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/ui_services.h"

namespace kvq::model {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Takes the statement by value because NextKeywordItem cuts the item it returns off the front. The
// loop ends only when key and value are both empty: a flag such as OMIts has no value and "= 5"
// has no key, yet both count as items.
Items items_of(std::string statement) {
  Items out;
  std::string key, value;
  for (;;) {
    NextKeywordItem(statement, key, value);
    if (key.empty() && value.empty()) break;
    out.emplace_back(key, value);
  }
  // The end signal must mean that the text is used up, so a splitter that gives up early on a
  // remainder fails here even if the items so far are right.
  EXPECT_EQ(statement, "");
  return out;
}

// The table fixes what ends an item: a comma outside quotes and parentheses, a semicolon, or a
// blank after a closing quote. That last rule needs the next text to begin a keyword; in "'A' 'B'"
// a second quoted string follows, so both stay in one value. Without quotes a blank ends nothing,
// which is why "2 X=1" is a single value.
TEST(KeywordSyntax, NextKeywordItemSplitsStatements) {
  struct Case { const char* statement; Items items; };
  const Case cases[] = {
      {"NQPt = 20, CYCles=50 ;", {{"NQPt", "20"}, {"CYCles", "50"}}},
      {"MIDpoint = (1, 2, 3), MAXpower = 2;", {{"MIDpoint", "(1, 2, 3)"}, {"MAXpower", "2"}}},
      {"TNAme = 'A,B', NITems = 3;", {{"TNAme", "'A,B'"}, {"NITems", "3"}}},
      {"LOGistic, OMIts;", {{"LOGistic", ""}, {"OMIts", ""}}},
      {"NQPt = 20; STRAY", {{"NQPt", "20"}, {"STRAY", ""}}},
      {"", {}},
      {" ; ", {}},
      // Empty items are passed over, not taken as the end of the statement.
      {",,NQPt=20,,CYCles=5,;", {{"NQPt", "20"}, {"CYCles", "5"}}},
      {", NQPt=20;", {{"NQPt", "20"}}},
      // Parentheses inside quotes do not count.
      {"TNAme = 'A(B', NITems = 3;", {{"TNAme", "'A(B'"}, {"NITems", "3"}}},
      {"INAmes = ('X)Y', Z), NITems = 3;", {{"INAmes", "('X)Y', Z)"}, {"NITems", "3"}}},
      // Text after a closing quote, past a blank, is the next item.
      {"DFName = 'a.dat' NPArm = 3;", {{"DFName", "'a.dat'"}, {"NPArm", "3"}}},
      {"DFName = 'a.dat' , NPArm = 3;", {{"DFName", "'a.dat'"}, {"NPArm", "3"}}},
      {"INAmes = 'A' 'B', NITems = 2;", {{"INAmes", "'A' 'B'"}, {"NITems", "2"}}},
      {"TNAme = 'A' NITems=2 X=1;", {{"TNAme", "'A'"}, {"NITems", "2 X=1"}}},
      // A stray ")" does not swallow the rest.
      {"A = 1), B = 2;", {{"A", "1)"}, {"B", "2"}}},
      {"= 5;", {{"", "5"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(items_of(c.statement), c.items) << c.statement;
}

// A table is a string of slots four characters wide, three letters and a blank, and the result is
// the slot's index: COD begins at offset 72, so CODes gives 72 / 4 = 18. Only the first three
// letters of the key count, in either case. A hit must begin at a slot, and the last slot may lack
// its blank, as CRI does in the second table.
TEST(KeywordSyntax, LookupKeyword) {
  const std::string input = "NTO NFM TYP SAM NAL NID TAK NGR NFO ISE DIA KFN NFN OFN DRI DIF PER EXT COD ";
  const std::string calib = "NQP CYC NEW CRI";
  struct Case { const char* key; const std::string* table; int slot; };
  const Case cases[] = {
      {"NTOtal", &input, 0}, {"ntotal", &input, 0}, {"NTO", &input, 0}, {"CODes", &input, 18},
      {"nqpoints", &calib, 0}, {"CRIT", &calib, 3},
      {"M N", &input, -1},  // "M N" occurs only across the slots NFM and NID
      {"XYZ", &input, -1},
      {"NT", &input, -1},   // fewer than three letters match nothing
      {"N", &input, -1},
      {"", &input, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupKeyword(c.key, *c.table), c.slot) << c.key;
}

// Quotes go only when the text begins with one and the same character closes it. The first closing
// quote ends the string, so "'ab'cd" loses its tail, while an unclosed string or one with a quote
// further in stays as it is. The other kind of quote inside is plain text.
TEST(KeywordSyntax, StripQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"'abc'", "abc"}, {"\"a'b\"", "a'b"}, {"'abc", "'abc"}, {"'ab'cd", "ab"},
      {"abc", "abc"},   {"''", ""},        {"", ""},         {"x'y'", "x'y'"},
  };
  for (const auto& [in, out] : cases) {
    std::string t = in;
    StripQuotes(t);
    EXPECT_EQ(t, out) << in;
  }
}

// One scalar value with the outcome wanted from its reader. The caption and text matter only for
// refusals, since an empty caption makes expect_box demand that no box was shown.
struct ValueCase {
  const char* value;
  bool ok;
  const char* caption;  // "" when no box
  const char* text;
};

void expect_box(const ScopedMessageRecorder& rec, const ValueCase& c) {
  if (*c.caption == '\0') {
    EXPECT_TRUE(rec.boxes.empty()) << c.value;
    return;
  }
  // The fatal check leaves this helper before boxes[0] is touched, so a missing box gives a
  // failure and not an access beyond the vector. It does not end the calling test, whose loop goes
  // on with the next case.
  ASSERT_EQ(rec.boxes.size(), 1u) << c.value;
  EXPECT_EQ(rec.boxes[0].caption, c.caption) << c.value;
  EXPECT_EQ(rec.boxes[0].text, c.text) << c.value;
  EXPECT_EQ(rec.boxes[0].icon, MessageIcon::Warning);
  EXPECT_EQ(rec.boxes[0].owner, MessageOwner::MainWindow);
}

TEST(KeywordSyntax, ReadIntValue) {
  const ValueCase cases[] = {
      {"", false, "Missing Integer Value",
       "In command INPUT:\nThe keyword \"NTOtal\" required an integer value"},
      // Numbers are read as the phases read them, truncated toward zero.
      {"-1", false, "Value Out of Range",
       "In command INPUT:\nThe minimum value for the keyword \"NTOtal\" is 5"},
      {"+3", false, "Value Out of Range",
       "In command INPUT:\nThe minimum value for the keyword \"NTOtal\" is 5"},
      {"1.0", false, "Value Out of Range",
       "In command INPUT:\nThe minimum value for the keyword \"NTOtal\" is 5"},
      {"1-2", false, "Invalid Integer Value",
       "In command INPUT:\nThe value for the keyword \"NTOtal\" is not a valid integer value: "
       "\"1-2\"."},
      {"0012", true, "", ""},
      {"2", false, "Value Out of Range",
       "In command INPUT:\nThe minimum value for the keyword \"NTOtal\" is 5"},
      {"51", false, "Value Out of Range",
       "In command INPUT:\nThe maximum value for the keyword \"NTOtal\" is 50"},
      {"99999999999", false, "Value Out of Range",
       "In command INPUT:\nThe maximum value for the keyword \"NTOtal\" is 50"},
  };
  // Runs parallel to the cases, so a case added above needs its entry here at the same index. The
  // value -7 lies outside the range 5 to 50 and marks a destination left alone; only "0012" is
  // accepted and stores 12.
  const int stored[] = {-7, -7, -7, -7, -7, 12, -7, -7, -7};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A recorder made anew for each case lets expect_box ask for exactly one box without counting
    // those of earlier cases.
    ScopedMessageRecorder rec;
    int dest = -7;
    EXPECT_EQ(ReadIntValue("INPUT", "NTOtal", cases[i].value, dest, 5, 50), cases[i].ok);
    EXPECT_EQ(dest, stored[i]) << cases[i].value;  // out of range values are refused
    expect_box(rec, cases[i]);
  }
}

// The messages speak of an integer although the value is real; the reader shares its wording with
// ReadIntValue, and the texts are compared character by character. NaN is refused with the
// minimum's message. The start value -1 lies below the minimum of 0.1, so it shows that a refused
// value was not stored.
TEST(KeywordSyntax, ReadRealValue) {
  const ValueCase cases[] = {
      {"", false, "Missing Integer Value",
       "In command CALIB:\nThe keyword \"CRIt\" required an integer value"},
      {"abc", false, "Invalid Integer Value",
       "In command CALIB:\nThe value for the keyword \"CRIt\" is not a valid integer value: "
       "\"abc\"."},
      {"0.5x", false, "Invalid Integer Value",
       "In command CALIB:\nThe value for the keyword \"CRIt\" is not a valid integer value: "
       "\"0.5x\"."},
      // 0.1 lies below the single-precision 0.1 used as the minimum.
      {"0.1", false, "Value Out of Range",
       "In command CALIB:\nThe minimum value for the keyword \"CRIt\" is 0.100000"},
      {"1e5", false, "Value Out of Range",
       "In command CALIB:\nThe maximum value for the keyword \"CRIt\" is 100.000000"},
      // Not a number: within no range.
      {"nan", false, "Value Out of Range",
       "In command CALIB:\nThe minimum value for the keyword \"CRIt\" is 0.100000"},
      {"2.5", true, "", ""},
      {"+7", true, "", ""},
  };
  const float stored[] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 2.5f, 7.0f};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ScopedMessageRecorder rec;
    float dest = -1.0f;
    EXPECT_EQ(ReadRealValue("CALIB", "CRIt", cases[i].value, dest, 0.1f, 100.0f), cases[i].ok);
    EXPECT_EQ(dest, stored[i]) << cases[i].value;
    expect_box(rec, cases[i]);
  }
}

// A limit of 0 means no limit on that side, and the caption depends on which limits are given: the
// same nine letters are "Too Long" with only a maximum and "Out of Range" with both. The enclosing
// quotes are not counted, so 'ABCDEFGH' passes a maximum of 8. An empty value is refused even
// without limits, whereas '' is a string of length 0.
TEST(KeywordSyntax, ReadStringValue) {
  struct Case { ValueCase v; int min, max; };
  const Case cases[] = {
      {{"", false, "Missing String Value",
        "In command TEST:\nThe keyword \"TNAme\" required a character string value"}, 0, 0},
      {{"''", false, "Value String Too Short",
        "In command TEST:\nThe string value for keyword TNAme must be at least 1 characters"}, 1, 0},
      {{"'ABCDEFGHI'", false, "Value String Too Long",
        "In command TEST:\nThe string value for keyword TNAme cannot be more than 8 characters"}, 0, 8},
      {{"'ABCDEFGHI'", false, "Value String Length Out of Range",
        "In command TEST:\nThe string value for keyword TNAme must be between 1 to 8 characters"}, 1, 8},
      {{"'ABCDEFGH'", true, "", ""}, 1, 8},
      {{"ABC", true, "", ""}, 0, 0},
  };
  for (const Case& c : cases) {
    ScopedMessageRecorder rec;
    EXPECT_EQ(ReadStringValue("TEST", "TNAme", c.v.value, c.min, c.max), c.v.ok);
    expect_box(rec, c.v);
  }
}

TEST(KeywordSyntax, ReadVectors) {
  ScopedMessageRecorder rec;
  std::vector<int> ints;
  // A run is written first(step)last, so 1(1)3 gives 1, 2, 3. The outer parentheses may be
  // missing, as in 10(-1)7 below.
  EXPECT_TRUE(ReadIntVector("LENGTH", "NITEMS", "(1(1)3, 9)", ints));
  EXPECT_EQ(ints, (std::vector<int>{1, 2, 3, 9}));
  ints = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(ReadIntVector("LENGTH", "NITEMS", "(5, 6)", ints));
  EXPECT_EQ(ints, (std::vector<int>{5, 6, 3, 4, 5, 6}));  // elements beyond keep their values
  EXPECT_TRUE(ReadIntVector("LENGTH", "NITEMS", "10(-1)7", ints));
  EXPECT_EQ(ints, (std::vector<int>{10, 9, 8, 7, 5, 6}));
  EXPECT_TRUE(rec.boxes.empty());

  FlagVector flags;
  // With a step of 0 the last number is a count, so 0(0)2 gives two zeros and not a run up to 2. A
  // flag keeps only whether its value is nonzero, which turns the 2 into 1.
  EXPECT_TRUE(ReadIntVectorChecked("TEST", "FIX", "(0, 2, 0(0)2, 1)", flags));
  EXPECT_EQ(flags, (FlagVector{0, 1, 0, 0, 1}));

  std::vector<float> reals;
  // The minus after the step belongs to the last value: -1.5(0.5)-0.5 gives -1.5, -1.0 and -0.5.
  // The 0.5(0)2 at the end is again a value with a count.
  EXPECT_TRUE(ReadRealVector("QUAD", "POInts", "(-1.5(0.5)-0.5, 2e1, 0.5(0)2)", reals));
  EXPECT_EQ(reals, (std::vector<float>{-1.5f, -1.0f, -0.5f, 20.0f, 0.5f, 0.5f}));

  NameVector names;
  // As the phases read them: a run of names has as many digits as its last
  // number, and a bracket is a character of a name.
  EXPECT_TRUE(ReadNameVector("ITEMS", "INAmes", "(ITEM01(1)ITEM03, 'A B', Q[1-2])", names));
  EXPECT_EQ(names, (NameVector{"ITEM1", "ITEM2", "ITEM3", "'A B'", "Q[1-2]"}));
  EXPECT_TRUE(rec.boxes.empty());

  // A bad element stops the reading; the elements before it stay.
  const std::string invalid_caption = "Invalid Value for Integer Vector";
  // Readers store from the first element on and do not shorten the vector, so without the clear
  // the old elements would still follow the 4.
  ints.clear();
  EXPECT_FALSE(ReadIntVector("LENGTH", "NITEMS", "(4, x, 6)", ints));
  EXPECT_EQ(ints, (std::vector<int>{4}));
  ints.clear();
  EXPECT_FALSE(ReadIntVector("LENGTH", "NITEMS", "(4, 99999999999)", ints));
  EXPECT_EQ(ints, (std::vector<int>{4}));
  EXPECT_FALSE(ReadIntVectorChecked("TEST", "FIX", "(1, -1)", flags));
  reals.clear();
  // The comma splits "2,5x" into two elements: 2 is stored and only 5x is refused.
  EXPECT_FALSE(ReadRealVector("QUAD", "POInts", "(1.5, 2,5x)", reals));
  EXPECT_EQ(reals, (std::vector<float>{1.5f, 2.0f}));
  // The boxes come in the order of the calls: "x", the number too large for an int, the negative
  // flag, then "5x". The indices 0 and 3 below rely on it.
  ASSERT_EQ(rec.boxes.size(), 4u);
  for (const auto& box : rec.boxes) EXPECT_EQ(box.caption, invalid_caption);
  EXPECT_EQ(rec.boxes[0].text,
            "In command \">LENGTH\":\nThe integer vector for the keyword \"NITEMS\" contain an "
            "invalid value: \"x\"");
  EXPECT_EQ(rec.boxes[3].text,
            "In command \">QUAD\":\nThe integer vector for the keyword \"POInts\" contain an "
            "invalid value: \"5x\"");

  // A value that does not expand is reported by every reader, and the vector
  // stays as it was.
  rec.clear();
  // One known element in each vector shows that expansion of the whole text comes before any
  // storing. Here even the good start of a value leaves no trace, unlike a bad element in a list
  // that does expand.
  ints = {7};
  flags = {1};
  reals = {7.0f};
  names = {"X"};
  EXPECT_FALSE(ReadIntVector("LENGTH", "NITEMS", "(1(1)", ints));
  EXPECT_FALSE(ReadIntVectorChecked("TEST", "FIX", "(1(1)", flags));
  EXPECT_FALSE(ReadRealVector("QUAD", "POInts", "(1(1)", reals));
  EXPECT_FALSE(ReadNameVector("ITEMS", "INAmes", "(ITEM1(1)ITEM)", names));
  EXPECT_EQ(ints, (std::vector<int>{7}));
  EXPECT_EQ(flags, (FlagVector{1}));
  EXPECT_EQ(reals, (std::vector<float>{7.0f}));
  EXPECT_EQ(names, (NameVector{"X"}));
  ASSERT_EQ(rec.boxes.size(), 4u);
  EXPECT_EQ(rec.boxes[0].caption, "Parse Error");
  // The message quotes the value as given and then the part that failed, without its outer
  // parenthesis: "(1(1)" becomes "1(1", whose inner parenthesis has no partner.
  EXPECT_EQ(rec.boxes[0].text,
            "In command \">LENGTH\":\nThe value for the keyword \"NITEMS\" is not valid:\n\n"
            "\"(1(1)\"\n\n\"1(1\": No matching ')'.");
  EXPECT_EQ(rec.boxes[3].text,
            "In command \">ITEMS\":\nThe value for the keyword \"INAmes\" is not valid:\n\n"
            "\"(ITEM1(1)ITEM)\"\n\n\"ITEM1(1)ITEM\": A numeric ending value is needed but not "
            "found.");
}

// Both ends are included and the sign of the step picks the end test, so 4, 1, -1 gives ITEM04
// down to ITEM01. The step must not be 0, which would repeat the first name without end whenever
// first >= last.
NameVector item_names(int first, int last, int step, const char* fmt = "ITEM%02d") {
  NameVector v;
  for (int i = first; step > 0 ? i <= last : i >= last; i += step) v.push_back(Format(fmt, i));
  return v;
}

std::vector<int> int_run(int first, int last, int step) {
  std::vector<int> v;
  for (int i = first; step > 0 ? i <= last : i >= last; i += step) v.push_back(i);
  return v;
}

TEST(KeywordSyntax, VectorWritersCompressRuns) {
  // The old text shows that an empty vector clears the output and does not merely leave it alone.
  std::string out = "stale";
  BuildIntVector(out, "INUmbers", {}, 7);
  EXPECT_EQ(out, "");

  // Four values in even steps are the shortest run that is compressed; 1, 2, 3 stays a list. Equal
  // values use step 0 with their count, so four fives become 5(0)4, the form the readers expand.
  const std::pair<std::vector<int>, const char*> ints[] = {
      {int_run(1, 40, 1), "NITems = (1(1)40)"},
      {{1, 2, 3, 4, 7}, "NITems = (1(1)4, 7)"},
      {{10, 9, 8, 7}, "NITems = (10(-1)7)"},
      {{5, 5, 5, 5, 1}, "NITems = (5(0)4, 1)"},
      {{1, 2, 3}, "NITems = (1, 2, 3)"},
      {{2, 1, 0, -1}, "NITems = (2(-1)-1)"},  // read back as the phases read it
  };
  for (const auto& [v, text] : ints) {
    BuildIntVector(out, "NITems", v, 8);
    EXPECT_EQ(out, text);
  }

  BuildIntVectorShort(out, "FIX", {1, 1, 1, 1, 0, 0, 1}, 7);
  EXPECT_EQ(out, "FIX = (1(0)4, 0, 0, 1)");

  // Values have four decimals where that gives the float back, and more digits or an exponent
  // where it would not, as for 0.12345 and 1e-10. The last value of a run with a nonzero step is
  // an end point, while 0.5000(0)5 ends in a count.
  const std::pair<std::vector<float>, const char*> reals[] = {
      {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, "SLOpe = (0.5000(0)5)"},
      {{0.5f, 1.0f, 1.5f, 2.0f}, "SLOpe = (0.5000(0.5000)2.0000)"},
      {{-2.0f, -1.0f, 0.0f, 1.0f, 2.5f}, "SLOpe = (-2.0000(1.0000)1.0000, 2.5000)"},
      {{0.12345f, 1e-10f}, "SLOpe = (0.12345, 1e-10)"},
      // 0.1 added 30 times in double lands above 3: the run would lose its end.
      {{}, ""},
  };
  for (const auto& [v, text] : reals) {
    BuildRealVector(out, "SLOpe", v, 6);
    EXPECT_EQ(out, text);
  }

  // Names are compressed only if they rise evenly, end in their number and would be read back with
  // the same digits. ITEM01(1)ITEM40 qualifies because 40 has two digits; ITEM001 to ITEM005 would
  // come back as ITEM1 to ITEM5. Falling, equal and unnumbered names are listed singly.
  const std::pair<NameVector, const char*> names[] = {
      {item_names(1, 40, 1), "INAmes = (ITEM01(1)ITEM40)"},
      {item_names(2, 10, 2), "INAmes = (ITEM02(2)ITEM10)"},
      {{"A", "A", "A", "A"}, "INAmes = (A, A, A, A)"},
      {item_names(4, 1, -1), "INAmes = (ITEM04, ITEM03, ITEM02, ITEM01)"},
      {item_names(1, 5, 1, "ITEM%03d"),
       "INAmes = (ITEM001, ITEM002, ITEM003, ITEM004, ITEM005)"},  // phases would pad to 1 digit
      {item_names(1, 4, 1, "I%dX"), "INAmes = (I1X, I2X, I3X, I4X)"},
      {item_names(1, 4, 1, "A1B%d"), "INAmes = (A1B1, A1B2, A1B3, A1B4)"},
  };
  for (const auto& [v, text] : names) {
    BuildNameVector(out, "INAmes", v, 7);
    EXPECT_EQ(out, text);
  }

  NameVector tokens = {"kept"};
  NameVector labels = item_names(1, 12, 1);
  labels.push_back("Q");
  // Names are added after the tokens already there, so "kept" stays in front. The loop below
  // therefore takes a new vector for each case.
  BuildNameListValue(tokens, labels);
  EXPECT_EQ(tokens, (NameVector{"kept", "ITEM01(1)ITEM12", "Q"}));

  // The Labels page's expression: every run its list expressions read back,
  // the default names of the items (four digits) among them.
  const std::pair<NameVector, NameVector> label_runs[] = {
      {item_names(1, 20, 1, "ITEM%04d"), {"ITEM0001(1)ITEM0020"}},
      {item_names(1, 5, 1, "ITEM%03d"), {"ITEM001(1)ITEM005"}},
      {item_names(1, 3, 1, "ITEM%04d"), {"ITEM0001", "ITEM0002", "ITEM0003"}},
      {{"A", "A", "A", "A"}, {"A", "A", "A", "A"}},
  };
  for (const auto& [names, expected] : label_runs) {
    // This writer does compress ITEM001 to ITEM005, which BuildNameVector must list singly,
    // because its result goes to another reader. Three names are still too few for a run.
    NameVector got;
    BuildNameListValue(got, names);
    EXPECT_EQ(got, expected);
  }
}

TEST(KeywordSyntax, JoinKeywordStrings) {
  std::string out = "head\r\n";
  // The first string is the command and takes no comma. Empty strings are left out, later ones are
  // indented to the width of the command, here 7, and the text is added to what the output holds.
  // With only empty keywords the last argument decides between no output and a bare ">SCORE ;".
  JoinKeywordStrings(out, {">CALIB ", "NQPt = 20", "", "CYCles = 50"}, 4, false);
  EXPECT_EQ(out, "head\r\n>CALIB NQPt = 20, \r\n       CYCles = 50;\r\n");
  out.clear();
  JoinKeywordStrings(out, {">SAVE ", "", ""}, 3, false);
  EXPECT_EQ(out, "");
  JoinKeywordStrings(out, {">SCORE ", ""}, 2, true);
  EXPECT_EQ(out, ">SCORE ;\r\n");
}

// Text that ends in a line break gives an empty last line, and empty text gives one empty line, so
// the result has at least one element.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (;;) {
    const auto p = text.find("\r\n", from);
    lines.push_back(text.substr(from, p == std::string::npos ? std::string::npos : p - from));
    if (p == std::string::npos) return lines;
    from = p + 2;
  }
}

TEST(KeywordSyntax, WrapStatementLine) {
  // A text that fits the 80 columns after its indentation, with the "," or
  // ";" the statement puts after it, stays one line; one longer is broken.
  std::string t(71, 'x');
  t[40] = ' ';
  // The indentation counts towards the width but is not put before the first line, so the text
  // keeps its 71 characters. Length and indentation make 78 here and in the case 76 + 2, which
  // both stay whole; 72 + 7 = 79 is broken.
  EXPECT_EQ(WrapStatementLine(t, 7, "   "), 1);
  EXPECT_EQ(t.size(), 71u);
  t = std::string(72, 'x');
  t[40] = ' ';
  EXPECT_EQ(WrapStatementLine(t, 7, "   "), 2);
  EXPECT_EQ(lines_of(t)[0], std::string(40, 'x') + " ");
  t = std::string(76, 'x');
  t[40] = ' ';
  EXPECT_EQ(WrapStatementLine(t, 2, "   "), 1);

  // 77 characters: broken after the last blank at or before 72 - 3.
  t = std::string(77, 'x');
  t[30] = ' ';
  t[69] = ' ';
  t[71] = ' ';
  // The 3 is the length of the prefix "abc". The blank at 69 is the last one allowed, and the one
  // at 71 comes too late, so the first line keeps 70 characters with its blank. The next begins
  // with two blanks of indentation and the prefix.
  EXPECT_EQ(WrapStatementLine(t, 2, "abc"), 2);
  EXPECT_EQ(t, std::string(30, 'x') + " " + std::string(38, 'x') + " \r\n  abc" +
                   std::string(1, 'x') + " " + std::string(5, 'x'));

  // A data format statement without blanks is broken after a comma.
  std::string format = "(";
  for (int i = 0; i < 30; ++i) format += "2A1,1X,";
  format += "40A1)";
  const std::string original = format;
  const int n = WrapStatementLine(format, 0, "");
  EXPECT_GT(n, 1);
  std::string rejoined;
  for (const auto& line : lines_of(format)) {
    EXPECT_LE(line.size(), 76u);
    EXPECT_EQ(line.back() == ',' || line.back() == ')', true) << line;
    rejoined += line;
  }
  EXPECT_EQ(static_cast<int>(lines_of(format).size()), n);
  // With no indentation and no prefix, the lines put end to end must give the statement back, so a
  // break may neither drop nor add a character.
  EXPECT_EQ(rejoined, original);

  // Nothing to break at: the line stays long.
  t = std::string(100, 'x');
  EXPECT_EQ(WrapStatementLine(t, 0, ""), 1);
  EXPECT_EQ(t, std::string(100, 'x'));

  // A long continuation prefix never makes a break inside the indentation.
  t = std::string(90, 'y') + " " + std::string(10, 'z') + ")";
  // Indentation and prefix put 80 blanks before the second line. Were those taken as places to
  // break, the line could be split again without its text getting shorter. The only blank of the
  // text itself, at 90, is used although it lies beyond the usual width.
  const int m = WrapStatementLine(t, 70, std::string(10, ' '));
  EXPECT_EQ(m, 2);
  EXPECT_EQ(lines_of(t)[1], std::string(80, ' ') + std::string(10, 'z') + ")");
}

// Writes a vector as a keyword string, reads it back as the command-file
// reader would see it (continuation lines trimmed and joined by one blank),
// and returns the value text.
std::string reread_value(const std::string& keyword_string) {
  std::string joined;
  for (const auto& line : lines_of(keyword_string)) {
    std::string l = line;
    while (!l.empty() && l.back() == ' ') l.pop_back();
    while (!l.empty() && l.front() == ' ') l.erase(0, 1);
    joined += (joined.empty() ? "" : " ") + l;
  }
  std::string key, value;
  NextKeywordItem(joined, key, value);
  // The whole string must be a single item. A comma or semicolon written outside the parentheses
  // would leave a remainder here.
  EXPECT_EQ(joined, "");
  return value;
}

class RoundTrip : public testing::Test {
 protected:
  // Counts the written vectors that hold a compressed run, so the test shows
  // that runs were written and read back, not only single values.
  void count_runs(const std::string& keyword_string) {
    // The search starts just behind the opening parenthesis of the list, so another one can only
    // belong to a run such as 1(1)4.
    const auto open = keyword_string.find(" = (");
    if (keyword_string.find('(', open + 4) != std::string::npos) ++with_runs;
  }
  // Guards against a writer that lists every value singly: it would pass the comparisons without a
  // run ever being read. The fixture is built anew for each test, so each of them must reach the
  // count by itself.
  void TearDown() override { EXPECT_GT(with_runs, 20); }
  int with_runs = 0;

  std::uint32_t state = 12345;
  int next(int n) {  // a small linear congruential generator: the same runs every time
    // Unsigned arithmetic wraps at 32 bits, which is the modulus of the generator. The shift drops
    // the lowest bits, which repeat after short periods under such a modulus. The argument n must
    // be above 0.
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
  }
  // Appends a run of one of several kinds.
  template <class Push>
  void run(Push push) {
    // Lengths of 1 to 8 fall on both sides of the four values a run needs, so lists and runs mix
    // in one vector. Each kind stays within 0 to 299, so the names made from these numbers hold no
    // minus sign.
    const int len = 1 + next(8);
    const int start = next(200);
    switch (next(5)) {
      case 0: for (int i = 0; i < len; ++i) push(start + i * (1 + next(1) + 2)); break;  // ascending
      case 1: for (int i = 0; i < len; ++i) push(start + 100 - i * 3); break;            // descending
      case 2: for (int i = 0; i < len; ++i) push(start); break;                          // repeated
      case 3: for (int i = 0; i < len; ++i) push(next(300)); break;                      // scattered
      default: push(start); break;
    }
  }
};

TEST_F(RoundTrip, IntegerVectors) {
  ScopedMessageRecorder rec;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<int> v;
    const int runs = 1 + next(12);
    for (int r = 0; r < runs; ++r) run([&](int x) { v.push_back(x); });
    std::string out;
    BuildIntVector(out, "INUmbers", v, 7);
    count_runs(out);
    std::vector<int> back;
    ASSERT_TRUE(ReadIntVector("ITEMS", "INUmbers", reread_value(out), back)) << out;
    ASSERT_EQ(back, v) << out;

    FlagVector flags;
    // Maps the numbers to 0 and 1, for example 10 to 1 (remainder 3) and 12 to 0 (remainder 5).
    // Repeated numbers give repeated flags, which the short form can compress.
    for (int x : v) flags.push_back(static_cast<unsigned char>(x % 7 < 4 ? 1 : 0));
    BuildIntVectorShort(out, "FIX", flags, 6);
    FlagVector flags_back;
    ASSERT_TRUE(ReadIntVectorChecked("TEST", "FIX", reread_value(out), flags_back)) << out;
    ASSERT_EQ(flags_back, flags) << out;
  }
  EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(RoundTrip, RealVectors) {
  ScopedMessageRecorder rec;
  const float steps[] = {0.25f, 0.1f, -0.5f, 0.2f, 1.0f / 3.0f, 0.0f, -0.125f};
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<float> v;
    const int runs = 1 + next(10);
    for (int r = 0; r < runs; ++r) {
      const int len = 1 + next(40);
      const float step = steps[next(7)];
      const float first = static_cast<float>(next(2000) - 1000) / (next(2) ? 100.0f : 7.0f);
      float x = first;
      for (int i = 0; i < len; ++i) {
        // Adding the step again and again and multiplying it round differently for steps like 0.1
        // and 1/3, so neighbours may be off an even run by a last bit. The writer may compress
        // only what expands to exactly these floats.
        v.push_back(next(4) ? x : first + static_cast<float>(i) * step);  // in float and by multiple
        x += step;
      }
    }
    std::string out;
    BuildRealVector(out, "POInts", v, 6);
    count_runs(out);
    std::vector<float> back;
    ASSERT_TRUE(ReadRealVector("QUAD", "POInts", reread_value(out), back)) << out;
    // The comparison is exact, without tolerance: values divided by 7 need more than four decimals
    // to come back as the same float.
    ASSERT_EQ(back, v) << out;
  }
  EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(RoundTrip, NameVectors) {
  ScopedMessageRecorder rec;
  // The formats differ in whether a run can be read back. ITEM05, ITEM08, ITEM11, ITEM14 can,
  // since 14 has both digits; V%dA has its number inside the name; X%04d keeps a leading zero for
  // numbers up to 299, which the expansion would lose.
  const char* const formats[] = {"ITEM%02d", "Q%03d", "I%d", "V%dA", "X%04d"};
  for (int trial = 0; trial < 200; ++trial) {
    NameVector v;
    const int runs = 1 + next(10);
    for (int r = 0; r < runs; ++r) {
      const char* fmt = formats[next(5)];
      run([&](int x) { v.push_back(Format(fmt, x)); });
    }
    std::string out;
    BuildNameVector(out, "INAmes", v, 7);
    count_runs(out);
    NameVector back;
    ASSERT_TRUE(ReadNameVector("ITEMS", "INAmes", reread_value(out), back)) << out;
    ASSERT_EQ(back, v) << out;
  }
  EXPECT_TRUE(rec.boxes.empty());
}

}  // namespace
}  // namespace kvq::model
