// The per-run working set of the calibration routines: the options, the
// problem, the observer, the report for the matrix routines' stop, and every
// scratch vector, sized once when the engine is made so that no examinee and
// no item allocates.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/kernels/point_sums.h"
#include "common/kernels/posterior_tails.h"
#include "common/text/report.h"
#include "two/engine/calib.h"

namespace kvq::p2 {

// Examinees per chunk when sums are formed chunk by chunk.
inline constexpr int kChunkExaminees = 4096;

struct Engine {
  Engine(const CalibOptions& opt, CalibProblem& pb, CalibObserver& obs, common::Report& report);
  // From the constructor: the items each group tried in full and the
  // number right of the complete examinees (all_tried, score_main, score_var).
  void scan_examinees();

  const CalibOptions& opt;
  CalibProblem& pb;
  CalibObserver& obs;
  common::Report& report;  // the matrix routines' stops
  // The E-steps are approximate (APProximate): with estimated histograms
  // they give way to exact ones during the EM cycles (run_em_cycles).
  bool approximate;

  // The responses in one byte per examinee and item, the data's own bytes
  // with the items the examinee's group does not score cleared: kSkip for
  // an item not calibrated, not taken by the examinee's group, or not tried
  // (tried and right both 0), kRight and kWrong for tried 1 with right 1 or
  // 0, kOther for anything else (the values are then read from the data).
  static constexpr uint8_t kSkip = CalibData::kNotTried, kRight = CalibData::kRight,
                           kWrong = CalibData::kWrong, kOther = CalibData::kOther;
  // Per item and group: every examinee of the group tried the item (1.0).
  std::vector<uint8_t> all_tried;
  std::vector<float> omitv;      // the right value of an omitted response, per item
  // The codes of examinee e, expanded into `buf` (nitt bytes).
  const uint8_t* codes(int e, uint8_t* buf) const {
    const uint8_t* c = pb.data.codes(e);
    const uint8_t* m = keep.data() + static_cast<std::size_t>(pb.nitt) *
                                         static_cast<std::size_t>(pb.data.group[static_cast<std::size_t>(e)] - 1);
    for (int j = 0, n = pb.nitt; j < n; ++j) buf[j] = c[j] & m[j];
    return buf;
  }
  // Tried and right of examinee e on item j with code c (omits scored).
  void values(int e, int j, uint8_t c, float& t, float& r) const {
    if (c != kOther) {
      t = 1.0f;
      r = static_cast<float>(c == kRight);
      return;
    }
    pb.data.values(e, j, t, r);
    if (r <= -1.0f) r = omitv[static_cast<std::size_t>(j)];
  }
  // The omit values for the current asymptotes.
  void score_omits();

  // Examinees of the current pass whose provisional ability was undefined.
  mutable std::atomic<int> undefined_abilities{0};
  // THSTRT, guarded: a corrected proportion at or above 1 (a small
  // fractional tried total) has no logit; the examinee then starts from the
  // mean item location with variance 1.
  common::ProvisionalAbility provisional(float a, float b, float c, float v, float t, float r,
                                         bool& undefined) const {
    common::ProvisionalAbility pa = common::THSTRT(a, b, c, v, t, r, opt.metric);
    undefined = !std::isfinite(pa.theta) || !std::isfinite(pa.var) || !(pa.var > 0.0f);
    if (undefined) pa = {b, 1.0f};
    return pa;
  }
  common::ProvisionalAbility provisional(float a, float b, float c, float v, float t, float r) const {
    bool undefined = false;
    const common::ProvisionalAbility pa = provisional(a, b, c, v, t, r, undefined);
    if (undefined) ++undefined_abilities;
    return pa;
  }
  // Warns once for the pass when some examinee needed the guard above.
  void report_undefined_abilities();

  // Complete examinees.  An examinee who answered every item of a range that
  // his group takes, each tried once and right or wrong, has tried and right
  // totals and item-location sums that depend only on his group and his
  // number right; so has his provisional ability and the points where its
  // normal approximation carries weight.  A pass works those points out once
  // per group and number right (the same numbers, in the same order, as the
  // examinee's own sums would give).  score_main and score_var hold the
  // number right on the main and the variant items, or -1 (incomplete).
  std::vector<int32_t> score_main, score_var;
  // Item j is scored for the examinees of group g: calibrated and taken.
  std::vector<uint8_t> open;  // j + nitt * g
  // The mask of the codes of group g: 3 for an open item, else 0.
  std::vector<uint8_t> keep;  // j + nitt * g
  // Per group: every open item of the pass's accumulation range takes its
  // expected numbers tried from the group's posterior sums.
  std::vector<uint8_t> copies_all;
  // The points [lo, hi) of group g and number right s, at g * (nitt + 1) + s;
  // lo == hi: no item in the range.  `undefined`: the provisional ability
  // needed the guard.
  struct PointRange {
    int lo = 0, hi = 0;
    bool undefined = false;
  };
  std::vector<PointRange> ranges;
  // The ln-probability column of item j in group g for each response code,
  // at (g * nitt + j) * 3 + code: ln Q for kWrong (and kSkip, never used),
  // ln P for kRight; a complete examinee's columns are then gathered
  // without a branch on his responses.  The columns are copies of the
  // tables, each followed by kColumnPad zeros, so that a vector of points
  // that starts in the range may be read whole.
  std::vector<const double*> columns;
  std::vector<double> column_values;
  static constexpr int kColumnPad = 8;
  // The open items of group g in the pass's scoring range, in item order:
  // scored[scored_start[g] .. scored_start[g + 1]).
  std::vector<int> scored, scored_start;
  void set_scored_items(int s0, int s1) {
    scored.clear();
    scored_start.assign(1, 0);
    for (int g = 0; g < pb.ngroup; ++g) {
      for (int j = s0; j < s1; ++j)
        if (open[static_cast<std::size_t>(j + pb.nitt * g)]) scored.push_back(j);
      scored_start.push_back(static_cast<int>(scored.size()));
    }
  }
  // lk over [lo, hi) of a complete examinee of group g with codes `code`:
  // the sum of his items' ln P or ln Q columns in item order.
  void complete_loglik(int g, const uint8_t* code, int lo, int hi, double* lk) const {
    const int first = scored_start[static_cast<std::size_t>(g)];
    common::sum_chosen_columns(columns.data() + 3 * static_cast<std::size_t>(pb.nitt) * static_cast<std::size_t>(g), 3,
                               scored.data() + first, scored_start[static_cast<std::size_t>(g) + 1] - first, code, lo,
                               hi, lk);
  }
  void set_columns() {
    const std::size_t nq = static_cast<std::size_t>(pb.nqpt), col = nq + kColumnPad;
    const std::size_t ni = static_cast<std::size_t>(pb.nitt);
    column_values.assign(2 * col * ni * static_cast<std::size_t>(pb.ngroup), 0.0);
    for (int g = 0; g < pb.ngroup; ++g)
      for (int j = 0; j < pb.nitt; ++j) {
        const std::size_t ij = static_cast<std::size_t>(g) * ni + static_cast<std::size_t>(j);
        double* lq = column_values.data() + 2 * col * ij;
        double* lp = lq + col;
        std::copy_n(pb.lnq.data() + pb.pig(0, j, g), nq, lq);
        std::copy_n(pb.lnp.data() + pb.pig(0, j, g), nq, lp);
        const double** c = columns.data() + 3 * ij;
        c[kSkip] = lq;
        c[kRight] = lp;
        c[kWrong] = lq;
      }
  }
  // The per-group sums of a complete examinee over items s0..s1-1, in item
  // order: tried count and location sums (the locations of `bloc`).
  struct GroupSums {
    float T = 0.0f, Sb = 0.0f, Sbb = 0.0f;
  };
  GroupSums group_sums(int g, int s0, int s1) const {
    GroupSums s;
    for (int j = s0; j < s1; ++j) {
      if (!open[static_cast<std::size_t>(j + pb.nitt * g)]) continue;
      const float b = bloc[static_cast<std::size_t>(j + pb.nitt * g)];
      s.T += 1.0f;
      s.Sb += 1.0f * b;
      s.Sbb += 1.0f * b * b;
    }
    return s;
  }
  // Fills the point ranges of the complete examinees of every group and
  // number right on items [s0, s1); centre(gs, s, mu, neg2var, undefined)
  // gives the centre and -2 variance of the approximation for the group's
  // sums gs and number right s.
  template <class Centre>
  void complete_ranges(int s0, int s1, Centre centre);
  PointRange& range_of(int g, int s) {
    return ranges[static_cast<std::size_t>(g) * static_cast<std::size_t>(pb.nitt + 1) + static_cast<std::size_t>(s)];
  }
  const PointRange& range_of(int g, int s) const {
    return ranges[static_cast<std::size_t>(g) * static_cast<std::size_t>(pb.nitt + 1) + static_cast<std::size_t>(s)];
  }

  // Examinee scratch.
  std::vector<float> kt, kr;     // tried and right of the current examinee (nitt)
  std::vector<double> lk;        // the examinee's likelihood / posterior (nqpt)
  std::vector<int> items;        // a list of items (nitt)
  std::vector<uint8_t> code_buf;    // an examinee's codes (nitt)
  std::vector<float> bloc;       // item locations per item and group (nitt x ngroup)

  // M-step scratch (P = ngroup + 2).
  std::vector<double> theta, grad, delta, h, h0, piv, wv;
  std::vector<double> d1, d2, c1, c2, hstep;
  std::vector<int> gmap;

  // Sums of the fixed examinee chunks (chunked_sums).
  std::vector<double> chunk_sums;

  // Newton-step scratch.
  std::vector<double> ptab, vtab;  // model P and factor V (nqpt x nmain x ngroup)
  std::vector<double> rtab;        // 1 / P of three parameters (the same places)
  // The same three tables point by point, items side by side:
  // (g * nqpt + k) * nitt + j.
  std::vector<double> lanes_p, lanes_v, lanes_r;

  // Records held back instead of reported: an E-step's (the EM cycles
  // report the one whose estimates they take), or every record (while a
  // Newton step's check waits for the next pass).  The held records are
  // then reported in order (release_records) or dropped (drop_records).
  enum class Hold { Nothing, EStep, Everything };
  void hold_records(Hold what) { hold = what; }
  void release_records() {
    hold = Hold::Nothing;
    std::vector<CycleRecord> recs = std::move(held);
    held.clear();
    for (CycleRecord& r : recs) obs.on_cycle(r, pb);
  }
  void drop_records() {
    hold = Hold::Nothing;
    held.clear();
  }
  void notify(CycleRecord rec) const {
    if (hold == Hold::Everything) {
      held.push_back(std::move(rec));
      return;
    }
    if (hold == Hold::EStep && rec.kind == CycleRecord::Kind::EStep) {
      held.clear();  // the last E-step's record only
      held.push_back(std::move(rec));
      return;
    }
    obs.on_cycle(rec, pb);
  }
  // What the current pass is: a pass of the cycles, or a pass of the
  // likelihood alone that checks a step (no diagnostic traces), over the
  // points where each examinee's posterior carries weight or over every
  // point of his group (the untrimmed likelihood that the cycles'
  // safeguards compare).
  enum class Pass { Cycles, Check, CheckEveryPoint };
  Pass pass = Pass::Cycles;
  // The Newton cycles' passes and checks over every point too
  // (NewtonState::every_point).
  bool every_point_cycles = false;
  bool all_points() const { return pass == Pass::CheckEveryPoint || every_point_cycles; }
  // The passes of the likelihood alone so far (newton_m2ll), and how many
  // of them were over every point.
  int likelihood_passes = 0;
  int all_point_passes = 0;
  // The Newton passes over the data (NWTSTP's examinee passes).
  int newton_passes = 0;
  bool tracing(int level) const { return pass == Pass::Cycles && opt.diag >= level; }
  void trace(std::string name, std::vector<int> ints, std::vector<double> values,
             std::string matrix = {}) const {
    CycleRecord r;
    r.kind = CycleRecord::Kind::Trace;
    r.cycle = pb.cycle;
    r.text = std::move(name);
    r.ints = std::move(ints);
    r.values = std::move(values);
    r.matrix = std::move(matrix);
    notify(std::move(r));
  }
  void warn(std::string text) {
    CycleRecord r;
    r.kind = CycleRecord::Kind::Warning;
    r.text = std::move(text);
    notify(std::move(r));
  }

 private:
  Hold hold = Hold::Nothing;
  mutable std::vector<CycleRecord> held;
};

// 0-based index of (i, j), 1-based, in a packed symmetric matrix.
inline std::size_t packed(int i, int j) {
  if (i < j) std::swap(i, j);
  return static_cast<std::size_t>(i) * (i - 1) / 2 + j - 1;
}

// The points [lo, hi) where the normal approximation of an examinee's
// posterior in group g (centre mu, neg2var = -2 variance, or not negative
// for a spread of zero: the point nearest the centre) carries weight; lk is
// scratch of nqpt values.
void posterior_range(const CalibProblem& pb, int g, float mu, double neg2var, double* lk, int& lo, int& hi);

// Whether an examinee's posterior keeps weight beyond an end of his points:
// tail_beyond by the posterior's fall there, prior_tail by the likelihood's
// (common/posterior_tails.h).
using common::kTailFloor;
using common::kTailWeight;
using common::prior_tail;
using common::tail_beyond;

// Whether the n prior weights `a` fall off outward at least as fast as a
// normal curve's, by a margin: every weight positive, and the weights
// log-concave with a_k^2 >= (1 + 1e-9) a_{k-1} a_{k+1} (a normal curve on
// points h apart has exp(h^2 / var)).  Beyond an end of an examinee's points
// the prior weights then fall by at least the ratio of the edge's weight to
// the next one's, a margin more at every point, so that prior_tail's bound
// is below tail_beyond's own whenever the posterior's edge is above
// kTailFloor: there prior_tail says no where tail_beyond does, and need not
// be asked (its bound is the likelihood times the weights beyond, the
// posterior's fall times at most the prior's).
inline bool prior_falls_off(const double* a, int n) {
  for (int k = 0; k < n; ++k) {
    if (!(a[k] > 0.0)) return false;
  }
  for (int k = 1; k + 1 < n; ++k) {
    if (!(a[k] * a[k] >= (1.0 + 1.0e-9) * (a[k - 1] * a[k + 1]))) return false;
  }
  return true;
}

// Whether prior_tail can say yes of no end of a posterior that tail_sides
// leaves to it, with the n prior weights `a`: they fall off
// (prior_falls_off), so that only an end at or below kTailFloor is asked,
// and no weight is below twice kTailFloor / kTailWeight, so that such an
// end's likelihood relative to the marginal, edge / weight, is at most half
// of kTailWeight, which prior_tail's first test refuses.  A normal prior on
// the usual points (its least weight near 1e-5 or more) is such a prior:
// then the posteriors' ends need not be looked at by their likelihoods.
inline bool prior_tail_quiet(const double* a, int n) {
  if (!prior_falls_off(a, n)) return false;
  for (int k = 0; k < n; ++k)
    if (!(a[k] >= 2.0 * kTailFloor / kTailWeight)) return false;
  return true;
}

// The ends of a posterior p over [lo, hi) (p[stride * k] times `scale` at
// point k) with weight beyond them: bit 1 below lo (looked at when
// `below`), bit 2 above hi (when `above`).  With the group's prior weights
// `prior` (at the places of p) and the numbers of points below lo and
// above hi, an end is also looked at by the likelihood (prior_tail); where
// the prior falls off (`falls`, prior_falls_off), only an end at or below
// kTailFloor, where the answer can differ.
inline int tail_sides(const double* p, std::size_t stride, int lo, int hi, bool below, bool above,
                      double scale = 1.0, const double* prior = nullptr, int points_below = 0,
                      int points_above = 0, bool falls = false) {
  if (hi <= lo) return 0;
  const double first = p[stride * static_cast<std::size_t>(lo)] * scale;
  const double last = p[stride * static_cast<std::size_t>(hi - 1)] * scale;
  const bool two = hi - lo >= 2;
  int sides = 0;
  if (below && tail_beyond(first, two ? p[stride * static_cast<std::size_t>(lo + 1)] * scale : 0.0)) sides |= 1;
  if (above && tail_beyond(last, two ? p[stride * static_cast<std::size_t>(hi - 2)] * scale : 0.0)) sides |= 2;
  if (prior && two) {
    if (below && !(sides & 1) && (!falls || !(first > kTailFloor)) &&
        prior_tail(p, stride, scale, prior, lo, -1, points_below))
      sides |= 1;
    if (above && !(sides & 2) && (!falls || !(last > kTailFloor)) &&
        prior_tail(p, stride, scale, prior, hi - 1, 1, points_above))
      sides |= 2;
  }
  return sides;
}

template <class Centre>
void Engine::complete_ranges(int s0, int s1, Centre centre) {
  set_scored_items(s0, s1);
  for (int g = 0; g < pb.ngroup; ++g) {
    const GroupSums gs = group_sums(g, s0, s1);
    const int n = static_cast<int>(gs.T);
    for (int s = 0; s <= pb.nitt; ++s) {
      PointRange& pr = range_of(g, s);
      pr = {};
      if (s > n || !(gs.T > 0.0f)) continue;
      float mu = 0.0f;
      double neg2var = 0.0;
      centre(gs, static_cast<float>(s), mu, neg2var, pr.undefined);
      posterior_range(pb, g, mu, neg2var, lk.data(), pr.lo, pr.hi);
      if (all_points()) pr = {0, pb.nqpt, pr.undefined};
    }
  }
}

// Centres each drift term of power 2..K of the main items on zero over the
// items that carry it.  The M-step sums in double over the calibrated items
// (Real double, calibrated_only); the Newton step sums in single precision
// over every item that carries the term.
//
// The centring moves along the direction on which the likelihood does not
// change: a term k moved by a_j c on every item j (a_j its slope) moves
// item j's intercept in group g by a_j c t_g (t_g the group's design value
// of the term), which is what moving group g's points by -c t_g does.  So
// c = (sum of the terms) / (sum of the slopes) comes off the terms, and
// the groups' points (and means) move by c (t_g - t_1), the first term taking the
// first group's share (c t_1) back: every examinee's likelihood stays as it
// was.  That move is taken when the groups' distributions are estimated
// (`points_move`); where they are given, or where some item that a group
// takes does not carry the term (or stays where it is: fixed, or left out
// of the M-step's centring), no such move keeps his likelihood, and the
// terms are centred as they stand.
// Whether the centring of the drift terms moves the groups' points (the
// move that keeps every examinee's likelihood): where the distributions are
// estimated, and not under the prior on the thresholds (TPRior), which
// puts a prior on each term and so does not stay as it was under the move
// (a step and the move after it then raised the penalised -2 log L by a
// little each Newton cycle).  Where it moves none the centring is a
// constraint of the model, which the Newton step keeps (term_sums).
inline bool centring_moves_points(const CalibOptions& opt) {
  return opt.empirical && !opt.external_posterior && !opt.tprior;
}

// Whether the DRIFT terms' sums over the items are free of the centring:
// under NORMAL a fixed item, whose terms stay as given, places every group,
// so that no move of the terms with the groups' points keeps the
// likelihood; centred, the fixed items' terms moved off the values given
// and the sums were held where the centring left them.
inline bool drift_sums_free(const CalibOptions& opt, const CalibProblem& pb) {
  return pb.model == kDrift && opt.normal_latent && fixed_item_in_step(pb);
}

template <class Real>
void centre_drift_terms(CalibProblem& pb, bool calibrated_only, bool points_move = false) {
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  auto carries = [&](int j, int k) {
    const auto ju = static_cast<std::size_t>(j);
    return (!calibrated_only || pb.calibrated[ju]) && pb.nterms[ju] >= k;
  };
  auto slot = [&](int j, int k) -> double& { return pb.slots[static_cast<std::size_t>(k - 1) + ngu * static_cast<std::size_t>(j)]; };
  for (int k = 2; k <= pb.maxpower; ++k) {
    Real s = 0, sa = 0;
    int n = 0;
    bool flat = points_move;
    for (int j = 0; j < pb.nmain; ++j) {
      if (carries(j, k)) {
        s = static_cast<Real>(s + slot(j, k));
        sa = static_cast<Real>(sa + pb.slope[static_cast<std::size_t>(j)]);
        ++n;
      }
      bool taken = false;
      for (int g = 0; g < pb.ngroup; ++g) taken = taken || pb.took(j, g);
      if (taken && (!carries(j, k) || pb.fixed[static_cast<std::size_t>(j)] || !pb.calibrated[static_cast<std::size_t>(j)]))
        flat = false;
    }
    if (n == 0) continue;  // no item carries this term
    if (!flat || !(sa > 0)) {
      const Real mean = s / static_cast<Real>(n);
      for (int j = 0; j < pb.nmain; ++j)
        if (carries(j, k)) slot(j, k) -= mean;
      continue;
    }
    const double c = static_cast<double>(s / sa);
    const double t1 = pb.design[static_cast<std::size_t>(k - 1)];
    for (int j = 0; j < pb.nmain; ++j) {
      const double a = pb.slope[static_cast<std::size_t>(j)];
      slot(j, k) -= a * c;
      slot(j, 1) += a * c * t1;
    }
    for (int g = 0; g < pb.ngroup; ++g) {
      const double shift = c * (pb.design[static_cast<std::size_t>(k - 1) + ngu * static_cast<std::size_t>(g)] - t1);
      for (int q = 0; q < pb.nqpt; ++q) pb.X[static_cast<std::size_t>(q) + static_cast<std::size_t>(pb.nqpt) * static_cast<std::size_t>(g)] += shift;
      // A group's mean, and the mean its normal curve was drawn with, move
      // with its points.
      const auto gu = static_cast<std::size_t>(g);
      if (gu < pb.mu.size()) pb.mu[gu] += shift;
      if (gu < pb.curve_mu.size()) pb.curve_mu[gu] += shift;
    }
  }
}

// Adds item j's log-likelihood term of one examinee (tried t, right r) in
// group g to lk over the points [lo, hi): r ln P + (t - r) ln Q, which is
// the table entry alone for t = 1 and r = 1 or 0.
void add_item_loglik(const CalibProblem& pb, int j, int g, float t, float r, int lo, int hi,
                     double* lk);

// Turns the log-likelihood lk over [lo, hi) into prior weight times
// likelihood relative to its largest value m (a term more than 170 below m
// becomes 0).  Returns the sum; m receives the largest value.
double relative_likelihood(double* lk, const double* prior, int lo, int hi, double& m);

// Calls fn(j, g, d, x, tried, right) for every item j < n (skipping fixed
// items when asked) and every group g that took it, with the item's
// intercept d by `code` and the group's points and expected counts.
template <class Fn>
void for_item_columns(const CalibProblem& pb, int n, int code, bool skip_fixed, Fn fn);

// The per-item M-step's change D (ipd intercepts, then slope and
// asymptote) from slope a and asymptote c, in place: held within the bounds
// (bounds.h: the slope above 0, the asymptote within 0 .. 0.5, 0 reached
// with `zero`, zero_face), the rest of the item stepping conditionally from
// `inv`, the packed inverse of its information (without it the whole item
// is cut to the bound's change); then its step limits (hmin: the smallest
// slope step bound of the groups).
void limit_item_step(int jparm, int ipd, double a, double c, double hmin, double* D, bool zero = false,
                     const double* inv = nullptr);

// The bound 0 of the lower asymptote is reached where no prior holds the
// asymptote off 0 (the asymptote prior's density is nothing at 0, so under
// it the bound is open: bounds.h).
inline bool zero_face(const CalibOptions& opt) { return !opt.gprior; }

// The factor of an item's Newton step where no conditional step held its
// bounds (bounds.h: the asymptote, when it has a step of its own, within
// its bounds with the prior's open 0; the slope above 0), and its step
// limits: the asymptote moves at most kSearch.asymptote_step, the slope
// at most h, each intercept (`dslot`: the largest change of the item's
// intercepts) at most twice h.
double newton_step_factor(bool own_asym, bool slope, double a, double c, double da, double dc, double dslot,
                          double h);

// The intercept of item j in group g (0-based) by `code`.
double item_intercept(const CalibProblem& pb, int code, int j, int g);

template <class Fn>
void for_item_columns(const CalibProblem& pb, int n, int code, bool skip_fixed, Fn fn) {
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  for (int j = 0; j < n; ++j) {
    if (skip_fixed && pb.fixed[static_cast<std::size_t>(j)]) continue;
    for (int g = 0; g < pb.ngroup; ++g) {
      if (!pb.took(j, g)) continue;
      fn(j, g, item_intercept(pb, code, j, g), pb.X.data() + nq * static_cast<std::size_t>(g),
         pb.qtry.data() + pb.pig(0, j, g), pb.qrt.data() + pb.pig(0, j, g));
    }
  }
}

}  // namespace kvq::p2
