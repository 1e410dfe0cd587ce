// RDFORM3: one >FORMS command, the item list of one form of the
// information analysis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_context.h"

namespace kvq::p3 {

struct FormList {
  std::vector<std::int32_t> numbers;  // LEN item numbers, as given or looked up
  std::vector<std::string> names;     // LEN item names (8 characters)
  double pmn = 0.0, psd = 1.0;        // the form's prior
};

// Reads form `f` (from 1) of cx.SCORE.NFORM forms from the >FORMS command
// that must be the next command record of the command unit, checks its
// items against the >ITEMS lists, fills column f of cx.RUNPAR.FORMPOS
// (widened to f columns when narrower), raises `maxlen` to the form's length
// and lists the form.  Every fault stops the phase with "RUN ABORTED".
FormList RDFORM3(RunContext& cx, int f, std::int32_t& maxlen);

}  // namespace kvq::p3
