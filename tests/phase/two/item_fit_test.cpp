// The item fit pass on a small test whose posteriors are worked apart:
// interval placement by EAP, counts, expected counts at the rescaled
// interval thetas, the case posterior records, the latent S.E.s and the
// guarded cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/kernels/irt.h"
#include "text_report.h"
#include "two/reports/item_fit.h"

namespace kvq::p2 {
namespace {

using testing::TextReport;
using testing::UnitLines;

const std::vector<double> kX = {-2, -1, 0, 1, 2}, kW = {0.1, 0.2, 0.4, 0.2, 0.1};
const std::vector<double> kD = {0.0, 0.5, -0.5};  // intercepts, slope 1

struct Person {
  int group;
  float weight;
  std::vector<float> t, r;
};

CalibProblem fit_problem(const std::vector<Person>& people, int ngroup = 1) {
  CalibProblem pb;
  pb.nqpt = 5;
  pb.ngroup = ngroup;
  pb.nmain = pb.nitt = 3;
  pb.model = ngroup == 1 ? kOneGroup : kSeveralGroups;
  pb.resize();
  for (int g = 0; g < ngroup; ++g) {
    for (int k = 0; k < 5; ++k) {
      pb.X[5 * g + k] = kX[k];
      pb.A[5 * g + k] = kW[k];
    }
    for (int i = 0; i < 3; ++i) {
      pb.slots[ngroup * i + g] = kD[i];
      std::vector<double> lp(5), lq(5);
      common::log_pq_column(1.0, kD[i], 0.0, false, Metric::Logistic, kX, lp, lq);
      for (int k = 0; k < 5; ++k) {
        pb.lnp[pb.pig(k, i, g)] = lp[k];
        pb.lnq[pb.pig(k, i, g)] = lq[k];
        pb.qtry[pb.pig(k, i, g)] = 1.0;
      }
    }
  }
  for (const Person& p : people) pb.data.add(p.group, p.weight, p.t, p.r);
  return pb;
}

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// EAP and marginal probability of a response pattern, apart.
void eap_of(const Person& p, double& eap, double& marginal) {
  double s = 0, sx = 0;
  for (int k = 0; k < 5; ++k) {
    double l = kW[k];
    for (int i = 0; i < 3; ++i) {
      if (p.t[i] == 0) continue;
      const double P = logistic(kX[k] + kD[i]);
      l *= p.r[i] > 0 ? P : 1 - P;
    }
    s += l;
    sx += l * kX[k];
  }
  eap = sx / s;
  marginal = s;
}

TEST(ItemFit, IntervalsCountsAndExpected) {
  const std::vector<Person> people = {
      {1, 1.0f, {1, 1, 1}, {1, 1, 1}}, {1, 1.0f, {1, 1, 1}, {0, 0, 0}},
      {1, 2.5f, {1, 1, 1}, {1, 0, 0}}, {1, 1.0f, {1, 1, 0}, {1, 1, 0}},
      {1, 1.0f, {0, 0, 0}, {0, 0, 0}},  // tried nothing: passed over
  };
  CalibProblem pb = fit_problem(people);
  FitOptions opt;
  opt.nchi = 3;
  opt.chi_items = 99;
  UnitLines pos;
  opt.pos = &pos;
  opt.subtest = "MATH    ";
  TextReport r;
  const std::vector<std::string> ids = {"ABC", "DEF", "GHI", "JKL", "MNO"};
  const std::vector<std::string> names = {"I1      ", "I2      ", "I3      "}, groups = {"G1      "};
  const FitResult fr = ITMFIT(r, pb, opt, ids, names, groups);
  ASSERT_TRUE(fr.ran);
  EXPECT_EQ(fr.bounds, (std::vector<double>{-2.0, 0.0, 2.0}));
  // Interval of each used examinee: EAP <= -2, <= 0, else the last.
  std::vector<double> wsum(3, 0), tsum(3, 0), n(9, 0), rr(9, 0);
  double m = 0, q = 0;
  for (std::size_t e = 0; e < 4; ++e) {
    double eap = 0, marg = 0;
    eap_of(people[e], eap, marg);
    const int j = eap <= -2.0 ? 0 : (eap <= 0.0 ? 1 : 2);
    wsum[j] += 1;
    tsum[j] += eap;
    m += eap;
    q += eap * eap;
    for (int i = 0; i < 3; ++i) {
      n[j + 3 * i] += people[e].t[i];
      rr[j + 3 * i] += people[e].r[i];
    }
    // Case posterior records: group and id; subtest, weight, marginal.
    EXPECT_EQ(pos.lines[2 * e], "    1     " + ids[e]);
    char buf[64];
    std::snprintf(buf, sizeof buf, "MATH      %10.3f     %15.10f", people[e].weight, marg);
    EXPECT_EQ(pos.lines[2 * e + 1], buf);
  }
  EXPECT_EQ(pos.lines.size(), 8u);
  m /= 4;
  const double sd = std::sqrt(q / 4 - m * m);
  EXPECT_NEAR(fr.mean[0], m, 1e-12);
  EXPECT_NEAR(fr.sd[0], sd, 1e-12);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(fr.weight[j], wsum[j]);
    // Average theta rescaled to the group's latent scale (mean 0, S.D. 1).
    const double want = wsum[j] > 0 ? (tsum[j] / wsum[j] - m) / sd : -999.0;
    EXPECT_NEAR(fr.theta[j], want, 1e-12) << j;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(fr.n[fr.cell(j, i, 0)], n[j + 3 * i]);
      EXPECT_EQ(fr.r[fr.cell(j, i, 0)], rr[j + 3 * i]);
      EXPECT_NEAR(fr.e[fr.cell(j, i, 0)], n[j + 3 * i] * logistic(want + kD[i]), 1e-12);
    }
  }
  // Too few counts for two merged cells: no degrees of freedom anywhere.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fr.item[i].df, 0.0f);
  EXPECT_EQ(fr.item[3].df, 0.0f);
  EXPECT_EQ(fr.item[3].prob, 1.0f);
  EXPECT_TRUE(r.listing.empty());  // fewer items than the first CHI value: no report

  // With as many items as the first CHI value: the interval report.
  opt.chi_items = 3;
  opt.pos = nullptr;
  TextReport r2;
  ITMFIT(r2, pb, opt, ids, names, groups);
  const std::string sep = "  " + std::string(76, '-');
  // F7.0 shows the point; an empty interval has no average theta: its
  // field is blank.
  ASSERT_EQ(wsum, (std::vector<double>{0, 2, 2}));
  const std::string w = "          0.     2.     2.";
  char th[64];
  std::snprintf(th, sizeof th, "            %7.3f%7.3f", fr.theta[1], fr.theta[2]);
  const std::vector<std::string> want = {
      "", "", " INTERVAL COUNTS FOR COMPUTATION OF ITEM CHI-SQUARES", sep, w, sep,
      "", " INTERVAL AVERAGE THETAS", sep, th, sep};
  EXPECT_EQ(r2.listing, want);
  EXPECT_TRUE(r2.console.empty());
}

TEST(ItemFit, LatentStandardErrorsAndGuards) {
  // Two groups; group 2 (not the reference) gets the S.E.s of its latent
  // mean and S.D. from I = (n s^2 - sum v) / s^4 and the squared deviations.
  std::vector<Person> people;
  for (int e = 0; e < 12; ++e) {
    const float a = (e % 3 == 0) ? 1.0f : 0.0f, b = (e % 2 == 0) ? 1.0f : 0.0f;
    people.push_back({1 + e % 2, 1.0f, {1, 1, 1}, {a, b, a}});  // raw scores differ
  }
  CalibProblem pb = fit_problem(people, 2);
  FitOptions opt;
  opt.nchi = 3;
  opt.empirical = true;
  TextReport r;
  const FitResult fr = ITMFIT(r, pb, opt, {}, {}, {});
  ASSERT_EQ(fr.nfg, 3);  // model 1 without GRO: the combined slot
  EXPECT_EQ(fr.mean_se[0], 0.0);  // the reference group
  // Posterior variances of the examinees of group 2 (all items common? no:
  // each item is taken by both groups, so inlen 2 and L2 = L1).
  double V = 0, Dd = 0, n = 0;
  for (const Person& p : people) {
    if (p.group != 2) continue;
    double s = 0, sx = 0, sxx = 0;
    for (int k = 0; k < 5; ++k) {
      double l = kW[k];
      for (int i = 0; i < 3; ++i) l *= p.r[i] > 0 ? logistic(kX[k] + kD[i]) : 1 - logistic(kX[k] + kD[i]);
      s += l;
      sx += l * kX[k];
      sxx += l * kX[k] * kX[k];
    }
    const double v = sxx / s - (sx / s) * (sx / s);
    V += v;
    Dd += (1 - v) * (1 - v);
    n += 1;
  }
  EXPECT_NEAR(fr.mean_se[1], 1.0 / std::sqrt(n - V), 1e-12);
  EXPECT_NEAR(fr.sd_se[1], 1.0 / (std::sqrt(2.0) * std::sqrt(Dd)), 1e-12);
  EXPECT_FALSE(fr.insufficient[1]);

  // A group whose examinees' posterior variances exceed its latent
  // variance: no information, S.E. 0 and the flag.
  CalibProblem narrow = fit_problem(people, 2);
  narrow.sd = {1.0, 0.2};
  const FitResult f2 = ITMFIT(r, narrow, opt, {}, {}, {});
  EXPECT_EQ(f2.mean_se[1], 0.0);
  EXPECT_TRUE(f2.insufficient[1]);
  for (double v : f2.theta) EXPECT_TRUE(std::isfinite(v));

  // Patterns whose likelihoods are proportional (the same raw score under
  // equal slopes) give one EAP: no spread, S.E.s 0 and the flag, finite thetas.
  std::vector<Person> same;
  for (int e = 0; e < 6; ++e) same.push_back({1 + e % 2, 1.0f, {1, 1, 1}, {1, 0, 0}});
  CalibProblem flat = fit_problem(same, 2);
  const FitResult f3 = ITMFIT(r, flat, opt, {}, {}, {});
  EXPECT_EQ(f3.sd[1], 0.0);
  EXPECT_EQ(f3.mean_se[1], 0.0);
  EXPECT_EQ(f3.sd_se[1], 0.0);
  EXPECT_TRUE(f3.insufficient[1]);
  for (double v : f3.theta) EXPECT_TRUE(std::isfinite(v));
}

TEST(ItemFit, ThreadsLeaveEveryFigureAndRecordAsOnOneThread) {
  // Several blocks of examinees in two groups, fractional case weights,
  // omits scored by the reciprocal of the alternatives and fractional tried
  // values: sums that are not whole numbers, so that their order shows.
  std::vector<Person> people;
  std::vector<std::string> ids;
  for (int e = 0; e < 5000; ++e) {
    const float a = float(e % 3 == 0), b = float(e % 5 < 2), w = 0.5f + 0.125f * float(e % 7);
    Person p{1 + e % 2, w, {1, 1, e % 11 == 0 ? 0.5f : 1.0f}, {a, e % 13 == 0 ? -1.0f : b, 1.0f - a}};
    if (e % 17 == 0) p.t = {0, 0, 0};  // tried nothing: passed over
    people.push_back(p);
    ids.push_back("ID" + std::to_string(e));
  }
  CalibProblem pb = fit_problem(people, 2);
  FitOptions opt;
  opt.nchi = 4;
  opt.empirical = true;
  opt.case_weights = true;
  opt.omit = OmitScoring::Reciprocal;
  opt.subtest = "MATH    ";
  FitResult fr[2];
  UnitLines pos[2];
  for (int k = 0; k < 2; ++k) {
    opt.threads = k == 0 ? 1 : 3;
    opt.pos = &pos[k];
    TextReport r;
    fr[k] = ITMFIT(r, pb, opt, ids, {}, {});
    ASSERT_TRUE(fr[k].ran);
  }
  for (auto field : {&FitResult::weight, &FitResult::theta, &FitResult::n, &FitResult::r, &FitResult::e,
                     &FitResult::mean, &FitResult::sd, &FitResult::mean_se, &FitResult::sd_se}) {
    EXPECT_TRUE(fr[0].*field == fr[1].*field);
  }
  EXPECT_EQ(fr[0].insufficient, fr[1].insufficient);
  for (std::size_t i = 0; i < fr[0].item.size(); ++i) {
    EXPECT_EQ(fr[0].item[i].chi, fr[1].item[i].chi) << i;
    EXPECT_EQ(fr[0].item[i].df, fr[1].item[i].df) << i;
  }
  // The case posterior records in examinee order, whatever the threads.
  EXPECT_EQ(pos[0].lines, pos[1].lines);
  std::size_t line = 0;
  double tried = 0.0, weights = 0.0;
  for (std::size_t e = 0; e < people.size(); ++e) {
    if (e % 17 == 0) continue;
    ASSERT_LT(line, pos[0].lines.size());
    EXPECT_EQ(pos[0].lines[line].substr(10), ids[e]) << e;
    line += 2;
    weights += people[e].weight;
    for (float t : people[e].t) tried += people[e].weight * t;
  }
  EXPECT_EQ(line, pos[0].lines.size());
  // Every placed examinee's weighted tried values in the cells and his
  // weight in the intervals (the combined slot holds both groups).
  double n = 0.0, w = 0.0;
  for (double v : fr[0].n) n += v;
  for (int j = 0; j < opt.nchi; ++j) w += fr[0].weight[static_cast<std::size_t>(j + opt.nchi * 2)];
  EXPECT_NEAR(n, tried, 1e-9 * tried);
  EXPECT_NEAR(w, weights, 1e-9 * weights);
}

TEST(ItemFit, RightOrWrongExamineesOfOneFormCountedByTheirIntervals) {
  // Two groups on forms without a common item: group 1 takes items 1 and 2,
  // group 2 item 3.  Most examinees answer their form right or wrong; some
  // omit, leave an item of their form, or answer an item of the other form.
  // Thousands of examinees (several blocks), with and without case weights,
  // on 1 and 3 threads: every count against the EAPs worked apart.
  std::vector<Person> people;
  for (int e = 0; e < 6000; ++e) {
    const int g = 1 + e % 2;
    const float w = 0.5f + 0.25f * float(e % 5);
    Person p{g, w, {0, 0, 0}, {0, 0, 0}};
    for (int i : g == 1 ? std::vector<int>{0, 1} : std::vector<int>{2}) {
      p.t[i] = 1;
      p.r[i] = float((e / 2 + 3 * i) % 7 < 3 + i);
    }
    if (e % 97 == 0) p.r[g == 1 ? 1 : 2] = -1;  // omitted: scored wrong
    if (e % 89 == 0 && g == 1) p.t[0] = p.r[0] = 0;
    if (e % 83 == 0) p.t[g == 1 ? 2 : 0] = 1;  // an item of the other form
    people.push_back(p);
  }
  CalibProblem pb = fit_problem(people, 2);
  pb.taken = {1, 0, 1, 0, 0, 1};  // g + 2 * i
  pb.inlen = {1, 1, 1};
  const std::vector<double> bounds = {-2.0, 0.0, 2.0};
  for (bool weighted : {false, true}) {
    FitOptions opt;
    opt.nchi = 3;
    opt.gro = true;
    opt.case_weights = weighted;
    FitResult fr[2];
    for (int k = 0; k < 2; ++k) {
      opt.threads = k == 0 ? 1 : 3;
      TextReport r;
      fr[k] = ITMFIT(r, pb, opt, {}, {}, {});
      ASSERT_TRUE(fr[k].ran);
    }
    for (auto field : {&FitResult::weight, &FitResult::theta, &FitResult::n, &FitResult::r, &FitResult::mean,
                       &FitResult::sd}) {
      EXPECT_TRUE(fr[0].*field == fr[1].*field) << weighted;
    }
    std::vector<double> n(fr[0].n.size(), 0.0), rr(n.size(), 0.0), wsum(6, 0.0), mean(2, 0.0), tot(2, 0.0);
    for (const Person& p : people) {
      double eap = 0, marginal = 0;
      eap_of(p, eap, marginal);
      const int j = eap <= bounds[0] ? 0 : (eap <= bounds[1] ? 1 : 2);
      for (double b : bounds) ASSERT_GT(std::fabs(eap - b), 1e-9);
      const int g = p.group - 1;
      const double f = weighted ? p.weight : 1.0;
      wsum[j + 3 * g] += f;
      mean[g] += f * eap;
      tot[g] += f;
      for (int i = 0; i < 3; ++i) {
        n[fr[0].cell(j, i, g)] += f * p.t[i];
        rr[fr[0].cell(j, i, g)] += f * std::max(p.r[i], 0.0f);
      }
    }
    for (std::size_t c = 0; c < n.size(); ++c) {
      EXPECT_NEAR(fr[0].n[c], n[c], 1e-9) << c << " " << weighted;
      EXPECT_NEAR(fr[0].r[c], rr[c], 1e-9) << c << " " << weighted;
    }
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(fr[0].weight[c], wsum[c], 1e-9) << c;
    for (int g = 0; g < 2; ++g) EXPECT_NEAR(fr[0].mean[g], mean[g] / tot[g], 1e-12) << g;
  }
}

TEST(ItemFit, AnItemCertainAtAPointLeavesNoNumberOut) {
  // Item 1 is right for sure at the highest point (ln Q = -inf there): the
  // examinees who got it wrong have no likelihood at that point, and none
  // of the EAPs is without a number.
  std::vector<Person> people;
  for (int e = 0; e < 40; ++e)
    people.push_back({1, 1.0f, {1, 1, 1}, {float(e % 2), float(e % 3 == 0), float(e % 5 < 2)}});
  CalibProblem pb = fit_problem(people);
  pb.lnp[pb.pig(4, 0, 0)] = 0.0;
  pb.lnq[pb.pig(4, 0, 0)] = -HUGE_VAL;
  FitOptions opt;
  opt.nchi = 3;
  TextReport r;
  const FitResult fr = ITMFIT(r, pb, opt, {}, {}, {});
  ASSERT_TRUE(fr.ran);
  double mean = 0.0;
  for (const Person& p : people) {
    double s = 0.0, sx = 0.0;
    for (int k = 0; k < 5; ++k) {
      double l = kW[k];
      for (int i = 0; i < 3; ++i) l *= std::exp(p.r[i] > 0 ? pb.lnp[pb.pig(k, i, 0)] : pb.lnq[pb.pig(k, i, 0)]);
      s += l;
      sx += l * kX[k];
    }
    mean += sx / s / 40.0;
  }
  EXPECT_NEAR(fr.mean[0], mean, 1e-12);
  double n = 0.0;
  for (double v : fr.n) n += v;
  EXPECT_EQ(n, 120.0);
}

TEST(ItemFit, DiagnosticTableInBlocksOfTen) {
  std::vector<Person> people;
  for (int e = 0; e < 20; ++e) people.push_back({1, 1.0f, {1, 1, 1}, {float(e % 2), float(e % 3 == 0), 1.0f}});
  CalibProblem pb = fit_problem(people);
  FitOptions opt;
  opt.nchi = 3;
  opt.diag = 3;
  TextReport r;
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002", "ITEM0003"};
  const FitResult fr = ITMFIT(r, pb, opt, {}, names, std::vector<std::string>{"G1      "});
  // Thetas and the rule before the first item, then each item's four lines.
  ASSERT_EQ(r.listing.size(), 1u + 1u + 3u * 4u);
  char th[64];
  ASSERT_EQ(fr.theta[0], -999.0);  // no EAP at or below -2: an empty interval, too wide for F7.3
  std::snprintf(th, sizeof th, "     *******%7.3f%7.3f", fr.theta[1], fr.theta[2]);
  EXPECT_EQ(r.listing[0], th);
  EXPECT_EQ(r.listing[1], " ------------------------------");
  EXPECT_EQ(r.listing[2], "   ITEM:ITEM0001 |");
  char tried[64];
  std::snprintf(tried, sizeof tried, " TRIED       |%5d %5d %5d", int(fr.n[fr.cell(0, 0, 0)] + 0.5),
                int(fr.n[fr.cell(1, 0, 0)] + 0.5), int(fr.n[fr.cell(2, 0, 0)] + 0.5));
  EXPECT_EQ(r.listing[3], tried);
  EXPECT_EQ(r.listing[5].substr(0, 14), " EXPECTED    |");
  EXPECT_EQ(r.console, r.listing);
}

TEST(ItemFit, CollapsedRangeEndsThePass) {
  // All expected tried at one point: no range, nothing computed.
  CalibProblem pb = fit_problem({{1, 1.0f, {1, 1, 1}, {1, 0, 1}}});
  std::fill(pb.qtry.begin(), pb.qtry.end(), 0.0);
  for (int i = 0; i < 3; ++i) pb.qtry[pb.pig(2, i, 0)] = 5.0;
  FitOptions opt;
  UnitLines pos;
  opt.pos = &pos;
  TextReport r;
  const FitResult fr = ITMFIT(r, pb, opt, {}, {}, {});
  EXPECT_FALSE(fr.ran);
  EXPECT_TRUE(pos.lines.empty());
  EXPECT_EQ(fr.item[0].prob, 1.0f);
  EXPECT_EQ(fr.item[3].prob, 0.0f);
  EXPECT_EQ(fr.mean_se[0], 0.0);
}

}  // namespace
}  // namespace kvq::p2
