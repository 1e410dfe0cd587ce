// MAIN2: the phase-2 program's main routine.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace kvq::p2 {

// The whole of phase 2 (a stop throws PhaseStop).
void MAIN2(std::span<const std::string> args, std::ostream& console);

// MAIN2 with its ending: "NORMAL TERMINATION OF PHASE 2" and 0, or the stop
// text and 1.
int run_kvq2(std::span<const std::string> args, std::ostream& console);

}  // namespace kvq::p2
