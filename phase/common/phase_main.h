// The frame of a phase program's main: run the phase, then show its normal
// termination text, or the text of the stop that ended it.
#pragma once

#include <functional>
#include <ostream>
#include <string_view>

namespace kvq::common {

// Runs `body`; returns the exit status: 0 after the normal termination text,
// 1 after a stop (its text shown when it has one).  Texts go to `console`.
int run_phase(std::ostream& console, std::string_view normal_text,
              const std::function<void()>& body);

}  // namespace kvq::common
