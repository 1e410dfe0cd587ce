// MMLSET: the set-up of one main test's calibration, and the stand-in for
// the calibration cycles.
#include <algorithm>

#include "common/kernels/quadrature.h"
#include "common/text/stop.h"
#include "common/numerics/workspace.h"
#include "two/run/routines2.h"

namespace kvq::p2 {

using namespace common;

namespace {

// Blocks of the subtest's workspace, counted as the allocators count them:
// every main test's blocks start at the same place (a copy of the body's
// counters) and temporary blocks at a further copy.
struct Blocks {
  RunContext& cx;
  std::int32_t num, chr;
  std::int32_t take(std::int32_t kind, std::int64_t n, std::int32_t& next) {
    std::int32_t p = 0;
    const std::int32_t count = static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
    NUMSPC(cx.ws, cx.out, p, kind, count, next, cx.ws.NUMSIZE);
    return p;
  }
  std::int32_t text(std::int32_t kind, std::int64_t n, std::int32_t& next) {
    std::int32_t p = 0;
    const std::int32_t count = static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
    CHRSPC(cx.ws, cx.out, p, kind, count, next, cx.ws.CHARSIZE);
    return p;
  }
};

void method_report(RunContext& cx, const Subtest& st) {
  auto lines = [&](Route r) {
    cx.out.say(r, "(/,' METHOD OF SOLUTION:',/)");
    if (st.CYC < 1) cx.out.say(r, "(' INITIAL ESTIMATES')");
    if (st.CYC > 0) cx.out.say(r, "(' EM CYCLES (MAXIMUM OF',I6,')')", {st.CYC});
    if (st.NEW > 0) {
      cx.out.say(r, "(' FOLLOWED BY NEWTON-RAPHSON STEPS (MAXIMUM OF',I4,')')", {st.NEW});
    }
  };
  lines(Route::ListingOnly);
  lines(Route::ConsoleOnly);
}

// With external posteriors the run fits the items once to the records'
// distributions: the method report says that, and that nothing is fitted
// when CYCLES is 0.
void external_method_report(RunContext& cx, const Subtest& st) {
  say(cx, "(/,' METHOD OF SOLUTION:',/)");
  if (st.CYC < 1) {
    say(cx, "(' NONE: CYCLES = 0 WITH EXTERNAL POSTERIORS; THE ITEM',/,' FILE KEEPS THE STARTING VALUES')");
    return;
  }
  say(cx, "(' ONE PASS ON THE EXTERNAL POSTERIORS: THE ITEMS ARE FITTED',/,"
          "' ONCE TO EACH RECORD''S NORMAL DISTRIBUTION (ITS MEAN AND',/,"
          "' S.D.) TIMES THE PRIOR WEIGHTS; THE SCALE IS THEN SET BY THE',/,"
          "' EXAMINEES'' POSTERIORS UNDER THE ITEMS FITTED.',/,"
          "' NO EM OR NEWTON CYCLE: NO LIKELIHOOD IS PRINTED AND NO',/,"
          "' TEST OF CONVERGENCE IS MADE')");
}

void heading(RunContext& cx, const Subtest& st) {
  if (!cx.RUNPAR.EXTPOST) {
    say(cx, "('1',/,/,1X,20('----'),/,/,/,24X,'******************************',/,/,"
            "24X,'   CALIBRATION OF MAINTEST    ',/,/,24X,11X,A8,/,/,"
            "24X,'******************************',/,/,/)",
        {st.name});
  } else {
    say(cx, "('1',/,/,1X,20('----'),/,/,/,24X,'**********************************',/,/,"
            "24X,'   CALIBRATION OF VARIANT ITEMS    ',/,/,24X,8X,'SUBTEST: ',A8,/,/,"
            "24X,'**********************************',/,/,/)",
        {st.name});
  }
}

// /SUBTST/ from the run's records.
void fill_subtest(RunContext& cx, Subtest& st, std::int32_t ktest, std::int32_t k) {
  const RUNPAR& rp = cx.RUNPAR;
  const CALPAR& c = cx.CALPAR;
  const RunTables& tab = cx.tab;
  const std::size_t t = static_cast<std::size_t>(ktest - 1);
  st.KTEST = ktest;
  st.main_index = k;
  st.name = tab.TESTNAME[t];
  st.KITM = tab.TESTLEN[t];
  const bool variant = tab.VARFLAG[t] == 1 && ktest < rp.NTEST;
  st.NVAR = variant ? tab.TESTLEN[t + 1] : 0;
  st.vname = variant ? tab.TESTNAME[t + 1] : std::string(8, ' ');
  st.NITT = st.KITM + st.NVAR;
  std::int32_t before = 0;
  for (std::size_t j = 0; j < t; ++j) before += tab.TESTLEN[j];
  st.first = before + 1;
  st.last = before + st.KITM;
  st.vfirst = variant ? st.last + 1 : 0;
  st.vlast = variant ? st.last + st.NVAR : 0;
  st.KMULTF = rp.MODEL;
  st.KNGROUP = rp.NGROUP;
  st.KQPT = tab.NQPT;
  st.KASE = c.CAS;
  st.NPARM = rp.NPARM;
  st.KGUESS = tab.TESTCODE[t];
  st.MAXPOWER = rp.MAXPOWER;
  st.NIDCHAR = rp.NIDCHAR;
  st.WEIGHTS = rp.WEIGHTS;
  st.CYC = c.CYC;
  st.NEW = c.NEW;
  st.ITE = c.ITE;
  st.DIA = c.DIA;
  st.ADJ = c.ADJ;
  st.CRI = c.CRI;
  st.PLO = c.PLO;
  st.TPRIOR = c.TPRIOR;
  st.SPRIOR = c.SPRIOR;
  st.GPRIOR = c.GPRIOR;
  st.FLOAT = c.FLOAT;
  st.COM = c.COM;
  st.EMP = c.EMP;
  st.NOR = c.NOR;
  st.APPROX = false;
}

void size_item_blocks(Subtest& st) {
  const std::size_t n = static_cast<std::size_t>(st.NITT);
  const std::size_t ng = n * static_cast<std::size_t>(st.KNGROUP);
  for (auto* v : {&st.INT, &st.SLO, &st.GUE, &st.V11, &st.ISE, &st.SSE, &st.GSE, &st.THSE}) {
    v->assign(n, 0.0);
  }
  st.DRF.assign(ng, 0.0);
  st.DSE.assign(ng, 0.0);
  st.NAM.assign(n, std::string(8, ' '));
  st.KEY.assign(n, ' ');
  st.NLEN.assign(n, 0);
  st.NTERM.assign(n, 0);
}

}  // namespace

void write_prior_records(RunContext& cx, const std::vector<double>& points,
                         const std::vector<double>& weights) {
  const std::size_t n = static_cast<std::size_t>(cx.tab.NQPT);
  for (std::int32_t g = 1; g <= cx.RUNPAR.NGROUP; ++g) {
    const std::size_t at = points.size() >= n * static_cast<std::size_t>(g)
                               ? n * static_cast<std::size_t>(g - 1)
                               : 0;
    LatentDistribution d;
    d.points.assign(points.begin() + static_cast<std::ptrdiff_t>(at),
                    points.begin() + static_cast<std::ptrdiff_t>(at + n));
    d.weights.assign(weights.begin() + static_cast<std::ptrdiff_t>(at),
                     weights.begin() + static_cast<std::ptrdiff_t>(at + n));
    put_latent(cx.units.records(kT03), cx.units.records(kT94), d);
  }
  ++cx.latent_tests_written;
}

void record_point_range(RunContext& cx, const Subtest& st) {
  // The lowest and highest point over the groups, as the cycles record them
  // at the start of a subtest; several groups reset the Rasch scaling.
  const std::size_t n = static_cast<std::size_t>(st.KQPT);
  float lo = static_cast<float>(st.QDP[0]), hi = static_cast<float>(st.QDP[n - 1]);
  for (std::int32_t g = 2; g <= st.KNGROUP; ++g) {
    const std::size_t at = n * static_cast<std::size_t>(g - 1);
    lo = std::min(lo, static_cast<float>(st.QDP[at]));
    hi = std::max(hi, static_cast<float>(st.QDP[at + n - 1]));
  }
  cx.TITLE.QLOW = lo;
  cx.TITLE.QHIGH = hi;
  if (st.KNGROUP != 1) {
    cx.RUNPAR.RASCH_DIVISOR = 1.0;
    cx.RUNPAR.RASCH_SHIFT = 0.0;
  }
}

void stand_in_cycles(RunContext& cx, Subtest& st) {
  record_point_range(cx, st);
  // The variant items start from their first group's intercept in every
  // group that took them, as the variant calibration sets them up.
  for (std::int32_t i = st.KITM + 1; i <= st.NITT; ++i) {
    st.KEY[static_cast<std::size_t>(i - 1)] = '1';
    for (std::int32_t g = 1; g <= st.KNGROUP; ++g) {
      if (cx.tab.taken(st.place(i), g, st.KNGROUP)) st.drf(i, g) = st.INT[static_cast<std::size_t>(i - 1)];
    }
  }
  // The latent distributions stay at their priors.
  write_prior_records(cx, st.QDP, st.QWT);
  st.latent_written = true;
}

namespace {

// The places of the subtest's blocks that the diagnostic print shows.
struct Places {
  std::int32_t IHIST = 0, IFSUBJ = 0, IQMU = 0, IQSD = 0, IQDP = 0, IQWT = 0, IWRK1 = 0, IWRK2 = 0;
  std::int32_t IINT = 0, ISLO = 0, IGUE = 0, IDRF = 0, IISE = 0, ISSE = 0, IGSE = 0, IDSE = 0;
  std::int32_t INAM = 0, IKEY = 0, IFLEN = 0, INLEN = 0;
};

// The data blocks and the calibration data; false when every examinee
// omitted every item (the subtest's commands are then passed over and the
// latent distributions written as given).
bool data_blocks(RunContext& cx, Subtest& st, Blocks& b, Places& p) {
  const std::int32_t ngroup = st.KNGROUP;
  p.IHIST = b.num;
  p.IFSUBJ = b.take(4, ngroup, b.num);
  RDDATA(cx, st);
  std::int32_t tmp = b.num;
  b.take(4, std::int64_t{st.KITM} * ngroup, tmp);
  b.take(4, std::int64_t{st.KITM} * ngroup, tmp);
  b.take(4, ngroup, tmp);
  if (!CHKOMT(cx, st)) return true;
  std::vector<double> x, w;
  if (pass_over_quad_commands(cx, x, w)) write_prior_records(cx, x, w);
  pass_over_priors_command(cx);
  return false;
}

// The latent blocks, the method report and the quadrature.
void latent_blocks(RunContext& cx, Subtest& st, Blocks& b, Places& p) {
  const std::int32_t ngroup = st.KNGROUP;
  p.IQMU = b.take(8, ngroup, b.num);
  p.IQSD = b.take(8, ngroup, b.num);
  st.APPROX = cx.CALPAR.EXACT == 1;
  if (!cx.RUNPAR.EXTPOST) {
    // The approximate solution takes five EM cycles where ten were asked
    // (the default), before the method is reported.
    if (st.APPROX && st.CYC == 10) st.CYC = 5;
    method_report(cx, st);
  } else {
    external_method_report(cx, st);
  }
  p.IQDP = b.take(8, std::int64_t{st.KQPT} * ngroup, b.num);
  p.IQWT = b.take(8, std::int64_t{st.KQPT} * ngroup, b.num);
  std::int32_t tn = b.num, tc = b.chr;
  p.IWRK1 = b.take(8, 300, tn);
  p.IWRK2 = b.text(8, 300, tc);
  b.take(4, 300, tn);
  RDQUAD(cx, st);
}

// The item blocks.
void item_blocks(Subtest& st, Blocks& b, Places& p) {
  const std::int64_t nitt = st.NITT;
  const std::int32_t ngroup = st.KNGROUP;
  std::int32_t& num = b.num;
  p.IINT = b.take(8, nitt, num);
  p.ISLO = b.take(8, nitt, num);
  p.IGUE = b.take(8, nitt, num);
  p.IDRF = b.take(8, nitt * ngroup, num);
  b.take(8, nitt, num);
  p.IISE = b.take(8, nitt, num);
  p.ISSE = b.take(8, nitt, num);
  p.IGSE = b.take(8, nitt, num);
  p.IDSE = b.take(8, nitt * ngroup, num);
  p.INAM = b.text(8, nitt, b.chr);
  b.take(8, (ngroup + 2) * nitt, num);
  b.take(8, 2 * nitt * (ngroup + 2), num);
  p.IKEY = b.text(4, nitt, b.chr);
  p.IFLEN = b.take(4, ngroup, num);
  p.INLEN = b.take(4, nitt, num);
  b.take(4, nitt, num);
  size_item_blocks(st);
}

// Fixed items, the groups that took each item (its key and intercept-term
// count) and the starting intercepts per group or term.
void item_marks(RunContext& cx, Subtest& st) {
  const std::int32_t ngroup = st.KNGROUP;
  st.FIX.assign(static_cast<std::size_t>(st.KITM), 0);
  for (std::int32_t i = 1; i <= st.KITM; ++i) {
    st.FIX[static_cast<std::size_t>(i - 1)] = cx.tab.FIXFLAG[static_cast<std::size_t>(st.place(i) - 1)];
  }
  for (std::int32_t i = 1; i <= st.KITM; ++i) {
    const std::size_t at = static_cast<std::size_t>(i - 1);
    for (std::int32_t g = 1; g <= ngroup; ++g) {
      if (cx.tab.taken(st.place(i), g, ngroup)) {
        ++st.NLEN[at];
        st.KEY[at] = '1';
      }
    }
    st.NTERM[at] = std::min(st.NLEN[at], st.MAXPOWER);
  }
  if (st.KMULTF == 2) {
    // The DIF starting intercepts of an item are found at its place in the
    // run's item list, one per group.  Under NORMAL a fixed item keeps the
    // intercept it was given in every group: it places the groups, whose
    // means then move with their curves (the engine holds them only where
    // nothing places them).  The estimated histograms hold each group's
    // mean where it starts, which the starting intercepts of each group
    // agree with.
    for (std::int32_t i = 1; i <= st.NITT; ++i) {
      const bool fixed = st.NOR && i <= st.KITM && st.FIX[static_cast<std::size_t>(i - 1)] != 0;
      for (std::int32_t g = 1; g <= ngroup; ++g) {
        st.drf(i, g) = fixed ? st.INT[static_cast<std::size_t>(i - 1)]
                             : cx.tab.DIFINT[static_cast<std::size_t>((st.place(i) - 1) * ngroup + g - 1)];
      }
    }
  } else {
    for (std::int32_t i = 1; i <= st.NITT; ++i) st.drf(i, 1) = st.INT[static_cast<std::size_t>(i - 1)];
  }
}

// The prior blocks and the item priors.
void prior_blocks(RunContext& cx, Subtest& st, Blocks& b) {
  const std::int64_t nitt = st.NITT;
  if (st.TPRIOR) {
    b.take(8, std::int64_t{st.MAXPOWER} * nitt, b.num);
    b.take(8, std::int64_t{st.MAXPOWER} * nitt, b.num);
  }
  for (bool on : {st.SPRIOR, st.GPRIOR}) {
    if (!on) continue;
    b.take(8, nitt, b.num);
    b.take(8, nitt, b.num);
  }
  std::int32_t tn = b.num, tc = b.chr;
  const std::int64_t slots = (2 * std::int64_t{st.MAXPOWER} + 4) * nitt + 2;
  b.take(8, slots, tn);
  b.text(8, slots, tc);
  b.take(4, slots, tn);
  ITMPRI(cx, st);
}

// DIA 3 and more: the starting parameters; DIA 4 and more: the places.
void setup_diagnostics(RunContext& cx, const Subtest& st, const Places& p) {
  if (st.DIA > 2) {
    say(cx, "(/,' CALIBRATION PARAMETERS FOR SUBTEST ',A8,/,/,"
            "'   KTEST   KASE   KQPT   KITM KNGROUP KMULTF',/,1X,6I7,/,/,"
            "' ITEM  NAME KEY   INTRCP     SLOPE    GUESSC')",
        {st.name, st.KTEST, st.KASE, st.KQPT, st.KITM, st.KNGROUP, st.KMULTF});
    for (std::int32_t i = 1; i <= st.KITM; ++i) {
      const std::size_t at = static_cast<std::size_t>(i - 1);
      say(cx, "(I5,2X,A8,2X,A1,3F10.3)",
          {i, st.NAM[at], std::string_view(&st.KEY[at], 1), st.INT[at], st.SLO[at], st.GUE[at]});
    }
  }
  if (st.DIA > 3) {
    say(cx, "(/,' POINTERS FROM SUBROUTINE MMLSET:',/,/,"
            "'   IHIST  IFSUBJ   IQMU   IQSD   IQDP   IQWT  IWRK1',/,1X,7I7,/,"
            "'   IWRK2  IINT   ISLO   IGUE   IDRF   IISE',/,1X,6I7,/,"
            "'     ISSE   IGSE   IDSE   INAM   IKEY  IFLEN  INLEN',/,1X,7I7)",
        {p.IHIST, p.IFSUBJ, p.IQMU, p.IQSD, p.IQDP, p.IQWT, p.IWRK1, p.IWRK2, p.IINT, p.ISLO, p.IGUE, p.IDRF,
         p.IISE, p.ISSE, p.IGSE, p.IDSE, p.INAM, p.IKEY, p.IFLEN, p.INLEN});
  }
}

// The blocks of the cycles (their places printed at DIA 4 and more) and the
// place of the cycle counter.
void cycle_blocks(RunContext& cx, Subtest& st, Blocks& b) {
  const std::int64_t nitt = st.NITT;
  b.take(8, nitt, b.num);
  std::int32_t tn = b.num;
  const std::int64_t qg = std::int64_t{st.KQPT} * st.KNGROUP;
  const std::int32_t ILK = b.take(8, qg, tn);
  const std::int32_t IQTRY = b.take(8, nitt * qg, tn);
  const std::int32_t IQRT = b.take(8, nitt * qg, tn);
  const std::int32_t IPOST = b.take(8, qg, tn);
  b.take(8, st.KQPT, tn);
  b.take(8, st.KQPT, tn);
  const std::int32_t ILGT1 = b.take(8, nitt * qg, tn);
  const std::int32_t ILGT2 = b.take(8, nitt * qg, tn);
  const std::int32_t IKTRI = b.take(4, nitt, tn);
  const std::int32_t IKRTI = b.take(4, nitt, tn);
  const std::int32_t IBTEMP = tn;
  if (st.DIA > 3) {
    say(cx, "(/,' POINTERS FROM SUBROUTINE MMLSET:',/,/,"
            "'  IBTEMP     ILK  IQTRY   IQRT  IPOST  ILGT1  ILGT2','  IKTRI  IKRTI',/,1X,18I7)",
        {IBTEMP, ILK, IQTRY, IQRT, IPOST, ILGT1, ILGT2, IKTRI, IKRTI});
  }
  for (int j = 0; j < 3; ++j) b.take(4, nitt + 1, tn);
  b.take(8, st.KNGROUP, tn);
  st.cycle_counter = tn;
}

}  // namespace

void MMLSET(RunContext& cx, std::int32_t ktest, std::int32_t k) {
  Subtest st;
  fill_subtest(cx, st, ktest, k);
  Blocks b{cx, cx.ws.NUMNEXT, cx.ws.CHARNEXT};
  Places p;
  heading(cx, st);
  if (!data_blocks(cx, st, b, p)) return;
  latent_blocks(cx, st, b, p);
  item_blocks(st, b, p);
  if (RDINIT(cx, st)) {
    pass_over_priors_command(cx);
    write_prior_records(cx, st.QDP, st.QWT);
    return;
  }
  item_marks(cx, st);
  if (st.TPRIOR || st.SPRIOR || st.GPRIOR) prior_blocks(cx, st, b);
  setup_diagnostics(cx, st, p);
  cycle_blocks(cx, st, b);

  cx.cycles(cx, st);
  ++cx.tests_calibrated;

  // The estimates go to the item parameter file that phase 1 wrote for the
  // job, whatever its disposition: the file >SAVE PARm names, or the job's
  // own copy when >GLOBAL IFName gave the starting values. That file is
  // never the one IFName names (phase 1 refuses to write over it), so an
  // item file given as input is never replaced.
  if (st.CYC + st.NEW >= 1) {
    for (int j = 0; j < 12; ++j) b.take(8, st.NITT, b.num);
    UPDITF(cx, st);
    // A main test left without a calibrated item cannot be scored: the
    // phase stops at its end rather than hand phase 3 a test it must refuse.
    if (std::none_of(st.KEY.begin(), st.KEY.begin() + st.KITM, [](char c) { return c != ' '; }) &&
        cx.test_left_uncalibrated.empty())
      cx.test_left_uncalibrated = st.name;
  }
}

}  // namespace kvq::p2
