// DRIVE2: the run driver of phase 2.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/text/dattim.h"
#include "common/files/file_names.h"
#include "common/formats/interface_b.h"
#include "common/files/job_end.h"
#include "common/frame/phase_main.h"
#include "common/files/run_names.h"
#include "common/files/staged_files.h"
#include "common/files/user_file.h"
#include "common/text/stop.h"
#include "two/run/routines2.h"
#include "common/formats/item_param_file.h"

namespace kvq::p2 {

using namespace common;

namespace {

// The interface file that phase 1 leaves is not there, cannot be read, or
// is not in phase 1's layout (phase 2 has already run on it).
[[noreturn]] void no_interface_file(RunContext& cx, std::string_view name) {
  std::string padded(name.substr(0, 128));
  padded.resize(128, ' ');
  // No listing is open yet: the console alone tells, once.
  cx.out.say(Route::ConsoleOnly,
             "(' Sorry, cannot find  ',A50,/,T33,A50,/,T33,A29,/,"
             "'   Run phase 1 of the program!')",
             {std::string_view(padded).substr(0, 50), std::string_view(padded).substr(50, 50),
              std::string_view(padded).substr(100, 28)});
  stop_phase("Job aborted.");
}

// The interface file is there but not as phase 1 leaves it: damaged,
// already holding phase 2's hand-over to phase 3, or left by a phase 2 that
// did not end.
enum class Unusable { Damaged, HandedOver, Interrupted };

// `record`: the record found damaged, from 1 (0: not known).
[[noreturn]] void unusable_interface_file(RunContext& cx, const RunFileNames& names, Unusable why,
                                          std::int64_t record = 0) {
  const std::string_view file = trim_blanks(names.T99());
  // A damaged file is a failure of the run, told in its listing too: its
  // name is formed as phase 1 forms it, as the file cannot be trusted to
  // give it.  A phase 2 run out of turn (after phase 2 handed over, or
  // after one that did not end) is refused and changes no file: the
  // listing of the phase 2 that ran stays, and the console alone tells.
  if (why == Unusable::Damaged) {
    cx.units.open_text(56, names.PH2NAME, How::Replace);
    cx.units.set_listing(56);
  }
  if (why == Unusable::HandedOver) {
    cx.out.say(Route::ConsoleOnly,
               "(/,' ***** THE INTERFACE FILE ',A,/,"
               "'       ALREADY HOLDS THE HAND-OVER OF PHASE 2 TO PHASE 3:',/,"
               "'       RUN PHASE 1 AGAIN BEFORE PHASE 2 *****',/)",
               {file});
  } else if (why == Unusable::Interrupted) {
    cx.out.say(Route::ConsoleOnly,
               "(/,' ***** THE INTERFACE FILE ',A,/,"
               "'       WAS LEFT BY A PHASE 2 THAT DID NOT END (THE ITEM PARAMETER FILE',/,"
               "'       MAY HOLD ITS ESTIMATES): RUN PHASE 1 AGAIN BEFORE PHASE 2 *****',/)",
               {file});
  } else if (record > 0) {
    cx.out.say(Route::ListingThenConsole,
               "(/,' ***** THE INTERFACE FILE ',A,' IS DAMAGED AT RECORD',I3,':',/,"
               "'       RUN PHASE 1 AGAIN *****',/)",
               {file, static_cast<int>(record)});
  } else {
    cx.out.say(Route::ListingThenConsole,
               "(/,' ***** THE INTERFACE FILE ',A,' IS DAMAGED:',/,"
               "'       RUN PHASE 1 AGAIN *****',/)",
               {file});
  }
  stop_phase("Job aborted.");
}

bool readable(std::string_view name) {
  const std::string path = resolve_existing(native_name(name));
  if (path.empty()) return false;
  int err = 0;
  const int fd = OpenUserFileToRead(path, err);  // without waiting on a pipe
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

std::string trimmed(const std::string& s) { return native_name(s); }

// The first record's names, formed again from the job: a file whose fields
// name other files is not the job's.
bool names_fit(const t99::RecordA1& a1, const RunFileNames& names) {
  bool fit = stored_name_is(a1.CMDNAME, names.CMDNAME) &&
             stored_name_is(a1.PH1NAME, names.PH1NAME) &&
             stored_name_is(a1.PH2NAME, names.PH2NAME) &&
             stored_name_is(a1.PH3NAME, names.PH3NAME);
  for (std::size_t i = 0; i < names.scratch.size(); ++i) {
    fit = fit && stored_name_is(a1.scratch[i], names.scratch[i]);
  }
  return fit;
}

// The first record into the run records: units, dispositions, counts, names.
void take_first_record(RunContext& cx, const t99::RecordA1& a1) {
  FILUNT& fu = cx.FILUNT;
  FILNAM& fn = cx.FILNAM;
  RUNPAR& rp = cx.RUNPAR;
  fu.DFUNIT = a1.DFUNIT;
  fu.MFUNIT = a1.MFUNIT;
  fu.CFUNIT = a1.CFUNIT;
  fu.IFUNIT = a1.IFUNIT;
  fu.SFUNIT = a1.SFUNIT;
  fu.POSUNIT = a1.POSUNIT;
  fn.scratch = a1.scratch;
  fu.DFDISP = a1.DATATYPE;
  fu.MFDISP = a1.MFDISP;
  fu.CFDISP = a1.CFDISP;
  fu.IFDISP = a1.IFDISP;
  fu.SFDISP = a1.SFDISP;
  fu.POSDISP = a1.POSFLAG;
  rp.NTEST = a1.NTEST;
  rp.NTOTAL = a1.NTOTAL;
  rp.NIDCHAR = a1.NIDCHAR;
  rp.NPARM = a1.NPARM;
  rp.NSU = a1.NSUBJECT;
  rp.NWGHT = a1.NWGHT;
  rp.NGROUP = a1.NGROUP;
  rp.NFORM = a1.NFORM;
  rp.TESTNAME_ptr = a1.TESTNAME_ptr;
  fu.CMDUNIT = a1.CMDUNIT;
  fu.LIST1 = a1.LIST1;
  fu.LIST2 = a1.LIST2;
  fu.LIST3 = a1.LIST3;
  cx.TITLE.text = a1.TITLE;
  fn.DFNAME = a1.DFNAME;
  fn.MFNAME = a1.MFNAME;
  fn.CFNAME = a1.CFNAME;
  fn.IFNAME = a1.IFNAME;
  fn.SFNAME = a1.SFNAME;
  fn.POSNAME = a1.POSNAME;
  fn.CMDNAME = a1.CMDNAME;
  fn.PH1NAME = a1.PH1NAME;
  fn.PH2NAME = a1.PH2NAME;
  fn.PH3NAME = a1.PH3NAME;
}

// The records after the first, as phase 1 wrote them.
struct LaterRecords {
  t99::RecordA3 a3;
  t99::RecordA4 a4;
  t99::RecordA5 a5;
};

// Whether the counts that size the tables hold together as phase 1 wrote
// them: the subtest lengths add up to the item count, the codes in range.
bool counts_hold(const RunContext& cx, const t99::RecordA1& a1, const LaterRecords& r) {
  const RUNPAR& rp = cx.RUNPAR;
  const FILUNT& fu = cx.FILUNT;
  long long items = 0;
  bool lengths_ok = true;
  for (const std::int32_t n : r.a3.TESTLEN) {
    lengths_ok = lengths_ok && n >= 0;
    items += n;
  }
  const t99::RecordA5& a5 = r.a5;
  return rp.NTEST >= 1 && rp.NTOTAL >= 1 && rp.NGROUP >= 1 && rp.NFORM >= 1 &&
         rp.NIDCHAR >= 0 && rp.NIDCHAR <= 30 && rp.NPARM >= 1 && rp.NPARM <= 3 && lengths_ok &&
         items == rp.NTOTAL && a5.MODEL >= 0 && a5.MODEL <= 3 && a5.NMAIN >= 1 &&
         a5.NMAIN <= rp.NTEST && a5.NITEMS >= 0 && a5.NTERMS >= 0 &&
         a5.NTERMS <= std::max(rp.NGROUP, 1) && a5.NAMESEAL == t99::names_seal(a1, fu.saves) &&
         t99::variants_fit(r.a3.VARFLAG, rp.NTEST, a5.NMAIN) &&
         std::min({fu.MFDISP, fu.CFDISP, fu.IFDISP, fu.SFDISP, fu.POSDISP}) >= -9 &&
         std::max({fu.MFDISP, fu.CFDISP, fu.IFDISP, fu.SFDISP, fu.POSDISP}) <= 9;
}

// The later records into the run records.
void take_later_records(RunContext& cx, const LaterRecords& r) {
  RUNPAR& rp = cx.RUNPAR;
  const t99::RecordA3& a3 = r.a3;
  const t99::RecordA4& a4 = r.a4;
  const t99::RecordA5& a5 = r.a5;
  cx.MFSUM = a5.MFSUM;
  cx.CFSUM = a5.CFSUM;
  cx.CMDSUM = a5.CMDSUM;
  rp.NUMNEXT_A = a3.NUMNEXT;
  rp.CHARNEXT_A = a3.CHARNEXT;
  cx.ws.CHARNEXT = a3.CHARNEXT;
  cx.ws.NUMHIGH = a3.NUMNEXT;
  cx.ws.CHARHIGH = a3.CHARNEXT;
  cx.tab.TESTLEN = a3.TESTLEN;
  cx.tab.TESTCODE = a3.P3FLAG;
  cx.tab.TESTNAME = a3.TESTNAME;
  cx.tab.VARFLAG = a3.VARFLAG;
  cx.TITLE.NALT = a4.NALT;
  cx.TITLE.NCALIB = a4.NCALIB;
  cx.TITLE.NORMET = a4.NORMET;
  cx.TITLE.OMITRECIP = a4.OMITRECIP;
  cx.TITLE.QLOW = a4.AREAL1;
  cx.TITLE.QHIGH = a4.AREAL2;
  rp.VARTEST = a4.VARTEST;
  rp.MODEL = a5.MODEL;
  rp.MAXPOWER = a5.NTERMS;
  rp.NMAIN = a5.NMAIN;
  rp.NITEMS = a5.NITEMS;
  rp.PERSONAL = a5.PERSONAL;
  rp.EXTPOST = a5.EXTPOST;
  cx.TITLE.OMITASYMP = a5.OMITASYMP;
}

void read_layout_a(RunContext& cx, const RunFileNames& names) {
  const std::string& t99name = names.T99();
  if (!readable(t99name)) no_interface_file(cx, t99name);
  cx.units.open_records(kT99, t99name, How::Update, Seal::Records);
  RecordFile& f = cx.units.records(kT99);
  f.rewind();
  RecordIn in;
  const RecStatus first = f.read(in);
  if (first != RecStatus::Ok || !t99::is_layout_a(in)) {
    unusable_interface_file(cx, names,
                            first != RecStatus::Ok       ? Unusable::Damaged
                            : t99::is_layout_b(in)       ? Unusable::HandedOver
                            : t99::is_phase2_running(in) ? Unusable::Interrupted
                                                         : Unusable::Damaged,
                            1);
  }
  t99::RecordA1 a1;
  t99::take(in, a1);
  if (!names_fit(a1, names)) unusable_interface_file(cx, names, Unusable::Damaged, 1);
  take_first_record(cx, a1);

  bool ok = true;
  std::int64_t bad = 0;  // the record at fault
  auto next = [&](auto&& take) {
    if (!ok) return;
    if (f.read(in) != RecStatus::Ok) {
      ok = false;
      bad = f.damaged_record();
      return;
    }
    take();
    ok = in.ok();
    if (!ok) bad = f.position();
  };
  RUNPAR& rp = cx.RUNPAR;
  next([&] { t99::take(in, cx.FILUNT.saves); });
  // The per-subtest tables of phase 2, whatever the stored counter says.
  rp.TESTLEN_ptr = NUMSPC(cx.ws, cx.out, 4, rp.NTEST);
  rp.TESTCODE_ptr = NUMSPC(cx.ws, cx.out, 4, rp.NTEST);
  rp.VARFLAG_ptr = NUMSPC(cx.ws, cx.out, 4, rp.NTEST);
  LaterRecords r;
  next([&] { t99::take(in, r.a3, rp.NTEST); });
  next([&] { t99::take(in, r.a4); });
  next([&] { t99::take(in, r.a5); });
  if (!ok) unusable_interface_file(cx, names, Unusable::Damaged, bad);
  if (!counts_hold(cx, a1, r)) unusable_interface_file(cx, names, Unusable::Damaged, f.position());
  take_later_records(cx, r);
}

void open_files(RunContext& cx) {
  const FILUNT& fu = cx.FILUNT;
  const FILNAM& fn = cx.FILNAM;
  Units& u = cx.units;
  u.open_text(fu.CMDUNIT, trimmed(fn.CMDNAME), How::Existing);
  u.rewind(fu.CMDUNIT);
  u.open_text(fu.LISTUNIT, trimmed(fn.PH2NAME), How::Replace);
  u.set_listing(fu.LISTUNIT);
  // Phase 2 reads neither the raw data nor the master data file; they are
  // connected when they are there, as phase 3 takes them over.
  if (fu.DFDISP != 0 && fu.DFUNIT != fu.CMDUNIT && file_exists(trimmed(fn.DFNAME))) {
    u.open_text(fu.DFUNIT, trimmed(fn.DFNAME), How::Existing);
  }
  if (fu.CFUNIT == fu.MFUNIT || file_exists(trimmed(fn.MFNAME))) {
    u.open_records(fu.MFUNIT, trimmed(fn.MFNAME), How::Existing);
  }
  if (fu.CFUNIT != fu.MFUNIT) u.open_records(fu.CFUNIT, trimmed(fn.CFNAME), How::Existing);
  u.open_text(fu.IFUNIT, trimmed(fn.IFNAME), How::OpenOrCreate);
  const t99::RecordA2& sv = fu.saves;
  auto save = [&](const t99::SaveFile& f) {
    if (f.flag >= 2) u.open_text(f.unit, trimmed(f.name), How::OpenOrCreate);
  };
  save(sv.COV);
  if (fu.POSDISP >= 1) u.open_text(fu.POSUNIT, trimmed(fn.POSNAME), How::OpenOrCreate);
  save(sv.EXP);
  save(sv.DRI);
  save(sv.DIF);
  save(sv.PDI);
  // The scratch files this phase makes are noted: a stop removes them
  // (those phase 1 left stay, for a new run of this phase).
  const auto& s = fn.scratch;
  auto scratch = [&](std::int32_t unit, std::size_t k, bool records) {
    const std::string name = trimmed(s[k]);
    const bool made = !file_exists(name);
    if (records)
      u.open_records(unit, name, How::OpenOrCreate, Seal::Records);
    else
      u.open_text(unit, name, How::OpenOrCreate);
    if (made) cx.scratch_made.push_back(unit);
  };
  scratch(2, 0, true);
  scratch(14, 3, true);
  scratch(3, 1, true);
  scratch(88, 4, true);
  scratch(94, 5, true);
  scratch(95, 6, false);
  scratch(96, 7, false);
  scratch(97, 8, false);
  u.rewind(97);
  scratch(98, 9, true);
}

// Phase 3 scores neither a DIF nor a DRIFT model, so such a job ends here, and what phase 3
// removes at its normal end goes now: the data files and the item parameter
// file that this job made and nobody asked to keep, the scratch files and
// the interface file.  The phase-3 listing that phase 1 made goes too when
// it is still empty.  The folder keeps the listings, the files >SAVE named
// and the plot files; the end of the phase-2 listing tells phase 3, run all
// the same, why there is nothing to score.
void remove_if_empty(const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec) && std::filesystem::file_size(name, ec) == 0 && !ec) {
    common::note_change(name, common::KeepBy::Link);
    std::filesystem::remove(name, ec);
  }
}

// The results take their places before the hand-over is written; till
// then the interface file says that a phase 2 did not end (UPDITF marked
// it), so that neither a new phase 2 (which would start from these
// estimates) nor phase 3 goes on from a run stopped in between.
void results_in_place(RunContext& cx) {
  if (!cx.interface_marked) {
    t99::write_phase2_running(cx.units.records(kT99));
    cx.interface_marked = true;
  }
  cx.units.put_results_in_place();
  cx.item_file_pending = false;
}

void end_of_unscored_job(RunContext& cx) {
  const FILUNT& fu = cx.FILUNT;
  end_job_files(cx.units, {fu.MFUNIT, fu.MFDISP, fu.CFUNIT, fu.CFDISP, fu.IFUNIT, fu.IFDISP});
  remove_if_empty(trimmed(cx.FILNAM.PH3NAME));
}

t99::InterfaceB layout_b(RunContext& cx) {
  const FILUNT& fu = cx.FILUNT;
  const FILNAM& fn = cx.FILNAM;
  const RUNPAR& rp = cx.RUNPAR;
  const RunTables& tab = cx.tab;
  t99::InterfaceB f;
  f.b1 = {fu.MFUNIT,  fu.CFUNIT,  fu.IFUNIT,   fu.SFUNIT,      fu.POSUNIT,  fu.MFDISP,
          fu.CFDISP,  fu.IFDISP,  fu.SFDISP,   fu.POSDISP,     rp.NTEST,    rp.NTOTAL,
          rp.NIDCHAR, rp.NPARM,   rp.NSU,      rp.NWGHT,       rp.NMAIN,    rp.NFORM,
          rp.TESTLEN_ptr, rp.TESTNAME_ptr, rp.TESTCODE_ptr, rp.NGROUP, rp.MODEL,
          rp.VARFLAG_ptr, fu.CMDUNIT, fu.LIST3, cx.TITLE.text, fn.MFNAME, fn.CFNAME, fn.IFNAME,
          fn.SFNAME, fn.POSNAME};
  f.b2 = fu.saves;
  const auto& s = fn.scratch;
  f.b3 = {fn.CMDNAME, fn.PH3NAME, s[0], s[1], s[3], s[8], s[4], s[7], s[9], s[5], s[6]};
  f.b4.NUMNEXT = rp.NUMNEXT_A;
  f.b4.CHARNEXT = rp.CHARNEXT_A;
  f.b4.TESTLEN = tab.TESTLEN;
  f.b4.P3FLAG = tab.TESTCODE;
  f.b4.TESTNAME = tab.TESTNAME;
  f.b4.VARFLAG = tab.VARFLAG;
  f.b5 = {cx.TITLE.NALT, cx.TITLE.NCALIB, cx.TITLE.NORMET, cx.TITLE.OMITRECIP, cx.TITLE.QLOW,
          cx.TITLE.QHIGH, rp.NGITEMS, rp.NITEMS, cx.TITLE.OMITASYMP};
  t99::RecordB6& b6 = f.b6;
  b6.MFSUM = cx.MFSUM;
  b6.CMDSUM = cx.CMDSUM;
  b6.CFSUM = cx.CFSUM;
  b6.SEL = tab.SEL;
  b6.SEL.resize(static_cast<std::size_t>(rp.NMAIN), 0);
  b6.TAKEN = tab.TAKEN;
  b6.FORMPOS = tab.FORMPOS;
  b6.ITEMINT = tab.ITEMINT;
  b6.COVCOUNT = tab.COVCOUNT;
  b6.COVCOUNT.resize(static_cast<std::size_t>(rp.NTEST), 0);
  b6.ITEMNUM = tab.ITEMNUM;
  b6.ITEMNAME = tab.ITEMNAME;
  b6.GROUPNAME = tab.GROUPNAME;
  b6.SELECTED = cx.TITLE.SELECTED;
  b6.REF = cx.CALPAR.REF;
  b6.PERSONAL = rp.PERSONAL;
  b6.CALIBRATED = cx.CALPAR.CALIBRATE;
  b6.EXTPOST = rp.EXTPOST;
  b6.RASCH_DIVISOR = rp.RASCH_DIVISOR;
  b6.RASCH_SHIFT = rp.RASCH_SHIFT;
  b6.RASCH = cx.CALPAR.RAS;
  if (cx.CALPAR.RAS) {
    b6.TEST_GM = rp.RASCH_GM;
    b6.TEST_MB = rp.RASCH_MB;
    b6.TEST_GM.resize(static_cast<std::size_t>(rp.NMAIN), 1.0);
    b6.TEST_MB.resize(static_cast<std::size_t>(rp.NMAIN), 0.0);
  }
  // The item parameter file as phase 3 is to find it (it stands in place).
  if (cx.units.connected(fu.IFUNIT) && cx.units.is_text(fu.IFUNIT)) {
    b6.IFSUMS = line_sums(cx.units.text(fu.IFUNIT).path());
  }
  return f;
}

}  // namespace

std::vector<Arg> title_words(const RunContext& cx) {
  std::vector<Arg> words;
  const std::string_view title = cx.TITLE.text;
  for (std::size_t at = 0; at < 160; at += 4) words.emplace_back(title.substr(at, 4));
  return words;
}

void say(RunContext& cx, LayoutText layout, std::initializer_list<Arg> args) {
  cx.out.say(Route::ListingThenConsole, layout, args);
}

void fail(RunContext& cx, LayoutText layout, std::initializer_list<Arg> args) {
  say(cx, layout, args);
  stop_phase("");
}

void DRIVE2(RunContext& cx) {
  // The stem is the whole argument without its surrounding blanks; blanks
  // inside belong to a folder's name.
  const std::string stem(trim_blanks(cx.argument));
  if (stem.empty()) {
    cx.out.say(Route::ConsoleOnly,
               "(/,/,/,8X,'!!!  PLEASE TYPE THE COMMAND FILE NAME (WITHOUT EXTENSION)',/,/,"
               "13X,'    AFTER THE KAVRO COMMAND.            ',/,/,/,/,/)");
    stop_phase("PHASE-2 ABORTED");
  }
  if (stem.size() > 119) {
    // stem.EXT must fit the 128 columns that the files hold a name in.
    cx.out.say(Route::ConsoleOnly,
               "(/,' ***** THE COMMAND FILE NAME IS LONGER THAN 119 CHARACTERS *****',/)");
    stop_phase("PHASE-2 ABORTED");
  }
  const RunFileNames names = form_run_names(stem);
  read_layout_a(cx, names);
  refuse_changed_command_file(cx.units, names.CMDNAME, cx.CMDSUM);
  {
    const FILNAM& fn = cx.FILNAM;
    const t99::RecordA2& sv = cx.FILUNT.saves;
    const auto saved = [](const t99::SaveFile& f) {
      return f.flag >= 2 ? std::string_view(f.name) : std::string_view();
    };
    refuse_owned_file_names(
        cx.units, {{fn.DFNAME, "SUBJECT DATA INPUT FILE"},
                   {fn.MFNAME, "KAVRO-QX MASTER DATA FILE"},
                   {fn.CFNAME, "CALIBRATION DATA FILE"},
                   {fn.IFNAME, "ITEM PARAMETERS FILE"},
                   {cx.FILUNT.POSDISP >= 1 ? std::string_view(fn.POSNAME) : std::string_view(),
                    "CASE WEIGHT AND POSTERIOR PROBABILITY FILE"},
                   {saved(sv.COV), "ESTIMATED COVARIANCE FILE"},
                   {saved(sv.EXP), "EXPECTED FREQUENCY FILE"},
                   {saved(sv.GRA), "GRAPHICS DISPLAY FILE"},
                   {saved(sv.DRI), "DRIFT PARAMETER FILE"},
                   {saved(sv.DIF), "DIF PARAMETER FILE"},
                   {saved(sv.PDI), "POSTERIOR DISTRIBUTION FILE"}});
  }
  cx.FILUNT.LISTUNIT = cx.FILUNT.LIST2;
  open_files(cx);
  // The calibration data must be the ones this job's phase 1 left, not
  // those of another job run in the same folder since.  Without a sample
  // the master data file serves as the calibration file: the message names
  // the file that was read.
  const std::int32_t cf = cx.FILUNT.CFUNIT;
  if (cx.CFSUM != 0 && cx.units.connected(cf) && !cx.units.is_text(cf) &&
      t99::file_sum(cx.units.records(cf).path()) != cx.CFSUM) {
    const bool master = cf == cx.FILUNT.MFUNIT;
    fail(cx, "(/,' ***** THE ',A,' ',A,/,"
             "'       IS NOT THE ONE THAT PHASE 1 OF THIS JOB LEFT: RUN PHASE 1 AGAIN *****')",
         {master ? "KAVRO-QX MASTER DATA FILE" : "CALIBRATION DATA FILE",
          trim_blanks(master ? cx.FILNAM.MFNAME : cx.FILNAM.CFNAME)});
  }
  open_plot_files(cx);

  cx.out.say(Route::ListingOnly,
             "('1',/,/,/,33X,'KAVRO-QX V3.0',/,30X,A,/,/,6X,'KAVRO-QX ITEM MAINTENANCE PROGRAM:',"
             "' LOGISTIC ITEM RESPONSE MODEL',/,/)",
             {"REV 19990104.1300"});
  cx.out.write(Route::ListingThenConsole,
               Layout::get("(19X,'***  KAVRO-QX ITEM MAINTENANCE PROGRAM  ***',/,/,/,"
                           "30X,'*** PHASE 2  ***',/,/,/,2(1X,20A4,/))"),
               title_words(cx));

  PHASE2(cx);
  if (cx.tests_selected > 0 && cx.tests_calibrated == 0) {
    // Every test selected was passed over: there are no estimates for
    // phase 3 to score with.
    fail(cx, "(/,' ***** NO TEST COULD BE CALIBRATED (SEE THE MESSAGES ABOVE):',/,"
             "'       PHASE 2 ENDS WITHOUT ITEM PARAMETERS *****')");
  }
  if (cx.items_unwritten > 0 && cx.items_written == 0) {
    // Every calibrated item kept its old record: phase 3 would score with
    // no estimates.  The item parameter file holds what the messages above
    // said of each item (every test was calibrated: none keeps its
    // starting values beside another's estimates); the interface file
    // still says that phase 2 did not end, so phase 3 does not go on.
    cx.units.put_result_in_place(cx.FILUNT.IFUNIT);
    cx.item_file_pending = false;
    fail(cx, "(/,' ***** NO ITEM COULD BE CALIBRATED: THE ESTIMATES OF',I5,' ITEMS DO NOT FIT',/,"
             "'       THE ITEM PARAMETER FILE (SEE THE MESSAGES ABOVE);',/,"
             "'       PHASE 2 ENDS WITHOUT ITEM PARAMETERS *****')",
         {cx.items_unwritten});
  }
  if (!cx.test_left_uncalibrated.empty()) {
    // Phase 3 refuses a main test without a calibrated item.  The item
    // parameter file holds the estimates, marked not calibrated, as the
    // messages above said (as above).
    cx.units.put_result_in_place(cx.FILUNT.IFUNIT);
    cx.item_file_pending = false;
    fail(cx, "(/,' ***** NO ITEM OF SUBTEST ',A8,' ENDS CALIBRATED (EVERY SLOPE 0.01',/,"
             "'       OR LESS, OR ESTIMATES THE ITEM PARAMETER FILE CANNOT HOLD):',/,"
             "'       PHASE 3 CANNOT SCORE IT *****',/)",
         {cx.test_left_uncalibrated});
  }

  cx.RUNPAR.NGITEMS = cx.RUNPAR.NGROUP * cx.RUNPAR.NTOTAL;
  // The saved files are written out before the hand-over to phase 3: a
  // failure among them leaves no hand-over behind.  The item curve file is
  // completed first, so that what is handed over is whole.
  finish_plot_files(cx);
  cx.units.flush_all();
  results_in_place(cx);
  RecordFile& t99file = cx.units.records(kT99);
  t99file.rewind();
  t99::write_interface_b(t99file, layout_b(cx));
  t99file.flush();

  // What the item parameter file could not take is said again at the end.
  if (cx.items_unwritten > 0) {
    say(cx, "(/,' ***** WARNING: PHASE 2 ENDS WITH',I5,' ITEMS NOT CALIBRATED: THEIR',/,"
            "'       ESTIMATES DO NOT FIT THE ITEM PARAMETER FILE (SEE ABOVE) *****')",
        {cx.items_unwritten});
  }
  if (cx.items_se_not_numbers > 0) {
    say(cx, "(/,' ***** WARNING: PHASE 2 ENDS WITH',I5,' ITEMS WHOSE STANDARD ERRORS ARE',/,"
            "'       NOT NUMBERS; THE ITEM PARAMETER FILE HOLDS THEM AS 999.00000 *****')",
        {cx.items_se_not_numbers});
  }
  const bool unscored = !unscored_model(cx.RUNPAR.MODEL).empty();
  if (unscored) {
    say(cx, "(/,' ',A,', WHICH NOW REMOVES',/,' ITS INTERFACE AND SCRATCH FILES (PHASE 3 DOES NOT APPLY).')",
        {cx.RUNPAR.MODEL == 2 ? kDifJobEnded : kDriftJobEnded});
  }
  say(cx, "(/,/,/,I10,' BYTES OF NUMERICAL WORKSPACE USED OF',I10,' AVAILABLE IN PHASE-2',/,/,"
          "I10,' BYTES OF CHARACTER WORKSPACE USED OF',I10,' AVAILABLE IN PHASE-2')",
      {static_cast<long long>(cx.ws.num_bytes_used()),
       static_cast<long long>(cx.ws.num_bytes_size()),
       static_cast<long long>(cx.ws.char_bytes_used()),
       static_cast<long long>(cx.ws.char_bytes_size())});
  DATTIM(cx.out);
  if (unscored) end_of_unscored_job(cx);
}

}  // namespace kvq::p2
