// The files that cross from one phase to the next, damaged between the
// phases, and the files of starting values a job names, with values that make
// no sense: each is refused by the phase that reads it, naming the file, the
// record and the reason, and a refused run leaves no empty or partial result
// file.  The programs run on copies of the lsat7 example (and of twoforms).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "phase_programs.h"
#include "support/temp_dir.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;

// A copy of an example in `dir`.
void copy_example(const TempDir& dir, const std::string& name) {
  fs::copy(std::string(KVQ_SOURCE_DIR) + "/examples/" + name, dir.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    v.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return v;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

// Phase `phase` ended with a non-zero status, and its console names `file`
// and `record` (with `reason` when given).
void expect_refused(const TempDir& dir, int phase, int status, const std::string& file,
                    int record, const std::string& reason = "") {
  EXPECT_FALSE(exited_normally(status));
  const std::string said = get_file(dir / ("out" + std::to_string(phase)));
  EXPECT_NE(said.find(file), std::string::npos) << said;
  EXPECT_TRUE(std::regex_search(said, std::regex("RECORD *" + std::to_string(record) + "\\b")))
      << "record " << record << ":\n" << said;
  if (!reason.empty()) EXPECT_NE(said.find(reason), std::string::npos) << said;
}

// The start of each record's bytes in a record file (after its length).
std::vector<std::size_t> record_starts(const std::string& bytes) {
  std::vector<std::size_t> at;
  std::size_t p = 0;
  while (p + 8 <= bytes.size()) {
    std::uint32_t len = 0;
    std::memcpy(&len, bytes.data() + p, 4);
    at.push_back(p + 4);
    p += 8 + len;
  }
  return at;
}

// ---- the item parameter file ------------------------------------------------

struct ItemDamage {
  const char* what;
  int line;             // from 1, in the file phase 2 left (lsat7: items on lines 5-9)
  int cut;              // > 0: the line is cut to this many columns
  int column;           // > 0: `text` replaces the columns from here
  const char* text;
  int record;           // the record the refusal names
  const char* reason;   // in the refusal ("" : any)
};

class ItemFileBetweenPhases : public ::testing::TestWithParam<ItemDamage> {};

TEST_P(ItemFileBetweenPhases, IsRefusedByPhaseThreeNamingFileAndRecord) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  const ItemDamage& d = GetParam();
  TempDir dir;
  copy_example(dir, "lsat7");
  ASSERT_TRUE(run_phases(dir, "lsat7", 2));
  std::vector<std::string> par = lines_of(get_file(dir / "lsat7.PAR"));
  ASSERT_EQ(par.size(), 9u);
  if (d.line > static_cast<int>(par.size())) {
    par.push_back(d.text);
  } else {
    std::string& l = par[static_cast<std::size_t>(d.line - 1)];
    if (d.cut > 0) l.resize(static_cast<std::size_t>(d.cut));
    if (d.column > 0) l.replace(static_cast<std::size_t>(d.column - 1), std::strlen(d.text), d.text);
  }
  put_file(dir / "lsat7.PAR", joined(par));
  expect_refused(dir, 3, run_phase(dir, "lsat7", 3), "lsat7.PAR", d.record, d.reason);
  // A phase 3 refused in a new folder leaves no score file, empty or not.
  EXPECT_FALSE(fs::exists(dir / "lsat7.SCO"));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, ItemFileBetweenPhases,
    ::testing::Values(
        ItemDamage{"CutAtColumn75", 6, 75, 0, "", 6, "THE LINE HAS 75 COLUMNS"},
        ItemDamage{"SlopeOf1e308", 6, 0, 37, "    1e+308", 6, "DOES NOT FIT ITS FIELD"},
        ItemDamage{"SlopeNotANumber", 7, 0, 37, "       nan", 7, "NOT A FINITE NUMBER"},
        ItemDamage{"SlopeBelowZero", 5, 0, 37, "  -1.00000", 5, "IS NOT ABOVE 0"},
        ItemDamage{"AsymptoteOfOne", 8, 0, 97, "   1.00000", 8, "LOWER ASYMPTOTE"},
        ItemDamage{"OneDigitOfASlope", 9, 0, 45, "9", 9, "CHANGED SINCE PHASE 2"},
        ItemDamage{"AnotherTitle", 1, 0, 1, "X", 1, "CHANGED SINCE PHASE 2"},
        ItemDamage{"ALineAdded", 10, 0, 0, "EXTRA", 10, "CHANGED SINCE PHASE 2"},
        ItemDamage{"MarkRemoved", 6, 0, 151, " ", 6, "CHANGED SINCE PHASE 2"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ItemFileBetweenPhases, ChangedAfterPhaseOneIsRefusedByPhaseTwo) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  copy_example(dir, "lsat7");
  ASSERT_TRUE(run_phases(dir, "lsat7", 1));
  std::vector<std::string> par = lines_of(get_file(dir / "lsat7.PAR"));
  ASSERT_GE(par.size(), 7u);
  par[6][20] = par[6][20] == '1' ? '2' : '1';  // a digit of item 3's intercept
  put_file(dir / "lsat7.PAR", joined(par));
  expect_refused(dir, 2, run_phase(dir, "lsat7", 2), "lsat7.PAR", 7, "SINCE PHASE 1 WROTE IT");
}

// ---- the interface file -----------------------------------------------------

struct InterfaceDamage {
  const char* example;
  int after;   // the phase that wrote the file
  int record;  // the record damaged, from 1
  int offset;  // from the start of its bytes; < 0 from their end
  std::uint8_t byte;
};

class InterfaceFileBetweenPhases : public ::testing::TestWithParam<InterfaceDamage> {};

TEST_P(InterfaceFileBetweenPhases, IsRefusedNamingFileAndRecord) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  const InterfaceDamage& d = GetParam();
  TempDir dir;
  copy_example(dir, d.example);
  ASSERT_TRUE(run_phases(dir, d.example, d.after));
  const std::string t99 = std::string(d.example) + ".T99";
  std::string bytes = get_file(dir / t99);
  const std::vector<std::size_t> at = record_starts(bytes);
  ASSERT_GE(at.size(), static_cast<std::size_t>(d.record));
  const std::size_t start = at[static_cast<std::size_t>(d.record - 1)];
  std::uint32_t len = 0;
  std::memcpy(&len, bytes.data() + start - 4, 4);
  const std::size_t p = d.offset >= 0 ? start + static_cast<std::size_t>(d.offset)
                                      : start + len - static_cast<std::size_t>(-d.offset);
  // Four bytes of the value, as in a word of logicals set to 0xff.
  for (std::size_t k = 0; k < 4; ++k) bytes[p + k] = static_cast<char>(d.byte);
  put_file(dir / t99, bytes);
  const int next = d.after + 1;
  expect_refused(dir, next, run_phase(dir, d.example, next), t99, d.record);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, InterfaceFileBetweenPhases,
    ::testing::Values(
        // Layout A (phase 1 to phase 2): a count, a name, a table of
        // logicals near the end of record 6 (the items' fixed flags).
        InterfaceDamage{"lsat7", 1, 1, 0, 0x07}, InterfaceDamage{"lsat7", 1, 2, 100, 0x41},
        InterfaceDamage{"lsat7", 1, 3, 4, 0x00}, InterfaceDamage{"lsat7", 1, 5, 8, 0x01},
        InterfaceDamage{"twoforms", 1, 6, -40, 0xff},
        // Layout B (phase 2 to phase 3).
        InterfaceDamage{"lsat7", 2, 1, 44, 0x02}, InterfaceDamage{"lsat7", 2, 4, 0, 0x03},
        InterfaceDamage{"lsat7", 2, 6, 4, 0x00}, InterfaceDamage{"lsat7", 2, 6, -8, 0x10}),
    [](const auto& info) {
      return std::string(info.param.example) + "After" + std::to_string(info.param.after) +
             "Record" + std::to_string(info.param.record) + "At" +
             (info.param.offset < 0 ? "End" + std::to_string(-info.param.offset)
                                    : std::to_string(info.param.offset));
    });

TEST(InterfaceFileBetweenPhases, CutShortIsRefusedNamingTheRecord) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  copy_example(dir, "lsat7");
  ASSERT_TRUE(run_phases(dir, "lsat7", 2));
  std::string bytes = get_file(dir / "lsat7.T99");
  const std::vector<std::size_t> at = record_starts(bytes);
  ASSERT_EQ(at.size(), 6u);
  bytes.resize(at[4] + 10);  // within record 5
  put_file(dir / "lsat7.T99", bytes);
  expect_refused(dir, 3, run_phase(dir, "lsat7", 3), "lsat7.T99", 5);
}

// ---- the files of starting values a job names --------------------------------

// lsat7 with `global` added to its >GLOBAL command.
void job_with(const TempDir& dir, const std::string& global) {
  copy_example(dir, "lsat7");
  std::string job = get_file(dir / "lsat7.KVQ");
  const std::string from = "SAVe;";
  job.replace(job.find(from), from.size(), "SAVe, " + global + ";");
  put_file(dir / "lsat7.KVQ", job);
}

struct StartDamage {
  const char* what;
  const char* text;
  int record;
  const char* reason;
};

class StartingValuesFile : public ::testing::TestWithParam<StartDamage> {};

TEST_P(StartingValuesFile, ValuesThatMakeNoSenseAreRefused) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  const StartDamage& d = GetParam();
  TempDir dir;
  job_with(dir, "PRName = 'start.txt'");
  put_file(dir / "start.txt", d.text);
  expect_refused(dir, 1, run_phase(dir, "lsat7", 1), "start.txt", d.record, d.reason);
  EXPECT_EQ(get_file(dir / "lsat7.PH1").find("Infinity"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, StartingValuesFile,
    ::testing::Values(
        StartDamage{"EntriesPastTheCount", "1\n2 1.2 -0.5 0.0\n4 0.8 1.1 0.0\n", 3, "MORE THAN ITS COUNTS"},
        StartDamage{"AnItemGivenTwice", "2\n2 1.2 -0.5 0.0\n2 0.8 1.1 0.0\n", 3, "GIVEN TWICE"},
        StartDamage{"ASlopeOfZero", "1\n2 0 -0.5 0.0\n", 2, "NOT ABOVE 0"},
        StartDamage{"ASlopeBelowZero", "1\n2 -1 -0.5 0.0\n", 2, "NOT ABOVE 0"},
        StartDamage{"ASmallSlopeBelowZero", "1\n2 -0.2 0.0 0.1\n", 2, "THE SLOPE -0.2 OF ITEM 2"},
        StartDamage{"WordsAfterAnEntry", "1\n2 1.2 -0.5 0.0 extra words\n", 2, "MORE THAN ITS COUNTS"},
        StartDamage{"ASlopeOfMinusInfinity", "1\n\n2 -inf -0.5 0.0\n", 3, "NOT ABOVE 0"},
        StartDamage{"ASlopeNotANumber", "1\n2 nan -0.5 0.0\n", 2, "NOT ABOVE 0"},
        StartDamage{"AThresholdBeyondAFloat", "1\n2 1.2 -1e308 0.0\n", 2, "THRESHOLD"},
        StartDamage{"AnAsymptoteOfOne", "1\n2 1.2 -0.5 1\n", 2, "LOWER ASYMPTOTE"},
        StartDamage{"APlaceOutsideTheSubtest", "1\n6 1.2 -0.5 0.0\n", 2, "OUTSIDE"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(StartingValuesFile, IsReadFreeFormOverAnyLines) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir lines, one, sheets;
  for (const TempDir* d : {&lines, &one, &sheets}) job_with(*d, "PRName = 'start.txt'");
  put_file(lines / "start.txt", "2\n2 1.2 -0.5 0.0\n4 0.8 1.1 0.0\n");
  put_file(one / "start.txt", "2, 2 1.2 -0.5 0.0 4\n0.8 1.1 0.0");
  // As the setup sheets write it: counts of 0 for subtests the job lacks.
  put_file(sheets / "start.txt", "2 0 \r\n   2    1.200   -0.500 0.0\r\n   4    0.800    1.100 0.0\r\n");
  ASSERT_TRUE(run_phases(lines, "lsat7", 1));
  ASSERT_TRUE(run_phases(one, "lsat7", 1));
  ASSERT_TRUE(run_phases(sheets, "lsat7", 1));
  EXPECT_EQ(get_file(lines / "lsat7.PAR"), get_file(one / "lsat7.PAR"));
  EXPECT_EQ(get_file(lines / "lsat7.PAR"), get_file(sheets / "lsat7.PAR"));
  // The values given stand in the file: item 2's slope and threshold.
  const std::string item2 = lines_of(get_file(one / "lsat7.PAR"))[5];
  EXPECT_EQ(item2.substr(36, 10), "   1.20000");
  EXPECT_EQ(item2.substr(56, 10), "  -0.50000");
}

struct ItemFileValue {
  const char* what;
  const char* slope;  // ten columns
  const char* reason;
};

class NamedItemFile : public ::testing::TestWithParam<ItemFileValue> {};

// An item file a job names (IFName) gets the checks phase 3 gives the file it
// scores with: a slope that makes no sense for an item marked calibrated is
// refused as read, naming the file and the record.
TEST_P(NamedItemFile, ASlopeThatMakesNoSenseIsRefusedAsRead) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  const ItemFileValue& d = GetParam();
  TempDir first;
  copy_example(first, "lsat7");
  ASSERT_TRUE(run_phases(first, "lsat7", 2));
  std::vector<std::string> par = lines_of(get_file(first / "lsat7.PAR"));
  par[5].replace(36, 10, d.slope);
  TempDir dir;
  job_with(dir, "IFName = 'start.PAR'");
  put_file(dir / "start.PAR", joined(par));
  expect_refused(dir, 1, run_phase(dir, "lsat7", 1), "start.PAR", 6, d.reason);
  const std::string said = get_file(dir / "out1");
  EXPECT_NE(said.find("WHILE READING"), std::string::npos) << said;
  EXPECT_EQ(said.find("CANNOT BE WRITTEN"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Values, NamedItemFile,
    ::testing::Values(ItemFileValue{"MinusInfinity", "      -inf", "NOT A FINITE NUMBER"},
                      ItemFileValue{"MinusOne", "  -1.00000", "NOT ABOVE 0"},
                      ItemFileValue{"Zero", "   0.00000", "NOT ABOVE 0"},
                      ItemFileValue{"NotANumber", "       nan", "NOT A FINITE NUMBER"}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- words -----------------------------------------------------------------

TEST(MissingInterfaceFile, PhaseTwoSaysSoOnce) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  EXPECT_FALSE(exited_normally(run_phase(dir, "nojob", 2)));
  const std::string said = get_file(dir / "out2");
  const std::size_t first = said.find("Sorry, cannot find");
  ASSERT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("Sorry, cannot find", first + 1), std::string::npos) << said;
}

}  // namespace
}  // namespace kvq::testing
