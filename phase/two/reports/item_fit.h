// ITMFIT: the item fit statistics of a main test after its cycles.  Every
// examinee is placed in an ability interval by his posterior mean (EAP);
// the observed tried and right counts of every item in every interval and
// group are set against the counts expected at the interval's average
// ability, giving a likelihood-ratio chi-square per item (and per item and
// group).  The same pass gives every group's EAP mean and S.D., the S.E.s
// of the group's latent mean and S.D., and the case posterior file records.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/units.h"
#include "two/engine/calib.h"
#include "two/reports/fit_stats.h"

namespace kvq::common {
class Report;
}

namespace kvq::p2 {

struct FitOptions {
  int nchi = 9;         // CHI (2): intervals
  int chi_items = 20;   // CHI (1): the interval report needs this many items
  int diag = 0;         // DIA
  bool empirical = false;  // EMP still on after the cycles
  bool gro = false;        // GRO: group plots and group chi-squares
  int ref = 1;             // REF
  // The reference group's histogram was estimated too (fixed items hold
  // the scale): its mean and S.D. take S.E.s as the other groups'.
  bool reference_estimated = false;
  bool case_weights = false;
  Metric metric = Metric::Logistic;
  OmitScoring omit = OmitScoring::Wrong;
  int nalt = 5;
  common::OutUnit* pos = nullptr;  // the case posterior file (POS saved), or null
  std::string_view subtest;
  int threads = 1;  // threads of the examinee pass (no result depends on them)
};

// The average theta of an interval that no examinee reached.
inline constexpr double kEmptyInterval = -999.0;

struct FitResult {
  int nchi = 0, nfg = 0, nmain = 0, ngroup = 0;
  bool ran = false;  // false: the trimmed range collapsed, nothing was computed
  std::vector<FitValue> item;   // nitt + 1: per item, totals at nitt
  std::vector<FitValue> group;  // nmain x ngroup, group fastest
  std::vector<double> bounds;   // nchi
  std::vector<double> weight, theta;  // nchi x nfg: interval weights, rescaled average thetas
  std::vector<double> n, r, e;        // nchi x nmain x ngroup (interval fastest)
  std::vector<double> cn, cr;         // nchi x nmain: summed over the groups (model 1)
  std::vector<double> mean, sd;       // nfg: the EAPs' mean and S.D.
  std::vector<double> mean_se, sd_se; // nfg
  std::vector<bool> insufficient;     // nfg: the S.E. of the mean could not be determined

  std::size_t cell(int j, int i, int g) const {
    return static_cast<std::size_t>(j) +
           static_cast<std::size_t>(nchi) * (static_cast<std::size_t>(i) + static_cast<std::size_t>(nmain) * g);
  }
  // Interval j's average theta, tried and right of item i in fit slot s
  // (a group, or the combined slot ngroup).
  double slot_theta(int j, int s) const { return theta[static_cast<std::size_t>(j + nchi * s)]; }
  double slot_tried(int j, int i, int s) const {
    return s < ngroup ? n[cell(j, i, s)] : cn[static_cast<std::size_t>(j + nchi * i)];
  }
  double slot_right(int j, int i, int s) const {
    return s < ngroup ? r[cell(j, i, s)] : cr[static_cast<std::size_t>(j + nchi * i)];
  }
};

// `ids`: every examinee's identification characters (for the case
// posterior file).  The points, weights and expected counts are those the
// problem holds after the final adjustment of the latent scale.
FitResult ITMFIT(common::Report& out, const CalibProblem& pb, const FitOptions& opt,
                 std::span<const std::string> ids, std::span<const std::string> item_names,
                 std::span<const std::string> group_names);

}  // namespace kvq::p2
