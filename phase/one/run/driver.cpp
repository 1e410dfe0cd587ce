#include "driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "one/commands/command_input.h"
#include "common/files/command_line.h"
#include "common/text/dattim.h"
#include "common/files/file_names.h"
#include "common/formats/interface_file.h"
#include "common/files/openfl.h"
#include "common/files/run_names.h"
#include "common/text/stop.h"
#include "common/formats/item_param_file.h"
#include "phase1.h"
#include "one/commands/readers.h"

namespace kvq::p1 {

using namespace common;

std::string TITLE::line(int n) const {
  std::string s(text.data() + 80 * (n - 1), 80);
  for (char& c : s) {
    if (c == '\0') c = ' ';
  }
  return s;
}

void BANNR1(RunContext& cx) {
  TextUnit& in = cx.units.text(cx.FILUNT.CMDUNIT);
  std::string rec;
  for (int i = 0; i < 2; ++i) {
    if (!in.next_record(rec)) return;  // no title: nothing printed
    std::memcpy(cx.TITLE.text.data() + 80 * i, fit80(rec).data(), 80);
  }
  cx.out.say(Route::ListingThenConsole,
             "('1',19X,'*** KAVRO-QX ITEM MAINTENANCE PROGRAM ***',/,/,/,"
             "30X,'*** PHASE 1  ***',/,/,/,1X,A,/,1X,A,/)",
             {cx.TITLE.line(1), cx.TITLE.line(2)});
}

namespace {

// Phase 1 never writes over the item parameter file that it reads, unless
// the command file says that file is to be replaced.
void check_item_file_written(RunContext& cx) {
  const FILUNT& fu = cx.FILUNT;
  const FILNAM& fn = cx.FILNAM;
  if (fu.GIFDISP != 1 || same_file_key(fn.IFNAME) != same_file_key(fn.GIFNAME)) return;
  stop_with(cx, Route::ListingThenConsole,
            "(/,' ***** THE ITEM PARAMETERS FILE TO BE WRITTEN IS THE',/,"
            "'       PREVIOUSLY-CREATED FILE ',A,/,"
            "'       WHICH IS NOT TO BE REPLACED: NAME ANOTHER FILE WITH',/,"
            "'       PARM IN THE SAVE COMMAND, OR RENAME THE FILE *****',/)",
            "RUN ABORTED", {fn.GIFNAME});
}

// The interface file stem.T99: records A1 to A7.
// The first record: units, dispositions, counts and names of the run.
t99::RecordA1 first_record(const RunContext& cx) {
  const FILUNT& fu = cx.FILUNT;
  const FILNAM& fn = cx.FILNAM;
  const RUNPAR& rp = cx.RUNPAR;
  t99::RecordA1 a1;
  a1.DFUNIT = fu.DFUNIT;
  a1.MFUNIT = fu.MFUNIT;
  a1.CFUNIT = fu.CFUNIT;
  a1.IFUNIT = fu.IFUNIT;
  a1.SFUNIT = fu.SFUNIT;
  a1.POSUNIT = fu.POSUNIT;
  a1.scratch = fn.scratch;
  a1.DATATYPE = fu.DATATYPE;
  a1.MFDISP = fu.MFDISP;
  a1.CFDISP = fu.CFDISP;
  a1.IFDISP = fu.IFDISP;
  a1.SFDISP = fu.SFDISP;
  a1.POSFLAG = fu.POSFLAG;
  a1.NTEST = rp.NTEST;
  a1.NTOTAL = rp.NTOTAL;
  a1.NIDCHAR = rp.NIDCHAR;
  a1.NPARM = rp.NPARM;
  a1.NSUBJECT = rp.NSUBJECT;
  a1.NWGHT = rp.NWGHT;
  a1.NGROUP = rp.NGROUP;
  a1.NFORM = rp.NFORM;
  a1.TESTLEN_ptr = cx.WSPNTR.TESTLEN;
  a1.TESTNAME_ptr = cx.WSPNTR.TESTNAME;
  a1.CMDUNIT = fu.CMDUNIT;
  a1.LIST1 = fu.LISTUNIT;
  a1.TITLE.assign(cx.TITLE.text.data(), cx.TITLE.text.size());
  a1.DFNAME = fn.DFNAME;
  a1.MFNAME = fn.MFNAME;
  a1.CFNAME = fn.CFNAME;
  a1.IFNAME = fn.IFNAME;
  a1.SFNAME = fn.SFNAME;
  a1.POSNAME = fn.POSNAME;
  a1.CMDNAME = fn.CMDNAME;
  a1.PH1NAME = fn.PH1NAME;
  a1.PH2NAME = fn.PH2NAME;
  a1.PH3NAME = fn.PH3NAME;
  return a1;
}

// The save files of the later phases.
t99::RecordA2 save_record(const RunContext& cx) {
  const FILUNT& fu = cx.FILUNT;
  const FILNAM& fn = cx.FILNAM;
  t99::RecordA2 a2;
  a2.COV = {fn.COVNAME, fu.COVFLAG, fu.COVUNIT};
  a2.EXP = {fn.EXPNAME, fu.EXPFLAG, fu.EXPUNIT};
  a2.TST = {fn.TSTNAME, fu.TSTFLAG, fu.TSTUNIT};
  a2.GRA = {fn.GRANAME, fu.GRAFLAG, fu.GRAUNIT};
  a2.DRI = {fn.DRINAME, fu.DRIFLAG, fu.DRIUNIT};
  a2.DIF = {fn.DIFNAME, fu.DIFFLAG, fu.DIFUNIT};
  a2.PDI = {fn.PDINAME, fu.PDIFLAG, fu.PDIUNIT};
  return a2;
}

// The subtests: workspace marks, lengths, codes, names and variant flags.
t99::RecordA3 subtest_record(RunContext& cx) {
  const RUNPAR& rp = cx.RUNPAR;
  t99::RecordA3 a3;
  a3.NUMNEXT = cx.WSPNTR.NUMNEXT_subtests;
  a3.CHARNEXT = cx.WSPNTR.CHARNEXT_subtests;
  const auto testlen = cx.ws.IW(cx.WSPNTR.TESTLEN, rp.NTEST).span();
  a3.TESTLEN.assign(testlen.begin(), testlen.end());
  a3.P3FLAG = cx.P3FLAG;
  const CharView names = cx.ws.CW8(cx.WSPNTR.TESTNAME, rp.NTEST);
  for (std::int32_t i = 1; i <= rp.NTEST; ++i) a3.TESTNAME.emplace_back(names.str(i));
  a3.VARFLAG = cx.VARFLAG;
  return a3;
}

// A6: the item, form and group tables.  For tried-and-right data the
// >ITEMS lists fill the first half of their NITEMS entries; the second half
// holds zeros and blanks.
t99::RecordA6 table_record(RunContext& cx) {
  const RUNPAR& rp = cx.RUNPAR;
  const ItemTables& it = cx.items;
  t99::RecordA6 a6;
  a6.MIDPOW = it.MIDPOW;
  a6.INGRP = it.INGRP;
  a6.FORMPOS = it.FORMPOS;
  a6.ITEMNUM = it.ITEMNUM;
  const WSPNTR& w = cx.WSPNTR;
  const auto nitems = static_cast<std::size_t>(std::max(rp.NITEMS, 0));
  a6.INUM.assign(nitems, 0);
  a6.INAME.assign(nitems, std::string(8, ' '));
  if (w.INUM > 0) {
    const auto inum = cx.ws.IW(w.INUM, w.NINAME).span();
    const CharView iname = cx.ws.CW8(w.INAME, w.NINAME);
    for (std::int32_t i = 1; i <= std::min(w.NINAME, rp.NITEMS); ++i) {
      a6.INUM[static_cast<std::size_t>(i - 1)] = inum[static_cast<std::size_t>(i - 1)];
      a6.INAME[static_cast<std::size_t>(i - 1)] = iname.str(i);
    }
  }
  const CharView groups = cx.ws.CW8(w.GROUPNAME, rp.NGROUP);
  for (std::int32_t g = 1; g <= rp.NGROUP; ++g) a6.GROUPNAME.emplace_back(groups.str(g));
  a6.ITEMFIX = it.ITEMFIX;
  return a6;
}

void write_interface_file(RunContext& cx) {
  const FILUNT& fu = cx.FILUNT;
  const RUNPAR& rp = cx.RUNPAR;
  t99::InterfaceHead h;
  h.a1 = first_record(cx);
  h.a2 = save_record(cx);
  h.a3 = subtest_record(cx);
  h.a4 = {cx.TITLE.NALT, cx.TITLE.NCALIB, cx.TITLE.NORMET, cx.TITLE.OMITRECIP, 0.0f, 0.0f,
          rp.VARTEST};
  h.a5 = {rp.MODEL, rp.NTERMS, rp.NMAIN, rp.NITEMS, rp.PERSONAL, rp.EXTPOST, cx.TITLE.OMITASYMP};
  h.a5.NAMESEAL = t99::names_seal(h.a1, h.a2);
  // The data files as this run leaves them: a later phase reads only these.
  // A file this run has written holds the sum of the bytes it wrote.
  auto sum = [&](std::int32_t unit) {
    if (!cx.units.connected(unit) || cx.units.is_text(unit)) return 0;
    RecordFile& f = cx.units.records(unit);
    const std::optional<std::int32_t> written = f.file().written_sum();  // flushed
    return written ? *written : t99::file_sum(f.file().current_path());
  };
  h.a5.MFSUM = sum(fu.MFUNIT);
  h.a5.CFSUM = fu.CFUNIT == fu.MFUNIT ? h.a5.MFSUM : sum(fu.CFUNIT);
  h.a5.CMDSUM = cx.CMDSUM;
  t99::RecordA6 a6 = table_record(cx);
  // A7 under the DIF and DRIFT models; phase 1 gives the DRIFT tables no
  // values and writes them as zeros.
  const ItemTables& it = cx.items;
  const t99::RecordA7 a7{it.DIFPAR, it.DRIFTA, it.DRIFTB, it.DRIFTC};

  // The phase's results take their places before the interface file that
  // hands them to phase 2 is written.
  cx.units.put_results_in_place();
  // The item parameter file as phase 2 is to find it, line by line.
  if (cx.units.connected(fu.IFUNIT) && cx.units.is_text(fu.IFUNIT)) {
    a6.IFSUMS = line_sums(cx.units.text(fu.IFUNIT).path());
  }
  constexpr int kUnit = 99;
  cx.units.open_records(kUnit, cx.FILNAM.scratch[10], How::Replace, Seal::Records);
  cx.units.write(kUnit, [&](RecordOut& o) { t99::put(o, h.a1); });
  cx.units.write(kUnit, [&](RecordOut& o) { t99::put(o, h.a2); });
  cx.units.write(kUnit, [&](RecordOut& o) { t99::put(o, h.a3); });
  cx.units.write(kUnit, [&](RecordOut& o) { t99::put(o, h.a4); });
  cx.units.write(kUnit, [&](RecordOut& o) { t99::put(o, h.a5); });
  cx.units.write(kUnit, [&](RecordOut& o) { t99::put(o, a6); });
  if (t99::has_a7(rp.MODEL)) cx.units.write(kUnit, [&](RecordOut& o) { t99::put(o, a7, rp.MODEL); });
  cx.units.records(kUnit).flush();
}

}  // namespace

namespace {

// The stem of the run's files: the whole argument without its surrounding
// blanks (blanks inside belong to a folder's name); none, or one too long for
// stem.EXT to fit the 128 columns that the files hold a name in, stops.
std::string command_stem(RunContext& cx) {
  const std::string stem(trim_blanks(cx.argument));
  if (stem.empty()) {
    static const Layout ask(
        "(/,/,8X,'  PLEASE TYPE THE COMMAND FILE NAME (WITHOUT EXTENSION)',/,/,"
        "13X,'    AFTER THE KAVRO-QX COMMAND.          ',/,/,/)");
    cx.out.write(Route::ConsoleOnly, ask, {});
    stop_phase("PHASE-1 ABORTED");
  }
  if (stem.size() > 119) {
    cx.out.say(Route::ConsoleOnly,
               "(/,' ***** THE COMMAND FILE NAME IS LONGER THAN 119 CHARACTERS *****',/)");
    stop_phase("PHASE-1 ABORTED");
  }
  return stem;
}

struct PlotFile {
  std::string_view name;
  int unit;
  std::string_view title;
};

constexpr std::array<PlotFile, 5> kPlotFiles = {{
    {"kqxtotinfo_file", 131, " TOTAL INFORMATION FILE"},
    {"kqxinfo_file", 133, " ITEM INFORMATION FILE"},
    {"kqxtmp_file", 134, " TEMP ICC FILE"},
    {"kqxicc_file", 135, " ITEM ICC FILE"},
    {"kqxscore_file", 136, " SCORE FILE"},
}};

std::string plot_file_prefix(std::string_view argument) {
  std::string_view arg = trim_blanks(argument);
  std::size_t cut = last_separator(arg);
  return std::string(cut == std::string_view::npos ? std::string_view() : arg.substr(0, cut + 1));
}

// A plot file's name that is a link (to the data, the key ...) becomes a
// file of its own, with the bytes the link reached, before the command file
// names its files: what the link reaches is no plot file of the run.
void own_plot_file_links(Units& units, std::string_view argument) {
  const std::string prefix = plot_file_prefix(argument);
  for (const PlotFile& f : kPlotFiles) {
    const std::string name = prefix + std::string(f.name);
    struct stat ls {};
    if (::lstat(name.c_str(), &ls) != 0 || !(S_ISLNK(ls.st_mode) || ls.st_nlink > 1)) continue;
    units.open_text(f.unit, name, How::OpenOrCreate);
    units.close(f.unit);
  }
}

// Empties the plot files beside the command file: each keeps one title line.
void reset_plot_files(Units& units, std::string_view argument) {
  const std::string prefix = plot_file_prefix(argument);
  for (const PlotFile& f : kPlotFiles) {
    units.open_text(f.unit, prefix + std::string(f.name), How::OpenOrCreate);
    units.text(f.unit).put_line(" " + std::string(f.title));  // a free-form line
    units.close(f.unit);
  }
}

// The command file and the three listings opened, the banner on the console
// and the heading of the listing.
void open_run_files(RunContext& cx, const RunFileNames& names) {
  FILUNT& fu = cx.FILUNT;
  FILNAM& fn = cx.FILNAM;
  fn.CMDNAME = names.CMDNAME;
  cx.ws.NUMHIGH = cx.ws.NUMNEXT;
  cx.ws.CHARHIGH = cx.ws.CHARNEXT;
  fu.CMDUNIT = 5;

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

  OPENFL(cx.units, cx.out, fn.CMDNAME, fu.CMDUNIT, 1);
  own_plot_file_links(cx.units, cx.argument);
  cx.CMDSUM = t99::file_sum(cx.units.text(fu.CMDUNIT).path());
  fn.PH1NAME = names.PH1NAME;
  fn.PH2NAME = names.PH2NAME;
  fn.PH3NAME = names.PH3NAME;
  fn.scratch = names.scratch;

  // No interface file exists from here until this run writes its own.
  cx.units.delete_file(1, names.T99());

  OPENFL(cx.units, cx.out, fn.PH1NAME, 55, 0);
  fu.LISTUNIT = 55;
  cx.files.reserve(FileRole::CommandFile, fu.CMDUNIT, fn.CMDNAME);
  cx.files.reserve(FileRole::Listing1, 55, fn.PH1NAME);
  cx.files.reserve(FileRole::Listing2, 56, fn.PH2NAME);
  cx.files.reserve(FileRole::Listing3, 57, fn.PH3NAME);
  cx.files.reserve_scratch(fn.scratch);
  cx.files.reserve_plot_files(plot_folder(cx.argument));
  cx.units.set_listing(fu.LISTUNIT);
  cx.units.rewind(fu.LISTUNIT);
  cx.units.rewind(fu.CMDUNIT);

  cx.out.say(Route::ListingOnly,
             "('1',/,/,31X,'KAVRO-QX V3.0',/,30X,'REV 19990104.1300',/,/,"
             "6X,'KAVRO-QX ITEM MAINTENANCE PROGRAM:',' LOGISTIC ITEM RESPONSE MODEL',/,/)");
  BANNR1(cx);
}

// The subtest tables: main subtests first, then their variant parts.
void subtest_tables(RunContext& cx) {
  RUNPAR& rp = cx.RUNPAR;
  const std::int32_t nte = rp.NTEST, nvt = rp.NMAIN;
  check_outside_table(cx.ws, cx.out, std::int64_t{nte} + nvt);  // P3FLAG, VARFLAG
  rp.NMAIN = nte;
  rp.NTEST = nte + nvt;

  cx.WSPNTR.TESTLEN = NUMSPC(cx.ws, cx.out, 4, rp.NTEST);
  cx.WSPNTR.TESTNAME = CHRSPC(cx.ws, cx.out, 8, rp.NTEST);
  cx.P3FLAG.assign(static_cast<std::size_t>(rp.NTEST), 0);
  cx.VARFLAG.assign(static_cast<std::size_t>(rp.NTEST), 0);
  cx.WSPNTR.NUMNEXT_subtests = cx.ws.NUMNEXT;
  cx.WSPNTR.CHARNEXT_subtests = cx.ws.CHARNEXT;
}

void workspace_lines(RunContext& cx) {
  cx.out.say(Route::ListingThenConsole,
             "(/,/,/,I10,' BYTES OF NUMERICAL WORKSPACE USED OF',I10,' AVAILABLE IN PHASE-1',/,/,"
             "I10,' BYTES OF CHARACTER WORKSPACE USED OF',I10,' AVAILABLE IN PHASE-1',/)",
             {static_cast<long long>(cx.ws.num_bytes_used()),
              static_cast<long long>(cx.ws.num_bytes_size()),
              static_cast<long long>(cx.ws.char_bytes_used()),
              static_cast<long long>(cx.ws.char_bytes_size())});
}

// The job's commands, the phase-1 body and its completion.
void drive_job(RunContext& cx) {
  const bool save = RDGLOB(cx);
  if (save) RDSAVE(cx);

  FILUNT& fu = cx.FILUNT;
  check_item_file_written(cx);
  fu.IFUNIT = cx.files.claim(cx, FileRole::ItemWritten, fu.IFUNIT, cx.FILNAM.IFNAME,
                            !fu.IFUNIT_given);

  subtest_tables(cx);
  RDLENG(cx);
  std::fill(cx.P3FLAG.begin(), cx.P3FLAG.end(), cx.RUNPAR.NPARM < 3 ? 0 : 1);

  PHASE1(cx);
  write_interface_file(cx);
  workspace_lines(cx);
  DATTIM(cx.out);
}

}  // namespace

void begin_job_files(RunContext& cx) {
  const RunFileNames names = form_run_names(command_stem(cx));
  // The item parameter file to be written, once the keys are taken too: a
  // refused run makes none (the default "IF.DAT" is made where it opens).
  cx.units.open_text(cx.FILUNT.IFUNIT, cx.FILNAM.IFNAME, How::OpenOrCreate);
  reset_plot_files(cx.units, cx.argument);
  OPENFL(cx.units, cx.out, names.PH2NAME, 56, 0);
  OPENFL(cx.units, cx.out, names.PH3NAME, 57, 0);
}

void DRIVE1(RunContext& cx) {
  const RunFileNames names = form_run_names(command_stem(cx));
  open_run_files(cx, names);
  // The first scratch file is there while the command file's names are
  // taken (a name that reaches it is the run's own); a run refused before
  // its job files begin removes it again when it made it.
  struct stat ls {};
  const bool t02_there = ::lstat(names.T02().c_str(), &ls) == 0;
  cx.units.open_records(2, names.T02(), How::OpenOrCreate, Seal::Records);
  try {
    drive_job(cx);
  } catch (...) {
    if (!t02_there && !cx.units.connected(56)) {
      try {
        cx.units.delete_file(2, names.T02());
      } catch (...) {
        // The stop's own message is the one to tell.
      }
    }
    throw;
  }
}

}  // namespace kvq::p1
