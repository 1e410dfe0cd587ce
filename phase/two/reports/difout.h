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

// One item's lines of the DIF parameter file: the subtest's and the item's
// names and one value per column (A8,2X,A8,2X,F10.5...), then, when `se` is
// not empty, the S.E.s in the same columns (20X,F10.5...).  A column whose
// `shown` flag is 0 (a group that did not take the item) is left blank; all
// are shown when `shown` is empty.
void dif_item_lines(common::OutUnit& f, std::string_view subtest, std::string_view item,
                    std::span<const double> v, std::span<const double> se,
                    std::span<const char> shown);

// Panels side by side: of the adjusted thresholds (ngroup columns) and of
// the differences (ngroup - 1 columns), by the number of main items.
int threshold_panels(int ngroup, int nitem);
int difference_panels(int ngroup, int nitem);

}  // namespace kvq::p2
