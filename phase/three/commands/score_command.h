// RDSCOR: the >SCORE command of phase 3, the domain file it names, the
// calibration's number of points and latent means it may take, and the
// report of the scoring parameters.
#pragma once

#include "run_context.h"

namespace kvq::p3 {

// Finds >SCORE past every earlier command of the command unit, reads it into
// cx.SCORE and prints the scoring parameters report to the listing and the
// console.  When the command is missing or does not scan, cx.SCORE.read
// stays false after the message.  Coded values out of range, RSCTYPE 2, a
// calibration prior that the calibration did not leave, a missing or bad
// domain file, and, for EAP scoring, a point count above 150 or unequal
// point counts under a prior shared by all tests stop the phase; an EAP
// point count below 2 is replaced by 10 with a note.  Needs NMAIN test names in cx.RUNPAR.TESTNAME.
void RDSCOR(RunContext& cx);

}  // namespace kvq::p3
