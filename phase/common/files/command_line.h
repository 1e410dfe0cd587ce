// The command line of the phase programs 2 and 3, and the plot files that
// lie beside the command file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/files/units.h"

namespace kvq::common {

struct PhaseCommandLine {
  std::string argument;   // argument 1, as given
  std::int32_t CHAR = 0;  // as read; 0 when absent
  std::int32_t NUM = 0;
};

// Arguments 2 and 3, in either order, "CHAR=n" and "NUM=n" (case-sensitive;
// the word must go on with "="; the number is read in free form).  A word
// without "=", or a number that does not read, prints the usage lines to the
// console and stops without a stop text.  `args` excludes the program name.
// With `require_equals` false (phase 1) the character after the word is
// passed over unread, so "CHAR:500" is 500.
PhaseCommandLine read_phase_command_line(std::span<const std::string> args, ConsoleOut& console,
                                         bool require_equals = true);

// The workspace sizes in 4-byte locations, max(NUM, 500) x 1024 and
// max(CHAR, 100) x 1024, computed in 64 bits; false when either passes the
// 32-bit counters of the allocators (the caller reports it as memory that
// cannot be had).
bool phase_workspace_sizes(const PhaseCommandLine& cl, std::int32_t& numsize,
                           std::int32_t& charsize);

// The folder part of the command file argument (up to and including its last
// "\" or "/"; empty without one), under which the plot files lie.
std::string plot_folder(std::string_view argument);

}  // namespace kvq::common
