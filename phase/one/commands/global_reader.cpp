// RDGLOB: >COMMENT and >GLOBAL, the files of the run and their report.
#include <array>

#include "command_input.h"
#include "common/text/command_keys.h"
#include "common/files/file_names.h"
#include "common/files/openfl.h"
#include "common/files/path_lines.h"
#include "common/text/stop.h"
#include "readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

// The >GLOBAL table: six file names of 16 cells, then one slot a keyword.
constexpr auto kKeys = key_names(keys::kGlobal);
constexpr auto kSlots = fixed_slots(keys::kGlobal);
constexpr int kNames = 6;
constexpr int kValues = first_slot(kSlots, static_cast<int>(kSlots.size()) + 1) - 1;  // 118
static_assert(kValues == 118);

// First slot of keyword k (1-based).
constexpr int slot(int k) { return first_slot(kSlots, k); }

enum Key {
  DFN = 1, MFN, CFN, IFN, SFN, PRN, DFI, MFI, CFI, IFI, SFI, PFI, DFD, MFD, CFD, IFD, SFD, PFD,
  NID, NPA, NSU, NWG, NOR, LOG, OMI, NTE, NVT, SAV
};

constexpr LayoutText kReadError =
    "(/,' *****      ERROR WHEN READING GLOBAL INPUT     *****',/)";
constexpr LayoutText kNotFound =
    "(/,' ***** GLOBAL PARAMETERS COMMAND LINE NOT FOUND *****',/)";

using Global = ScannedCommand;

// The >COMMENT text: the command record and every record up to the next
// command record, which is left in `card` as the >GLOBAL command.
void echo_comment(RunContext& cx, std::string& card) {
  cx.out.say(Route::ListingThenConsole, "(/,/)");
  TextUnit& in = cx.units.text(cx.FILUNT.CMDUNIT);
  std::string rec;
  for (;;) {
    cx.out.say(Route::ListingThenConsole, "(1X,A)", {card});
    if (!in.next_record(rec)) stop_with(cx, Route::ListingThenConsole, kNotFound, "RUN ABORTED");
    card = fit80(rec);
    if (card[0] == '>') return;
  }
}

void disposition_line(RunContext& cx, Route route, std::int32_t disp) {
  if (disp == 0) cx.out.say(route, "(' ',T45,'WILL BE CREATED FROM DATA FILE',/)");
  if (disp == 1) cx.out.say(route, "(' ',T45,'PREVIOUSLY-CREATED FILE TO BE USED',/)");
}

void item_file_line(RunContext& cx, Route route, std::int32_t disp) {
  if (disp == 0) cx.out.say(route, "(' ',T45,'WILL BE CREATED THIS RUN',/)");
  if (disp == 1) {
    cx.out.say(route, "(' ',T45,'PREVIOUSLY-CREATED FILE TO BE USED',/,' ',T45,"
                      "'BUT NOT REPLACED',/)");
  }
  if (disp == 2) {
    cx.out.say(route, "(' ',T45,'PREVIOUSLY-CREATED FILE TO BE USED',/,' ',T45,'AND REPLACED',/)");
  }
}

void model_lines(RunContext& cx, Route route) {
  static constexpr std::array<LayoutText, 4> kWeighting = {
      "(' CASE WEIGHTING',T45,'NONE EMPLOYED',/)",
      "(' CASE WEIGHTING',T45,'FOR SUBJECT STATISTICS ONLY',/)",
      "(' CASE WEIGHTING',T45,'FOR ITEM CALIBRATION ONLY',/)",
      "(' CASE WEIGHTING',T45,'FOR SUBJECT STATISTICS AND',/,' ',T45,'ITEM CALIBRATION',/)"};
  const RUNPAR& rp = cx.RUNPAR;
  if (rp.NWGHT >= 0 && rp.NWGHT <= 3) cx.out.say(route, kWeighting[rp.NWGHT]);
  cx.out.say(route, "(' ITEM RESPONSE MODEL',T45,I1,' PARAMETER LOGISTIC')", {rp.NPARM});
  cx.out.say(route, cx.TITLE.NORMET ? LayoutText("(' ',T45,'NORMAL METRIC (I.E., D = 1.7)',/,/)")
                                    : LayoutText("(' ',T45,'LOGIT  METRIC (I.E., D = 1.0)',/,/)"));
}

// Step 9: the files that exist before the data pass are opened, the master
// and calibration data files of this run created.  A file that this run
// would make under a name that >SAVE replaces (`saved`) is not made: it
// would stay empty, or empty a file of that name.
void open_global_files(RunContext& cx, const Global& g, const SavedNames& saved) {
  FILUNT& fu = cx.FILUNT;
  FILNAM& fn = cx.FILNAM;
  FileTable& files = cx.files;
  if (fu.DATATYPE != 0 && fu.DFUNIT != fu.CMDUNIT) {
    fu.DFUNIT = files.claim(cx, FileRole::Data, fu.DFUNIT, fn.DFNAME,
                            g.given(DFN) || !g.given(DFI));
    OPENFL(cx.units, cx.out, fn.DFNAME, fu.DFUNIT, 1);
  }
  // A previously created master or calibration data file must be there;
  // one made in this run is created under its own lower-case name, which the
  // name field then holds too, so that the later phases open that file.
  struct DataFile {
    std::int32_t& unit;
    std::string& name;
    std::int32_t disp;
    FileRole role;
    bool unit_default;
    const char* created;
    const std::string& saved;
  };
  for (const DataFile& f : {DataFile{fu.MFUNIT, fn.MFNAME, fu.MFDISP, FileRole::Master,
                                     !g.given(MFI), "mf.dat", saved.master},
                            DataFile{fu.CFUNIT, fn.CFNAME, fu.CFDISP, FileRole::Calibration,
                                     !g.given(CFI), "cf.dat", saved.calibration}}) {
    if (f.disp == 0) {
      f.name = f.created;
      f.unit = files.claim(cx, f.role, f.unit, f.name, f.unit_default);
      cx.units.own_name(f.name);
      if (f.saved.empty()) cx.units.open_records(f.unit, f.name, How::Replace);
    } else if (f.disp == 1) {
      f.unit = files.claim(cx, f.role, f.unit, f.name, f.unit_default);
      open_existing_records(cx, f.name, f.unit);
    }
  }
  if (fu.IFDISP == 0) {
    // The item parameter file under its default name, unless >SAVE PARm
    // names the one written (it is taken under that name when >SAVE is read):
    // the default name is then no file of the job.
    if (saved.items.empty()) {
      fu.GIFUNIT = fu.IFUNIT = files.claim(cx, FileRole::ItemWritten, fu.GIFUNIT, fn.GIFNAME,
                                           !g.given(IFI));
      cx.units.open_text(fu.GIFUNIT, fn.GIFNAME, How::OpenOrCreate);
    }
  } else if (fu.IFDISP > 0) {
    fu.GIFUNIT = files.claim(cx, FileRole::ItemRead, fu.GIFUNIT, fn.GIFNAME, !g.given(IFI));
    OPENFL(cx.units, cx.out, fn.GIFNAME, fu.GIFUNIT, 1);
  }
  if (fu.SFDISP == 1) {
    // Only named here: phase 3 writes the file, and one of its runs that
    // stops leaves no empty file behind.
    fu.SFUNIT = files.claim(cx, FileRole::Score, fu.SFUNIT, fn.SFNAME, !g.given(SFI));
    // A name that cannot take the file is refused now, before any file of
    // the job is replaced.
    cx.units.check_writable(fu.SFUNIT, fn.SFNAME);
  }
  if (fu.PRDISP == 1) {
    if (!file_exists(fn.PRNAME)) {
      cx.out.say(Route::ListingOnly, "(5X,A,A)", {"Cannot find ", fn.PRNAME});
      stop_with(cx, Route::ListingOnly, "(5X,A)", "Job aborted.",
                {"Supply requested file or correct the file name."});
    }
    fu.PRUNIT = files.claim(cx, FileRole::StartValues, fu.PRUNIT, fn.PRNAME, !g.given(PFI));
    cx.units.open_text(fu.PRUNIT, fn.PRNAME, How::Existing);
  }
  for (std::int32_t u : {fu.MFUNIT, fu.GIFUNIT, fu.CFUNIT}) {
    if (cx.units.connected(u)) cx.units.rewind(u);
  }
}

// Step 12: the file assignment report.  A file that this run makes goes
// under the name >SAVE gives it, when it gives one (`saved`).
void report_files(RunContext& cx, const Global& g, std::int32_t nte, std::int32_t nvt,
                  const SavedNames& saved) {
  const FILUNT& fu = cx.FILUNT;
  const FILNAM& fn = cx.FILNAM;
  const int list = fu.LISTUNIT;
  const bool nid_bad = cx.RUNPAR.NIDCHAR < 1 || cx.RUNPAR.NIDCHAR > 30;
  constexpr LayoutText kVariant = "(/,' ','NUMBER OF SUBTESTS WITH VARIANT ITEMS',T45,I4,/)";
  constexpr LayoutText kNid = "(' NUMBER OF SUBJECT ID CHARACTERS',T45,I4,/)";
  constexpr LayoutText kNidRange =
      "(' ***** NUMBER OF SUBJECT ID CHARACTERS IS OUTSIDE',/,"
      "'       OF PERMISSIBLE RANGE, 1-30; *****')";

  cx.out.say(Route::ListingThenConsole, "(/,/,' FILE ASSIGNMENT AND DISPOSITION',/,"
                                        "' ===============================',/,/)");
  WRTPTH(cx.units, list, " SUBJECT DATA INPUT FILE", 30, fn.DFNAME);
  auto made = [](std::int32_t disp, const std::string& name, const std::string& saved_name) {
    return disp == 0 && !saved_name.empty() ? saved_name : name;
  };
  WRTPTH(cx.units, list, " KAVRO-QX MASTER DATA FILE", 30, made(fu.MFDISP, fn.MFNAME, saved.master));
  disposition_line(cx, Route::ListingOnly, fu.MFDISP);
  WRTPTH(cx.units, list, " CALIBRATION DATA FILE", 30, made(fu.CFDISP, fn.CFNAME, saved.calibration));
  disposition_line(cx, Route::ListingOnly, fu.CFDISP);
  WRTPTH(cx.units, list, " ITEM PARAMETERS FILE", 30, made(fu.IFDISP, fn.GIFNAME, saved.items));
  item_file_line(cx, Route::ListingOnly, fu.IFDISP);
  // Phase 1 reads no score file: the one phase 3 writes is named.
  WRTPTH(cx.units, list, " CASE SCALE-SCORE FILE", 30, made(0, fn.SFNAME, saved.scores));
  if (fu.SFDISP == 1) cx.out.say(Route::ListingOnly, "(' ',T45,'WILL BE CREATED THIS RUN',/)");
  if (cx.RUNPAR.VARTEST) cx.out.say(Route::ListingOnly, kVariant, {nvt});
  if (g.given(NID)) {
    cx.out.say(Route::ListingOnly, kNid, {cx.RUNPAR.NIDCHAR});
    if (nid_bad) cx.out.say(Route::ListingOnly, kNidRange);
  }
  disposition_line(cx, Route::ConsoleOnly, fu.MFDISP);
  disposition_line(cx, Route::ConsoleOnly, fu.CFDISP);
  item_file_line(cx, Route::ConsoleOnly, fu.IFDISP);
  cx.out.say(Route::ConsoleOnly, "(/,' ','NUMBER OF SUBTESTS',T45,I4,/)", {nte});
  if (cx.RUNPAR.VARTEST) cx.out.say(Route::ConsoleOnly, kVariant, {nvt});
  if (g.given(NID)) {
    cx.out.say(Route::ConsoleOnly, kNid, {cx.RUNPAR.NIDCHAR});
    if (nid_bad) stop_with(cx, Route::ConsoleOnly, kNidRange, "RUN ABORTED");
  }
  model_lines(cx, Route::ListingOnly);
  if (cx.TITLE.OMITRECIP) {
    cx.out.say(Route::ListingOnly, "(/,/,' OMITS WILL BE REPLACED BY THE RECIPROCAL',"
                                   "' OF THE NUMBER OF RESPONSE ALTERNATIVES',/)");
  }
  if (cx.TITLE.OMITASYMP) {
    cx.out.say(Route::ListingOnly,
               "(/,/,' OMITS WILL BE REPLACED BY THE LOWER',' ASYMPTOTE PARAMETER',/)");
  }
  model_lines(cx, Route::ConsoleOnly);
}

}  // namespace

namespace {

// Step 1: the defaults in the slots and in the run records.
void set_defaults(RunContext& cx, ScanSlots& s) {
  const char* defaults[kNames] = {"DF.DAT", "MF.DAT", "CF.DAT", "IF.DAT", "SF.DAT", "PF.DAT"};
  for (int k = 1; k <= kNames; ++k) s.set_text(slot(k), 16, defaults[k - 1]);
  const std::pair<int, double> numbers[] = {
      {DFI, cx.FILUNT.CMDUNIT}, {MFI, 1}, {CFI, 11}, {IFI, 12}, {SFI, 8}, {PFI, 9}, {DFD, 1},
      {MFD, 0}, {CFD, 0}, {IFD, 0}, {SFD, 0}, {PFD, 0}, {NID, 30}, {NPA, 2}, {NSU, -1},
      {NWG, 0}, {NTE, 1}, {NVT, 0}};
  for (auto [k, v] : numbers) s.value(slot(k)) = v;
  cx.RUNPAR.VARTEST = false;
  cx.TITLE.OMITRECIP = cx.TITLE.OMITASYMP = false;
  cx.TITLE.NORMET = true;
}

// Step 2: >COMMENT echoed when it comes first, >GLOBAL scanned.  Any scanner
// status but success ends the reader, before a file is touched.
ScanResult scan(RunContext& cx, ScanSlots& s) {
  std::string card;
  int icmd = 0;
  if (find_command(cx, card, {"GLO", "COM"}, icmd) != 0) {
    stop_with(cx, Route::ListingThenConsole, kNotFound, "RUN ABORTED");
  }
  if (icmd == 2) echo_comment(cx, card);
  const ScanResult scanned = scan_command(cx, card, kKeys, kSlots, s);
  if (scanned.status != 0) stop_with(cx, Route::ListingThenConsole, kReadError, "RUN ABORTED");
  return scanned;
}

// Step 3: names and dispositions (a name given sets its file's disposition),
// then the units.
void take_files(RunContext& cx, const Global& g, const ScanResult& scanned) {
  FILUNT& fu = cx.FILUNT;
  FILNAM& fn = cx.FILNAM;
  fn.DFNAME = file_name_value(cx, scanned, g.s, "DFN", slot(DFN));
  fn.MFNAME = file_name_value(cx, scanned, g.s, "MFN", slot(MFN));
  fn.CFNAME = file_name_value(cx, scanned, g.s, "CFN", slot(CFN));
  fn.GIFNAME = file_name_value(cx, scanned, g.s, "IFN", slot(IFN));
  fn.SFNAME = file_name_value(cx, scanned, g.s, "SFN", slot(SFN));
  fn.PRNAME = file_name_value(cx, scanned, g.s, "PRN", slot(PRN));
  fu.MFDISP = g.integer(MFD);
  fu.CFDISP = g.integer(CFD);
  fu.IFDISP = g.integer(IFD);
  fu.SFDISP = g.integer(SFD);
  fu.PRDISP = g.integer(PFD);
  // The score file's disposition is a code that phase 3 adds to others.
  if (!in_range(keys::kGlobal[SFD - 1], fu.SFDISP)) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** ERROR ON >GLOBAL COMMAND: SFDISP MUST BE 0, 1 OR 2 *****',/)",
              "RUN ABORTED");
  }
  if (g.given(MFN)) fu.MFDISP = 1;
  if (g.given(CFN)) fu.MFDISP = fu.CFDISP = 1;
  if (g.given(IFN)) fu.IFDISP = 1;
  if (g.given(SFN)) fu.SFDISP = 1;
  if (g.given(PRN)) fu.PRDISP = 1;
  fu.GIFDISP = fu.IFDISP;

  fu.DFUNIT = g.given(DFN) ? 15 : g.integer(DFI);
  fu.MFUNIT = g.integer(MFI);
  fu.CFUNIT = g.integer(CFI);
  fu.GIFUNIT = g.integer(IFI);
  fu.SFUNIT = g.integer(SFI);
  fu.PRUNIT = g.integer(PFI);
  fu.DATATYPE = g.integer(DFD);
  if (fu.IFDISP > 0) {
    fn.IFNAME = "IF.DAT";
    fu.IFUNIT = 10;
  } else {
    fn.IFNAME = fn.GIFNAME;
    fu.IFUNIT = fu.GIFUNIT;
  }
  if (fu.MFDISP > 0) fu.DATATYPE = 0;
}

// Step 4: the counts and the switches of the run.
void take_counts(RunContext& cx, const Global& g) {
  RUNPAR& rp = cx.RUNPAR;
  TITLE& t = cx.TITLE;
  const ScanSlots& s = g.s;
  rp.NTEST = g.integer(NTE);
  rp.NMAIN = g.integer(NVT);
  rp.VARTEST = rp.NMAIN > 0;
  rp.NIDCHAR = g.integer(NID);
  rp.NPARM = g.integer(NPA);
  rp.NSUBJECT = g.integer(NSU);
  rp.NWGHT = g.integer(NWG);
  if (g.bare(LOG)) t.NORMET = false;
  if (g.bare(OMI) || (s.kind(slot(OMI)) == kKindInteger && s.value(slot(OMI)) == 1.0)) {
    t.OMITRECIP = true;
    t.OMITASYMP = false;
  } else if (s.kind(slot(OMI)) == kKindInteger && s.value(slot(OMI)) == 2.0) {
    t.OMITASYMP = true;
    t.OMITRECIP = false;
  }
}

// Step 7: what the run cannot go on with, after the report shows it.
void check_counts(RunContext& cx, std::int32_t nte, std::int32_t nvt) {
  const RUNPAR& rp = cx.RUNPAR;
  if (cx.FILUNT.MFDISP != 0 && cx.FILUNT.DATATYPE != 0) {
    stop_with(cx, Route::ListingThenConsole,
              "(1X,'***** ERROR: BOTH DATA AND MASTER FILES PRESENT',' *****',/)", "RUN ABORTED");
  }
  // The subtest counts: at least one main subtest, and at most one variant
  // part for each.
  if (!in_range(keys::kGlobal[NTE - 1], nte)) {
    stop_with(cx, Route::ListingThenConsole,
              "(' ***** NUMBER OF SUBTESTS IS BELOW 1; *****',/)", "RUN ABORTED");
  }
  if (!in_range(keys::kGlobal[NPA - 1], rp.NPARM)) {
    stop_with(cx, Route::ListingThenConsole,
              "(' ***** NUMBER OF ITEM PARAMETERS IS OUTSIDE',/,"
              "'       OF PERMISSIBLE RANGE, 1-3; *****',/)",
              "RUN ABORTED");
  }
  if (nvt < 0 || nvt > nte) {
    stop_with(cx, Route::ListingThenConsole,
              "(' ***** NUMBER OF SUBTESTS WITH VARIANT ITEMS IS OUTSIDE',/,"
              "'       OF PERMISSIBLE RANGE, 0 TO THE NUMBER OF SUBTESTS; *****',/)",
              "RUN ABORTED");
  }
}

}  // namespace

bool RDGLOB(RunContext& cx) {
  ScanSlots s(kValues);
  set_defaults(cx, s);
  const ScanResult scanned = scan(cx, s);
  const Global g{cx, s, kKeys, kSlots, kReadError};
  take_files(cx, g, scanned);
  take_counts(cx, g);
  const std::int32_t nte = cx.RUNPAR.NTEST, nvt = cx.RUNPAR.NMAIN;
  const SavedNames saved = g.bare(SAV) ? saved_names_ahead(cx) : SavedNames{};
  open_global_files(cx, g, saved);
  report_files(cx, g, nte, nvt, saved);
  check_counts(cx, nte, nvt);
  return g.bare(SAV);
}

}  // namespace kvq::p1
