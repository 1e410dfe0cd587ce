// DRIVE1: the phase-1 driver.
#pragma once

#include "run_context.h"

namespace kvq::p1 {

// So far: the blank-argument request, the run's file names, the console
// banner and the opening of the command file.
void DRIVE1(RunContext& cx);

}  // namespace kvq::p1
