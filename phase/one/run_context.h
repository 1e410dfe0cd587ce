// The run context of phase 1: the shared run-state records, the units, the
// report sink and the workspace of one run.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "common/unit_report.h"
#include "common/units.h"
#include "common/workspace.h"

namespace kvq::p1 {

// Units of the run.
struct FILUNT {
  std::int32_t CMDUNIT = 5;
  std::int32_t LISTUNIT = 55;
};

// File names of the run.
struct FILNAM {
  std::string CMDNAME;
  std::string PH1NAME, PH2NAME, PH3NAME;
  std::array<std::string, 11> scratch;  // .T02 ... .T99
};

struct RunContext {
  explicit RunContext(std::ostream& console) : units(console), out(units) {}

  common::Units units;
  common::UnitReport out;
  common::Workspace ws{common::WorkspacePhase::One};
  std::string argument;  // the command file argument (at most 128 characters)
  p1::FILUNT FILUNT;
  p1::FILNAM FILNAM;
};

}  // namespace kvq::p1
