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

}  // namespace
}  // namespace kvq::testing
