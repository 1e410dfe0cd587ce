// Reading the interface file that phase 2 left (layout B) into the run
// values of phase 3.
#include <cmath>
#include <numeric>
#include <string>

#include "common/formats/interface_b.h"
#include "common/files/run_names.h"
#include "common/text/stop.h"
#include "driver.h"

namespace kvq::p3 {

using namespace common;

namespace {

// Unit for the listing of a refusal only. The usual number, LISTUNIT, is itself read from the
// interface file and cannot be relied on when that file is refused.
constexpr int kRefusalListing = 57;

// A name field without its trailing blanks and NULs (an unset field is all
// NULs).
std::string field_name(const std::string& s) {
  // The length 2 is needed: built from the literal alone, the view would end at the NUL and only
  // blanks would be trimmed. "JOB.PAR", two blanks and a NUL give "JOB.PAR"; blanks inside a name
  // stay.
  const std::size_t e = s.find_last_not_of(std::string_view(" \0", 2));
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

SaveFile3 save_file(const t99::SaveFile& f) { return {field_name(f.name), f.flag, f.unit}; }

// Does not return, since stop_phase throws. The cases of the switch in read_interface have no
// break and depend on this.
[[noreturn]] void refuse(RunContext& cx, std::string_view why) {
  // The run's listing takes the message too, under the name phase 1 gives
  // it, as the file cannot be trusted to give it.
  const std::string file(cx.units.name(kInterfaceUnit));
  cx.units.open_text(kRefusalListing, form_run_names(command_stem(cx.argument)).PH3NAME,
                     How::Replace);
  cx.units.set_listing(kRefusalListing);
  cx.units.report_line(" ***** THE INTERFACE FILE " + file);
  cx.units.report_line(" ***** " + std::string(why));
  stop_phase(" Job aborted.");
}

// Copies without checking anything: until read_interface has made its tests, the values in rp may
// be out of range or contradict each other.
void take_values(RUNPAR3& rp, const t99::InterfaceB& f) {
  const t99::RecordB1& b1 = f.b1;
  rp.MFUNIT = b1.MFUNIT;
  rp.CFUNIT = b1.CFUNIT;
  rp.IFUNIT = b1.IFUNIT;
  rp.SFUNIT = b1.SFUNIT;
  rp.POSUNIT = b1.POSUNIT;
  rp.MFDISP = b1.MFDISP;
  rp.CFDISP = b1.CFDISP;
  rp.IFDISP = b1.IFDISP;
  rp.SFDISP = b1.SFDISP;
  rp.POSFLAG = b1.POSFLAG;
  rp.NTEST = b1.NTEST;
  rp.NTOTAL = b1.NTOTAL;
  rp.NIDCHAR = b1.NIDCHAR;
  rp.NPARM = b1.NPARM;
  rp.NSUBJECT = b1.NSU;
  rp.NWGHT = b1.NWGHT;
  rp.NMAIN = b1.NMAIN;
  rp.NFORM = b1.NFORM;
  rp.TESTNAME_ptr = b1.TESTNAME_ptr;
  rp.NGROUP = b1.NGROUP;
  rp.MODEL = b1.MODEL;
  rp.CMDUNIT = b1.CMDUNIT;
  rp.LISTUNIT = b1.LIST3;
  rp.TITLE = b1.TITLE;
  rp.MFNAME = field_name(b1.MFNAME);
  rp.CFNAME = field_name(b1.CFNAME);
  rp.IFNAME = field_name(b1.IFNAME);
  rp.SFNAME = field_name(b1.SFNAME);
  rp.POSNAME = field_name(b1.POSNAME);
  // A data file sum of 0 makes OPENF3 skip the comparison for that file.
  rp.MFSUM = f.b6.MFSUM;
  rp.CFSUM = f.b6.CFSUM;
  rp.CMDSUM = f.b6.CMDSUM;
  rp.IFSUMS = f.b6.IFSUMS;

  const t99::RecordB2& b2 = f.b2;
  rp.COV = save_file(b2.COV);
  rp.EXP = save_file(b2.EXP);
  rp.TST = save_file(b2.TST);
  rp.GRA = save_file(b2.GRA);
  rp.DRI = save_file(b2.DRI);
  rp.DIF = save_file(b2.DIF);
  rp.PDI = save_file(b2.PDI);

  const t99::RecordB3& b3 = f.b3;
  rp.CMDNAME = field_name(b3.CMDNAME);
  rp.PH3NAME = field_name(b3.PH3NAME);
  rp.T02 = field_name(b3.T02);
  rp.T03 = field_name(b3.T03);
  rp.T14 = field_name(b3.T14);
  rp.T97 = field_name(b3.T97);
  rp.T88 = field_name(b3.T88);
  rp.T96 = field_name(b3.T96);
  rp.T98 = field_name(b3.T98);
  rp.T94 = field_name(b3.T94);
  rp.T95 = field_name(b3.T95);

  const t99::RecordB4& b4 = f.b4;
  rp.TESTLEN = b4.TESTLEN;
  rp.P3FLAG = b4.P3FLAG;
  rp.TESTNAME = b4.TESTNAME;
  rp.VARFLAG = b4.VARFLAG;

  const t99::RecordB5& b5 = f.b5;
  rp.NALT = b5.NALT;
  rp.NORMET = b5.NORMET;
  rp.OMIT1 = b5.OMITRECIP;
  rp.OMIT2 = b5.OMITASYMP;
  rp.NITEMS = b5.NITEMS;

  const t99::RecordB6& b6 = f.b6;
  rp.CALIB = b6.SEL;
  rp.ITMGRP.assign(b6.TAKEN.size(), 0);
  // Any nonzero mark becomes 1, so TAKEN values 0, 3, 1 give 0, 1, 1.
  for (std::size_t i = 0; i < b6.TAKEN.size(); ++i) rp.ITMGRP[i] = b6.TAKEN[i] != 0 ? 1 : 0;
  rp.FORMPOS = b6.FORMPOS;
  // The names cross here: ITEMNUM takes the record's ITEMINT, while the record's ITEMNUM goes to
  // INUM.
  rp.ITEMNUM = b6.ITEMINT;
  rp.TESTCOUNT = b6.COVCOUNT;
  rp.INUM = b6.ITEMNUM;
  rp.INAME = b6.ITEMNAME;
  rp.GROUPNAME = b6.GROUPNAME;
  rp.COVFLAG = b6.SELECTED;
  rp.REFGRP = b6.REF;
  // The record's CALIBRATED goes here and not to CALIB, which was filled from SEL.
  rp.EMPPRIOR = b6.CALIBRATED;
  rp.EXTPOST = b6.EXTPOST;
  rp.RASCH.assign(b6.TEST_GM.size(), RaschScale{});
  // Bounded by both lengths so that a shorter TEST_MB is not read past its end; read_interface
  // then refuses unequal lengths.
  for (std::size_t t = 0; t < b6.TEST_GM.size() && t < b6.TEST_MB.size(); ++t)
    rp.RASCH[t] = {true, b6.TEST_GM[t], b6.TEST_MB[t]};
}

// A Rasch scale maps abilities one to one: a divisor above 0, both finite.
bool rasch_scales_usable(const RUNPAR3& rp) {
  // Written as a negated comparison so that a NaN divisor fails too; a plain test for divisor <= 0
  // would let it through.
  for (const RaschScale& r : rp.RASCH)
    if (!(r.divisor > 0.0) || !std::isfinite(r.divisor) || !std::isfinite(r.shift)) return false;
  return true;
}

// A disposition is a small code (>SAVE adds 2 to some); they are added up.
bool dispositions_fit(const RUNPAR3& rp) {
  // With each of the five held to -9 through 9, no sum of them can leave -45 through 45.
  for (const std::int32_t d : {rp.MFDISP, rp.CFDISP, rp.IFDISP, rp.SFDISP, rp.POSFLAG}) {
    if (d < -9 || d > 9) return false;
  }
  return true;
}

}  // namespace

// Needs cx.argument set and the interface unit open and rewound, as DRIVE3 does. The file names
// are checked before the counts, and the workspace is touched last, so its counters are taken only
// from a file that passed every test.
void read_interface(RunContext& cx) {
  t99::InterfaceB f;
  std::int64_t bad = 0;
  switch (t99::read_interface_b(cx.units.records(kInterfaceUnit), f, &bad)) {
    case t99::InterfaceRead::Ok: break;
    case t99::InterfaceRead::Missing: refuse(cx, "IS EMPTY; RUN PHASES 1 AND 2 FIRST.");
    case t99::InterfaceRead::WrongLayout:
      refuse(cx, "WAS NOT LEFT BY PHASE 2; RUN PHASE 2 BEFORE PHASE 3.");
    case t99::InterfaceRead::Damaged:
      refuse(cx, "IS DAMAGED OR CUT SHORT AT RECORD " + std::to_string(bad) + ".");
    case t99::InterfaceRead::Interrupted:
      refuse(cx, "WAS LEFT BY A PHASE 2 THAT DID NOT END; RUN PHASES 1 AND 2 AGAIN.");
  }
  RUNPAR3& rp = cx.RUNPAR;
  take_values(rp, f);
  // The names phase 1 formed from the job are formed again: a file whose
  // fields name other files is not the job's.
  const RunFileNames names = form_run_names(command_stem(cx.argument));
  const t99::RecordB3& b3 = f.b3;
  // Pairs each stored name with the one formed from the job. The scratch places follow the order
  // form_run_names gives them, and place 2 has no counterpart here; a new scratch file must keep
  // the two in step.
  const std::pair<const std::string&, const std::string&> derived[] = {
      {b3.CMDNAME, names.CMDNAME}, {b3.PH3NAME, names.PH3NAME}, {b3.T02, names.scratch[0]},
      {b3.T03, names.scratch[1]},  {b3.T14, names.scratch[3]},  {b3.T88, names.scratch[4]},
      {b3.T94, names.scratch[5]},  {b3.T95, names.scratch[6]},  {b3.T96, names.scratch[7]},
      {b3.T97, names.scratch[8]},  {b3.T98, names.scratch[9]}};
  for (const auto& [stored, formed] : derived) {
    if (!stored_name_is(stored, formed)) {
      refuse(cx, "NAMES FILES THAT ARE NOT THIS JOB'S (" + field_name(stored) +
                     "); RUN THE PHASES AGAIN.");
    }
  }
  // The names the user gave are sealed by the phase that wrote them.
  if (f.b6.NAMESEAL != t99::names_seal(f.b1, f.b2, b3)) {
    // The seal is computed again over the first three records as read and compared with the stored
    // one.
    refuse(cx, "HOLDS FILE NAMES CHANGED SINCE PHASE 2 WROTE THEM; RUN THE PHASES AGAIN.");
  }

  // What phase 3 sizes its tables by must hold together.
  if (rp.NIDCHAR > kMaxIdChars) {
    // The 30 in this text is written out and has to follow kMaxIdChars if that changes.
    refuse(cx, "HOLDS NIDCHAR = " + std::to_string(rp.NIDCHAR) +
                   "; AT MOST 30 IDENTIFICATION CHARACTERS CAN BE READ.");
  }
  // The 0LL start makes the sum 64 bits wide: two damaged lengths of 1,500,000,000 add up to
  // 3,000,000,000 and fail the comparison with NTOTAL, where a 32-bit sum would overflow.
  const long long sum = std::accumulate(rp.TESTLEN.begin(), rp.TESTLEN.end(), 0LL);
  // The order matters: variants_fit runs only once NTEST and NMAIN are known to be in range, and
  // NMAIN is at least 1 before its cast to an unsigned size. Subtests of 20, 15 and 5 items need
  // NTOTAL = 40.
  if (rp.NTEST < 1 || rp.NMAIN < 1 || rp.NMAIN > rp.NTEST || rp.NGROUP < 1 || rp.NTOTAL < 0 ||
      rp.NIDCHAR < 0 || rp.NITEMS < 0 || sum != rp.NTOTAL ||
      !t99::variants_fit(rp.VARFLAG, rp.NTEST, rp.NMAIN) || !dispositions_fit(rp) ||
      !(rp.RASCH.empty() || rp.RASCH.size() == static_cast<std::size_t>(rp.NMAIN)) ||
      f.b6.TEST_MB.size() != f.b6.TEST_GM.size()) {
    refuse(cx, "HOLDS COUNTS THAT DO NOT FIT TOGETHER (SUBTESTS, ITEMS, GROUPS).");
  }
  if (!rasch_scales_usable(rp)) {
    refuse(cx, "HOLDS A RASCH SCALE WHOSE SLOPE DIVISOR IS NOT ABOVE 0 OR NO NUMBER.");
  }
  // The list is empty or already NMAIN long here, so this only fills an empty one with default
  // entries, giving every main test an entry to index.
  rp.RASCH.resize(static_cast<std::size_t>(rp.NMAIN), RaschScale{});

  Workspace& ws = cx.ws;
  // Replaces the starting positions set by MAIN3, so that phase 3 goes on from the counters in the
  // file. The high-water marks start at the same place.
  ws.NUMNEXT = f.b4.NUMNEXT;
  ws.CHARNEXT = f.b4.CHARNEXT;
  ws.NUMHIGH = ws.NUMNEXT;
  ws.CHARHIGH = ws.CHARNEXT;
  std::int32_t p = 0;
  // NITEMS and NGROUP were checked above, so neither block has a negative size. The position
  // returned in p is not used: the names themselves are in rp.INAME and rp.GROUPNAME.
  CHRSPC(ws, cx.out, p, 8, rp.NITEMS, ws.CHARNEXT, ws.CHARSIZE);
  CHRSPC(ws, cx.out, p, 8, rp.NGROUP, ws.CHARNEXT, ws.CHARSIZE);
}

}  // namespace kvq::p3
