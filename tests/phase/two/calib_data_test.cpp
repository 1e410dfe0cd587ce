// The subtest's data: examinees with a group out of range, items that tell
// nothing about a group, >TEST FIX exemptions, tests left with too few items.
#include "common/examinee_cap.h"
#include "common/run_names.h"
#include "job2_harness.h"
#include "two/calib.h"
#include "two/run_context2.h"
#include "two/subtest_setup.h"

namespace kvq::testing {
namespace {

using namespace common;

struct DropCase {
  const char* name;
  std::vector<Job2::Test> tests;
  std::vector<int> all_right;    // run places answered right by everybody
  std::vector<int> never_tried;  // run places nobody tried
  std::vector<int> fixed;        // run places with >TEST FIX
  std::vector<const char*> messages;
  std::vector<const char*> absent;  // texts that must not appear
  std::string marks;                // calibration marks in the rewritten file
  int status = 0;                   // 1 when no test could be calibrated
};

class DataCheck : public ::testing::TestWithParam<DropCase> {};

TEST_P(DataCheck, DropsWhatTellsNothing) {
  const DropCase& c = GetParam();
  TempDir dir;
  Job2 job;
  job.tests = c.tests;
  job.response = [&c](int e, int j) {
    if (std::find(c.all_right.begin(), c.all_right.end(), j) != c.all_right.end()) return 1;
    if (std::find(c.never_tried.begin(), c.never_tried.end(), j) != c.never_tried.end()) return -1;
    return Job2::default_response(e, j);
  };
  if (!c.fixed.empty()) {
    job.fix.assign(static_cast<std::size_t>(job.ntotal()), 0);
    for (int p : c.fixed) job.fix[static_cast<std::size_t>(p - 1)] = -1;
  }
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, c.status) << r.console;
  for (const char* m : c.messages) EXPECT_TRUE(contains(r.listing, m)) << m << "\n" << r.listing;
  for (const char* m : c.absent) EXPECT_FALSE(contains(r.listing, m)) << m;
  std::string marks;
  for (const ItemRecord& it : read_items(dir).items) marks += it.mark;
  EXPECT_EQ(marks, c.marks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataCheck,
    ::testing::Values(
        DropCase{"AllRight", {{"TESTA", 6}}, {3}, {}, {},
                 {" ***** GROUP    1 : ITEM:   3 OMITTED FROM CALIBRATION.\n"
                  " PROPORTION OF CORRECT RESPONSE = 1.000\n"},
                 {},
                 "11 111"},
        DropCase{"NeverTried", {{"TESTA", 6}}, {}, {4}, {},
                 {" ***** GROUP    1 : ITEM:   4 OMITTED FROM CALIBRATION.\n"
                  " PROPORTION OF CORRECT RESPONSE = 0.000\n"},
                 {},
                 "111 11"},
        DropCase{"FixedItemKept", {{"TESTA", 6}}, {3}, {}, {3}, {}, {"OMITTED"}, "111111"},
        // The >TEST FIX flag of the second test's item 2 is its own (run
        // place 8), not the first test's item 2.
        DropCase{"FixFoundByRunPlace", {{"TESTA", 6}, {"TESTB", 6}}, {2, 8}, {}, {8},
                 {" ***** GROUP    1 : ITEM:   2 OMITTED FROM CALIBRATION.\n"},
                 {},
                 "1 1111111111"},
        DropCase{"TestOmitted", {{"TESTA", 6}}, {1, 2, 3, 4}, {}, {},
                 {"\n ***** MAINTEST: GROUP    1 HAS ONLY  2 ITEMS  \n"
                  " ***** WITH NOT ALL CORRECT OR ALL INCORRECT RESPONSES.  \n"
                  " *****  THE TEST HAS BEEN OMITTED FROM CALIBRATION.\n",
                  " ***** NO TEST COULD BE CALIBRATED (SEE THE MESSAGES ABOVE):\n"},
                 {"METHOD OF SOLUTION", "QUADRATURE POINTS AND PRIOR WEIGHTS"},
                 "111111", 1},
        // Variant items are screened like the main items.
        DropCase{"VariantItemScreened", {{"TESTA", 6, 2}}, {7}, {}, {},
                 {" ***** GROUP    1 : ITEM:   7 OMITTED FROM CALIBRATION.\n"},
                 {},
                 "111111 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataCheck, ExamineesOutsideTheGroupsAreSkipped) {
  TempDir dir;
  Job2 job;
  job.group_of = [](int e) { return e < 6 ? 0 : 1; };
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  std::size_t warnings = 0;
  for (std::size_t at = 0; (at = r.listing.find("WARNING  SUBJECT SKIPPED", at)) != std::string::npos; ++at) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 5u);
  EXPECT_TRUE(contains(r.listing, "               SUBJECT #     1,  ID:000\n"));
  EXPECT_TRUE(contains(r.listing, " ****     6 SUBJECTS SKIPPED BECAUSE GROUP NUMBER IS OUT OF RANGE.\n"));
}

// The subtest's data as the calibration cycles get them: its examinees and
// their response bytes, with the scratch files as the set-up left them.
struct TakenData {
  std::vector<p2::SubtestExaminee> examinees;
  p2::CalibData responses;
  int kitm = 0;
};
inline Run2 run_taking(const TempDir& dir, TakenData& taken) {
  InFolder2 here(dir.path());
  std::ostringstream console;
  Run2 r;
  const std::vector<std::string> args{"job"};
  r.status = p2::run_kvq2(args, console, [&taken](p2::RunContext& cx, p2::Subtest& st) {
    taken.examinees = st.examinees;
    taken.responses = st.responses;
    taken.kitm = st.KITM;
    p2::stand_in_cycles(cx, st);
  });
  r.console = console.str();
  r.listing = get_file(dir / "job.PH2");
  return r;
}

// A pass takes no more examinees than the cap (999999; lowered here so that
// a small file passes it) and says how many it left; the subtest's data
// hold those it took.
TEST(DataCheck, ReadsNoMoreThanTheCap) {
  struct Case {
    int cap, examinees;
    const char* warning;  // nullptr: none
  };
  for (const Case& c : {Case{50, 60,
                             "\n **** WARNING  ONLY THE FIRST 50 EXAMINEES OF THE CALIBRATION DATA ARE READ:\n"
                             "      10 MORE ON cf.dat ARE NOT USED ****\n"},
                        Case{60, 60, nullptr}, Case{0, 60, nullptr}}) {
    const ScopedExamineeCap cap(c.cap);
    TempDir dir;
    Job2 job;
    job.examinees = c.examinees;
    job.write(dir);
    TakenData taken;
    const Run2 r = run_taking(dir, taken);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(contains(r.listing, "NOT USED"), c.warning != nullptr) << r.listing;
    if (c.warning != nullptr) {
      EXPECT_TRUE(contains(r.listing, c.warning)) << r.listing;
      EXPECT_TRUE(contains(r.console, "ARE NOT USED")) << r.console;
    }
    const int want = std::min(c.cap > 0 ? c.cap : c.examinees, c.examinees);
    EXPECT_EQ(taken.examinees.size(), static_cast<std::size_t>(want)) << c.cap;
    EXPECT_EQ(taken.responses.count(), want) << c.cap;
  }
}

// The calibration data are read in blocks of examinees on the run's
// threads; a record that is not sound, in a later block, is still reported
// with its own record and examinee, and nothing after it is read.
TEST(DataCheck, ADamagedRecordBeyondTheFirstBlocksIsReported) {
  TempDir dir;
  Job2 job;
  job.examinees = 5000;
  job.write(dir);
  // The closing length of examinee 4500's second record (the file's record
  // 2 + 2 x 4500: a header and one subtest record before the examinees).
  std::string bytes = get_file(dir / "cf.dat");
  RecordFile probe(dir / "cf.dat", How::Existing);
  DataFileReader rd(probe, false);
  DataFileHeader h;
  ASSERT_EQ(rd.read_header(h), DataRead::Ok);
  const std::int64_t each = ExamineeBlock::stride(rd.shape());
  const std::size_t at = static_cast<std::size_t>(probe.file().tell() + 4500 * each - 4);
  bytes[at] = static_cast<char>(bytes[at] + 1);
  put_file(dir / "cf.dat", bytes);
  const Run2 r = run_kvq2_in(dir);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.listing, "RECORD 9002 (EXAMINEE 4500): DAMAGED RECORD")) << r.listing;
}

// The subtest's data of a subtest with a variant hold, for every examinee
// taken (those with a group out of range left out), in file order, what the
// calibration data give him: the main test's group, value, S.D. and totals,
// the variant's group, value and totals, and the tried and right values of
// every item of the subtest.  The scratch files keep their head records
// alone: nothing reads the examinees back from them.  Enough examinees for
// several blocks read on the threads.
TEST(DataCheck, SubtestDataHoldEveryExamineeTaken) {
  TempDir dir;
  Job2 job;
  job.tests = {{"TESTA", 6, 2}};
  job.ngroup = 2;
  job.group_names = {"GROUP1  ", "GROUP2  "};
  job.external = true;
  job.examinees = 9000;
  job.group_of = [](int e) { return e % 1000 == 7 ? 3 : 1 + e % 2; };
  job.write(dir);
  // Every field of the data file its own value, with omits and fractions.
  std::vector<Examinee> given;
  {
    RecordFile in(dir / "cf.dat", How::Existing);
    DataFileReader rd(in, true);
    DataFileHeader h;
    ASSERT_EQ(rd.read_header(h), DataRead::Ok);
    for (Examinee e; rd.read_examinee(e) == DataRead::Ok;) {
      const float k = static_cast<float>(given.size());
      e.weight = 0.5f + k / 8.0f;
      for (std::size_t t = 0; t < 2; ++t) {
        e.value[t] = k / 4.0f - static_cast<float>(t);
        e.post_sd[t] = 0.25f + static_cast<float>(t);
        e.test_tried[t] = 6.0f + static_cast<float>(t);
        e.test_right[t] = k / 2.0f + static_cast<float>(t);
      }
      if (given.size() % 5 == 1) e.right[given.size() % 8] = -1.0f;
      if (given.size() % 7 == 2) e.tried[given.size() % 8] = 0.5f;
      given.push_back(e);
    }
    RecordFile out(dir / "cf.dat", How::Replace);
    DataFileWriter w(out, true);
    w.write_header(h);
    for (const Examinee& e : given) w.write_examinee(e);
    out.flush();
  }
  TakenData taken;
  const Run2 r = run_taking(dir, taken);
  ASSERT_EQ(r.status, 0) << r.console;

  std::size_t x = 0;
  for (std::size_t k = 0; k < given.size(); ++k) {
    const Examinee& e = given[k];
    if (e.group[0] == 3) continue;
    ASSERT_LT(x, taken.examinees.size());
    const p2::SubtestExaminee& s = taken.examinees[x];
    std::string id;
    for (int c = 0; c < 3; ++c) id += e.id[4 * static_cast<std::size_t>(c)];
    EXPECT_EQ(s.id, id) << k;
    EXPECT_EQ(s.group, e.group[0]) << k;
    EXPECT_EQ(s.vgroup, e.group[1]) << k;
    EXPECT_EQ(s.weight, e.weight) << k;
    EXPECT_EQ(s.value, e.value[0]) << k;
    EXPECT_EQ(s.post_sd, e.post_sd[0]) << k;
    EXPECT_EQ(s.test_tried, e.test_tried[0]) << k;
    EXPECT_EQ(s.test_right, e.test_right[0]) << k;
    EXPECT_EQ(s.vvalue, e.value[1]) << k;
    EXPECT_EQ(s.vtest_tried, e.test_tried[1]) << k;
    EXPECT_EQ(s.vtest_right, e.test_right[1]) << k;
    EXPECT_EQ(taken.responses.post_mean[x], e.value[0]) << k;
    EXPECT_EQ(taken.responses.post_sd[x], e.post_sd[0]) << k;
    for (int j = 0; j < 8; ++j) {
      float t, rt;
      taken.responses.values(static_cast<int>(x), j, t, rt);
      ASSERT_EQ(t, e.tried[static_cast<std::size_t>(j)]) << k << ' ' << j;
      ASSERT_EQ(rt, e.right[static_cast<std::size_t>(j)]) << k << ' ' << j;
    }
    ++x;
  }
  EXPECT_EQ(x, 8991u);
  EXPECT_EQ(taken.examinees.size(), x);
  for (const bool variant : {false, true}) {
    RecordFile f(dir / (variant ? "job.T88" : "job.T02"), How::Existing);
    RecordIn rec;
    ASSERT_EQ(f.read(rec), RecStatus::Ok);
    ASSERT_EQ(f.read(rec), RecStatus::Ok);
    EXPECT_EQ(f.read(rec), RecStatus::End) << variant;
  }
}

// The responses are held in one byte each; every tried and right pair comes
// back as it was given, the common ones from the byte alone and any other
// (omits, fractions) from the values kept aside.
TEST(CalibDataStorage, GivesBackEveryPairAsGiven) {
  const std::vector<std::vector<std::pair<float, float>>> rows{
      {{1, 1}, {1, 0}, {0, 0}, {1, -1}, {1, 1}},
      {{0.5f, 0.25f}, {1, 1}, {1, -2}, {0, 0}, {2, 1}},
      {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}},
      {{0, -1}, {1, 0.5f}, {0, 1}, {1, 1}, {0.75f, 0}},
  };
  p2::CalibData d;
  d.nitems = 5;
  for (std::size_t e = 0; e < rows.size(); ++e) {
    std::vector<float> t, r;
    for (const auto& [tv, rv] : rows[e]) {
      t.push_back(tv);
      r.push_back(rv);
    }
    d.add(static_cast<int>(e % 2) + 1, 0.5f + static_cast<float>(e), t, r);
  }
  ASSERT_EQ(d.count(), 4);
  for (int e = 0; e < d.count(); ++e)
    for (int j = 0; j < 5; ++j) {
      const auto [tv, rv] = rows[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)];
      float t = -9.0f, r = -9.0f;
      d.values(e, j, t, r);
      EXPECT_EQ(t, tv) << e << ' ' << j;
      EXPECT_EQ(r, rv) << e << ' ' << j;
      EXPECT_EQ(d.tried(e, j), tv);
      EXPECT_EQ(d.right(e, j), rv);
      const uint8_t want = tv == 0.0f && rv == 0.0f   ? p2::CalibData::kNotTried
                           : tv == 1.0f && rv == 1.0f ? p2::CalibData::kRight
                           : tv == 1.0f && rv == 0.0f ? p2::CalibData::kWrong
                                                      : p2::CalibData::kOther;
      EXPECT_EQ(d.codes(e)[j], want) << e << ' ' << j;
    }
  EXPECT_EQ(d.group, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(d.weight, (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));
}

}  // namespace
}  // namespace kvq::testing
