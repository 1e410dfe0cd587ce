// PRFIT: the expected-frequencies file of a main test after its
// calibration.  For every group and main item the group takes, at every
// quadrature point: the examinees' expected numbers tried and right (each
// examinee spread over the points by his posterior), their proportion and
// its S.E., beside the model's proportion correct.
#pragma once

#include <span>
#include <vector>
#include <string>

#include "common/files/units.h"
#include "two/engine/calib.h"

namespace kvq::p2 {

struct ExpectedTables {
  std::vector<double> tried, right, resid, p, q;  // nqpt x nitt x ngroup
};

// The tables (main items only) from the problem's final parameters, log
// tables, points and weights and its examinees.
ExpectedTables expected_tables(const CalibProblem& pb, const CalibOptions& opt);

// Writes the tables' rows for every group and main item the group takes.
void PRFIT(common::OutUnit& exp, const CalibProblem& pb, const CalibOptions& opt,
           std::span<const std::string> item_names);

}  // namespace kvq::p2
