// TINFPL: the test information curve of one test and form with its
// standard-error curve, as a printer plot (listing, console, test
// information file) and as one entry of the plot file kqxtotinfo_file.
//
// The plot file entry is seventeen records:
//   header  (' *TOTAL  ',A8,2X,A8,I8,T37,'-1 ',2F15.5)
//           1-9 " *TOTAL  ", 10-17 the test name, 20-27 "FORM:", 28-35 the
//           form number, 37-39 "-1 " (a phase-3 entry), 40-54 the mean and
//           55-69 the S.D. of the form's population, which rebuild the grid;
//   then the 64 information values and the 64 standard errors, (8F12.4)
//           each, eight records of eight values.
// A standard error that is not defined (no information at the point), or
// one too large for its field, is written as 0, as the calibration phase
// writes its curves; the plot leaves it out.
#pragma once

#include <array>
#include <span>
#include <string>

#include "common/files/units.h"
#include "three/scoring/statistics_output.h"

namespace kvq::p3 {

// The eight plot labels: "TEST:", the test name, "FORM:", (unused),
// "STANDARD", "INFOR-", "ERROR", "MATION".
std::array<std::string, 8> information_labels(const std::string& test_name);

// curve_a: the 64 standard errors (0 or below: not defined) drawn with "*"
// against the left scale up to a_top; curve_b: the 64 information values
// drawn with "+" against the right scale up to b_top.
void TINFPL(const StatLines& lines, common::OutUnit& totinfo, double xmn, double xsd,
            std::span<const double> curve_a, double a_top, std::span<const double> curve_b,
            double b_top, const std::array<std::string, 8>& labels, int form);

// The kqxtotinfo_file entry alone.
void write_totinfo_entry(common::OutUnit& totinfo, double xmn, double xsd,
                         std::span<const double> curve_a, std::span<const double> curve_b,
                         const std::array<std::string, 8>& labels, int form);

}  // namespace kvq::p3
