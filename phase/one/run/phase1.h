// PHASE1: the body of phase 1, between the driver's >LENGTH and its
// interface file.
#pragma once

#include "one/commands/run_context.h"

namespace kvq::p1 {

void PHASE1(RunContext& cx);

}  // namespace kvq::p1
