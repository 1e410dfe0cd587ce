// PHASE2: the body of phase 2.
#include <algorithm>

#include "common/files/file_names.h"
#include "common/formats/interface_file.h"
#include "common/kernels/quadrature.h"
#include "common/text/stop.h"
#include "two/run/routines2.h"
#include "common/formats/item_param_file.h"

namespace kvq::p2 {

using namespace common;

namespace {

// The file ends where record `record` should be.
[[noreturn]] void interface_damaged(RunContext& cx, int record) {
  fail(cx, "(/,' ***** THE INTERFACE FILE ',A,' IS CUT SHORT BEFORE RECORD',I2,';',/,"
           "'       RUN PHASE 1 OF THE PROGRAM AGAIN *****')",
       {cx.FILNAM.scratch[10], record});
}

// Records A6 and A7 into the run tables.
void read_item_tables(RunContext& cx) {
  const RUNPAR& rp = cx.RUNPAR;
  t99::RecordA6 a6;
  // The callback takes A6 with the counts in RUNPAR, which must be set by now. A false return
  // means that the record is not there, and the job stops with its number.
  if (!cx.units.read(kT99, [&](RecordIn& in) {
        t99::take(in, a6, rp.NGROUP, rp.NTOTAL, rp.NFORM, rp.NITEMS);
      })) {
    interface_damaged(cx, 6);
  }
  RunTables& tab = cx.tab;
  tab.DRIFTPOW = std::move(a6.MIDPOW);
  tab.TAKEN = std::move(a6.INGRP);
  tab.FORMPOS = std::move(a6.FORMPOS);
  // The names cross here: the record's ITEMNUM becomes the table's ITEMINT, and the next line puts
  // the record's INUM into the table's ITEMNUM.
  tab.ITEMINT = std::move(a6.ITEMNUM);
  tab.ITEMNUM = std::move(a6.INUM);
  tab.ITEMNAME = std::move(a6.INAME);
  tab.GROUPNAME = std::move(a6.GROUPNAME);
  tab.FIXFLAG = std::move(a6.ITEMFIX);
  // The item parameter file must be the one phase 1 left, line by line.
  const std::int32_t ifunit = cx.FILUNT.IFUNIT;
  // The comparison needs a file that is connected as text; otherwise it is passed over. A result
  // above 0 is the number of the first record that differs, which the message shows.
  if (cx.units.connected(ifunit) && cx.units.is_text(ifunit)) {
    const int changed = first_changed_line(a6.IFSUMS, line_sums(cx.units.text(ifunit).path()));
    if (changed > 0) {
      fail(cx, "(/,' ***** THE ITEM PARAMETER FILE ',A,/,"
               "'       WAS CHANGED AT RECORD',I5,' SINCE PHASE 1 WROTE IT: RUN PHASE 1 AGAIN *****')",
           {trim_blanks(cx.units.name(ifunit)), changed});
    }
  }
  // A model without a record A7 ends here, and DIFINT and DRIFT stay as they were.
  if (!t99::has_a7(rp.MODEL)) return;
  t99::RecordA7 a7;
  if (!cx.units.read(kT99, [&](RecordIn& in) { t99::take(in, a7, rp.MODEL, rp.NGROUP, rp.NTOTAL); })) {
    interface_damaged(cx, 7);
  }
  tab.DIFINT.assign(a7.DIFPAR.begin(), a7.DIFPAR.end());
  tab.DRIFT = {std::move(a7.DRIFTA), std::move(a7.DRIFTB), std::move(a7.DRIFTC)};
}

// Positions of the run-wide blocks, taken in order from the run's counters.
struct BodyPointers {
  std::int32_t IIDN = 0, ITRI = 0, IRTI = 0, ITRT = 0, IRTT = 0, IABL = 0, IWGHT = 0;
};

BodyPointers take_blocks(RunContext& cx) {
  const RUNPAR& rp = cx.RUNPAR;
  Workspace& ws = cx.ws;
  // Counts come in as 64-bit products and are cut to the largest 32-bit value, so a large job
  // cannot wrap round to a small or negative size: 50000 x 50000 = 2500000000 is asked for as
  // 2147483647.
  auto num = [&](std::int32_t kind, std::int64_t n) {
    return NUMSPC(ws, cx.out, kind, static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX)));
  };
  auto chr = [&](std::int32_t kind, std::int64_t n) {
    return CHRSPC(ws, cx.out, kind, static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX)));
  };
  const std::int64_t ng = rp.NGROUP, nt = rp.NTOTAL;
  // The positions of these blocks are not kept, but the calls still count: each block moves the
  // counter on, so a change of order or size here shifts the positions returned further down.
  num(4, ng * nt);
  num(4, rp.NMAIN);
  num(8, ng * ng);
  num(4, ng);
  num(4, nt * rp.NFORM);
  num(4, nt);
  num(4, rp.NTEST);
  chr(8, rp.NITEMS);
  chr(8, ng);
  num(4, rp.NITEMS);
  read_item_tables(cx);
  if (rp.MODEL == 2) {
    num(8, ng * nt);
    // The second block is taken from a copy of the counter. It has to fit at this point, but
    // ws.NUMNEXT does not move and the blocks after it use the same space.
    std::int32_t p = 0, tmp = ws.NUMNEXT;
    NUMSPC(ws, cx.out, p, 4, static_cast<std::int32_t>(std::min<std::int64_t>(ng * nt, INT32_MAX)),
           tmp, ws.NUMSIZE);
  } else if (rp.MODEL == 3) {
    for (int j = 0; j < 3; ++j) num(8, nt);
    num(4, nt);
  }
  {
    // The scanner's arrays of >CALIB, free again after it.
    std::int32_t p = 0, tn = ws.NUMNEXT, tc = ws.CHARNEXT;
    // With 2 groups and 3 main tests this gives 47 slots. The two numeric arrays share the counter
    // copy tn, so they have to fit one after the other, while the character array has its own copy
    // tc.
    const std::int32_t slots = rp.NGROUP + rp.NMAIN + 42;
    NUMSPC(ws, cx.out, p, 8, slots, tn, ws.NUMSIZE);
    CHRSPC(ws, cx.out, p, 8, slots, tc, ws.CHARSIZE);
    NUMSPC(ws, cx.out, p, 4, slots, tn, ws.NUMSIZE);
  }
  RDCALB(cx);
  BodyPointers bp;
  bp.IIDN = chr(4, rp.NIDCHAR);
  bp.ITRI = num(4, nt);
  bp.IRTI = num(4, nt);
  bp.ITRT = num(4, rp.NTEST);
  bp.IRTT = num(4, rp.NTEST);
  bp.IABL = num(4, rp.NTEST);
  num(4, rp.NTEST);
  num(4, rp.NTEST);
  bp.IWGHT = num(4, 1);
  return bp;
}

void save_file_titles(RunContext& cx) {
  const t99::RecordA2& sv = cx.FILUNT.saves;
  const std::vector<Arg> words = title_words(cx);
  // The title is 40 words of up to four characters, written as two records of 80 columns. With
  // `rewind` it goes to the head of the file, otherwise to where the file stands.
  auto put_title = [&](std::int32_t unit, bool rewind) {
    if (rewind) cx.units.rewind(unit);
    write_formatted(Layout::get("(20A4,/,20A4)"), words, cx.units.out(unit).line,
                    cx.units.out(unit));
  };
  if (cx.FILUNT.POSDISP >= 2) put_title(cx.FILUNT.POSUNIT, true);
  for (const t99::SaveFile* f : {&sv.EXP, &sv.DIF, &sv.PDI, &sv.DRI}) {
    if (f->flag >= 2) put_title(f->unit, true);
  }
  if (sv.GRA.flag >= 2) {
    cx.units.open_text(sv.GRA.unit, native_name(sv.GRA.name), How::OpenOrCreate);
    put_title(sv.GRA.unit, true);
    write_free(std::vector<Arg>{cx.RUNPAR.NTEST, "  NUMBER OF SUBTESTS"},
               cx.units.out(sv.GRA.unit).line, cx.units.out(sv.GRA.unit));
  }
  // SELECTED is settled before the covariance title, which depends on it, and PHASE2 reads it
  // afterwards to decide whether to go through the tests at all.
  cx.TITLE.SELECTED = std::find(cx.tab.SEL.begin(), cx.tab.SEL.end(), 1) != cx.tab.SEL.end();
  if (cx.TITLE.SELECTED && sv.COV.flag >= 2) put_title(sv.COV.unit, false);
}

// The prior of a main test that was not calibrated: the distribution the
// calibration would have started from.
void write_uncalibrated_prior(RunContext& cx) {
  const CALPAR& c = cx.CALPAR;
  const std::int32_t n = cx.tab.NQPT;
  QuadratureRule r;
  // RDQUAD fills the kept points when a calibrated test first reads them. Until then they are
  // empty, and the choice falls through to the normal rule below.
  if (c.IDI == 2 && !cx.kept_points.empty()) {
    write_prior_records(cx, cx.kept_points, cx.kept_weights);
    return;
  }
  // The Gauss-Hermite rule serves up to 69 points; from 70 on the normal rule takes its place,
  // even with IDI 3.
  if (c.IDI == 3 && n < 70) {
    r = gauss_hermite_quadrature(n);
  } else {
    r = normal_quadrature(n, c.NSD);
  }
  write_prior_records(cx, r.points, r.weights);
}

}  // namespace

void PHASE2(RunContext& cx) {
  const RUNPAR& rp = cx.RUNPAR;
  const BodyPointers bp = take_blocks(cx);
  // Read after take_blocks has moved the counter, so this is the first position behind the
  // run-wide blocks.
  const std::int32_t IBASEK = cx.ws.NUMNEXT;
  if (cx.CALPAR.DIA >= 4) {
    say(cx, "(/,' POINTERS FROM SUBROUTINE PHASE2:',/,/,'  IBASEK   IIDN   ITRI   IRTI',"
            "'   ITRT   IRTT   IABL  IWGHT',/,1X,18I7)",
        {IBASEK, bp.IIDN, bp.ITRI, bp.IRTI, bp.ITRT, bp.IRTT, bp.IABL, bp.IWGHT});
  }
  save_file_titles(cx);
  cx.RUNPAR.WEIGHTS = rp.NWGHT >= 2;
  cx.tab.COVCOUNT.assign(static_cast<std::size_t>(rp.NTEST), 0);

  // The blocks of every main test start at the same place: MMLSET takes
  // them from copies of the counters.
  if (!cx.TITLE.SELECTED) return;
  const bool records = cx.CALPAR.CALIBRATE;
  std::int32_t k = 1;
  for (std::int32_t t = 1; t <= rp.NTEST; ++t) {
    // A test whose predecessor has VARFLAG 1 is no main test of its own, and k does not advance
    // for it. With three tests and the flag on the first, t = 1 has k = 1, t = 2 is skipped and t
    // = 3 has k = 2.
    if (t > 1 && cx.tab.VARFLAG[static_cast<std::size_t>(t - 2)] == 1) continue;
    // Held so that the check at the end of the pass can tell whether this test's distribution was
    // written on any of the paths between.
    const std::int32_t before = cx.latent_tests_written;
    if (cx.tab.SEL[static_cast<std::size_t>(k - 1)] > 0 && cx.CALPAR.MET >= 3) {
      ++cx.tests_selected;
      MMLSET(cx, t, k);
    } else {
      // The commands written for this main test are not the next one's;
      // its >QUAD commands are its prior.
      std::vector<double> x, w;
      // The call stands first in the condition because it must run even when no records are
      // wanted: it moves the command file past this test's >QUAD commands, which the next main
      // test would otherwise read as its own.
      if (pass_over_quad_commands(cx, x, w) && records) write_prior_records(cx, x, w);
      pass_over_priors_command(cx);
    }
    // An unchanged count means that nothing was written for this test, so its starting
    // distribution is written instead.
    if (records && cx.latent_tests_written == before) write_uncalibrated_prior(cx);
    ++k;
  }
  cx.units.records(3).flush();
  cx.units.records(94).flush();
}

}  // namespace kvq::p2
