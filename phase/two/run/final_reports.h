// The final steps of a main test's calibration, after its cycles, in their
// order: the expected-frequencies file, the item fit, the Rasch conventions,
// the final item parameter table with its records, the fit note, the
// parameter summary, the DIF or DRIFT report, the latent distributions, the
// fit plots, the calibration of the variant items with their table, and the
// threshold S.E.s for the item parameter file.
#pragma once

#include <optional>

#include "two/engine/calib.h"
#include "two/run/subtest_cycles.h"

namespace kvq::p2 {

void final_reports(AfterCycles& ac);

// The item parameter table and summary at the start of an EM or Newton
// cycle (DIA + PRI of 1 or more): the plain layout, the plot records once
// standard errors exist, no covariance records.
void cycle_parameter_table(RunContext& cx, Subtest& st, const CalibProblem& pb, bool standard_errors);

// The item parameter table of the variant items (of the whole test under
// external posteriors) with their starting values, as their calibration
// begins (DIA + PRI of 3 or more): printed only, no records.
void variant_start_table(RunContext& cx, const Subtest& st, const CalibProblem& pb, const CalibOptions& opt);

// The Rasch conventions over the calibrated main items with a positive
// slope: GM their geometric mean slope, MB their mean threshold.  Nothing
// when no such item exists.
std::optional<RaschScale> rasch_scale(const CalibProblem& pb);

}  // namespace kvq::p2
