// Stopping a phase.  Below `main` nothing exits: a stop throws PhaseStop,
// `main` catches it once, shows its text on the console and returns 1, so a
// test can run a phase (or two) inside one process.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kvq::common {

class PhaseStop : public std::runtime_error {
 public:
  // `text` is the stop text shown on the console; empty for a stop without one.
  explicit PhaseStop(std::string_view text)
      : std::runtime_error(std::string(text)), text(text) {}
  std::string text;
};

[[noreturn]] inline void stop_phase(std::string_view text) { throw PhaseStop(text); }

}  // namespace kvq::common
