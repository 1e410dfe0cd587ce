// The numerical core of a subtest's calibration: marginal maximum likelihood
// estimation of the item parameters by EM cycles (E-step over the examinees,
// per-item Newton-Raphson M-step with acceleration, common slope and common
// asymptote), latent distributions per group, floating priors, and Newton
// cycles on the information built from the examinees' score vectors, which
// also give the standard errors.
//
// The core opens no file and writes no listing line.  The phase fills a
// CalibOptions from its run records and a CalibProblem with the subtest's
// data, items, priors and latent distributions, calls `calibrate` and prints
// what the observer hands it after each step.  Only a singular information
// matrix stops the phase from inside (its message goes through the Report
// given to `calibrate`).
//
// Layouts (all 0-based; "point fastest" as in the rest of the phase):
//   points, weights        X[k + nqpt*g]
//   per point/item/group   T[k + nqpt*(j + nitt*g)]
//   intercept slots        v[g + ngroup*j]       (one slot per group, per item)
//   item taken by group    taken[g + ngroup*j]   (items of this subtest)
//   design values          x[k + ngroup*g]       (column g: values of group g)
//   packed symmetric       (i, j), i >= j, 1-based, at i(i-1)/2 + j - 1
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <memory>
#include <vector>

#include "common/kernels/irt.h"
#include "two/engine/calib_data.h"
#include "two/engine/newton_search.h"

namespace kvq::common {
class Report;
}

namespace kvq::p2 {

using common::Metric;

// Model codes of a subtest (also the intercept codes of LINPRD).
inline constexpr int kOneGroup = 0;
inline constexpr int kSeveralGroups = 1;
inline constexpr int kDif = 2;
inline constexpr int kDrift = 3;

// How an omitted response (right value -1 or less) is scored.
enum class OmitScoring { Wrong, Reciprocal, Asymptote };

// The >CALIB values and run flags the engine reads.  Every field has the
// program's default.
struct CalibOptions {
  int cycles = 20;           // CYC: maximum EM cycles
  int newton = 2;            // NEW: maximum Newton cycles
  double crit = 0.01;        // CRI: absolute criterion on the largest change
  int ite = 10;              // ITE: Newton iterations per item in an M-step
  int print = 0;             // PRI
  int diag = 0;              // DIA
  double accel = 1.0;        // ACC
  // The squared extrapolation of the EM cycles where it applies (cycles.cpp,
  // squared_extrapolation_on); off: the plain cycles, to compare with.
  bool squared = true;
  bool common = false;       // COM: one lower asymptote for all items (NPARM 3)
  bool tprior = false;       // TPR
  bool sprior = false;       // SPR
  bool gprior = false;       // GPR
  bool floating = false;     // FLO: priors re-centred on the estimates
  int nfull = 20;            // NFU: full Newton step below this many items
  int iridge = 2;            // RID (1)
  float cridge = 0.1f;       // RID (2)
  float rigcri = 0.01f;      // RID (3)
  bool empirical = false;    // EMP: latent distributions estimated
  bool normal_latent = false;  // NOR: estimated distributions kept normal
  int ref = 1;               // REF: reference group (0: all groups combined)
  int lim = 1000;            // LIM: EM cycles during which EMP stays on
  bool approximate = false;  // APP: no exact likelihood in the E-step
  bool no_adjust = false;    // NOA: no final adjustment of the latent scale
  Metric metric = Metric::Logistic;
  OmitScoring omit = OmitScoring::Wrong;
  int nalt = 5;              // response alternatives (reciprocal omit scoring)
  bool case_weights = false; // case weights in use (NWG >= 2)
  bool external_posterior = false;  // EXT: posterior mean and S.D. on the data
  // Sums over examinees: false, one pass in examinee order (the reference
  // order of every sum); true, fixed chunks of examinees summed apart, on
  // `threads` threads, and added in chunk order, so that the results are the
  // same for every thread count (they may differ from the reference order in
  // the last bits).
  bool chunked_sums = false;
  int threads = 1;
  // Tests: the E-step and the Newton pass in their reference form, every
  // examinee alone in examinee order, item by item and point by point in
  // plain loops (no chunks, threads, batches, lanes or vectors); the fast
  // paths are checked against it.  An approximate E-step has no reference.
  bool reference_sums = false;

  // Checks the values against the problem; false with a message naming the
  // field and its bound.
  bool IsValid(const struct CalibProblem& pb, std::string* error) const;
};

// The thread count of the phase's calibrations (which always sum in fixed
// chunks, so that the machine does not change any result): the environment
// variable KVQ_THREADS when it holds a whole number from 1 to 256, else the
// processor count, at most 8 (1 when it is not known).
int calibration_threads();

// The item estimate record that the M-step and the Newton step leave for the
// parameter print, one per calibrated item, in item order.
struct ItemRecord {
  int item = 0;                 // 0-based item of the subtest
  std::vector<double> slots;    // ngroup intercept slots
  double slope = 0.0;
  double asym = 0.0;
  std::vector<double> cov;      // (ngroup+2)(ngroup+3)/2, packed inverse
  std::vector<int> group_map;   // ngroup
  int ipd = 0, ipa = 0, ipg = 0;
};

// The acceleration state of one parameter.
struct AccelState {
  double p = 0.0;  // value after the previous cycle's acceleration
  double q = 0.0;  // the value before that
  double f = 0.0;  // factor (0 or negative)
};

// Where the last M-step's or Newton step's largest change fell: an item's
// intercept slot (`index`: the group under DIF, the term's power under
// DRIFT), slope or asymptote, the common slope or asymptote, a group's mean
// or S.D. (`index`: the group), or a fixed item that a rescaling moved.
struct ChangeAt {
  enum class Kind { None, Intercept, Slope, Asymptote, CommonSlope, CommonAsymptote, GroupMean, GroupSd, FixedItem };
  Kind kind = Kind::None;
  int item = -1, index = 0;
};

// The estimates the cycles move and what goes with them: the items with
// their standard errors and records, the common asymptote, the largest
// change of the last step, and the groups' latent distributions (points,
// prior weights, means and S.D.s, and the normal curves last drawn).  A
// cycle that goes back to earlier estimates, or looks at them and returns,
// copies this whole.
struct Estimates {
  // Items (nitt each; slots ngroup per item).
  std::vector<double> slope, slope_se, asym, asym_se;
  std::vector<double> slots, slots_se;
  double common_c = 0.0, common_c_se = 0.0;
  double largest_change = 0.0;
  ChangeAt largest_at;  // where the last step's largest change fell
  // Item estimate records of the last M-step or Newton step.
  std::vector<ItemRecord> records;

  // Latent distributions (nqpt x ngroup) and per-group values.
  std::vector<double> X, A;
  std::vector<double> mu, sd;
  // Several groups with normal distributions: the mean and S.D. each
  // group's normal curve was last drawn with, and whether its variance took
  // the spacing's h^2 / 12 (curve_drawn 0: not drawn yet).
  std::vector<double> curve_mu, curve_sd;
  std::vector<uint8_t> curve_drawn, curve_corrected;
};

// The subtest: sizes, the /SUBTST/ working values and every array the
// cycles read and write; the estimates among them (Estimates) as one value.
struct CalibProblem : Estimates {
  // Sizes and model.
  int nqpt = 0, ngroup = 1, nmain = 0, nitt = 0;
  int model = kOneGroup;  // KMULTF
  int nparm = 2;          // 1, 2 or 3
  int maxpower = 1;       // drift terms of the run (K)

  // Working values shared by the routines.
  int cycle = 0;
  bool converged = false;
  bool variant_pass = false;
  int em_counter = 0;     // the EM cycles' own counter (latent reports)

  CalibData data;

  // Items (nitt each; slots ngroup per item); their estimates are in
  // Estimates.
  std::vector<uint8_t> calibrated;  // calibration mark not blank
  std::vector<uint8_t> fixed;       // held at the starting values
  std::vector<int> nterms;          // intercept-term count
  std::vector<int> inlen;           // number of groups that took the item
  std::vector<uint8_t> taken;       // ngroup per item
  std::vector<double> design;       // ngroup x ngroup
  // DRIFT: while the cycles run the design and the terms are taken about
  // the mean of the groups' midpoints (drift_origin, in the user's
  // midpoints) in units of their mean spacing (drift_unit), and
  // user_design keeps the user's; empty when the user's are the cycles'
  // own (take_drift_origin, drift_origin.h).
  double drift_origin = 0.0, drift_unit = 1.0;
  std::vector<double> user_design;

  // Item priors: threshold mean and S.D. (maxpower slots per item), log-slope
  // mean and S.D., beta alpha and beta.
  std::vector<double> tmean, tsd, smean, ssd, alpha, beta;

  // The groups' posterior weights (nqpt x ngroup; the points, prior
  // weights, means and S.D.s are in Estimates).
  std::vector<double> P;
  // The S.E.s of the groups' means and S.D.s from the final pass when they
  // were parameters of the Newton cycles (else empty).
  std::vector<double> mu_se, sd_se;
  // The items' S.E.s of the last Newton pass came from each item's own
  // block of the information, not from the full matrix.
  bool block_errors = false;
  std::vector<int> group_count;     // examinees per group
  std::vector<double> combined, combined_norm;  // nqpt each (REF 0)

  // E-step results and log-probability tables (nqpt x nitt x ngroup).
  std::vector<double> qtry, qrt, lnp, lnq;

  // Acceleration store: intercept slots (ngroup per item), slopes, asymptotes.
  std::vector<AccelState> acc_slot, acc_slope, acc_asym;
  // Several groups: the acceleration of the groups' latent means and S.D.s
  // (one per group), and the largest change of a mean or S.D. in the last
  // update of the EM cycles, which the convergence criterion sees.
  std::vector<AccelState> acc_mu, acc_sd;
  // Estimated histograms: the acceleration of the logarithm of each weight
  // (nqpt per group).
  std::vector<AccelState> acc_weight;
  double moment_change = 0.0;
  // Several groups with normal distributions in an EM cycle with a
  // reference group: the mean and S.D. of the reference group's
  // posterior, to which the metric of the items is
  // moved after the M-step (scale_pending) as the other groups' moments
  // were moved in the latent update.
  double scale_mean = 0.0, scale_sd = 1.0;
  bool scale_pending = false;
  // On a reference group's scale the points stay, so that move is no
  // invariance of the likelihood: the other groups' curves of the same
  // update without it (the moments each would have been drawn with, on the
  // scale before the move), and whether the move has been given up for the
  // rest of the cycles (unscaled_curves in latent.cpp).
  std::vector<double> unscaled_mu, unscaled_sd;
  bool scale_stays = false;
  // Under DIF a group's latent mean and its own intercepts move together
  // without changing the likelihood: the groups other than the reference
  // group keep the mean they start the cycles with, and their intercepts
  // carry their place on the scale (empty outside DIF, and under NORMAL
  // where a fixed item, with one intercept in every group, places the
  // groups: start_cycles).
  std::vector<double> held_mean;
  // The Newton cycles estimated the histograms' weights A with the items on
  // the scale they hold (held_scale_group): the histograms are those
  // weights, which the final adjustment keeps and the listing and the files
  // give, rather than the last pass's posteriors.
  bool histograms_estimated = false;

  // Sizes the item and latent arrays for the sizes above, with neutral
  // contents: every item calibrated, slope 1, intercepts 0, taken by every
  // group, one intercept term, design columns (1, 0, ..., 0), priors off
  // values (threshold N(0, 2), log slope N(0, 0.5), beta(5, 17)).
  void resize();

  std::size_t pig(int k, int j, int g) const {
    return static_cast<std::size_t>(k) + static_cast<std::size_t>(nqpt) *
           (static_cast<std::size_t>(j) + static_cast<std::size_t>(nitt) * g);
  }
  bool took(int j, int g) const { return taken[static_cast<std::size_t>(g + ngroup * j)] != 0; }
  std::span<double> col(std::vector<double>& v, int g) {
    return std::span<double>(v).subspan(static_cast<std::size_t>(nqpt) * g, nqpt);
  }
  std::span<const double> col(const std::vector<double>& v, int g) const {
    return std::span<const double>(v).subspan(static_cast<std::size_t>(nqpt) * g, nqpt);
  }
};

// What the core reports after each step.  The phase prints its lines from
// these (and, for the diagnostic tables, from the problem's arrays).
struct CycleRecord {
  enum class Kind {
    EmBegin,          // before the first EM cycle ("[E-M CYCLES]")
    CycleStart,       // start of an EM or Newton cycle (parameter table when asked)
    EStep,            // an E-step ended; m2ll when has_m2ll
    LatentUpdate,     // a latent-distribution update ended
    PriorUpdate,      // floating priors re-centred: values below
    EmCycle,          // an M-step ended: cycle, largest change
    NotConverged,     // the cycles ran out above the criterion, or met it
                      // short of the maximum (EmStillMoving)
    Converged,        // the Newton cycles converged after EM cycles that
                      // did not (their note is not the last word)
    EmStillMoving,    // EM cycles alone met the criterion with estimated
                      // latent distributions while the last cycle lowered
                      // -2 log L by m2ll and its histogram update gained
                      // enough, or their rate leaves more than the EM
                      // allowance: ints {h} and values {the last h
                      // cycles' falls in all, the h cycles' before them}
                      // where the falls tell a rate; has_m2ll: one more
                      // update of the histograms at the estimates the
                      // cycles end with would lower it by point_gain
                      // (measured)
    NewtonBegin,      // before the Newton cycles; full when the step is full
    NewtonStep,       // a Newton step ended; m2ll unless final
    NewtonCycle,      // a Newton cycle ended: cycle, largest change
    NewtonSkipped,    // no free parameter: no Newton cycles
    NewtonStopped,    // no trial of a Newton step lowered -2 log L: the
                      // cycles ended with the estimates the step started
                      // from; ints {item} and values {factor} where the
                      // step's bounds and limits cut an item's change: the
                      // item they cut most (0-based) and its factor
    EmStopped,        // a plain EM step left values without a number,
                      // however shortened: the EM cycles ended with the
                      // best estimates
    ApproximateShort, // the approximate E-steps ended away from the
                      // maximum and no Newton cycles (newton false) or
                      // too few (newton true) took the estimates there
    ExactFollows,     // approximate E-steps with estimated histograms
                      // gave way to exact ones, which estimate the
                      // histograms from here on: converged when the
                      // approximate cycles met the criterion (else
                      // they took their share of the cycles)
    ApproximateRunOff,  // the approximate E-steps moved away from the
                        // maximum (-2 log L rose by m2ll past its best, at
                        // the end of cycle ints[0]; no m2ll when a slope
                        // left its range): exact E-steps follow from there
    VariantBegin,     // before the calibration of the variant items
    Warning,          // a guarded value: `text` says which
    HistogramsMove,   // the groups' estimated histograms have not
                      // settled: one update of them would still lower
                      // -2 log L by m2ll (has_m2ll: measured at the
                      // estimates the cycles end with; else at least
                      // m2ll), and raise a weight by the factor
                      // largest_change (0 unless above 1.1); newton: the
                      // Newton cycles stepped them; ints {1}: the update
                      // measured keeps the scale (item priors in force)
    ObservedErrors,   // the last pass's cross products had no inverse:
                      // the standard errors come from the observed
                      // information
    AdjustedObjective,  // the estimates written (after the last step
                        // and the final adjustment) differ from those of
                        // the cycles' last figures beyond their rounding:
                        // their -2 log L (m2ll) and, with priors in force
                        // (has_prior), their penalised -2 log L
                        // (m2ll_prior); ints {0}: no adjustment followed,
                        // the figures over every point of EM cycles' last
                        // estimates (their own sum over each posterior's
                        // points); ints {1}: the adjustment raised -2 log
                        // prior by more than 0.01 per 1,000 examinees, by
                        // values[0]
    ScaleKept,        // no final adjustment of the latent scale: the
                      // fixed items hold it (ints {1}), or no cycle was
                      // allowed and the items keep the values given
                      // (ints {0})
    FixedMoved,       // rescalings of the latent scale moved fixed items:
                      // largest_change, of a slope or threshold, from
                      // their given values
    UnsettledParameter,  // the cycles ran out (newton: the Newton cycles,
                         // else the EM cycles with none after them): ints
                         // holds where the last step's largest change fell
                         // (ChangeAt kind, item, index)
    ConvergedByPromise,  // the Newton cycles converged on what a step
                         // promised (m2ll: the fall of the objective it
                         // foresaw; has_prior: the penalised one) while the
                         // last cycle shown changed a parameter by
                         // largest_change, above the criterion
    WentBack,         // the Newton cycles ended above where they first
                      // took the histograms' weights at their maximum
                      // with the items held, and went back there: the
                      // estimates after cycle `cycle`, their -2 log L over
                      // every point (m2ll) and, with priors in force
                      // (has_prior), their penalised -2 log L
                      // (m2ll_prior; floating priors re-centred on
                      // them); point_gain, what the weights alone
                      // at their maximum would lower -2 log L by there
    AsymptotesAtBound,  // lower asymptotes that end at their bound 0.5:
                        // `ints` holds the items (0-based; -1 the common
                        // asymptote)
    LogTables,        // the ln P / ln Q tables were rebuilt (DIA 4 or more)
    Trace,            // a diagnostic trace (by DIA level): `text` names it,
                      // `ints` and `values` carry its numbers (see below)
  };
  Kind kind = Kind::EStep;
  int cycle = 0;
  double largest_change = 0.0;
  double m2ll = 0.0;
  bool has_m2ll = false;
  // NewtonStep with priors in force: m2ll less twice the log prior density
  // (up to a constant) of the estimates the step started from, the value
  // the Newton steps lower.
  bool has_prior = false;
  double m2ll_prior = 0.0;
  bool full = false;         // NewtonBegin: full step
  bool final_pass = false;   // NewtonStep: the last pass
  bool newton = false;       // CycleStart, LatentUpdate: in the Newton cycles
  bool converged = false;    // ExactFollows: the approximate cycles converged
  bool fixed_moved_in_cycles = false;  // FixedMoved: the cycles moved them
                                       // (not the final adjustment alone)
  // PriorUpdate: which priors moved and their new representative values.
  bool asym_prior = false, slope_prior = false, threshold_prior = false;
  double alpha = 0.0, beta = 0.0, slope_mean = 0.0, slope_sd = 0.0;
  std::vector<double> threshold_means, threshold_sds;  // one per power
  std::string text;
  // HistogramsMove: what moving weight to one point would have gained at
  // the last Newton pass (0 when no point was short of its weight).
  double point_gain = 0.0;
  // Trace contents, by name (item and group numbers 1-based; packed
  // matrices lower triangle by rows):
  //   "REGR"         DIA >= 3: item, ngroup, code, IKPARM, KPARM, JPARM, IPD, IPA, IPG
  //   "REGR GROUP"   DIA >= 4: group, item | points, tried, right (nqpt each)
  //   "REGR SYSTEM"  DIA >= 3, RID(1) not 2: KPARM, IKPARM, item, iteration |
  //                  estimates, first derivatives, packed second derivatives
  //   "REGR CHANGE"  DIA >= 3: the change before its limits
  //   "REGR STEP"    DIA >= 3: estimates, packed inverse, limited change
  //   "CSLOPE", "CGUESS"  DIA >= 4: iteration | value, F, S, change
  //   "SUBPST"       DIA >= 5: examinee | posterior at every point
  //   "DIAGPR"       the Newton step's matrices: rows, columns, mode | the
  //                  matrix; `matrix` names it ("FDRV    ", "A(ITM)-1",
  //                  "COVARNCE", "INFOMAT ", "CHANGE  ", "PIVOT   ")
  //   "RIDGE"        DIA >= 5: IRIDGE, full (1/0) | ridge, RIGCRI, DET
  std::vector<int> ints;
  std::vector<double> values;
  std::string matrix;
};

class CalibObserver {
 public:
  virtual ~CalibObserver() = default;
  virtual void on_cycle(const CycleRecord& rec, const CalibProblem& pb) = 0;
};

// How the cycles ended.  Every outcome leaves usable estimates: the phase
// writes the parameter file after CycleLimit as after Converged.
// NoImprovement: a Newton step raised -2 log L (over every point) however far
// it was halved, or a plain EM step left a value that is no number however
// far it was shortened; the best estimates before it were kept.
// HistogramsUnsettled: the Newton cycles met the criterion with the groups'
// estimated histograms held, and one update of them would still lower -2 log
// L by more than the EM allowance: the estimates are not at the maximum.
// StillMoving: EM cycles that met the criterion with estimated latent
// distributions and no Newton cycles after them, still short of the
// maximum (the last cycle, or one update of the histograms, lowered -2 log L
// by more than the EM allowance).
enum class Ended { Converged, CycleLimit, NotRun, NoImprovement, HistogramsUnsettled, StillMoving };

struct CalibSummary {
  Ended em = Ended::NotRun;
  Ended newton = Ended::NotRun;
  int em_cycles = 0;
  int newton_cycles = 0;
  double m2ll = 0.0;        // -2 log L of the last E-step or Newton step
  bool newton_skipped = false;
  // The passes of the likelihood alone that the checks of the steps took
  // besides the cycles' own passes: over the points where the examinees'
  // posteriors carry weight, and over every point.
  int check_passes = 0;
  int all_point_passes = 0;
  // The Newton passes over the data (the cycles' and the last pass's).
  int newton_passes = 0;
  // The last EM cycle: what it lowered the penalised -2 log L by, and what
  // its update of the estimated histograms gained at least.
  double em_fall = 0.0, em_update_gain = 0.0;
  // What the EM cycles would still lower it by at the rate of their last
  // cycles (em_left in cycles.cpp; HUGE_VAL where their falls do not shrink).
  double em_left = 0.0;
  // What the histograms' weights at their maximum with the items held
  // lowered -2 log L by at the EM cycles' end (0: not weighed).
  double em_weights_gain = 0.0;
  // The falls that em_left reads: the last em_rate_cycles cycles' in all
  // and the as many cycles' before them (0 where they tell nothing).
  int em_rate_cycles = 0;
  double em_falls_recent = 0.0, em_falls_before = 0.0;
  // The penalised -2 log L of the last EM cycle took the priors' terms:
  // its falls are not -2 log L's alone.
  bool em_prior = false;
};

// Runs the EM cycles, the Newton cycles, the last Newton pass and the final
// adjustment of the latent scale of one subtest.  A problem that fails
// CalibOptions::IsValid is a caller's error: std::invalid_argument.
CalibSummary calibrate(const CalibOptions& opt, CalibProblem& pb, CalibObserver& obs,
                       common::Report& report);

// Calibrates the variant items (nmain .. nitt-1) with the main items held:
// one E-step on the posteriors from the main items, one M-step with one
// intercept per group, an E-step on the variant items alone and the latent
// update over the variant items.  `item_intercepts` (one per item) are the
// per-group starting intercepts under DIF; otherwise each group starts from
// the first group's intercept.  With the external posterior flag the main
// items themselves are calibrated so, from the posteriors on the data.
void calibrate_variants(const CalibOptions& opt, CalibProblem& pb, CalibObserver& obs,
                        common::Report& report, std::span<const double> item_intercepts);

// The Rasch conventions after the cycles (RAS, one group or several): the
// slopes are divided by their geometric mean GM and the thresholds become
// GM (b - MB), MB the mean threshold, so that the slopes' geometric mean is
// 1 and the mean threshold 0; a slope within 0.00001 of GM becomes exactly 1
// and keeps its standard errors.  The points and latent distributions stay.
// Returns GM and MB for phase 3, or nothing (items unchanged) when a slope
// is not positive and has no logarithm.
struct RaschScale {
  double gm = 1.0;
  double mb = 0.0;
};
std::optional<RaschScale> rasch_conventions(CalibProblem& pb);
// Puts items [first, last) on the Rasch conventions of `rs`: a slope within
// 0.00001 of GM becomes 1 and its intercepts move by GM MB (S.E.s kept);
// any other slope is divided by GM and its intercepts move by MB a, the
// S.E.s following.
void rasch_transform(CalibProblem& pb, const RaschScale& rs, int first, int last);

// ---- the routines of the cycles --------------------------------------------

// Everything a routine of the cycles needs: options, problem, observer, the
// report for the matrix routines' stop, and scratch sized once per run.
struct Engine;

// ln P and ln Q tables of the items of the current pass.
void LOGPQ(const CalibOptions& opt, CalibProblem& pb);

// Scores omitted responses of items 0..n-1 in place.
void OMITSC(int n, std::span<float> right, std::span<const uint8_t> calibrated,
            std::span<const double> asym, OmitScoring omit, int nalt);

// One pass over the calibration data: expected counts, group posteriors and
// -2 log L.  With `final_pass` the counts are left alone and the posteriors
// unnormalised.  Returns -2 log L (0 when no likelihood is formed).
double ESTEP(Engine& en, bool final_pass);

// Mean and S.D. of weights w at points x, with Sheppard's correction for the
// spacing (common::point_moments, the moments scoring prints as well); wn
// receives w normalised unless `nostore`.  Returns false where those moments
// have no S.D. (zero weight sum, corrected variance not positive): the S.D.
// divides the metric when the scale moves, so it is still positive here:
// 1 for a zero sum (mean 0), else the uncorrected S.D., or the spacing when
// that is not positive either, or 1.  Scoring, which only prints them,
// shows an S.D. of 0 there.
bool QMOMNT(double& mean, double& sd, std::span<const double> w, std::span<const double> x,
            std::span<double> wn, bool nostore);

// Re-expresses items first..last (0-based, inclusive) after the latent scale
// moved: slope a/s, every slot v - (a/s) t (under DRIFT only the constant
// term), standard errors alike.
void RESCAL(double s, double t, std::span<double> slope, std::span<double> slope_se,
            std::span<double> slots, std::span<double> slots_se, int first, int last, int ngroup,
            int model);

// Items first..nitt-1 re-expressed on the scale whose mean and S.D. were
// m and s on the old one (RESCAL with 1/s and -m/s).
void move_to_scale(const CalibProblem& pb, double m, double s, std::vector<double>& slope,
                   std::vector<double>& slope_se, std::vector<double>& slots, std::vector<double>& slots_se,
                   int first = 0);

// The variance of a group's normal curve of S.D. sd on its points x: with
// `corrected` the spacing's h^2/12 added, so that the curve sampled at the
// points has the S.D. sd again as QMOMNT takes it.
double normal_curve_variance(std::span<const double> x, double sd, bool corrected);

// The normal curve on the points x whose weights there have the mean mg
// and the raw variance `target`, drawn into a (normalised), with the mean
// and the variance it was drawn with in m and v.  False when the points
// cannot give it (a variance at or below `least` on the way included) or
// the parameters have not settled within `iterations` steps: a then holds
// the curve of mean mg and variance target.
bool match_normal_curve(std::span<double> a, std::span<const double> x, double mg, double target, double least,
                        double& m, double& v, int iterations = 40);

// Whether every estimate the cycles move (items, common asymptote, groups'
// moments and prior weights) is a number: estimates that are not have no
// -2 log L, however the sums come out (an examinee whose likelihood is no
// number drops out of them).
bool estimates_have_numbers(const CalibProblem& pb);

// Re-centres the floating priors on the current estimates.
void UPDPRI(Engine& en);
// The same re-centring without the listing: the values go to `rec`; false
// (nothing moved) when no item is calibrated.
bool recentre_priors(const CalibOptions& opt, CalibProblem& pb, CycleRecord& rec);

// What the EM cycles would still lower the penalised -2 log L by, from
// the falls of their cycles (`falls`, one a cycle, the last last), the
// sums' rounding a value `rounding`; `sum` takes the falls it read
// (cycles.cpp).  HUGE_VAL where the falls do not shrink or the last
// cycles rose.
double em_left(const std::vector<double>& falls, double rounding, CalibSummary& sum);

enum class LatentKind { Em, Newton, Final, Variant };
// The latent-distribution update (scale distribution, rescaling, groups);
// `accelerate`: several groups' moments take the EM extrapolation.
void latent_update(Engine& en, LatentKind kind, bool accelerate = true);

// The groups whose latent mean and S.D. the Newton cycles step with the
// items: several groups with normal distributions beside a reference group
// (every group but the reference).  Per group its place among them (0, 1,
// ...) or -1; empty when there are none.
// Under DIF every item has an intercept per group, so the likelihood does
// not tell a group's mean from its intercepts: moving group g's points by c
// and its intercepts by -a_j c leaves every examinee's likelihood as it
// was.  The cycles hold each group's mean where it started (held_mean), on
// the scale of the reference group (`ref`, the REFerence option; 0: all
// groups together); after a step that moved the histograms' weights each
// group other than the reference takes back its held mean relative to the
// scale's mean and S.D. by that move.
void hold_dif_means(CalibProblem& pb, int ref);
// Whether the groups' histograms may move their means with their weights:
// always but under DIF, and there when that move is free: no fixed item,
// whose intercepts stay where they are given, places the groups (it then
// holds each group's mean as a constraint of the model, and the Newton
// cycles hold the histograms where the EM cycles left them).
bool group_means_free(const CalibProblem& pb);
// The mean m and S.D. s (the spacing's h^2/12 taken from the variance, as
// QMOMNT takes it) of the scale's histogram weights A: the reference
// group's (`ref` 1 or more), or all groups' together by their sizes.
void histogram_scale(const CalibProblem& pb, int ref, double& m, double& s);
// The update of one histogram that keeps its mean and S.D. (the scale's):
// from the posterior weights p (normalised) and the weights a on the points
// x, the weights p_k / (1 + mu_1 z_k + mu_2 q_k), z_k = x_k - m and
// q_k = z_k^2 - v with m and v a's mean and raw variance, whose mean and
// raw variance are m and v again: of the weights with those moments, the
// ones nearest p (sum_k p_k ln a'_k is largest).  Into `out` (normalised),
// with mu; false, and `out` p itself, when no such weights are found.
bool scale_update(std::span<const double> p, std::span<const double> a, std::span<const double> x,
                  std::vector<double>& out, double mu[2]);
// The group (1-based) whose estimated histogram sets the latent scale for
// the Newton cycles: its weights' mean and S.D. are the scale's 0 and 1, as
// every EM cycle leaves them.  The `REFerence` group (with one group, the
// group); 0 for all of several groups together (`REFerence` = 0, their
// weights in proportion to the groups' sizes; not under DIF or DRIFT); -1,
// none, under `NORmal`, with a fixed item (it holds the scale), or under
// the threshold prior with DIF or DRIFT.
int held_scale_group(const CalibOptions& opt, const CalibProblem& pb);
// The points and the items re-expressed so that the scale's histogram
// weights have mean 0 and S.D. 1 (histogram_scale): the likelihood stays
// as it was.
void hold_histogram_scale(CalibProblem& pb, int ref);
std::vector<int> newton_moment_groups(const CalibOptions& opt, const CalibProblem& pb);
// Whether a calibrated item of the main test is fixed: it keeps its
// parameters in the steps, and so places and sizes the latent scale.
bool fixed_item_in_step(const CalibProblem& pb);
// The group whose S.D. the Newton step holds where every group's curve
// moves (newton_moment_groups), or -1.  Under 1PL a fixed item keeps its
// intercept and takes the common slope, so that the common slope times c
// and every group's mean and S.D. over c leave each examinee's likelihood
// as it was (but for the points' spacing): the fixed items place the scale
// but do not size it.  The reference group's S.D. (REFerence = 0: the
// first group's) sizes it, where the EM cycles left it.
int newton_held_sd(const CalibOptions& opt, const CalibProblem& pb);
// The normal curve of each group with a place in `moment_groups` from its
// mean and S.D. (pb.mu, pb.sd), as the latent update draws it.
void moment_curves(CalibProblem& pb, const std::vector<int>& moment_groups);
// The moments of each group with a place in `moment_groups` as its normal
// curve was last drawn (a curve not drawn yet is drawn from pb.mu, pb.sd):
// what the Newton step moves.
void start_moment_curves(CalibProblem& pb, const std::vector<int>& moment_groups);
// Every histogram weight's acceleration starts anew from its current value.
void restart_weight_acceleration(CalibProblem& pb);
// The prior weights A a fraction f of the way from `from` to `to` along
// their logarithms, each group's (nq points) normalised; a group whose
// weights are the same at both ends keeps them as they are.
void mix_weights(std::vector<double>& A, const std::vector<double>& from, const std::vector<double>& to, double f,
                 int nq);
// After the M-step of an EM cycle whose latent update moved the groups'
// moments to the reference group's posterior: the items' metric moved
// alike (nothing when no move is pending).
void move_items_to_scale(Engine& en);
// The same EM cycle without that move, before it, on the scale of group
// `ref` (0-based) whose points stay: the items as the M-step left them and
// every other group's curve drawn again with the moments of its update on
// the scale before the move.  False (nothing drawn) where no such move is
// pending.
bool unscaled_curves(CalibProblem& pb, int ref);
// The record of a latent update of the Newton cycles whose groups' moments
// the Newton step moved.
void newton_moments_record(Engine& en);

// EM extrapolation of one parameter.
void ACCSTP(int cycle, double& x, AccelState& s, double& largest, double tol, double accel);

// Starts the acceleration of item j anew from its current values (factor 0).
void restart_acceleration(CalibProblem& pb, int j);
// Per-item Newton-Raphson M-step of item j.
void REGR(Engine& en, int code, int j, int ipd_groups);
// Common slope and common asymptote over items 0..n-1.
void CSLOPE(Engine& en, int n, int code);
void CGUESS(Engine& en, int n, int code);
// One M-step over the items of the pass.
void MSTEP(Engine& en);
// The records of items that no cycle estimates (>CALIB CYCLES = 0), as the
// M-step writes them for fixed items: their values, no covariances.
void given_item_records(Engine& en);

// The ridge searches of the M-step and the Newton step (RID 2): the ridge
// after r grows by cridge until it reaches 10; the 200th increase goes to
// 10 at once, so that the inversions stay few whatever cridge is.  False
// when the search is over (r at 10, or no increase to make).
bool next_ridge(double& r, float cridge, int& tries);

// Whether every element of a matrix is a number: where one is not, no
// ridge makes the inverse one.
bool all_numbers(std::span<const double> a);

// Sets row k (1-based) of the packed symmetric a to (0, ..., 0, d).
void PIVROW(std::span<double> a, double d, int k);

// What the Newton cycles carry from one pass to the next.  The Newton loop
// owns it, and a check that waits for the next pass copies it whole.
struct NewtonState {
  // Per group the place of its mean and S.D. among the parameters of the
  // step (newton_moment_groups), or empty.
  std::vector<int> moment_groups;
  // No latent update between the steps for the groups' estimated
  // histograms: the steps on the cross products hold them where they are
  // (the items alone, which the posteriors couple: the joint step), and
  // the observed steps near the answer take their weights with the items
  // (WeightTerms).
  bool histograms_held = false;
  // The steps on the items alone (no groups' moments, no held histograms):
  // the largest change of the last step on the cross products (0 before
  // the first), and whether the steps take the observed information since
  // those steps shrank slowly near the answer; `slow` counts those that
  // shrank slowly farther away, and `observed_far` is set once
  // kSearch.slow_steps of them did: the observed steps then start at any
  // distance from the answer.
  struct ItemsRate {
    double cross_change = 0.0;
    int slow = 0;
    bool observed = false, observed_far = false;
  } items;
  // Near the answer (watch_points) the passes and the checks of the steps
  // take each examinee's likelihood over every point of his group:
  // the step's gradient and information are then those of the objective
  // its check forms.  Over the points of each examinee's approximate
  // posterior alone the sums miss the weight beyond them, by amounts that
  // jump as the points follow the estimates: their maximum is not the
  // likelihood's, and the checks of steps smaller than those jumps see
  // noise.
  bool every_point = false;
  // The Newton stage's trust region: the radius of every step, over every
  // parameter it moves, in the scaled norm of NewtonStep::model (search_step
  // in cycles.cpp sets it from the ratio of each trial's actual to its
  // predicted fall alone).  No bound until a step's ratio asks for one.
  double radius = HUGE_VAL;
  // Each parameter's scale in the damping of the step and in the trust
  // region's norm (1-based, the step's places; the common parameter's at
  // the last): the largest diagonal of the undamped information it has had
  // over the cycles (step_scale in newton.cpp).
  std::vector<double> scale;
  // The radius of the histograms' step (update_radius in cycles.cpp): its
  // damping is weight_damping(weights_radius).
  double weights_radius = 1.0;
  // Per weight 1 where the last Newton cycle's step raised it by all its
  // bound allowed (ObservedChange::rise), else 0.
  std::vector<uint8_t> rise_streak;
  // Whether a step has taken the histograms' weights, and whether the next
  // step moves weight to the point that gains most (best_point_move).
  bool weights_ever = false, point_move = false;
  // The last cycle's step was slow (NewtonStep::slow) and met the
  // criterion: its answer waits for the promise of this cycle's step on
  // the observed information (newton_cycle_end in cycles.cpp).
  bool slow_met = false;
  // The largest change of the last Newton cycle the listing shows.
  double change_shown = 0.0;
};

namespace newton_parts {
struct WeightResolve;
struct PassKept;
struct StepQuadratic;
}

// The quadratic model of a Newton step s (every parameter it moves) in
// -2 log L units: `gain` g's (g the penalised log L's gradient, as
// NewtonStep::gain), `curvature` s'Is (I the undamped information of the
// matrix the step was solved with: the system's own step with damping L
// solves (I + L) s = g, so s'Is = g's - s'Ls), and `length` ||D s||, D the
// square roots of the information's diagonal: one radius in units of each
// parameter's own curvature (the histograms' weights join the gain alone).
// What a trial is foreseen to fall by (`fall`) is the model on the change
// the trial makes, 2 g't - t'It (StepQuadratic, its two terms `terms`): t
// the step as its bounds and limits left it (each item's factor, the step
// limits, the asymptotes and the moments held, the weights' bounded
// solve), each item at its own share of it (`item_f`, `item_shares`;
// empty: `share` for all), the rest at `share`.
// The bounds and limits may turn a long trial off the step's direction, so
// that its model foresees a rise where a shorter one, which the limits cut
// less, falls: the search tries the next share whose own model foresees a
// fall (`falling_share`).
struct StepModel {
  double gain = 0.0, curvature = 0.0, length = 0.0;
  std::shared_ptr<const newton_parts::StepQuadratic> quad;
  // A trial's g't and t'It.
  struct Terms {
    double gain = 0.0, curvature = 0.0;
  };
  Terms terms(double share, const std::vector<double>& item_f = {}) const;
  double fall(double share, const std::vector<double>& item_f = {}) const;
  // Each item's share of its change as taken (cut: its factor, as
  // NewtonStep::cut) in a trial at `share` of the step: `share` of its
  // change as solved, or as far as its bounds let it; empty for the whole
  // step.
  static std::vector<double> item_shares(const std::vector<double>& cut, double share);
  // The largest of share, share / r, share / r^2 ... (r: the trust
  // region's radius_cut, each trial a quarter of the last's length) whose
  // trial's model foresees a fall beyond `least`; 0 where none does.  Once
  // the share is no more than any item's factor every item moves that
  // share of its change as solved, and the model is 2 s a - s^2 b along
  // one direction: where it foresees no fall with a <= 0, or at or short
  // of its peak (g't >= t'It), no shorter trial foresees more.
  double falling_share(double share, const std::vector<double>& cut, double least) const;
};

// What a Newton pass proposes besides the estimates it moved to: the
// step's own values, which the step search (search_step in cycles.cpp)
// shortens it by.
struct NewtonStep {
  // Per item the factor its bounds cut its change by (newton_step_factor;
  // 1 where none cut it).
  std::vector<double> cut;
  // What the step promised: the rise of the penalised log L times 2 that
  // its quadratic model foresaw (the gradient times the change, before the
  // bounds).
  double gain = 0.0;
  // The step of the items alone on the cross products whose change the
  // step before it did not cut by kSearch.slow_rate (watch_items_rate):
  // their rate is linear there, and what such a step leaves may be many
  // times what it promises.  It ends no cycles by itself: the next pass
  // forms the observed information, whose step's promise is Newton's own.
  bool slow = false;
  // The change is the step on the observed information (observed_step).
  bool on_observed = false;
  // The quadratic model of the step as the pass solved it (StepModel).
  StepModel model;
  // With the histograms' weights in the step: the radius their damping was
  // taken at (weight_damping), what solves it again at another (resolve),
  // and what moving weight to one point would gain at the pass's estimates
  // (ObservedChange::point_gain).
  double radius = 1.0;
  std::shared_ptr<const newton_parts::WeightResolve> resolve;
  double point_gain = 0.0;
  bool weights() const { return resolve != nullptr; }
  // A pass over every point whose sums the last pass can take as they are
  // (the items alone, no groups' moments or histograms in the step): what
  // it formed at the estimates it started from.
  std::shared_ptr<const newton_parts::PassKept> sums;
};

// Turns the passes to every point (NewtonState::every_point) when the next
// pass's step takes the observed information where it is within reach (a
// coupled step on the joint matrix, the last change no more than the
// distance from the answer at which it takes it), and for the steps on the
// items alone once a step proposes no change beyond that distance
// (`proposed`): from there on the steps climb the likelihood over every
// point, whose maximum the verdict claims.
void watch_points(NewtonState& ns, const CalibOptions& opt, const CalibProblem& pb, double proposed);

// One Newton step on all parameters of the main test (final: standard
// errors and records only).  Returns -2 log L.  An information matrix with
// no inverse stops the phase (its message through the engine's report).
// Outside the final pass `step` (where given) receives the step's own
// values.
double NWTSTP(Engine& en, NewtonState& st, bool final_pass, NewtonStep* step = nullptr);
// The same for a pass whose outcome a waiting check may yet discard: an
// information matrix on which the inversion would stop the phase ends the
// pass there instead, with nothing (no message, no step).
std::optional<double> NWTSTP_unless_singular(Engine& en, NewtonState& st, bool final_pass,
                                             NewtonStep* step = nullptr);

// The histograms' step of a pass (NewtonStep::resolve) solved again at
// `radius` and taken from the current estimates; false when its system has
// no positive pivots (nothing changed).
bool take_weights_step(Engine& en, const newton_parts::WeightResolve& r, double radius);

// The last pass from the sums a pass of the cycles kept (NewtonStep::sums)
// at the estimates that pass started from: the standard errors and records
// as NWTSTP's final pass gives them there, without another pass over the
// data.  Returns -2 log L.
double NWTSTP_from_sums(Engine& en, const newton_parts::PassKept& kept);

// The information the Newton step takes outside the final pass when it
// takes the observed one (the joint step), at the current estimates (the
// tables of LOGPQ made): the item parameters in the step's order, then the
// mean and S.D. of each group with a place in `moment_groups`, whole (row
// by row); empty when the step keeps item blocks.
// With `weights`, then the log weight of every point of every group
// (eta, the weights being exp(eta) normalised per group), the histograms'
// information itself rather than the step's.
std::vector<double> newton_information(Engine& en, const std::vector<int>& moment_groups, bool weights = false);

// -2 log L of the current estimates, formed as the Newton step forms it
// (the same tables, point ranges and sums), without a step: only the ln P /
// ln Q tables and the engine's scratch change.
double newton_m2ll(Engine& en);

// -2 log L of the current estimates over every point of each examinee's
// group: the marginal likelihood itself, which does not move with the
// ranges of points the passes take for each examinee.
double untrimmed_m2ll(Engine& en);

// The log density (up to constants) of the item priors on the current
// estimates: the terms whose derivatives the Newton step adds.
double newton_log_prior(const CalibOptions& opt, const CalibProblem& pb);

// Whether any item prior is in force on the current estimates.
bool item_priors_in_force(const CalibOptions& opt, const CalibProblem& pb);

// The number of free parameters of the Newton step (0: nothing to step).
int newton_free_parameters(const CalibOptions& opt, const CalibProblem& pb);

}  // namespace kvq::p2
