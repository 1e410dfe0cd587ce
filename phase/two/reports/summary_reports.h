// The two short reports after an item parameter table: the means and
// standard deviations of the calibrated items' parameters (per group under
// DIF, per power of the drift polynomial under DRIFT), and the DRIFT
// model's threshold of every item in every group.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "two/engine/calib.h"

namespace kvq::common {
class Report;
}

namespace kvq::p2 {

// Per place (group, or drift power + 1): mean, S.D., count and count - 1.
struct SummaryPlaces {
  std::vector<double> mean, sd;
  std::vector<int> count, count1;
};

// PRSUMM over the main items with a calibration mark.
SummaryPlaces PRSUMM(common::Report& out, const CalibProblem& pb);

// PRDRFT: the threshold of every marked main item in every group,
// b(g, i) = sum over k <= n_i of v(k, g) B(k, i), with B the threshold-scale
// drift coefficients (ngroup per item, as the parameter table leaves them)
// and v the groups' design values; 0 where the group did not take the item.
// Fills `adjusted` (ngroup per item) and prints the table.
void PRDRFT(common::Report& out, const CalibProblem& pb, std::span<const std::string> names,
            std::span<const double> coef, std::span<double> adjusted);

}  // namespace kvq::p2
