// The summary statistics of the score estimates after the first scoring
// pass (means, S.D.s, variances and correlations of the main tests, the
// root-mean-square error and the empirical reliability), for the groups
// combined (SUMSTC) and by group (SUMSTG); the marginal latent distributions
// of EAP scoring (MARGDC, MARGDG); and MOMNTS, which turns weighted raw
// moment sums into mean, S.D., skewness and kurtosis.
//
// A statistic that the sums do not define (a test on which no examinee was
// scored, a covariance over no common examinee, a distribution whose
// grouping correction exceeds its variance) is printed as an empty field
// after a warning and is not kept for the rescaling.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "three/scoring/eap_scoring.h"
#include "three/scoring/examinee.h"
#include "three/scoring/statistics_output.h"

namespace kvq::p3 {

struct Moments {
  double mean = 0.0, sd = 0.0, skewness = 0.0, kurtosis = 0.0;
};

// From s1..s4, the weighted sums of x, x^2, x^3, x^4, and w, the sum of the
// weights: mean, S.D. (0 for a negative variance), skewness and excess
// kurtosis (both 0 for a variance below 0.001, the kurtosis also when the
// fourth central moment is not positive).  A weight sum of 0 or below gives
// all four 0.
Moments MOMNTS(double s1, double s2, double s3, double s4, double w);

// What the rescaling takes from the statistics: mean and S.D. per main test
// of the score estimates (index t, 0-based) and of the latent distribution
// (index nt + t), for the groups combined; by group, test t of group g (both
// 0-based) at g nt + t, the latent ones after all score ones (nt ngroup +
// g nt + t).  Empty while not computed or not defined.
struct ScoreStatistics {
  ScoreStatistics() = default;
  ScoreStatistics(int nt, int ngroup);
  int nt = 0, ngroup = 1;
  std::vector<std::optional<double>> mean, sd, group_mean, group_sd;

  std::optional<double> score_mean(int t, int g = 0) const;  // g 0: combined; else 1-based group
  std::optional<double> score_sd(int t, int g = 0) const;
  std::optional<double> latent_mean(int t, int g = 0) const;
  std::optional<double> latent_sd(int t, int g = 0) const;
};

struct SummarySetup {
  std::span<const std::string> test_names;   // the main tests, 8 characters each
  std::span<const std::string> group_names;  // 8 characters each
  int ngroup = 1;
  Method method = Method::EAP;
  int forms = 1;          // forms of the interface file
  bool moments = false;   // >SCORE MOMENTS: skewness and kurtosis
  int reference = 1;      // the reference group (0: none)
};

// The statistics of the groups combined, from the combined sums; the means
// and S.D.s go to stats.mean/sd (score part).  Correlations and the means
// block also go to the test information file.
void SUMSTC(const StatLines& lines, const SummarySetup& setup, const ScoringSums& sums,
            ScoreStatistics& stats);

// The same for every group from its own sums; stats.group_mean/group_sd.
void SUMSTG(const StatLines& lines, const SummarySetup& setup, const ScoringSums& sums,
            ScoreStatistics& stats);

// The marginal latent distribution of every main test for all examinees,
// on the points of the first group.  When the groups of a test do not share
// their points the combined sums do not belong to one grid: the test gets a
// warning and no distribution.  The mean and S.D. are kept (latent part of
// stats.mean/sd) when there is one group or no reference group.
void MARGDC(const StatLines& lines, const SummarySetup& setup, const EapTables& tab,
            const MarginalSums& sums, ScoreStatistics& stats);

// The same per main test and group, on the group's points.
void MARGDG(const StatLines& lines, const SummarySetup& setup, const EapTables& tab,
            const MarginalSums& sums, ScoreStatistics& stats);

// The mean and S.D. of a discrete distribution on equally spaced points,
// with the correction h^2/12 for grouping (h the spacing): the S.D. is not
// defined when the weights sum to 0 or the correction exceeds the variance.
struct LatentSummary {
  std::optional<Moments> moments;  // mean, skewness and kurtosis by MOMNTS
  std::optional<double> sd;        // corrected for grouping
  std::vector<double> weights;     // normalised (as given when the sum is 0)
};
LatentSummary latent_summary(std::span<const double> x, std::span<const double> m);

}  // namespace kvq::p3
