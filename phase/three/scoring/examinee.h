// Scoring one examinee on every main test: his counts per test, omitted
// responses, half-right tries for perfect and zero ML scores, the score by
// ML, MAP or EAP, person fit and domain score, and his share of the sums of
// the summary statistics.  Reading his records and writing his lines are the
// caller's; everything here works on values already in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/kernels/irt.h"
#include "three/scoring/eap_scoring.h"
#include "three/scoring/ml_scoring.h"
#include "three/scoring/person_fit.h"
#include "three/scoring/scoring_items.h"

namespace kvq::p3 {

// The hardest and easiest item of every main test: 1-based numbers among all
// scored items, with their thresholds -c/a (4-byte reals) for the listing.
struct HardestEasiest {
  std::vector<int> hardest, easiest;
  std::vector<float> hardest_threshold, easiest_threshold;
};

// Over the items of each main test in order (`length` scored items per test,
// test after test in `items`): the first item is both hardest and easiest; a
// later item at or below the lowest threshold so far becomes the easiest, one
// at or above the highest the hardest (ties go to the later item).  A test
// without items gets item 0 for both.
HardestEasiest HARDEZ(std::span<const int> length, ItemParams items);

// Half-right tries: for each main test of the master file (a test that
// follows one with variant flag 1 is its variant and is skipped), with its
// tried and right totals: tried at or below right (a perfect score) gives the
// test's hardest item 0.5 more right and 1 more tried; right at or below 0 (a
// zero score) gives its easiest item the same.  A test with nothing tried gets
// nothing: its score is not taken from the totals that include the half-right
// tries, so it stays unscored, and invented tries would only enter its person
// fit.  `tried` and `right` are per scored item; `hardest` and `easiest` per
// main test, 1-based scored item numbers (0 for none).
void HALFSC(std::span<float> tried, std::span<float> right, std::span<const float> test_tried,
            std::span<const float> test_right, std::span<const int> hardest,
            std::span<const int> easiest, std::span<const int> variant_flag);

// How an omitted response is scored.
struct OmitRule {
  bool as_asymptote = false;  // the item's lower asymptote
  bool as_fraction = false;   // 1/NALT
  int nalt = 0;
};

// Omitted responses (right value -1 or less) of the scored items get a right
// value: the item's lower asymptote, else 1/NALT, else 0 (also when NALT is
// below 1).  Tried values stay.
void OMITSC3(std::span<float> right, std::span<const double> asymptote, const OmitRule& rule);

// The run-wide inputs of scoring (read-only).
struct ScoringSetup {
  int ngroup = 1;
  // Tests of the master data file (main and variant), in file order.
  std::span<const int> items_per_test;
  std::span<const int> variant_flag;
  // Per item of the master file: 1 when the item carries a calibration mark.
  std::span<const std::uint8_t> calibrated;
  bool any_uncalibrated = false;  // some item has none: drop those from the responses
  // Main tests.
  std::span<const int> items_per_main_test;   // scored items
  std::span<const int> calibrated_indicator;  // 0: the test has no calibrated item
  std::span<const int> three_param;           // 1: the asymptote enters
  std::span<const int> hardest, easiest;      // from HARDEZ, for ML
  std::span<const double> prior_mean, prior_sd;  // group g of test t at (t - 1) ngroup + g - 1
  // Scored items, test after test.
  ItemParams items;
  ItemInGroup item_in_group;
  // Options.
  bool scoring_weights = false;  // keep the case weights (NWGHT 1 or 3)
  OmitRule omit;
  common::Metric metric = common::Metric::Logistic;
  Method method = Method::EAP;
  bool biweight = false;
  int iteration_limit = 10;
  bool fit = false;
  int adq = 0;
  bool weights_prior = false;  // EapOptions::weights_prior
  const EapTables* eap = nullptr;  // for EAP
  // Domain scores when set: the domain items, and the weights of main test t at
  // (t - 1) nd .. t nd - 1.
  const DomainItems* domain = nullptr;
  std::span<const float> domain_weights;
};

// One examinee as read from the master data file.  `tried` and `right` hold
// his values per item of the master file (an omitted response has a right
// value of -1 or less); SCRSUB works on them in place.
struct ExamineeData {
  std::span<const int> group;  // per test of the master file, 1 .. ngroup
  float case_weight = 1.0f;
  std::span<float> tried;
  std::span<float> right;
};

// The result of one main test, as the listing and the files show it.
struct TestScore {
  int group = 0;
  float tried = 0.0f, right = 0.0f;  // the test's totals over its calibrated items
  int tried_listed = 0, right_listed = 0;  // truncated
  float percent = 0.0f;
  float theta = 0.0f;
  float se = 0.0f;  // standard error, or posterior S.D. under EAP
  float fit = 0.0f;  // 0 when not computed
  double marginal = 0.0;  // EAP only
  DomainScore domain;
  char test_mark = kNoMark;
  char score_mark = kNoMark;
  bool converged = true;  // ML and MAP: false when still stepping at the iteration limit
};

// The sums of the summary statistics (8-byte reals), over examinees and main
// tests whose standard error is not kUnscored.  Packed triangles run over the
// lower triangle by rows, (1,1), (2,1), (2,2), ...; the by-group arrays hold
// test t of group g at (g - 1) nt + t - 1, and one triangle per group.
struct ScoringSums {
  ScoringSums(int nt, int ngroup);
  int nt, ngroup;
  std::vector<double> score, error, weight, cross;
  std::vector<double> group_score, group_error, group_weight, group_cross;

  // Adds one examinee's scores with case weight w.  The error term is w SE^2
  // under EAP and w / SE^2 under ML and MAP.
  void add(std::span<const TestScore> tests, float w, Method method);
};

// The marginal posterior sums of EAP scoring, laid out as EapTables says.
struct MarginalSums {
  explicit MarginalSums(const EapTables& tab)
      : combined(tab.marginal_size(), 0.0), by_group(tab.x.size(), 0.0) {}
  std::vector<double> combined, by_group;
};

// Scratch of one scorer, sized once.
struct ScoringScratch {
  explicit ScoringScratch(const ScoringSetup& setup);
  std::vector<float> test_tried, test_right;
  std::vector<double> work;
};

// Scores one examinee on every main test into `out` (one entry per main test)
// and adds him to the sums (`marginal` may be null when not scoring by EAP).
// Throws std::invalid_argument for a group outside 1 .. ngroup: the reader of
// the master file refuses such records before they get here.
void SCRSUB(const ScoringSetup& setup, ExamineeData& ex, ScoringScratch& scratch,
            ScoringSums& sums, MarginalSums* marginal, std::span<TestScore> out);

// SCRSUB for up to kNewtonLanes examinees at once under ML or MAP (each with
// his own scratch and results), their Newton steps taken side by side
// (NEWTSC_lanes); every figure is SCRSUB's.  The sums are left to the
// caller.
void SCRSUB_lanes(const ScoringSetup& setup, std::span<ExamineeData> ex,
                  std::span<ScoringScratch> scratch, std::span<const std::span<TestScore>> out);

}  // namespace kvq::p3
