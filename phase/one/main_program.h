// MAIN1: the phase-1 program's main routine.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "common/units.h"

namespace kvq::p1 {

struct CommandLine {
  std::string argument;   // argument 1, as given
  std::int32_t CHAR = 0;  // as read; 0 when absent
  std::int32_t NUM = 0;
};

// Arguments 2 and 3, in either order, "CHAR=n" and "NUM=n" (case-sensitive;
// the character after the word is passed over; the number is read in free
// form).  A number that does not read prints the usage lines to the console
// and stops without a stop text.  `args` excludes the program name.
CommandLine read_command_line(std::span<const std::string> args, common::ConsoleOut& console);

// The workspace sizes in 4-byte locations: max(NUM, 500) x 1024 and
// max(CHAR, 100) x 1024, in 64 bits (MAIN1 refuses what passes 32 bits).
struct WorkspaceSizes {
  std::int64_t NUMSIZE;
  std::int64_t CHARSIZE;
};
WorkspaceSizes workspace_sizes(const CommandLine& cl);

// The whole of phase 1 (a stop throws PhaseStop).
void MAIN1(std::span<const std::string> args, std::ostream& console);

// MAIN1 with its ending: "NORMAL TERMINATION OF PHASE 1" and 0, or the stop
// text and 1.
int run_kvq1(std::span<const std::string> args, std::ostream& console);

}  // namespace kvq::p1
