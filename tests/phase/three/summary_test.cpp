// Summary statistics and marginal latent distributions, against statistics
// computed here directly from the scores.
#include "three/scoring/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "report_capture.h"

namespace kvq::p3 {
namespace {

using testing::CaptureReport;
using testing::CaptureUnit;

// MOMNTS gets raw sums of w x^r and the total weight, not the points, so the check goes the long
// way round: central moments about the mean, built in a second loop once the mean is known.
TEST(Moments, AgainstTheDefinitions) {
  const std::vector<double> x = {-1.0, 0.5, 2.0, 3.5}, w = {0.1, 0.4, 0.3, 0.2};
  double s[4] = {}, sw = 0, mean = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sw += w[i];
    mean += w[i] * x[i];
    // s[r] holds the sum for power r + 1, so s[0] is the sum for the mean and s[3] the
    // fourth-power sum.
    for (int r = 0; r < 4; ++r) s[r] += w[i] * std::pow(x[i], r + 1);
  }
  mean /= sw;
  double c2 = 0, c3 = 0, c4 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - mean;
    c2 += w[i] * d * d / sw;
    c3 += w[i] * d * d * d / sw;
    c4 += w[i] * d * d * d * d / sw;
  }
  const Moments m = MOMNTS(s[0], s[1], s[2], s[3], sw);
  EXPECT_NEAR(m.mean, mean, 1e-14);
  EXPECT_NEAR(m.sd, std::sqrt(c2), 1e-14);
  EXPECT_NEAR(m.skewness, c3 / std::pow(c2, 1.5), 1e-12);
  // Kurtosis is the excess over the normal curve's 3, so a normal distribution would give 0.
  EXPECT_NEAR(m.kurtosis, c4 / (c2 * c2) - 3.0, 1e-12);

  // With no weight there is nothing to divide by: the moments come back as 0 even though the four
  // sums are not 0.
  const Moments none = MOMNTS(1, 2, 3, 4, 0.0);
  EXPECT_EQ(none.mean, 0.0);
  EXPECT_EQ(none.sd, 0.0);
  // A variance below 0.001: skewness and kurtosis 0.
  const Moments narrow = MOMNTS(1.0, 1.0 + 0.0004, 1.0, 1.0, 1.0);
  // The variance is 1.0004 - 1.0 * 1.0 = 0.0004, so the S.D. is still reported as 0.02; the limit
  // silences the two shape figures, not the spread.
  EXPECT_NEAR(narrow.sd, 0.02, 1e-12);
  EXPECT_EQ(narrow.skewness, 0.0);
  EXPECT_EQ(narrow.kurtosis, 0.0);
}

// Scores of examinees on two tests, with weights and groups; theta 999 with
// se 999 is unscored.
struct Examinee {
  // Groups count from 1; direct() keeps 0 for all groups together.
  int group;
  float w;
  float t1, se1, t2, se2;
};
// The fifth examinee has no score on the second test, so the first test's statistics rest on a
// weight of 7.0 and the second's on 6.0. In group 1 the weights are 4.0 and 3.0, while group 2 has
// 3.0 on both.
const std::vector<Examinee> kPeople = {
    {1, 1.0f, -0.5f, 0.40f, -0.2f, 0.50f}, {1, 2.0f, 0.3f, 0.35f, 0.9f, 0.45f},
    {2, 1.0f, 1.1f, 0.38f, 0.4f, 0.52f},   {2, 1.5f, -1.2f, 0.42f, -0.7f, 0.55f},
    {1, 1.0f, 0.7f, 0.36f, 999.f, 999.f},  {2, 0.5f, 0.0f, 0.41f, 0.2f, 0.47f},
};

// Feeds the people to the accumulator one by one, as a scoring pass would. The method must be the
// one later given to the summary, because it decides how the standard errors are summed.
ScoringSums sums_of(const std::vector<Examinee>& people, Method m) {
  ScoringSums sums(2, 2);
  for (const Examinee& e : people) {
    std::vector<TestScore> ts(2);
    ts[0].group = ts[1].group = e.group;
    ts[0].theta = e.t1;
    ts[0].se = e.se1;
    ts[1].theta = e.t2;
    ts[1].se = e.se2;
    sums.add(ts, e.w, m);
  }
  return sums;
}

// Weighted mean, S.D. and the correlation over the examinees scored on both.
struct Direct {
  double m1, s1, m2, s2, r, rms1;
};
// Computes the expected figures in one pass, for one group or, with group 0, for everybody. It
// assumes that the first test is scored for all and that the chosen group has weight on both
// tests.
Direct direct(const std::vector<Examinee>& people, int group, Method m) {
  double w1 = 0, x1 = 0, xx1 = 0, e1 = 0, w2 = 0, x2 = 0, xx2 = 0, w12 = 0, x12 = 0;
  for (const Examinee& e : people) {
    if (group != 0 && e.group != group) continue;
    const double t1 = e.t1, t2 = e.t2, s1 = e.se1, w = e.w;
    w1 += w, x1 += w * t1, xx1 += w * t1 * t1;
    // EAP averages the error variances, ML the information 1 / se^2. An S.E. of 0.40 with weight 1
    // adds 0.16 for EAP and 6.25 for ML.
    e1 += m == Method::EAP ? w * s1 * s1 : w / (s1 * s1);
    // The skip stands after the first test's sums, so an examinee without a second score still
    // counts there but enters neither the second test's sums nor the cross product. Comparing
    // floats for equality works here because 999 is stored exactly.
    if (e.se2 == 999.f) continue;
    w2 += w, x2 += w * t2, xx2 += w * t2 * t2;
    w12 += w, x12 += w * t1 * t2;
  }
  Direct d{};
  d.m1 = x1 / w1;
  d.m2 = x2 / w2;
  d.s1 = std::sqrt(xx1 / w1 - d.m1 * d.m1);
  d.s2 = std::sqrt(xx2 / w2 - d.m2 * d.m2);
  // The cross product is averaged over the examinees scored on both tests, but the means and S.D.s
  // come from each test's own examinees. With a score missing, this differs from a correlation
  // computed on the complete pairs alone.
  d.r = (x12 / w12 - d.m1 * d.m2) / (d.s1 * d.s2);
  // For S.E.s 0.4 and 0.5 of equal weight, EAP gives sqrt((0.16 + 0.25) / 2) = 0.453 and ML gives
  // sqrt(2 / (6.25 + 4)) = 0.442.
  d.rms1 = m == Method::EAP ? std::sqrt(e1 / w1) : std::sqrt(w1 / e1);
  return d;
}

// Names are padded to eight characters, the width of the listing's A8 name field; the expected
// lines below count on those blanks.
const std::vector<std::string> kNames = {"ALGEBRA ", "GEOMETRY"};
const std::vector<std::string> kGroups = {"BOYS    ", "GIRLS   "};

// Reads the numbers that follow the first occurrence of the label, up to the end of its line or
// the first word that is not a number. A missing label gives an empty vector, so callers check the
// size before indexing.
std::vector<double> numbers_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  std::vector<double> v;
  if (at == std::string::npos) return v;
  std::istringstream is(text.substr(at + label.size(), text.find('\n', at) - at - label.size()));
  double x;
  while (is >> x) v.push_back(x);
  return v;
}

TEST(SummaryStatistics, CombinedGroupsAgainstDirectStatistics) {
  for (Method m : {Method::ML, Method::EAP}) {
    const ScoringSums sums = sums_of(kPeople, m);
    CaptureReport rep;
    CaptureUnit tst;
    ScoreStatistics st(2, 2);
    SummarySetup setup{kNames, kGroups, 2, m, 1, false, 0};
    SUMSTC(StatLines{rep, &tst}, setup, sums, st);
    const Direct d = direct(kPeople, 0, m);
    EXPECT_NEAR(*st.score_mean(0), d.m1, 1e-6);
    EXPECT_NEAR(*st.score_sd(0), d.s1, 1e-6);
    EXPECT_NEAR(*st.score_mean(1), d.m2, 1e-6);
    // The second test's S.D. is over its own examinees; its mean in the
    // covariance comes from them too, as the sums keep it.
    EXPECT_NEAR(*st.score_sd(1), d.s2, 1e-6);

    const std::string l = rep.listing.text();
    EXPECT_NE(l.find(" SUMMARY STATISTICS FOR SCORE ESTIMATES OF COMBINED GROUPS"), std::string::npos);
    EXPECT_EQ(l.find("AVERAGE OF ALL FORMS"), std::string::npos);
    const std::vector<double> means = numbers_after(l, " MEAN:          ");
    ASSERT_EQ(means.size(), 2u);
    // The listing shows four decimals, so a printed figure may be off by half a unit of the
    // fourth; the unrounded values are checked more tightly through st above.
    EXPECT_NEAR(means[0], d.m1, 0.5e-4);
    const std::vector<double> rms = numbers_after(l, " RMS:           ");
    ASSERT_EQ(rms.size(), 2u);
    EXPECT_NEAR(rms[0], d.rms1, 0.5e-4);
    const std::vector<double> rel = numbers_after(l, "   RELIABILITY: ");
    ASSERT_EQ(rel.size(), 2u);
    const double sd2 = d.s1 * d.s1, r2 = d.rms1 * d.rms1;
    // The variance of ML scores contains the error variance, which is taken out; that of EAP
    // scores does not, so the error is added below. With sd2 = 0.8 and r2 = 0.15, ML gives 0.65 /
    // 0.8 = 0.8125 and EAP 0.8 / 0.95 = 0.842.
    EXPECT_NEAR(rel[0], m == Method::ML ? (sd2 - r2) / sd2 : sd2 / (sd2 + r2), 0.5e-4);
    // The test information file takes the correlations and the means block
    // only; the console takes everything but the reliability.
    const std::string t = tst.text();
    EXPECT_NE(t.find("CORRELATIONS AMONG TEST SCORES"), std::string::npos);
    EXPECT_NE(t.find(" VARIANCE:      "), std::string::npos);
    EXPECT_EQ(t.find("RMS"), std::string::npos);
    EXPECT_EQ(rep.console.text().find("RELIABILITY"), std::string::npos);
    EXPECT_NE(rep.console.text().find(" RMS:"), std::string::npos);
  }
}

TEST(SummaryStatistics, CorrelationRowsAndHeaders) {
  const ScoringSums sums = sums_of(kPeople, Method::EAP);
  CaptureReport rep;
  ScoreStatistics st(2, 2);
  SUMSTC(StatLines{rep}, SummarySetup{kNames, kGroups, 1, Method::EAP, 3, false, 1}, sums, st);
  const std::vector<std::string>& l = rep.listing.lines;
  const Direct d = direct(kPeople, 0, Method::EAP);
  // The search matches a whole line, and the offsets from it fix the layout: column names two
  // lines down, then the rows of the lower triangle, each ending in its own 1.0000.
  auto at = std::find(l.begin(), l.end(), " CORRELATIONS AMONG TEST SCORES");
  ASSERT_NE(at, l.end());
  EXPECT_EQ(at[2], std::string(15, ' ') + "  ALGEBRA   GEOMETRY");
  EXPECT_EQ(at[3], " ALGEBRA        1.0000");
  EXPECT_EQ(at[4], " GEOMETRY" + common::format_lines("(3X,2F10.4)", {d.r, 1.0})[0]);
  EXPECT_NE(rep.listing.text().find("    AVERAGE OF ALL FORMS\n    ===================="), std::string::npos);
}

TEST(SummaryStatistics, CorrelationHeaderEveryTwentyRowsOfABlock) {
  const int nt = 22;
  ScoringSums sums(nt, 1);
  for (int e = 0; e < 3; ++e) {
    std::vector<TestScore> ts(nt);
    for (int t = 0; t < nt; ++t) {
      ts[t].group = 1;
      // Scores run 0, m, 2m with m = 1, 2 or 3, for example 2 * (4 % 3 + 1) = 4 for e = 2 and t =
      // 4. No test has zero spread, so the correlations can be formed.
      ts[t].theta = static_cast<float>(e * (t % 3 + 1));
      ts[t].se = 0.5f;
    }
    sums.add(ts, 1.0f, Method::EAP);
  }
  std::vector<std::string> names;
  for (int t = 0; t < nt; ++t) names.push_back("T" + std::to_string(100 + t) + "    ");
  CaptureReport rep;
  ScoreStatistics st(nt, 1);
  SUMSTC(StatLines{rep}, SummarySetup{names, kGroups, 1, Method::EAP, 1, false, 1}, sums, st);
  int headers = 0;
  for (const std::string& s : rep.listing.lines) headers += s == " CORRELATIONS AMONG TEST SCORES";
  // One term for each block of columns: the first block has 22 rows and repeats its header after
  // the twentieth, the other four are short enough for one header.
  EXPECT_EQ(headers, 2 + 1 + 1 + 1 + 1);
}

TEST(SummaryStatistics, ByGroupAgainstDirectStatistics) {
  const ScoringSums sums = sums_of(kPeople, Method::ML);
  CaptureReport rep;
  ScoreStatistics st(2, 2);
  SUMSTG(StatLines{rep}, SummarySetup{kNames, kGroups, 2, Method::ML, 1, false, 1}, sums, st);
  for (int g = 1; g <= 2; ++g) {
    const Direct d = direct(kPeople, g, Method::ML);
    // Tests are indexed from 0 but groups from 1; leaving the group out asks for the combined
    // figure.
    EXPECT_NEAR(*st.score_mean(0, g), d.m1, 1e-6);
    EXPECT_NEAR(*st.score_sd(0, g), d.s1, 1e-6);
    EXPECT_NEAR(*st.score_sd(1, g), d.s2, 1e-6);
  }
  const std::string l = rep.listing.text();
  EXPECT_NE(l.find(" STATISTICS FOR GROUP:     2\n ---------------------------------"), std::string::npos);
  // Group correlation rows have three decimals.
  EXPECT_NE(l.find(common::format_lines("(1X,A8,3X,F10.3)", {"ALGEBRA ", 1.0})[0] + "\n"),
            std::string::npos);
}

TEST(SummaryStatistics, ATestNobodyWasScoredOnIsLeftEmpty) {
  std::vector<Examinee> people = kPeople;
  // Both fields carry the 999 mark, so the second test ends with no weight in any group while the
  // first keeps all its examinees.
  for (Examinee& e : people) e.se2 = e.t2 = 999.f;
  for (bool by_group : {false, true}) {
    const ScoringSums sums = sums_of(people, Method::ML);
    CaptureReport rep;
    ScoreStatistics st(2, 2);
    const SummarySetup setup{kNames, kGroups, 2, Method::ML, 1, false, 1};
    if (by_group) {
      SUMSTG(StatLines{rep}, setup, sums, st);
      EXPECT_FALSE(st.score_sd(1, 1).has_value());
    } else {
      SUMSTC(StatLines{rep}, setup, sums, st);
      EXPECT_FALSE(st.score_mean(1).has_value());
      EXPECT_FALSE(st.score_sd(1).has_value());
      EXPECT_TRUE(st.score_sd(0).has_value());
    }
    const std::string l = rep.listing.text();
    EXPECT_NE(l.find("NO EXAMINEE WAS SCORED ON TEST GEOMETRY"), std::string::npos);
    EXPECT_EQ(l.find("NAN"), std::string::npos);
    EXPECT_EQ(l.find("nan"), std::string::npos);
    EXPECT_EQ(l.find("INF"), std::string::npos);
    // A Fortran-style field too narrow for its number is filled with asterisks, so a stray huge
    // value would show up this way rather than as NAN or INF.
    EXPECT_EQ(l.find("*********"), std::string::npos);
    // One number is left on the line, the first test's mean; the untested column adds no figure.
    EXPECT_EQ(numbers_after(l, " MEAN:          ").size(), 1u);
  }
}

TEST(LatentDistribution, MeanAndGroupingCorrectedSd) {
  const std::vector<double> x = {-1.0, 0.0, 1.0}, m = {2.0, 2.0, 2.0};
  const LatentSummary s = latent_summary(x, m);
  ASSERT_TRUE(s.moments && s.sd);
  EXPECT_NEAR(s.moments->mean, 0.0, 1e-15);
  // The grouping correction takes spacing^2 / 12 from the variance: 2/3 - 1/12 = 7/12 for points 1
  // apart, an S.D. of 0.764.
  EXPECT_NEAR(*s.sd, std::sqrt(2.0 / 3.0 - 1.0 / 12.0), 1e-15);
  EXPECT_NEAR(s.weights[1], 1.0 / 3.0, 1e-15);
  // All weight on one point of spacing 2: the correction exceeds the variance.
  EXPECT_FALSE(latent_summary(std::vector<double>{-2, 0, 2}, std::vector<double>{0, 1, 0}).sd);
  // Without any mass the weights cannot be scaled to sum 1, so there are no moments at all, not
  // zeros.
  EXPECT_FALSE(latent_summary(x, std::vector<double>{0, 0, 0}).moments);
  // One point: no spacing, no correction.
  EXPECT_EQ(*latent_summary(std::vector<double>{0.5}, std::vector<double>{3.0}).sd, 0.0);
}

// Tables for one test of three points and two groups. Points and weights lie group after group, so
// entries 0-2 belong to group 1 and 3-5 to group 2; same_points = false stretches group 2 to -2 ..
// 2.
EapTables two_group_tables(bool same_points) {
  EapTables tab;
  tab.ngroup = 2;
  tab.nq = {3};
  tab.length = {1};
  tab.prior_start = {0};
  tab.x = {-1, 0, 1, -1, 0, 1};
  if (!same_points) tab.x = {-1, 0, 1, -2, 0, 2};
  tab.w = {0.25, 0.5, 0.25, 0.25, 0.5, 0.25};
  tab.marginal_start = {0};
  return tab;
}

TEST(LatentDistribution, CombinedAndByGroup) {
  const EapTables tab = two_group_tables(true);
  MarginalSums sums(tab);
  sums.by_group = {1.0, 2.0, 1.0, 0.0, 1.0, 3.0};
  // Point by point the sum of the two groups above: 1 + 0, 2 + 1 and 1 + 3, a total of 8.
  sums.combined = {1.0, 3.0, 4.0};
  CaptureReport rep;
  ScoreStatistics st(1, 2);
  const std::vector<std::string> names = {"ALGEBRA "};
  const SummarySetup setup{names, kGroups, 2, Method::EAP, 1, true, 0};
  MARGDC(StatLines{rep}, setup, tab, sums, st);
  // Both calls store into the same st; the combined figures must survive the by-group call, which
  // the checks below read after both.
  MARGDG(StatLines{rep}, setup, tab, sums, st);
  const double mean = (-1.0 + 4.0) / 8.0;
  EXPECT_NEAR(*st.latent_mean(0), mean, 1e-15);
  const double var = (1.0 + 4.0) / 8.0 - mean * mean - 1.0 / 12.0;
  EXPECT_NEAR(*st.latent_sd(0), std::sqrt(var), 1e-15);
  // Group 2 has masses 0, 1 and 3 on -1, 0 and 1, so its mean is 3 / 4.
  EXPECT_NEAR(*st.latent_mean(0, 2), 0.75, 1e-15);
  EXPECT_NEAR(*st.latent_mean(0, 1), 0.0, 1e-15);
  const std::string l = rep.listing.text();
  EXPECT_NE(l.find(" MARGINAL LATENT DISTRIBUTION FOR TEST ALGEBRA \n    MEAN     =     0.375\n"),
            std::string::npos);
  EXPECT_NE(l.find(" MARGINAL LATENT DISTRIBUTION FOR TEST ALGEBRA  GROUP  2    GIRLS   \n"),
            std::string::npos);
  EXPECT_NE(l.find("    SKEWNESS ="), std::string::npos);
  EXPECT_NE(l.find(" WEIGHT    0.1250E+00  0.3750E+00  0.5000E+00"), std::string::npos);
  // The score statistics are not touched.
  EXPECT_FALSE(st.score_mean(0).has_value());
}

TEST(LatentDistribution, GroupsOnDifferentPointsAreNotCombined) {
  const EapTables tab = two_group_tables(false);
  MarginalSums sums(tab);
  // The combined masses are filled in, so the missing mean below comes from the differing points
  // and not from an empty distribution.
  sums.combined = {1.0, 3.0, 4.0};
  CaptureReport rep;
  ScoreStatistics st(1, 2);
  const std::vector<std::string> names = {"ALGEBRA "};
  MARGDC(StatLines{rep}, SummarySetup{names, kGroups, 2, Method::EAP, 1, false, 0}, tab, sums, st);
  EXPECT_FALSE(st.latent_mean(0).has_value());
  EXPECT_NE(rep.listing.text().find("THE GROUPS OF TEST ALGEBRA  HAVE DIFFERENT QUADRATURE"),
            std::string::npos);
  // The table of points and weights is held back too, since no single set of points would fit both
  // groups.
  EXPECT_EQ(rep.listing.text().find(" POINT "), std::string::npos);
}

}  // namespace
}  // namespace kvq::p3
