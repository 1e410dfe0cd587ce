/*
 * Turns one examinee's raw responses into a score per main test and adds them to run-wide sums. A
 * preparation step first takes totals in the master file's item order, then packs the responses
 * down to the scored items, rescores omits and, for ML, adds the half-right tries. After that,
 * SCRSUB walks the main tests with a running item offset, sends each to the EAP or Newton scorer,
 * and finishes it with fit and domain score. SCRSUB_lanes takes the same steps for several
 * examinees at once but leaves the sums alone. The examinee's arrays are changed in place, so each
 * record must be freshly filled before it is scored.
 */
#include "three/scoring/examinee.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "three/scoring/ml_scoring.h"

namespace kvq::p3 {

HardestEasiest HARDEZ(std::span<const int> length, ItemParams items) {
  HardestEasiest he;
  std::size_t first = 0;
  for (const int n : length) {
    int hard = 0, easy = 0;
    float high = 0.0f, low = 0.0f;
    for (int j = 0; j < n; ++j) {
      const std::size_t i = first + static_cast<std::size_t>(j);
      // Narrowed to a 4-byte real before comparing, so thresholds that differ only beyond that
      // precision count as ties.
      const auto b = static_cast<float>(-items.intercept[i] / items.slope[i]);
      const int number = static_cast<int>(i) + 1;
      // With thresholds 0.5, -1.0, 0.5, item 1 starts as both, item 2 becomes the easiest, and
      // item 3 ties item 1 and takes over as the hardest.
      if (j == 0 || b <= low) {
        low = b;
        easy = number;
      }
      if (j == 0 || b >= high) {
        high = b;
        hard = number;
      }
    }
    he.hardest.push_back(hard);
    he.easiest.push_back(easy);
    he.hardest_threshold.push_back(high);
    he.easiest_threshold.push_back(low);
    // A negative length runs no items and must not move the offset; cast unclamped, it would wrap
    // to a huge unsigned value.
    first += static_cast<std::size_t>(std::max(n, 0));
  }
  return he;
}

namespace {

// Calls f(i, t) for every test i of the master file (0-based) that is scored,
// with t its 0-based main test number.
template <typename F>
void for_each_main_test(std::span<const int> variant_flag, F&& f) {
  int t = 0;
  for (std::size_t i = 0; i < variant_flag.size(); ++i) {
    // Skipped variants do not advance t, which keeps it in step with the arrays held per main
    // test. Flags 1, 0, 0 give f(0, 0) and f(2, 1).
    if (i > 0 && variant_flag[i - 1] == 1) continue;
    f(i, t++);
  }
}

void add_half_right(std::span<float> tried, std::span<float> right, int item) {
  // HARDEZ gives item 0 to a test without items, and that would index before the start of the
  // arrays.
  if (item < 1) return;
  right[item - 1] += 0.5f;
  tried[item - 1] += 1.0f;
}

}  // namespace

void HALFSC(std::span<float> tried, std::span<float> right, std::span<const float> test_tried,
            std::span<const float> test_right, std::span<const int> hardest,
            std::span<const int> easiest, std::span<const int> variant_flag) {
  for_each_main_test(variant_flag, [&](std::size_t i, int t) {
    const float tt = test_tried[i];
    const float tr = test_right[i];
    // With both totals at 0, the two conditions below would both hold. Once something is tried, at
    // most one can, since tt <= tr then needs tr above 0.
    if (!(tt > 0.0f)) return;  // nothing tried: unscored, see the header
    if (tt <= tr) add_half_right(tried, right, hardest[t]);
    if (tr <= 0.0f) add_half_right(tried, right, easiest[t]);
  });
}

void OMITSC3(std::span<float> right, std::span<const double> asymptote, const OmitRule& rule) {
  assert(asymptote.size() >= right.size());
  // Four alternatives give 0.25. The test on nalt also keeps a count of 0 out of the division.
  const float fraction = rule.nalt >= 1 ? 1.0f / static_cast<float>(rule.nalt) : 0.0f;
  for (std::size_t i = 0; i < right.size(); ++i) {
    if (right[i] > -1.0f) continue;
    if (rule.as_asymptote) {
      right[i] = static_cast<float>(asymptote[i]);
    } else if (rule.as_fraction) {
      right[i] = fraction;
    } else {
      right[i] = 0.0f;
    }
  }
}

namespace {

std::size_t packed_size(int nt) {
  // Three tests need 3 * 4 / 2 = 6 cells. One of two neighbouring numbers is even, so the division
  // is exact.
  return static_cast<std::size_t>(nt) * static_cast<std::size_t>(nt + 1) / 2;
}

}  // namespace

ScoringSums::ScoringSums(int nt, int ngroup)
    : nt(nt),
      ngroup(ngroup),
      score(nt, 0.0),
      error(nt, 0.0),
      weight(packed_size(nt), 0.0),
      cross(packed_size(nt), 0.0),
      group_score(static_cast<std::size_t>(nt) * ngroup, 0.0),
      group_error(static_cast<std::size_t>(nt) * ngroup, 0.0),
      group_weight(packed_size(nt) * ngroup, 0.0),
      group_cross(packed_size(nt) * ngroup, 0.0) {}

void ScoringSums::add(std::span<const TestScore> tests, float w, Method method) {
  assert(static_cast<int>(tests.size()) >= nt);
  auto scored = [&](int t) { return tests[t].se != kUnscored; };
  auto error_term = [&](int t) {
    const double se = tests[t].se;
    // With w = 2 and an S.D. of 0.5, EAP adds the weighted variance, 0.5, while ML and MAP add the
    // weighted inverse variance, 8.
    return method == Method::EAP ? w * se * se : w / (se * se);
  };
  const std::size_t tri = packed_size(nt);
  for (int t = 0; t < nt; ++t) {
    if (!scored(t)) continue;
    const std::size_t at = static_cast<std::size_t>(tests[t].group - 1) * nt + t;
    group_score[at] += w * tests[t].theta;
    group_error[at] += error_term(t);
  }
  std::size_t k = 0;
  for (int t1 = 0; t1 < nt; ++t1) {
    // k moves in the loop header, so a skipped pair still uses up its cell and later pairs keep
    // their places: pair (t1, t2) is at t1(t1 + 1)/2 + t2.
    for (int t2 = 0; t2 <= t1; ++t2, ++k) {
      // An examinee may be in different groups on different tests. Such a pair belongs to no
      // single group's triangle and enters only the combined one below.
      if (tests[t1].group != tests[t2].group || !scored(t1) || !scored(t2)) continue;
      const std::size_t at = static_cast<std::size_t>(tests[t1].group - 1) * tri + k;
      group_weight[at] += w;
      group_cross[at] += w * tests[t1].theta * tests[t2].theta;
    }
  }
  for (int t = 0; t < nt; ++t) {
    if (!scored(t)) continue;
    score[t] += w * tests[t].theta;
    error[t] += error_term(t);
  }
  k = 0;
  for (int t1 = 0; t1 < nt; ++t1) {
    for (int t2 = 0; t2 <= t1; ++t2, ++k) {
      if (!scored(t1) || !scored(t2)) continue;
      weight[k] += w;
      cross[k] += w * tests[t1].theta * tests[t2].theta;
    }
  }
}

ScoringScratch::ScoringScratch(const ScoringSetup& setup)
    : test_tried(setup.items_per_test.size(), 0.0f),
      test_right(setup.items_per_test.size(), 0.0f) {
  // One work array serves all tests in turn, so it takes the largest point count. Without EAP
  // tables it stays empty.
  int most = 0;
  if (setup.eap != nullptr)
    for (const int n : setup.eap->nq) most = std::max(most, n);
  work.assign(static_cast<std::size_t>(most), 0.0);
}

namespace {

// r where r > 0, else 0, with no branch on r: its bits are kept when they
// are those of a number above 0.  Adding 0 to a total of such values (never
// -0) leaves it as it is.
float positive_part(float r) {
  const auto b = std::bit_cast<std::uint32_t>(r);
  // Subtracting 1 wraps +0 to the top of the unsigned range, so one comparison rejects zero,
  // negatives and NaN, and keeps everything from the smallest positive value to infinity. The
  // result 1 or 0 becomes a mask of all ones or all zeros: 1.0f (0x3f800000) passes whole, -1.0f
  // (0xbf800000) becomes 0.
  const std::uint32_t keep = 0u - static_cast<std::uint32_t>(b - 1u < 0x7f800000u);
  return std::bit_cast<float>(b & keep);
}

// Totals per test over the calibrated items (omitted responses count as
// tried, not as right), the responses lined up with the scored items, omits
// rescored and, for ML, the half-right tries.  Returns the case weight
// scoring uses.
float prepare_examinee(const ScoringSetup& s, ExamineeData& ex, ScoringScratch& scratch) {
  const std::size_t ntest = s.items_per_test.size();
  const std::size_t ncal = s.items.size();
  // The totals must come first: packing overwrites the master file order they are read in, and
  // OMITSC3 replaces the negative values that mark omits, which would then count as partly right.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < ntest; ++i) {
    float tt = 0.0f, tr = 0.0f;
    for (int j = 0; j < s.items_per_test[i]; ++j, ++pos) {
      if (!s.calibrated.empty() && s.calibrated[pos] == 0) continue;
      tt += ex.tried[pos];
      tr += positive_part(ex.right[pos]);
    }
    scratch.test_tried[i] = tt;
    scratch.test_right[i] = tr;
  }
  // Packing in place works because `to` never passes `from`, so no value is overwritten before it
  // is read. With marks 1, 0, 1, the third response moves to the second place; whatever lies past
  // the first ncal entries is left over and not used.
  if (s.any_uncalibrated) {
    std::size_t to = 0;
    for (std::size_t from = 0; from < s.calibrated.size(); ++from) {
      if (s.calibrated[from] == 0) continue;
      ex.tried[to] = ex.tried[from];
      ex.right[to] = ex.right[from];
      ++to;
    }
  }
  const std::span<float> tried = ex.tried.first(ncal);
  const std::span<float> right = ex.right.first(ncal);
  OMITSC3(right, s.items.asymptote, s.omit);
  if (s.method == Method::ML)
    HALFSC(tried, right, scratch.test_tried, scratch.test_right, s.hardest, s.easiest,
           s.variant_flag);
  return s.scoring_weights ? ex.case_weight : 1.0f;
}

// One main test of one examinee: its items and his values on them.
struct TestWork {
  ItemParams items;
  ItemInGroup iig;
  std::span<float> tried, right;
  int g = 1;
  // Main test 2 (from 0) and group 3 of 4 give 2 * 4 + 2 = 10.
  std::size_t tg = 0;  // test and group among the priors
};

// Test i of the master file, main test t, whose items start at `first`:
// the result's counts and marks before scoring.
TestWork begin_test(const ScoringSetup& s, ExamineeData& ex, const ScoringScratch& scratch,
                    std::size_t i, int t, std::size_t first, TestScore& r) {
  const int g = ex.group[i];
  // Checked before use because g - 1 indexes the priors, the tables and the group sums.
  if (g < 1 || g > s.ngroup)
    throw std::invalid_argument("SCRSUB: group " + std::to_string(g) + " outside 1 .. " +
                                std::to_string(s.ngroup));
  r = TestScore{};
  r.group = g;
  r.test_mark = s.calibrated_indicator[t] == 0 ? kNotCalibratedMark : kNoMark;
  // These totals date from before omits were rescored and half-right tries added, so the counts
  // and percentage shown do not include either.
  r.tried = scratch.test_tried[i];
  r.right = scratch.test_right[i];
  r.percent = r.tried > 0.0f ? 100.0f * r.right / r.tried : 0.0f;
  r.tried_listed = static_cast<int>(r.tried);
  r.right_listed = static_cast<int>(r.right);
  const auto n = static_cast<std::size_t>(s.items_per_main_test[t]);
  const std::size_t ncal = s.items.size();
  return TestWork{s.items.subrange(first, n), s.item_in_group.subrange(first, n),
                  ex.tried.first(ncal).subspan(first, n), ex.right.first(ncal).subspan(first, n),
                  g, static_cast<std::size_t>(t) * s.ngroup + (g - 1)};
}

NewtonOptions newton_options(const ScoringSetup& s, const TestWork& w) {
  NewtonOptions opt;
  opt.map = s.method == Method::MAP;
  opt.mu = s.prior_mean[w.tg];
  opt.sigma = s.prior_sd[w.tg];
  opt.biweight = s.biweight;
  opt.iteration_limit = s.iteration_limit;
  opt.metric = s.metric;
  return opt;
}

// After the score: person fit, domain score and the score mark.
void end_test(const ScoringSetup& s, const TestWork& w, int t, bool flag, TestScore& r) {
  // Needs theta and the standard error already stored in r. The responses used here are the
  // prepared ones, with rescored omits and any half-right tries.
  if (s.fit) r.fit = FITPRB(w.items, w.tried, w.right, r.theta, w.iig, w.g, s.metric);
  if (s.domain != nullptr) {
    const std::size_t nd = s.domain->slope.size();
    r.domain = DOMSCR(r.theta, r.se, *s.domain,
                      s.domain_weights.subspan(static_cast<std::size_t>(t) * nd, nd), s.metric);
  }
  if (flag) r.score_mark = kScoreMark;
}

}  // namespace

void SCRSUB(const ScoringSetup& s, ExamineeData& ex, ScoringScratch& scratch, ScoringSums& sums,
            MarginalSums* marginal, std::span<TestScore> out) {
  const float w = prepare_examinee(s, ex, scratch);
  std::size_t first = 0;
  for_each_main_test(s.variant_flag, [&](std::size_t i, int t) {
    TestScore& r = out[t];
    const TestWork tw = begin_test(s, ex, scratch, i, t, first, r);
    bool flag = false;
    if (s.method == Method::EAP) {
      const EapTables& tab = *s.eap;
      // The table accessors count tests from 1, while the vectors nq, prior_start and
      // marginal_start are indexed from 0.
      const int tt = t + 1;
      const int g = tw.g;
      const auto nq = static_cast<std::size_t>(tab.nq[t]);
      std::span<double> combined, by_group;
      if (marginal != nullptr) {
        combined = std::span<double>(marginal->combined).subspan(tab.marginal_start[t], nq);
        // The group sums share the layout of the prior points, so prior_start serves for both.
        // With 15 points, group 3 begins 30 values after the test's start.
        by_group = std::span<double>(marginal->by_group)
                       .subspan(tab.prior_start[t] + static_cast<std::size_t>(g - 1) * nq, nq);
      }
      const EapScore e =
          EAPSCR(tw.items, tw.tried, tw.right, tab.points(tt, g), tab.weights(tt, g),
                 tab.log_p_block(tt, g), tab.log_q_block(tt, g), tw.iig, g, w,
                 EapOptions{s.biweight, s.adq, s.metric, s.weights_prior}, std::span<double>(scratch.work),
                 combined, by_group);
      r.theta = e.theta;
      r.se = e.sd;
      r.marginal = e.marginal;
      flag = e.flag;
    } else {
      const NewtonScore ns = NEWTSC(tw.items, s.three_param[t] == 1, tw.tried, tw.right,
                                    newton_options(s, tw), r.tried_listed);
      r.theta = ns.theta;
      r.se = ns.se;
      r.converged = ns.converged;
      flag = ns.flag;
    }
    end_test(s, tw, t, flag, r);
    first += tw.items.size();
  });

  // Added only after every test is done, so a group refused along the way leaves these sums
  // without a partly scored examinee.
  sums.add(out, w, s.method);
}

void SCRSUB_lanes(const ScoringSetup& s, std::span<ExamineeData> ex,
                  std::span<ScoringScratch> scratch, std::span<const std::span<TestScore>> out) {
  // The fixed arrays below hold kNewtonLanes entries, so the caller must not pass more examinees
  // than that. EAP is excluded because this path calls only the Newton scorer.
  assert(s.method != Method::EAP && ex.size() <= kNewtonLanes);
  const std::size_t n = ex.size();
  for (std::size_t l = 0; l < n; ++l) prepare_examinee(s, ex[l], scratch[l]);
  std::size_t first = 0;
  std::array<TestWork, kNewtonLanes> tw;
  std::array<NewtonLane, kNewtonLanes> lanes;
  std::array<NewtonScore, kNewtonLanes> ns;
  for_each_main_test(s.variant_flag, [&](std::size_t i, int t) {
    for (std::size_t l = 0; l < n; ++l) {
      TestScore& r = out[l][t];
      tw[l] = begin_test(s, ex[l], scratch[l], i, t, first, r);
      lanes[l] = NewtonLane{tw[l].tried, tw[l].right, newton_options(s, tw[l]), r.tried_listed};
    }
    // The items of lane 0 stand for all lanes, since they are cut from the shared setup at the
    // same offset. Responses, group prior and tried count differ, and travel in each lane.
    NEWTSC_lanes(tw[0].items, s.three_param[t] == 1, std::span(lanes).first(n),
                 std::span(ns).first(n));
    for (std::size_t l = 0; l < n; ++l) {
      TestScore& r = out[l][t];
      r.theta = ns[l].theta;
      r.se = ns[l].se;
      r.converged = ns[l].converged;
      end_test(s, tw[l], t, ns[l].flag, r);
    }
    first += static_cast<std::size_t>(s.items_per_main_test[t]);
  });
}

}  // namespace kvq::p3
