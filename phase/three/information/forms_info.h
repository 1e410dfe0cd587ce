// FORMDF: the forms of the information analysis and the per-form copies of
// the item covariance records that the analysis reads.
//
// The covariance records come from the saved item covariance file when the
// job names one (>SAVE COVARIANCE), else from the calibration's scratch file
// .T97.  Each is matched to its item by the item number, position by
// position, so an item without a record shifts nothing.  The copies, one per
// form the item belongs to, each tagged with the form and the main-test
// number, go to the scratch file .T97 (unit 97); the user's saved file is
// only read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/formats/cov_record.h"
#include "three/information/information.h"
#include "three/commands/run_context.h"

namespace kvq::p3 {

// One item covariance record: item number, item name, subtest name, slope,
// threshold, lower asymptote, the packed covariances of the three, and the
// variant flag; a per-form copy adds the form and main-test numbers.
//   (I4,1X,A8,A8,5F12.6,/,17X,4F12.6,2X,I1)          as phase 2 writes it
//   (I4,1X,A8,A8,5F12.6,/,17X,4F12.6,2X,I1,2I6)     a per-form copy (phase 3's scratch)
struct CovRecord {
  std::int32_t number = 0;
  std::string name, test;  // 8 characters each
  double a = 0.0, b = 0.0, c = 0.0;
  ItemCovariance cov{};
  std::int32_t variant = 0;
  std::int32_t form = 0, main_test = 0;
};

inline constexpr std::string_view kCovLayout = common::kCovLayout;
inline constexpr std::string_view kFormCovLayout = common::kFormCovLayout;

// Reads the next record from `unit` through `layout` (one of the two
// above); false at the end of the file.  A record that does not fit stops
// the phase naming the file.
bool read_cov_record(RunContext& cx, int unit, common::LayoutText layout, int& record, CovRecord& r);
void write_cov_record(RunContext& cx, int unit, const CovRecord& r);

// The populations of the forms (>FORMS PMN and PSD; 0 and 1 for the forms of
// phase 1).
struct FormPopulations {
  std::vector<double> mean, sd;
};

// Lists the forms (phase 1's, or reads the >FORMS commands with RDFORM3),
// reads the covariance records, and writes the per-form copies to unit 97.
// Records of an item that has no position left in the job are passed over
// with a warning.
FormPopulations FORMDF(RunContext& cx);

}  // namespace kvq::p3
