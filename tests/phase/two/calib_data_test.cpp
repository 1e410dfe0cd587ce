// The subtest's data: examinees with a group out of range, items that tell
// nothing about a group, >TEST FIX exemptions, tests left with too few items.
#include "common/formats/examinee_cap.h"
#include "common/files/run_names.h"
#include "job2_harness.h"
#include "two/engine/calib.h"
#include "two/run/run_context2.h"
#include "two/run/subtest_setup.h"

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
  std::vector<std::string> ids;
  std::vector<std::int32_t> vgroups;
  p2::CalibData responses;
  int kitm = 0;
};
// Every main test's data, in the order of the tests.
inline Run2 run_taking(const TempDir& dir, std::vector<TakenData>& taken) {
  InFolder2 here(dir.path());
  std::ostringstream console;
  Run2 r;
  const std::vector<std::string> args{"job"};
  r.status = p2::run_kvq2(args, console, [&taken](p2::RunContext& cx, p2::Subtest& st) {
    TakenData t;
    for (int e = 0; e < st.responses.count(); ++e) t.ids.emplace_back(st.id(static_cast<std::size_t>(e)));
    t.vgroups = st.vgroups;
    t.responses = st.responses;
    t.kitm = st.KITM;
    taken.push_back(std::move(t));
    p2::stand_in_cycles(cx, st);
  });
  r.console = console.str();
  r.listing = get_file(dir / "job.PH2");
  return r;
}
inline Run2 run_taking(const TempDir& dir, TakenData& taken) {
  std::vector<TakenData> all;
  const Run2 r = run_taking(dir, all);
  if (!all.empty()) taken = std::move(all.back());
  return r;
}

// The job's calibration data file written again with every examinee (k
// from 0) as `change` leaves him, in the compact layout when asked; returns
// the examinees written.
inline std::vector<Examinee> rewrite_data(const TempDir& dir, bool external, bool compact,
                                          const std::function<void(std::size_t k, Examinee&)>& change) {
  std::vector<Examinee> given;
  DataFileHeader h;
  {
    RecordFile in(dir / "cf.dat", How::Existing);
    DataFileReader rd(in, external);
    EXPECT_EQ(rd.read_header(h), DataRead::Ok);
    for (Examinee e; rd.read_examinee(e) == DataRead::Ok;) {
      change(given.size(), e);
      given.push_back(e);
    }
  }
  h.compact = compact;
  RecordFile out(dir / "cf.dat", How::Replace);
  DataFileWriter w(out, external);
  w.write_header(h);
  for (const Examinee& e : given) w.write_examinee(e);
  out.flush();
  return given;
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
    EXPECT_EQ(taken.ids.size(), static_cast<std::size_t>(want)) << c.cap;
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
// calibration data give him and the calibration uses: his identification,
// the main test's group, his weight, the main test's posterior mean and
// S.D., the variant's group, and the tried and right values of every item of
// the subtest.  The scratch files keep their head records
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
  const std::vector<Examinee> given = rewrite_data(dir, true, false, [](std::size_t n, Examinee& e) {
    const float k = static_cast<float>(n);
    e.weight = 0.5f + k / 8.0f;
    for (std::size_t t = 0; t < 2; ++t) {
      e.value[t] = k / 4.0f - static_cast<float>(t);
      e.post_sd[t] = 0.25f + static_cast<float>(t);
      e.test_tried[t] = 6.0f + static_cast<float>(t);
      e.test_right[t] = k / 2.0f + static_cast<float>(t);
    }
    if (n % 5 == 1) e.right[n % 8] = -1.0f;
    if (n % 7 == 2) e.tried[n % 8] = 0.5f;
  });
  TakenData taken;
  const Run2 r = run_taking(dir, taken);
  ASSERT_EQ(r.status, 0) << r.console;

  std::size_t x = 0;
  for (std::size_t k = 0; k < given.size(); ++k) {
    const Examinee& e = given[k];
    if (e.group[0] == 3) continue;
    ASSERT_LT(x, taken.ids.size());
    std::string id;
    for (int c = 0; c < 3; ++c) id += e.id[4 * static_cast<std::size_t>(c)];
    EXPECT_EQ(taken.ids[x], id) << k;
    EXPECT_EQ(taken.responses.group[x], e.group[0]) << k;
    EXPECT_EQ(taken.vgroups[x], e.group[1]) << k;
    EXPECT_EQ(taken.responses.weight[x], e.weight) << k;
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
  EXPECT_EQ(taken.ids.size(), x);
  EXPECT_EQ(taken.vgroups.size(), x);
  for (const bool variant : {false, true}) {
    RecordFile f(dir / (variant ? "job.T88" : "job.T02"), How::Existing);
    f.set_seal(Seal::Records);
    RecordIn rec;
    ASSERT_EQ(f.read(rec), RecStatus::Ok);
    ASSERT_EQ(f.read(rec), RecStatus::Ok);
    EXPECT_EQ(f.read(rec), RecStatus::End) << variant;
  }
}

// The same from a compact calibration data file (one byte per item), as
// phase 1 leaves it for its own phases: every examinee taken holds his
// identification, groups, weight and every pair, the omits and the right
// answers to items not tried among them, for each main test; the second
// main test's items and its variant's stand after the first's on the
// file's item list.  Examinees whose group is out of range fall in every
// block of the read, so that the others move up to their places in the
// data, also across the rounds of blocks.
TEST(DataCheck, CompactDataHoldEveryExamineeTaken) {
  for (const bool external : {false, true}) {
    TempDir dir;
    Job2 job;
    job.tests = {{"TESTA", 5}, {"TESTB", 6, 3}};
    job.ngroup = 2;
    job.group_names = {"GROUP1  ", "GROUP2  "};
    job.external = external;
    job.examinees = 40000;
    job.group_of = [](int e) { return e % 997 == 5 || e % 1500 == 1023 ? 3 : 1 + e % 2; };
    job.write(dir);
    // Every code a compact file holds, at places that move from examinee to
    // examinee; the variant's group its own.
    const std::vector<Examinee> given = rewrite_data(dir, external, true, [](std::size_t k, Examinee& e) {
      const std::pair<float, float> pairs[kCodeCount] = {{0, 0}, {1, 1}, {1, 0}, {1, -1}, {0, 1}, {0, -1}};
      e.weight = 0.25f + static_cast<float>(k % 13);
      if (k % 3 == 0 && e.group[2] != 3) e.group[2] = 3 - e.group[2];
      for (std::size_t j = 0; j < e.tried.size(); ++j) {
        if ((k + j) % 4 != 0) continue;
        e.tried[j] = pairs[(k / 4 + j) % kCodeCount].first;
        e.right[j] = pairs[(k / 4 + j) % kCodeCount].second;
      }
    });
    std::vector<TakenData> taken;
    const Run2 r = run_taking(dir, taken);
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(taken.size(), 2u);
    struct Subtest {
      std::size_t test, first, nitt;  // its subtest on the file, its first item there, its items
      bool variant;
    };
    const Subtest subtests[2] = {{0, 0, 5, false}, {1, 5, 9, true}};
    for (std::size_t s = 0; s < 2; ++s) {
      const Subtest& sub = subtests[s];
      const TakenData& got = taken[s];
      std::size_t x = 0;
      for (std::size_t k = 0; k < given.size(); ++k) {
        const Examinee& e = given[k];
        const std::int32_t g = e.group[sub.test], vg = sub.variant ? e.group[sub.test + 1] : g;
        if (g == 3 || vg == 3) continue;
        ASSERT_LT(x, got.ids.size()) << s;
        EXPECT_EQ(got.ids[x], std::string({e.id[0], e.id[4], e.id[8]})) << s << ' ' << k;
        EXPECT_EQ(got.responses.group[x], g) << s << ' ' << k;
        if (sub.variant) {
          EXPECT_EQ(got.vgroups[x], vg) << s << ' ' << k;
        }
        EXPECT_EQ(got.responses.weight[x], e.weight) << s << ' ' << k;
        if (external) {
          EXPECT_EQ(got.responses.post_mean[x], e.value[sub.test]) << s << ' ' << k;
          EXPECT_EQ(got.responses.post_sd[x], e.post_sd[sub.test]) << s << ' ' << k;
        }
        for (std::size_t j = 0; j < sub.nitt; ++j) {
          float t, r;
          got.responses.values(static_cast<int>(x), static_cast<int>(j), t, r);
          ASSERT_EQ(t, e.tried[sub.first + j]) << s << ' ' << k << ' ' << j;
          ASSERT_EQ(r, e.right[sub.first + j]) << s << ' ' << k << ' ' << j;
        }
        ++x;
      }
      EXPECT_EQ(got.ids.size(), x) << s;
      EXPECT_EQ(static_cast<std::size_t>(got.responses.count()), x) << s;
      EXPECT_EQ(got.vgroups.size(), sub.variant ? x : 0u) << s;
      EXPECT_EQ(got.responses.post_mean.size(), external ? x : 0u) << s;
    }
  }
}

// The responses are held in one byte each; every tried and right pair comes
// back as it was given, the common ones from the byte alone and any other
// (omits, fractions) from the values kept aside, whether the first
// examinees have such pairs or only later ones.
TEST(CalibDataStorage, GivesBackEveryPairAsGiven) {
  const std::vector<std::vector<std::pair<float, float>>> given{
      {{1, 1}, {1, 0}, {0, 0}, {1, -1}, {1, 1}},
      {{0.5f, 0.25f}, {1, 1}, {1, -2}, {0, 0}, {2, 1}},
      {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}},
      {{0, -1}, {1, 0.5f}, {0, 1}, {1, 1}, {0.75f, 0}},
  };
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{2, 2, 0, 1, 2, 3}}) {
    std::vector<std::vector<std::pair<float, float>>> rows;
    for (int k : order) rows.push_back(given[static_cast<std::size_t>(k)]);
    p2::CalibData d;
    d.nitems = 5;
    std::vector<int> groups;
    std::vector<float> weights;
    for (std::size_t e = 0; e < rows.size(); ++e) {
      std::vector<float> t, r;
      for (const auto& [tv, rv] : rows[e]) {
        t.push_back(tv);
        r.push_back(rv);
      }
      groups.push_back(static_cast<int>(e % 2) + 1);
      weights.push_back(0.5f + static_cast<float>(e));
      d.add(groups.back(), weights.back(), t, r);
    }
    ASSERT_EQ(d.count(), static_cast<int>(rows.size()));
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
    EXPECT_EQ(d.group, groups);
    EXPECT_EQ(d.weight, weights);
    EXPECT_EQ(d.all_common(), false);
  }
}

}  // namespace
}  // namespace kvq::testing
