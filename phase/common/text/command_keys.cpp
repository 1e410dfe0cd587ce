/*
 * Turns a keyword table into its slot counts, one per entry, in table order.
 */
#include "common/text/command_keys.h"

namespace kvq::common {

std::vector<int> key_slots(std::span<const KeySpec> t, const SlotCounts& c) {
  std::vector<int> n;
  n.reserve(t.size());
  for (const KeySpec& k : t) n.push_back(slot_count(k, c));
  return n;
}

}  // namespace kvq::common
