// A whole phase-2 run whose Newton cycles find no step that lowers -2 log L
// (a nearly flat item among five ordinary ones, generated here): the cycles
// end with the best estimates and one note, and the final table and the item
// parameter file hold the same estimates.
#include <array>
#include <map>
#include <regex>

#include "calib_fixture.h"
#include "job2_harness.h"

namespace kvq::testing {
namespace {

using common::ItemParamFile;
using common::kIntercept;
using common::kSlope;
using common::kThreshold;

std::vector<double> values_of(const std::string& text, const std::regex& re) {
  std::vector<double> v;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    v.push_back(std::stod((*it)[1]));
  return v;
}

TEST(NewtonCyclesRun, NoBetterStepEndsTheCyclesWithTheBestEstimates) {
  const p2::CalibData data = p2::testing::flat_item_data(1005, 13u);
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.normal = false;
  job.tests = {{"SURVEY", 6}};
  job.examinees = data.count();
  job.command = ">CALIB NQPT=121, NSD=12, CYCLES=2000, NEWTON=20, CRIT=0.00001, NOSPRIOR;\n";
  job.response = [&](int e, int j) {
    return data.right(e, j - 1) > 0.5f ? 1 : 0;
  };
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;

  for (const std::string* text : {&r.listing, &r.console})
    EXPECT_TRUE(contains(*text, "\n\n ====> NOTE: NO NEWTON STEP LOWERS -2 LOG LIKELIHOOD; BEST ESTIMATES KEPT\n\n"));

  // -2 log L of the EM solution (the first Newton cycle's line) never rises
  // to the end of the run.
  const std::vector<double> nw = values_of(r.listing, std::regex(R"(-2 LOG LIKELIHOOD: +(\d+\.\d+))"));
  ASSERT_FALSE(nw.empty());
  p2::testing::expect_never_rises(nw.front(), nw, 0.001);

  // The final table's rows (intercept, slope, threshold) against the file.
  const std::regex row(R"(\n (ITEM\d{4}) \| +(-?\d+\.\d+) +\| +(-?\d+\.\d+) +\| +(-?\d+\.\d+) +\|)");
  std::map<std::string, std::array<double, 3>> table;
  for (auto it = std::sregex_iterator(r.listing.begin(), r.listing.end(), row); it != std::sregex_iterator(); ++it)
    table[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])};
  const ItemParamFile f = read_items(dir);
  ASSERT_EQ(f.items.size(), 6u);
  int compared = 0;
  for (const common::ItemRecord& it : f.items) {
    if (it.mark == ' ') continue;  // a slope at its floor is not written
    ASSERT_TRUE(table.count(it.name)) << it.name;
    const std::array<double, 3>& t = table[it.name];
    EXPECT_NEAR(t[0], it.values[kIntercept], 0.0006) << it.name;
    EXPECT_NEAR(t[1], it.values[kSlope], 0.0006) << it.name;
    EXPECT_NEAR(t[2], it.values[kThreshold], 0.0006) << it.name;
    ++compared;
  }
  EXPECT_GE(compared, 5);
}

}  // namespace
}  // namespace kvq::testing
