/*
 * Compares a phase's keyword table with a record's own, and looks up the limits a keyword's value
 * must keep.
 */
#include "model/phase_keys.h"

#include <cmath>
#include <stdexcept>

namespace kvq::model {

std::string KeptBeyond(std::span<const common::KeySpec> phase, std::string_view table) {
  std::string kept;
  for (const common::KeySpec& k : phase) {
    bool listed = false;
    // Names start four characters apart; testing at + 3 accepts a last name without its blank, as
    // in "AAA BBB" (size 7, at = 4).
    for (std::size_t at = 0; at + 3 <= table.size(); at += 4) {
      if (table.substr(at, 3) == k.name) listed = true;
    }
    if (!listed) kept.append(k.name).push_back(' ');
  }
  return kept;
}

KeyRange PhaseRange(std::span<const common::KeySpec> phase, std::string_view name) {
  const int at = common::key_index(phase, name);
  if (at == 0) throw std::logic_error("no such keyword in the phase table");
  const common::KeySpec& k = phase[static_cast<std::size_t>(at - 1)];
  auto open = [](double b, double inf) { return std::isnan(b) ? inf : b; };
  return {open(k.lo, -common::kNoBound), open(k.hi, common::kNoBound)};
}

}  // namespace kvq::model
