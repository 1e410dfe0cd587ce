// Rescaling: the linear transformation theta* = A theta + B of the ability
// scale of every main test, its constants, and what it does to scores, item
// parameters and the statistics; RESCPR lists the rescaled items and
// statistics and rewrites the item parameter file with the rescaled values.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "common/formats/item_param_file.h"
#include "three/commands/run_context.h"
#include "three/scoring/summary.h"

namespace kvq::p3 {

// The constants of the main tests (A scale, B location).
struct RescalingConstants {
  std::vector<double> scale, location;
};

// The user-supplied transformation (RSCTYPE 1): the constants are the
// >SCORE SCALE and LOCATION values.  Rescaling with respect to link items
// (RSCTYPE 2) is refused by the >SCORE reader and never gets here; any
// other type leaves the constants as they are.
void LINKRS(int rsctype, std::span<const double> scale, std::span<const double> location,
            RescalingConstants& c);

// The constants of rescaling by the sample (RSCTYPE 3) or latent (RSCTYPE 4
// with EAP scoring) distribution: A = SCALE/s, B = LOCATION - m A, with m
// and s the statistics of the groups combined (model 0, or no reference
// group) or of the reference group.  A test whose m or s is not defined, or
// whose s is not positive, keeps SCALE and LOCATION and gets a warning.
RescalingConstants rescaling_constants(const StatLines& lines, int rsctype, int method, int model,
                                       int reference, const ScoreStatistics& stats,
                                       std::span<const std::string> test_names,
                                       std::span<const double> scale,
                                       std::span<const double> location);

// A score and its standard error (or posterior S.D.) after rescaling; the
// no-score value 999.0 stays as it is in either field.
void rescale_score(float& theta, float& se, double a, double b);

// The twelve values of an item record after rescaling (intercept, slope,
// threshold and their standard errors; the loading, the asymptote and the
// sixth pair stay).
void rescale_item(std::array<double, common::kItemValueCount>& v, double a, double b);

// What RESCPR takes from the scoring step.
struct RescaleInputs {
  RescalingConstants constants;
  std::optional<ScoreStatistics> stats;    // none without a scoring pass
  int examinees = 0;                       // counted by the first pass
};

// Reads the item parameter file (cx.RUNPAR.IFUNIT), rescales the calibrated
// items of the main tests, lists them per main test with the means and
// S.D.s of their parameters and the rescaled score and latent statistics,
// and, unless the file was only read (disposition 1), writes it anew through
// a new file renamed over the old one.  Items without a calibration mark
// and the items of variant parts keep their values.  A file that does not
// fit its layout, or values that its fields cannot hold, stop the phase
// with a message naming the record; the old file then stays as it was.
void RESCPR(RunContext& cx, const RescaleInputs& in);

}  // namespace kvq::p3
