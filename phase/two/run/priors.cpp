// ITMPRI: the prior distributions on the item parameters of a subtest, and
// the >PRIORS command.
#include <cmath>

#include "common/text/command_keys.h"
#include "common/text/key_numbers.h"
#include "common/text/scanner.h"
#include "common/text/stop.h"
#include "two/run/routines2.h"

namespace kvq::p2 {

using namespace common;

namespace {

constexpr auto kPriorKeys = key_names(keys::kPriors);

// Finds the next >PRIORS command and scans it into `slots` with the counts
// `nsub`.
void read_priors_command(RunContext& cx, std::span<const int> nsub, ScanSlots& slots) {
  std::string card;
  int icmd = 0, status = 0;
  static constexpr std::string_view kCmds[] = {"PRI "};
  FINDA(card, kCmds, icmd, 0, status, cx.units.text(cx.FILUNT.CMDUNIT), 80, &cx.scan);
  if (status > 0) fail(cx, "(/,' ***** ITEM PRIORS COMMAND EXPECTED BUT NOT FOUND *****')");
  SCANA(cx.scan, card, 3, kPriorKeys, nsub, slots, status, cx.units.text(cx.FILUNT.CMDUNIT),
        cx.out, 80, 1);
  if (status > 0 || !numbers_in_slots(cx.out, keys::kPriors, nsub, slots)) {
    fail(cx, "(/,' ***** ERROR OCCURRED WHILE READING ITEM PRIORS *****')");
  }
}

}  // namespace

void pass_over_priors_command(RunContext& cx) {
  const CALPAR& c = cx.CALPAR;
  if (!c.REA || !(c.TPRIOR || c.SPRIOR || c.GPRIOR)) return;
  // Found, the command is passed over with its continuation records (the
  // next search skips records without ">"); none left is no fault here.
  std::string card;
  int icmd = 0, status = 0;
  static constexpr std::string_view kCmds[] = {"PRI "};
  FINDA(card, kCmds, icmd, 0, status, cx.units.text(cx.FILUNT.CMDUNIT), 80, &cx.scan);
}

namespace {

// The value slots of >PRIORS: SOP, GOP, then N each of SMU, SSI, ALP, BET,
// then K x N of TMU and of TSI (block k holds slot k of items 1 to N).
struct PriorSlots {
  int ni, nk;
  std::vector<int> nsub;
  ScanSlots s;
  int smu = 3, ssi, alp, bet, tmu, tsi;
  PriorSlots(int n, int kn)
      : ni(n), nk(kn),
        nsub(key_slots(keys::kPriors, {.items = n, .prior_cells = kn})),
        s(2 + 4 * n + 2 * kn),
        ssi(smu + n), alp(ssi + n), bet(alp + n), tmu(bet + n), tsi(tmu + kn) {}
};

// The defaults of the constraint distributions in the slots (a guessing
// parameter at zero is moved off it).
void set_defaults(RunContext& cx, Subtest& st, PriorSlots& ps) {
  ScanSlots& s = ps.s;
  s.value(1) = 1.0;
  s.value(2) = 0.0;
  if (st.GPRIOR) {
    if (cx.TITLE.NALT <= 0) cx.TITLE.NALT = 5;
    const double nalt = cx.TITLE.NALT;
    for (int i = 0; i < ps.ni; ++i) {
      double& g = st.GUE[static_cast<std::size_t>(i)];
      if (static_cast<float>(g) <= 0.001f) g = 0.001;
      s.value(ps.alp + i) = 20.0 / nalt + 1.0;
      s.value(ps.bet + i) = 20.0 * (1.0 - 1.0 / nalt) + 1.0;
    }
  }
  if (st.SPRIOR) {
    for (int i = 0; i < ps.ni; ++i) {
      s.value(ps.smu + i) = 1.0;
      s.value(ps.ssi + i) = 1.6487212707001282;
    }
  }
  if (st.TPRIOR) {
    for (int j = 0; j < ps.nk; ++j) {
      s.value(ps.tmu + j) = 0.0;
      s.value(ps.tsi + j) = 2.0;
    }
  }
}

// The threshold priors, item by item (an S.D. not above 0 becomes 0.00001,
// and the listing says so).
void take_thresholds(RunContext& cx, Subtest& st, const PriorSlots& ps) {
  const std::size_t n = static_cast<std::size_t>(ps.ni), K = static_cast<std::size_t>(st.MAXPOWER);
  st.TMU.assign(K * n, 0.0);
  st.TSI.assign(K * n, 2.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < K; ++k) {
      const int from = static_cast<int>(k * n + i);
      st.TMU[i * K + k] = ps.s.value(ps.tmu + from);
      const double sd = ps.s.value(ps.tsi + from);
      st.TSI[i * K + k] = sd <= 0.0 ? 0.00001 : sd;
      if (sd <= 0.0) {
        say(cx, "(/,' ***** WARNING: ITEM ',A8,': THRESHOLD PRIOR S.D.',F10.4,' IS NOT ABOVE 0;',/,"
                "'       IT IS REPLACED BY 0.00001 *****')",
            {st.NAM[i], sd});
      }
    }
  }
}

// The slope priors: a mean not positive or an S.D. not above 1 stops the job.
void take_slopes(RunContext& cx, Subtest& st, const PriorSlots& ps) {
  const std::size_t n = static_cast<std::size_t>(ps.ni);
  st.SMU.assign(n, 0.0);
  st.SSI.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double m = ps.s.value(ps.smu + static_cast<int>(i));
    const double sd = ps.s.value(ps.ssi + static_cast<int>(i));
    if (m <= 0.001 || sd <= 1.0001) {
      cx.out.say(Route::ConsoleThenListing,
                 "(' ****PRIOR SLOPE MEAN NOT POSITIVE OR S.D. LESS THAN 1.0;',"
                 "'  JOB ABORTED****')");
      stop_phase("");
    }
    st.SMU[i] = m;
    st.SSI[i] = sd;
  }
}

// The asymptote priors: a pair not both above 1 keeps the default, and the
// listing says so.
void take_asymptotes(RunContext& cx, Subtest& st, const PriorSlots& ps) {
  const std::size_t n = static_cast<std::size_t>(ps.ni);
  const double nalt = cx.TITLE.NALT;
  const double alpha = 20.0 / nalt + 1.0, beta = 20.0 * (1.0 - 1.0 / nalt) + 1.0;
  st.ALPHA.assign(n, alpha);
  st.BETA.assign(n, beta);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = ps.s.value(ps.alp + static_cast<int>(i));
    const double b = ps.s.value(ps.bet + static_cast<int>(i));
    if (a > 1.0 && b > 1.0) {
      st.ALPHA[i] = a;
      st.BETA[i] = b;
    } else if (a != alpha || b != beta) {
      say(cx, "(/,' ***** WARNING: ITEM ',A8,': ASYMPTOTE PRIOR ALPHA',F10.4,', BETA',F10.4,/,"
              "'       ARE NOT BOTH ABOVE 1; THEY ARE REPLACED BY ALPHA',F7.2,', BETA',F7.2,' *****')",
          {st.NAM[i], a, b, alpha, beta});
    }
  }
}

// The table of the constraint distributions, item by item.
void report(RunContext& cx, const Subtest& st) {
  const bool tpr = st.TPRIOR, spr = st.SPRIOR, gpr = st.GPRIOR;
  const std::int32_t K = st.MAXPOWER;
  say(cx, "(/,/,/,' CONSTRAINT DISTRIBUTIONS ON ITEM PARAMETERS',/,"
          "'  (THRESHOLDS, NORMAL; SLOPES, LOG-NORMAL; GUESSING,',' BETA)',/,/,"
          "10X,'       THRESHOLDS          SLOPES          ASYMPTOTES    ',/,"
          "' ITEM',6X,2('    MU     SIGMA  '),'   ALPHA       BETA',/,1X,70('-'))");
  LayoutText row = "(1X,A8,1X,4('    -    '),2(F10.2,1X))";
  if (tpr && spr && gpr) row = "(1X,A8,1X,4(F8.3,1X),2(F10.2,1X))";
  else if (tpr && spr) row = "(1X,A8,1X,4(F8.3,1X))";
  else if (tpr && gpr) row = "(1X,A8,1X,2(F8.3,1X),2('    -    '),2(F10.2,1X))";
  else if (tpr) row = "(1X,A8,1X,2(F8.3,1X))";
  else if (spr && gpr) row = "(1X,A8,1X,2('    -    '),2(F8.3,1X),2(F10.2,1X))";
  else if (spr) row = "(1X,A8,1X,2('    -    '),2(F8.3,1X))";
  for (std::size_t i = 0; i < static_cast<std::size_t>(st.NITT); ++i) {
    std::vector<Arg> args{st.NAM[i]};
    const std::size_t k0 = i * static_cast<std::size_t>(K);
    if (tpr) {
      args.emplace_back(st.TMU[k0]);
      args.emplace_back(st.TSI[k0]);
    }
    if (spr) {
      args.emplace_back(st.SMU[i]);
      args.emplace_back(st.SSI[i]);
    }
    if (gpr) {
      args.emplace_back(st.ALPHA[i]);
      args.emplace_back(st.BETA[i]);
    }
    cx.out.write(Route::ListingThenConsole, Layout::get(row), args);
    for (std::int32_t k = 1; tpr && k < K; ++k) {
      say(cx, "(10X,2(F8.3,1X))", {st.TMU[k0 + static_cast<std::size_t>(k)],
                                   st.TSI[k0 + static_cast<std::size_t>(k)]});
    }
  }
  say(cx, "(1X,70('-'))");
}

}  // namespace

void ITMPRI(RunContext& cx, Subtest& st) {
  const int ni = static_cast<int>(st.NITT), nk = static_cast<int>(st.MAXPOWER) * ni;
  PriorSlots ps(ni, nk);
  set_defaults(cx, st, ps);
  if (cx.CALPAR.REA) read_priors_command(cx, ps.nsub, ps.s);
  if (st.TPRIOR) take_thresholds(cx, st, ps);
  if (st.SPRIOR) take_slopes(cx, st, ps);
  if (st.GPRIOR) take_asymptotes(cx, st, ps);
  report(cx, st);
  // The slope priors are kept on the log scale.
  if (st.SPRIOR) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(ni); ++i) {
      st.SMU[i] = std::log(st.SMU[i]);
      st.SSI[i] = std::log(st.SSI[i]);
    }
  }
}

}  // namespace kvq::p2
