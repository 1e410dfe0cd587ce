// The run frame of phase 3: the program's main routine, the driver, the opening and closing of the units, the banner and
// the date line.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "phase_body.h"
#include "three/commands/run_context.h"

namespace kvq::p3 {

// DRIVE3: the interface file stem.T99 (a missing one stops with " Job
// aborted."), the units, the banner, the body, then, for a complete body,
// the workspace-use lines, the clean-up and the date line.  A body that
// refused the run stops the phase without them.
void DRIVE3(RunContext& cx, LaterSteps& later);

// Reads the six records of the interface file on unit 99 into cx.RUNPAR
// and takes the workspace counters, the high-water marks and the name
// blocks.  NIDCHAR above 30, or subtest lengths that do not add up to
// NTOTAL, stop the phase.
void read_interface(RunContext& cx);

void OPENF3(RunContext& cx);
void CLOSF3(RunContext& cx);
void BANNR3(RunContext& cx);
void DATTIM3(RunContext& cx);

// The whole of phase 3 (a stop throws PhaseStop).
void MAIN3(std::span<const std::string> args, std::ostream& console, LaterSteps& later);

// MAIN3 with its ending: "NORMAL TERMINATION OF PHASE 3" and 0, or the stop
// text and 1.
int run_kvq3(std::span<const std::string> args, std::ostream& console, LaterSteps& later);

}  // namespace kvq::p3
