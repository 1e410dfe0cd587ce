// The calibration cycles of one main test on the engine of calib.h: the
// subtest's values into a CalibProblem, the cycles with their listing, the
// estimates back into the subtest, the item estimate records (.T14) and the
// latent-distribution records (.T03, .T94), and the steps after the cycles.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "two/engine/calib.h"
#include "two/run/subtest_setup.h"

namespace kvq::p2 {

// The layout of the penalised -2 log L under a Newton pass's -2 log L, its
// last figure in the same column: F13.4 while the value fits with a blank
// before it, fewer decimals beyond, a wider field when one decimal does not
// fit (a prior S.D. near 0, which >PRIORS allows, makes the prior's term run
// to many millions).  The same rule for its line at the adjusted estimates.
common::LayoutText penalised_line_layout(double v);
common::LayoutText adjusted_penalised_layout(double v);

// Writes the lines of the cycles to the listing and the console as the
// engine reports its steps, keeps the workspace count of the cycles' blocks
// and rewrites the item estimate records after every M-step and Newton step.
class CycleListing : public CalibObserver {
 public:
  // `counter`: the numerical next-free counter the cycles' blocks start at.
  CycleListing(RunContext& cx, Subtest& st, const CalibOptions& opt, std::int32_t counter);
  void on_cycle(const CycleRecord& rec, const CalibProblem& pb) override;
  // The .T14 records of the problem's last item estimate records.
  void write_item_records(const CalibProblem& pb);
  // The blocks of one M-step (taken at the same place every cycle).
  void mstep_blocks();
  // The slope without a finite maximum that the cycles' note named, where
  // no note on the standard errors named it yet; empty if none.
  std::string runaway_slope_unnamed() const { return runaway_named_ ? std::string() : runaway_slope_; }

 private:
  void take(std::int32_t kind, std::int64_t n, std::int32_t& next);
  void newton_blocks();
  void latent_tables(const CycleRecord& rec, const CalibProblem& pb);
  void prior_lines(const CycleRecord& rec, const CalibProblem& pb);
  void note_lines(const CycleRecord& rec);
  void histograms_note(const CycleRecord& rec, int ngroup);
  void asymptotes_note(const CycleRecord& rec);
  void unsettled_note(const CycleRecord& rec, const CalibProblem& pb);
  void trace(const CycleRecord& rec, const CalibProblem& pb);
  void estep_table(const CalibProblem& pb);
  void log_tables(const CalibProblem& pb);
  void acceleration_factors(const CalibProblem& pb);

  RunContext& cx_;
  Subtest& st_;
  const CalibOptions& opt_;
  std::int32_t saved_ = 0;  // after the set-up blocks: where MSTEP's and NWTSTP's start
  bool mstep_counted_ = false;
  // The slope without a finite maximum that the cycles' note named (the
  // item's name and "SLOPE"), for the standard errors' note; empty if none.
  std::string runaway_slope_;
  bool runaway_named_ = false;  // the note of the observed information named it
};

// One main test's calibration as it stands after the cycles, for the final
// steps.  The final reports (parameter tables, item fit, summaries, DIF and
// DRIFT reports, fit plots) call the steps below at their places.
struct AfterCycles {
  RunContext& cx;
  Subtest& st;
  CalibOptions& opt;
  CalibProblem& pb;
  CycleListing& listing;
  CalibSummary summary;
  // The numerical next-free counter handed to the cycles: the blocks of the
  // final steps are taken from fresh copies of it.
  std::int32_t counter = 0;
  // The S.E.s of every group's latent mean and S.D. and the flag of a group
  // whose S.E. of the mean could not be determined (the item fit fills them;
  // zero and false until then).
  std::vector<double> mean_se{}, sd_se{};
  std::vector<bool> no_mean_se{};
  // Per group, whether the run holds its mean and its S.D. (their S.E.s
  // are 0 for that; the latent report says so): the reference group's
  // both, where it sets the scale; every group's mean under DIF, where
  // nothing else places the groups; the S.D. that newton_held_sd names.
  std::vector<bool> held_mean{}, held_sd{};
  // The points and prior weights of every group (nqpt x ngroup) saved right
  // after the final adjustment: the final latent report reads these.
  std::vector<double> saved_points{}, saved_weights{};
  // The Rasch scaling applied by the final reports, if any.
  std::optional<RaschScale> rasch{};

  // The Rasch conventions (RAS under one group or several groups).
  // The final report of the groups' latent distributions with their .T03,
  // .T94 and posterior-distribution-file records.
  void latent_report();
  // The calibration of the variant items that follow the main test (nothing
  // when there are none): its heading, the table of the items' starting
  // values (DIA + PRI of 3 or more) and the calibration itself.
  void variant_calibration();
  // The report of the variant items' latent distributions and their
  // records, after their final parameter table.
  void variant_latent_report();
  // The threshold S.E.s in the first group, for the item parameter file.
  void threshold_errors();
  // The estimates into the subtest's arrays.
  void write_back();
};

// The engine's options and problem from the run and the subtest (the
// problem takes the subtest's responses over).
CalibOptions calib_options(const RunContext& cx, const Subtest& st);
CalibProblem calib_problem(const RunContext& cx, Subtest& st);

}  // namespace kvq::p2
