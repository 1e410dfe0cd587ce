// The head of every phase's run context: the units (files and console),
// the report lines over them, the workspace counts, the scanner's work and
// the command-file argument as given.
#pragma once

#include <ostream>
#include <string>

#include "common/text/scanner.h"
#include "common/files/unit_report.h"
#include "common/files/units.h"
#include "common/numerics/workspace.h"

namespace kvq::common {

struct RunHead {
  RunHead(std::ostream& console, WorkspacePhase phase, ScanBuild build)
      : units(console), out(units), ws(phase) {
    scan.build = build;
  }
  RunHead(const RunHead&) = delete;
  RunHead& operator=(const RunHead&) = delete;

  Units units;
  UnitReport out;
  Workspace ws;
  ScanWork scan;
  std::string argument;  // the command file argument as given
};

}  // namespace kvq::common
