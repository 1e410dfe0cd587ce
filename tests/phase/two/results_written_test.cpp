// What a calibration hands on: estimates whose standard errors do not fit
// the item parameter file are still written (the S.E. as not available),
// items that cannot be written end the phase with a warning (or stop it
// when none could be), no value without a number reaches a file another
// program reads, fixed items moved by the final adjustment are reported,
// and the combined groups' table is printed as computed.
#include <array>
#include <cmath>
#include <cstdio>
#include <regex>

#include "calib_fixture.h"
#include "job2_harness.h"
#include "two/run/subtest_setup.h"

namespace kvq::testing {
namespace {

using namespace common;

// A job of the generated responses `data` (one group unless the data say
// otherwise), run through the calibration itself.
// `model` and `nparm` as on the interface file (model 0: one group or
// several, as the data say).
// `difint`: under DIF the groups' starting intercepts (NGROUP x NTOTAL).
Run2 run_data(const TempDir& dir, const p2::CalibData& data, const std::string& command, bool normal,
              std::vector<std::int32_t> fix = {}, int model = 0, int nparm = 2, std::vector<float> difint = {}) {
  Job2 job;
  job.engine = true;
  job.normal = normal;
  job.nparm = nparm;
  job.ngroup = *std::max_element(data.group.begin(), data.group.end());
  job.model = model != 0 ? model : job.ngroup > 1 ? 1 : 0;
  // A DIF or DRIFT job ends with phase 2: the item parameter file kept.
  if (job.model >= 2) job.ifdisp = 2;
  job.group_names.clear();
  for (int k = 1; k <= job.ngroup; ++k) job.group_names.push_back("GROUP" + std::to_string(k) + "  ");
  job.tests = {{"TESTA", data.nitems}};
  job.examinees = data.count();
  job.group_of = [&data](int e) { return data.group[static_cast<std::size_t>(e)]; };
  job.response = [&data](int e, int j) { return data.right(e, j - 1) > 0.5f ? 1 : 0; };
  job.command = command;
  job.fix = std::move(fix);
  job.difint = std::move(difint);
  return run_job2(dir, job);
}

// What ./run's summary script prints for phase 2 of the job in `dir`.
std::string phase2_summary(const TempDir& dir) {
  const std::string line = "sh '" + std::string(KVQ_SOURCE_DIR) + "/scripts/run-summary.sh' 2 '" + (dir / "") +
                           "' job 2>&1";
  FILE* p = popen(line.c_str(), "r");
  std::string out;
  char buf[256];
  while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (p != nullptr) pclose(p);
  return out;
}

bool has_no_number(const std::string& text) {
  return std::regex_search(text, std::regex(R"((^|[^A-Za-z])(nan|NAN|NaN|inf|INF|Inf)([^A-Za-z]|$))"));
}

// Six steep items (slopes 3 to 5, the normal metric), 500 examinees, a
// tight criterion: the S.E.s of some items are beyond the item parameter
// file's fields.  The file holds every item's final estimates (the final
// table's), calibrated, with 999.0 for each S.E. it cannot hold, and the
// listing says why; nothing was left behind, so the phase ends with no
// warning.  (Before, such an item kept its phase-1 record, not calibrated,
// under a normal end.)
TEST(ResultsWritten, SteepItemsKeepTheirEstimates) {
  const std::vector<p2::testing::TrueItem> items = {{3.0, -1.0, 0.0}, {3.5, -0.5, 0.0}, {4.0, 0.0, 0.0},
                                                    {4.5, 0.4, 0.0},  {5.0, 0.8, 0.0},  {3.2, 1.2, 0.0}};
  p2::CalibData data;
  p2::testing::generate(data, items, {{0.0, 1.0, 500}}, p2::Metric::Normal, 11u);
  TempDir dir;
  const Run2 r = run_data(dir, data, ">CALIB CYCLES=500, NEWTON=50, CRIT=0.00001, NOSPRIOR;\n", true);
  ASSERT_EQ(r.status, 0) << r.console;
  ASSERT_TRUE(contains(r.listing, ": A STANDARD ERROR DOES NOT FIT ITS FIELD;\n"
                                  "       THE ITEM PARAMETER FILE HOLDS IT AS 999.00000, NOT AVAILABLE *****"))
      << r.listing;
  EXPECT_FALSE(contains(r.listing, "KEEPS ITS OLD RECORD"));
  EXPECT_FALSE(contains(r.console, "WARNING: PHASE 2 ENDS WITH"));
  // The final table's slopes, in item order.
  const std::size_t table = r.listing.rfind("ITEM PARAMETERS AFTER CYCLE");
  ASSERT_NE(table, std::string::npos);
  std::vector<double> slopes;
  const std::string tail = r.listing.substr(table);
  const std::regex row(R"(\n ITEM\d{4} +\| *(-?\d+\.\d+) +\| *(-?\d+\.\d+) +\|)");
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), row); it != std::sregex_iterator(); ++it)
    slopes.push_back(std::stod((*it)[2]));
  ASSERT_EQ(slopes.size(), 6u) << tail;
  const ItemParamFile f = read_items(dir);
  int unavailable = 0;
  for (std::size_t j = 0; j < 6; ++j) {
    const ItemRecord& it = f.items[j];
    if (it.values[kSlope] > 0.01) {
      EXPECT_EQ(it.mark, '1') << it.name;
    }
    EXPECT_NEAR(it.values[kSlope], slopes[j], 0.0005) << it.name;
    for (int v = kIntercept + 1; v < kItemValueCount; v += 2) unavailable += it.values[v] == kSeNotAvailable;
  }
  EXPECT_GT(unavailable, 0);
}

// Without Newton cycles the S.E.s come from each item's information in the
// last M-step: the listing says that they are smaller than those of the
// observed information, which the Newton cycles' last pass gives. Both
// runs of one generated job: the note only without Newton cycles, and
// every slope's S.E. from the M-step below the observed information's.
TEST(ResultsWritten, StandardErrorsOfTheEmCyclesAreToldAsSmaller) {
  std::vector<p2::testing::TrueItem> items;
  for (int j = 0; j < 8; ++j) items.push_back({0.8 + 0.1 * j, -1.2 + 0.3 * j, 0.0});
  p2::CalibData data;
  p2::testing::generate(data, items, {{0.0, 1.0, 800}}, p2::Metric::Logistic, 5u);
  const std::string note = " NOTE: WITH NEWTON = 0 THESE STANDARD ERRORS COME FROM EACH ITEM'S\n";
  std::vector<double> se[2];
  for (int newton : {0, 3}) {
    SCOPED_TRACE(newton);
    TempDir dir;
    const Run2 r = run_data(dir, data,
                            ">CALIB CYCLES=200, NEWTON=" + std::to_string(newton) + ", CRIT=0.0001, NOSPRIOR;\n",
                            false);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(contains(r.listing, note), newton == 0);
    for (const ItemRecord& it : read_items(dir).items) se[newton > 0].push_back(it.values[kSlope + 1]);
  }
  ASSERT_EQ(se[0].size(), items.size());
  ASSERT_EQ(se[1].size(), items.size());
  for (std::size_t j = 0; j < items.size(); ++j) EXPECT_LT(se[0][j], se[1][j]) << "item " << j + 1;
}

// The notes under the final table on what its standard errors leave out
// (generated jobs, fixed seeds).  A test of NFUll items or more takes one
// block of the information per item where nothing couples the items: the
// listing says so and names the NFUll that gives the full matrix, whose
// S.E.s are never smaller (the inverse of a diagonal block is at most that
// block of the inverse); how much smaller depends on the design (a DRIFT
// 1PL's common slope), so the note gives no range.  Several groups under
// NORMAL take the full matrix whatever the test's length: their S.E.s are
// those of NFULL one above the number of items, and the listing says
// nothing of blocks.  Several groups' estimated histograms (without
// NORMAL) are parameters the S.E.s take as known: the listing says so;
// under NORMAL, and for one group's histogram (EMPIRICAL), which the scale
// fixes, it says nothing; the same holds for the S.E.s of the groups'
// means and S.D.s, which take the items as known (their figures:
// bench/se_replications.py; the note was missing).  (The block note was printed under NORMAL with
// several groups, and gave "0.75 TO 0.97" where the DRIFT 1PL's common
// slope took 0.54.)
TEST(ResultsWritten, StandardErrorsSayWhatTheyLeaveOut) {
  const std::string blocks = " NOTE: THESE STANDARD ERRORS COME FROM EACH ITEM'S OWN BLOCK OF THE\n"
                             " INFORMATION (  22 ITEMS, NFULL =  20): THEY LEAVE OUT THE COVARIANCES\n"
                             " BETWEEN THE ITEMS AND ARE SMALLER THAN THOSE OF THE FULL MATRIX, OR\n"
                             " EQUAL. NFULL =  23 GIVES THE FULL MATRIX'S.\n";
  const std::string any_blocks = " NOTE: THESE STANDARD ERRORS COME FROM EACH ITEM'S OWN BLOCK";
  const std::string histograms = " NOTE: THESE STANDARD ERRORS TAKE THE GROUPS' ESTIMATED HISTOGRAMS\n";
  const std::string group_errors = " ====> NOTE: THE S.E.S OF THE GROUPS' MEANS AND S.D.S ABOVE TAKE THE ITEMS\n";
  // Pairs of runs on the same data: `pair` (1-based) names the run of the
  // same data with NFULL=23, whose S.E.s are the full matrix's.
  struct Case {
    int items, groups, model, nparm;
    std::string calib;
    bool blocks, histograms;
  } cases[] = {
      {22, 1, 0, 2, "NEWTON=5", true, false},
      {22, 1, 0, 2, "NEWTON=5, NFULL=23", false, false},
      {22, 2, 0, 2, "NEWTON=10, NORMAL", false, false},
      {22, 2, 0, 2, "NEWTON=10, NORMAL, NFULL=23", false, false},
      {22, 2, 3, 1, "NEWTON=10", true, true},
      {22, 2, 3, 1, "NEWTON=10, NFULL=23", false, true},
      {10, 2, 0, 2, "NEWTON=10", false, true},
      {10, 2, 0, 2, "NEWTON=10, NORMAL", false, false},
      {10, 1, 0, 2, "NEWTON=10, EMPIRICAL", false, false},
  };
  // Every S.E. of the item file of each run (slopes, intercepts), in order.
  std::vector<std::vector<double>> se;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calib);
    std::vector<p2::testing::TrueItem> items;
    for (int j = 0; j < c.items; ++j)
      items.push_back({c.nparm == 1 ? 1.0 : 0.7 + 0.05 * j, -1.5 + 3.0 * j / (c.items - 1), 0.0});
    std::vector<p2::testing::GroupSpec> groups = {{0.0, 1.0, 600}, {0.5, 1.0, 600}};
    groups.resize(static_cast<std::size_t>(c.groups));
    p2::CalibData data;
    p2::testing::generate(data, items, groups, p2::Metric::Normal, 9u);
    TempDir dir;
    const std::string calib = c.model == 3 ? ">CALIB CYCLES=200, CRIT=0.001, " + c.calib + ";\n"
                                           : ">CALIB CYCLES=200, CRIT=0.001, REFERENCE=1, " + c.calib + ";\n";
    const Run2 r = run_data(dir, data, calib, true, {}, c.model, c.nparm);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(contains(r.listing, blocks), c.blocks) << r.listing;
    EXPECT_EQ(contains(r.listing, any_blocks), c.blocks);
    EXPECT_EQ(contains(r.listing, histograms), c.histograms);
    EXPECT_EQ(contains(r.listing, group_errors), c.histograms);
    se.emplace_back();
    for (const ItemRecord& it : read_items(dir).items)
      for (int v : {kSlope + 1, kIntercept + 1}) se.back().push_back(it.values[v]);
  }
  for (std::size_t k = 0; k + 1 < 6; k += 2) {
    SCOPED_TRACE(cases[k].calib);
    ASSERT_EQ(se[k].size(), 44u);
    ASSERT_EQ(se[k + 1].size(), 44u);
    double least = 1.0;
    for (std::size_t j = 0; j < 44; ++j) {
      if (cases[k].blocks)
        EXPECT_LE(se[k][j], se[k + 1][j] + 0.00001) << "value " << j;
      else
        EXPECT_NEAR(se[k][j], se[k + 1][j], 0.000005) << "value " << j;
      least = std::min(least, se[k][j] / se[k + 1][j]);
    }
    // The DRIFT 1PL's common slope: well below the 0.75 the note claimed.
    if (cases[k].model == 3) EXPECT_LT(least, 0.75);
  }
}

// The notes on the S.E.s under estimated histograms, checked over 30
// replications of generated jobs of two groups (fixed seeds): the reported
// S.E.s of the second group's mean and S.D. and of the items' slopes and
// thresholds, averaged over the replications, against the spread of the
// estimates.  Under the histograms they leave something out, as the notes
// say, by how much depending on the design: with two groups of 300 the
// means' S.E.s were 0.50 of the spread, the S.D.s' 0.28; with a reference
// group of 3,000 beside one of 300 on 30 items the means' came to the
// spread (1.04), past the 0.72 that the groups' note gave as its upper end
// (it now gives no figure, and no longer says that they are smaller).  The
// items' S.E.s stay below the spread.
// Under NORMAL, whose S.E.s come from the joint information, near it, and
// the notes are not given.
TEST(ResultsWritten, GroupsStandardErrorsAgainstReplications) {
  const std::string group_note =
      "\n ====> NOTE: THE S.E.S OF THE GROUPS' MEANS AND S.D.S ABOVE TAKE THE ITEMS\n"
      "       AND THE SCALE AS KNOWN: THEY LEAVE OUT WHAT ESTIMATING THOSE ADDS TO\n"
      "       THE ESTIMATES' SAMPLING ERROR, BY HOW MUCH DEPENDING ON THE DESIGN.\n"
      "       NORMAL, WHOSE MEANS AND S.D.S JOIN THE INFORMATION, GIVES STANDARD\n"
      "       ERRORS NEAR IT.\n";
  const std::string item_note =
      "\n NOTE: THESE STANDARD ERRORS TAKE THE GROUPS' ESTIMATED HISTOGRAMS\n"
      " AS KNOWN: THEY LEAVE OUT WHAT ESTIMATING THEM ADDS, AND ARE SMALLER\n"
      " THAN THE ESTIMATES' SAMPLING ERROR, BY HOW MUCH DEPENDING ON THE\n"
      " DESIGN. NORMAL, WHOSE MEANS AND S.D.S JOIN THE INFORMATION, GIVES\n"
      " STANDARD ERRORS NEAR IT.\n";
  const std::regex moments(R"(\n MEAN +(-?\d+\.\d+)\n S\.E\. +(\d+\.\d+)\n\n S\.D\. +(\d+\.\d+)\n S\.E\. +(\d+\.\d+))");
  struct Design {
    const char* name;
    int reference, other, nitems;
    bool normal;
  } designs[] = {
      {"two groups of 300, histograms", 300, 300, 12, false},
      {"two groups of 300, NORMAL", 300, 300, 12, true},
      {"a reference group of 3,000 beside one of 300, histograms", 3000, 300, 30, false},
  };
  auto spread = [](const std::vector<double>& v) {
    double m = 0.0, q = 0.0;
    for (double x : v) m += x / static_cast<double>(v.size());
    for (double x : v) q += (x - m) * (x - m);
    return std::sqrt(q / static_cast<double>(v.size() - 1));
  };
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    std::vector<p2::testing::TrueItem> items;
    for (int j = 0; j < d.nitems; ++j)
      items.push_back({0.8 + 0.96 * j / (d.nitems - 1), -1.8 + 3.6 * ((j * 7) % d.nitems) / (d.nitems - 1.0), 0.0});
    const int reps = 30;
    std::vector<double> mean, sd;
    double mean_se = 0.0, sd_se = 0.0;
    // Per item and replication: slope, its S.E., threshold, its S.E.
    std::vector<std::vector<std::array<double, 4>>> item_runs(static_cast<std::size_t>(d.nitems));
    for (int k = 0; k < reps; ++k) {
      p2::CalibData data;
      p2::testing::generate(data, items, {{0.0, 1.0, d.reference}, {0.5, 1.2, d.other}}, p2::Metric::Normal,
                            900u + static_cast<unsigned>(k));
      TempDir dir;
      const Run2 r = run_data(dir, data,
                              std::string(">CALIB CYCLES=300, NEWTON=10, CRIT=0.001, REFERENCE=1") +
                                  (d.normal ? ", NORMAL;\n" : ";\n"),
                              true);
      ASSERT_EQ(r.status, 0) << r.console;
      EXPECT_EQ(contains(r.listing, group_note), !d.normal) << r.listing;
      EXPECT_EQ(contains(r.listing, item_note), !d.normal);
      std::vector<std::array<double, 4>> g;
      for (auto it = std::sregex_iterator(r.listing.begin(), r.listing.end(), moments); it != std::sregex_iterator(); ++it)
        g.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
      ASSERT_EQ(g.size(), 2u) << r.listing;
      mean.push_back(g[1][0]);
      sd.push_back(g[1][2]);
      mean_se += g[1][1] / reps;
      sd_se += g[1][3] / reps;
      const ItemParamFile f = read_items(dir);
      ASSERT_EQ(f.items.size(), items.size());
      for (std::size_t j = 0; j < items.size(); ++j) {
        const auto& v = f.items[j].values;
        item_runs[j].push_back({v[kSlope], v[kSlope + 1], v[kThreshold], v[kThreshold + 1]});
      }
    }
    const double mean_ratio = mean_se / spread(mean), sd_ratio = sd_se / spread(sd);
    // The items' S.E.s over the spread of their estimates, averaged over the items.
    double slope_ratio = 0.0, threshold_ratio = 0.0;
    for (const auto& runs : item_runs) {
      std::vector<double> a, b;
      double sa = 0.0, sb = 0.0;
      for (const auto& x : runs) {
        a.push_back(x[0]);
        b.push_back(x[2]);
        sa += x[1] / reps;
        sb += x[3] / reps;
      }
      slope_ratio += sa / spread(a) / d.nitems;
      threshold_ratio += sb / spread(b) / d.nitems;
    }
    RecordProperty(d.name, std::to_string(mean_ratio) + " " + std::to_string(sd_ratio) + " " +
                               std::to_string(slope_ratio) + " " + std::to_string(threshold_ratio));
    if (d.normal) {
      EXPECT_GT(mean_ratio, 0.8);
      EXPECT_LT(mean_ratio, 1.4);
      EXPECT_GT(sd_ratio, 0.8);
      EXPECT_LT(sd_ratio, 1.4);
      continue;
    }
    for (double ratio : {sd_ratio, slope_ratio, threshold_ratio}) EXPECT_LT(ratio, 1.0);
    if (d.reference == d.other) {
      EXPECT_LT(mean_ratio, 0.72);
    } else {
      EXPECT_GT(mean_ratio, 0.72);
      EXPECT_LT(mean_ratio, 1.4);
    }
  }
}

// An estimate beyond its field: the item keeps its old record, not
// calibrated, and the phase ends with a warning on the console and in the
// listing, which ./run's summary repeats.
TEST(ResultsWritten, AnItemThatCannotBeWrittenEndsWithAWarning) {
  TempDir dir;
  Job2 job;
  job.slope = [](int j) { return j == 4 ? 0.05 : 1.0; };
  job.intercept = [](int j) { return j == 4 ? 999.0 : 0.1 * j; };
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const std::string warning = " ***** WARNING: PHASE 2 ENDS WITH    1 ITEMS NOT CALIBRATED: THEIR\n"
                              "       ESTIMATES DO NOT FIT THE ITEM PARAMETER FILE (SEE ABOVE) *****\n";
  EXPECT_TRUE(contains(r.console, warning)) << r.console;
  EXPECT_TRUE(contains(r.listing, warning));
  EXPECT_TRUE(contains(phase2_summary(dir),
                       "   WARNING: 1 item not calibrated: its estimates do not fit the item parameter file"))
      << phase2_summary(dir);
}

// Cycles that leave an item's slope S.E. without a number (as a singular
// information can): the item is written with its estimates and 999.0 for
// the S.E.s that depend on it, the listing says why, and the phase ends with
// a warning that ./run's summary repeats.
TEST(ResultsWritten, StandardErrorsWithoutANumberEndWithAWarning) {
  TempDir dir;
  Job2 job;
  job.write(dir);
  Run2 r;
  {
    InFolder2 here(dir.path());
    std::ostringstream console;
    r.status = p2::run_kvq2(std::vector<std::string>{"job"}, console, [](p2::RunContext& cx, p2::Subtest& st) {
      p2::stand_in_cycles(cx, st);
      st.SSE[2] = std::nan("");
    });
    r.console = console.str();
  }
  r.listing = get_file(dir / "job.PH2");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_TRUE(contains(r.listing, " ***** ITEM:   3 OF SUBTEST TESTA   : A STANDARD ERROR IS NOT A NUMBER;\n"
                                  "       THE ITEM PARAMETER FILE HOLDS IT AS 999.00000, NOT AVAILABLE *****\n"))
      << r.listing;
  const std::string warning = " ***** WARNING: PHASE 2 ENDS WITH    1 ITEMS WHOSE STANDARD ERRORS ARE\n"
                              "       NOT NUMBERS; THE ITEM PARAMETER FILE HOLDS THEM AS 999.00000 *****\n";
  EXPECT_TRUE(contains(r.console, warning)) << r.console;
  EXPECT_TRUE(contains(r.listing, warning));
  const ItemRecord it = read_items(dir).items[2];
  EXPECT_EQ(it.mark, '1');
  EXPECT_DOUBLE_EQ(it.values[kSlope], 1.0);
  EXPECT_EQ(it.values[kSeSlope], kSeNotAvailable);
  EXPECT_EQ(it.values[kSeLoading], kSeNotAvailable);
  EXPECT_TRUE(contains(phase2_summary(dir),
                       "   WARNING: 1 item with standard errors that are not numbers (written as 999.0)"))
      << phase2_summary(dir);
}

// A >QUAD point of 1E30 among the points: the scale's moments take it,
// and no item's estimates fit the item parameter file.  The phase stops
// rather than end normally with no estimates, and the files that the
// viewer and phase 3 read hold numbers only.
TEST(ResultsWritten, NoItemWrittenStopsThePhase) {
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.examinees = 300;
  job.command =
      ">CALIB IDIST=1, NQPT=10, CYCLES=20, NEWTON=2, CHISQUARE=(20,9);\n"
      ">QUAD POINTS=(-4, -3, -2, -1, 1E30, 1, 2, 3, 4, 5),\n"
      "      WEIGHTS=(0.01, 0.04, 0.1, 0.2, 0.3, 0.2, 0.1, 0.04, 0.01, 0.1);\n";
  const Run2 r = run_job2(dir, job);
  EXPECT_EQ(r.status, 1) << r.console;
  EXPECT_TRUE(contains(r.listing, " ***** NO ITEM COULD BE CALIBRATED: THE ESTIMATES OF    6 ITEMS DO NOT FIT\n"))
      << r.listing;
  EXPECT_FALSE(contains(r.listing, "BYTES OF NUMERICAL WORKSPACE USED"));
  for (const char* name : {"kqxinfo_file", "kqxicc_file", "kqxtotinfo_file", "job.T97"})
    EXPECT_FALSE(has_no_number(get_file(dir / name))) << name;
}

// Two items fixed at given values, one group on the prior's scale: the
// fixed items hold the scale, so no final adjustment moves them, with or
// without NOADJUST, and the listing and the console say so.  With
// EMPIRICAL the cycles move them, and the note says that NOADJUST alone
// does not keep them.
TEST(ResultsWritten, FixedItemsHoldTheScaleAndMovesInTheCyclesAreReported) {
  const std::vector<p2::testing::TrueItem> items = {{1.0, -1.0, 0.0}, {1.3, -0.4, 0.0}, {0.9, 0.0, 0.0},
                                                    {1.5, 0.4, 0.0},  {1.1, 0.9, 0.0},  {0.8, 1.3, 0.0}};
  p2::CalibData data;
  // The group stands 0.3 above the scale of the fixed items.
  p2::testing::generate(data, items, {{0.3, 1.1, 800}}, p2::Metric::Logistic, 53u);
  const std::vector<std::int32_t> fix = {1, 1, 0, 0, 0, 0};
  const std::string calib = ">CALIB NQPT=21, CYCLES=100, NEWTON=3, CRIT=0.001, NOSPRIOR";
  TempDir held_dir, kept_dir;
  const Run2 held = run_data(held_dir, data, calib + ";\n", false, fix);
  const Run2 kept = run_data(kept_dir, data, calib + ", NOADJUST;\n", false, fix);
  ASSERT_EQ(held.status, 0) << held.console;
  ASSERT_EQ(kept.status, 0) << kept.console;
  const std::string note = " ***** NOTE: THE FIXED ITEMS HOLD THE LATENT SCALE: NO FINAL ADJUSTMENT\n"
                           "       OF IT (THE MEANS AND S.D.S BELOW ARE ON THE FIXED ITEMS' SCALE) *****\n";
  EXPECT_TRUE(contains(held.listing, note)) << held.listing;
  EXPECT_TRUE(contains(held.console, note));
  EXPECT_FALSE(contains(held.listing, "MOVED THE"));
  EXPECT_FALSE(contains(kept.listing, "MOVED THE"));
  EXPECT_FALSE(contains(kept.listing, "HOLD THE LATENT SCALE"));
  // The fixed items keep the given values (slope 1, intercept 0.1 j), and
  // the free items come out the same with or without NOADJUST.
  const ItemParamFile f = read_items(held_dir), k = read_items(kept_dir);
  for (std::size_t j = 0; j < 6; ++j) {
    if (j < 2) {
      EXPECT_DOUBLE_EQ(f.items[j].values[kSlope], 1.0);
      EXPECT_DOUBLE_EQ(f.items[j].values[kIntercept], 0.1 * static_cast<double>(j + 1));
    }
    EXPECT_DOUBLE_EQ(f.items[j].values[kSlope], k.items[j].values[kSlope]) << j;
    EXPECT_DOUBLE_EQ(f.items[j].values[kIntercept], k.items[j].values[kIntercept]) << j;
  }

  TempDir empirical_dir;
  const Run2 e = run_data(empirical_dir, data, calib + ", EMPIRICAL, NOADJUST;\n", false, fix);
  ASSERT_EQ(e.status, 0) << e.console;
  EXPECT_TRUE(contains(e.listing, " ***** NOTE: THE FIXED ITEMS MOVED FROM THEIR GIVEN VALUES IN THE CYCLES\n"))
      << e.listing;
  EXPECT_TRUE(contains(e.listing, "       NOADJUST ALONE DOES NOT KEEP THEM *****\n"));
}

// A moment the run holds has no S.E. of its own, and the latent report says
// so under it: the reference group's mean and S.D. (they set the scale),
// and under DIF every group's mean (its intercepts carry its place on the
// scale).  Fixed items place the groups: then every moment is estimated,
// the reference group's estimated histogram too, and under DIF the fixed
// items keep the intercept given in every group, not the groups' starting
// intercepts.  Before, the listing printed 0.00000 for held and estimated
// moments alike, and the fixed DIF items took the starting intercepts.
TEST(ResultsWritten, HeldMomentsSaySoUnderTheirStandardErrors) {
  const std::vector<p2::testing::TrueItem> items = {{1.0, -1.0, 0.0}, {1.3, -0.4, 0.0}, {0.9, 0.0, 0.0},
                                                    {1.5, 0.4, 0.0},  {1.1, 0.9, 0.0},  {0.8, 1.3, 0.0}};
  std::vector<p2::testing::TrueItem> focal = items;
  focal[3].b += 0.5;
  p2::CalibData data;
  p2::testing::generate(data, {items, focal}, {{0.0, 1.0, 600}, {-0.4, 1.1, 600}}, p2::Metric::Logistic, 61u);
  // Starting intercepts apart from the given ones (0.1 j), by group.
  std::vector<float> difint;
  for (int j = 1; j <= 6; ++j) {
    difint.push_back(0.1f * static_cast<float>(j) + 0.3f);
    difint.push_back(0.1f * static_cast<float>(j) - 0.3f);
  }
  struct Case {
    const char* name;
    int model;
    const char* latent;
    bool fixed;
    std::array<bool, 2> mean_held, sd_held;
  } cases[] = {
      {"groups", 1, "NORMAL", false, {true, false}, {true, false}},
      {"DIF", 2, "NORMAL", false, {true, true}, {true, false}},
      {"DIF, fixed items", 2, "NORMAL", true, {false, false}, {false, false}},
      {"groups, fixed items, histograms", 1, "EMPIRICAL", true, {false, false}, {false, false}},
  };
  const std::regex moments(R"(\n MEAN +(-?\d+\.\d+)\n S\.E\. +(\d+\.\d+)\n\n S\.D\. +(\d+\.\d+)\n S\.E\. +(\d+\.\d+)\n)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Run2 r = run_data(dir, data,
                            ">CALIB NQPT=21, CYCLES=100, NEWTON=10, CRIT=0.001, NOSPRIOR,\n  REFERENCE=1, " +
                                std::string(c.latent) + ";\n",
                            false, c.fixed ? std::vector<std::int32_t>{1, 1, 0, 0, 0, 0} : std::vector<std::int32_t>{},
                            c.model, 2, c.model == 2 ? difint : std::vector<float>{});
    ASSERT_EQ(r.status, 0) << r.console;
    std::vector<std::array<double, 4>> groups;
    for (auto it = std::sregex_iterator(r.listing.begin(), r.listing.end(), moments); it != std::sregex_iterator(); ++it)
      groups.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    ASSERT_EQ(groups.size(), 2u) << r.listing;
    for (int g = 0; g < 2; ++g) {
      const bool m = c.mean_held[static_cast<std::size_t>(g)], s = c.sd_held[static_cast<std::size_t>(g)];
      const std::array<double, 4>& v = groups[static_cast<std::size_t>(g)];
      EXPECT_EQ(v[1] == 0.0, m) << "group " << g + 1 << " mean's S.E. " << v[1];
      EXPECT_EQ(v[3] == 0.0, s) << "group " << g + 1 << " S.D.'s S.E. " << v[3];
      // An estimated mean's S.E. is no less than that of the mean of the
      // group's abilities known (S.D. / root 600), and not far above it.
      if (!m) EXPECT_GT(v[1], v[2] / std::sqrt(600.0)) << "group " << g + 1;
      if (!m) EXPECT_LT(v[1], 3.0 * v[2] / std::sqrt(600.0)) << "group " << g + 1;
      const std::string group = "GROUP " + std::to_string(g + 1) + " (GROUP" + std::to_string(g + 1) + ")";
      const std::string what = m && s ? "THE MEAN AND S.D. OF " + group + " ARE"
                               : m    ? "THE MEAN OF " + group + " IS"
                                      : "THE S.D. OF " + group + " IS";
      EXPECT_EQ(contains(r.listing, " ====> NOTE: " + what + " HELD, NOT ESTIMATED:\n"), m || s)
          << "group " << g + 1;
    }
    const bool any = c.mean_held[0] || c.mean_held[1] || c.sd_held[0] || c.sd_held[1];
    if (!any) EXPECT_FALSE(contains(r.listing, "HELD, NOT ESTIMATED"));
    if (c.model != 2 || !c.fixed) continue;
    // Each group's last table: the fixed items' intercepts alike.
    auto fixed_intercepts = [&](int g) {
      std::vector<double> v;
      const std::size_t at = r.listing.rfind(" GROUP   " + std::to_string(g) + " ");
      if (at == std::string::npos) return v;
      const std::string table = r.listing.substr(at, r.listing.find("STANDARD ERROR", at) - at);
      const std::regex row(R"(\n ITEM000[12] +\| *(-?\d+\.\d+) +\|)");
      for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it)
        v.push_back(std::stod((*it)[1]));
      return v;
    };
    const std::vector<double> first = fixed_intercepts(1), second = fixed_intercepts(2);
    ASSERT_EQ(first.size(), 2u) << r.listing;
    EXPECT_EQ(first, second);
  }
}

// The points and weights of a table block after `heading` in the listing
// (rows " POINT ..." and " POSTERIOR ..."), up to the first MEAN line, and
// the MEAN and S.D. printed there.
struct Table {
  std::vector<double> x, w;
  double mean = 0.0, sd = 0.0;
};
Table table_after(const std::string& listing, const std::string& heading) {
  Table t;
  std::size_t at = listing.find(heading);
  if (at == std::string::npos) return t;
  const std::size_t end = listing.find("\n MEAN", at);
  const std::string block = listing.substr(at, end - at);
  const std::regex num(R"(-?\d\.\d{4}E[-+]\d\d)");
  for (const std::string row : {" POINT ", " POSTERIOR "}) {
    std::vector<double>& v = row == " POINT " ? t.x : t.w;
    for (std::size_t p = block.find("\n" + row); p != std::string::npos; p = block.find("\n" + row, p + 1)) {
      const std::string line = block.substr(p + 1, block.find('\n', p + 1) - p - 1);
      for (auto it = std::sregex_iterator(line.begin(), line.end(), num); it != std::sregex_iterator(); ++it)
        v.push_back(std::stod(it->str()));
    }
  }
  std::smatch m;
  const std::string rest = listing.substr(end);
  if (std::regex_search(rest, m, std::regex(R"(\n MEAN +(-?\d+\.\d+)\n S\.D\. +(\d+\.\d+))"))) {
    t.mean = std::stod(m[1]);
    t.sd = std::stod(m[2]);
  }
  return t;
}

// Two groups whose distributions are held fixed on points of their own from
// >QUAD, the scale that of both together (REFERENCE=0): the combined
// groups' table holds the groups' posteriors weighted by their sizes, and
// the mean printed under it is that table's (it was all zeros with a mean
// of 0 and an S.D. of 1).
TEST(ResultsWritten, CombinedGroupsTableAsComputed) {
  const std::vector<p2::testing::TrueItem> items = {{1.0, -1.0, 0.0}, {1.3, -0.4, 0.0}, {0.9, 0.0, 0.0},
                                                    {1.5, 0.4, 0.0},  {1.1, 0.9, 0.0},  {0.8, 1.3, 0.0}};
  p2::CalibData data;
  p2::testing::generate(data, items, {{0.0, 1.0, 400}, {0.5, 1.0, 400}}, p2::Metric::Logistic, 77u);
  TempDir dir;
  const Run2 r = run_data(dir, data,
                          ">CALIB IDIST=2, NQPT=5, FIXED, REFERENCE=0, CYCLES=20, NEWTON=2, NOSPRIOR,\n"
                          "  CHISQUARE=(20,4);\n"
                          ">QUAD POINTS=(-2, -1, 0, 1, 2), WEIGHTS=(0.05, 0.25, 0.4, 0.25, 0.05);\n"
                          ">QUAD POINTS=(-1.5, -0.5, 0.5, 1.5, 2.5), WEIGHTS=(0.05, 0.25, 0.4, 0.25, 0.05);\n",
                          false);
  ASSERT_EQ(r.status, 0) << r.console;
  const Table t = table_after(r.listing, " COMBINED GROUPS: QUADRATURE POINTS AND POSTERIOR");
  ASSERT_EQ(t.x.size(), 5u) << r.listing;
  ASSERT_EQ(t.w.size(), 5u);
  double sw = 0.0, sx = 0.0;
  for (std::size_t k = 0; k < 5; ++k) {
    sw += t.w[k];
    sx += t.w[k] * t.x[k];
  }
  EXPECT_NEAR(sw, 1.0, 0.001);
  EXPECT_NEAR(t.mean, sx / sw, 0.001);
  EXPECT_GT(std::fabs(t.mean), 0.01);
}

}  // namespace
}  // namespace kvq::testing
