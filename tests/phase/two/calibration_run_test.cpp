// Whole phase-2 runs with the calibration cycles: recovery of generated
// parameters, the lines of the cycles in their layouts, the records handed
// to phase 3, a golden listing of a short calibration, and the LSAT7
// reference estimates.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>

#include "job2_harness.h"

namespace kvq::testing {
namespace {

using common::ItemParamFile;
using common::ItemRecord;
using common::kSlope;
using common::kThreshold;

// 2PL responses in the normal metric from known parameters, abilities N(0,1).
struct Generated {
  std::vector<double> a, b;
  std::vector<std::vector<int>> resp;  // examinee x item
};

Generated generate(int n, int items, unsigned seed) {
  Generated g;
  std::mt19937 rng(seed);
  std::normal_distribution<double> z;
  for (int j = 0; j < items; ++j) {
    g.a.push_back(0.6 + 0.8 * j / (items - 1));
    g.b.push_back(-1.5 + 3.0 * ((j * 7) % items) / (items - 1));
  }
  std::uniform_real_distribution<double> u;
  for (int e = 0; e < n; ++e) {
    const double th = z(rng);
    std::vector<int> r;
    for (int j = 0; j < items; ++j) {
      const double p = 1.0 / (1.0 + std::exp(-1.7 * g.a[static_cast<std::size_t>(j)] * (th - g.b[static_cast<std::size_t>(j)])));
      r.push_back(u(rng) < p ? 1 : 0);
    }
    g.resp.push_back(std::move(r));
  }
  return g;
}

std::string mask_date(const std::string& listing) {
  return std::regex_replace(listing, std::regex(R"(\n {11}\d\d/\d\d/\d{4}  \d\d:\d\d:\d\d\n)"),
                            "\n           <DATE AND TIME>\n");
}

TEST(CalibrationRun, RecoversGeneratedParametersAndPrintsTheCycles) {
  const int n = 4000, items = 10;
  const Generated gen = generate(n, items, 20261214u);
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.tests = {{"GEN", items}};
  job.examinees = n;
  job.command = ">CALIB NQPT=21, CYCLES=60, NEWTON=3, CRIT=0.001, NOSPRIOR, CHISQUARE=(20,4);\n";
  job.response = [&](int e, int j) { return gen.resp[static_cast<std::size_t>(e)][static_cast<std::size_t>(j - 1)]; };
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;

  const ItemParamFile f = read_items(dir);
  ASSERT_EQ(f.items.size(), static_cast<std::size_t>(items));
  double ea = 0.0, eb = 0.0;
  for (int j = 0; j < items; ++j) {
    const ItemRecord& it = f.items[static_cast<std::size_t>(j)];
    EXPECT_EQ(it.mark, '1');
    ea += std::pow(it.values[kSlope] - gen.a[static_cast<std::size_t>(j)], 2);
    eb += std::pow(it.values[kThreshold] - gen.b[static_cast<std::size_t>(j)], 2);
  }
  EXPECT_LT(std::sqrt(ea / items), 0.08);
  EXPECT_LT(std::sqrt(eb / items), 0.08);

  // The cycle lines in their layouts, on the listing and the console alike.
  for (const std::string* text : {&r.listing, &r.console}) {
    EXPECT_TRUE(contains(*text, "\n\n\n\n [E-M CYCLES]\n\n\n"));
    EXPECT_TRUE(std::regex_search(*text, std::regex(R"(\n -2 LOG LIKELIHOOD = {4,}\d+\.\d{3}\n\n\n CYCLE {6}1;   LARGEST CHANGE= {3}\d\.\d{5}\n)")));
    EXPECT_TRUE(contains(*text, "\n\n\n\n [FULL NEWTON CYCLES]\n\n\n"));
    EXPECT_TRUE(std::regex_search(*text, std::regex(R"(\n\n -2 LOG LIKELIHOOD: {5,}\d+\.\d{4}\n\n\n CYCLE +\d+;   LARGEST CHANGE= +\d\.\d{5}\n)")));
  }
  // The final latent distribution: standardised (the final adjustment); a
  // mean within rounding of 0 shows no minus sign.
  EXPECT_TRUE(contains(r.listing, "\n MEAN         0.00000\n S.D.         1.00000\n"));

  // Handed to phase 3: one distribution of 21 points with mean 0 and S.D. 1.
  const LatentDump lat = read_latent(dir);
  ASSERT_FALSE(lat.damaged);
  ASSERT_EQ(lat.sets.size(), 1u);
  EXPECT_EQ(lat.sets[0].points.size(), 21u);
  EXPECT_NEAR(lat.sets[0].mean, 0.0, 1e-6);
  EXPECT_NEAR(lat.sets[0].sd, 1.0, 1e-6);
  double sum = 0.0;
  for (double w : lat.sets[0].weights) sum += w;
  EXPECT_NEAR(sum, 1.0, 1e-9);

  // One item estimate record per item: slots, slope, asymptote, covariances,
  // group map and the three positions (one group).
  common::RecordFile t14(dir / "job.T14", common::How::Existing);
  t14.set_seal(common::Seal::Records);
  int records = 0;
  for (common::RecordIn in; t14.read(in) == common::RecStatus::Ok;) {
    EXPECT_EQ(in.size(), 8u + 8 + 8 + 8 * 6 + 4 + 12);
    ++records;
  }
  EXPECT_EQ(records, items);
}

TEST(CalibrationRun, GoldenListingOfAShortCalibration) {
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.tests = {{"TESTA", 4}};
  job.examinees = 30;
  job.command = ">CALIB NQPT=5, CYCLES=3, NEWTON=1, CHISQUARE=(20,4);\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const std::string golden = std::string(KVQ_TEST_DATA_DIR) + "/short_calibration.PH2";
  if (std::getenv("KVQ_WRITE_GOLDEN")) put_file(golden, mask_date(r.listing));
  EXPECT_EQ(mask_date(r.listing), get_file(golden));
}

struct RefRow {
  double a, b;
};

// The reference's tight 2PL rows of one data set and package.
std::vector<RefRow> reference_rows(const std::string& dataset, const std::string& package) {
  std::ifstream in(std::string(KVQ_TEST_DATA_DIR) + "/items.csv");
  std::vector<RefRow> rows;
  for (std::string line; std::getline(in, line);) {
    const std::string head = dataset + "," + package + ",2PL,tight,logistic,";
    if (line.rfind(head, 0) != 0) continue;
    std::istringstream s(line.substr(head.size()));
    std::string item, a, sa, b;
    std::getline(s, item, ',');
    std::getline(s, a, ',');
    std::getline(s, sa, ',');
    std::getline(s, b, ',');
    rows.push_back({std::stod(a), std::stod(b)});
  }
  return rows;
}

// The LSAT7 data as a one-test job of 1,000 examinees on the logistic
// metric, run by the calibration itself.
Job2 lsat7_job() {
  std::vector<std::string> patterns;
  std::ifstream in(std::string(KVQ_TEST_DATA_DIR) + "/lsat7.dat");
  for (std::string line; std::getline(in, line);) patterns.push_back(line.substr(7, 5));
  EXPECT_EQ(patterns.size(), 1000u);
  Job2 job;
  job.engine = true;
  job.normal = false;
  job.tests = {{"LSAT7", 5}};
  job.examinees = 1000;
  job.response = [patterns](int e, int j) {
    return patterns[static_cast<std::size_t>(e)][static_cast<std::size_t>(j - 1)] - '0';
  };
  return job;
}

// The listing's last -2 log L.
double last_m2ll(const std::string& text) {
  const std::regex m2ll(R"(-2 LOG LIKELIHOOD[:=] +(\d+\.\d+))");
  double last = 0.0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), m2ll);
       it != std::sregex_iterator(); ++it)
    last = std::stod((*it)[1]);
  return last;
}

TEST(CalibrationRun, Lsat7TwoParameterAgreesWithTheReference) {
  TempDir dir;
  Job2 job = lsat7_job();
  // As near the reference's tight settings as the options go: 61 points on
  // [-6, 6] (NSD 12, the width), the latent N(0,1) kept (no final
  // adjustment), no slope prior, a tight criterion.
  job.command = ">CALIB NQPT=61, NSD=12, CYCLES=500, NEWTON=10, CRIT=0.00001, NOSPRIOR, NOADJUST;\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const ItemParamFile f = read_items(dir);
  const std::vector<RefRow> ref = reference_rows("lsat7", "mirt 1.47");
  ASSERT_EQ(ref.size(), 5u);
  ASSERT_EQ(f.items.size(), 5u);
  for (std::size_t j = 0; j < 5; ++j) {
    EXPECT_NEAR(f.items[j].values[kSlope], ref[j].a, 0.01) << j + 1;
    EXPECT_NEAR(f.items[j].values[kThreshold], ref[j].b, 0.01) << j + 1;
  }
  // -2 log L at the estimates against the reference's 5317.610.
  EXPECT_NEAR(last_m2ll(r.listing), 5317.610, 0.5);
}

// The same job with its N(0,1) prior given by a >QUAD command whose weights
// sum to 7: the prior is a distribution whatever the units of its weights,
// so -2 log L is the reference's, and the listing says what the weights
// summed to.
TEST(CalibrationRun, Lsat7QuadWeightsInOtherUnitsGiveTheReferenceLikelihood) {
  TempDir dir;
  Job2 job = lsat7_job();
  double sum = 0.0;
  for (int k = 0; k < 61; ++k) sum += std::exp(-0.5 * (-6.0 + 0.2 * k) * (-6.0 + 0.2 * k));
  std::string points = ">QUAD POINTS=(", weights = "      WEIGHTS=(";
  char value[32];
  for (int k = 0; k < 61; ++k) {
    const double x = -6.0 + 0.2 * k;
    const char* sep = k == 60 ? ")" : ",";
    std::snprintf(value, sizeof value, "%.1f%s", x, sep);
    points += value;
    std::snprintf(value, sizeof value, "%.10e%s", 7.0 * std::exp(-0.5 * x * x) / sum, sep);
    weights += value;
    if (k % 10 == 9 && k != 60) points += "\n   ";
    if (k % 3 == 2 && k != 60) weights += "\n   ";
  }
  job.command = ">CALIB IDIST=1, NQPT=61, NSD=12, CYCLES=500, NEWTON=10, CRIT=0.00001,\n"
                "       NOSPRIOR, NOADJUST;\n" + points + ",\n" + weights + ";\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_TRUE(contains(r.listing, " NOTE: THE WEIGHTS GIVEN SUM TO      7.0000; THEY ARE TAKEN DIVIDED BY THEIR SUM"))
      << r.listing;
  const ItemParamFile f = read_items(dir);
  const std::vector<RefRow> ref = reference_rows("lsat7", "mirt 1.47");
  ASSERT_EQ(f.items.size(), 5u);
  for (std::size_t j = 0; j < 5; ++j) EXPECT_NEAR(f.items[j].values[kSlope], ref[j].a, 0.01) << j + 1;
  EXPECT_NEAR(last_m2ll(r.listing), 5317.610, 0.5);
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

// Jobs of other shapes and print levels: each runs through and prints the
// lines its options call for.
struct ShapeCase {
  const char* name;
  int ngroup, nparm, variant;
  const char* command;
  std::vector<const char*> lines;
  int model = -1;  // -1: one group or several groups by ngroup
};

class CalibrationShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CalibrationShapes, RunThroughWithTheirLines) {
  const ShapeCase& c = GetParam();
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.ngroup = c.ngroup;
  job.nparm = c.nparm;
  job.model = c.model >= 0 ? c.model : c.ngroup > 1 ? 1 : 0;
  if (job.model == 2) job.difint.assign(static_cast<std::size_t>(2 * 8), 0.0f);
  job.group_names = {"GROUP1  ", "GROUP2  "};
  job.group_of = [](int e) { return 1 + e % 2; };
  job.tests = {{"TESTA", 8, c.variant}};
  job.examinees = 400;
  job.command = c.command;
  // A DIF or DRIFT job ends with phase 2, which removes the latent
  // distributions it would hand to phase 3 and keeps the item parameter
  // file >SAVE names.
  const bool ends_with_phase_two = job.model == 2 || job.model == 3;
  if (ends_with_phase_two) job.ifdisp = 2;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  for (const char* l : c.lines) EXPECT_TRUE(contains(r.listing, l)) << c.name << ": " << l;
  if (ends_with_phase_two) {
    for (const char* table : {" GROUP:  1    GROUP1    QUADRATURE POINTS, POSTERIOR WEIGHTS, MEAN AND S.D.:\n",
                              " GROUP:  2    GROUP2    QUADRATURE POINTS, POSTERIOR WEIGHTS, MEAN AND S.D.:\n"})
      EXPECT_TRUE(contains(r.listing, table)) << table;
    EXPECT_FALSE(std::filesystem::exists(dir / "job.T03"));
    EXPECT_FALSE(std::filesystem::exists(dir / "job.T94"));
  } else {
    const LatentDump lat = read_latent(dir);
    EXPECT_FALSE(lat.damaged);
    EXPECT_EQ(lat.sets.size(), static_cast<std::size_t>(c.ngroup));
  }
  for (const ItemRecord& it : read_items(dir).items) {
    for (double v : it.values) EXPECT_TRUE(std::isfinite(v)) << c.name << " " << it.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationShapes,
    ::testing::Values(
        ShapeCase{"TwoGroupsEstimated", 2, 2, 0,
                  ">CALIB NQPT=11, CYCLES=10, NEWTON=2, EMPIRICAL, REFERENCE=1, CHISQUARE=(20,4);\n",
                  {" GROUP:  1    GROUP1    QUADRATURE POINTS, POSTERIOR WEIGHTS, MEAN AND S.D.:\n",
                   "\n MEAN    ", "\n S.E.    "}},
        ShapeCase{"CombinedGroups", 2, 2, 0,
                  ">CALIB NQPT=11, CYCLES=5, NEWTON=1, EMPIRICAL, REFERENCE=0, CHISQUARE=(20,4);\n",
                  {" COMBINED GROUPS: QUADRATURE POINTS AND POSTERIOR WEIGHTS, MEAN AND S.D.:\n",
                   "\n MEAN         0.00000\n S.D.         1.00000\n"}},
        ShapeCase{"PrintLevelTables", 1, 2, 0,
                  ">CALIB NQPT=7, CYCLES=2, NEWTON=1, EMPIRICAL, PRINT=4, CHISQUARE=(20,4);\n",
                  {" QUADRATURE POINTS, POSTERIOR WEIGHTS, MEAN AND S.D.:\n EM CYCLE:      1\n",
                   ";  ITEM PARAMETERS AFTER CYCLE   1\n"}},
        ShapeCase{"DiagnosticTraces", 1, 1, 0,
                  ">CALIB NQPT=5, CYCLES=3, NEWTON=1, DIAGNOSIS=5, NFULL=20, CHISQUARE=(20,4);\n",
                  {"\n IN SUB REGR:\n ITM,KNGROUP,MULTF,IKPARM,KPARM,JPARM,IPD,IPA,IPG\n",
                   "\n ITR,SLOPE,FDRV,SDRV,CHANGE:", " IRIDGE=    2 CRIDGE=", " DET=",
                   " PROVISIONAL NUMBERS OF ATTEMPTS AND CORRECTS FROM CYCLE  1\n",
                   " ITEM BY QUAD POINT TABLE(S) RE LOG PROBABILITIES\n",
                   "\n INTERCEPT ACCELERATION:\n", " SUBJ,LK'S:"}},
        ShapeCase{"FloatingPriors", 1, 3, 0,
                  ">CALIB NQPT=9, CYCLES=4, NEWTON=1, FLOAT, GPRIOR, CHISQUARE=(20,4);\n",
                  {" UPDATED PRIOR ON ASYMPTOTES; ALPHA & BETA =",
                   " UPDATED PRIOR ON LOG SLOPES; MEAN & SD =   "}},
        ShapeCase{"Dif", 2, 2, 0,
                  ">CALIB NQPT=9, CYCLES=10, NEWTON=2, EMPIRICAL, CHISQUARE=(20,4);\n",
                  {"\n [FULL NEWTON CYCLES]\n"}, 2},
        ShapeCase{"Drift", 2, 2, 0,
                  ">CALIB NQPT=9, CYCLES=10, NEWTON=2, EMPIRICAL, CHISQUARE=(20,4);\n",
                  {"\n [FULL NEWTON CYCLES]\n"}, 3},
        ShapeCase{"VariantItems", 1, 2, 3,
                  ">CALIB NQPT=9, CYCLES=5, NEWTON=1, CHISQUARE=(20,4);\n",
                  {"\n                         CALIBRATION OF VARIANT ITEMS \n\n"
                   "                                   TESTAVR \n"}}),
    [](const ::testing::TestParamInfo<ShapeCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

long numerical_bytes_used(const std::string& listing) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(listing, m, std::regex(R"( +(\d+) BYTES OF NUMERICAL WORKSPACE USED)")));
  return m.empty() ? 0 : std::stol(m[1]);
}

// The Newton cycles' blocks, counted in 4-byte locations as the allocator
// counts them (an 8-byte block of n takes 2n + 1), beyond the M-step's.
TEST(CalibrationRun, WorkspaceHighWaterCountsTheNewtonBlocks) {
  auto run = [](int newton) {
    TempDir dir;
    Job2 job;
    job.engine = true;
    job.tests = {{"TESTA", 12}};
    job.examinees = 40;
    job.command = ">CALIB NQPT=21, CYCLES=2, NEWTON=" + std::to_string(newton) + ", CHISQUARE=(20,4);\n";
    const Run2 r = run_job2(dir, job);
    EXPECT_EQ(r.status, 0) << r.console;
    return numerical_bytes_used(r.listing);
  };
  auto reals = [](long n) { return 2 * n + 1; };
  // One group (P = 3), two parameters per item, 12 items, 21 points: the
  // blocks of either step reach above everything taken before the cycles.
  const long mstep = reals(3) * 5 + reals(6) * 2 + reals(2) + reals(1) * 2 + 1;
  const long np = 24, k = 3, table = 21 * 12;
  const long newton = 3 * reals(table) + 6 * reals(np + 1) + 2 * reals((np + 1) * (np + 2) / 2) + 12 +
                      reals(6) + 2 * reals(k);
  // Without Newton cycles the blocks of the final steps (saved points,
  // weights and expected counts, the item fit's) set the mark, above the
  // M-step's: the Newton blocks raise it by less than their excess over the
  // M-step's.
  const long r0 = run(0), r1 = run(1);
  EXPECT_GT(r1, r0);
  EXPECT_LT(r1 - r0, 4 * (newton - mstep));
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

// External posteriors on the data: no cycles of the main test; its items
// are calibrated once from the posteriors and its distribution written for
// phase 3.
TEST(CalibrationRun, ExternalPosteriorsCalibrateFromThePosteriors) {
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.external = true;
  job.tests = {{"TESTA", 6, 2}};
  job.examinees = 300;
  job.command = ">CALIB NQPT=9, CYCLES=5, NEWTON=1, CHISQUARE=(20,4);\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_FALSE(contains(r.listing, "[E-M CYCLES]"));
  EXPECT_FALSE(contains(r.listing, "-2 LOG LIKELIHOOD"));
  // The main items only: under external posteriors the one pass works on
  // the main test.
  const ItemParamFile f = read_items(dir);
  ASSERT_EQ(f.items.size(), 8u);
  for (std::size_t j = 0; j < 8; ++j) {
    const ItemRecord& it = f.items[j];
    EXPECT_EQ(it.mark, j < 6 ? '1' : ' ') << it.name;
    if (j >= 6) continue;
    EXPECT_GT(it.values[kSlope], 0.0) << it.name;
    for (double v : it.values) EXPECT_TRUE(std::isfinite(v)) << it.name;
  }
  const LatentDump lat = read_latent(dir);
  EXPECT_FALSE(lat.damaged);
  EXPECT_EQ(lat.sets.size(), 1u);
}

// With external posteriors the listing says what the run did: one pass on
// the records' distributions, or none with CYCLES 0, and a note for each
// keyword given that the one pass does not take.  The notes hold: the item
// file is the same with those keywords as without them, and with CYCLES 0
// it keeps the starting values of the job.
TEST(CalibrationRun, ExternalPosteriorsSayWhatThePassDid) {
  struct Case {
    const char* keys;
    std::vector<std::string> said, not_said;
    const char* quad = "";  // a >QUAD command: other prior weights, other items
  };
  const std::string pass = "ONE PASS ON THE EXTERNAL POSTERIORS";
  const std::string cyc = "**NOTE: CYCLES NOT USED WITH", nwt = "**NOTE: NEWTON NOT USED WITH";
  const std::string acc = "**NOTE: ACCEL NOT USED WITH", noa = "**NOTE: NOADJUST NOT USED WITH";
  const std::string none = "NONE: CYCLES = 0 WITH EXTERNAL POSTERIORS";
  const std::vector<Case> cases = {
      {"", {pass, "NO EM OR NEWTON CYCLE: NO LIKELIHOOD IS PRINTED"}, {cyc, nwt, acc, noa, none}},
      {", CYCLES=5, NEWTON=1", {pass, cyc, nwt}, {acc, noa, none}},
      {", CYCLES=50, NOADJUST, ACCEL=0.5", {pass, cyc, acc, noa}, {nwt, none}},
      {", CYCLES=0", {none}, {pass, cyc, nwt}},
      {", IDIST=2", {pass, "LATENT DISTRIBUTION:                       USER-SUPPLIED PRIOR FOR EACH GROUP"},
       {"LATENT DISTRIBUTION:                       NORMAL"},
       ">QUAD POINTS=(-3,-1.5,0,1.5,3), WEIGHTS=(0.05,0.3,0.3,0.3,0.05);\n"},
  };
  std::vector<ItemRecord> plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir dir;
    Job2 job;
    job.engine = true;
    job.external = true;
    job.tests = {{"TESTA", 6}};
    job.examinees = 300;
    job.command = std::string(">CALIB NQPT=9, CHISQUARE=(20,4)") + c.keys + ";\n" + c.quad;
    const Run2 r = run_job2(dir, job);
    ASSERT_EQ(r.status, 0) << r.console;
    for (const std::string& t : c.said) EXPECT_TRUE(contains(r.listing, t)) << t;
    for (const std::string& t : c.not_said) EXPECT_FALSE(contains(r.listing, t)) << t;
    const ItemParamFile f = read_items(dir);
    ASSERT_EQ(f.items.size(), 6u);
    for (std::size_t j = 0; j < 6; ++j) {
      const ItemRecord& it = f.items[j];
      if (c.said[0] == none) {
        EXPECT_DOUBLE_EQ(it.values[kSlope], job.slope(static_cast<int>(j) + 1)) << it.name;
        EXPECT_DOUBLE_EQ(it.values[kIntercept], job.intercept(static_cast<int>(j) + 1)) << it.name;
      } else if (*c.quad != '\0') {
        EXPECT_NE(it.values, plain[j].values) << it.name;
      } else if (plain.empty()) {
        EXPECT_GT(std::fabs(it.values[kSlope] - job.slope(static_cast<int>(j) + 1)), 1e-3) << it.name;
      } else {
        EXPECT_EQ(it.values, plain[j].values) << it.name;
      }
    }
    if (plain.empty()) plain = f.items;
  }
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

// RAS: the items on the Rasch conventions (slopes' geometric mean 1, mean
// threshold 0), GM and MB handed to phase 3, and the latent records on the
// same scale (x becomes GM (x - MB)).
TEST(CalibrationRun, RaschConventionsScaleTheItemsAndTheLatentRecords) {
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.tests = {{"TESTA", 8}};
  job.examinees = 400;
  job.command = ">CALIB NQPT=9, CYCLES=20, NEWTON=1, RASCH, CHISQUARE=(20,4);\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  double lsum = 0.0, bsum = 0.0;
  const ItemParamFile f = read_items(dir);
  for (const ItemRecord& it : f.items) {
    lsum += std::log(it.values[kSlope]);
    bsum += it.values[kThreshold];
  }
  EXPECT_NEAR(lsum / 8, 0.0, 1e-4);
  EXPECT_NEAR(bsum / 8, 0.0, 1e-4);

  common::RecordFile t99f(dir / "job.T99", common::How::Existing);
  t99f.set_seal(common::Seal::Records);
  common::t99::InterfaceB b;
  ASSERT_EQ(common::t99::read_interface_b(t99f, b), common::t99::InterfaceRead::Ok);
  const double gm = b.b6.RASCH_DIVISOR, mb = b.b6.RASCH_SHIFT;
  EXPECT_GT(gm, 0.0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.listing, m, std::regex(R"(\n MEAN +(-?\d+\.\d+)\n S\.D\. +(\d+\.\d+)\n)")));
  const LatentDump lat = read_latent(dir);
  ASSERT_EQ(lat.sets.size(), 1u);
  EXPECT_NEAR(lat.sets[0].mean, gm * (std::stod(m[1]) - mb), 1e-4);
  EXPECT_NEAR(lat.sets[0].sd, gm * std::stod(m[2]), 1e-4);
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

// Two groups of 5,000 examinees, N(0, 1) and N(0.5, 1.2): with the first
// group as reference and the distributions estimated, the second group's
// mean and S.D. come back on the first group's scale.
TEST(CalibrationRun, RecoversTheMeanAndSdOfASecondGroup) {
  const int n = 10000, items = 20;
  std::mt19937 rng(77u);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  std::vector<double> a, b;
  for (int j = 0; j < items; ++j) {
    a.push_back(0.7 + 0.6 * ((j * 3) % items) / (items - 1));
    b.push_back(-1.8 + 3.6 * j / (items - 1));
  }
  std::vector<std::vector<int>> resp;
  for (int e = 0; e < n; ++e) {
    const double th = e % 2 == 0 ? z(rng) : 0.5 + 1.2 * z(rng);
    std::vector<int> r;
    for (int j = 0; j < items; ++j)
      r.push_back(u(rng) < 1.0 / (1.0 + std::exp(-1.7 * a[static_cast<std::size_t>(j)] * (th - b[static_cast<std::size_t>(j)]))) ? 1 : 0);
    resp.push_back(std::move(r));
  }
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.ngroup = 2;
  job.model = 1;
  job.group_names = {"GROUP1  ", "GROUP2  "};
  job.group_of = [](int e) { return 1 + e % 2; };
  job.tests = {{"TWO", items}};
  job.examinees = n;
  job.command = ">CALIB NQPT=31, CYCLES=100, NEWTON=2, CRIT=0.001, EMPIRICAL,\n  REFERENCE=1, NOSPRIOR, CHISQUARE=(20,4);\n";
  job.response = [&](int e, int j) { return resp[static_cast<std::size_t>(e)][static_cast<std::size_t>(j - 1)]; };
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const LatentDump lat = read_latent(dir);
  ASSERT_EQ(lat.sets.size(), 2u);
  EXPECT_NEAR(lat.sets[0].mean, 0.0, 1e-6);
  EXPECT_NEAR(lat.sets[0].sd, 1.0, 1e-6);
  EXPECT_NEAR(lat.sets[1].mean, 0.5, 0.05);
  EXPECT_NEAR(lat.sets[1].sd, 1.2, 0.05);
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// After the main test: the heading of the variant calibration, the table of
// the variant items' starting values when DIA + PRI is 3 or more, their
// final table, and only then their latent distribution; the records of the
// variant distribution are written once whatever the print level.
struct VariantPrintCase {
  const char* name;
  const char* options;
  std::size_t variant_tables;
};

class VariantReportOrder : public ::testing::TestWithParam<VariantPrintCase> {};

TEST_P(VariantReportOrder, FinalTableBeforeLatentReport) {
  const VariantPrintCase& c = GetParam();
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.tests = {{"TESTA", 8, 3}};
  job.examinees = 400;
  job.save_pdi = true;
  job.command = std::string(">CALIB NQPT=9, CYCLES=5, NEWTON=1, ") + c.options + "CHISQUARE=(20,4);\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const std::string& l = r.listing;
  const std::string_view variant_table = " SUBTEST TESTAVR ;  ITEM PARAMETERS AFTER CYCLE";
  const std::string_view latent = "\n QUADRATURE POINTS, POSTERIOR WEIGHTS, MEAN AND S.D.:\n";
  const auto begin = l.find(" CALIBRATION OF VARIANT ITEMS \n");
  ASSERT_NE(begin, std::string::npos);
  EXPECT_EQ(occurrences(l, variant_table), c.variant_tables) << c.name;
  const auto first_table = l.find(variant_table), final_table = l.rfind(variant_table);
  const auto variant_latent = l.rfind(latent);
  ASSERT_NE(first_table, std::string::npos);
  EXPECT_LT(begin, first_table) << c.name;
  EXPECT_LT(final_table, variant_latent) << c.name;
  EXPECT_LT(begin, variant_latent) << c.name;
  // The start table comes before the variant items' E-step.
  if (c.variant_tables == 2) {
    EXPECT_TRUE(contains(l.substr(first_table, final_table - first_table), "\n -2 LOG LIKELIHOOD =")) << c.name;
  }
  const std::string pdi = get_file(dir / "job.PDI");
  EXPECT_EQ(occurrences(pdi, "SUBTEST:TESTAVR "), 1u) << c.name;
  EXPECT_EQ(occurrences(pdi, "SUBTEST:TESTA   "), 1u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, VariantReportOrder,
                         ::testing::Values(VariantPrintCase{"Quiet", "", 1},
                                           VariantPrintCase{"PrintTwo", "PRINT=2, ", 1},
                                           VariantPrintCase{"PrintTwoDiagOne", "PRINT=2, DIAGNOSIS=1, ", 2},
                                           VariantPrintCase{"PrintThree", "PRINT=3, ", 2}),
                         [](const ::testing::TestParamInfo<VariantPrintCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace kvq::testing
