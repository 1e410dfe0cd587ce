// RDSAVE: >SAVE, the files in which the phases keep their results.
#include <array>

#include "command_input.h"
#include "common/text/command_keys.h"
#include "common/text/stop.h"
#include "readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

constexpr auto kKeys = key_names(keys::kSave);
constexpr auto kSlots = fixed_slots(keys::kSave);
constexpr int kValues = first_slot(kSlots, static_cast<int>(kSlots.size()) + 1) - 1;
static_assert(kValues == 219);

// First slot of keyword k (1-based).
constexpr int slot(int k) { return first_slot(kSlots, k); }

enum Key {
  MAS = 1, CAL, PAR, SCO, COV, POS, EXP, IST, TST, GRA, IFO, SFO, VFO, PFO, EFO, ISO, TFO, GFO,
  DRO, DIO, PDO, DRI, DIF, PDI
};

constexpr LayoutText kReadError = "(' ***** ERROR WHEN READING SAVE COMMAND *****')";

// A save file of the later phases: its keyword, unit keyword, default name
// and unit, and its fields.
struct SaveFile {
  Key key;
  Key unit_key;
  const char* default_name;
  std::int32_t default_unit;
  FileRole role;
  std::string FILNAM::*name;
  std::int32_t FILUNT::*flag;
  std::int32_t FILUNT::*unit;
};

constexpr std::array<SaveFile, 9> kFiles = {{
    {COV, VFO, "VF.DAT", 9, FileRole::Covariance, &FILNAM::COVNAME, &FILUNT::COVFLAG,
     &FILUNT::COVUNIT},
    {POS, PFO, "PF.DAT", 13, FileRole::Position, &FILNAM::POSNAME, &FILUNT::POSFLAG,
     &FILUNT::POSUNIT},
    {EXP, EFO, "EF.DAT", 4, FileRole::Expected, &FILNAM::EXPNAME, &FILUNT::EXPFLAG,
     &FILUNT::EXPUNIT},
    {IST, ISO, "IS.DAT", 19, FileRole::ItemStats, &FILNAM::ISTNAME, &FILUNT::ISTFLAG,
     &FILUNT::ISTUNIT},
    {TST, TFO, "TF.DAT", 20, FileRole::TestInfo, &FILNAM::TSTNAME, &FILUNT::TSTFLAG,
     &FILUNT::TSTUNIT},
    {GRA, GFO, "GF.DAT", 24, FileRole::Graphics, &FILNAM::GRANAME, &FILUNT::GRAFLAG,
     &FILUNT::GRAUNIT},
    {DRI, DRO, "DR.DAT", 25, FileRole::Drift, &FILNAM::DRINAME, &FILUNT::DRIFLAG,
     &FILUNT::DRIUNIT},
    {DIF, DIO, "DI.DAT", 26, FileRole::Dif, &FILNAM::DIFNAME, &FILUNT::DIFFLAG,
     &FILUNT::DIFUNIT},
    {PDI, PDO, "PD.DAT", 27, FileRole::PostDist, &FILNAM::PDINAME, &FILUNT::PDIFLAG,
     &FILUNT::PDIUNIT},
}};

const SaveFile& file_of(Key k) {
  for (const SaveFile& f : kFiles) {
    if (f.key == k) return f;
  }
  throw std::logic_error("no such save file");
}

// The scanned command: its slots, what the scanner saw, and the run.
struct Save {
  RunContext& cx;
  ScanSlots& s;
  const ScanResult& scanned;
  bool given(int k) const { return s.kind(slot(k)) != kKindAbsent; }
  std::string name(Key k) const { return file_name_value(cx, scanned, s, kKeys[k - 1], slot(k)); }
  std::int32_t unit(Key k) const {
    auto v = truncate_int(s.value(slot(k)));
    if (!v) stop_with(cx, Route::ListingThenConsole, kReadError, " RUN ABORTED");
    return *v;
  }
};

// Step 1: the default units in the slots, the default names and units of the
// files in the run records.
void set_defaults(RunContext& cx, ScanSlots& s) {
  FILUNT& fu = cx.FILUNT;
  FILNAM& fn = cx.FILNAM;
  const std::int32_t units[] = {10, 8, 9, 13, 4, 19, 20, 24, 25, 26, 27};
  for (int k = IFO; k <= PDO; ++k) s.value(slot(k)) = units[k - IFO];
  if (fu.IFDISP == 0) {
    fn.IFNAME = fn.GIFNAME;
    fu.IFUNIT = fu.GIFUNIT;
  }
  for (const SaveFile& f : kFiles) {
    fn.*f.name = f.default_name;
    fu.*f.unit = f.default_unit;
    fu.*f.flag = 0;
  }
}

// Step 2: the command found and scanned.
ScanResult scan(RunContext& cx, ScanSlots& s) {
  std::string card;
  int icmd = 0;
  if (find_command(cx, card, {"SAV"}, icmd) != 0) {
    stop_with(cx, Route::ListingThenConsole,
              "(' ***** SAVE COMMAND EXPECTED BUT NOT FOUND *****')", " RUN ABORTED");
  }
  const ScanResult scanned = scan_command(cx, card, kKeys, kSlots, s);
  if (scanned.status != 0) stop_with(cx, Route::ListingThenConsole, kReadError, " RUN ABORTED");
  return scanned;
}

// Step 3: the names, dispositions and units of the files named.
void take_names(const Save& sv) {
  RunContext& cx = sv.cx;
  FILUNT& fu = cx.FILUNT;
  FILNAM& fn = cx.FILNAM;
  if (sv.given(MAS)) {
    fn.MFNAME = sv.name(MAS);
    fu.MFDISP += 2;
  }
  if (sv.given(CAL)) {
    fn.CFNAME = sv.name(CAL);
    fu.CFDISP += 2;
  }
  if (sv.given(PAR)) {
    // >GLOBAL named an item parameter file to read (IFName) only when its
    // disposition is above 0; else its name is only the default one.
    const bool global_file = fu.IFDISP > 0;
    fn.IFNAME = sv.name(PAR);
    fu.IFDISP += 2;
    fu.IFUNIT = sv.unit(IFO);
    fu.IFUNIT_given = sv.given(IFO);
    if (global_file && fn.IFNAME == fn.GIFNAME) {
      cx.out.say(Route::ConsoleOnly,
                 "(' Specify another Item Parameter File name in SAVE command',/,"
                 "' a previously created IFILE with the same name already',/,"
                 "' exists in the GLOBAL command.')");
      stop_phase("RUN ABORTED");
    }
  }
  if (fn.IFNAME == fn.GIFNAME) fu.IFUNIT = fu.GIFUNIT;
  if (sv.given(SCO)) {
    fn.SFNAME = sv.name(SCO);
    fu.SFDISP = 2;
    fu.SFUNIT = sv.unit(SFO);
  }
  for (const SaveFile& f : kFiles) {
    if (!sv.given(f.key)) continue;
    fn.*f.name = sv.name(f.key);
    fu.*f.flag = 2;
    fu.*f.unit = sv.unit(f.unit_key);
  }
}

// Step 4: every file named here is entered in the run's file table before
// any is opened; an existing file is opened without emptying it (what the
// phase writes replaces it).
void open_files(const Save& sv) {
  RunContext& cx = sv.cx;
  FILUNT& fu = cx.FILUNT;
  FILNAM& fn = cx.FILNAM;
  FileTable& files = cx.files;
  if (fu.MFDISP >= 2) {
    fu.MFUNIT = files.claim(cx, FileRole::Master, fu.MFUNIT, fn.MFNAME, false);
    cx.units.open_records(fu.MFUNIT, fn.MFNAME, How::OpenOrCreate);
  }
  if (fu.CFDISP >= 2) {
    fu.CFUNIT = files.claim(cx, FileRole::Calibration, fu.CFUNIT, fn.CFNAME, false);
    cx.units.open_records(fu.CFUNIT, fn.CFNAME, How::OpenOrCreate);
  }
  if (fu.SFDISP >= 2) {
    // Only named here, as the score file of >GLOBAL (global_reader.cpp).
    fu.SFUNIT = files.claim(cx, FileRole::Score, fu.SFUNIT, fn.SFNAME, !sv.given(SFO));
    cx.units.check_writable(fu.SFUNIT, fn.SFNAME);
  }
  for (Key k : {POS, EXP, IST, COV, DRI, DIF, PDI, TST, GRA}) {
    const SaveFile& f = file_of(k);
    if (fu.*f.flag < 2) continue;
    fu.*f.unit = files.claim(cx, f.role, fu.*f.unit, fn.*f.name, !sv.given(f.unit_key));
    // The test information and graphics display files are written by a
    // later phase: here they are named, and a name that cannot take a file
    // is refused now, before any file of the job is replaced.
    if (k != TST && k != GRA) {
      cx.units.open_text(fu.*f.unit, fn.*f.name, How::OpenOrCreate);
    } else {
      cx.units.check_writable(fu.*f.unit, fn.*f.name);
    }
  }
}

// Step 5: the report of the files saved.
void report(RunContext& cx) {
  const FILUNT& fu = cx.FILUNT;
  const FILNAM& fn = cx.FILNAM;
  cx.out.say(Route::ListingOnly, "(' KAVRO-QX SAVE FILES')");
  struct Listed {
    const char* label;
    std::int32_t value;
    const std::string& name;
  };
  const Listed listed[] = {
      {" KAVRO-QX MASTER BINARY DATA FILE", fu.MFDISP, fn.MFNAME},
      {" CALIBRATION BINARY DATA FILE", fu.CFDISP, fn.CFNAME},
      {" CLASSICAL ITEM STATISTICS", fu.ISTFLAG, fn.ISTNAME},
      {" ITEM PARAMETERS FILE", fu.IFDISP, fn.IFNAME},
      {" CASE SCALE-SCORE FILE", fu.SFDISP, fn.SFNAME},
      {" ESTIMATED COVARIANCE FILE", fu.COVFLAG, fn.COVNAME},
      {" CASE WEIGHT AND POSTERIOR PROBABILITY FILE", fu.POSFLAG, fn.POSNAME},
      {" EXPECTED FREQUENCY FILE", fu.EXPFLAG, fn.EXPNAME},
      {" TEST INFORMATION FILE", fu.TSTFLAG, fn.TSTNAME},
      {" GRAPHICS DISPLAY FILE", fu.GRAFLAG, fn.GRANAME},
      {" DRIFT PARAMETER FILE", fu.DRIFLAG, fn.DRINAME},
      {" DIF PARAMETER FILE", fu.DIFFLAG, fn.DIFNAME},
      {" POSTERIOR DISTRIBUTION FILE", fu.PDIFLAG, fn.PDINAME},
  };
  bool any = false;
  for (const Listed& l : listed) any = any || l.value >= 2;
  if (any) cx.out.say(Route::ListingOnly, "(/,' [OUTPUT FILES]',/)");
  for (const Listed& l : listed) {
    // The name from column 30, or right after a label that reaches it.
    std::string label = l.label;
    if (label.size() < 29) label.resize(29, ' ');
    if (l.value >= 2) cx.out.say(Route::ListingOnly, "(A,A,/)", {label, l.name});
  }
}

}  // namespace

void RDSAVE(RunContext& cx) {
  ScanSlots s(kValues);
  set_defaults(cx, s);
  const ScanResult scanned = scan(cx, s);
  const Save sv{cx, s, scanned};
  take_names(sv);
  open_files(sv);
  report(cx);
}

SavedNames saved_names_ahead(RunContext& cx) {
  // Whatever the scanner would say goes nowhere: the >SAVE reader reads the
  // command again and says it.
  struct Silent final : Report {
    void write(Route, const Layout&, std::span<const Arg>, bool) override {}
    void write_free(Route, std::span<const Arg>) override {}
  } silent;
  TextUnit& in = cx.units.text(cx.FILUNT.CMDUNIT);
  const TextUnit::Place from = in.place();
  SavedNames names;
  try {
    ScanWork work = cx.scan;
    ScanSlots s(kValues);
    std::string card;
    int icmd = 0, status = 0;
    const std::string_view sav[] = {"SAV"};
    FIND(silent, card, sav, icmd, 0, status, in, 80, &work);
    if (status == 0) {
      RecordingSource seen(in, card);
      SCAN(work, card, 3, kKeys, kSlots, s, status, seen, silent, 80, 1);
      if (status == 0) {
        const auto written = written_values(seen.seen());
        auto name = [&](Key k) {
          return s.kind(slot(k)) == kKindAbsent
                     ? std::string()
                     : name_as_written(written, kKeys[k - 1], s.text(slot(k), 16));
        };
        names = {name(MAS), name(CAL), name(PAR), name(SCO)};
      }
    }
  } catch (const PhaseStop&) {
    names = {};
  }
  in.return_to(from);
  return names;
}

void write_item_statistics_head(RunContext& cx) {
  const FILUNT& fu = cx.FILUNT;
  if (fu.ISTFLAG < 2) return;
  cx.units.rewind(fu.ISTUNIT);
  const std::string l1 = cx.TITLE.line(1), l2 = cx.TITLE.line(2);
  const Arg args[] = {l1, l2};
  OutUnit& ist = cx.units.out(fu.ISTUNIT);
  write_formatted(Layout::get("(A,/,A)"), args, ist.line, ist);
}

}  // namespace kvq::p1
