// FITPLT: printer plots of the observed proportions correct in the ability
// intervals of the item fit against the fitted item curve with a band of
// two standard errors (items whose fit probability is at most PLO), and the
// blocks of the item curve plot file for every main item.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/files/units.h"
#include "two/engine/calib.h"
#include "two/reports/item_fit.h"

namespace kvq::common {
class Report;
}

namespace kvq::p2 {

struct FitPlotOptions {
  float plot = 0.0f;      // PLO
  bool group_plots = false;  // GRO (on for DIF and DRIFT)
  Metric metric = Metric::Logistic;
  std::string_view subtest;
};

void FITPLT(common::Report& out, common::OutUnit& icc, const CalibProblem& pb, const FitResult& fr,
            const FitPlotOptions& opt, std::span<const std::string> item_names,
            std::span<const std::string> group_names);

}  // namespace kvq::p2
