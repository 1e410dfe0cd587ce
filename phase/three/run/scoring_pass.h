// The scoring pass of phase 3: the EAP priors and tables as a run step, the
// hardest and easiest items with their listing, and the scoring driver with
// its score listing, case scale-score file, plot score file and the second
// (rescaled) pass over the scratch file.
#pragma once

#include <cstdint>
#include <optional>

#include "three/scoring/eap_scoring.h"
#include "three/scoring/examinee.h"
#include "three/information/rescale.h"
#include "three/commands/run_context.h"

namespace kvq::p3 {

// The EAP set-up of a run: the prior of every main test and group by IDIST
// (>QUAD commands, the calibration's distributions from .T03/.T94, the
// rectangular or the normal prior), each printed under its heading, then the
// log-probability tables of the scored items.
EapTables run_eapset(RunContext& cx);

// The hardest and easiest item of every main test, listed when DIA is 1 or
// more.
HardestEasiest run_hardez(RunContext& cx);

// The scoring driver.  `eap` is needed for EAP scoring, `he` for ML.  Every
// examinee of the examinee file (the master file, or the calibration file
// with CSA) up to the cap (common/examinee_cap.h) is scored, those after it
// neither scored nor counted but said in a warning; an examinee whose group
// on some test is outside 1 .. NGROUP is refused and counted in a warning.  Fills `out` with the
// rescaling constants, the statistics and the number of examinees scored.
//
// Examinees are scored in chunks on up to `threads` threads (0: as many as
// the machine has); every line, file and sum comes out in examinee order and
// with the figures of one thread.
void SCORE3(RunContext& cx, const EapTables* eap, const HardestEasiest* he, RescaleInputs& out,
            unsigned threads = 0);

}  // namespace kvq::p3
