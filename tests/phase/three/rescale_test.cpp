// Rescaling: the constants, the transformation of scores and items (the
// response function must not change, and the inverse transformation gives
// the item back), and the listing and rewrite of the item parameter file.
#include "three/information/rescale.h"

#include <gtest/gtest.h>

#include <cmath>

#include "report_capture.h"
#include "run_harness.h"

namespace kvq::p3 {
namespace {

using namespace common;
using kvq::testing::has_line;
using kvq::testing::Phase3Run;

std::array<double, kItemValueCount> item_values(double c, double a, double g) {
  std::array<double, kItemValueCount> v{};
  v[kIntercept] = c;
  v[kSeIntercept] = 0.11;
  v[kSlope] = a;
  v[kSeSlope] = 0.07;
  v[kThreshold] = -c / a;
  v[kSeThreshold] = 0.13;
  v[kLoading] = a / std::sqrt(1 + a * a);
  v[kSeLoading] = 0.02;
  v[kAsymptote] = g;
  v[kSeAsymptote] = 0.03;
  v[kSixth] = 0.5;
  v[kSeSixth] = 0.25;
  return v;
}

// A standard error that a large scale widens past its field (F10.5 of the
// item parameter file) is not available, 999.0, as phase 2 writes one; the
// estimates keep their rescaled values.
TEST(Rescaling, StandardErrorsBeyondTheirFieldAreNotAvailable) {
  auto v = item_values(0.4, 1.2, 0.2);
  rescale_item(v, 1.0e5, 0.0);
  EXPECT_EQ(v[kSeThreshold], kSeNotAvailable);  // 0.13 x 1E5
  EXPECT_NEAR(v[kSeSlope], 0.07 / 1.0e5, 1e-18);
  EXPECT_NEAR(v[kSeIntercept], 0.11, 1e-12);
  EXPECT_NEAR(v[kThreshold], -0.4 / 1.2 * 1.0e5, 1e-6);
}

TEST(Rescaling, ItemsKeepTheirResponseFunctionAndComeBack) {
  struct Case {
    double a, b;
  };
  for (const Case& k : {Case{2.0, 0.5}, Case{0.5, -1.0}, Case{1.0, 0.0}, Case{1.3, 2.2}}) {
    const auto before = item_values(0.4, 1.2, 0.2);
    auto v = before;
    rescale_item(v, k.a, k.b);
    // The logit a theta + c on the old scale equals a* theta* + c* on the new.
    for (double t : {-2.0, 0.0, 1.5}) {
      EXPECT_NEAR(before[kSlope] * t + before[kIntercept], v[kSlope] * (k.a * t + k.b) + v[kIntercept],
                  1e-12);
    }
    EXPECT_NEAR(v[kThreshold], -v[kIntercept] / v[kSlope], 1e-12);
    EXPECT_NEAR(v[kSeThreshold], k.a * 0.13, 1e-15);
    EXPECT_NEAR(v[kSeSlope], 0.07 / k.a, 1e-15);
    EXPECT_NEAR(v[kSeIntercept], std::hypot(0.11, k.b * 0.07 / k.a), 1e-15);
    for (int i : {kLoading, kSeLoading, kAsymptote, kSeAsymptote, kSixth, kSeSixth}) EXPECT_EQ(v[i], before[i]);
    // The inverse transformation gives the parameters back.
    rescale_item(v, 1.0 / k.a, -k.b / k.a);
    for (int i : {kIntercept, kSlope, kThreshold, kSeSlope, kSeThreshold})
      EXPECT_NEAR(v[i], before[i], 1e-12) << i;
  }
}

// A standard error that phase 2 could not give (999.0 in the item
// parameter file) stays not available; the intercept's takes the slope's
// along.
TEST(Rescaling, StandardErrorsNotAvailableStaySo) {
  auto v = item_values(0.4, 1.2, 0.2);
  v[kSeSlope] = kSeNotAvailable;
  v[kSeThreshold] = kSeNotAvailable;
  rescale_item(v, 2.0, 0.5);
  EXPECT_EQ(v[kSeSlope], kSeNotAvailable);
  EXPECT_EQ(v[kSeThreshold], kSeNotAvailable);
  EXPECT_EQ(v[kSeIntercept], kSeNotAvailable);
  EXPECT_NEAR(v[kSlope], 0.6, 1e-12);
  auto w = item_values(0.4, 1.2, 0.2);
  w[kSeIntercept] = kSeNotAvailable;
  rescale_item(w, 2.0, 0.5);
  EXPECT_EQ(w[kSeIntercept], kSeNotAvailable);
  EXPECT_NEAR(w[kSeSlope], 0.035, 1e-15);
}

TEST(Rescaling, ScoresAndTheNoScoreValue) {
  float t = 0.5f, se = 0.3f;
  rescale_score(t, se, 10.0, 50.0);
  EXPECT_FLOAT_EQ(t, 55.0f);
  EXPECT_FLOAT_EQ(se, 3.0f);
  float u = kUnscored, s = kUnscored;
  rescale_score(u, s, 10.0, 50.0);
  EXPECT_EQ(u, kUnscored);
  EXPECT_EQ(s, kUnscored);
}

TEST(Rescaling, ConstantsFromTheStatistics) {
  ScoreStatistics st(2, 2);
  st.mean = {0.4, 0.1, -0.2, std::nullopt};
  st.sd = {0.8, 1.5, 0.9, std::nullopt};
  st.group_mean[2 * 2 + 1 * 2 + 1] = 0.7;  // latent, test 2 of group 2
  st.group_sd[2 * 2 + 1 * 2 + 1] = 2.0;
  st.group_mean[1] = 0.3;  // score, test 2 of group 1
  st.group_sd[1] = 0.6;
  const std::vector<std::string> names = {"T1      ", "T2      "};
  const std::vector<double> scale = {10.0, 10.0}, loc = {50.0, 50.0};
  testing::CaptureReport rep;
  const StatLines lines{rep};

  RescalingConstants c = rescaling_constants(lines, 3, 1, 0, 1, st, names, scale, loc);
  // A rescaled score of the mean is LOCATION; one S.D. higher, LOCATION + SCALE.
  EXPECT_NEAR(c.scale[0] * 0.4 + c.location[0], 50.0, 1e-12);
  EXPECT_NEAR(c.scale[0] * 1.2 + c.location[0], 60.0, 1e-12);
  EXPECT_NEAR(c.scale[1] * (0.1 + 1.5) + c.location[1], 60.0, 1e-12);

  // The latent distribution of the reference group.
  c = rescaling_constants(lines, 4, 2, 1, 2, st, names, scale, loc);
  EXPECT_NEAR(c.scale[1], 5.0, 1e-12);
  EXPECT_NEAR(c.location[1], 50.0 - 0.7 * 5.0, 1e-12);
  // Test 1 has no latent statistics for group 2: SCALE and LOCATION stay.
  EXPECT_EQ(c.scale[0], 10.0);
  EXPECT_EQ(c.location[0], 50.0);
  EXPECT_NE(rep.listing.text().find("THE DISTRIBUTION OF TEST T1       HAS NO MEAN AND S.D."),
            std::string::npos);
  // RSCTYPE 4 without EAP takes the score statistics of the reference group.
  c = rescaling_constants(lines, 4, 1, 1, 1, st, names, scale, loc);
  EXPECT_NEAR(c.scale[1], 10.0 / 0.6, 1e-12);

  RescalingConstants user;
  LINKRS(1, scale, loc, user);
  EXPECT_EQ(user.scale, scale);
  EXPECT_EQ(user.location, loc);
}

// A job of a main test of three items (the second not calibrated), its
// variant part of one item and a second main test of two items.
struct ItemFileJob : Phase3Run {
  ItemFileJob() {
    RUNPAR3& rp = cx.RUNPAR;
    rp.NTEST = 3;
    rp.NMAIN = 2;
    rp.NTOTAL = 6;
    rp.NPARM = 3;
    rp.TESTLEN = {3, 1, 2};
    rp.VARFLAG = {1, 0, 0};
    rp.TESTNAME = {"MAIN1   ", "MAIN2   "};
    rp.IFDISP = 0;
    file.title = {"ITEM FILE TITLE", "SECOND LINE"};
    file.lengths = {3, 1, 2};
    const char* names[] = {"I1", "I2", "I3", "V1", "J1", "J2"};
    const char* tests[] = {"MAIN1", "MAIN1", "MAIN1", "VAR1", "MAIN2", "MAIN2"};
    for (int i = 0; i < 6; ++i) {
      ItemRecord r;
      r.name = names[i];
      r.test = tests[i];
      r.values = item_values(0.3 * i - 0.5, 0.8 + 0.1 * i, 0.15);
      r.number = i + 1;
      r.mark = i == 1 ? ' ' : '1';
      file.items.push_back(r);
    }
    open({">SCORE;"});
    write_file();
  }
  // Writes `file` as the item parameter file and connects it.
  void write_file() {
    RUNPAR3& rp = cx.RUNPAR;
    std::string text;
    EXPECT_FALSE(format_item_file(file, text).has_value());
    cx.units.close(rp.IFUNIT);
    kvq::testing::put_file(rp.IFNAME, text);
    cx.units.open_text(rp.IFUNIT, rp.IFNAME, How::Existing);
  }
  ItemFileRead read_back() {
    return read_item_file_text(kvq::testing::get_file(cx.RUNPAR.IFNAME));
  }
  ItemParamFile file;
};

TEST(Rescaling, RewritesTheItemFileWithRescaledMainItems) {
  ItemFileJob job;
  RescaleInputs in;
  in.constants.scale = {2.0, 1.0};
  in.constants.location = {0.5, -1.0};
  ScoreStatistics st(2, 1);
  st.mean = {0.1, 0.2, 0.3, 0.4};
  st.sd = {1.1, 1.2, 1.3, 1.4};
  in.stats = st;
  in.examinees = 5;
  job.cx.SCORE.METHOD = 2;
  RESCPR(job.cx, in);

  const ItemFileRead back = job.read_back();
  ASSERT_TRUE(back.ok()) << back.error->text();
  ASSERT_EQ(back.file.items.size(), 6u);
  EXPECT_EQ(back.file.lengths, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(back.file.declared_tests, 3);
  EXPECT_EQ(back.file.title[0].substr(0, 15), "ITEM FILE TITLE");
  auto expect_values = [&](std::size_t i, const std::array<double, kItemValueCount>& want) {
    for (int k = 0; k < kItemValueCount; ++k)
      EXPECT_NEAR(back.file.items[i].values[k], want[k], 0.6e-5) << "item " << i << " value " << k;
  };
  for (std::size_t i : {0u, 2u, 4u, 5u}) {
    auto want = job.file.items[i].values;
    const std::size_t k = i < 4 ? 0 : 1;
    rescale_item(want, in.constants.scale[k], in.constants.location[k]);
    expect_values(i, want);
  }
  // The uncalibrated item and the variant item keep their values.
  expect_values(1, job.file.items[1].values);
  expect_values(3, job.file.items[3].values);
  EXPECT_EQ(back.file.items[1].mark, ' ');
  EXPECT_FALSE(std::filesystem::exists(job.cx.RUNPAR.IFNAME + ".new"));

  const auto l = job.listing();
  EXPECT_TRUE(has_line(l, " TEST    MAIN1   ;  RESCALED ITEM PARAMETERS "));
  EXPECT_TRUE(has_line(l, " MEAN & SD OF SCORE ESTIMATES AFTER RESCALING:     0.700     2.200"));
  EXPECT_TRUE(has_line(l, " MEAN & SD OF LATENT DISTRIBUTION AFTER RESCALING:    -0.600     1.400"));
  // Thresholds of the two listed items of MAIN1 (4-byte sums, as listed).
  const double b0 = 2.0 * job.file.items[0].values[kThreshold] + 0.5;
  const double b2 = 2.0 * job.file.items[2].values[kThreshold] + 0.5;
  const double sd = std::abs(b0 - b2) / std::sqrt(2.0);
  EXPECT_TRUE(has_line(l, format_lines("(' THRESHOLD  ',2F9.3)", {(b0 + b2) / 2, sd})[0]));
  EXPECT_TRUE(has_line(l, " ASYMPTOTE      0.150    0.000"));
  EXPECT_EQ(std::count(l.begin(), l.end(), " " + std::string(63, '-')), 4);
}

TEST(Rescaling, OneListedItemHasNoSdAndAFileOnlyReadIsKept) {
  ItemFileJob job;
  job.cx.RUNPAR.IFDISP = 1;
  // MAIN2 keeps one calibrated item, with a negative slope.
  job.file.items[4].mark = ' ';
  job.file.items[5].values[kSlope] = -0.6;
  job.write_file();
  const std::string before = kvq::testing::get_file(job.cx.RUNPAR.IFNAME);
  RescaleInputs in;
  in.constants.scale = {1.0, 1.0};
  in.constants.location = {-1.0, 0.0};
  RESCPR(job.cx, in);
  EXPECT_EQ(kvq::testing::get_file(job.cx.RUNPAR.IFNAME), before);
  const auto l = job.listing();
  const double b5 = job.file.items[5].values[kThreshold];
  EXPECT_TRUE(has_line(l, format_lines("(' THRESHOLD  ',F9.3)", {b5})[0])) << b5;
  EXPECT_TRUE(has_line(l, format_lines("(' SLOPE      ',F9.3)", {-0.6})[0]));
  EXPECT_TRUE(has_line(l, " LOG(SLOPE) "));
  EXPECT_TRUE(has_line(l, " *****  WARNING:  A SLOPE IS NOT POSITIVE; LOG(SLOPE) IS NOT DEFINED  *****"));
  // No examinee counted: no score statistics.
  for (const std::string& s : l) EXPECT_EQ(s.find("AFTER RESCALING"), std::string::npos);
}

TEST(Rescaling, ValuesTheFileCannotHoldStopAndKeepTheOldFile) {
  ItemFileJob job;
  const std::string before = kvq::testing::get_file(job.cx.RUNPAR.IFNAME);
  RescaleInputs in;
  in.constants.scale = {1.0e-7, 1.0};  // slopes of millions
  in.constants.location = {0.0, 0.0};
  const std::string stop = job.stop_of([&] { RESCPR(job.cx, in); });
  EXPECT_EQ(stop, "");
  EXPECT_EQ(kvq::testing::get_file(job.cx.RUNPAR.IFNAME), before);
  const auto l = job.listing();
  bool said = false;
  for (const std::string& s : l) said = said || s.find("ITEM PARAMETER FILE, RECORD") != std::string::npos;
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace kvq::p3
