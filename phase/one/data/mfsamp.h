// MFSAMP: the master data file's header checked against the run, and the
// calibration data file drawn from it as a reproducible random sample.
#pragma once

#include "data_pass.h"
#include "one/commands/run_context.h"

namespace kvq::p1 {

// Checks the master file (its header against NTEST, NID and the subtest
// lengths; an existing file's examinee records against the run's layout),
// counts an existing file's examinees when the count is not known, and
// writes the sample of RUNPAR.NSAMPLE examinees to the calibration unit,
// advancing RUNPAR.ISEED.  When the sample takes every examinee the master
// file serves as the calibration file (FILUNT.CFUNIT becomes the master
// unit), unless >SAVE names the calibration file: that file is then written
// as a full copy.  A subject count that disagrees with the file becomes -1.
// No more examinees than the cap (common/examinee_cap.h) are counted, drawn
// from or copied; a warning says how many more the file holds.
void MFSAMP(RunContext& cx, const ItemDesign& design);

}  // namespace kvq::p1
