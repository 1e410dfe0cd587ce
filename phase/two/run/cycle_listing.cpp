// The listing of the calibration cycles: every line the cycles print, from
// the engine's reports, and the workspace count of the cycles' blocks.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/files/file_names.h"
#include "common/numerics/matrix.h"
#include "common/numerics/matrix_print.h"
#include "common/numerics/workspace.h"
#include "two/engine/drift_origin.h"
#include "two/run/routines2.h"
#include "two/run/subtest_cycles.h"

namespace kvq::p2 {

using namespace common;

namespace {

constexpr int kT14 = 14;

// A line of values of a diagnostic trace: the layout with its values.
void say_values(RunContext& cx, LayoutText layout, std::span<const double> v) {
  std::vector<Arg> args(v.begin(), v.end());
  cx.out.write(Route::ListingThenConsole, Layout::get(layout), args);
}

}  // namespace

CycleListing::CycleListing(RunContext& cx, Subtest& st, const CalibOptions& opt,
                           std::int32_t counter)
    : cx_(cx), st_(st), opt_(opt) {
  // The cycles' own blocks, from a copy of the caller's counter: the
  // per-group work vectors and the per-item-and-group tables of the
  // parameter print.
  const std::int64_t ng = st.KNGROUP, nitt = st.NITT, P = ng + 2;
  std::int32_t num = counter;
  take(8, P, num);
  take(8, P * (P + 1) / 2, num);
  take(8, ng, num);
  take(8, ng, num);
  take(4, ng, num);
  take(4, ng, num);
  take(4, ng, num);
  take(4, ng, num);
  for (int j = 0; j < 3; ++j) take(8, ng * nitt, num);
  take(8, ng, num);
  saved_ = num;
}

void CycleListing::take(std::int32_t kind, std::int64_t n, std::int32_t& next) {
  std::int32_t p = 0;
  NUMSPC(cx_.ws, cx_.out, p, kind, static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX)),
         next, cx_.ws.NUMSIZE);
}

void CycleListing::mstep_blocks() {
  // The M-step takes its scratch at the same place in every cycle.
  if (mstep_counted_) return;
  mstep_counted_ = true;
  const std::int64_t ng = st_.KNGROUP, P = ng + 2;
  std::int32_t num = saved_;
  for (std::int64_t n : {P, P, P * (P + 1) / 2, P, 2 * ng, ng, ng, P, P}) take(8, n, num);
  take(4, ng, num);
  take(8, P * (P + 1) / 2, num);
}

void CycleListing::newton_blocks() {
  // Parameters per main item and the sizes of the Newton step's blocks.
  const std::int64_t ng = st_.KNGROUP, nq = st_.KQPT, nitt = st_.NITT, nmain = st_.KITM;
  std::int64_t np = 0, kmax = 0;
  for (std::int32_t i = 0; i < st_.KITM; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (st_.KEY[u] == ' ') continue;
    const std::int64_t terms = st_.KMULTF == kDif ? st_.NLEN[u] : st_.NTERM[u];
    const std::int64_t k = (st_.NPARM == 3 && st_.COM ? 2 : st_.NPARM) + terms - 1;
    np += k;
    kmax = std::max(kmax, k);
  }
  const std::int64_t K = kmax + 1;
  std::int32_t num = saved_;
  const std::int64_t table = ng * nq * nitt;
  for (int j = 0; j < (st_.NPARM == 3 ? 4 : 3); ++j) take(8, table, num);
  for (int j = 0; j < 6; ++j) take(8, np + 1, num);
  if (st_.KMULTF == kDif) take(4, np + 1, num);
  const bool full = nmain < opt_.nfull;
  const std::int64_t block = full ? (np + 1) * (np + 2) / 2 : nmain * K * (K + 1) / 2;
  take(8, block, num);
  take(8, block, num);
  take(4, ng * nmain, num);
  take(8, (ng + 2) * (ng + 3) / 2, num);
  take(8, K, num);
  take(8, K, num);
}

// Four decimals while the value leaves a blank after the label, fewer
// (down to one) beyond, so that its last figure keeps the column of the
// -2 log L line's and the cycles' changes still show; a value that one
// decimal does not fit (a prior S.D. near 0) takes a wider field.
// The decimals (4 down to 1) that leave a blank before v in a field of 13
// columns; 0 when one decimal does not.
int decimals_in_thirteen(double v) {
  const double room = v < 0.0 ? 11.0 : 12.0;  // the field less its blank (and sign)
  for (int d = 4; d >= 1; --d)
    if (std::fabs(v) + 0.5 * std::pow(10.0, -d) < std::pow(10.0, room - 1.0 - d)) return d;
  return 0;
}

common::LayoutText penalised_line_layout(double v) {
  static constexpr LayoutText kColumn[] = {"(' -2 LOG L - 2 LOG PRIOR:',F24.1,/)",
                                           "(' -2 LOG L - 2 LOG PRIOR:',F13.1,/)",
                                           "(' -2 LOG L - 2 LOG PRIOR:',F13.2,/)",
                                           "(' -2 LOG L - 2 LOG PRIOR:',F13.3,/)",
                                           "(' -2 LOG L - 2 LOG PRIOR:',F13.4,/)"};
  return kColumn[decimals_in_thirteen(v)];
}

// The same rule for the penalised figure at the adjusted estimates, whose
// last figure keeps the column of the -2 log L line above it.
common::LayoutText adjusted_penalised_layout(double v) {
  static constexpr LayoutText kColumn[] = {"(' -2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES:',F24.1)",
                                           "(' -2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES:',F13.1)",
                                           "(' -2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES:',F13.2)",
                                           "(' -2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES:',F13.3)",
                                           "(' -2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES:',F13.4)"};
  return kColumn[decimals_in_thirteen(v)];
}

void CycleListing::write_item_records(const CalibProblem& pb) {
  cx_.units.rewind(kT14);
  const bool drift_terms_moved = !pb.user_design.empty();
  for (const ItemRecord& rec : pb.records) {
    // In the user's midpoints while the cycles take DRIFT's terms about
    // another origin.
    ItemRecord user;
    if (drift_terms_moved) user = record_in_user_terms(pb, rec);
    const ItemRecord& r = drift_terms_moved ? user : rec;
    cx_.units.write(kT14, [&](RecordOut& o) {
      o.r8s(r.slots).r8(r.slope).r8(r.asym).r8s(r.cov).i4s(r.group_map).i4(r.ipd).i4(r.ipa).i4(r.ipg);
    });
  }
  cx_.units.records(kT14).flush();
}

void CycleListing::on_cycle(const CycleRecord& rec, const CalibProblem& pb) {
  using Kind = CycleRecord::Kind;
  const int level = opt_.diag + opt_.print;
  switch (rec.kind) {
    case Kind::EmBegin:
      say(cx_, "(/,/,/,/,1X,'[E-M CYCLES]',/,/)");
      break;
    case Kind::CycleStart:
      if (level >= 1) cx_.cycle_tables(cx_, st_, pb, rec.newton);
      break;
    case Kind::EStep:
      // The variant items' pass takes its posteriors from the main test's
      // items on the latent distributions the main test left (not the
      // prior of its cycles): its figure is no fit of the calibration.
      if (rec.has_m2ll && pb.variant_pass)
        say(cx_, "(/,' THE VARIANT ITEMS'' E-STEP WEIGHS THE MAIN TEST''S ITEMS ON THE LATENT',/,"
                 "' DISTRIBUTIONS THE MAIN TEST LEFT: ITS -2 LOG LIKELIHOOD BELOW IS NOT',/,"
                 "' THE FIT OF THE CALIBRATION ABOVE.')");
      if (rec.has_m2ll) say(cx_, "(/,' -2 LOG LIKELIHOOD =',F15.3)", {rec.m2ll});
      if (opt_.diag >= 4) estep_table(pb);
      break;
    case Kind::LatentUpdate:
      latent_tables(rec, pb);
      break;
    case Kind::PriorUpdate:
      prior_lines(rec, pb);
      break;
    case Kind::EmCycle:
      mstep_blocks();
      if (opt_.diag > 3) acceleration_factors(pb);
      write_item_records(pb);
      if (opt_.print < 1 && opt_.diag < 1 && !pb.variant_pass) {
        say(cx_, "(/,/,' CYCLE ',I6,';   LARGEST CHANGE=',F10.5)", {rec.cycle, rec.largest_change});
      }
      break;
    case Kind::NotConverged:
    case Kind::Converged:
    case Kind::EmStillMoving:
    case Kind::EmStopped:
    case Kind::NewtonStopped:
    case Kind::ApproximateShort:
    case Kind::ExactFollows:
    case Kind::ApproximateRunOff:
    case Kind::FixedMoved:
    case Kind::ScaleKept:
    case Kind::ObservedErrors:
    case Kind::AdjustedObjective:
      note_lines(rec);
      break;
    case Kind::ConvergedByPromise: {
      // The largest change is above the criterion, but the step from the
      // estimates promised a fall within what converged estimates leave.
      const double per_thousand = 1000.0 * rec.m2ll / std::max(1, pb.data.count());
      say(cx_, "(/,' ====> NOTE: THE LAST NEWTON CYCLE''S LARGEST CHANGE,',F10.5,', IS ABOVE',/,"
               "'       THE CRITERION, BUT THE LAST NEWTON STEP PROMISED TO LOWER',/,"
               "'       ',A,' BY',F10.4,' ONLY (',F8.4,' PER 1,000',/,"
               "'       EXAMINEES): THE CHANGE LIES ALONG A DIRECTION IN WHICH IT HARDLY',/,"
               "'       MOVES, AND THE ESTIMATES ARE TAKEN AS CONVERGED.')",
          {rec.largest_change, rec.has_prior ? "-2 LOG L - 2 LOG PRIOR" : "-2 LOG LIKELIHOOD", rec.m2ll,
           per_thousand});
      break;
    }
    case Kind::WentBack: {
      // The figures in the layout of the cycles' own lines: they are the
      // estimates written, and the readers of the listing take the last.
      const std::string objective = rec.has_prior ? "-2 LOG L - 2 LOG PRIOR" : "-2 LOG LIKELIHOOD";
      say(cx_, "(/,' ====> NOTE: THE NEWTON CYCLES ENDED WITH ',A,/,"
               "'       HIGHER THAN AFTER CYCLE',I6,', WHERE THEY FIRST TOOK THE WEIGHTS OF',/,"
               "'       THE ESTIMATED HISTOGRAMS AT THEIR MAXIMUM WITH THE ITEMS HELD:',/,"
               "'       THE ESTIMATES GO BACK TO THOSE AFTER CYCLE',I6,', WHICH HAVE')",
          {objective, rec.cycle, rec.cycle});
      say(cx_, "(/,' -2 LOG LIKELIHOOD:',F18.4,/)", {rec.m2ll});
      if (rec.has_prior) say(cx_, penalised_line_layout(rec.m2ll_prior), {rec.m2ll_prior});
      say(cx_, "('       THERE THE WEIGHTS ALONE, AT THEIR MAXIMUM WITH THE ITEMS HELD,',/,"
               "'       WOULD LOWER -2 LOG LIKELIHOOD BY',F10.4,/)",
          {std::max(rec.point_gain, 0.0)});
      break;
    }
    case Kind::AsymptotesAtBound:
      asymptotes_note(rec);
      break;
    case Kind::UnsettledParameter:
      unsettled_note(rec, pb);
      break;
    case Kind::HistogramsMove:
      histograms_note(rec, pb.ngroup);
      break;
    case Kind::NewtonBegin:
      newton_blocks();
      say(cx_, rec.full ? LayoutText("(/,/,/,/,1X,'[FULL NEWTON CYCLES]',/,/)")
                        : LayoutText("(/,/,/,/,1X,'[NEWTON CYCLES]',/,/)"));
      break;
    case Kind::NewtonStep:
      write_item_records(pb);
      if (rec.has_m2ll) say(cx_, "(/,/,' -2 LOG LIKELIHOOD:',F18.4,/)", {rec.m2ll});
      if (rec.has_m2ll && rec.has_prior) say(cx_, penalised_line_layout(rec.m2ll_prior), {rec.m2ll_prior});
      break;
    case Kind::NewtonCycle:
      if (level <= 0) say(cx_, "(/,' CYCLE',I6,';   LARGEST CHANGE=',F10.5)", {rec.cycle, rec.largest_change});
      break;
    case Kind::NewtonSkipped:
      newton_blocks();
      say(cx_, "(/,' ***** NOTE: NO ITEM HAS A FREE PARAMETER; THE NEWTON CYCLES',"
               "' ARE SKIPPED *****')");
      break;
    case Kind::VariantBegin:
      break;
    case Kind::Warning:
      say(cx_, "(/,' ***** WARNING: ',A,' *****')", {rec.text});
      break;
    case Kind::LogTables:
      log_tables(pb);
      break;
    case Kind::Trace:
      trace(rec, pb);
      break;
  }
}

// The notes of the cycles' ends and turns.
void CycleListing::note_lines(const CycleRecord& rec) {
  using Kind = CycleRecord::Kind;
  switch (rec.kind) {
    case Kind::NotConverged:
      say(cx_, "(/,/,' ====> NOTE: CONVERGENCE HAS NOT BEEN REACHED TO',' CRITERION = ',F8.5,/)",
          {opt_.crit});
      break;
    case Kind::Converged:
      say(cx_, "(/,/,' ====> NOTE: CONVERGENCE HAS BEEN REACHED IN THE NEWTON CYCLES TO',' CRITERION = ',F8.5,/)",
          {opt_.crit});
      break;
    case Kind::EmStillMoving:
      // The update's gain is a sum of P ln(P / A), never below 0 but by the
      // sums' rounding: such a value shows as 0.
      // Under priors the cycles' objective, whose falls these are, is the
      // penalised -2 log L (they once said -2 log likelihood, whose own
      // falls in the listing's lines differ).
      // One more update of the estimated histograms: its fall measured at
      // the estimates the cycles end with (it was the last update's bound
      // from its posteriors, "OR MORE", some times below).
      say(cx_, "(' ====> NOTE: EVERY CHANGE IS BELOW THE CRITERION, BUT THE LAST EM CYCLE',/,"
               "'       LOWERED ',A,' BY',F10.4,';')",
          {rec.has_prior ? "-2 LOG L - 2 LOG PRIOR" : "-2 LOG LIKELIHOOD", std::max(rec.m2ll, 0.0)});
      if (rec.has_m2ll)
        say(cx_, "('       ONE MORE UPDATE OF THE ESTIMATED LATENT DISTRIBUTIONS WOULD',/,"
                 "'       LOWER IT BY',F10.4,';')",
            {std::max(rec.point_gain, 0.0)});
      // The falls of the last cycles as they were, not what they foretell:
      // a geometric run of them understated what was left by 1.6 to 27
      // times (the rate of EM steps slows as they near the maximum).
      // Cycles that rose say so (a swing, or a climb away from the maximum).
      if (!rec.ints.empty() && rec.values.size() == 2 && rec.values[0] < 0.0)
        say(cx_, "('       THE LAST',I3,' EM CYCLES RAISED IT BY',F10.4,' IN ALL, THE',I3,' BEFORE',/,"
                 "'       THEM CHANGED IT BY',F10.4,';')",
            {rec.ints[0], -rec.values[0], rec.ints[0], -rec.values[1]});
      else if (!rec.ints.empty() && rec.values.size() == 2)
        say(cx_, "('       THE LAST',I3,' EM CYCLES LOWERED IT BY',F10.4,' IN ALL, THE',I3,' BEFORE',/,"
                 "'       THEM BY',F10.4,';')",
            {rec.ints[0], rec.values[0], rec.ints[0], rec.values[1]});
      if (rec.has_prior)
        say(cx_, "('       THE ESTIMATES ARE NOT AT THE MAXIMUM OF THE LIKELIHOOD WITH THE',/,"
                 "'       PRIORS. NEWTON CYCLES (>CALIB NEWTON) OR A SMALLER CRIT TAKE',/,"
                 "'       THEM THERE',/)");
      else
        say(cx_, "('       THE ESTIMATES ARE NOT AT THE MAXIMUM OF THE LIKELIHOOD. NEWTON',/,"
                 "'       CYCLES (>CALIB NEWTON) OR A SMALLER CRIT TAKE THEM THERE',/)");
      break;
    case Kind::ObservedErrors:
      if (!runaway_slope_.empty()) {
        // A slope without a finite maximum (unsettled_note): at its height
        // the item's curve is a step, and every examinee's derivatives by
        // its parameters are all but nothing.
        say(cx_, "(/,' ====> NOTE: THE CROSS PRODUCTS OF THE EXAMINEES'' GRADIENTS HAVE NO',/,"
                 "'       INVERSE: THEY DO NOT TELL ALL THE ITEM PARAMETERS APART',/,"
                 "'       (',A,' HAS NO FINITE MAXIMUM; ITS STANDARD ERROR TELLS',/,"
                 "'       NOTHING). THE STANDARD ERRORS COME FROM THE OBSERVED INFORMATION.',/)",
            {runaway_slope_});
        runaway_named_ = true;
        break;
      }
      say(cx_, "(/,' ====> NOTE: THE CROSS PRODUCTS OF THE EXAMINEES'' GRADIENTS HAVE NO',/,"
               "'       INVERSE: THEY DO NOT TELL ALL THE ITEM PARAMETERS APART (FEWER',/,"
               "'       EXAMINEES THAN PARAMETERS, OR ITEMS THAT EVERY EXAMINEE ANSWERED',/,"
               "'       ALIKE). THE STANDARD ERRORS COME FROM THE OBSERVED INFORMATION.',/)");
      break;
    case Kind::EmStopped:
      say(cx_, "(/,/,' ====> NOTE: AN EM STEP LEFT ESTIMATES WITHOUT A NUMBER;',"
               "' THE LAST ESTIMATES WITH NUMBERS ARE KEPT',/)");
      break;
    case Kind::NewtonStopped:
      if (rec.ints.size() == 1 && rec.values.size() == 1 && rec.ints[0] >= 0 &&
          static_cast<std::size_t>(rec.ints[0]) < st_.NAM.size()) {
        // The trials were of a step its bounds and limits had cut: what
        // they leave is not Newton's step, and no measure says how far the
        // estimates are from a maximum.
        say(cx_, "(/,/,' ====> NOTE: NO NEWTON STEP LOWERS -2 LOG LIKELIHOOD;',"
                 "' BEST ESTIMATES KEPT',/,"
                 "'       THE STEP''S BOUNDS AND LIMITS CUT ',A,'''S CHANGE TO',/,"
                 "'      ',E12.4,' OF NEWTON''S: THESE ESTIMATES NEED NOT BE AT A MAXIMUM',/)",
            {std::string(common::trim_blanks(st_.NAM[static_cast<std::size_t>(rec.ints[0])])), rec.values[0]});
        break;
      }
      say(cx_, "(/,/,' ====> NOTE: NO NEWTON STEP LOWERS -2 LOG LIKELIHOOD;',"
               "' BEST ESTIMATES KEPT',/)");
      break;
    case Kind::ApproximateShort:
      if (rec.newton) {
        say(cx_, "(/,' ====> NOTE: THE APPROXIMATE E-STEPS END AWAY FROM THE MAXIMUM',/,"
                 "'       OF THE LIKELIHOOD, AND THE NEWTON CYCLES DID NOT REACH IT:',/,"
                 "'       RAISE NEWTON, OR CALIBRATE WITHOUT APPROXIMATE',/)");
      } else {
        say(cx_, "(/,' ====> NOTE: THE APPROXIMATE E-STEPS END AWAY FROM THE MAXIMUM',/,"
                 "'       OF THE LIKELIHOOD, AND NO NEWTON CYCLE FOLLOWS: THESE ARE NOT',/,"
                 "'       MAXIMUM LIKELIHOOD ESTIMATES; ASK FOR NEWTON CYCLES, OR',/,"
                 "'       CALIBRATE WITHOUT APPROXIMATE',/)");
      }
      break;
    case Kind::ExactFollows:
      say(cx_, "(/,/,' ====> NOTE: THE APPROXIMATE E-STEPS HAVE ',A,/,"
               "'       WITH THE LATENT DISTRIBUTIONS HELD; EXACT E-STEPS FOLLOW TO',/,"
               "'       ESTIMATE THE LATENT DISTRIBUTIONS',/)",
          {std::string(rec.converged ? "CONVERGED" : "TAKEN HALF OF THE CYCLES")});
      break;
    case Kind::AdjustedObjective:
      // Named apart from the cycles' lines, which stay the figures of the
      // objective the cycles lowered.
      if (!rec.ints.empty() && rec.ints[0] == 0) {
        // No adjustment: the EM cycles' sums over each posterior's points.
        say(cx_, "(/,' ====> NOTE: THE EM CYCLES'' LAST FIGURES ABOVE ARE SUMS OVER THE',/,"
                 "'       POINTS WHERE EACH EXAMINEE''S POSTERIOR HAS WEIGHT; OVER EVERY',/,"
                 "'       POINT OF HIS GROUP THE ESTIMATES WRITTEN HAVE',/)");
        say(cx_, "(' -2 LOG LIKELIHOOD OVER EVERY POINT:',F27.4)", {rec.m2ll});
        if (rec.has_prior) say(cx_, "(' -2 LOG L - 2 LOG PRIOR OVER EVERY POINT:',F22.4)", {rec.m2ll_prior});
        break;
      }
      say(cx_, "(/,' ====> NOTE: THE CYCLES'' LAST FIGURES ABOVE ARE NOT THOSE OF THE',/,"
               "'       ESTIMATES WRITTEN (AFTER THE LAST STEP AND THE FINAL ADJUSTMENT',/,"
               "'       OF THE LATENT SCALE), WHICH HAVE',/)");
      say(cx_, "(' -2 LOG LIKELIHOOD AT THE ADJUSTED ESTIMATES:',F18.4)", {rec.m2ll});
      if (rec.has_prior)
        say(cx_, adjusted_penalised_layout(rec.m2ll_prior), {rec.m2ll_prior});
      if (!rec.ints.empty() && rec.ints[0] == 1 && !rec.values.empty())
        say(cx_, "(/,' ====> NOTE: THE ITEM PRIORS WEIGH THE SLOPES AND THRESHOLDS ON THE',/,"
                 "'       SCALE OF THE CYCLES; RE-EXPRESSED ON THE SCALE OF THE FINAL',/,"
                 "'       ADJUSTMENT THEY WEIGH THEM OTHERWISE (-2 LOG PRIOR',F10.4,' HIGHER),',/,"
                 "'       SO THAT THERE THE ESTIMATES NEED NOT BE AT THE MAXIMUM OF THE',/,"
                 "'       LIKELIHOOD WITH THE PRIORS; >CALIB NOADJUST WRITES THEM ON THE',/,"
                 "'       SCALE OF THE CYCLES',/)",
            {rec.values[0]});
      break;
    case Kind::ScaleKept:
      if (!rec.ints.empty() && rec.ints[0] == 1) {
        say(cx_, "(/,' ***** NOTE: THE FIXED ITEMS HOLD THE LATENT SCALE: NO FINAL ADJUSTMENT',/,"
                 "'       OF IT (THE MEANS AND S.D.S BELOW ARE ON THE FIXED ITEMS'' SCALE) *****')");
      } else {
        say(cx_, "(/,' ***** NOTE: NO CYCLE WAS ALLOWED (>CALIB CYCLES = 0): THE ITEMS ARE',/,"
                 "'       NOT ESTIMATED AND KEEP THE VALUES GIVEN (NO STANDARD ERRORS), ON',/,"
                 "'       THEIR SCALE, WITHOUT FINAL ADJUSTMENT; THE LATENT DISTRIBUTIONS',/,"
                 "'       BELOW ARE AT THOSE VALUES, AND PHASE 3 SCORES WITH THEM. THE ITEM',/,"
                 "'       PARAMETER FILE KEEPS ITS RECORDS AS GIVEN, STANDARD ERRORS TOO,',/,"
                 "'       WHERE THE FINAL TABLE SHOWS 0.000 *****')");
      }
      break;
    case Kind::ApproximateRunOff:
      if (rec.has_m2ll) {
        // Under priors the rise is the penalised -2 log L's, and named so.
        say(cx_, "(/,/,' ====> NOTE: THE APPROXIMATE E-STEPS MOVED AWAY FROM THE MAXIMUM:',/,"
                 "'       ',A,' ROSE BY',F12.4,' PAST ITS BEST, AT CYCLE',I6,';',/,"
                 "'       EXACT E-STEPS FOLLOW FROM THE ESTIMATES OF THAT CYCLE',/)",
            {rec.has_prior ? "-2 LOG L - 2 LOG PRIOR" : "-2 LOG LIKELIHOOD", rec.m2ll, rec.ints.at(0)});
      } else {
        say(cx_, "(/,/,' ====> NOTE: THE APPROXIMATE E-STEPS MOVED AWAY FROM THE MAXIMUM:',/,"
                 "'       A SLOPE IS NO LONGER POSITIVE; EXACT E-STEPS FOLLOW FROM THE',/,"
                 "'       BEST ESTIMATES, AT CYCLE',I6,/)",
            {rec.ints.at(0)});
      }
      break;
    case Kind::FixedMoved:
      if (rec.fixed_moved_in_cycles) {
        say(cx_, "(/,' ***** NOTE: THE FIXED ITEMS MOVED FROM THEIR GIVEN VALUES IN THE CYCLES',/,"
                 "'       (LARGEST CHANGE OF A SLOPE OR THRESHOLD:',F9.5,');',/,"
                 "'       NOADJUST ALONE DOES NOT KEEP THEM *****')",
            {rec.largest_change});
      } else {
        say(cx_, "(/,' ***** NOTE: THE FINAL ADJUSTMENT OF THE LATENT SCALE MOVED THE',/,"
                 "'       FIXED ITEMS (LARGEST CHANGE OF A SLOPE OR THRESHOLD:',F9.5,');',/,"
                 "'       >CALIB NOADJUST KEEPS THEM AT THEIR GIVEN VALUES *****')",
            {rec.largest_change});
      }
      break;
    default:
      break;
  }
}

// Where the last step of cycles that ran out moved most
// (UnsettledParameter: ChangeAt kind, item, index; newton: the Newton
// cycles').
void CycleListing::unsettled_note(const CycleRecord& rec, const CalibProblem& pb) {
  using K = ChangeAt::Kind;
  if (rec.ints.size() != 3 && rec.ints.size() != 4) return;
  const auto kind = static_cast<K>(rec.ints[0]);
  const int item = rec.ints[1], index = rec.ints[2];
  auto group = [&](int g) {
    return "GROUP " + std::to_string(g + 1) + " (" +
           std::string(common::trim_blanks(cx_.tab.GROUPNAME[static_cast<std::size_t>(g)])) + ")";
  };
  const std::string name =
      item >= 0 ? std::string(common::trim_blanks(st_.NAM[static_cast<std::size_t>(item)])) + "'S " : std::string();
  std::string what;
  switch (kind) {
    case K::Intercept:
      what = pb.model == kDif                  ? name + "INTERCEPT IN " + group(index)
             : pb.model == kDrift && index > 0 ? name + "DRIFT TERM OF POWER " + std::to_string(index)
                                               : name + "INTERCEPT";
      break;
    case K::Slope: what = name + "SLOPE"; break;
    case K::Asymptote: what = name + "LOWER ASYMPTOTE"; break;
    case K::CommonSlope: what = "THE COMMON SLOPE"; break;
    case K::CommonAsymptote: what = "THE COMMON LOWER ASYMPTOTE"; break;
    case K::GroupMean: what = "THE MEAN OF " + group(index); break;
    case K::GroupSd: what = "THE S.D. OF " + group(index); break;
    case K::FixedItem: what = "A FIXED ITEM, MOVED BY THE RESCALING OF THE SCALE"; break;
    case K::None: return;
  }
  if (rec.ints.size() == 4 && (kind == K::Slope || kind == K::Intercept)) {
    // The slope rises without end (the intercept with it, where that moved
    // most): more cycles only raise it further, and its standard error
    // tells nothing (the S.E.s' note names it).
    runaway_slope_ = name + "SLOPE";
    say(cx_, "(' ====> NOTE: THE LAST CYCLE''S LARGEST CHANGE,',F10.5,', IS',/,'       ',A,/,"
             "'       ',A,' IS NO HIGHER AT TWICE, FOUR AND EIGHT',/,"
             "'       TIMES ',A,': THE SLOPE HAS NO FINITE MAXIMUM ON THESE DATA',/,"
             "'       (THE ITEM PARTS THE EXAMINEES AT ONE ABILITY WITH NO ERROR), AND',/,"
             "'       MORE CYCLES ONLY RAISE IT. A PRIOR ON THE SLOPES (>CALIB SPRIOR)',/,"
             "'       BOUNDS IT',/)",
        {rec.largest_change, what, std::string(rec.has_prior ? "-2 LOG L - 2 LOG PRIOR" : "-2 LOG LIKELIHOOD"),
         std::string(kind == K::Slope ? "THE SLOPE" : "THE ITEM'S SLOPE")});
    return;
  }
  say(cx_, "(' ====> NOTE: THE LAST CYCLE''S LARGEST CHANGE,',F10.5,', IS',/,'       ',A,/,"
           "'       MORE ',A,' CYCLES (>CALIB ',A,') MAY SETTLE IT',/)",
      {rec.largest_change, what, std::string(rec.newton ? "NEWTON" : "EM"),
       std::string(rec.newton ? "NEWTON" : "CYCLES")});
}

// The lower asymptotes at their bound 0.5 (AsymptotesAtBound), by name,
// eight to a line.
void CycleListing::asymptotes_note(const CycleRecord& rec) {
  if (rec.ints.size() == 1 && rec.ints[0] < 0) {
    say(cx_, "(/,' ====> NOTE: THE COMMON LOWER ASYMPTOTE ENDS AT ITS BOUND 0.5, WHERE',/,"
             "'       THE STEPS HOLD IT: A MAXIMUM ON THE BOUND ALONE. OTHER STARTING',/,"
             "'       VALUES (>TEST) OR NEWTON CYCLES (>CALIB NEWTON) MAY LEAVE IT',/)");
    return;
  }
  if (rec.ints.size() == 1)
    say(cx_, "(/,' ====> NOTE: THE LOWER ASYMPTOTE OF',I5,' ITEM ENDS AT ITS BOUND 0.5:')", {1});
  else
    say(cx_, "(/,' ====> NOTE: THE LOWER ASYMPTOTES OF',I5,' ITEMS END AT THEIR BOUND 0.5:')",
        {static_cast<int>(rec.ints.size())});
  std::string line;
  for (std::size_t k = 0; k < rec.ints.size(); ++k) {
    line += (line.empty() ? "" : " ") + st_.NAM[static_cast<std::size_t>(rec.ints[k])];
    if (k % 8 == 7 || k + 1 == rec.ints.size()) {
      say(cx_, "('       ',A)", {line});
      line.clear();
    }
  }
  // The steps hold an asymptote at the bound only while the likelihood
  // would rise past it, and move the item's other parameters meanwhile: at
  // the cycles' end the bound, not the data, holds it there.
  say(cx_, "('       THE STEPS HOLD AN ASYMPTOTE THERE, SO NO CYCLE''S LARGEST CHANGE',/,"
           "'       TELLS OF IT. THE LIKELIHOOD WOULD RISE PAST THE BOUND: THE ITEM''S',/,"
           "'       LOWEST SCORERS ANSWER IT RIGHT MORE OFTEN THAN THE BOUND ALLOWS',/,"
           "'       (LOOK AT ITS KEY AND ITS TEXT), AND ITS OTHER PARAMETERS ARE',/,"
           "'       ESTIMATED WITH THE ASYMPTOTE HELD AT 0.5',/)");
}

// The note that the estimated histograms (one group's: the histogram) have
// not settled, with what one update of them would gain (measured, or at
// least), and how
// the Newton cycles treated them (rec.newton: stepped with the items).
void CycleListing::histograms_note(const CycleRecord& rec, int ngroup) {
  const bool one = ngroup == 1;
  // A weight far from its maximum though it holds little (its update gains
  // little only because it is small): its factor closes the note.
  std::string extra;
  if (rec.largest_change > 0.0) {
    char factor[32];
    std::snprintf(factor, sizeof factor, "%9.2f", rec.largest_change);
    extra = std::string("       THAT UPDATE WOULD RAISE ONE POINT'S WEIGHT BY A FACTOR") + factor;
  }
  // The update's fall, never below 0 but by the sums' rounding: such a
  // value shows as 0.  Measured at the estimates (has_m2ll) it is the fall
  // itself; else the bound from the last pass's posteriors.
  const double gain = std::max(rec.m2ll, 0.0);
  // Under item priors the update measured keeps the scale's mean and S.D.
  // (the priors weigh the items on it): a line says so.
  const bool kept = rec.ints.size() == 1 && rec.ints[0] == 1;
  const std::string more = rec.has_m2ll ? (kept ? "," : ";") : " OR MORE;";
  const std::string subject = one ? "THE ESTIMATED HISTOGRAM HAS" : "THE GROUPS' ESTIMATED HISTOGRAMS HAVE";
  const std::string them = one ? "IT" : "THEM";
  // One group's latent distribution is normal without EMPIRICAL (NORMAL is
  // for several groups).
  const std::string normal = one ? "A NORMAL PRIOR (NO EMPIRICAL)" : "NORMAL";
  say(cx_, "(/,' ====> NOTE: ',A,' NOT SETTLED: ONE',/,"
           "'       UPDATE OF ',A,' WOULD LOWER -2 LOG LIKELIHOOD BY',F10.4,A)",
      {subject, them, gain, more});
  if (rec.has_m2ll && kept)
    say(cx_, "('       AN UPDATE THAT KEEPS THE SCALE, ON WHICH THE PRIORS WEIGH THE ITEMS;')");
  if (rec.newton)
    say(cx_, "('       THE NEWTON CYCLES STEP ',A,' WITH THE ITEMS, AND THE ESTIMATES',/,"
             "'       ARE NOT YET AT THE MAXIMUM OF THE LIKELIHOOD.',/,"
             "'       MORE NEWTON CYCLES (NEWTON) SETTLE ',A,', OR ',A,/,A)",
        {them, them, normal, extra});
  else if (one)
    say(cx_, "('       THE NEWTON CYCLES HOLD IT WHERE THE EM CYCLES LEFT IT, AND',/,"
             "'       THE ESTIMATES ARE NOT AT THE MAXIMUM OF THE LIKELIHOOD.',/,"
             "'       MORE EM CYCLES (CYCLES, A SMALLER CRIT) SETTLE IT, OR',/,"
             "'       A NORMAL PRIOR (NO EMPIRICAL)',/,A)",
        {extra});
  else
    say(cx_, "('       THE NEWTON CYCLES HOLD THEM WHERE THE EM CYCLES LEFT THEM, AND',/,"
             "'       THE ESTIMATES ARE NOT AT THE MAXIMUM OF THE LIKELIHOOD.',/,"
             "'       MORE EM CYCLES (CYCLES, A SMALLER CRIT) SETTLE THEM, OR NORMAL',/,A)",
        {extra});
  if (rec.point_gain > 0.0)
    say(cx_, "('       AT THE LAST NEWTON CYCLE, WEIGHT MOVED TO ONE POINT WOULD HAVE',/,"
             "'       LOWERED -2 LOG LIKELIHOOD BY',F10.4,/)",
        {rec.point_gain});
}

void CycleListing::latent_tables(const CycleRecord& rec, const CalibProblem& pb) {
  if (rec.final_pass) return;
  const int level = opt_.diag + opt_.print;
  if (level != 0) {
    for (Route r : {Route::ListingOnly, Route::ConsoleOnly}) {
      cx_.out.say(r, "(/,/,' QUADRATURE POINTS, POSTERIOR WEIGHTS, MEAN AND S.D.:')");
      cx_.out.say(r, "(' EM CYCLE: ',I6)", {rec.cycle});
    }
  }
  if (level < (rec.newton ? 5 : 4)) return;
  for (int g = 0; g < pb.ngroup; ++g) {
    say(cx_, "(/,/,' GROUP:',I3,4X,A8,'  QUADRATURE POINTS, POSTERIOR WEIGHTS, MEAN AND S.D.:')",
        {g + 1, cx_.tab.GROUPNAME[static_cast<std::size_t>(g)]});
    print_point_blocks(cx_, "(/,/,'            ',5(I8,4X))", "(' POINT      ',5E12.4)",
                       "(' WEIGHT     ',5E12.4)", pb.col(pb.X, g), pb.col(pb.A, g));
    say(cx_, "(/,' MEAN    ',F12.5,/,' S.D.    ',F12.5)",
        {common::rounded_zero_unsigned(pb.mu[static_cast<std::size_t>(g)], 5), pb.sd[static_cast<std::size_t>(g)]});
  }
}

void CycleListing::prior_lines(const CycleRecord& rec, const CalibProblem& pb) {
  say(cx_, "(/,/)");
  if (rec.asym_prior) {
    say(cx_, "(' UPDATED PRIOR ON ASYMPTOTES; ALPHA & BETA =',2F12.5)", {rec.alpha, rec.beta});
  }
  if (rec.slope_prior) {
    say(cx_, "(' UPDATED PRIOR ON LOG SLOPES; MEAN & SD =   ',2F12.5)", {rec.slope_mean, rec.slope_sd});
  }
  if (!rec.threshold_prior) return;
  if (pb.model == kDrift) {
    say(cx_, "(' UPDATED PRIOR ON THRESHOLDS',/)");
    for (std::size_t k = 0; k < rec.threshold_means.size(); ++k) {
      say(cx_, "(' POWER: ',I2,'  MEAN & SD =   ',2F12.5)",
          {static_cast<int>(k), rec.threshold_means[k], rec.threshold_sds[k]});
    }
  } else if (!rec.threshold_means.empty()) {
    say(cx_, "(' UPDATED PRIOR ON THRESHOLDS; MEAN & SD =   ',2F12.5)",
        {rec.threshold_means[0], rec.threshold_sds[0]});
  }
}

void CycleListing::acceleration_factors(const CalibProblem& pb) {
  const int first = pb.variant_pass ? pb.nmain : 0, last = pb.variant_pass ? pb.nitt : pb.nmain;
  auto lines = [&](LayoutText layout, auto factor) {
    std::vector<Arg> args;
    for (int j = first; j < last; ++j) args.emplace_back(factor(j));
    cx_.out.write(Route::ListingThenConsole, Layout::get(layout), args);
  };
  if (pb.nparm != 1) {
    lines("(/,' SLOPE ACCELERATION:',/,(10F6.1))",
          [&](int j) { return pb.acc_slope[static_cast<std::size_t>(j)].f; });
  }
  for (int k = 0; k < pb.ngroup; ++k) {
    lines("(/,' INTERCEPT ACCELERATION:',/,(10F6.1))", [&](int j) {
      return pb.acc_slot[static_cast<std::size_t>(k + pb.ngroup * j)].f;
    });
  }
}

void CycleListing::trace(const CycleRecord& rec, const CalibProblem& pb) {
  const std::string& name = rec.text;
  const std::vector<double>& v = rec.values;
  auto part = [&](std::size_t at, std::size_t n) {
    return std::span<const double>(v).subspan(std::min(at, v.size()), std::min(n, v.size() - std::min(at, v.size())));
  };
  if (name == "REGR") {
    std::vector<Arg> args(rec.ints.begin(), rec.ints.end());
    cx_.out.write(Route::ListingThenConsole,
                  Layout::get("(/,/,' IN SUB REGR:',/,' ITM,KNGROUP,MULTF,IKPARM,KPARM,JPARM,IPD,IPA,IPG',"
                              "/,1X,9I7)"),
                  args);
  } else if (name == "REGR GROUP") {
    const int code = pb.variant_pass ? kDif : pb.model;
    const std::size_t nq = static_cast<std::size_t>(pb.nqpt);
    for (Route r : {Route::ListingOnly, Route::ConsoleOnly}) {
      if (code != 0) cx_.out.say(r, "(/,/,' MULTIPLE TEST FORM: ',I4,' ITEM: ',I4)", {rec.ints[0], rec.ints[1]});
      std::vector<Arg> nums;
      for (std::size_t k = 1; k <= nq; ++k) nums.emplace_back(static_cast<int>(k));
      cx_.out.write(r, Layout::get("(/,1X,5(I6,4X))"), nums);
      for (int t = 0; t < 3; ++t) {
        const auto s = part(nq * static_cast<std::size_t>(t), nq);
        std::vector<Arg> args(s.begin(), s.end());
        cx_.out.write(r, Layout::get("(1X,5F10.3)"), args);
      }
    }
  } else if (name == "REGR SYSTEM") {
    const auto ik = static_cast<std::size_t>(rec.ints[1]);
    say(cx_, "(/,/,1X,'# OF PARAMETERS = ',2I5,2X,'ITEM = ',I5,2X,'ITERATION = ',I5)",
        {rec.ints[0], rec.ints[1], rec.ints[2], rec.ints[3]});
    say_values(cx_, "(1X,'ESTIMATES          =',20(5(1X,F11.3),/))", part(0, ik));
    say_values(cx_, "(1X,'FIRST DERIV.       =',20(5(1X,F11.3),/))", part(ik, ik));
    say_values(cx_, "(1X,'SECOND DERIV.      =',20(5(1X,F11.3),/))", part(2 * ik, ik * (ik + 1) / 2));
  } else if (name == "REGR CHANGE") {
    say_values(cx_, "(1X,'CHANGE             =',20(5(1X,F11.3),/))", v);
  } else if (name == "REGR STEP") {
    // Estimates (ik), the packed inverse (ik(ik+1)/2) and the change (ik).
    std::size_t ik = 1;
    while (2 * ik + ik * (ik + 1) / 2 < v.size()) ++ik;
    for (Route r : {Route::ListingOnly, Route::ConsoleOnly}) {
      auto put = [&](LayoutText layout, std::span<const double> s) {
        std::vector<Arg> args(s.begin(), s.end());
        cx_.out.write(r, Layout::get(layout), args);
      };
      put("(1X,'ESTIMATES          =',20(5(1X,F11.3),/))", part(0, ik));
      put("(1X,'INV. SECOND DERIV. =',20(5(1X,F11.3),/))", part(ik, ik * (ik + 1) / 2));
      put("(1X,'CHANGE             =',20(5(1X,F11.3),/))", part(ik + ik * (ik + 1) / 2, ik));
    }
  } else if (name == "CSLOPE" || name == "CGUESS") {
    say(cx_, name == "CSLOPE" ? LayoutText("(' ITR,SLOPE,FDRV,SDRV,CHANGE:',I4,4F10.4)")
                              : LayoutText("(' ITR,GUESS,FDRVG,SDRVG,CHANGE:',I4,4F10.4)"),
        {rec.ints[0], v[0], v[1], v[2], v[3]});
  } else if (name == "SUBPST") {
    std::vector<Arg> args{rec.ints[0]};
    args.insert(args.end(), v.begin(), v.end());
    cx_.out.write(Route::ListingThenConsole, Layout::get("(' SUBJ,LK''S:',I6,5F10.6,1(/,17X,5F10.6))"), args);
  } else if (name == "DIAGPR") {
    DIAGPR(cx_.out, v, rec.ints[0], rec.ints[1], rec.ints[2], rec.matrix);
  } else if (name == "RIDGE") {
    if (rec.ints[1] == 1) {
      say(cx_, "(' IRIDGE=',I5,' CRIDGE=',F10.5,' RIGCRI=',F10.5,' DET=',E10.5)",
          {rec.ints[0], v[0], v[1], v[2]});
    } else {
      say(cx_, "(' IRIDGE=',I5,' CRIDGE=',F10.5,' RIGCRI=',F10.5)", {rec.ints[0], v[0], v[1]});
    }
  }
}

void CycleListing::estep_table(const CalibProblem& pb) {
  // Expected numbers tried and right per point, in blocks of ten points.
  const int nq = pb.nqpt;
  for (int g = 0; g < pb.ngroup; ++g) {
    if (pb.model != 0) say(cx_, "(/,' MULTIPLE TEST FORM: ',I4)", {g + 1});
    for (int at = 0; at < nq; at += 10) {
      const int end = std::min(nq, at + 10);
      for (int j = 0; j < pb.nitt; ++j) {
        std::vector<Arg> tried, right, prop;
        for (int k = at; k < end; ++k) {
          const double t = pb.qtry[pb.pig(k, j, g)], r = pb.qrt[pb.pig(k, j, g)];
          const int nk = static_cast<int>(t + 0.5), mk = static_cast<int>(r + 0.5);
          tried.emplace_back(nk);
          right.emplace_back(mk);
          prop.emplace_back(nk > 0 ? static_cast<float>(r) / static_cast<float>(t) : 0.0f);
        }
        for (Route r : {Route::ListingOnly, Route::ConsoleOnly}) {
          if (j % 10 == 0) {
            std::vector<Arg> head{pb.em_counter};
            std::vector<Arg> dashes;
            for (int k = at; k < end; ++k) {
              head.emplace_back(k + 1);
              dashes.emplace_back("----");
            }
            cx_.out.write(r, Layout::get("(/,/,' PROVISIONAL NUMBERS OF ATTEMPTS AND CORRECTS ',"
                                         "'FROM CYCLE ',I2,/,/,' QUAD POINT  ',10I6)"),
                          head);
            cx_.out.write(r, Layout::get("(' ------------',10(A4,'--'))"), dashes);
          }
          cx_.out.say(r, "('   ITEM: ',A8,' *')", {st_.NAM[static_cast<std::size_t>(j)]});
          cx_.out.write(r, Layout::get("(' TRIED-HAT   *',I5,9(I5,1X))"), tried);
          cx_.out.write(r, Layout::get("(' RIGHT-HAT   *',I5,9(I5,1X))"), right);
          cx_.out.write(r, Layout::get("(' PROPORTION  *',F5.3,9(F5.3,1X))"), prop);
        }
      }
    }
  }
}

void CycleListing::log_tables(const CalibProblem& pb) {
  const int first = pb.variant_pass ? pb.nmain : 0, last = pb.variant_pass ? pb.nitt : pb.nmain;
  const int code = pb.variant_pass ? kDif : pb.model;
  const int nq = pb.nqpt;
  for (int g = 0; g < pb.ngroup; ++g) {
    for (Route r : {Route::ListingOnly, Route::ConsoleOnly}) {
      if (code != 0) {
        cx_.out.say(r, "('1',/,/,' ITEM BY QUAD POINT TABLE(S) RE LOG PROBABILITIES',/,' GROUP ',I3)", {g + 1});
      } else {
        cx_.out.say(r, "('1',/,/,' ITEM BY QUAD POINT TABLE(S) RE LOG PROBABILITIES')");
      }
    }
    for (int at = 0; at < nq; at += 5) {
      const int end = std::min(nq, at + 5);
      for (int j = first; j < last; ++j) {
        std::vector<Arg> head, lp, lq;
        for (int k = at; k < end; ++k) {
          head.emplace_back(k + 1);
          lp.emplace_back(pb.lnp[pb.pig(k, j, g)]);
          lq.emplace_back(pb.lnq[pb.pig(k, j, g)]);
        }
        for (Route r : {Route::ListingOnly, Route::ConsoleOnly}) {
          if ((j - first) % 5 == 0) cx_.out.write(r, Layout::get("(' ITEM   ',5(I7,5X))"), head);
          cx_.out.say(r, "(1X,A8)", {st_.NAM[static_cast<std::size_t>(j)]});
          cx_.out.write(r, Layout::get("(' LOG P  ',5F12.5)"), lp);
          cx_.out.write(r, Layout::get("(' LOG Q  ',5F12.5)"), lq);
        }
      }
    }
  }
}

}  // namespace kvq::p2
