// A phase-3 run context over files in a fresh folder: a command file made
// from lines, the listing, and the run values of a small job that a test
// changes as it needs.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "common/text/stop.h"
#include "three/commands/run_context.h"

namespace kvq::testing {

class Phase3Run {
 public:
  Phase3Run() : cx(console) {
    p3::RUNPAR3& rp = cx.RUNPAR;
    rp.CMDUNIT = 5;
    rp.LISTUNIT = 57;
    rp.NTEST = rp.NMAIN = 1;
    rp.NTOTAL = 4;
    rp.NIDCHAR = 5;
    rp.NPARM = 2;
    rp.NGROUP = 1;
    rp.NFORM = 1;
    rp.TESTNAME = {"TEST0001"};
    rp.TESTLEN = {4};
    rp.P3FLAG = {0};
    rp.VARFLAG = {0};
    rp.GROUPNAME = {"GROUP001"};
    rp.PH3NAME = dir / "job.PH3";
    rp.CMDNAME = dir / "job.KVQ";
    rp.T03 = dir / "job.T03";
    rp.T94 = dir / "job.T94";
    rp.IFUNIT = 31;
    rp.IFNAME = dir / "job.PAR";
    rp.MFUNIT = 21;
    rp.CFUNIT = 22;
    cx.ws.create(500 * 1024, 100 * 1024);
  }

  // Writes the command file and connects it, the listing and the two
  // scratch files that the >SCORE reader may read.
  void open(const Lines& command) {
    std::string text;
    for (const auto& l : command) text += l + "\n";
    put_file(cx.RUNPAR.CMDNAME, text);
    cx.units.open_text(cx.RUNPAR.CMDUNIT, cx.RUNPAR.CMDNAME, common::How::Existing);
    cx.units.open_text(cx.RUNPAR.LISTUNIT, cx.RUNPAR.PH3NAME, common::How::OpenOrCreate);
    cx.units.set_listing(cx.RUNPAR.LISTUNIT);
    cx.units.open_records(p3::kT03, cx.RUNPAR.T03, common::How::OpenOrCreate);
    cx.units.open_records(p3::kT94, cx.RUNPAR.T94, common::How::OpenOrCreate);
  }

  Lines listing() {
    cx.units.text(cx.RUNPAR.LISTUNIT).flush();
    return split_lines(get_file(cx.RUNPAR.PH3NAME));
  }
  Lines console_lines() { return split_lines(console.str()); }

  // Runs `f` and returns the stop text, or "(no stop)".
  template <class F>
  std::string stop_of(F&& f) {
    try {
      f();
    } catch (const common::PhaseStop& s) {
      return s.text;
    }
    return "(no stop)";
  }

  TempDir dir;
  std::ostringstream console;
  p3::RunContext cx;
};

// True when `lines` holds `want` as a run of consecutive lines.
inline bool has_run(const Lines& lines, const Lines& want) {
  for (std::size_t i = 0; i + want.size() <= lines.size(); ++i) {
    bool all = true;
    for (std::size_t k = 0; k < want.size() && all; ++k) all = lines[i + k] == want[k];
    if (all) return true;
  }
  return false;
}

inline bool has_line(const Lines& lines, const std::string& want) { return has_run(lines, {want}); }

}  // namespace kvq::testing
