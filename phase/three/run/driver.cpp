#include "driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/files/command_line.h"
#include "common/text/dattim.h"
#include "common/files/file_names.h"
#include "common/formats/interface_file.h"
#include "common/files/job_end.h"
#include "common/files/job_lock.h"
#include "common/frame/phase_main.h"
#include "common/files/run_names.h"
#include "common/files/user_file.h"
#include "common/text/stop.h"
#include "three/commands/fields.h"

namespace kvq::p3 {

using namespace common;

namespace {

void open_saved(RunContext& cx, const SaveFile3& f) {
  if (f.named()) cx.units.open_text(f.unit, f.name, How::OpenOrCreate);
}

}  // namespace

void OPENF3(RunContext& cx) {
  RUNPAR3& rp = cx.RUNPAR;
  Units& u = cx.units;
  // Input files must exist: an empty file made here would only be met as a
  // short file later.  The calibration data file is read only when >SCORE
  // asks for it, so it is connected only when it exists.
  u.open_text(rp.CMDUNIT, rp.CMDNAME, How::Existing);
  u.open_text(rp.LISTUNIT, rp.PH3NAME, How::OpenOrCreate);
  u.set_listing(rp.LISTUNIT);
  u.open_records(rp.MFUNIT, rp.MFNAME, How::Existing);
  if (rp.CFUNIT != rp.MFUNIT && file_exists(rp.CFNAME)) {
    u.open_records(rp.CFUNIT, rp.CFNAME, How::Existing);
  }
  // The data must be the ones this job's phase 1 left, not those of another
  // job run in the same folder since.  Without a sample the master file
  // serves as the calibration file: the message names the file read.
  for (auto [unit, sum, name] : {std::tuple{rp.MFUNIT, rp.MFSUM, &rp.MFNAME},
                                 std::tuple{rp.CFUNIT, rp.CFSUM, &rp.CFNAME}}) {
    if (sum == 0 || !u.connected(unit) || u.is_text(unit) ||
        t99::file_sum(u.records(unit).path()) == sum) {
      continue;
    }
    cx.out.say(Route::ListingThenConsole,
               "(/,' ***** THE DATA FILE ',A,/,"
               "'       IS NOT THE ONE THAT PHASE 1 OF THIS JOB LEFT: RUN THE PHASES AGAIN *****')",
               {unit == rp.MFUNIT ? rp.MFNAME : *name});
    stop_phase("");
  }
  u.open_text(rp.IFUNIT, rp.IFNAME, How::Existing);
  // The case scale-score file is written whenever its disposition is above 0.
  if (rp.SFDISP > 0) u.open_text(rp.SFUNIT, rp.SFNAME, How::OpenOrCreate);
  if (rp.POSFLAG >= 2) u.open_text(rp.POSUNIT, rp.POSNAME, How::OpenOrCreate);
  for (const SaveFile3* f : {&rp.TST, &rp.COV, &rp.GRA, &rp.DRI, &rp.DIF, &rp.PDI}) {
    open_saved(cx, *f);
  }
  u.open_records(kT02, rp.T02, How::OpenOrCreate, Seal::Records);
  u.open_records(kT03, rp.T03, How::OpenOrCreate, Seal::Records);
  u.open_records(kT14, rp.T14, How::OpenOrCreate, Seal::Records);
  u.open_text(kT88, rp.T88, How::OpenOrCreate);
  u.open_records(kT94, rp.T94, How::OpenOrCreate, Seal::Records);
  u.open_text(kT95, rp.T95, How::OpenOrCreate);
  u.open_text(kT96, rp.T96, How::OpenOrCreate);
  u.open_text(kT97, rp.T97, How::OpenOrCreate);
  u.open_text(kT98, rp.T98, How::OpenOrCreate);
}

void CLOSF3(RunContext& cx) {
  const RUNPAR3& rp = cx.RUNPAR;
  // The files >SAVE named and the case scale-score file are kept.
  std::vector<int> kept;
  for (const SaveFile3* f : {&rp.COV, &rp.TST, &rp.GRA, &rp.DRI, &rp.DIF, &rp.PDI}) {
    if (f->named()) kept.push_back(f->unit);
  }
  if (rp.SFDISP > 0) kept.push_back(rp.SFUNIT);
  // The results take their places before the interface file goes.
  cx.units.put_results_in_place();
  end_job_files(cx.units,
                {rp.MFUNIT, rp.MFDISP, rp.CFUNIT, rp.CFDISP, rp.IFUNIT, rp.IFDISP}, kept);
}

void BANNR3(RunContext& cx) {
  const std::vector<std::string> words = title_words(cx.RUNPAR.TITLE);
  std::vector<Arg> a(words.begin(), words.end());
  const Layout& top = Layout::get("('1',/,/,/,31X,'KAVRO-QX V3.0',/,/)");
  const Layout& body = Layout::get(
      "(6X,'KAVRO-QX ITEM MAINTENANCE PROGRAM:',' LOGISTIC ITEM RESPONSE MODEL',/,/,"
      "19X,'*** LOGISTIC MODEL ITEM ANALYSER  ***',/,/,30X,'*** PHASE 3  ***',/,/,"
      "2(1X,20A4,/))");
  cx.out.write(Route::ListingOnly, top, {});
  cx.out.write(Route::ListingOnly, body, a);
  cx.out.write(Route::ConsoleOnly, top, {});
  cx.out.write(Route::ConsoleOnly, body, a);
}

void DATTIM3(RunContext& cx) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  cx.out.say(Route::ConsoleOnly, "(11X,A,2X,A,/,/)", {date_text(t), time_text(t)});
}

namespace {

// The model of a job whose phase 2 ended it (2 DIF, 3 DRIFT), as the close of
// phase 2's listing says; 0 when it did not. Phase 2 decided it from the
// model phase 1 wrote into the interface file, and removed that file.
int model_phase2_ended(const RunFileNames& names) {
  std::string tail;
  if (int err = 0; !ReadFileBytes(names.PH2NAME, tail, err, 1024, -1024)) return 0;
  for (const auto& [model, line] : {std::pair{2, kDifJobEnded}, std::pair{3, kDriftJobEnded}})
    if (tail.find("\n " + std::string(line)) != std::string::npos) return model;
  return 0;
}

// The title of the job: the command file's first two lines.
std::string command_title(const RunFileNames& names) {
  std::string title(160, ' ');
  std::istringstream in(FileBytes(names.CMDNAME, 1 << 16));
  std::string line;
  for (std::size_t i = 0; i < 2 && std::getline(in, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    title.replace(80 * i, std::min<std::size_t>(line.size(), 80), line.substr(0, 80));
  }
  return title;
}

// The two lines of the workspace used, which close a complete listing.
void workspace_lines(RunContext& cx) {
  const Workspace& ws = cx.ws;
  cx.out.say(Route::ListingThenConsole,
             "(/,/,/,I10,' BYTES OF NUMERICAL WORKSPACE USED OF',I10,' AVAILABLE IN PHASE-3',/,/,"
             "I10,' BYTES OF CHARACTER WORKSPACE USED OF',I10,' AVAILABLE IN PHASE-3',/)",
             {ws.num_bytes_used(), ws.num_bytes_size(), ws.char_bytes_used(),
              ws.char_bytes_size()});
}

// The plot files beside the command file must be the ones this job's phase
// 2 left, which it wrote before the interface file: a phase of another job
// run by hand in the folder since (./run and the front end hold the folder
// for a whole run) replaced them, and scores written now would stand beside
// that job's curves.  Such a run is refused before any file is written.
void refuse_replaced_plot_files(RunContext& cx, const std::string& t99) {
  struct stat handed {};
  if (::stat(t99.c_str(), &handed) != 0) return;
  const std::string folder = plot_folder(cx.argument);
  for (const char* name : {"kqxicc_file", "kqxinfo_file", "kqxtotinfo_file", "kqxscore_file"}) {
    const std::string path = folder + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (std::tie(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) <=
        std::tie(handed.st_mtim.tv_sec, handed.st_mtim.tv_nsec)) {
      continue;
    }
    cx.out.say(Route::ListingThenConsole,
               "(/,' ***** THE PLOT FILE ',A,/,"
               "'       IS NOT THE ONE THAT PHASE 2 OF THIS JOB LEFT (ANOTHER RUN WROTE IT SINCE):',/,"
               "'       RUN THE PHASES AGAIN *****')",
               {path});
    stop_phase("");
  }
}

// Phase 3 of a job under a model it does not score (DIF, DRIFT) ends
// normally: the banner, the line that says the model is not scored and the
// workspace lines, in its listing and on the console. No other file is
// touched.
void end_unscored_job(RunContext& cx, int model) {
  cx.units.open_text(cx.RUNPAR.LISTUNIT, cx.RUNPAR.PH3NAME, How::Replace);
  cx.units.set_listing(cx.RUNPAR.LISTUNIT);
  BANNR3(cx);
  if (model == 2) {
    refuse_dif_model(cx);
  } else {
    refuse_drift_model(cx);
  }
  workspace_lines(cx);
  DATTIM3(cx);
}

}  // namespace

void DRIVE3(RunContext& cx, LaterSteps& later) {
  const std::string stem = command_stem(cx.argument);
  if (stem.empty()) {
    cx.out.say(Route::ConsoleOnly,
               "(/,/,/,8X,'!!!  PLEASE TYPE THE COMMAND FILE NAME (WITHOUT EXTENSION)',/,/,"
               "13X,'    AFTER THE KAVRO-QX COMMAND.          ',/,/,/,/,/)");
    stop_phase("PHASE-3 ABORTED");
  }
  const RunFileNames names = form_run_names(stem);
  const std::string& t99 = names.T99();
  if (!file_exists(t99)) {
    if (const int model = model_phase2_ended(names); model != 0) {
      cx.RUNPAR.PH3NAME = names.PH3NAME;
      cx.RUNPAR.TITLE = command_title(names);
      end_unscored_job(cx, model);
      return;
    }
    const std::vector<std::string> p = cut_field(t99, {50, 50, 28});
    cx.out.say(Route::ConsoleOnly,
               "(' Sorry, cannot find  ',A50,/,T33,A50,/,T33,A28,/,' Run phase 1 of the program!',/,"
               "' (Phase 3 removes the interface file when it ends, and so does phase 2 at the end',/,"
               "' of a job under the DIF or the DRIFT model, which phase 3 does not score.)')",
               {p[0], p[1], p[2]});
    stop_phase(" Job aborted.");
  }
  cx.units.open_records(kInterfaceUnit, t99, How::Existing, Seal::Records);
  cx.units.rewind(kInterfaceUnit);
  read_interface(cx);
  refuse_changed_command_file(cx.units, cx.RUNPAR.CMDNAME, cx.RUNPAR.CMDSUM);
  {
    const RUNPAR3& rp = cx.RUNPAR;
    const auto saved = [](const SaveFile3& f) {
      return f.named() ? std::string_view(f.name) : std::string_view();
    };
    refuse_owned_file_names(
        cx.units, {{rp.MFNAME, "KAVRO-QX MASTER DATA FILE"},
                   {rp.CFNAME, "CALIBRATION DATA FILE"},
                   {rp.IFNAME, "ITEM PARAMETERS FILE"},
                   {rp.SFDISP > 0 ? std::string_view(rp.SFNAME) : std::string_view(),
                    "CASE SCALE-SCORE FILE"},
                   {rp.POSFLAG >= 2 ? std::string_view(rp.POSNAME) : std::string_view(),
                    "CASE WEIGHT AND POSTERIOR PROBABILITY FILE"},
                   {saved(rp.TST), "TEST INFORMATION FILE"},
                   {saved(rp.COV), "ESTIMATED COVARIANCE FILE"},
                   {saved(rp.GRA), "GRAPHICS DISPLAY FILE"},
                   {saved(rp.DRI), "DRIFT PARAMETER FILE"},
                   {saved(rp.DIF), "DIF PARAMETER FILE"},
                   {saved(rp.PDI), "POSTERIOR DISTRIBUTION FILE"}});
  }
  if (!unscored_model(cx.RUNPAR.MODEL).empty()) {
    // Neither model is scored (phase 2 ends such a job, so only a run of
    // phase 3 straight after phase 1 meets it): the run ends before any
    // other file is opened or made.
    end_unscored_job(cx, cx.RUNPAR.MODEL);
    return;
  }

  OPENF3(cx);
  refuse_replaced_plot_files(cx, t99);
  // The plot files once the run's inputs are found: a run that stops
  // before leaves those of the last run as they were.
  cx.plot_folder = plot_folder(cx.argument);
  cx.units.open_text(kScoreUnit, cx.plot_folder + "kqxscore_file", How::OpenOrCreate);
  cx.units.open_text(kTotInfoUnit, cx.plot_folder + "kqxtotinfo_file", How::OpenOrCreate);
  cx.units.rewind(cx.RUNPAR.CMDUNIT);
  BANNR3(cx);

  if (PHASE3(cx, later) == BodyEnd::Incomplete) stop_phase("");

  workspace_lines(cx);
  CLOSF3(cx);
  DATTIM3(cx);
}

void MAIN3(std::span<const std::string> args, std::ostream& console, LaterSteps& later) {
  JobLock lock;  // let go after the files are closed or dropped
  RunContext cx(console);
  ConsoleOut& con = cx.units.console();
  con.put_line(" RUNNING PHASE 3: PLEASE WAIT... ");
  const PhaseCommandLine cl = read_phase_command_line(args, con);
  cx.argument = cl.argument.substr(0, 128);
  start_job(cx.units, lock, cx.argument);

  std::int32_t numsize = 0, charsize = 0;
  if (!phase_workspace_sizes(cl, numsize, charsize) || !cx.ws.create(numsize, charsize)) {
    con.put_line(" *** Unable to allocate requested memory *** ");
    con.put_line(" ***   Decrease CHAR and/or NUM space    *** ");
    stop_phase("");
  }
  cx.ws.NUMNEXT = Workspace::kStart;
  cx.ws.CHARNEXT = Workspace::kStart;
  stop_on_exception(cx.units, [&] { DRIVE3(cx, later); });
  cx.units.close(kScoreUnit);
  // Every file written out and closed, the listing last: a write that fails
  // (a full device) stops the run here.
  cx.units.close_all();
}

int run_kvq3(std::span<const std::string> args, std::ostream& console, LaterSteps& later) {
  return run_phase(console, "NORMAL TERMINATION OF PHASE 3", [&] { MAIN3(args, console, later); });
}

}  // namespace kvq::p3
