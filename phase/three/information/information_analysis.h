// INFO3: the information analysis over the per-form covariance records that
// FORMDF left on the scratch unit 97.  A block is the run of records of one
// form and one test (with user forms, a variant item continues its form's
// block).
//
// Pass 1 prints, with INFO 2, one table of item information statistics per
// block; pass 2 forms each block's test information on the 64 points of its
// curve, its maximum and, with population indices, its average information
// and reliability index, and draws the curve with TINFPL (the listing, the
// console, the test information file and kqxtotinfo_file).  With the common
// scale every curve is drawn after pass 2 against the largest maximum.
//
// A block without any information gives a warning and an entry of zeros in
// kqxtotinfo_file instead of a curve; undefined values (a standard error at
// a point without information, a reliability over no information) are empty
// fields in the listing and 0 in the plot file.
#pragma once

#include "three/information/forms_info.h"
#include "three/commands/run_context.h"

namespace kvq::p3 {

void INFO3(RunContext& cx, const FormPopulations& forms);

}  // namespace kvq::p3
