// The DIF report: the groups' thresholds put on the reference group's
// scale, printed as adjusted thresholds and as differences from the
// reference group in panelled tables, and written to the DIF parameter file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/files/units.h"
#include "two/engine/calib.h"

namespace kvq::common {
class Report;
}

namespace kvq::p2 {

// DIFOUT.  `b` and `se` hold the main items' thresholds and their S.E.s,
// ngroup per item, as the final parameter table left them; `b` and the
// groups' points pb.X are shifted by each group's adjustment.  `ref` is the
// reference group (1-based); `method` the ADJ value: 0 weighted means of
// the thresholds, 1 plain and 2 weighted means of the differences from the
// reference group.  `dif` is the DIF parameter file, or null.
void DIFOUT(common::Report& out, common::OutUnit* dif, CalibProblem& pb, int method, int ref,
            std::span<const std::string> names, std::string_view subtest, std::span<double> b,
            std::span<const double> se);

// Panels side by side: of the adjusted thresholds (ngroup columns) and of
// the differences (ngroup - 1 columns), by the number of main items.
int threshold_panels(int ngroup, int nitem);
int difference_panels(int ngroup, int nitem);

}  // namespace kvq::p2
