// What the scoring driver does between its two passes: the summary
// statistics and marginal latent distributions of the first pass, and the
// rescaling constants with their report.
#pragma once

#include "three/scoring/eap_scoring.h"
#include "three/scoring/examinee.h"
#include "three/information/rescale.h"
#include "three/commands/run_context.h"
#include "three/scoring/summary.h"

namespace kvq::p3 {

// SUMSTC when there is one group or no reference group, SUMSTG when there
// are several groups; with EAP scoring MARGDC, and MARGDG when the model has
// several groups (`tab` and `marginal` are needed then).  Report lines go to
// the listing and the console, the score statistics also to the test
// information file when the job names it.
ScoreStatistics report_score_statistics(RunContext& cx, const ScoringSums& sums,
                                        const EapTables* tab, const MarginalSums* marginal);

// The rescaling constants of every main test for RSCTYPE 1 (LINKRS), 3 or 4
// (from `stats`), under the report header of the type, one line per main
// test with its scale and location.  RSCTYPE 0 gives SCALE and LOCATION
// without a report.
RescalingConstants report_rescaling(RunContext& cx, const ScoreStatistics& stats);

}  // namespace kvq::p3
