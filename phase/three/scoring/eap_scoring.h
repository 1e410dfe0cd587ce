// Expected a posteriori scoring: the prior of every main test and group on a
// fixed grid of points, the tables of ln P and ln(1 - P) of every item at
// those points, and the posterior mean and S.D. of one examinee.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/kernels/irt.h"
#include "common/kernels/quadrature.h"
#include "three/scoring/scoring_items.h"

namespace kvq::p3 {

// Where the prior of EAP scoring comes from (IDIST of >SCORE).
enum class PriorKind {
  Normal = 0,        // normal weights on equally spaced points, per test and group
  QuadPerGroup = 1,  // one >QUAD command per test and group
  QuadShared = 2,    // one >QUAD command per group, for every test
  Calibration = 3,   // the latent distributions the calibration estimated
  Rectangular = 4,   // equal weights on equally spaced points over [-3.4, 3.4]
};

// The priors and log-probability tables of a run.  Tests are the main tests
// (1-based t); groups are 1-based g.
//
// Points and weights: one block of nq[t] values per test and group, all groups
// of test 1 first.  Tables: test t's part starts at table_start[t - 1] (the
// same for ln P and ln Q); within it the value of group g, item j (1 .. L(t))
// and point k sits at ((g - 1) L(t) + (j - 1)) nq[t] + k - 1.  An item not
// presented to a group has 0 in both tables for that group, so it adds nothing
// to that group's posterior.
//
// The marginal posterior sums of the scoring pass are laid out the same way:
// combined, one block of nq[t] per test; by group, ngroup blocks per test.
struct EapTables {
  int ngroup = 1;
  std::vector<int> nq;      // points per test, as used
  std::vector<int> length;  // scored items per test
  std::vector<std::size_t> prior_start;  // first value of test t's blocks in x and w
  std::vector<double> x, w;
  std::vector<std::size_t> table_start;  // IPTAB and IQTAB, 0-based
  std::vector<double> log_p, log_q;
  std::vector<std::size_t> marginal_start;  // first value of test t in the combined sums

  std::span<const double> points(int t, int g) const { return prior_block(x, t, g); }
  std::span<const double> weights(int t, int g) const { return prior_block(w, t, g); }
  // The L(t) nq[t] values of test t and group g, item after item.
  std::span<const double> log_p_block(int t, int g) const { return table_block(log_p, t, g); }
  std::span<const double> log_q_block(int t, int g) const { return table_block(log_q, t, g); }
  std::size_t marginal_size() const { return x.size() / static_cast<std::size_t>(ngroup); }

 private:
  std::span<const double> prior_block(const std::vector<double>& v, int t, int g) const;
  std::span<const double> table_block(const std::vector<double>& v, int t, int g) const;
};

// The settings EAPSET builds the priors from.
struct EapPriorSettings {
  PriorKind kind = PriorKind::Normal;
  int ngroup = 1;
  std::span<const int> nq;       // NQPt per main test (>SCORE, or the calibration's)
  std::span<const int> length;   // scored items per main test
  std::span<const double> pmn;   // prior mean per test and group, groups of a test together
  std::span<const double> psd;   // prior S.D., in the order of pmn
  // The distributions read by the caller: one per test and group in that order
  // for QuadPerGroup and Calibration, one per group for QuadShared; unused
  // otherwise.
  std::span<const common::QuadratureRule> given;
  // Per main test, where the calibration's scale stands on the items' (the
  // Rasch conventions move it): its 0 at origin[t], its unit unit[t] long.
  // The points that the normal prior of several groups and the rectangular
  // prior place on the calibration's scale stand at origin + unit x; pmn
  // and psd are on the items' scale.  Empty: the scales are one.
  std::span<const double> origin, unit;
};

// The prior of main test t and group g (both from 0) as EAPSET builds it.
common::QuadratureRule eap_prior(const EapPriorSettings& settings, std::size_t t, int g);

// Builds the prior of every main test and group and the log-probability
// tables of every scored item (item parameters of all main tests, test after
// test; `three_param` per test; the item-in-group table compacted to the
// scored items).
//
// Normal prior: with one group, equally spaced points with standard normal
// weights (common::normal_prior_quadrature), then each point x becomes
// x psd + pmn, the weights kept; with several groups the points stay centred
// on 0 of the calibration's scale and the weights come from the group's pmn
// and psd.  More than 150
// points are cut to 150 (nq says how many were used).  QuadShared gives each
// group's distribution to every test, Rectangular builds one prior of nq[1]
// points and gives it to every test and group, so every test then has nq[1]
// points.  QuadPerGroup takes the first
// nq[t] points and weights of each given distribution as they are (not
// normalised); Calibration takes each distribution's own count.  Throws
// std::invalid_argument when the given distributions do not fit those rules.
EapTables EAPSET(const EapPriorSettings& settings, ItemParams items,
                 std::span<const int> three_param, ItemInGroup item_in_group,
                 common::Metric metric);

// ln P and ln(1 - P) of the L items of one test at the points of every group:
// `x` holds ngroup blocks of nq points; `log_p` and `log_q` receive the test's
// part of the tables (ngroup L nq values, layout as in EapTables).
void LOGPQ3(ItemParams items, bool three_param, int ngroup, int nq, std::span<const double> x,
            ItemInGroup item_in_group, common::Metric metric, std::span<double> log_p,
            std::span<double> log_q);

struct EapOptions {
  bool biweight = false;  // two more passes with biweighted items
  int adq = 0;            // 1 or more: sum only over the points near a provisional score
  common::Metric metric = common::Metric::Logistic;
  // The prior's weights are read or estimated (IDIST 1 to 3), not a normal
  // curve's: the adaptive range reaches past a gap in them (a lump at an end
  // of a histogram) where the posterior keeps weight beyond it.
  bool weights_prior = false;
};

struct EapScore {
  float theta = kUnscored;
  float sd = kUnscored;  // posterior S.D.
  bool flag = false;     // the listing marks the score with kScoreMark
  double marginal = 0.0;  // probability of the response pattern
};

// The posterior of one examinee on one test of n items, in group g.
//   x, a:         the prior points and weights of the test for group g (nq each)
//   log_p, log_q: the test's tables for group g (n nq values, item after item)
//   items, tried, right: the test's items and the examinee's values per item
//   item_in_group: the rows of the test's items
//   work:         scratch of nq values
//   combined, by_group: the test's marginal posterior sums (nq each; the block
//                 of group g); the case weight times the posterior is added to
//                 both on the points summed.  Empty spans are skipped.
// The provisional summaries (total tried, mean threshold, ...) use the items
// presented to the group; the posterior uses every item tried.  Nothing tried
// leaves the test unscored (kUnscored, flag set, marginal 0).
EapScore EAPSCR(ItemParams items, std::span<const float> tried, std::span<const float> right,
                std::span<const double> x, std::span<const double> a,
                std::span<const double> log_p, std::span<const double> log_q,
                ItemInGroup item_in_group, int g, float case_weight, const EapOptions& opt,
                std::span<double> work, std::span<double> combined, std::span<double> by_group);

}  // namespace kvq::p3
