// A command's records read with the phases' own scanner, as the phase that
// reads the command reads them: what the scanner refuses there, the model
// refuses with the scanner's words, and what it only warns about, the model
// shows the same way.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/text/command_keys.h"
#include "common/text/scanner.h"

namespace kvq::model {

struct PhaseScan {
  // The phase reads the command and goes on (its reader may still refuse a
  // value; the record's own checks say so).
  bool read = true;
  // The scanner ran out of records before the command's ";" (the model says
  // that itself: the statement runs into the next command).
  bool unended = false;
  // A keyword was given more values or labels than it has slots (phase 1's
  // >ITEMS and >TEST: more items than the list holds).
  bool overflow = false;
  // The scanner's error and warning lines, as the listing shows them
  // (without the echo of the command's records).
  std::vector<std::string> messages;
  common::ScanSlots slots = common::ScanSlots(0);
};

// Scans `records` (the command's record first, each cut at column 80) with
// the keyword table and the slot counts the phase's reader uses: phase 1's
// and phase 3's keyword scanner (SCAN) or the single-character one of
// phases 2 and 3 (SCANA, `chars`). `strict`: a keyword given more values than
// it has slots is refused (phase 1's >ITEMS and >TEST).
PhaseScan ScanAsPhase(const std::vector<std::string>& records,
                      std::span<const common::KeySpec> table, const common::SlotCounts& counts,
                      common::ScanBuild build, bool chars, bool strict = false);

}  // namespace kvq::model
