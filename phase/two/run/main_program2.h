// MAIN2: the phase-2 program's main routine.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>

namespace kvq::p2 {

struct RunContext;
struct Subtest;
using CycleRoutine = std::function<void(RunContext&, Subtest&)>;

// The whole of phase 2 (a stop throws PhaseStop).  `cycles`, when given,
// replaces the calibration cycles of every main test (tests of the set-up).
void MAIN2(std::span<const std::string> args, std::ostream& console,
           const CycleRoutine& cycles = {});

// MAIN2 with its ending: "NORMAL TERMINATION OF PHASE 2" and 0, or the stop
// text and 1.
int run_kvq2(std::span<const std::string> args, std::ostream& console,
             const CycleRoutine& cycles = {});

}  // namespace kvq::p2
