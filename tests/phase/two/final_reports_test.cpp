// The final steps of a calibration: a whole phase-2 run with the engine
// leaves one set of covariance records with its count for phase 3 and every
// plot file in its layout; the Rasch conventions over the calibrated main
// items with a positive slope, and the variant items after their own
// calibration.
#include <cmath>

#include "job2_harness.h"
#include "two/run/final_reports.h"

namespace kvq::testing {
namespace {

using namespace common;

int count_prefix(const std::vector<std::string>& lines, std::string_view p) {
  int n = 0;
  for (const std::string& s : lines) n += s.rfind(p, 0) == 0 ? 1 : 0;
  return n;
}

TEST(FinalReports, OneSetOfCovarianceRecordsAndThePlotFiles) {
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.examinees = 200;
  // PRINT 1: the Newton cycles print their tables too; the records are the
  // final table's alone.
  job.command = ">CALIB NQPT=7, CYCLES=5, NEWTON=2, PRINT=1, CHISQUARE=(5,4), PLOT=0.99;\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;

  const auto t97 = lines_of(get_file(dir / "job.T97"));
  ASSERT_EQ(t97.size(), 12u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t97[2 * i].substr(0, 13), "   " + std::to_string(i + 1) + " ITEM000" + std::to_string(i + 1));
    EXPECT_EQ(t97[2 * i + 1].substr(65), "  0");  // not a variant item
  }
  RecordFile f(dir / "job.T99", How::Existing);
  f.set_seal(Seal::Records);
  t99::InterfaceB b;
  ASSERT_EQ(t99::read_interface_b(f, b), t99::InterfaceRead::Ok);
  EXPECT_EQ(b.b6.COVCOUNT, std::vector<std::int32_t>{6});

  // The listing: the final table with fit columns, the note, the summary.
  EXPECT_TRUE(contains(r.listing, "   CHISQ     DF\n"));
  EXPECT_TRUE(contains(r.listing, " FOR TESTS WITH LESS THAN 20 ITEMS\n"));
  EXPECT_TRUE(contains(r.listing, " PARAMETER       MEAN  STN DEV\n"));
  EXPECT_TRUE(contains(r.listing, " INTERVAL AVERAGE THETAS\n"));

  // Plot files: a fit block per item, then the parameter blocks appended in
  // 128 columns; nine records of information per item; one test entry.
  const auto icc = lines_of(get_file(dir / "kqxicc_file"));
  EXPECT_EQ(count_prefix(icc, " * 1 2"), 6);
  EXPECT_EQ(count_prefix(icc, "** 1 2"), 6);
  EXPECT_EQ(count_prefix(icc, " Chisq ="), 6);
  EXPECT_EQ(icc.back().size(), 128u);
  EXPECT_EQ(lines_of(get_file(dir / "kqxinfo_file")).size(), 54u);
  const auto tot = lines_of(get_file(dir / "kqxtotinfo_file"));
  ASSERT_EQ(tot.size(), 17u);
  EXPECT_EQ(tot[0], " *TOTAL, Subtest: TESTA              1 2");
  EXPECT_FALSE(std::filesystem::exists(dir / "kqxtmp_file"));
}

TEST(FinalReports, RaschConventionsOverCalibratedItemsWithPositiveSlopes) {
  p2::CalibProblem pb;
  pb.nqpt = 5;
  pb.nmain = 3;
  pb.nitt = 4;  // one variant item
  pb.resize();
  pb.slope = {2.0, 0.5, -1.0, 4.0};
  pb.slots = {-1.0, 1.0, 3.0, 2.0};
  pb.slope_se = {0.2, 0.1, 0.1, 0.4};
  pb.slots_se = {0.1, 0.1, 0.1, 0.1};
  // Item 3's slope is not positive: it does not enter GM and MB; the variant
  // item does not either.
  const auto rs = p2::rasch_scale(pb);
  ASSERT_TRUE(rs.has_value());
  EXPECT_NEAR(rs->gm, 1.0, 1e-15);                    // sqrt(2 * 0.5)
  EXPECT_NEAR(rs->mb, (0.5 + -2.0) / 2.0, 1e-15);     // mean of -c/a
  p2::rasch_transform(pb, *rs, 0, 3);
  // a / GM, c + MB a: the threshold becomes GM (b - MB).
  EXPECT_NEAR(pb.slope[0], 2.0, 1e-15);
  EXPECT_NEAR(-pb.slots[0] / pb.slope[0], 0.5 - rs->mb, 1e-12);
  EXPECT_NEAR(pb.slots_se[0], std::sqrt(0.01 + std::pow(rs->mb * 0.2, 2)), 1e-15);
  EXPECT_EQ(pb.slope[3], 4.0);  // the variant item waits for its own calibration
  p2::rasch_transform(pb, *rs, 3, 4);
  EXPECT_NEAR(-pb.slots[3] / pb.slope[3], -0.5 - rs->mb, 1e-12);
  // A slope equal to GM becomes exactly 1 and keeps its S.E.s.
  p2::CalibProblem one;
  one.nqpt = 5;
  one.nmain = one.nitt = 2;
  one.resize();
  one.slope = {1.5, 1.5};
  one.slots = {0.75, -1.5};
  one.slope_se = {0.3, 0.3};
  const auto r1 = p2::rasch_scale(one);
  p2::rasch_transform(one, *r1, 0, 2);
  EXPECT_EQ(one.slope[0], 1.0);
  EXPECT_EQ(one.slope_se[0], 0.3);
  EXPECT_NEAR(-one.slots[0] / one.slope[0] - -one.slots[1] / one.slope[1], 1.5 * (-0.5 - 1.0), 1e-12);
  // No calibrated item with a positive slope: no conventions.
  one.calibrated = {0, 0};
  EXPECT_FALSE(p2::rasch_scale(one).has_value());
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

struct ModelCase {
  const char* name;
  int model, variant;
  std::vector<const char*> lines;
  std::vector<std::int32_t> covcount;
};

class FinalReportModels : public ::testing::TestWithParam<ModelCase> {};

TEST_P(FinalReportModels, ReportsOfTheModel) {
  const ModelCase& c = GetParam();
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.ngroup = c.model == 0 ? 1 : 2;
  job.model = c.model;
  if (c.model == 2) job.difint.assign(static_cast<std::size_t>(2 * (8 + c.variant)), 0.0f);
  if (c.model == 3) job.nterms = 2;
  job.group_names = {"GROUP1  ", "GROUP2  "};
  job.group_of = [&](int e) { return c.model == 0 ? 1 : 1 + e % 2; };
  job.tests = {{"TESTA", 8, c.variant}};
  job.examinees = 400;
  job.command = ">CALIB NQPT=9, CYCLES=10, NEWTON=2, EMPIRICAL, CHISQUARE=(5,4), PLOT=0.5;\n";
  // A DIF or DRIFT job ends with phase 2, which removes the hand-over to
  // phase 3: its covariance records are those of the file >SAVE names.
  const bool ends_with_phase_two = c.model == 2 || c.model == 3;
  job.save_cov = ends_with_phase_two;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  for (const char* l : c.lines) EXPECT_TRUE(contains(r.listing, l)) << c.name << ": " << l;
  std::size_t records = 0;
  for (std::int32_t n : c.covcount) records += static_cast<std::size_t>(2 * n);
  if (ends_with_phase_two) {
    EXPECT_FALSE(std::filesystem::exists(dir / "job.T99"));
    EXPECT_FALSE(std::filesystem::exists(dir / "job.T97"));
    // The saved file: the run's two title lines, then the records.
    EXPECT_EQ(lines_of(get_file(dir / "job.COV")).size(), 2 + records);
  } else {
    RecordFile f(dir / "job.T99", How::Existing);
    f.set_seal(Seal::Records);
    t99::InterfaceB b;
    ASSERT_EQ(t99::read_interface_b(f, b), t99::InterfaceRead::Ok);
    EXPECT_EQ(b.b6.COVCOUNT, c.covcount);
    EXPECT_EQ(lines_of(get_file(dir / "job.T97")).size(), records);
  }
  EXPECT_FALSE(contains(r.listing, "NaN"));  // an undefined value shows as an empty field
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinalReportModels,
    ::testing::Values(
        // Under DIF a record per item and group.
        ModelCase{"Dif", 2, 0,
                  {" MODEL FOR GROUP DIFFERENTIAL ITEM FUNCTIONING\n",
                   " MODEL FOR GROUP DIFFERENTIAL ITEM FUNCTIONING:\n ADJUSTED THRESHOLD VALUES\n",
                   " GROUP THRESHOLD DIFFERENCES\n", " THRESHOLD MEANS\n", " GROUP:   2  NUMBER OF ITEMS:     8\n",
                   " *STANDARD ERROR\n", " GROUP:   2   GROUP2  \n SUBTEST:  TESTA   \n"},
                  {16}},
        ModelCase{"Drift", 3, 0,
                  {" DRIFT PARAMETER (INTERCEPT GROUP)\n", " ADJUSTED DRIFT PARAMETER (THRESHOLD GROUP)\n",
                   " DRIFT MODEL:\n ADJUSTED THRESHOLD VALUES\n", " POWER   NUMBER OF ITEMS\n"},
                  {8}},
        ModelCase{"Variant", 0, 3,
                  {" SUBTEST TESTA   ;  ITEM PARAMETERS AFTER CYCLE", " SUBTEST TESTAVR ;  ITEM PARAMETERS AFTER CYCLE",
                   " ITEM0009 |", " ITEM0011 |"},
                  {8, 3}}),
    [](const ::testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

TEST(FinalReports, FitNoteUpToTenItemsWhateverTheChiValue) {
  for (int items : {10, 11}) {
    TempDir dir;
    Job2 job;
    job.engine = true;
    job.tests = {{"TESTA", items}};
    job.examinees = 120;
    // CHI (1) of 5: the fit columns stay; the note depends on the count alone.
    job.command = ">CALIB NQPT=5, CYCLES=3, NEWTON=1, CHISQUARE=(5,4);\n";
    const Run2 r = run_job2(dir, job);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(contains(r.listing, "\n NOTE: ITEM FIT CHI-SQUARES AND THEIR SUMS MAY BE UNRELIABLE\n"
                                  " FOR TESTS WITH LESS THAN 20 ITEMS\n"),
              items == 10)
        << items;
    EXPECT_TRUE(contains(r.listing, "   CHISQ     DF\n"));
  }
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

TEST(FinalReports, TableOfACycleWithItsSummary) {
  std::ostringstream console;
  p2::RunContext cx(console);
  cx.tab.GROUPNAME = {"GROUP1  "};
  p2::Subtest st;
  st.name = "TESTA   ";
  st.KITM = st.NITT = 2;
  st.first = 1;
  st.NAM = {"ITEM0001", "ITEM0002"};
  p2::CalibProblem pb;
  pb.nqpt = 5;
  pb.nmain = pb.nitt = 2;
  pb.resize();
  pb.cycle = 2;
  pb.slots = {0.5, -0.5};
  p2::cycle_parameter_table(cx, st, pb, false);
  const std::string out = console.str();
  EXPECT_TRUE(contains(out, " SUBTEST TESTA   ;  ITEM PARAMETERS AFTER CYCLE   2\n"));
  EXPECT_TRUE(contains(out, " ITEM0002 |  -0.500  |   1.000  |   0.500  |   0.707  |   0.000\n"));
  EXPECT_TRUE(contains(out, " THRESHOLD      0.000    0.707\n"));
  EXPECT_FALSE(contains(out, "CHISQ"));
}

}  // namespace
}  // namespace kvq::testing
