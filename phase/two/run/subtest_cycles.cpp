// The calibration of one main test on the engine: the subtest's values into
// the engine's problem, the cycles, the estimates back, the steps after the
// cycles that belong to the cycles (Rasch step, latent report and records,
// variant calibration) and the call site of the final reports.
#include "two/run/subtest_cycles.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>

#include "common/formats/latent_records.h"
#include "common/text/layout.h"
#include "common/kernels/stage_clock.h"
#include "two/run/final_reports.h"
#include "two/run/latent_notes.h"
#include "two/run/routines2.h"

namespace kvq::p2 {

using namespace common;

namespace {

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// One column of a points-by-groups table.
std::vector<double> column(const std::vector<double>& v, int nq, int g) {
  const auto b = v.begin() + static_cast<std::ptrdiff_t>(nq) * g;
  return std::vector<double>(b, b + nq);
}

// The block of one subtest and group (or of the combined groups) on the
// posterior distribution file.
void put_pdi(RunContext& cx, std::string_view name, std::string_view group, bool with_group,
             std::span<const double> x, std::span<const double> w) {
  const t99::SaveFile& f = cx.FILUNT.saves.PDI;
  if (f.flag < 2) return;
  OutUnit& out = cx.units.out(f.unit);
  auto put = [&](LayoutText layout, std::vector<Arg> args) {
    write_formatted(Layout::get(layout), args, out.line, out);
  };
  if (group == "COMBINED") {
    put("(/,'SUBTEST:',A8,'  COMBINED GROUPS')", {name});
  } else if (with_group) {
    put("(/,'SUBTEST:',A8,'  GROUP:',A8)", {name, group});
  } else {
    put("(/,'SUBTEST:',A8)", {name});
  }
  put("(/,'POINT',/,100(5E12.4,/))", std::vector<Arg>(x.begin(), x.end()));
  put("('WEIGHT',/,100(5E12.4,/))", std::vector<Arg>(w.begin(), w.end()));
}

void group_heading(RunContext& cx, const CalibProblem& pb, int g) {
  if (pb.model != kOneGroup) {
    say(cx, "(/,/,' GROUP:',I3,4X,A8,'  QUADRATURE POINTS, POSTERIOR WEIGHTS, MEAN AND S.D.:')",
        {g + 1, cx.tab.GROUPNAME[at(g)]});
  } else {
    say(cx, "(/,/,' QUADRATURE POINTS, POSTERIOR WEIGHTS, MEAN AND S.D.:')");
  }
}

void posterior_table(RunContext& cx, std::span<const double> x, std::span<const double> p) {
  print_point_blocks(cx, "(/,/,'            ',5(I8,4X))", "(' POINT      ',5E12.4)",
                     "(' POSTERIOR  ',5E12.4)", x, p);
}

// The combined groups (several groups, REF 0): points of the first group,
// the groups' posteriors (the histograms' weights where the Newton cycles
// estimated them, as the groups' tables give them) weighted by their sizes
// and normalised, and the moments of that table (on shared points, those
// of the scale the final adjustment set: 0 and 1).
void combined_report(RunContext& cx, const CalibOptions& opt, const CalibProblem& pb,
                     std::span<const double> x1, std::string_view name) {
  if (pb.ngroup < 2 || opt.ref != 0) return;
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  std::vector<double> combined(nq, 0.0), norm(nq, 0.0);
  for (int g = 0; g < pb.ngroup; ++g) {
    const double n = pb.group_count[at(g)];
    const std::span<const double> p = pb.col(pb.histograms_estimated ? pb.A : pb.P, g);
    for (std::size_t k = 0; k < nq; ++k) combined[k] += n * p[k];
  }
  double m = 0.0, s = 1.0;
  QMOMNT(m, s, combined, x1, norm, false);
  say(cx, "(/,/,' COMBINED GROUPS: QUADRATURE POINTS AND POSTERIOR',' WEIGHTS, MEAN AND S.D.:')");
  posterior_table(cx, x1, norm);
  say(cx, "(/,' MEAN    ',F12.5,/,' S.D.    ',F12.5)", {common::rounded_zero_unsigned(m, 5), s});
  put_pdi(cx, name, "COMBINED", true, x1, norm);
}

// Hands the engine's steps on to the cycle listing and, as the variant
// calibration begins (its items marked and their intercepts set up), prints
// the table of their starting values.
class VariantStart : public CalibObserver {
 public:
  VariantStart(CalibObserver& listing, std::function<void(const CalibProblem&)> at_start)
      : listing_(listing), at_start_(std::move(at_start)) {}
  void on_cycle(const CycleRecord& rec, const CalibProblem& pb) override {
    if (rec.kind == CycleRecord::Kind::VariantBegin) at_start_(pb);
    listing_.on_cycle(rec, pb);
  }

 private:
  CalibObserver& listing_;
  std::function<void(const CalibProblem&)> at_start_;
};

// Hands the engine's steps on to the cycle listing, marking the stages of
// the calibration (common/stage_clock.h): the set-up and the data up to the
// first EM cycle, the EM cycles, and the cycles' counts.
class StageMarks : public CalibObserver {
 public:
  explicit StageMarks(CalibObserver& listing) : listing_(listing) {}
  void on_cycle(const CycleRecord& rec, const CalibProblem& pb) override {
    using Kind = CycleRecord::Kind;
    if (rec.kind == Kind::EmBegin) common::stage_mark("kvq2-setup-data");
    if (rec.kind == Kind::NewtonBegin || rec.kind == Kind::NewtonSkipped) common::stage_mark("em");
    if (rec.kind == Kind::EStep) ++esteps_;
    if (rec.kind == Kind::EmCycle) ++em_;
    if (rec.kind == Kind::NewtonCycle) ++newton_;
    listing_.on_cycle(rec, pb);
  }
  ~StageMarks() override {
    common::stage_count("em-cycles", em_);
    common::stage_count("em-esteps", esteps_);
    common::stage_count("newton-cycles", newton_);
  }

 private:
  CalibObserver& listing_;
  std::int64_t esteps_ = 0, em_ = 0, newton_ = 0;
};

}  // namespace

CalibOptions calib_options(const RunContext& cx, const Subtest& st) {
  const CALPAR& c = cx.CALPAR;
  CalibOptions o;
  o.cycles = st.CYC;
  o.newton = st.NEW;
  o.crit = st.CRI;
  o.ite = std::max(0, st.ITE);
  o.print = c.PRI;
  o.diag = st.DIA;
  o.accel = c.ACC;
  o.common = st.COM && st.NPARM == 3;
  o.tprior = st.TPRIOR;
  o.sprior = st.SPRIOR;
  o.gprior = st.GPRIOR;
  o.floating = st.FLOAT;
  o.nfull = c.NFU;
  o.iridge = c.IRIDGE;
  o.cridge = c.CRIDGE;
  o.rigcri = c.RIGCRI;
  o.empirical = st.EMP;
  o.normal_latent = st.NOR;
  o.ref = c.REF;
  o.lim = c.LIM;
  o.approximate = st.APPROX;
  o.no_adjust = c.NOA;
  o.metric = cx.TITLE.NORMET ? Metric::Normal : Metric::Logistic;
  o.omit = cx.TITLE.OMITASYMP ? OmitScoring::Asymptote
           : cx.TITLE.OMITRECIP ? OmitScoring::Reciprocal
                                : OmitScoring::Wrong;
  o.nalt = std::max(1, cx.TITLE.NALT);
  o.case_weights = cx.RUNPAR.WEIGHTS;
  o.external_posterior = cx.RUNPAR.EXTPOST;
  // Sums in fixed chunks of examinees whatever the thread count: the same
  // results on every machine.
  o.chunked_sums = true;
  o.threads = calibration_threads();
  return o;
}

CalibProblem calib_problem(const RunContext& cx, Subtest& st) {
  CalibProblem pb;
  pb.nqpt = st.KQPT;
  pb.ngroup = st.KNGROUP;
  pb.nmain = st.KITM;
  pb.nitt = st.NITT;
  pb.model = st.KMULTF;
  pb.nparm = st.NPARM;
  pb.maxpower = st.MAXPOWER;
  pb.resize();
  const auto ng = at(st.KNGROUP), ni = at(st.NITT), K = at(st.MAXPOWER);
  for (std::size_t i = 0; i < ni; ++i) {
    const auto item = static_cast<std::int32_t>(i + 1);
    pb.calibrated[i] = st.KEY[i] != ' ';
    pb.fixed[i] = i < at(st.KITM) && i < st.FIX.size() && st.FIX[i] != 0;
    pb.slope[i] = st.SLO[i];
    pb.asym[i] = st.GUE[i];
    std::int32_t presented = 0;
    for (std::size_t g = 0; g < ng; ++g) {
      pb.slots[g + ng * i] = st.DRF[g + ng * i];
      const bool took = cx.tab.taken(st.place(item), static_cast<std::int32_t>(g + 1), st.KNGROUP);
      pb.taken[g + ng * i] = took;
      presented += took;
    }
    pb.nterms[i] = std::max(1, st.NTERM[i]);
    pb.inlen[i] = i < at(st.KITM) ? st.NLEN[i] : presented;
  }
  if (cx.tab.DRIFTPOW.size() == ng * ng) pb.design = cx.tab.DRIFTPOW;
  if (st.TMU.size() == K * ni) pb.tmean = st.TMU;
  if (st.TSI.size() == K * ni) pb.tsd = st.TSI;
  if (st.SMU.size() == ni) pb.smean = st.SMU;
  if (st.SSI.size() == ni) pb.ssd = st.SSI;
  if (st.ALPHA.size() == ni) pb.alpha = st.ALPHA;
  if (st.BETA.size() == ni) pb.beta = st.BETA;
  pb.X = st.QDP;
  pb.A = st.QWT;
  pb.mu = st.QMU;
  pb.sd = st.QSD;
  pb.data = std::move(st.responses);
  return pb;
}

void AfterCycles::write_back() {
  const auto ng = at(st.KNGROUP);
  for (std::size_t i = 0; i < at(st.NITT); ++i) {
    st.SLO[i] = pb.slope[i];
    st.SSE[i] = pb.slope_se[i];
    st.GUE[i] = pb.asym[i];
    st.GSE[i] = pb.asym_se[i];
    st.INT[i] = pb.slots[ng * i];
    st.ISE[i] = pb.slots_se[ng * i];
    if (pb.calibrated[i]) st.KEY[i] = '1';
  }
  st.DRF = pb.slots;
  st.DSE = pb.slots_se;
  st.QDP = pb.X;
  st.QWT = pb.A;
  st.QMU = pb.mu;
  st.QSD = pb.sd;
}

void AfterCycles::latent_report() {
  const int nq = pb.nqpt, ng = pb.ngroup;
  // The latent distributions are still estimated after the cycles unless
  // the EM cycles ran past LIM.
  const bool emp = opt.empirical && summary.em_cycles <= opt.lim;
  if (opt.empirical && !emp && !pb.histograms_estimated) {
    say(cx, "(/,' ***** NOTE: THE LATENT DISTRIBUTIONS WERE ESTIMATED IN THE FIRST',I5,' EM',/,"
            "'       CYCLES ONLY (>CALIB LIMIT) AND HELD AFTER THEM: LATER CYCLES',/,"
            "'       STEPPED THE ITEMS ALONE. THE TABLES BELOW GIVE THE POSTERIORS OF',/,"
            "'       THE LAST PASS, NOT THE HELD WEIGHTS THE ITEMS WERE FITTED TO *****')",
        {opt.lim});
  }
  common::RaschScale scale;
  if (rasch) scale = {true, rasch->gm, rasch->mb};
  const std::vector<double>& xs = saved_points;
  std::vector<double>& as = saved_weights;
  // Histograms that the Newton cycles estimated are their weights; else
  // the last pass's posteriors.  The tables print these, and the scale's
  // note reads them.
  const std::vector<double>& shown = pb.histograms_estimated ? pb.A : pb.P;
  for (int g = 0; g < ng; ++g) {
    group_heading(cx, pb, g);
    std::copy_n(as.begin() + static_cast<std::ptrdiff_t>(nq) * g, nq,
                pb.A.begin() + static_cast<std::ptrdiff_t>(nq) * g);
    std::span<const double> x = pb.col(xs, g), p = pb.col(shown, g);
    double m = 0.0, s = 1.0;
    if (!QMOMNT(m, s, p, x, pb.col(as, g), opt.normal_latent)) {
      say(cx, "(/,' ***** WARNING: ',A,' *****')", {"LATENT DISTRIBUTION TOO NARROW FOR ITS MOMENTS"});
    }
    posterior_table(cx, x, p);
    if (pb.model != kOneGroup && emp) {
      const double mse = g < static_cast<int>(mean_se.size()) ? mean_se[at(g)] : 0.0;
      const double sse = g < static_cast<int>(sd_se.size()) ? sd_se[at(g)] : 0.0;
      say(cx, "(/,' MEAN    ',F12.5,/,' S.E.    ',F12.5,/,/,' S.D.    ',F12.5,/,' S.E.    ',F12.5)",
          {common::rounded_zero_unsigned(m, 5), mse, s, sse});
      if (g < static_cast<int>(no_mean_se.size()) && no_mean_se[at(g)]) {
        say(cx, "(/,' ***INSUFFICIENT INFORMATION TO DETERMINE S.E. OF',' MEAN FOR GROUP',I3,/,"
                "' ***S.E. SET TO ZERO')",
            {g + 1});
      }
      if (g < static_cast<int>(held_mean.size()))
        held_moments_note(cx, opt, g, held_mean[at(g)], held_sd[at(g)]);
    } else {
      say(cx, "(/,' MEAN    ',F12.5,/,' S.D.    ',F12.5)", {common::rounded_zero_unsigned(m, 5), s});
    }
    LatentDistribution d{column(xs, nq, g), std::vector<double>(p.begin(), p.end()), m, s};
    const LatentDistribution scaled = on_scale(d, scale);
    // The table stands on the calibration's scale, the items above on the
    // Rasch scale: where this distribution lies there.
    if (scale.applied) {
      say(cx, "(/,' THE ITEM PARAMETERS STAND ON THE RASCH SCALE (SLOPE DIVISOR GM =',F10.5,',',/,"
              "' THRESHOLD SHIFT MB =',F10.5,'; A THRESHOLD OR ABILITY X STANDS AT GM (X - MB)):',/,"
              "' ON IT THIS DISTRIBUTION HAS MEAN',F10.5,' AND S.D.',F10.5)",
          {scale.divisor, scale.shift, common::rounded_zero_unsigned(scaled.mean, 5), scaled.sd});
    }
    if (emp) group_latent_notes(cx, opt, pb, g, x, p);
    put_latent(cx.units.records(kT03), cx.units.records(kT94), scaled);
    put_pdi(cx, st.name, cx.tab.GROUPNAME[at(g)], pb.model != kOneGroup, x, p);
  }
  if (emp) scale_latent_note(cx, opt, pb, xs, shown);
  if (emp) group_errors_latent_note(cx, opt, pb);
  unlinked_groups_note(cx, opt, pb);
  combined_report(cx, opt, pb, pb.col(xs, 0), st.name);
  ++cx.latent_tests_written;
  st.latent_written = true;
}

void AfterCycles::variant_calibration() {
  const bool ext = opt.external_posterior;
  if (ext ? st.CYC < 1 : st.NVAR == 0) return;
  const std::string name = ext ? st.name : st.vname;
  if (!ext) {
    say(cx, "('1',/,/,1X,20('----'),/,/,/,24X,'******************************',/,/,24X,"
            "' CALIBRATION OF VARIANT ITEMS ',/,/,24X,11X,A8,/,/,24X,"
            "'******************************',/,/,/)",
        {name});
    // The examinees take the groups given for the variant subtest.
    for (std::size_t e = 0; e < st.vgroups.size(); ++e) pb.data.group[e] = st.vgroups[e];
    std::fill(pb.group_count.begin(), pb.group_count.end(), 0);
    for (int g : pb.data.group) ++pb.group_count[at(g - 1)];
  }
  listing.mstep_blocks();
  VariantStart start(listing, [this](const CalibProblem& p) { variant_start_table(cx, st, p, opt); });
  calibrate_variants(opt, pb, start, cx.out, st.INT);
  listing.write_item_records(pb);
}

void AfterCycles::variant_latent_report() {
  const bool ext = opt.external_posterior;
  const std::string name = ext ? st.name : st.vname;
  const int nq = pb.nqpt, ng = pb.ngroup;
  for (int g = 0; g < ng; ++g) {
    group_heading(cx, pb, g);
    std::span<const double> x = pb.col(pb.X, g);
    double m = 0.0, s = 1.0;
    QMOMNT(m, s, pb.col(pb.A, g), x, pb.col(pb.P, g), opt.normal_latent);
    posterior_table(cx, x, pb.col(pb.P, g));
    say(cx, "(/,' MEAN    ',F12.5,/,' S.D.    ',F12.5)", {common::rounded_zero_unsigned(m, 5), s});
    if (ext) {
      // Under the external posteriors this is the main test's distribution.
      LatentDistribution d{column(pb.X, nq, g), column(pb.P, nq, g), m, s};
      put_latent(cx.units.records(kT03), cx.units.records(kT94), d);
    }
    put_pdi(cx, name, cx.tab.GROUPNAME[at(g)], pb.model != kOneGroup, x, pb.col(pb.P, g));
  }
  if (ext) {
    ++cx.latent_tests_written;
    st.latent_written = true;
  }
  combined_report(cx, opt, pb, pb.col(pb.X, 0), name);
}

void AfterCycles::threshold_errors() {
  // S.E. of the threshold b = -c/a in the first group by the delta method,
  // with the covariance of c and a from the item's estimate record when it
  // has one.
  const auto ng = at(pb.ngroup);
  for (std::size_t i = 0; i < at(pb.nitt); ++i) {
    const double a = pb.slope[i], c = pb.slots[ng * i];
    if (a == 0.0) {
      st.THSE[i] = 0.0;
      continue;
    }
    double vc = pb.slots_se[ng * i] * pb.slots_se[ng * i];
    double va = pb.slope_se[i] * pb.slope_se[i];
    double cv = 0.0;
    if (!rasch) {
      for (const ItemRecord& r : pb.records) {
        if (r.item != static_cast<int>(i) || r.group_map.empty() || pb.nparm < 2) continue;
        const int pc = r.group_map[0], pa = r.ipa;
        auto cov = [&](int p, int q) { return r.cov[p >= q ? at(p * (p - 1) / 2 + q - 1) : at(q * (q - 1) / 2 + p - 1)]; };
        vc = cov(pc, pc);
        va = cov(pa, pa);
        cv = cov(pc, pa);
      }
    }
    const double var = vc / (a * a) + c * c * va / (a * a * a * a) - 2.0 * c * cv / (a * a * a);
    st.THSE[i] = std::sqrt(std::fabs(var));
  }
}

void engine_cycles(RunContext& cx, Subtest& st) {
  record_point_range(cx, st);
  CalibOptions opt = calib_options(cx, st);
  CalibProblem pb = calib_problem(cx, st);
  std::string error;
  if (!opt.IsValid(pb, &error)) {
    fail(cx, "(/,' ***** SUBTEST ',A8,' CANNOT BE CALIBRATED: ',A,' *****')", {st.name, error});
  }
  CycleListing listing(cx, st, opt, st.cycle_counter);
  CalibSummary summary;
  {
    StageMarks marks(listing);
    summary = calibrate(opt, pb, marks, cx.out);
    common::stage_mark("newton");
  }
  AfterCycles ac{cx, st, opt, pb, listing, summary, st.cycle_counter};
  const auto ng = at(st.KNGROUP);
  ac.mean_se.assign(ng, 0.0);
  ac.sd_se.assign(ng, 0.0);
  ac.no_mean_se.assign(ng, false);
  ac.saved_points = pb.X;
  ac.saved_weights = pb.A;
  ac.write_back();
  // ---- after the cycles of a subtest: the final steps -------------------
  final_reports(ac);
  ac.write_back();
  common::stage_mark("reports");
}

}  // namespace kvq::p2
