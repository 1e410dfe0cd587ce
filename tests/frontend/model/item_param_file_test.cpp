#include "model/item_param_file.h"
#include "model/user_param_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/ui_services.h"
#include "temp_dir_fixture.h"

namespace kvq::model {
namespace {

namespace fs = std::filesystem;

class ParamFiles : public TempDirTest {
 protected:
  std::string write(const std::string& name, const std::vector<std::string>& lines,
                    const char* eol = "\n", bool last_eol = true) {
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      bytes += lines[i];
      if (i + 1 < lines.size() || last_eol) bytes += eol;
    }
    return put(name, bytes);
  }

  // A user parameter file of these lines is refused in one box whose text
  // holds `said`.
  struct Case {
    std::vector<std::string> lines;
    std::string said;
  };
  void expect_refused(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.said);
      ScopedMessageRecorder rec;
      CItemParamFile f;
      EXPECT_FALSE(f.ReadUserFile(write("bad.PRM", c.lines)));
      EXPECT_TRUE(f.bReported);
      ASSERT_EQ(rec.boxes.size(), 1u);
      EXPECT_EQ(rec.boxes[0].caption, "Error In User Parameter File");
      EXPECT_NE(rec.boxes[0].text.find(c.said), std::string::npos) << rec.boxes[0].text;
    }
  }
};

// One item record: name in columns 1-8, subtest name 9-16, slope 37-46,
// threshold 57-66, asymptote 97-106; the columns between carry other values.
std::string record(const std::string& name, const std::string& test, const char* slope,
                   const char* threshold, const char* asymptote) {
  auto pad = [](std::string s, std::size_t w) {
    s.resize(w, ' ');
    return s;
  };
  auto right = [](const std::string& s, std::size_t w) { return std::string(w - s.size(), ' ') + s; };
  std::string line = pad(name, 8) + pad(test, 8) + right("9.87654", 10) + right("0.11111", 10);
  line += right(slope, 10) + right("0.22222", 10) + right(threshold, 10);
  line += right("0.3", 10) + right("0.4", 10) + right("0.5", 10);
  if (*asymptote) line += right(asymptote, 10);
  return line;
}

std::vector<std::string> item_file(int ntest, int per_test, bool asymptote = true) {
  std::vector<std::string> lines = {"TITLE ONE", "TITLE TWO"};
  lines.push_back(Format("%4d%4d", ntest, ntest * per_test));
  std::string lengths;
  for (int t = 0; t < ntest; ++t) {
    lengths += Format("%4d", per_test);
    if ((t + 1) % 20 == 0 || t + 1 == ntest) {
      lines.push_back(lengths);
      lengths.clear();
    }
  }
  for (int t = 0; t < ntest; ++t)
    for (int j = 0; j < per_test; ++j)
      lines.push_back(record(Format("I%02d%02d", t + 1, j + 1), Format("T%d", t + 1),
                             Format("%.5f", 1.0 + 0.01 * j).c_str(),
                             Format("%.5f", -0.5 + 0.1 * t).c_str(), asymptote ? "0.20000" : ""));
  return lines;
}

TEST_F(ParamFiles, ReadsAnItemParameterFile) {
  for (const char* eol : {"\n", "\r\n"}) {
    ScopedMessageRecorder rec;
    CItemParamFile f;
    ASSERT_TRUE(f.Read(write("job.PAR", item_file(25, 2), eol))) << eol;
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(f.iNTest, 25);
    EXPECT_EQ(f.iNItems, 50);
    ASSERT_EQ(f.arrTestLength.size(), 25u);
    EXPECT_EQ(f.GetTestLength(24), 2);
    EXPECT_EQ(f.GetItemCount(), 50);
    std::string name, test;
    float a, b, c;
    ASSERT_TRUE(f.GetItem(0, name, test, a, b, c));  // the line after the two lengths lines
    EXPECT_EQ(name, "I0101");
    EXPECT_EQ(test, "T1");
    EXPECT_FLOAT_EQ(a, 1.0f);
    EXPECT_FLOAT_EQ(b, -0.5f);
    EXPECT_FLOAT_EQ(c, 0.2f);
    ASSERT_TRUE(f.GetItem(49, name, test, a, b, c));
    EXPECT_EQ(name, "I2502");
    EXPECT_FLOAT_EQ(a, 1.01f);
    EXPECT_FLOAT_EQ(b, 1.9f);
  }
}

TEST_F(ParamFiles, ShortRecordsAndMissingLineEnd) {
  ScopedMessageRecorder rec;
  CItemParamFile f;
  ASSERT_TRUE(f.Read(write("short.PAR", item_file(1, 3, false), "\r\n", false)));
  std::string name, test;
  float a, b, c = 9.0f;
  ASSERT_TRUE(f.GetItem(2, name, test, a, b, c));
  EXPECT_EQ(c, 0.0f);  // the asymptote field lies beyond the record
  EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(ParamFiles, CountMismatchIsReported) {
  ScopedMessageRecorder rec;
  auto lines = item_file(2, 3);
  lines.push_back("");  // an empty line at the end is one record too many
  CItemParamFile f;
  EXPECT_FALSE(f.Read(write("extra.PAR", lines)));
  EXPECT_EQ(f.GetItemCount(), 7);  // the table keeps what was read
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Error In Item Parameter File");
  EXPECT_EQ(rec.boxes[0].text,
            "The total number of items ( = 6) does not agree with the number of records read ( = "
            "7)");
  EXPECT_EQ(rec.boxes[0].owner, MessageOwner::MainWindow);

  rec.clear();
  lines = item_file(2, 3);
  lines.pop_back();
  EXPECT_FALSE(f.Read(write("fewer.PAR", lines)));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_NE(rec.boxes[0].text.find("( = 6)"), std::string::npos);
  EXPECT_NE(rec.boxes[0].text.find("( = 5)"), std::string::npos);
}

// The files the phases write: a file without subtests still has its one
// (empty) line of lengths, which is not an item record.
TEST_F(ParamFiles, FileWithoutSubtests) {
  ScopedMessageRecorder rec;
  CItemParamFile f;
  ASSERT_TRUE(f.Read(write("none.PAR", {"TITLE ONE", "TITLE TWO", "   0   0", ""})));
  EXPECT_EQ(f.iNTest, 0);
  EXPECT_EQ(f.GetItemCount(), 0);
  EXPECT_TRUE(rec.boxes.empty());
}

// A field that holds more than a number gives the number it begins with.
TEST_F(ParamFiles, ValuesReadAsTheNumbersTheyBeginWith) {
  ScopedMessageRecorder rec;
  auto lines = item_file(1, 2);
  lines[4].replace(36, 10, "  1.5x    ");
  lines[5].replace(56, 10, "        -2");
  CItemParamFile f;
  ASSERT_TRUE(f.Read(write("odd.PAR", lines)));
  std::string name, test;
  float a, b, c;
  ASSERT_TRUE(f.GetItem(0, name, test, a, b, c));
  EXPECT_EQ(a, 1.5f);
  ASSERT_TRUE(f.GetItem(1, name, test, a, b, c));
  EXPECT_EQ(b, -2.0f);
  EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(ParamFiles, TruncatedOrMissingFilesFail) {
  ScopedMessageRecorder rec;
  CItemParamFile f;
  // A file that ends inside its header is a failed read, not an empty table.
  const std::vector<std::vector<std::string>> headers = {
      {}, {"TITLE"}, {"TITLE", "TITLE"}, {"TITLE", "TITLE", "  25   0"}};
  for (const auto& h : headers) {
    rec.clear();
    const std::string path = write("head.PAR", h);
    EXPECT_FALSE(f.Read(path)) << h.size();
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].caption, "Error In Item Parameter File");
    EXPECT_EQ(rec.boxes[0].text,
              "The item parameter file:\n\n    \"" + path + "\"\n\nends before its first item record.");
  }

  rec.clear();
  const std::string missing = (dir / "none.PAR").string();
  EXPECT_FALSE(f.Read(missing));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "File Not Found");
  EXPECT_EQ(rec.boxes[0].text, "The file:\n\n    \"" + missing + "\"\n\ncould not be found.");
  EXPECT_EQ(rec.boxes[0].owner, MessageOwner::None);

  rec.clear();
  EXPECT_FALSE(f.Read(""));
  EXPECT_FALSE(f.ReadUserFile(""));
  EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(ParamFiles, ReadsAUserParameterFile) {
  ScopedMessageRecorder rec;
  CItemParamFile f;
  f.AddItem("KEEP", "T", 1, 2, 3);
  const std::vector<std::string> lines = {
      "3 2 ",
      "   1    1.100   -0.500    0.200",
      "   2    1.200   -0.400    0.0",
      "   5    1.300   -0.300    0.250",
      "   7    0.900    0.100    0.100",
      "   9    0.800",
  };
  ASSERT_TRUE(f.ReadUserFile(write("user.PRM", lines, "\r\n")));
  EXPECT_EQ(f.iNTest, 2);
  EXPECT_EQ(f.GetTestLength(0), 3);
  EXPECT_EQ(f.GetTestLength(1), 2);
  int number;
  float a, b, c;
  ASSERT_TRUE(f.GetTestItemValues(1, 0, number, a, b, c));
  EXPECT_EQ(number, 7);
  EXPECT_FLOAT_EQ(a, 0.9f);
  EXPECT_FLOAT_EQ(b, 0.1f);
  EXPECT_FLOAT_EQ(c, 0.1f);
  ASSERT_TRUE(f.GetTestItemValues(1, 1, number, a, b, c));
  EXPECT_EQ(number, 9);
  EXPECT_FLOAT_EQ(a, 0.8f);
  EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(c, 0.0f);
  EXPECT_EQ(f.GetItemCount(), 1);  // names are not touched
  EXPECT_FALSE(f.GetTestItemValues(1, 2, number, a, b, c));

  // Ends before its last item: false without a message (the page says that
  // the file ends early), the lines read stay.
  std::vector<std::string> cut(lines.begin(), lines.end() - 2);
  EXPECT_FALSE(f.ReadUserFile(write("cut.PRM", cut)));
  ASSERT_TRUE(f.GetTestItemValues(0, 2, number, a, b, c));
  EXPECT_EQ(number, 5);
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_FALSE(f.ReadUserFile(write("empty.PRM", {}, "\n", false)));
  // A blank first line gives no numbers of items: the file ends before them
  // (phase 1 refuses it so).
  EXPECT_FALSE(f.ReadUserFile(write("blank.PRM", {"   ", "1 1.0 0.0 0.2"})));
  EXPECT_FALSE(f.bReported);
  // A first line announcing far more items than the file holds.
  EXPECT_FALSE(f.ReadUserFile(write("huge.PRM", {"999999999 999999999", "1 1.0 0.0 0.0"})));
  EXPECT_TRUE(rec.boxes.empty());
}

// What phase 1 refuses in a user parameter file, the model refuses with its
// words: a slope of 0, a value the item parameter file cannot hold (here the
// dispersion 1/slope, the threshold and the intercept -slope x threshold).
TEST_F(ParamFiles, UserFileRefusesWhatPhaseOneRefuses) {
  const std::vector<Case> cases = {
      {{"2", "1 1.0 0.0 0.2", "2 0 0.5 0.2"},
       "THE SLOPE OF ITEM 2 OF SUBTEST 1 IS 0, WHICH GIVES NO DISPERSION (1/SLOPE)"},
      {{"1", "1 0.000001 0.5 0.2"},
       "THE DISPERSION OF ITEM 1 OF SUBTEST 1 DOES NOT FIT THE ITEM PARAMETER FILE"},
      {{"0 1", "3 1.0 123456.0 0.2"},
       "THE INTERCEPT OF ITEM 3 OF SUBTEST 2 DOES NOT FIT THE ITEM PARAMETER FILE"},
      {{"1", "1 1.0 0.5 -12345.0"},
       "THE LOWER ASYMPTOTE OF ITEM 1 OF SUBTEST 1 DOES NOT FIT THE ITEM PARAMETER FILE"},
  };
  expect_refused(cases);
}

// What phase 1 cannot take from a user parameter file is refused with a
// message that names the line and the value: a count or a place that is no
// whole number within an int (or a place below 1), a value that is a word,
// INF or NAN.
TEST_F(ParamFiles, UserFileRefusesWhatIsNoNumber) {
  const std::string huge(1, '1');
  const std::vector<Case> cases = {
      {{huge + std::string(40, '0'), "1 1.0 0.0 0.2", "2 1.0 0.0 0.2", "3 1.0 0.0 0.2"},
       "line 1 gives \"1" + std::string(40, '0') + "\" as the number of items of part 1"},
      {{"2 x", "1 1.0 0.0 0.2", "2 1.0 0.0 0.2"}, "line 1 gives \"x\" as the number of items of part 2"},
      {{"1.5", "1 1.0 0.0 0.2"}, "line 1 gives \"1.5\""},
      {{"3", "1 abc 0.0 0.2", "2 1.0 0.0 0.2", "3 1.0 0.0 0.2"},
       "line 2 gives \"abc\" as the slope of item 1"},
      {{"2", "1 1.0 0.0 0.2", "2 1.0 INF 0.2"}, "line 3 gives \"INF\" as the threshold of item 2"},
      {{"1", "1 1.0 0.0 nan"}, "line 2 gives \"nan\" as the asymptote of item 1"},
      {{"1", "1 1e39 0.0 0.2"}, "line 2 gives \"1e39\" as the slope of item 1"},
      {{"1", "-2147483648 1.0 0.0 0.2"}, "line 2 gives \"-2147483648\" as the place of an item"},
      {{"1", "0 1.0 0.0 0.2"}, "line 2 gives \"0\" as the place of an item"},
      {{"1", "x7 1.0 0.0 0.2"}, "line 2 gives \"x7\" as the place of an item"},
  };
  expect_refused(cases);
}

// The values of a user file go to the places it names within each part;
// a count beyond the items read, or a place outside the part, takes
// nothing more.
TEST_F(ParamFiles, UserFileValuesGoOnlyToThePlacesOfTheirPart) {
  CItemParamFile f;
  f.iNTest = 1;
  f.arrTestLength = {INT_MAX};
  f.arrItemNumber = {INT_MIN, 2, INT_MAX};
  f.arrSlope = {9.0f, 1.5f, 9.0f};
  f.arrThreshold = {9.0f, -0.5f, 9.0f};
  f.arrAsymptote = {0.9f, 0.3f, 0.9f};
  std::vector<CCmdTest> main(1), variant(1);
  main[0].Init(1, 3, 4, false);
  ApplyUserParamFile(f, main, variant);
  EXPECT_EQ(main[0].arrSlope, (std::vector<float>{CCmdTest::kNotGiven, 1.5f, CCmdTest::kNotGiven}));
  EXPECT_EQ(main[0].arrThreshld,
            (std::vector<float>{CCmdTest::kNotGiven, -0.5f, CCmdTest::kNotGiven}));
  EXPECT_EQ(main[0].arrGuess, (std::vector<float>{0.25f, 0.3f, 0.25f}));
}

// An item parameter file whose slope, threshold or asymptote is no finite
// number gives no starting values.
TEST_F(ParamFiles, ItemFileValuesThatAreNoNumberAreRefused) {
  for (const char* value : {"inf", "-INF", "nan", "1e39"}) {
    SCOPED_TRACE(value);
    ScopedMessageRecorder rec;
    auto lines = item_file(1, 2);
    std::string field = value;
    field.insert(0, 10 - field.size(), ' ');
    lines[5].replace(56, 10, field);
    CItemParamFile f;
    EXPECT_FALSE(f.Read(write("odd.PAR", lines)));
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].caption, "Error In Item Parameter File");
    EXPECT_NE(rec.boxes[0].text.find("threshold of item 2"), std::string::npos) << rec.boxes[0].text;
    EXPECT_EQ(f.GetItemCount(), 0);
  }
}

}  // namespace
}  // namespace kvq::model
