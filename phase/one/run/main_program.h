// MAIN1: the phase-1 program's main routine.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "common/files/command_line.h"
#include "common/files/units.h"

namespace kvq::p1 {

// Arguments 2 and 3 as phase 1 reads them: in either order, "CHAR=n" and
// "NUM=n" (case-sensitive; the character after the word is passed over; the
// number is read in free form).  A number that does not read prints the
// usage lines to the console and stops without a stop text.  `args` excludes
// the program name.
common::PhaseCommandLine read_command_line(std::span<const std::string> args,
                                           common::ConsoleOut& console);

// The whole of phase 1 (a stop throws PhaseStop).
void MAIN1(std::span<const std::string> args, std::ostream& console);

// MAIN1 with its ending: "NORMAL TERMINATION OF PHASE 1" and 0, or the stop
// text and 1.
int run_kvq1(std::span<const std::string> args, std::ostream& console);

}  // namespace kvq::p1
