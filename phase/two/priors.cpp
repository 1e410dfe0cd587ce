// ITMPRI: the prior distributions on the item parameters of a subtest, and
// the >PRIORS command.
#include <cmath>

#include "common/command_keys.h"
#include "common/scanner.h"
#include "common/stop.h"
#include "two/routines2.h"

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
  if (status > 0) fail(cx, "(/,' ***** ERROR OCCURRED WHILE READING ITEM PRIORS *****')");
}

}  // namespace

// Advances the command file past one >PRIORS command without scanning its values. It does so only
// if commands are to be read and at least one kind of prior is switched on; otherwise the file
// position is left alone.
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

// Puts defaults into a flat slot array, lets the command replace them, then copies the slots to
// the subtest with checks, prints the table and finally takes logs of the slope priors. The
// defaults must go in before the read, since they are all there is when REA is off.
void ITMPRI(RunContext& cx, Subtest& st) {
  const std::int32_t K = st.MAXPOWER, N = st.NITT;
  const std::size_t n = static_cast<std::size_t>(N), kn = static_cast<std::size_t>(K) * n;
  const bool tpr = st.TPRIOR, spr = st.SPRIOR, gpr = st.GPRIOR;

  // Slots: SOP, GOP, then N each of SMU, SSI, ALP, BET, then K x N of TMU
  // and of TSI (block k holds slot k of items 1 to N).
  const int ni = static_cast<int>(N), nk = static_cast<int>(kn);
  const auto nsub = key_slots(keys::kPriors, {.items = ni, .prior_cells = nk});
  // Slots count from 1. With 10 items and K = 1 the blocks start at 3, 13, 23, 33, 43 and 53, and
  // the last slot is 62 = 2 + 40 + 20.
  ScanSlots s(2 + 4 * ni + 2 * nk);
  const int smu = 3, ssi = smu + ni, alp = ssi + ni, bet = alp + ni, tmu = bet + ni,
            tsi = tmu + nk;
  s.value(1) = 1.0;
  s.value(2) = 0.0;
  if (gpr) {
    // The fallback is stored in the shared context, so later code sees 5 alternatives as well.
    if (cx.TITLE.NALT <= 0) cx.TITLE.NALT = 5;
    const double nalt = cx.TITLE.NALT;
    for (std::size_t i = 0; i < n; ++i) {
      // A beta density with both parameters above 1 is zero at 0, so the guessing value is kept at
      // 0.001 or more.
      if (static_cast<float>(st.GUE[i]) <= 0.001f) st.GUE[i] = 0.001;
      // These defaults put the peak of the beta prior at 1 / NALT: 5 alternatives give 5 and 17,
      // with the mode at 4 / 20 = 0.2.
      s.value(alp + static_cast<int>(i)) = 20.0 / nalt + 1.0;
      s.value(bet + static_cast<int>(i)) = 20.0 * (1.0 - 1.0 / nalt) + 1.0;
    }
  }
  if (spr) {
    for (int i = 0; i < ni; ++i) {
      s.value(smu + i) = 1.0;
      // This is e to the power 0.5, so the log taken at the end turns it into a standard deviation
      // of 0.5; the mean of 1 becomes 0.
      s.value(ssi + i) = 1.6487212707001282;
    }
  }
  if (tpr) {
    for (int j = 0; j < nk; ++j) {
      s.value(tmu + j) = 0.0;
      s.value(tsi + j) = 2.0;
    }
  }
  if (cx.CALPAR.REA) read_priors_command(cx, nsub, s);

  if (tpr) {
    st.TMU.assign(kn, 0.0);
    st.TSI.assign(kn, 2.0);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < static_cast<std::size_t>(K); ++k) {
        // The slots run by term and then item, the subtest's arrays by item and then term. With 10
        // items and K = 3, term 1 of item 2 moves from offset 12 to index 7.
        const int from = static_cast<int>(k * n + i);
        st.TMU[i * static_cast<std::size_t>(K) + k] = s.value(tmu + from);
        const double sd = s.value(tsi + from);
        // The spread has to stay positive; a value of zero or less becomes a very tight prior that
        // nearly pins the threshold to its mean.
        st.TSI[i * static_cast<std::size_t>(K) + k] = sd <= 0.0 ? 0.00001 : sd;
      }
    }
  }
  if (spr) {
    st.SMU.assign(n, 0.0);
    st.SSI.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double m = s.value(smu + static_cast<int>(i)), sd = s.value(ssi + static_cast<int>(i));
      // Both values are logged below: the mean must be positive for the log to exist, and the S.D.
      // above 1 for its log to be a positive spread.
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
  if (gpr) {
    const double nalt = cx.TITLE.NALT;
    st.ALPHA.assign(n, 20.0 / nalt + 1.0);
    st.BETA.assign(n, 20.0 * (1.0 - 1.0 / nalt) + 1.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double a = s.value(alp + static_cast<int>(i)), b = s.value(bet + static_cast<int>(i));
      // The pair is accepted or rejected as a whole. With 5 alternatives, 1 and 20 are dropped and
      // the item keeps 5 and 17, never one value of each.
      if (a > 1.0 && b > 1.0) {
        st.ALPHA[i] = a;
        st.BETA[i] = b;
      }
    }
  }

  say(cx, "(/,/,/,' CONSTRAINT DISTRIBUTIONS ON ITEM PARAMETERS',/,"
          "'  (THRESHOLDS, NORMAL; SLOPES, LOG-NORMAL; GUESSING,',' BETA)',/,/,"
          "10X,'       THRESHOLDS          SLOPES          ASYMPTOTES    ',/,"
          "' ITEM',6X,2('    MU     SIGMA  '),'   ALPHA       BETA',/,1X,70('-'))");
  // Dashes fill the columns of priors that are off. This starting row covers the guessing prior
  // alone or none; each row must take exactly the values pushed in the loop below, in the same
  // order.
  LayoutText row = "(1X,A8,1X,4('    -    '),2(F10.2,1X))";
  if (tpr && spr && gpr) row = "(1X,A8,1X,4(F8.3,1X),2(F10.2,1X))";
  else if (tpr && spr) row = "(1X,A8,1X,4(F8.3,1X))";
  else if (tpr && gpr) row = "(1X,A8,1X,2(F8.3,1X),2('    -    '),2(F10.2,1X))";
  else if (tpr) row = "(1X,A8,1X,2(F8.3,1X))";
  else if (spr && gpr) row = "(1X,A8,1X,2('    -    '),2(F8.3,1X),2(F10.2,1X))";
  else if (spr) row = "(1X,A8,1X,2('    -    '),2(F8.3,1X))";
  for (std::size_t i = 0; i < n; ++i) {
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
    // Term 0 is already on the item's own row, so further terms begin at 1. Testing tpr keeps TMU
    // and TSI from being read when they were not filled here.
    for (std::int32_t k = 1; tpr && k < K; ++k) {
      say(cx, "(10X,2(F8.3,1X))", {st.TMU[k0 + static_cast<std::size_t>(k)],
                                   st.TSI[k0 + static_cast<std::size_t>(k)]});
    }
  }
  say(cx, "(1X,70('-'))");
  if (spr) {
    // Done after printing so that the table shows the values as entered, while the code that
    // follows gets the mean and S.D. of the log slope.
    for (std::size_t i = 0; i < n; ++i) {
      st.SMU[i] = std::log(st.SMU[i]);
      st.SSI[i] = std::log(st.SSI[i]);
    }
  }
}

}  // namespace kvq::p2
