/*
 * Begins a phase-1 run from its command-file argument: forms the run's file names, shows the
 * banner and opens the command file. The results go into the shared RunContext, whose workspace
 * positions the caller must have set beforehand.
 */
#include "driver.h"

#include "common/openfl.h"
#include "common/run_names.h"
#include "common/stop.h"

namespace kvq::p1 {

using namespace common;

void DRIVE1(RunContext& cx) {
  const std::string stem = command_stem(cx.argument);
  if (stem.empty()) {
    static const Layout ask(
        "(/,/,8X,'  PLEASE TYPE THE COMMAND FILE NAME (WITHOUT EXTENSION)',/,/,"
        "13X,'    AFTER THE KAVRO-QX COMMAND.          ',/,/,/)");
    cx.out.write(Route::ConsoleOnly, ask, {});
    stop_phase("PHASE-1 ABORTED");
  }
  RunFileNames names = form_run_names(stem);
  cx.FILNAM.CMDNAME = names.CMDNAME;

  // Both marks copy the next positions set in MAIN1, so the workspace has to be created first.
  cx.ws.NUMHIGH = cx.ws.NUMNEXT;
  cx.ws.CHARHIGH = cx.ws.CHARNEXT;
  cx.FILUNT.CMDUNIT = 5;

  static const Layout banner(
      "('     ',/,"
      "29X,'----------------------------------|    ',/,"
      "29X,'|                                 |    ',/,"
      "29X,'|     KAVRO-QX VERSION 3.0        |    ',/,"
      "29X,'|                                 |    ',/,"
      "29X,'|    ITEM MAINTENANCE PROGRAM     |    ',/,"
      "29X,'|                                 |    ',/,"
      "29X,'|---------------------------------|    ')");
  cx.out.write(Route::ConsoleOnly, banner, {});

  // OPENFL is given CMDNAME and CMDUNIT, so both are filled in above.
  OPENFL(cx.units, cx.out, cx.FILNAM.CMDNAME, cx.FILUNT.CMDUNIT, 1);

  cx.FILNAM.PH1NAME = names.PH1NAME;
  cx.FILNAM.PH2NAME = names.PH2NAME;
  cx.FILNAM.PH3NAME = names.PH3NAME;
  cx.FILNAM.scratch = names.scratch;
}

}  // namespace kvq::p1
