// The numbers of a scanned command as its keyword table has them.
#pragma once

#include <span>
#include <string_view>

#include "common/text/command_keys.h"
#include "common/text/report.h"
#include "common/text/scanner.h"

namespace kvq::common {

// After a scan, for a reader that takes its numbers straight from the
// slots: every slot of a number keyword of `table` (an integer or a real)
// that the command gave text goes through number_in_slot, so the listing
// says the default is kept, or the word for infinity or NaN is refused.
// False when one was refused: the reader then stops as after a scan error.
// `nsub` holds the slot counts the scan laid out, one per entry of `table`.
bool numbers_in_slots(Report& out, std::span<const KeySpec> table, std::span<const int> nsub,
                      const ScanSlots& s);

// The values a >QUAD command gave under POInts and under WEIghts, its slots
// laid out by key_slots(keys::kQuad).  Every point needs its weight: a
// command whose two counts differ is refused with kQuadCountsRefusedLayout
// (the group, the two counts) and stops the phase.
struct QuadCounts {
  int points = 0, weights = 0;
};
QuadCounts quad_counts(const ScanSlots& s);
inline constexpr std::string_view kQuadCountsRefusedLayout =
    "(/,' ***** QUAD COMMAND FOR GROUP',I4,':',I4,' POINTS BUT',I4,' WEIGHTS *****')";

}  // namespace kvq::common
