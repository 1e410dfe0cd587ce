// RDCALB: the >CALIB command.
#include <algorithm>
#include <cmath>

#include "common/text/command_keys.h"
#include "common/kernels/quadrature.h"
#include "common/text/scanner.h"
#include "common/text/stop.h"
#include "two/run/routines2.h"

namespace kvq::p2 {

using namespace common;

namespace {

constexpr auto kKeys = key_names(keys::kCalib);
constexpr int kNKeys = static_cast<int>(kKeys.size());

enum Key : int {
  MET = 1, CRI, CYC, ITE, TAI, IDI, ITS, PLO, TPR, SPR, GPR, PRI, DIA, CAS, REF, NQP, FIX, MID,
  SEL, FLO, EXA, APP, EMP, NOT, NOS, NOG, NEW, REA, COM, ADJ, NOR, RID, ACC, NOF, NSD, NFU, NOA,
  RAS, CHI, GRO, LIM
};

constexpr LayoutText kScanError =
    "(/,' ***** ERROR OCCURRED DURING READING OF CALIBRATION',' PARAMETERS COMMAND *****')";

// The value slots of the keywords, laid out as the table says for the run's
// groups and main subtests.
struct Slots {
  std::vector<int> nsub;
  ScanSlots s;
  Slots(int ngroup, int nmain)
      : nsub(key_slots(keys::kCalib, {.groups = ngroup, .subtests = nmain})),
        s(first_slot(nsub, kNKeys + 1) - 1) {}
  int first(int key) const { return first_slot(nsub, key); }
  double& v(int key, int j = 1) { return s.value(first(key) + j - 1); }
  int kind(int key, int j = 1) const { return s.kind(first(key) + j - 1); }
  bool flag(int key) const { return kind(key) == kKindSwitch; }
};

// A keyword's number; text where a number is due keeps the default (the
// listing says so), a word for infinity or NaN is refused.
double real_of(RunContext& cx, Slots& sl, int key, int j = 1) {
  const auto n = number_in_slot(cx.out, sl.s, sl.first(key) + j - 1, kKeys[static_cast<std::size_t>(key - 1)]);
  if (!n) fail(cx, kScanError);
  return *n;
}

// A keyword's value as an integer (truncated); a value beyond 32 bits is
// refused as a fault of the command.
std::int32_t int_of(RunContext& cx, Slots& sl, int key, int j = 1) {
  std::int32_t v = 0;
  if (!truncate_to_int32(real_of(cx, sl, key, j), v)) fail(cx, kScanError);
  return v;
}

// The table entry of keyword `key`, and whether the keyword may take value v.
const KeySpec& bound(int key) { return keys::kCalib[key - 1]; }
bool accepts(int key, double v) { return in_range(bound(key), v); }

// A value that the calibration cannot work with: the message names the
// keyword and its bound, then the phase stops.
[[noreturn]] void refuse(RunContext& cx, std::string_view what) {
  fail(cx, "(/,' ***** CALIBRATION PARAMETERS: ',A,' *****')", {what});
}

void detailed_report(RunContext& cx, Route route, bool ref_note) {
  const CALPAR& c = cx.CALPAR;
  auto line = [&](LayoutText layout, std::initializer_list<Arg> args = {}) {
    cx.out.write(route, Layout::get(layout), std::span<const Arg>(args.begin(), args.size()));
  };
  line("(' MAXIMUM NUMBER OF EM CYCLES:',T45,I4,/,/,' MAXIMUM NUMBER OF NEWTON CYCLES:',T45,I4)",
       {c.CYC, c.NEW});
  line("(' CONVERGENCE CRITERION:',T45,F8.4)", {c.CRI});
  line("(' ACCELERATION CONSTANT:',T45,F8.4,/)", {c.ACC});
  if (!c.EMP || c.NOR) {
    if (c.IDI == 0) {
      line("(' LATENT DISTRIBUTION:',T45,'NORMAL PRIOR FOR ','EACH GROUP')");
    } else if (c.IDI == 1 || c.IDI == 2) {
      line("(' LATENT DISTRIBUTION:',T45,'USER-SUPPLIED PRIOR ','FOR EACH GROUP')");
    }
  }
  if (c.NOR) line("(1X,T45,'GROUP MEANS AND SDS')");
  if (c.NOR_UNUSED) line("(1X,T45,'**NOTE: NORMAL NOT USED WITH',/,1X,T45,'ONE GROUP')");
  if (c.EMP && !c.NOR) line("(' LATENT DISTRIBUTION:',T45,'EMPIRICAL PRIOR FOR ','EACH GROUP')");
  if (c.EMP) line("(1X,T45,'ESTIMATED CONCURRENTLY',/,T45,'WITH ITEM PARAMETERS')");
  if (ref_note) {
    line("(1X,T45,'**NOTE: REFERENCE = 0 NOT PERMITTED',/,1X,T45,'WITH DIF OR DRIFT',/,"
         "1X,T45,'REFERENCE GROUP CHANGED TO GROUP 1')");
  }
  if (cx.RUNPAR.MODEL > 0) line("(1X,T45,'REFERENCE GROUP: ',I3)", {c.REF});
  if (c.PLO <= 0.0f) {
    line("(' PLOT EMPIRICAL VS. FITTED ICC''S:',T45,'NO')");
  } else {
    line("(' PLOT EMPIRICAL VS. FITTED ICC''S:',T45,'YES, FOR ITEMS WITH FIT PROBABILITY',/,"
         "1X,T45,'LESS THAN',F8.5)",
         {c.PLO});
  }
  line("(' DATA HANDLING:',T45,'DATA ON SCRATCH FILE')");
}

void constraint_report(RunContext& cx, Route route) {
  const CALPAR& c = cx.CALPAR;
  auto line = [&](LayoutText layout) { cx.out.write(route, Layout::get(layout), {}); };
  line(c.SPRIOR ? LayoutText("(' CONSTRAINT DISTRIBUTION ON SLOPES:',T45,'YES')")
                : LayoutText("(' CONSTRAINT DISTRIBUTION ON SLOPES:',T45,'NO ')"));
  line(c.TPRIOR ? LayoutText("(' CONSTRAINT DISTRIBUTION ON THRESHOLDS:',T45,'YES')")
                : LayoutText("(' CONSTRAINT DISTRIBUTION ON THRESHOLDS:',T45,'NO ')"));
  const bool any = c.TPRIOR || c.SPRIOR || c.GPRIOR;
  if (!c.REA && any) {
    line("(' SOURCE OF ITEM CONSTRAINT DISTIBUTION',/,'       MEANS AND STANDARD DEVIATIONS:',"
         "T45,'PROGRAM DEFAULTS')");
  }
  if (c.REA) {
    line("(' SOURCE OF ITEM CONSTRAINT DISTRIBUTIONS',/,'       MEANS AND STANDARD DEVIATIONS:',"
         "T45,'USER-SPECIFIED VALUES')");
  }
  if (c.FLOAT) line("(T45,'ITEM CONSTRAINTS IF PRESENT',/,1X,T47,'WILL BE UPDATED EACH CYCLE')");
  // Switches given that the model does not take are not used; the report
  // says so, as it does of a reference group it changes.
  if (c.SPR_UNUSED) line("(1X,T45,'**NOTE: SPRIOR NOT USED WITH',/,1X,T45,'ONE ITEM PARAMETER')");
  if (c.GPR_UNUSED) line("(1X,T45,'**NOTE: GPRIOR NOT USED WITHOUT',/,1X,T45,'THREE ITEM PARAMETERS')");
  if (c.COM_UNUSED) line("(1X,T45,'**NOTE: COMMON NOT USED WITHOUT',/,1X,T45,'THREE ITEM PARAMETERS')");
}

// The defaults in the value slots and in CALPAR: a keyword left out keeps
// its default.
void set_defaults(const RUNPAR& rp, Slots& sl, CALPAR& c) {
  const int model = rp.MODEL;
  for (int k = 1; k <= kNKeys; ++k) {
    const double d = keys::kCalib[k - 1].deflt;
    if (!std::isnan(d)) {  // not decided by the run
      for (int j = 1; j <= sl.nsub[static_cast<std::size_t>(k - 1)]; ++j) sl.v(k, j) = d;
    }
  }
  sl.v(NQP) = model == 0 ? 15.0 : 30.0;
  sl.v(ACC) = model >= 2 ? 0.5 : 1.0;
  for (int g = 1; g <= rp.NGROUP; ++g) sl.v(MID, g) = g;
  sl.v(RID, 1) = 2;
  sl.v(RID, 2) = 0.1;
  sl.v(RID, 3) = 0.01;
  sl.v(CHI, 1) = 20;
  sl.v(CHI, 2) = 9;
  c.TPRIOR = false;
  c.SPRIOR = rp.NPARM >= 2;
  c.GPRIOR = rp.NPARM >= 3;
  c.EMP = c.FLOAT = model > 0;
}

// Finds the >CALIB command and scans its keywords into the slots.
void scan_command(RunContext& cx, Slots& sl) {
  std::string card;
  int icmd = 0, status = 0;
  static constexpr std::string_view kCmds[] = {"CAL "};
  FINDA(card, kCmds, icmd, 0, status, cx.units.text(cx.FILUNT.CMDUNIT), 80, &cx.scan);
  if (status > 0) fail(cx, "(/,' ***** CALIBRATION PARAMETERS COMMAND NOT FOUND *****')");
  SCANA(cx.scan, card, 3, kKeys, sl.nsub, sl.s, status, cx.units.text(cx.FILUNT.CMDUNIT), cx.out,
        80, 1);
  if (status > 0) fail(cx, kScanError);
}

// The values and switches of the cycles, the priors and the reports.
void take_values(RunContext& cx, Slots& sl, CALPAR& c) {
  const RUNPAR& rp = cx.RUNPAR;
  c.MET = int_of(cx, sl, MET);
  c.CRI = real_of(cx, sl, CRI);
  c.CYC = int_of(cx, sl, CYC);
  c.ITE = int_of(cx, sl, ITE);
  c.TAI = int_of(cx, sl, TAI);
  c.IDI = int_of(cx, sl, IDI);
  c.ITS = int_of(cx, sl, ITS);
  c.PLO = static_cast<float>(real_of(cx, sl, PLO));
  if (sl.flag(TPR)) c.TPRIOR = true;
  if (sl.flag(SPR) && rp.NPARM >= 2) c.SPRIOR = true;
  if (sl.flag(GPR) && rp.NPARM >= 3) c.GPRIOR = true;
  c.SPR_UNUSED = sl.flag(SPR) && rp.NPARM < 2;
  c.GPR_UNUSED = sl.flag(GPR) && rp.NPARM < 3;
  if (sl.flag(FLO)) c.FLOAT = true;
  if (sl.flag(NOF)) c.FLOAT = false;
  if (!c.TPRIOR && !c.SPRIOR && !c.GPRIOR) c.FLOAT = false;
  if (sl.flag(EXA)) c.EXACT = -1;
  if (sl.flag(APP)) c.EXACT = 1;
  if (sl.flag(EMP)) c.EMP = true;
  if (sl.flag(NOT)) c.TPRIOR = false;
  if (sl.flag(NOS)) c.SPRIOR = false;
  if (sl.flag(NOG)) c.GPRIOR = false;
  c.NEW = int_of(cx, sl, NEW);
  if (sl.flag(REA)) c.REA = true;
  if (sl.flag(COM)) c.COM = true;
  c.COM_UNUSED = c.COM && rp.NPARM != 3;
  c.ADJ = int_of(cx, sl, ADJ);
  if (sl.flag(FIX)) c.FIX = true;
  c.PRI = int_of(cx, sl, PRI);
  c.DIA = int_of(cx, sl, DIA);
  c.CAS = int_of(cx, sl, CAS);
  c.ACC = real_of(cx, sl, ACC);
  c.NSD = int_of(cx, sl, NSD);
  c.NOA = sl.flag(NOA);
  const auto given = [&](int key) { return sl.kind(key) != kKindAbsent; };
  c.CYC_UNUSED = rp.EXTPOST && given(CYC) && c.CYC >= 1;
  c.NEW_UNUSED = rp.EXTPOST && given(NEW);
  c.ACC_UNUSED = rp.EXTPOST && given(ACC);
  c.NOA_UNUSED = rp.EXTPOST && c.NOA;
  c.RAS = sl.flag(RAS);
  c.NFU = int_of(cx, sl, NFU);

  if (c.RAS && (rp.MODEL == 2 || rp.MODEL == 3)) {
    fail(cx, "(/,' ***** RASCH SCALING CONVENTIONS NOT APPLICABLE TO THE DIF OR DRIFT MODELS;"
             " JOB ABORTED.')");
  }
  c.CHI = {int_of(cx, sl, CHI, 1), int_of(cx, sl, CHI, 2)};
  c.GRO = sl.flag(GRO);
  if (sl.kind(LIM) == kKindInteger) c.LIM = int_of(cx, sl, LIM);

  if (c.CAS != 3 && !rp.EXTPOST) {
    say(cx, "(/,' ***** CASE = ',I1,' IS NOT PERMITTED IN KAVRO-QX.',/,6X,'CASE = 3 SUBSTITUTED.')",
        {c.CAS});
  }
  c.CAS = 3;

  // The prior latent distributions come from normal weights (0), >QUAD
  // commands (1, 2) or Gauss-Hermite points (3); any other value is taken
  // as 0, and the listing says so.
  if (c.IDI < 0 || c.IDI > 3) {
    const std::string given = std::to_string(c.IDI);
    say(cx, "(/,' ***** IDIST = ',A,' IS NOT 0 TO 3.',/,6X,'IDIST = 0 SUBSTITUTED.')", {given});
    c.IDI = 0;
  }

  // The cycle counts are printed in four columns and added up.
  if (!accepts(CYC, c.CYC)) refuse(cx, "CYCLES MUST BE 0 TO 9999");
  if (!accepts(NEW, c.NEW)) refuse(cx, "NEWTON MUST BE 0 TO 9999");
  // The criterion is compared with changes; the acceleration weighs the
  // extrapolation of the EM cycles (beyond 1 it overshoots without bound).
  if (!accepts(CRI, c.CRI)) refuse(cx, "CRITERION MUST BE 0 OR MORE");
  if (!accepts(ACC, c.ACC)) refuse(cx, "ACCELERATION MUST BE 0 TO 1");

  // REF 0 (all groups together) or one of the run's groups.
  c.REF = int_of(cx, sl, REF);
  if (c.REF < 0 || c.REF > rp.NGROUP) refuse(cx, "REFERENCE MUST BE 0 OR A GROUP NUMBER");
  if (sl.flag(NOR)) c.NOR = true;
}

// The number of quadrature points: more than the chi-square intervals, and
// at most what a >QUAD command holds when the distributions are built.
std::int32_t quadrature_points(RunContext& cx, Slots& sl, const CALPAR& c) {
  std::int32_t nqpt = int_of(cx, sl, NQP);
  if (c.CHI[1] < 1) refuse(cx, "THE SECOND CHISQUARE VALUE MUST BE 1 OR MORE");
  if (nqpt <= c.CHI[1]) {
    cx.out.say(Route::ConsoleThenListing,
               "(' ---> THE NUMBER OF QUADRATURE POINTS MUST BE GREATER THAN THE',/,"
               "'     NUMBER OF INTERVALS FOR COMPUTING ITEM CHI-SQUARES;',/,"
               "'     THE NUMBER OF QUADRATURE POINTS HAS BEEN INCREASED TO ONE',/,"
               "'    MORE THAN THE NUMBER OF INTERVALS')");
    nqpt = c.CHI[1] + 1;
  }
  if (nqpt < 2) refuse(cx, "NQPT MUST BE 2 OR MORE");
  // Beyond 50 S.D.s every point of an even count lies where the normal
  // weights are no longer numbers.
  if (c.NSD < bound(NSD).lo) refuse(cx, "NSD MUST BE 1 OR MORE");
  if (c.NSD > bound(NSD).hi) refuse(cx, "NSD MUST BE 50 OR LESS");
  // A >QUAD command holds 150 points at most; the built distributions are
  // capped there.
  if (nqpt > kMaxQuadPoints) {
    if (c.IDI == 1 || c.IDI == 2) refuse(cx, "NQPT MUST NOT EXCEED 150 WITH POINTS FROM >QUAD");
    if (c.IDI == 3) refuse(cx, "NQPT MUST NOT EXCEED 150 WITH GAUSS-HERMITE POINTS");
    cx.out.say(Route::ConsoleThenListing,
               "(' ---> THE NUMBER OF QUADRATURE POINTS IS AT MOST 150;',/,"
               "'     THE NUMBER OF QUADRATURE POINTS HAS BEEN DECREASED TO 150')");
    nqpt = kMaxQuadPoints;
  }
  return nqpt;
}

// The group means (MID) and the subtests selected for calibration (SEL).
// CYC 0 allows no Newton cycle either: the selected subtests keep the item
// values given, and their standard errors and latent distributions are
// taken there, for phase 3 to score with.
void selection(RunContext& cx, Slots& sl, CALPAR& c) {
  const int ngroup = cx.RUNPAR.NGROUP, nmain = cx.RUNPAR.NMAIN;
  cx.tab.MID.assign(static_cast<std::size_t>(ngroup), 0.0f);
  for (int g = 1; g <= ngroup; ++g) {
    cx.tab.MID[static_cast<std::size_t>(g - 1)] = static_cast<float>(sl.v(MID, g));
  }
  cx.tab.SEL.assign(static_cast<std::size_t>(nmain), 0);
  for (int t = 1; t <= nmain; ++t) {
    const std::int32_t s = int_of(cx, sl, SEL, t);
    if (!accepts(SEL, s)) refuse(cx, "EVERY SELECT VALUE MUST BE 0 OR 1");
    cx.tab.SEL[static_cast<std::size_t>(t - 1)] = s;
  }
  c.CALIBRATE = std::find(cx.tab.SEL.begin(), cx.tab.SEL.end(), 1) != cx.tab.SEL.end();
  if (c.CYC == 0) c.NEW = 0;
}

// The settings of a calibrating run: latent distributions, ridge and
// iterations.  Returns whether the report shows the note on reference
// group 0, which DIF and DRIFT do not take.
bool calibration_settings(RunContext& cx, Slots& sl, CALPAR& c) {
  if (c.MET < 3) {
    say(cx, "(/,' ***** NOTE: METHOD = ',I4,' ESTIMATES NOTHING; NO SUBTEST IS CALIBRATED',/,"
            "'       (METHOD 3 OR MORE CALIBRATES) *****')",
        {c.MET});
  }
  c.NOR_UNUSED = c.NOR && cx.RUNPAR.NGROUP <= 1;
  if (cx.RUNPAR.NGROUP <= 1) c.NOR = false;
  if (c.NOR) c.EMP = true;
  if (c.FIX) {
    c.EMP = false;
    c.REF = 0;
  }
  c.IRIDGE = int_of(cx, sl, RID, 1);
  c.CRIDGE = static_cast<float>(real_of(cx, sl, RID, 2));
  c.RIGCRI = static_cast<float>(real_of(cx, sl, RID, 3));
  if (c.CRIDGE <= 0.0f) refuse(cx, "THE SECOND RIDGE VALUE MUST BE ABOVE 0");
  if (!accepts(ITE, c.ITE)) refuse(cx, "ITERATIONS MUST BE 1 OR MORE");

  // No reference group 0 under DIF or DRIFT, whether or not the report
  // shows the note.
  const bool ref_note = c.REF == 0 && (cx.RUNPAR.MODEL == 2 || cx.RUNPAR.MODEL == 3);
  if (ref_note) c.REF = 1;
  return ref_note;
}

// Keywords given that the one pass on the external posteriors does not
// take: the report says so, as it does of the switches a model does not take.
void external_notes(RunContext& cx) {
  const CALPAR& c = cx.CALPAR;
  if (c.CYC_UNUSED) say(cx, "(1X,T45,'**NOTE: CYCLES NOT USED WITH',/,1X,T45,'EXTERNAL POSTERIORS: ONE PASS')");
  if (c.NEW_UNUSED) say(cx, "(1X,T45,'**NOTE: NEWTON NOT USED WITH',/,1X,T45,'EXTERNAL POSTERIORS')");
  if (c.ACC_UNUSED) say(cx, "(1X,T45,'**NOTE: ACCEL NOT USED WITH',/,1X,T45,'EXTERNAL POSTERIORS')");
  if (c.NOA_UNUSED) say(cx, "(1X,T45,'**NOTE: NOADJUST NOT USED WITH',/,1X,T45,'EXTERNAL POSTERIORS')");
}

// The report of the calibration parameters.
void settings_report(RunContext& cx, bool ref_note) {
  const RUNPAR& rp = cx.RUNPAR;
  say(cx, "(/,' CALIBRATION PARAMETERS',/,' ======================',/)");
  if (!rp.EXTPOST) {
    detailed_report(cx, Route::ListingOnly, ref_note);
    detailed_report(cx, Route::ConsoleOnly, ref_note);
  } else {
    // The prior weights that multiply each record's normal distribution.
    const std::int32_t idi = cx.CALPAR.IDI;
    say(cx, idi == 1 || idi == 2 ? LayoutText("(' LATENT DISTRIBUTION:',T45,'USER-SUPPLIED PRIOR ','FOR EACH GROUP')")
                                 : LayoutText("(' LATENT DISTRIBUTION:',T45,'NORMAL')"));
    external_notes(cx);
  }
  if (rp.NPARM == 3 || rp.NPARM < 1 || rp.NPARM > 3) {
    say(cx, cx.CALPAR.GPRIOR ? LayoutText("(' CONSTRAINT DISTRIBUTION ON ASYMPTOTES:',T45,'YES')")
                             : LayoutText("(' CONSTRAINT DISTRIBUTION ON ASYMPTOTES:',T45,'NO ')"));
  }
  constraint_report(cx, Route::ListingOnly);
  constraint_report(cx, Route::ConsoleOnly);
}

}  // namespace

void RDCALB(RunContext& cx) {
  const RUNPAR& rp = cx.RUNPAR;
  CALPAR& c = cx.CALPAR;
  c = CALPAR{};
  Slots sl(rp.NGROUP, rp.NMAIN);
  set_defaults(rp, sl, c);
  scan_command(cx, sl);
  take_values(cx, sl, c);
  const std::int32_t nqpt = quadrature_points(cx, sl, c);
  cx.tab.NQPT = nqpt;
  selection(cx, sl, c);
  if (!c.CALIBRATE) return;
  settings_report(cx, calibration_settings(cx, sl, c));

  const std::int32_t t03 = 3;
  cx.units.rewind(t03);
  put_t03_head(cx.units.records(t03), rp.NGROUP, nqpt);
}

}  // namespace kvq::p2
