#include "two/run/final_reports.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/files/file_names.h"
#include "common/text/report.h"
#include "common/numerics/workspace.h"
#include "two/reports/difout.h"
#include "two/engine/drift_origin.h"
#include "two/reports/fitplt.h"
#include "two/reports/item_fit.h"
#include "two/reports/parprt.h"
#include "two/reports/prfit.h"
#include "two/reports/report_index.h"
#include "two/run/routines2.h"
#include "two/reports/summary_reports.h"

namespace kvq::p2 {

using reports::at;

namespace {

common::OutUnit* unit_if(RunContext& cx, int unit) {
  return unit > 0 && cx.units.connected(unit) && cx.units.is_text(unit) ? &cx.units.out(unit) : nullptr;
}

common::OutUnit* saved(RunContext& cx, const common::t99::SaveFile& f) {
  return f.flag >= 2 ? unit_if(cx, f.unit) : nullptr;
}

ParprtFiles parprt_files(RunContext& cx) {
  const auto& s = cx.FILUNT.saves;
  ParprtFiles f;
  f.t97 = unit_if(cx, kT97);
  f.cov = saved(cx, s.COV);
  f.drift = saved(cx, s.DRI);
  f.dif = saved(cx, s.DIF);
  f.info = unit_if(cx, kInfo);
  f.totinfo = unit_if(cx, kTotInfo);
  f.tmp = unit_if(cx, kTmp);
  f.icc = unit_if(cx, kIcc);
  return f;
}

// 1 / S.D. of the last rescaling of the latent scale for items [first,
// last): the estimate records hold the items as the last Newton pass (or
// M-step) left them, before the latent scale was last rescaled.
double last_rescaling(const CalibProblem& pb, int first, int last) {
  for (const ItemRecord& r : pb.records) {
    if (r.item < first || r.item >= last) continue;
    const double a = pb.slope[at(r.item)];
    if (r.slope != 0.0 && a != 0.0) return r.slope / a;
  }
  return 1.0;
}

// The workspace blocks of the final steps, counted as the allocators count
// them from a fresh copy of the counter the cycles started at: the saved
// points, prior weights and expected counts, two blocks for the fit pass,
// the expected-frequency tables (from a further copy, free again after) and
// the blocks of the item fit.
void final_blocks(RunContext& cx, const AfterCycles& ac, bool exp_file, int nfg) {
  const CalibProblem& pb = ac.pb;
  const std::int64_t nq = pb.nqpt, ng = pb.ngroup, ni = pb.nitt, nm = pb.nmain;
  const std::int64_t nchi = cx.CALPAR.CHI[1];
  std::int32_t next = ac.counter;
  auto take = [&](std::int32_t kind, std::int64_t n, std::int32_t& at_) {
    std::int32_t p = 0;
    NUMSPC(cx.ws, cx.out, p, kind, static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX)), at_,
           cx.ws.NUMSIZE);
  };
  take(8, nq * ng, next);
  take(8, nq * ng, next);
  take(8, nq * ng * ni, next);
  take(8, nq * ng * ni, next);
  take(8, nq, next);
  take(8, nq * ng, next);
  if (exp_file) {
    std::int32_t tmp = next;
    for (int k = 0; k < 5; ++k) take(8, nq * ng * ni, tmp);
    take(8, nq, tmp);
  }
  for (std::int64_t n : {nchi, nchi * nfg, nchi * nm * ng, nq, nchi * nfg}) take(8, n, next);
  for (int k = 0; k < 6; ++k) take(8, nfg, next);
  for (int k = 0; k < 2; ++k) take(8, nchi * nm, next);
  for (int k = 0; k < 3; ++k) take(4, ng * ni, next);
  for (int k = 0; k < 11; ++k) take(4, nfg, next);
}

// The parameter print of the main test's items as the cycles left them.
ParprtCall main_call(const Subtest& st, const CalibProblem& pb) {
  ParprtCall call;
  call.first = 0;
  call.last = pb.nmain;
  call.subtest = st.name;
  call.cycle = pb.cycle;
  call.largest_change = pb.largest_change;
  return call;
}

// The parameter print of the variant items (of the whole test under the
// external posteriors), headed with the variant subtest's name.
ParprtCall variant_call(const Subtest& st, const CalibProblem& pb, const CalibOptions& opt) {
  const bool ext = opt.external_posterior;
  ParprtCall call;
  call.first = ext ? 0 : pb.nmain;
  call.last = pb.nitt;
  call.subtest = ext ? st.name : st.vname;
  call.cycle = pb.cycle;
  call.largest_change = pb.largest_change;
  call.variant_pass = true;
  call.variant_items = !ext;
  call.no_fit = true;
  call.scale = last_rescaling(pb, call.first, call.last);
  call.metric = opt.metric;
  return call;
}

std::vector<int> item_numbers(const Subtest& st) {
  std::vector<int> numbers;
  for (int i = 1; i <= st.NITT; ++i) numbers.push_back(st.place(i));
  return numbers;
}


// Whether the reference group's estimated histogram moved in the Newton
// step: with a fixed item, which holds the scale, the step takes every
// group's weights (exact E-steps; not under DIF, whose cycles hold each
// group where it started).
bool reference_histogram_estimated(const AfterCycles& ac) {
  const CalibOptions& opt = ac.opt;
  const CalibProblem& pb = ac.pb;
  return !opt.normal_latent && !opt.approximate && opt.ref >= 1 && pb.model != kDif && fixed_item_in_step(pb) &&
         ac.summary.newton_cycles > 0 && !ac.summary.newton_skipped;
}

// The item fit of the main test, after the expected frequencies when they
// are saved; the S.E.s of the groups' latent moments go to the latent
// report.
FitResult main_item_fit(AfterCycles& ac) {
  RunContext& cx = ac.cx;
  Subtest& st = ac.st;
  CalibProblem& pb = ac.pb;
  const CalibOptions& opt = ac.opt;
  const CALPAR& cp = cx.CALPAR;
  const int ng = pb.ngroup;
  final_blocks(cx, ac, saved(cx, cx.FILUNT.saves.EXP) != nullptr,
               ng + (pb.model == kSeveralGroups && !cp.GRO ? 1 : 0));
  if (common::OutUnit* exp = saved(cx, cx.FILUNT.saves.EXP)) PRFIT(*exp, pb, opt, st.NAM);

  cx.FILUNT.saves.GRA.flag = 0;
  FitOptions fo;
  fo.nchi = cp.CHI[1];
  fo.chi_items = cp.CHI[0];
  fo.diag = st.DIA;
  fo.empirical = opt.empirical && ac.summary.em_cycles <= opt.lim;
  fo.gro = cp.GRO;
  fo.ref = cp.REF;
  fo.case_weights = opt.case_weights;
  fo.metric = opt.metric;
  fo.omit = opt.omit;
  fo.nalt = opt.nalt;
  fo.pos = cx.FILUNT.POSDISP >= 2 ? unit_if(cx, cx.FILUNT.POSUNIT) : nullptr;
  fo.subtest = st.name;
  fo.threads = opt.threads;
  // The identifications go to the case posterior file alone.
  std::vector<std::string> ids;
  if (fo.pos != nullptr) {
    ids.reserve(static_cast<std::size_t>(pb.data.count()));
    for (int e = 0; e < pb.data.count(); ++e) ids.emplace_back(st.id(static_cast<std::size_t>(e)));
  }
  // With a fixed item the reference group's histogram moves in the Newton
  // step like any other (the fixed items hold the scale): its moments are
  // estimated, and take their S.E.s as the other groups' do.
  fo.reference_estimated = reference_histogram_estimated(ac);
  FitResult fr = ITMFIT(cx.out, pb, fo, ids, st.NAM, cx.tab.GROUPNAME);
  ac.held_mean.assign(at(ng), false);
  ac.held_sd.assign(at(ng), false);
  const int ref = opt.ref >= 1 ? opt.ref - 1 : -1;
  for (int g = 0; g < ng; ++g) {
    ac.mean_se[at(g)] = fr.mean_se[at(g)];
    ac.sd_se[at(g)] = fr.sd_se[at(g)];
    ac.no_mean_se[at(g)] = fr.insufficient[at(g)];
    // The moments that the Newton cycles estimated with the items take
    // their S.E.s from the joint information of the final pass; there the
    // S.D. that newton_held_sd names stays where the EM cycles left it.
    const bool joint = g < static_cast<int>(pb.mu_se.size()) && (pb.mu_se[at(g)] > 0.0 || pb.sd_se[at(g)] > 0.0);
    if (joint) {
      ac.mean_se[at(g)] = pb.mu_se[at(g)];
      ac.sd_se[at(g)] = pb.sd_se[at(g)];
      ac.no_mean_se[at(g)] = false;
      ac.held_sd[at(g)] = g == newton_held_sd(opt, pb);
    } else if (g == ref && !fo.reference_estimated) {
      // The reference group sets the scale.
      ac.held_mean[at(g)] = ac.held_sd[at(g)] = true;
    }
    // Under DIF the groups' intercepts carry their differences: each
    // group's mean is held where it started (hold_dif_means), but where a
    // fixed item places the groups (held_mean then empty).
    if (pb.model == kDif && !pb.held_mean.empty()) ac.held_mean[at(g)] = true;
    if (ac.held_mean[at(g)]) {
      ac.mean_se[at(g)] = 0.0;
      ac.no_mean_se[at(g)] = false;
    }
    if (ac.held_sd[at(g)]) ac.sd_se[at(g)] = 0.0;
  }
  return fr;
}

// The Rasch conventions on the main items, when asked for with one group or
// several.
void apply_rasch(AfterCycles& ac) {
  RunContext& cx = ac.cx;
  CalibProblem& pb = ac.pb;
  if (!cx.CALPAR.RAS || pb.model > kSeveralGroups) return;
  ac.rasch = rasch_scale(pb);
  if (ac.rasch) {
    rasch_transform(pb, *ac.rasch, 0, pb.nmain);
    auto& rp = cx.RUNPAR;
    rp.RASCH_DIVISOR = ac.rasch->gm;
    rp.RASCH_SHIFT = ac.rasch->mb;
    const auto k = static_cast<std::size_t>(ac.st.main_index - 1);
    if (rp.RASCH_GM.size() <= k) {
      rp.RASCH_GM.resize(k + 1, 1.0);
      rp.RASCH_MB.resize(k + 1, 0.0);
    }
    rp.RASCH_GM[k] = ac.rasch->gm;
    rp.RASCH_MB[k] = ac.rasch->mb;
  } else {
    say(cx, "(/,' ***** WARNING: NO CALIBRATED ITEM HAS A POSITIVE SLOPE; THE RASCH',"
            "' CONVENTIONS ARE NOT APPLIED *****')");
  }
}

// The final parameter table of the main test with its records; the
// covariance records counted for phase 3.
ParprtResult main_final_table(AfterCycles& ac, const ParprtFiles& files, const ParprtNames& names,
                              const FitResult& fr, bool no_fit, double scale) {
  RunContext& cx = ac.cx;
  const Subtest& st = ac.st;
  const CalibProblem& pb = ac.pb;
  ParprtCall call = main_call(st, pb);
  call.standard_errors = true;
  call.no_fit = no_fit;
  call.final_table = true;
  call.scale = scale;
  call.plot = cx.CALPAR.PLO;
  call.metric = ac.opt.metric;
  const ParprtResult main = PARPRT(cx.out, files, pb, call, names, {fr.item, fr.group});
  if (at(st.KTEST - 1) < cx.tab.COVCOUNT.size()) cx.tab.COVCOUNT[at(st.KTEST - 1)] = main.cov_records;
  return main;
}

// The notes under the final table on what its standard errors leave out.
void standard_error_notes(AfterCycles& ac) {
  RunContext& cx = ac.cx;
  const CalibOptions& opt = ac.opt;
  const CalibProblem& pb = ac.pb;
  // No cycle at all (CYCLES = 0): the items have no standard errors, as the
  // note of the cycles says.
  if (opt.cycles < 1) return;
  if (opt.newton == 0) {
    // Without Newton cycles the S.E.s come from each item's information in
    // the last M-step, given the examinees' posteriors. The observed
    // information is that less what the unknown abilities take away, so
    // these S.E.s understate the sampling error.
    say(cx, "(/,' NOTE: WITH NEWTON = 0 THESE STANDARD ERRORS COME FROM EACH ITEM''S',/,"
            "' INFORMATION IN THE LAST EM CYCLE, GIVEN THE POSTERIORS: THEY ARE',/,"
            "' SMALLER THAN THOSE OF THE OBSERVED INFORMATION. NEWTON = 1 OR MORE',/,"
            "' GIVES THE LATTER.')");
  } else if (!ac.summary.newton_skipped && pb.block_errors) {
    // A test of NFUll items or more takes one block of the information per
    // item where nothing couples the items (several groups' moments or
    // histograms take the full matrix): the inverse of a block is no
    // larger than the same block of the full matrix's inverse, whose
    // diagonal tells the covariances between the items too.  How much
    // smaller depends on the design (a 1PL's common slope, on which every
    // item depends, took 0.33 to 0.54 of the full matrix's S.E., the
    // thresholds of a 2PL of 30 items 0.71 to 0.95), so the note gives no
    // figure.
    say(cx, "(/,' NOTE: THESE STANDARD ERRORS COME FROM EACH ITEM''S OWN BLOCK OF THE',/,"
            "' INFORMATION (',I4,' ITEMS, NFULL =',I4,'): THEY LEAVE OUT THE COVARIANCES',/,"
            "' BETWEEN THE ITEMS AND ARE SMALLER THAN THOSE OF THE FULL MATRIX, OR',/,"
            "' EQUAL. NFULL =',I4,' GIVES THE FULL MATRIX''S.')",
        {pb.nmain, opt.nfull, pb.nmain + 1});
  }
  // A slope without a finite maximum (the cycles' note): its standard error
  // is that of a point where the objective is flat along the slope, and
  // tells nothing; the note of the observed information names it already
  // where that came.
  const std::string runaway = ac.listing.runaway_slope_unnamed();
  if (!runaway.empty())
    say(cx, "(/,' NOTE: ',A,' HAS NO FINITE MAXIMUM (THE NOTE AFTER THE CYCLES):',/,"
            "' ITS STANDARD ERROR, AND ITS INTERCEPT''S, TELL NOTHING.')",
        {runaway});
  // Several groups' estimated histograms: their weights are parameters
  // too, and where the groups stand on the common scale moves every
  // threshold, but the information of the standard errors is the items'
  // alone (under NORmal the groups' means and S.D.s join it), so it takes
  // the histograms as known.  How much smaller than the estimates' spread
  // they are depends on the design (over 30 replications of generated jobs,
  // bench/se_replications.py: 0.54 of it for the slopes with groups of 300
  // and 6,000, 0.64 with two of 2,000, 0.31 with 2,000 and 200 on 8
  // items), so the note gives no figure; under NORmal 1.05 to 1.10, with
  // one group, whose histogram the scale fixes, 1.00.
  if (opt.empirical && !opt.normal_latent && !opt.external_posterior && pb.ngroup > 1 &&
      ac.summary.em_cycles <= opt.lim) {
    say(cx, "(/,' NOTE: THESE STANDARD ERRORS TAKE THE GROUPS'' ESTIMATED HISTOGRAMS',/,"
            "' AS KNOWN: THEY LEAVE OUT WHAT ESTIMATING THEM ADDS, AND ARE SMALLER',/,"
            "' THAN THE ESTIMATES'' SAMPLING ERROR, BY HOW MUCH DEPENDING ON THE',/,"
            "' DESIGN. NORMAL, WHOSE MEANS AND S.D.S JOIN THE INFORMATION, GIVES',/,"
            "' STANDARD ERRORS NEAR IT.')");
  }
}

// The main items taken out before the cycles (no group that took them
// answered them both right and wrong, or the item parameter file marks
// them not calibrated) have no row in the final table: the note under it
// names them, and says what the item parameter file keeps of them.
void uncalibrated_items_note(AfterCycles& ac) {
  RunContext& cx = ac.cx;
  const Subtest& st = ac.st;
  std::vector<std::string> names;
  for (int i = 0; i < st.KITM; ++i)
    if (st.KEY[at(i)] == ' ') names.emplace_back(common::trim_blanks(st.NAM[at(i)]));
  if (names.empty()) return;
  if (names.size() == 1)
    say(cx, "(/,' NOTE: 1 ITEM IS NOT CALIBRATED AND HAS NO ROW IN THE TABLE ABOVE:')");
  else
    say(cx, "(/,' NOTE:',I5,' ITEMS ARE NOT CALIBRATED AND HAVE NO ROW IN THE TABLE ABOVE:')",
        {static_cast<int>(names.size())});
  std::string line;
  for (std::size_t k = 0; k < names.size(); ++k) {
    line += (line.empty() ? "" : " ") + names[k];
    if (k % 8 == 7 || k + 1 == names.size()) {
      say(cx, "('       ',A)", {line});
      line.clear();
    }
  }
  const bool one = names.size() == 1;
  say(cx, "(1X,A,' TAKEN OUT BEFORE THE CYCLES: NO GROUP THAT TOOK ',A,' ANSWERED',/,"
          "' IT BOTH RIGHT AND WRONG, OR THE ITEM PARAMETER FILE MARKS IT NOT',/,"
          "' CALIBRATED (SEE THE MESSAGES BEFORE THE CYCLES).')",
      {one ? "IT WAS" : "THEY WERE", one ? "IT" : "ONE"});
  if (st.CYC + st.NEW >= 1)
    say(cx, "(' THE ITEM PARAMETER FILE KEEPS ',A,' VALUES AS THEY WERE, MARKED NOT',/,"
            "' CALIBRATED, WITH THE LOADING OF THE SLOPE IT KEEPS.')",
        {one ? "ITS" : "THEIR"});
}

// What follows the main test's final table: the notes on the items it
// leaves out, on its standard errors and on short tests, the summary, the
// DIF or DRIFT report, the latent distributions and the fit plots.
void main_after_table(AfterCycles& ac, const ParprtResult& main, const FitResult& fr) {
  RunContext& cx = ac.cx;
  const Subtest& st = ac.st;
  CalibProblem& pb = ac.pb;
  const CALPAR& cp = cx.CALPAR;
  uncalibrated_items_note(ac);
  standard_error_notes(ac);
  if (pb.nmain <= 10) {
    say(cx, "(/,' NOTE: ITEM FIT CHI-SQUARES AND THEIR SUMS MAY BE',' UNRELIABLE',/,"
            "' FOR TESTS WITH LESS THAN 20 ITEMS')");
  }
  PRSUMM(cx.out, pb);
  std::vector<double> thr = main.threshold;
  if (pb.model == kDif) {
    DIFOUT(cx.out, saved(cx, cx.FILUNT.saves.DIF), pb, cp.ADJ, cp.REF < 1 ? 1 : cp.REF, st.NAM,
           st.name, thr, main.threshold_se);
  }
  if (pb.model == kDrift) {
    std::vector<double> adjusted(thr.size(), 0.0);
    PRDRFT(cx.out, pb, st.NAM, thr, adjusted);
  }

  ac.latent_report();

  if (cp.PLO > 0.0f) {
    if (pb.model == kDif || pb.model == kDrift) cx.CALPAR.GRO = true;
    if (common::OutUnit* icc = unit_if(cx, kIcc)) {
      FitPlotOptions po;
      po.plot = cp.PLO;
      po.group_plots = cx.CALPAR.GRO;
      po.metric = ac.opt.metric;
      po.subtest = st.name;
      FITPLT(cx.out, *icc, pb, fr, po, st.NAM, cx.tab.GROUPNAME);
    }
  }
}

// The main test's final steps: item fit, Rasch conventions, final table and
// the reports after it; the thresholds' S.E.s go to `thse`.
void main_final(AfterCycles& ac, const ParprtFiles& files, const ParprtNames& names, std::vector<double>& thse) {
  const CalibProblem& pb = ac.pb;
  const int nm = pb.nmain;
  FitResult fr = main_item_fit(ac);
  const bool no_fit = nm < ac.cx.CALPAR.CHI[0];
  if (no_fit) {
    for (int i = 0; i < pb.nitt; ++i) fr.item[at(i)] = FitValue{};
  }
  const double scale = last_rescaling(pb, 0, nm);
  apply_rasch(ac);
  const ParprtResult main = main_final_table(ac, files, names, fr, no_fit, scale);
  for (int i = 0; i < nm; ++i) thse[at(i)] = main.threshold_se[at(pb.ngroup * i)];
  main_after_table(ac, main, fr);
}

// The variant items (or, with the external posteriors, the whole test):
// their calibration, their final table, then their latent distributions;
// the thresholds' S.E.s go to `thse`.
void variant_final(AfterCycles& ac, const ParprtFiles& files, const ParprtNames& names, std::vector<double>& thse) {
  RunContext& cx = ac.cx;
  const Subtest& st = ac.st;
  CalibProblem& pb = ac.pb;
  const bool ext = ac.opt.external_posterior;
  ac.variant_calibration();
  if (ac.rasch) rasch_transform(pb, *ac.rasch, ext ? 0 : pb.nmain, pb.nitt);
  ParprtCall call = variant_call(st, pb, ac.opt);
  call.standard_errors = true;
  call.final_table = true;
  call.plot = cx.CALPAR.PLO;
  const ParprtResult var = PARPRT(cx.out, files, pb, call, names, {});
  const std::int32_t k = ext ? st.KTEST - 1 : st.KTEST;
  if (at(k) < cx.tab.COVCOUNT.size()) cx.tab.COVCOUNT[at(k)] = var.cov_records;
  for (int i = call.first; i < pb.nitt; ++i) thse[at(i)] = var.threshold_se[at(pb.ngroup * i)];
  ac.variant_latent_report();
}

}  // namespace

void variant_start_table(RunContext& cx, const Subtest& st, const CalibProblem& pb, const CalibOptions& opt) {
  if (opt.diag + opt.print < 3) return;
  // The variant items have starting values only, no standard errors yet:
  // the plain layout, and no records (the final table writes them).
  const std::vector<int> numbers = item_numbers(st);
  PARPRT(cx.out, ParprtFiles{}, pb, variant_call(st, pb, opt), {st.NAM, cx.tab.GROUPNAME, numbers}, {});
}

void cycle_parameter_table(RunContext& cx, Subtest& st, const CalibProblem& cycles_pb, bool standard_errors) {
  // The table shows DRIFT's terms in the user's midpoints, whatever origin
  // the cycles take them about (a copy, only when they differ).
  std::optional<CalibProblem> user;
  if (!cycles_pb.user_design.empty()) {
    user = cycles_pb;
    restore_drift_origin(*user);
  }
  const CalibProblem& pb = user ? *user : cycles_pb;
  const std::vector<int> numbers = item_numbers(st);
  ParprtCall call = main_call(st, pb);
  call.standard_errors = standard_errors;
  call.no_fit = true;  // no fit statistics during the cycles
  call.scale = last_rescaling(pb, 0, pb.nmain);
  call.plot = cx.CALPAR.PLO;
  call.metric = cx.TITLE.NORMET ? Metric::Normal : Metric::Logistic;
  // The tables of the cycles are printed only: the covariance and plot
  // records are written once, by the final table, so phase 3 and the plot
  // viewer find one set per test.
  PARPRT(cx.out, ParprtFiles{}, pb, call, {st.NAM, cx.tab.GROUPNAME, numbers}, {});
  PRSUMM(cx.out, pb);
}

std::optional<RaschScale> rasch_scale(const CalibProblem& pb) {
  const auto ng = at(pb.ngroup);
  double L = 0.0, B = 0.0;
  int n = 0;
  for (int j = 0; j < pb.nmain; ++j) {
    const double a = pb.slope[at(j)];
    if (!pb.calibrated[at(j)] || !(a > 0.0)) continue;
    L += std::log(a);
    B += -pb.slots[ng * at(j)] / a;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return RaschScale{std::exp(L / n), B / n};
}

void final_reports(AfterCycles& ac) {
  Subtest& st = ac.st;
  const std::vector<int> numbers = item_numbers(st);
  const ParprtNames names{st.NAM, ac.cx.tab.GROUPNAME, numbers};
  const ParprtFiles files = parprt_files(ac.cx);
  std::vector<double> thse(at(ac.pb.nitt), 0.0);
  bool have_thse = false;
  if (!ac.opt.external_posterior) {
    main_final(ac, files, names, thse);
    have_thse = true;
  }
  if (ac.opt.external_posterior ? st.CYC >= 1 : st.NVAR > 0) {
    variant_final(ac, files, names, thse);
    have_thse = true;
  }
  if (have_thse) {
    st.THSE = thse;
  } else {
    ac.threshold_errors();
  }
}

}  // namespace kvq::p2
