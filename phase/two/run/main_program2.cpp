#include "two/run/main_program2.h"

#include <array>

#include "common/files/command_line.h"
#include "common/files/file_names.h"
#include "common/files/job_lock.h"
#include "common/frame/phase_main.h"
#include "common/text/stop.h"
#include "two/run/routines2.h"

namespace kvq::p2 {

using namespace common;

void open_plot_files(RunContext& cx) {
  // The plot files beside the command file: what phase 2 writes replaces
  // what they held; the score file keeps its title alone.  A phase that
  // stops leaves them as they were.
  const std::string folder = plot_folder(cx.argument);
  for (auto [unit, name] : std::array<std::pair<int, std::string_view>, 4>{
           {{kTotInfo, "kqxtotinfo_file"}, {kInfo, "kqxinfo_file"}, {kTmp, "kqxtmp_file"},
            {kIcc, "kqxicc_file"}}}) {
    cx.units.open_text(unit, folder + std::string(name), How::OpenOrCreate);
    cx.units.rewind(unit);
  }
  cx.units.open_text(kScore, folder + "kqxscore_file", How::Replace);
  // Connected to the end, it takes its place with the phase's other results.
  write_free(std::vector<Arg>{" SCORE FILE"}, cx.units.out(kScore).line, cx.units.out(kScore));
}

void finish_plot_files(RunContext& cx) {
  if (!cx.units.connected(kTmp) || !cx.units.connected(kIcc)) return;
  // The parameter-only item records collected on the temporary plot file
  // follow the fit-plot blocks of the item curve file, 128 columns each.
  cx.units.out(kTmp).end_open_line();
  cx.units.rewind(kTmp);
  TextUnit& tmp = cx.units.text(kTmp);
  std::string rec;
  while (tmp.next_record(rec)) {
    rec.resize(128, ' ');
    cx.units.text(kIcc).put_line(rec);
  }
  cx.units.close(kTmp, true);
}

namespace {

// What a stopped phase removes: the temporary plot file, once the phase
// has begun to write the plot files (a phase refused before that changes no
// file), and the scratch files it made itself.  The interface file and the
// scratch files phase 1 left stay: the interface file tells the later runs
// how far this one got.
void drop_own_scratch_files(RunContext& cx) noexcept {
  auto drop = [&cx](std::int32_t unit) noexcept {
    try {
      if (cx.units.connected(unit)) cx.units.close(unit, true);
    } catch (...) {
      // A file that cannot be removed stays; the stop's own message is the one to tell.
    }
  };
  drop(kTmp);
  for (const std::int32_t unit : cx.scratch_made) drop(unit);
}

// A stop after the item parameter file took estimates that were never put
// in place: the file is left as it was, whatever the listing said of the
// items above (their estimates, "THE ITEM PARAMETER FILE HOLDS ITS
// ESTIMATES"), and the listing ends by saying so.
void tell_item_file_left(RunContext& cx) noexcept {
  if (!cx.item_file_pending) return;
  try {
    say(cx, "(/,' ***** THE ITEM PARAMETER FILE ',A,/,"
            "'       IS LEFT AS IT WAS: PHASE 2 STOPPED BEFORE IT TOOK THE ESTIMATES ABOVE *****')",
        {trim_blanks(cx.FILNAM.IFNAME)});
  } catch (...) {
    // The listing or the console failed: the stop's own message stands.
  }
}

}  // namespace

void MAIN2(std::span<const std::string> args, std::ostream& console, const CycleRoutine& cycles) {
  JobLock lock;  // let go after the files are closed or dropped
  RunContext cx(console);
  if (cycles) cx.cycles = cycles;
  cx.out.free(Route::ConsoleOnly, {" RUNNING PHASE 2 PLEASE WAIT... "});
  const PhaseCommandLine cl = read_phase_command_line(args, cx.units.console());
  cx.argument = cl.argument;
  start_job(cx.units, lock, cx.argument);

  std::int32_t numsize = 0, charsize = 0;
  if (!phase_workspace_sizes(cl, numsize, charsize) || !cx.ws.create(numsize, charsize)) {
    cx.units.console().put_line(" *** Unable to allocate requested memory *** ");
    cx.units.console().put_line(" ***   Decrease CHAR and/or NUM space    *** ");
    cx.units.console().put_line("");
    stop_phase("");
  }
  cx.ws.NUMNEXT = Workspace::kStart;
  cx.ws.CHARNEXT = Workspace::kStart;
  try {
    stop_on_exception(cx.units, [&] { DRIVE2(cx); });
  } catch (const PhaseStop&) {
    // The temporary plot file is removed at the phase's end
    // (finish_plot_files), the scratch files by phase 3 at its end: a phase
    // that stops leaves neither behind.
    drop_own_scratch_files(cx);
    tell_item_file_left(cx);
    throw;
  }
  finish_plot_files(cx);  // done before the hand-over; here for a run that had none
  cx.units.close(kInfo);
  cx.units.close(kIcc);
  // Every file written out and closed, the listing last: a write that fails
  // (a full device) stops the run here.
  cx.units.close_all();
}

int run_kvq2(std::span<const std::string> args, std::ostream& console, const CycleRoutine& cycles) {
  return run_phase(console, "NORMAL TERMINATION OF PHASE 2", [&] { MAIN2(args, console, cycles); });
}

}  // namespace kvq::p2
