// Jobs that start from an item parameter file of an earlier run (>GLOBAL
// IFName), through the three phase programs: the file >SAVE PARm names
// holds phase 2's estimates whatever the dispositions' arithmetic, the file
// given as input stays as it was, and phase 3 scores with the estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "phase_programs.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;

const std::string kExample = std::string(KVQ_SOURCE_DIR) + "/examples/sat12/";

// The sat12 example with its >GLOBAL, >SAVE and >CALIB lines replaced.
std::string sat12_job(const std::string& global, const std::string& save, const std::string& calib,
                      const std::string& score = ">SCORE METhod = 2;") {
  return "SAT12 FROM AN EARLIER ITEM FILE\n"
         "TWO-PARAMETER LOGISTIC\n" +
         global + "\n" + save +
         "\n>LENGTH NITems = (32);\n"
         ">INPUT NTOtal = 32, NIDchar = 6, KFName = 'sat12.key';\n"
         ">ITEMS INAmes = (SC01(1)SC32);\n"
         ">TEST1 TNAme = 'SAT12', INUmber = (1(1)32);\n"
         "(6A1,1X,32A1)\n" +
         calib + "\n" + score + "\n";
}

void copy_data(const TempDir& dir) {
  fs::copy_file(kExample + "sat12.dat", dir / "sat12.dat");
  fs::copy_file(kExample + "sat12.key", dir / "sat12.key");
}

constexpr const char* kGlobal = ">GLOBAL DFName = 'sat12.dat', NPArm = 2, LOGistic, SAVe;";
constexpr const char* kGlobalIf = ">GLOBAL DFName = 'sat12.dat', NPArm = 2, LOGistic, SAVe, IFName = 'A.PAR';";
constexpr const char* kCalib = ">CALIB NQPt = 21, CYCles = 50, NEWton = 5, CRIt = 0.001;";

// A.PAR from two EM cycles in the normal metric: its slopes lie near
// 1/1.7 of those the logistic calibrations of these tests reach.
void make_start_file(const TempDir& dir) {
  put_file(dir / "a.KVQ", sat12_job(">GLOBAL DFName = 'sat12.dat', NPArm = 2, SAVe;", ">SAVE PARm = 'A.PAR';",
                                    ">CALIB NQPt = 21, CYCles = 2, NEWton = 0, CRIt = 0.001;"));
  ASSERT_TRUE(run_phases(dir, "a", 2));
}

TEST(SavedItems, TheSavedItemFileHoldsTheEstimatesWhenStartingValuesComeFromAnItemFile) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  copy_data(dir);
  make_start_file(dir);
  const std::string start = get_file(dir / "A.PAR");
  // The same calibration from the classical starting values: the reference.
  put_file(dir / "plain.KVQ", sat12_job(kGlobal, ">SAVE PARm = 'plain.PAR';", kCalib));
  ASSERT_TRUE(run_phases(dir, "plain", 2));
  put_file(dir / "withif.KVQ", sat12_job(kGlobalIf, ">SAVE PARm = 'withif.PAR', SCOre = 'withif.SCO';", kCalib));
  ASSERT_TRUE(run_phases(dir, "withif", 3));

  EXPECT_EQ(get_file(dir / "A.PAR"), start) << "the item file given as input was replaced";
  const common::ItemParamFile a = read_item_params(dir / "A.PAR");
  const common::ItemParamFile plain = read_item_params(dir / "plain.PAR");
  const common::ItemParamFile with = read_item_params(dir / "withif.PAR");
  ASSERT_EQ(with.items.size(), 32u);
  ASSERT_EQ(plain.items.size(), 32u);
  double off_start = 0.0;
  for (std::size_t i = 0; i < 32; ++i) {
    SCOPED_TRACE(with.items[i].name);
    // Both calibrations converge to the same maximum.
    EXPECT_NEAR(with.items[i].values[common::kSlope], plain.items[i].values[common::kSlope], 0.005);
    EXPECT_NEAR(with.items[i].values[common::kIntercept], plain.items[i].values[common::kIntercept], 0.005);
    EXPECT_EQ(with.items[i].mark, '1');
    off_start = std::max(off_start, std::fabs(with.items[i].values[common::kSlope] - a.items[i].values[common::kSlope]));
  }
  EXPECT_GT(off_start, 0.2) << "withif.PAR still holds the starting values";

  // Phase 3 scored with the estimates: the MAP scores' mean lies at the
  // calibration's origin, as without the item file.
  const std::vector<SavedScore> s = read_saved_scores(dir / "withif.SCO", "SAT12");
  ASSERT_EQ(s.size(), 600u);
  double mean = 0.0;
  for (const SavedScore& x : s) mean += x.theta / 600.0;
  EXPECT_NEAR(mean, 0.0, 0.1);
}

// With every item but one fixed at the file's values, the free item's
// estimate reaches the saved file, and the fixed items keep their values.
TEST(SavedItems, OneFreeItemAmongFixedOnesIsSavedWithItsEstimate) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  copy_data(dir);
  make_start_file(dir);
  // The free item starts far from where it ends: a slope of 1.5.
  std::string start = get_file(dir / "A.PAR");
  const std::size_t last = start.find("\nSC32    ");
  ASSERT_NE(last, std::string::npos);
  start.replace(last + 1 + 36, 10, "   1.50000");
  put_file(dir / "A.PAR", start);
  std::string job = sat12_job(kGlobalIf, ">SAVE PARm = 'one.PAR';",
                              ">CALIB NQPt = 21, CYCles = 50, NEWton = 5, CRIt = 0.001, NOAdjust;");
  const std::string test = ">TEST1 TNAme = 'SAT12', INUmber = (1(1)32);";
  std::string fix = ">TEST1 TNAme = 'SAT12', INUmber = (1(1)32),\n       FIX = (";
  for (int i = 1; i <= 32; ++i) fix += std::string(i == 32 ? "0" : "1") + (i == 32 ? ");" : ",");
  job.replace(job.find(test), test.size(), fix);
  put_file(dir / "one.KVQ", job);
  ASSERT_TRUE(run_phases(dir, "one", 2));
  const common::ItemParamFile a = read_item_params(dir / "A.PAR");
  const common::ItemParamFile one = read_item_params(dir / "one.PAR");
  ASSERT_EQ(one.items.size(), 32u);
  for (std::size_t i = 0; i < 31; ++i)
    EXPECT_NEAR(one.items[i].values[common::kSlope], a.items[i].values[common::kSlope], 0.00001) << i;
  const double slope = one.items[31].values[common::kSlope];
  EXPECT_GT(std::fabs(slope - 1.5), 0.3) << "the free item's estimate is not in the saved file";
  // The listing's last table shows the same estimate: " SC32     |  intercept  |  slope  |".
  const std::string listing = get_file(dir / "one.PH2");
  const std::size_t row = listing.rfind("\n SC32     |");
  ASSERT_NE(row, std::string::npos);
  EXPECT_NEAR(std::stod(listing.substr(row + 24, 9)), slope, 0.0006) << listing.substr(row, 60);
}

// Every item fixed at the file's values, the cycles estimating what is left
// (the latent distribution) without NOAdjust: the fixed items hold the
// scale, so no final adjustment moves them, and the listing says so.
TEST(SavedItems, FixedItemsHoldTheScaleWithoutNoAdjust) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  copy_data(dir);
  make_start_file(dir);
  std::string job = sat12_job(kGlobalIf, ">SAVE PARm = 'fix.PAR';", kCalib);
  const std::string test = ">TEST1 TNAme = 'SAT12', INUmber = (1(1)32);";
  std::string fixed = ">TEST1 TNAme = 'SAT12', INUmber = (1(1)32),\n       FIX = (";
  for (int i = 1; i <= 32; ++i) fixed += i == 32 ? "1);" : "1,";
  job.replace(job.find(test), test.size(), fixed);
  put_file(dir / "fix.KVQ", job);
  ASSERT_TRUE(run_phases(dir, "fix", 2));
  EXPECT_NE(get_file(dir / "fix.PH2").find(" ***** NOTE: THE FIXED ITEMS HOLD THE LATENT SCALE: NO FINAL ADJUSTMENT"),
            std::string::npos);
  const common::ItemParamFile a = read_item_params(dir / "A.PAR");
  const common::ItemParamFile fix = read_item_params(dir / "fix.PAR");
  ASSERT_EQ(fix.items.size(), 32u);
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_NEAR(fix.items[i].values[common::kSlope], a.items[i].values[common::kSlope], 0.00001) << i;
    EXPECT_NEAR(fix.items[i].values[common::kIntercept], a.items[i].values[common::kIntercept], 0.00001) << i;
  }
}

// Several groups and >CALIB CYCLES = 0: phase 2 hands each group's latent
// distribution on, and phase 3 scores.
TEST(SavedItems, SeveralGroupsWithoutCyclesAreScored) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  fs::copy(std::string(KVQ_SOURCE_DIR) + "/examples/twoforms", dir.path(), fs::copy_options::recursive);
  std::string job = get_file(dir / "twoforms.KVQ");
  const std::string cycles = "CYCles = 50";
  const std::size_t at = job.find(cycles);
  ASSERT_NE(at, std::string::npos);
  job.replace(at, cycles.size(), "CYCles = 0");
  put_file(dir / "twoforms.KVQ", job);
  ASSERT_TRUE(run_phases(dir, "twoforms", 3));
  EXPECT_TRUE(ends_with_workspace_lines(get_file(dir / "twoforms.PH3"), 3));
}

// The records of the item file are taken by position: a record given twice
// (the items after it would take their neighbours' values) and a blank
// value field (read as 0) stop phase 1 with a message that says so.
TEST(SavedItems, AnItemFileThatDoesNotMatchIsRefused) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  copy_data(dir);
  make_start_file(dir);
  const std::string start = get_file(dir / "A.PAR");
  const std::size_t sc05 = start.find("\nSC05    ") + 1, sc06 = start.find("\nSC06    ") + 1;
  ASSERT_GT(sc06, sc05);
  struct Case {
    const char* name;
    std::string file;
    const char* said;
  };
  std::string doubled = start;
  doubled.insert(sc06, start.substr(sc05, sc06 - sc05));
  doubled.erase(doubled.rfind("\nSC32    ") + 1);
  std::string blank = start;
  blank.replace(sc05 + 36, 10, std::string(10, ' '));
  const Case cases[] = {
      {"record twice", doubled, "***** ITEM     6 OF THE ITEM PARAMETER FILE IS SC05;"},
      {"blank slope", blank, "SLOPE (COLUMNS 37-46) IS BLANK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(dir / "A.PAR", c.file);
    put_file(dir / "bad.KVQ", sat12_job(kGlobalIf, ">SAVE PARm = 'bad.PAR';", kCalib));
    EXPECT_FALSE(exited_normally(run_phase(dir, "bad", 1)));
    EXPECT_NE(get_file(dir / "out1").find(c.said), std::string::npos) << get_file(dir / "out1");
    EXPECT_EQ(get_file(dir / "A.PAR"), c.file);
  }
}

}  // namespace
}  // namespace kvq::testing
