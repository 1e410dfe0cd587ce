// KVQ2 end to end on small jobs of our own (the calibration cycles are the
// stand-in): completion lines, the interface file for phase 3, the latent
// records and the rewritten item parameter file.
#include <cmath>
#include <regex>

#include "job2_harness.h"

namespace kvq::testing {
namespace {

using namespace common;

TEST(Job2, OneGroupRunsThroughAndHandsOverToPhaseThree) {
  TempDir dir;
  Job2 job;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_TRUE(contains(r.console, "NORMAL TERMINATION OF PHASE 2\n"));
  EXPECT_TRUE(r.console.starts_with("  RUNNING PHASE 2 PLEASE WAIT... \n")) << r.console;
  // The listing ends with the workspace lines and the date line.
  std::vector<std::string> l = lines_of(r.listing);
  ASSERT_GE(l.size(), 8u);
  EXPECT_TRUE(std::regex_match(l[l.size() - 4], std::regex(
      R"(\s{0,9}\d+ BYTES OF CHARACTER WORKSPACE USED OF    409600 AVAILABLE IN PHASE-2)")))
      << l[l.size() - 4];
  EXPECT_TRUE(std::regex_match(l[l.size() - 6], std::regex(
      R"(\s{0,9}\d+ BYTES OF NUMERICAL WORKSPACE USED OF   2048000 AVAILABLE IN PHASE-2)")))
      << l[l.size() - 6];
  EXPECT_TRUE(std::regex_match(l[l.size() - 3], std::regex(R"( {11}\d\d/\d\d/\d{4}  \d\d:\d\d:\d\d)")))
      << l[l.size() - 3];

  // The interface file, read back by phase 3's reader.
  RecordFile f(dir / "job.T99", How::Existing);
  f.set_seal(Seal::Records);
  t99::InterfaceB b;
  ASSERT_EQ(t99::read_interface_b(f, b), t99::InterfaceRead::Ok);
  EXPECT_EQ(b.b1.NTEST, 1);
  EXPECT_EQ(b.b1.NTOTAL, 6);
  EXPECT_EQ(b.b1.NMAIN, 1);
  EXPECT_EQ(b.b1.NGROUP, 1);
  EXPECT_EQ(b.b1.IFUNIT, 13);
  EXPECT_EQ(b.b1.LIST3, 57);
  EXPECT_EQ(b.b1.TESTLEN_ptr, 10);
  EXPECT_EQ(b.b1.TESTCODE_ptr, 11);
  EXPECT_EQ(b.b1.VARFLAG_ptr, 12);
  EXPECT_EQ(b.b1.TITLE.substr(0, 14), "TITLE LINE ONE");
  EXPECT_EQ(native_name(b.b1.CFNAME), "cf.dat");
  EXPECT_EQ(native_name(b.b3.CMDNAME), "job.KVQ");
  EXPECT_EQ(native_name(b.b3.PH3NAME), "job.PH3");
  EXPECT_EQ(native_name(b.b3.T03), "job.T03");
  EXPECT_EQ(native_name(b.b3.T94), "job.T94");
  EXPECT_EQ(b.b4.NUMNEXT, 11);  // as phase 1 stored it
  EXPECT_EQ(b.b4.TESTLEN, std::vector<std::int32_t>{6});
  EXPECT_EQ(b.b5.NGROUP_NTOTAL, 6);
  EXPECT_FLOAT_EQ(b.b5.QLOW, -2.0f);
  EXPECT_FLOAT_EQ(b.b5.QHIGH, 2.0f);
  EXPECT_EQ(b.b6.SEL, std::vector<std::int32_t>{1});
  EXPECT_TRUE(b.b6.SELECTED);
  EXPECT_TRUE(b.b6.CALIBRATED);
  EXPECT_EQ(b.b6.REF, 1);
  EXPECT_EQ(b.b6.RASCH_DIVISOR, 0.0);  // one group, no Rasch scaling
  EXPECT_EQ(b.b6.GROUPNAME, std::vector<std::string>{"GROUP1  "});

  // .T03: the head (groups, points) and one pair per main test and group,
  // here the prior: 5 points over 4 S.D.s with normal weights.
  const LatentDump lat = read_latent(dir);
  EXPECT_EQ(lat.ngroup, 1);
  EXPECT_EQ(lat.npoints, 5);
  ASSERT_EQ(lat.sets.size(), 1u);
  const double expected_x[] = {-2, -1, 0, 1, 2};
  double sum = 0;
  for (double w : {std::exp(-2.0), std::exp(-0.5), 1.0, std::exp(-0.5), std::exp(-2.0)}) sum += w;
  for (int k = 0; k < 5; ++k) {
    EXPECT_DOUBLE_EQ(lat.sets[0].points[static_cast<std::size_t>(k)], expected_x[k]);
    EXPECT_NEAR(lat.sets[0].weights[static_cast<std::size_t>(k)],
                std::exp(-0.5 * expected_x[k] * expected_x[k]) / sum, 1e-7);
  }
  EXPECT_EQ(lat.sets[0].mean, 0.0);
  EXPECT_EQ(lat.sets[0].sd, 1.0);

  // The item parameter file, rewritten with the starting values: the
  // loading a/sqrt(1 + a^2) in column 7, the threshold -d/a, mark "1".
  const ItemParamFile items = read_items(dir);
  ASSERT_EQ(items.items.size(), 6u);
  for (const ItemRecord& it : items.items) {
    EXPECT_EQ(it.mark, '1');
    EXPECT_NEAR(it.values[kLoading], 1.0 / std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(it.values[kThreshold], -it.values[kIntercept], 1e-5);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "kqxtmp_file"));
  EXPECT_EQ(get_file(dir / "kqxscore_file"), "  SCORE FILE\n");
}

TEST(Job2, ASecondRunFindsNoPhaseOneFile) {
  TempDir dir;
  Job2 job;
  ASSERT_EQ(run_job2(dir, job).status, 0);
  const std::string before = get_file(dir / "job.T99");
  const Run2 again = run_kvq2_in(dir);
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(contains(again.console, "       ALREADY HOLDS THE HAND-OVER OF PHASE 2 TO PHASE 3:\n"
                                      "       RUN PHASE 1 AGAIN BEFORE PHASE 2 *****\n"))
      << again.console;
  EXPECT_TRUE(again.console.ends_with("Job aborted.\n")) << again.console;
  EXPECT_EQ(get_file(dir / "job.T99"), before);  // layout B stays for phase 3
}

}  // namespace
}  // namespace kvq::testing
