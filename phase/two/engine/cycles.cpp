// The calibration of one subtest: EM cycles, Newton cycles, the last Newton
// pass and the final adjustment of the latent scale, as a short loop over
// the routines of the cycles.
#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "common/kernels/byte_words.h"
#include "common/kernels/chunk_pool.h"
#include "common/kernels/quadrature.h"
#include "two/engine/bounds.h"
#include "two/engine/drift_origin.h"
#include "two/engine/engine.h"
#include "two/engine/weights_maximum.h"

namespace kvq::p2 {

int calibration_threads() { return common::thread_count({"KVQ_THREADS"}, 8); }

void CalibProblem::resize() {
  const auto ni = static_cast<std::size_t>(nitt);
  const auto ng = static_cast<std::size_t>(ngroup);
  const auto nq = static_cast<std::size_t>(nqpt);
  const auto K = static_cast<std::size_t>(maxpower);
  calibrated.assign(ni, 1);
  fixed.assign(ni, 0);
  slope.assign(ni, 1.0);
  slope_se.assign(ni, 0.0);
  asym.assign(ni, 0.0);
  asym_se.assign(ni, 0.0);
  slots.assign(ni * ng, 0.0);
  slots_se.assign(ni * ng, 0.0);
  nterms.assign(ni, 1);
  inlen.assign(ni, ngroup);
  taken.assign(ni * ng, 1);
  design.assign(ng * ng, 0.0);
  for (std::size_t g = 0; g < ng; ++g) design[ng * g] = 1.0;
  tmean.assign(ni * K, 0.0);
  tsd.assign(ni * K, 2.0);
  smean.assign(ni, 0.0);
  ssd.assign(ni, 0.5);
  alpha.assign(ni, 5.0);
  beta.assign(ni, 17.0);
  X.assign(nq * ng, 0.0);
  A.assign(nq * ng, 0.0);
  P.assign(nq * ng, 0.0);
  mu.assign(ng, 0.0);
  sd.assign(ng, 1.0);
  group_count.assign(ng, 0);
  combined.assign(nq, 0.0);
  combined_norm.assign(nq, 0.0);
  qtry.assign(nq * ni * ng, 0.0);
  qrt.assign(nq * ni * ng, 0.0);
  lnp.assign(nq * ni * ng, 0.0);
  lnq.assign(nq * ni * ng, 0.0);
  acc_slot.assign(ni * ng, AccelState{});
  acc_slope.assign(ni, AccelState{});
  acc_asym.assign(ni, AccelState{});
  acc_mu.assign(ng, AccelState{});
  acc_sd.assign(ng, AccelState{});
  curve_mu.assign(ng, 0.0);
  curve_sd.assign(ng, 1.0);
  curve_drawn.assign(ng, 0);
  curve_corrected.assign(ng, 1);
  data.nitems = nitt;
}

bool CalibOptions::IsValid(const CalibProblem& pb, std::string* error) const {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (pb.nqpt < 2) return fail("nqpt must be at least 2");
  if (pb.ngroup < 1) return fail("ngroup must be at least 1");
  if (pb.nmain < 1 || pb.nitt < pb.nmain) return fail("nmain must be at least 1 and at most nitt");
  if (pb.nparm < 1 || pb.nparm > 3) return fail("nparm must be 1, 2 or 3");
  if (pb.model < kOneGroup || pb.model > kDrift) return fail("model must be 0 to 3");
  if (pb.maxpower < 1 || pb.maxpower > pb.ngroup) return fail("maxpower must be 1 to ngroup");
  if (ref < 0 || ref > pb.ngroup) return fail("ref must be 0 to ngroup");
  if (ite < 0) return fail("ite must not be negative");
  if (pb.data.nitems != pb.nitt) return fail("data.nitems must equal nitt");
  const auto ni = static_cast<std::size_t>(pb.nitt), ng = static_cast<std::size_t>(pb.ngroup),
             nq = static_cast<std::size_t>(pb.nqpt);
  if (pb.slope.size() != ni || pb.slots.size() != ni * ng || pb.X.size() != nq * ng ||
      pb.qtry.size() != nq * ni * ng || pb.design.size() != ng * ng)
    return fail("problem arrays not sized (call resize)");
  for (int g : pb.data.group)
    if (g < 1 || g > pb.ngroup) return fail("data.group must be 1 to ngroup");
  if (external_posterior &&
      (pb.data.post_mean.size() != pb.data.group.size() || pb.data.post_sd.size() != pb.data.group.size()))
    return fail("external posterior means and S.D.s missing");
  return true;
}

Engine::Engine(const CalibOptions& o, CalibProblem& p, CalibObserver& b, common::Report& r)
    : opt(o), pb(p), obs(b), report(r), approximate(o.approximate) {
  const auto ni = static_cast<std::size_t>(pb.nitt);
  const auto ng = static_cast<std::size_t>(pb.ngroup);
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  const std::size_t P = ng + 2;
  kt.assign(ni, 0.0f);
  kr.assign(ni, 0.0f);
  lk.assign(nq, 0.0);
  items.assign(ni, 0);
  bloc.assign(ni * ng, 0.0f);
  theta.assign(P, 0.0);
  grad.assign(P, 0.0);
  delta.assign(P, 0.0);
  h.assign(P * (P + 1) / 2, 0.0);
  h0.assign(h.size(), 0.0);
  piv.assign(P, 0.0);
  wv.assign(P, 0.0);
  d1.assign(ng, 0.0);
  d2.assign(ng, 0.0);
  c1.assign(ng, 0.0);
  c2.assign(ng, 0.0);
  hstep.assign(ng, 0.0);
  gmap.assign(ng, 0);
  ptab.assign(nq * ni * ng, 0.0);
  vtab.assign(nq * ni * ng, 0.0);
  rtab.assign(nq * ni * ng, 0.0);
  lanes_p.assign(nq * ni * ng, 0.0);
  lanes_v.assign(nq * ni * ng, 0.0);
  lanes_r.assign(nq * ni * ng, 0.0);
  omitv.assign(ni, 0.0f);
  const CalibData& data = pb.data;
  all_tried.assign(ni * ng, 1);
  open.assign(ni * ng, 0);
  keep.assign(ni * ng, 0);
  copies_all.assign(ng, 0);
  for (std::size_t g = 0; g < ng; ++g)
    for (std::size_t j = 0; j < ni; ++j) {
      open[j + ni * g] = pb.calibrated[j] && pb.took(static_cast<int>(j), static_cast<int>(g)) ? 1 : 0;
      keep[j + ni * g] = open[j + ni * g] ? 3 : 0;
    }
  ranges.assign((ni + 1) * ng, PointRange{});
  columns.assign(3 * ni * ng, nullptr);
  score_main.assign(static_cast<std::size_t>(data.count()), -1);
  score_var.assign(score_main.size(), -1);
  code_buf.assign(ni, 0);
  scan_examinees();
}

namespace {

// Examinee e of scan_examinees, his group's open items `ow` and missed items
// `mw` (bytes 1 or 0, eight items a word), the main items `main_w`: not
// tried (0) or not calibrated and taken: missed; tried another way (3):
// missed unless tried once.  A complete examinee has no 3 and no open item
// untried in the range of the main items (or the variant's), and his number
// right counts the 1s there; else his number is -1.  Without variant items
// every item is a main item, and the variant's number is 0.
template <bool kVariant>
void scan_one(const CalibData& data, int e, int nitt, const uint64_t* ow, const uint64_t* main_w, uint64_t* mw,
              int& score_main, int& score_var) {
  uint64_t bad_main = 0, bad_variant = 0;
  int right_main = 0, right_variant = 0;
  const uint8_t* const c = data.codes(e);
  for (int w = 0; 8 * w < nitt; ++w) {
    const auto wi = static_cast<std::size_t>(w);
    const uint64_t x = common::byte_word(c + 8 * wi, std::min(8, nitt - 8 * w)) & ow[wi] * 3;
    const uint64_t other = common::bytes_3(x), right = common::bytes_1(x), none = common::bytes_0(x);
    uint64_t miss = none;
    for (uint64_t o = other; o != 0; o &= o - 1) {
      const int bit = std::countr_zero(o);
      if (data.tried(e, 8 * w + bit / 8) != 1.0f) miss |= uint64_t{1} << bit;
    }
    mw[wi] |= miss;
    const uint64_t bad = other | (none & ow[wi]);
    if constexpr (kVariant) {
      bad_main |= bad & main_w[wi];
      bad_variant |= bad & ~main_w[wi];
      right_main += common::ones_in_bytes(right & main_w[wi]);
      right_variant += common::ones_in_bytes(right & ~main_w[wi]);
    } else {
      bad_main |= bad;
      right_main += common::ones_in_bytes(right);
    }
  }
  score_main = bad_main ? -1 : right_main;
  score_var = bad_variant ? -1 : right_variant;
}

}  // namespace

void Engine::scan_examinees() {
  const auto ni = static_cast<std::size_t>(pb.nitt);
  const auto ng = static_cast<std::size_t>(pb.ngroup);
  const CalibData& data = pb.data;
  // The examinees in blocks on the run's threads: each one's numbers right
  // into his own slots, the items someone of a group did not try into the
  // thread's flags, which are then combined (the same whatever the order).
  // The responses go eight items a word: per group the open items (bytes
  // 1 or 0), and the main items' places (bytes 1 or 0).
  const int words = (pb.nitt + 7) / 8;
  const auto wu = static_cast<std::size_t>(words);
  auto byte_ones = [&](auto is_one, int w) {
    uint64_t x = 0;
    for (int b = 7; b >= 0; --b) x = x << 8 | (8 * w + b < pb.nitt && is_one(8 * w + b) ? 1u : 0u);
    return x;
  };
  std::vector<uint64_t> open_w(wu * ng), main_w(wu);
  const bool variant = pb.nmain < pb.nitt;
  for (int w = 0; w < words; ++w) {
    main_w[static_cast<std::size_t>(w)] = byte_ones([&](int j) { return j < pb.nmain; }, w);
    for (std::size_t g = 0; g < ng; ++g)
      open_w[static_cast<std::size_t>(w) + wu * g] =
          byte_ones([&](int j) { return open[static_cast<std::size_t>(j) + ni * g] != 0; }, w);
  }
  constexpr int kBlock = 4096;
  const int count = data.count(), blocks = (count + kBlock - 1) / kBlock;
  std::mutex combine;
  common::run_chunks(blocks, std::min(opt.threads, blocks), [&](common::ChunkPool& pool) {
    std::vector<uint64_t> missed(wu * ng, 0);
    for (int b; (b = pool.next()) >= 0;) {
      for (int e = b * kBlock; e < std::min(count, (b + 1) * kBlock); ++e) {
        const auto g = static_cast<std::size_t>(data.group[static_cast<std::size_t>(e)] - 1);
        const uint64_t* ow = open_w.data() + wu * g;
        uint64_t* mw = missed.data() + wu * g;
        if (variant) {
          scan_one<true>(data, e, pb.nitt, ow, main_w.data(), mw, score_main[static_cast<std::size_t>(e)],
                         score_var[static_cast<std::size_t>(e)]);
        } else {
          scan_one<false>(data, e, pb.nitt, ow, main_w.data(), mw, score_main[static_cast<std::size_t>(e)],
                          score_var[static_cast<std::size_t>(e)]);
        }
      }
    }
    const std::lock_guard<std::mutex> hold(combine);
    for (std::size_t g = 0; g < ng; ++g)
      for (std::size_t j = 0; j < ni; ++j)
        if (missed[j / 8 + wu * g] >> (8 * (j % 8)) & 1u) all_tried[j + ni * g] = 0;
  });
}

void Engine::report_undefined_abilities() {
  const int n = undefined_abilities.exchange(0);
  if (n > 0)
    warn(std::to_string(n) + " EXAMINEE(S): PROVISIONAL ABILITY UNDEFINED, MEAN ITEM LOCATION USED");
}

void Engine::score_omits() {
  for (int j = 0; j < pb.nitt; ++j) {
    float r = -1.0f;
    OMITSC(1, std::span<float>(&r, 1), std::span<const uint8_t>(pb.calibrated).subspan(static_cast<std::size_t>(j), 1),
           std::span<const double>(pb.asym).subspan(static_cast<std::size_t>(j), 1), opt.omit, opt.nalt);
    omitv[static_cast<std::size_t>(j)] = r;
  }
}

namespace {

// LOGPQ, and the tables for the listing at DIA 4 or more.
void rebuild_tables(Engine& en) {
  LOGPQ(en.opt, en.pb);
  if (en.tracing(4)) {
    CycleRecord r;
    r.kind = CycleRecord::Kind::LogTables;
    r.cycle = en.pb.cycle;
    en.notify(r);
  }
}

// The estimates as they stand, to go back to (restore) or to step from.
Estimates estimates(const CalibProblem& pb) { return pb; }
void restore(CalibProblem& pb, const Estimates& e) { static_cast<Estimates&>(pb) = e; }

// What the rounding of a -2 log L of `base` may add when the points of each
// examinee's sums follow the estimates (kSearch.moving_points per examinee
// beside the sums' rounding): the EM cycles' allowance, and the Newton
// cycles' at the answer.
double em_allowance(const Engine& en, double base) {
  return rise_tolerance(base) + kSearch.moving_points * en.pb.data.count();
}

// The one rule of a Newton step from the penalised -2 log L `base` to `now`
// with largest change `change`: taken whole when `now` rises no more than
// the sums' rounding; and the answer when the step changes no parameter by
// more than the criterion and rises no more than the rounding of sums over
// moving point ranges (em_allowance): at the maximum the steps fall below
// the criterion, and what they change in -2 log L is that rounding.
bool step_whole(const Engine& en, double now, double base, double change) {
  if (!std::isfinite(now)) return false;
  if (now <= base + rise_tolerance(base)) return true;
  return change <= en.opt.crit && now <= base + em_allowance(en, base);
}

// The estimates a fraction f of the way from `from` to `to`, with one common
// slope or asymptote for all items as the steps leave them.
void mix_estimates(Engine& en, const std::vector<int>& moment_groups, const Estimates& from, const Estimates& to,
                   double f, const std::vector<double>& item_f = {}, bool weights_on_line = false) {
  CalibProblem& pb = en.pb;
  auto mix = [f](std::vector<double>& v, const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = a[k] + f * (b[k] - a[k]);
  };
  // Item j (its slope, asymptote and slots, one per group) at its own
  // fraction where `item_f` gives one.
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  for (std::size_t j = 0; j < pb.slope.size(); ++j) {
    const double g = j < item_f.size() ? item_f[j] : f;
    pb.slope[j] = from.slope[j] + g * (to.slope[j] - from.slope[j]);
    pb.asym[j] = from.asym[j] + g * (to.asym[j] - from.asym[j]);
    for (std::size_t k = ngu * j; k < ngu * (j + 1); ++k) pb.slots[k] = from.slots[k] + g * (to.slots[k] - from.slots[k]);
  }
  // The groups' points move with the DRIFT terms' centring (engine.h).
  mix(pb.X, from.X, to.X);
  // The groups' histogram weights where the step took them (under DIF
  // with the groups' means where they are held): along their log weights,
  // or, for a share of a Newton step of the weights (`weights_on_line`),
  // along the line of the step's relative changes, which its model takes:
  // along the log weights a weight the step takes to nothing falls by
  // many times its share of the way.
  if (weights_on_line)
    mix(pb.A, from.A, to.A);
  else
    mix_weights(pb.A, from.A, to.A, f, pb.nqpt);
  if (!pb.held_mean.empty() && from.A != to.A) hold_dif_means(pb, en.opt.ref);
  if (from.A != to.A && pb.histograms_estimated) hold_histogram_scale(pb, en.opt.ref);
  pb.common_c = from.common_c + f * (to.common_c - from.common_c);
  if (!moment_groups.empty()) {
    mix(pb.mu, from.mu, to.mu);
    mix(pb.sd, from.sd, to.sd);
    moment_curves(pb, moment_groups);
  }
  if (pb.nparm == 1) std::fill(pb.slope.begin(), pb.slope.end(), pb.slope[0]);
  if (pb.nparm == 3 && en.opt.common)
    for (std::size_t j = 0; j < pb.asym.size(); ++j)
      if (!pb.fixed[j]) pb.asym[j] = pb.common_c;
}

// The one objective of the EM and the Newton cycles: the penalised -2 log L
// of the current estimates from their -2 log L `m2ll`.  An estimate without
// a number leaves its examinees out of the sums, which may look like a lower
// -2 log L: such estimates (items, common asymptote, groups' moments and
// prior weights), or a -2 log L without a number, have no objective (no
// number), which no comparison takes as an improvement.
double newton_objective(Engine& en, double m2ll) {
  if (!estimates_have_numbers(en.pb) || !std::isfinite(m2ll)) return std::nan("");
  return m2ll - 2.0 * newton_log_prior(en.opt, en.pb);
}

// The penalised -2 log L of the current estimates over every point.
double untrimmed_objective(Engine& en) { return newton_objective(en, untrimmed_m2ll(en)); }

// The log prior density of the estimates as they stand, under floating
// priors weighed under the priors re-centred on them (as every cycle
// re-centres them before its pass), the priors' means left as they are.
double recentred_log_prior(Engine& en) {
  CalibProblem& pb = en.pb;
  if (!en.opt.floating || !item_priors_in_force(en.opt, pb)) return newton_log_prior(en.opt, pb);
  const std::vector<double> tmean = pb.tmean, smean = pb.smean, alpha = pb.alpha, beta = pb.beta;
  CycleRecord quiet;
  recentre_priors(en.opt, pb, quiet);
  const double prior = newton_log_prior(en.opt, pb);
  pb.tmean = tmean;
  pb.smean = smean;
  pb.alpha = alpha;
  pb.beta = beta;
  return prior;
}

// Whether prior weights (every group's at every point) are all positive.
bool weights_positive(const std::vector<double>& A) {
  return std::all_of(A.begin(), A.end(), [](double a) { return a > 0.0; });
}

// Whether the current estimates, whose penalised -2 log L is `now`, do not
// rise above estimates whose value is `base`.  The passes take each
// examinee's likelihood over the points where his posterior carries weight,
// and those points follow the estimates: a rise between two such values may
// come from the points alone.  A rise is then looked at like with like, on
// the likelihood over every point of both estimates (`base_all`, worked out
// by `at_base` once when first needed).
//
// Over part of the points an examinee's likelihood is a part of his
// likelihood over all of them, so `base_all` is no more than `base` (up to
// the sums' rounding) when the points of both passes carry weight for the
// same examinees: so when every prior weight at `base` (`base_weights`) is
// positive, the point of an examinee's largest likelihood carrying weight
// in both passes.  A value over every point now above `base` by more than
// twice the rounding allowance is then a rise over every point without the
// pass at `base`.
template <class AtBase>
bool no_rise(Engine& en, double now, double base, std::optional<double>& base_all, AtBase at_base,
             const std::vector<double>& base_weights) {
  if (!std::isfinite(now)) return false;
  if (now <= base + rise_tolerance(base)) return true;
  std::optional<double> now_all;
  if (!base_all && weights_positive(base_weights)) {
    now_all = untrimmed_objective(en);
    if (!std::isfinite(*now_all) || *now_all > base + 2.0 * rise_tolerance(base)) return false;
  }
  if (!base_all) {
    const Estimates here = estimates(en.pb);
    at_base();
    base_all = untrimmed_objective(en);
    restore(en.pb, here);
  }
  if (!now_all) now_all = untrimmed_objective(en);
  return std::isfinite(*now_all) && *now_all <= *base_all + rise_tolerance(*base_all);
}

// The item records follow the estimates of a shortened step.
void records_follow(CalibProblem& pb) {
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  for (ItemRecord& r : pb.records) {
    const auto i = static_cast<std::size_t>(r.item);
    r.slots.assign(pb.slots.begin() + static_cast<std::ptrdiff_t>(ngu * i),
                   pb.slots.begin() + static_cast<std::ptrdiff_t>(ngu * (i + 1)));
    r.slope = pb.slope[i];
    r.asym = pb.asym[i];
  }
}

// The largest change of an item parameter or a group's moment from `from`
// to the estimates as they stand.
double largest_move(const CalibProblem& pb, const Estimates& from) {
  double m = 0.0;
  auto over = [&m](const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) m = std::max(m, std::fabs(a[k] - b[k]));
  };
  over(pb.slope, from.slope);
  over(pb.asym, from.asym);
  over(pb.slots, from.slots);
  over(pb.mu, from.mu);
  over(pb.sd, from.sd);
  return m;
}

// Every parameter's acceleration starts anew from its current value.
void restart_all_acceleration(CalibProblem& pb) {
  for (int j = 0; j < pb.nitt; ++j) restart_acceleration(pb, j);
  for (std::size_t g = 0; g < pb.mu.size(); ++g) {
    pb.acc_mu[g] = {pb.mu[g], pb.mu[g], 0.0};
    pb.acc_sd[g] = {pb.sd[g], pb.sd[g], 0.0};
  }
  restart_weight_acceleration(pb);
}

// The acceleration states of the items and the groups' moments: their
// values `p` are the last M-step's and the last update's, before the
// rescaling to the reference group moves the items, and the moments the
// groups' curves were drawn for (the reference group's S.D. 1, whose
// curve has 0.989 on 41 points).
struct AccelStates {
  std::vector<AccelState> slot, slope, asym, mu, sd;
  explicit AccelStates(const CalibProblem& pb)
      : slot(pb.acc_slot), slope(pb.acc_slope), asym(pb.acc_asym), mu(pb.acc_mu), sd(pb.acc_sd) {}
  void put(CalibProblem& pb) const {
    pb.acc_slot = slot;
    pb.acc_slope = slope;
    pb.acc_asym = asym;
    pb.acc_mu = mu;
    pb.acc_sd = sd;
  }
};

// Every acceleration starts anew from the values its states hold: where
// the groups' curves move, a restart from the current values would count
// the rescaling's move of the items, and the curves' moments on the points,
// as a change at the next cycle (0.002 and 0.011 on 41 points, after every
// pair of the squared extrapolation, which then ran to the cycle limit).
void restart_from_states(CalibProblem& pb) {
  for (auto* v : {&pb.acc_slot, &pb.acc_slope, &pb.acc_asym, &pb.acc_mu, &pb.acc_sd})
    for (AccelState& a : *v) a = {a.p, a.p, 0.0};
  restart_weight_acceleration(pb);
}

// The E-step of an EM cycle (its record held) and the penalised -2 log L it
// gives.
struct EmPoint {
  double m2ll = 0.0, objective = 0.0;
};
EmPoint em_estep(Engine& en) {
  if (!en.approximate) rebuild_tables(en);
  const double m2ll = ESTEP(en, false);
  return {m2ll, newton_objective(en, m2ll)};
}

// The Newton cycles' latent update is kept when it does not raise the
// penalised -2 log L of the step's estimates (`kept`) by more than rounding.
void newton_latent_update(Engine& en, double kept) {
  CalibProblem& pb = en.pb;
  const Estimates before = estimates(pb);
  latent_update(en, LatentKind::Newton);
  std::optional<double> before_all;
  if (!no_rise(en, newton_objective(en, newton_m2ll(en)), kept, before_all, [&] { restore(pb, before); }, before.A))
    restore(pb, before);
}

// A record of the cycles' progress as the problem stands.
CycleRecord progress(const CalibProblem& pb, CycleRecord::Kind kind) {
  CycleRecord r;
  r.kind = kind;
  r.cycle = pb.cycle;
  r.largest_change = pb.largest_change;
  return r;
}

// The start of the cycles: every acceleration from the starting values, no
// standard errors of slopes or asymptotes yet, the groups counted.
void start_cycles(const CalibOptions& opt, CalibProblem& pb) {
  pb.variant_pass = false;
  pb.common_c = pb.asym[0];
  pb.common_c_se = 0.0;
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    for (std::size_t g = 0; g < ngu; ++g) {
      pb.acc_slot[g + ngu * ju].p = pb.slots[g + ngu * ju];
      pb.acc_slot[g + ngu * ju].f = 0.0;
    }
    pb.acc_slope[ju].p = pb.slope[ju];
    pb.acc_slope[ju].f = 0.0;
    pb.acc_asym[ju].p = pb.asym[ju];
    pb.acc_asym[ju].f = 0.0;
    pb.slope_se[ju] = 0.0;
    pb.asym_se[ju] = 0.0;
  }
  for (std::size_t g = 0; g < ngu; ++g) {
    pb.acc_mu[g] = {pb.mu[g], pb.mu[g], 0.0};
    pb.acc_sd[g] = {pb.sd[g], pb.sd[g], 0.0};
  }
  restart_weight_acceleration(pb);
  pb.moment_change = 0.0;
  pb.scale_stays = false;
  pb.scale_pending = false;
  pb.held_mean.clear();
  // Under NORMAL a fixed item keeps one intercept in every group and so
  // places the groups: their means are no matter of expression there.
  if (pb.model == kDif && !(opt.normal_latent && fixed_item_in_step(pb)))
    for (int g = 0; g < pb.ngroup; ++g) pb.held_mean.push_back(common::point_moments(pb.col(pb.A, g), pb.col(pb.X, g)).mean);
  std::fill(pb.group_count.begin(), pb.group_count.end(), 0);
  for (int g : pb.data.group) ++pb.group_count[static_cast<std::size_t>(g - 1)];
  pb.cycle = 0;
  pb.largest_change = 0.0;
  pb.em_counter = 0;
}

// Whether the last step took an extrapolation: some factor of the
// acceleration was in force.  Without one the step is a plain EM step.
bool extrapolating(const CalibOptions& opt, const CalibProblem& pb) {
  if (opt.accel == 0.0) return false;
  for (const auto* v : {&pb.acc_slot, &pb.acc_slope, &pb.acc_asym, &pb.acc_mu, &pb.acc_sd, &pb.acc_weight})
    for (const AccelState& a : *v)
      if (a.f != 0.0) return true;
  return false;
}

// What one EM update of the groups' histograms would do, from the last
// pass's posteriors (pb.P, each group's normalised): the update takes each
// group's weights A to its posterior P.
//  - gain: what it would lower -2 log L by at least.  The likelihood rises
//    by at least the rise of the expected complete-data log likelihood,
//    n_g sum_k P_k ln(P_k / A_k) for a group of n_g examinees.
//  - ratio: the largest factor P_k / A_k by which it would multiply a
//    weight.  At the maximum it is 1 at every point with weight and no
//    more than 1 at a point without; a small weight far from it gains
//    little from its update only because it is small.
// The histogram of group `held` (1-based; -1 none), which holds the scale,
// takes instead the update that keeps its mean and S.D. (scale_update):
// where the slope prior draws the scale, the maximum on the scale has its
// weights apart from the posterior by what holding the scale costs, and an
// update to the posterior would move the scale; the rise of the expected
// complete-data log likelihood, n_g sum_k P_k ln(A'_k / A_k), still bounds
// the likelihood's.  With the scale on all groups together (`held` 0) each
// group takes the update that keeps its own mean and S.D.: it keeps their
// mixture's, and its gain still bounds what an update on the scale gains.
struct HistogramUpdate {
  double gain = 0.0, ratio = 0.0;
};
HistogramUpdate histogram_update(const CalibProblem& pb, const std::vector<double>& A, int held = -1) {
  HistogramUpdate u;
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  std::vector<double> kept;
  for (int g = 0; g < pb.ngroup; ++g) {
    double kl = 0.0;
    const auto post = pb.col(pb.P, g);
    const std::span<const double> prior(A.data() + nq * static_cast<std::size_t>(g), nq);
    std::span<const double> to = post;
    double mu[2];
    if (held == 0 || g == held - 1) {
      scale_update(post, prior, pb.col(pb.X, g), kept, mu);
      to = kept;
    }
    for (std::size_t k = 0; k < post.size(); ++k) {
      if (!(prior[k] > 0.0)) continue;
      u.ratio = std::max(u.ratio, to[k] / prior[k]);
      if (post[k] > 0.0 && to[k] > 0.0) kl += post[k] * std::log(to[k] / prior[k]);
    }
    u.gain += 2.0 * pb.group_count[static_cast<std::size_t>(g)] * kl;
  }
  return u;
}

// What each group's weights keep when they are maximised with the items
// held (weights_maximum): the histogram that sets the scale (or, on the
// scale of all groups, each) its mean and variance, which the cycles hold
// by re-expressing the items; under DIF every group its mean (held_mean),
// and the reference group its variance too, so that no group's points and
// intercepts move with the weights and the priors stay as they are.
// Fixed items hold the scale themselves (held_scale_group): every group's
// weights are free but for their sum, and under DIF, where the fixed
// items' intercepts place the groups (group_means_free), each group but
// the reference keeps its mean on its points, the constraint the run
// holds there, while the reference group's weights are free.
std::vector<WeightsHold> weights_holds(const Engine& en) {
  const CalibProblem& pb = en.pb;
  const int scale = held_scale_group(en.opt, pb);
  const bool dif = !pb.held_mean.empty(), placed = !group_means_free(pb);
  std::vector<WeightsHold> holds(static_cast<std::size_t>(pb.ngroup), WeightsHold::Sum);
  for (int g = 0; g < pb.ngroup; ++g) {
    const bool ref = en.opt.ref < 1 || g == en.opt.ref - 1;
    if (placed)
      holds[static_cast<std::size_t>(g)] = ref ? WeightsHold::Sum : WeightsHold::Mean;
    else if (scale == 0 || scale == g + 1 || (dif && ref))
      holds[static_cast<std::size_t>(g)] = WeightsHold::MeanAndVariance;
    else if (dif)
      holds[static_cast<std::size_t>(g)] = WeightsHold::Mean;
  }
  return holds;
}

// The histograms' weights at their maximum with the items held: `step`
// with the moments the cycles hold kept (weights_holds), which the cycles
// may take as it stands; `gain`, what the weights alone lower -2 log L by
// at most of what is found, where no prior weighs the scale also with every
// weight free (a held scale or a DIF group's mean is a choice of the
// scale's expression: the likelihood of the weights moved freely is that
// of the items and points re-expressed, so that gain too is there to be
// had; not where fixed items place the groups under DIF, whose held means
// are then a constraint of the run's).
struct WeightsFound {
  WeightsMaximum step;
  double gain = 0.0;
};
WeightsFound weights_found(Engine& en) {
  const std::vector<WeightsHold> holds = weights_holds(en);
  std::vector<std::vector<WeightsHold>> sets{holds};
  const bool held = std::any_of(holds.begin(), holds.end(), [](WeightsHold h) { return h != WeightsHold::Sum; });
  if (held && group_means_free(en.pb) && !item_priors_in_force(en.opt, en.pb)) sets.emplace_back(holds.size(), WeightsHold::Sum);
  std::vector<WeightsMaximum> found = weights_maximum(en, sets);
  WeightsFound wf;
  for (const WeightsMaximum& wm : found)
    if (wm.solved) wf.gain = std::max(wf.gain, wm.gain);
  wf.step = std::move(found.front());
  return wf;
}

// Whether the weights at their maximum with the items held (`wf`) lower
// -2 log L by more than converged estimates leave: kSearch.answer_fall
// per examinee (0.01 per 1,000).  The maximisation sums over every point
// and compares its own sums, so no allowance of rounding or of moving
// point ranges joins it.
bool weights_short(const Engine& en, const WeightsFound& wf) {
  return wf.gain > kSearch.answer_fall * en.pb.data.count();
}

// The weights at their maximum with the items held (`wm`) taken as a step,
// where the penalised -2 log L falls: a weight at 0 becomes next to
// nothing (nothing_share of an examinee), so that later steps may
// raise it, and under DIF and a held scale the points follow as after any
// step of the weights (the likelihood stays; the priors are weighed
// again); where fixed items place the groups under DIF the maximum kept
// each group's mean itself, and moving the points would move the fixed
// items' intercepts.  The EM cycles' acceleration of the weights starts
// anew.
bool take_weights_maximum(Engine& en, const WeightsMaximum& wm) {
  CalibProblem& pb = en.pb;
  if (!wm.solved || !(wm.gain > 0.0)) return false;
  const Estimates from = estimates(pb);
  const double before = newton_objective(en, wm.m2ll);
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  for (int g = 0; g < pb.ngroup; ++g) {
    const double nothing = nothing_share / std::max(static_cast<double>(pb.group_count[static_cast<std::size_t>(g)]), 1.0);
    double sum = 0.0;
    for (std::size_t k = nq * static_cast<std::size_t>(g); k < nq * static_cast<std::size_t>(g + 1); ++k)
      sum += pb.A[k] = std::max(wm.A[k], nothing);
    for (std::size_t k = nq * static_cast<std::size_t>(g); k < nq * static_cast<std::size_t>(g + 1); ++k) pb.A[k] /= sum;
  }
  if (!pb.held_mean.empty() && group_means_free(pb)) hold_dif_means(pb, en.opt.ref);
  if (pb.histograms_estimated) hold_histogram_scale(pb, en.opt.ref);
  const double after = newton_objective(en, wm.m2ll - wm.gain);
  if (!(after < before)) {
    restore(pb, from);
    return false;
  }
  restart_weight_acceleration(pb);
  rebuild_tables(en);
  return true;
}

// What the EM cycles carry from one cycle to the next.  A plain EM step is
// always taken when its -2 log L is a number.  An extrapolated step whose
// next E-step finds the penalised -2 log L risen (compared like with like)
// or no number is shortened; when no shortening helps, the cycle goes back
// to the estimates of the last E-step taken and the acceleration starts
// anew from there.  Only a plain step without a number ends the EM cycles
// there.
struct EmTrack {
  std::optional<Estimates> good;       // at the last E-step taken
  std::optional<Estimates> step_from;  // the items before the last M-step
  double last = 0.0;                   // the penalised -2 log L at `good`
  double last_m2ll = 0.0;              // its -2 log L
  bool last_weighed = false;           // `last` weighed under the priors in force
  std::optional<double> last_all;      // the same over every point, once worked out
  bool extrapolated = false;           // the last step took an extrapolation
  // The squared extrapolation's plain point x2, and the objective the
  // extrapolated point must reach to be kept in its place.
  std::optional<Estimates> plain;
  double plain_bar = 0.0;
  std::optional<AccelStates> plain_states;  // x2's, where the groups' curves joined
  // On a reference group's scale: the same cycle without the move to the
  // reference group's posterior (unscaled_curves), its M-step's start, and
  // the objective the moved point must not rise above to be kept; whether
  // the cycle just took it in the moved point's place.
  std::optional<Estimates> unscaled, unscaled_from;
  double unscaled_bar = 0.0;
  bool unscaled_taken = false;
};

// The falls of the last cycles that tell the EM cycles' rate (em_left).
constexpr std::size_t kEmRateFalls = 20;

}  // namespace

// What the EM cycles would still lower the penalised -2 log L by, at the
// rate of their last cycles (`falls`, one a cycle, the last last): the
// falls of the older and the newer half of the last kEmRateFalls cycles,
// S1 and S2; each half to come falls by q = S2 / S1 of the one before, so
// S2 q / (1 - q) is left, without bound (HUGE_VAL) where they do not
// shrink, or where the newer half rose (the cycles swing, or climb away
// from the maximum: on a reference group's scale whose points stay, the
// move to its posterior once did both).  Nothing where the newer half fell
// or rose by no more than the sums' rounding a value (`rounding`), and
// with fewer than four falls; `sum` takes the halves' falls where they
// tell something.  EM steps slow along the latent distributions fall
// little a cycle far from the maximum: a cycle's fall below the allowance says nothing of what is
// left, which the rate of the falls tells (at a rate near 1 many times the
// last fall).
double em_left(const std::vector<double>& falls, double rounding, CalibSummary& sum) {
  const std::size_t n = std::min(falls.size(), kEmRateFalls) / 2 * 2, h = n / 2;
  if (n < 4) return 0.0;
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t k = 0; k < h; ++k) {
    s1 += falls[falls.size() - n + k];
    s2 += falls[falls.size() - h + k];
  }
  const double tell = rounding * static_cast<double>(h);
  if (!(s2 > tell) && !(s2 < -tell)) return 0.0;
  sum.em_rate_cycles = static_cast<int>(h);
  sum.em_falls_before = s1;
  sum.em_falls_recent = s2;
  if (!(s2 > 0.0) || !(s1 > s2)) return HUGE_VAL;
  const double q = s2 / s1;
  return s2 * q / (1.0 - q);
}

namespace {

// Whether the EM cycles with estimated latent distributions and no Newton
// cycles after them, which met the criterion, are still short of the
// maximum: the last cycle lowered the penalised -2 log L by more than the EM
// allowance, or one update of the histograms at its E-step would have, or
// at the rate of the last cycles the cycles would still lower it by more
// (em_left; the change of every parameter below the criterion says nothing
// of how far the EM steps, slow along the latent distributions, are from
// the maximum: a small change a cycle at a rate near 1 leaves many times
// that change).  With fixed items a rescaling of the scale re-expresses
// them and weighs the priors on the new scale, so the cycles' falls
// measure no one objective: there the verdict rests on the weights'
// maximum with the items held where the cycles end, the fixed items as
// they stand (em_weights_gain).
bool em_verdict_applies(const Engine& en, bool emp) {
  return en.opt.newton < 1 && emp && !en.approximate && !en.opt.external_posterior;
}
bool any_fixed_item(const CalibProblem& pb) {
  for (int j = 0; j < pb.nitt; ++j)
    if (pb.calibrated[static_cast<std::size_t>(j)] && pb.fixed[static_cast<std::size_t>(j)]) return true;
  return false;
}
bool em_still_moving(const Engine& en, const CalibSummary& sum, bool emp) {
  if (sum.em != Ended::Converged || !em_verdict_applies(en, emp)) return false;
  const double allowance = em_allowance(en, sum.m2ll);
  const bool falls = !any_fixed_item(en.pb) &&
                     (sum.em_fall > allowance || sum.em_update_gain > allowance || sum.em_left > allowance);
  return falls || sum.em_weights_gain > kSearch.answer_fall * en.pb.data.count();  // 0.01 per 1,000: converged
}

// EM cycles alone that met the criterion with estimated histograms: what
// the weights at their maximum with the items held lower -2 log L by
// (weights_maximum; an EM update of the weights gains a hundredth or less
// of what is left where that maximum has weights at 0), for the verdict
// (em_still_moving).
void em_weights_gain(Engine& en, CalibSummary& sum, bool emp) {
  if (!em_verdict_applies(en, emp) || en.opt.normal_latent) return;
  sum.em_weights_gain = weights_found(en).gain;
}

// Floating priors move after the E-step, and the M-step lowers the
// penalised -2 log L under the priors as they moved: the estimates of the
// last E-step taken are weighed under those priors once before the step is
// compared with them.
void weigh_last_under_priors(Engine& en, EmTrack& tr) {
  if (!en.opt.floating || tr.last_weighed) return;
  tr.last_weighed = true;
  const Estimates here = estimates(en.pb);
  restore(en.pb, *tr.good);
  tr.last = newton_objective(en, tr.last_m2ll);
  restore(en.pb, here);
}

// Whether the E-step `at` of the estimates of the last step is taken.  A
// rise within what the moving points may add (about 1e-5 per examinee) is
// taken as it stands; a larger one is looked at over every point.
bool em_point_taken(Engine& en, EmTrack& tr, const EmPoint& at) {
  if (!std::isfinite(at.objective)) return false;
  if (!tr.extrapolated) return true;
  weigh_last_under_priors(en, tr);
  if (at.objective <= tr.last + em_allowance(en, tr.last)) return true;
  return no_rise(en, at.objective, tr.last, tr.last_all, [&] { restore(en.pb, *tr.good); }, tr.good->A);
}

// The E-step of an EM cycle, the last step shortened or gone back on when
// the E-step does not take it; `stopped` when a plain step has no number.
EmPoint em_cycle_estep(Engine& en, EmTrack& tr, bool& stopped) {
  CalibProblem& pb = en.pb;
  en.hold_records(Engine::Hold::EStep);
  EmPoint at = em_estep(en);
  if (tr.plain) {
    // A squared extrapolation is kept where it falls below the bar (x1's
    // objective); else the cycle takes the plain x2, looked at below as any
    // step.  The per-parameter acceleration starts anew from the point
    // taken: its history would read the jump as a rate.
    if (!(std::isfinite(at.objective) && at.objective <= tr.plain_bar)) {
      restore(pb, *tr.plain);
      if (tr.plain_states) tr.plain_states->put(pb);
      at = em_estep(en);
    }
    if (tr.plain_states)
      restart_from_states(pb);
    else
      restart_all_acceleration(pb);
    tr.plain.reset();
    tr.plain_states.reset();
  }
  tr.unscaled_taken = false;
  if (tr.unscaled) {
    // The move of the items and the curves to the reference group's
    // posterior keeps the likelihood only where the points would move
    // with it; on the reference group's points, which stay, a cycle whose
    // objective rose is looked at without it, and where the cycle without
    // the move ends lower, the scale stays for the rest of the cycles (the
    // cycles then climb the likelihood the Newton cycles maximise; left to
    // a second such cycle, an asymptote's job took two cycles more).
    if (!(std::isfinite(at.objective) && at.objective <= tr.unscaled_bar + rise_tolerance(tr.unscaled_bar))) {
      const Estimates moved = estimates(pb);
      restore(pb, *tr.unscaled);
      const EmPoint still = em_estep(en);
      if (std::isfinite(still.objective) && !(still.objective >= at.objective)) {
        at = still;
        pb.scale_stays = true;
        tr.unscaled_taken = true;
        tr.step_from = std::move(tr.unscaled_from);
        restart_all_acceleration(pb);
      } else {
        restore(pb, moved);
        at = em_estep(en);
      }
    }
    tr.unscaled.reset();
    tr.unscaled_from.reset();
  }
  if (!en.approximate && tr.step_from && !em_point_taken(en, tr, at)) {
    const Estimates to = estimates(pb);
    bool taken = false;
    for (double f = 0.5; f > 0.05 && !taken; f *= 0.5) {
      mix_estimates(en, {}, *tr.step_from, to, f);
      at = em_estep(en);
      taken = em_point_taken(en, tr, at);
    }
    if (!taken) {
      restore(pb, *tr.good);
      at = em_estep(en);
      stopped = !tr.extrapolated;
    }
    restart_all_acceleration(pb);
  }
  en.release_records();
  return at;
}

// Raises the cycle's largest change to `v` where that is more, with where
// it fell (`at`); whether it did.
bool join_largest_change(CalibProblem& pb, double v, ChangeAt at) {
  if (!(v > pb.largest_change)) return false;
  pb.largest_change = v;
  pb.largest_at = at;
  return true;
}

// The largest change of a fixed item's slope or threshold from the values
// `slope` and `slots`.
double fixed_items_change(const CalibProblem& pb, const std::vector<double>& slope, const std::vector<double>& slots) {
  const auto ng = static_cast<std::size_t>(pb.ngroup);
  double largest = 0.0;
  for (std::size_t j = 0; j < static_cast<std::size_t>(pb.nitt); ++j) {
    if (!pb.fixed[j] || !pb.calibrated[j] || slope[j] == 0.0 || pb.slope[j] == 0.0) continue;
    const double b0 = -slots[ng * j] / slope[j], b1 = -pb.slots[ng * j] / pb.slope[j];
    largest = std::max({largest, std::fabs(pb.slope[j] - slope[j]), std::fabs(b1 - b0)});
  }
  return largest;
}

// Approximate E-steps take each examinee's posterior from his number right
// and the mean item location, not from his likelihood: histograms estimated
// from them cycle after cycle gather their weight on a few points, which
// the rescaling of the scale then stretches or shrinks, and no later exact
// update brings back weights that small.  The approximate cycles therefore
// hold estimated histograms where they start; once they have converged, or
// have taken half of the cycles, the E-steps turn exact (the engine's
// `approximate` turns false) and estimate the histograms as the
// exact path does, within the same cycle limit; the Newton cycles then hold
// them as on the exact path.
//
// So too with fixed items under estimated normal curves (`any_fixed`): each
// latent update rescales the scale to the posterior of the reference group
// (or of all groups), and the rescaling re-expresses the fixed items, which
// no M-step estimates.  The approximate posteriors carry none of the fixed
// items' likelihood: their spread is the approximation's, so every update
// moved the fixed items by the approximation's bias, cycle after cycle, in
// changes that shrink as the free items follow (on a generated job of two
// groups under NORmal the fixed items' slopes shrank to 1 / 2.4 of their
// values over 68 cycles).  Unlike a move of every item and of the groups'
// curves together, that move changes the likelihood, and no Newton step
// moves it back (the Newton cycles hold the fixed items where they stand):
// they converged 0.5 per examinee above the maximum.
bool latent_waits(const Engine& en, bool emp, bool any_fixed) {
  return en.approximate && emp && (!en.opt.normal_latent || any_fixed) && !en.opt.external_posterior;
}

// Approximate E-steps form no likelihood, and nothing in them tells when
// their cycles move away from the maximum: their fixed point is their
// approximation's, and on the way to it a slope may run off (an easy test
// gives the common slope of a 1PL little to hold it), leaving the Newton
// cycles at another maximum.  So where a cycle's largest change
// grew, or a slope is no longer positive, the exact penalised -2 log L of
// the estimates is worked out (one pass of the likelihood alone), and the
// best estimates it has seen are kept; when it rises past the best by more
// than the EM allowance while a cycle changes the estimates by more than
// the first cycle did, or a slope has left its range, the cycles go on
// with exact E-steps from the best estimates.  Approximate cycles that
// settle, at their approximation's fixed point, look now and then and
// change nothing: the Newton cycles take them to the maximum.
class ApproximateWatch {
 public:
  explicit ApproximateWatch(const Engine& en) : on_(en.approximate && !en.opt.external_posterior) {}
  // At the start of cycle c (the estimates of cycle c - 1's M-step):
  // whether the cycles have moved away; the best estimates are then back.
  bool moved_away(Engine& en, int c) {
    CalibProblem& pb = en.pb;
    if (!on_ || !en.approximate) return false;
    const double change = pb.largest_change;
    if (c == 2) first_change_ = change;
    const bool grew = c == 2 || change > last_change_;
    last_change_ = change;
    const bool out = !slopes_positive(pb);
    if (c < 2 || (!grew && !out)) return false;
    const double now = newton_objective(en, newton_m2ll(en));
    if (best_ && !out && std::isfinite(now)) {
      const Estimates here = estimates(pb);
      restore(pb, *best_);
      best_objective_ = newton_objective(en, best_m2ll_);  // under the priors as they are now
      restore(pb, here);
    }
    if (!out && std::isfinite(now) && (!best_ || now < best_objective_)) {
      best_ = estimates(pb);
      best_objective_ = now;
      best_m2ll_ = now + 2.0 * newton_log_prior(en.opt, pb);
      best_cycle_ = c - 1;
      return false;
    }
    // Away: a slope out of its range, or the likelihood risen past its best
    // while the cycles change the estimates by more than the first cycle
    // did from the starting values (cycles that settle at the fixed point of
    // their approximation, away from the maximum as it may be, are left to
    // the Newton cycles).
    if (!best_ || (!out && (now <= best_objective_ + em_allowance(en, best_objective_) || !(change > first_change_))))
      return false;
    rise_ = std::isfinite(now) ? now - best_objective_ : std::nan("");
    restore(pb, *best_);
    return true;
  }
  // The listing's note of the turn.
  CycleRecord note(const CalibProblem& pb) const {
    CycleRecord r = progress(pb, CycleRecord::Kind::ApproximateRunOff);
    r.ints = {best_cycle_};
    r.m2ll = rise_;
    r.has_m2ll = std::isfinite(rise_);
    r.has_prior = best_m2ll_ != best_objective_;  // the rise is the penalised -2 log L's
    return r;
  }

 private:
  static bool slopes_positive(const CalibProblem& pb) {
    for (int j = 0; j < pb.nmain; ++j)
      if (pb.calibrated[static_cast<std::size_t>(j)] && !(pb.slope[static_cast<std::size_t>(j)] > 0.0)) return false;
    return true;
  }
  bool on_;
  std::optional<Estimates> best_;
  double best_objective_ = 0.0, best_m2ll_ = 0.0, rise_ = 0.0;
  int best_cycle_ = 0;
  double last_change_ = 0.0, first_change_ = 0.0;  // the last cycle's and the first's largest change
};

// The squared extrapolation of the EM cycles (SQUAREM): two EM cycles
// x0 -> x1 -> x2 give r = x1 - x0 and v = x2 - 2 x1 + x0 over the items'
// parameters; the point x0 - 2 a r + a^2 v, a = -|r| / |v| (no more than
// -1; -1 gives x2), goes on in place of x2 where it stays in the M-step's
// ranges (every slope above half of x2's, asymptotes in [0, 0.5)) and no
// slope halved in the plain steps (the M-step's limit: the map is not
// smooth there; a nearly flat item's slope crossing 0 did so).  The
// next E-step keeps it only where its penalised -2 log L falls below x1's
// (under floating priors x1's weighed under the priors as they stand),
// else the cycle takes x2 (em_cycle_estep).  |a| tells about how far the
// plain steps are from their fixed point (1 / (1 - q) of a step, q the EM
// rate), so a cycle's largest change counts |a| times against the
// criterion.  Only where the cycles are one fixed EM map of the items, or
// of the items and several groups' normal curves: given latent
// distributions of one group or several (under DIF too), or several groups
// under NORmal, priors fixed or floating (the floating priors follow the
// items), no fixed items, exact E-steps, the model's default ACCel (0.5
// under DIF) and no common asymptote (whose M-step sets every item's).  On
// the bench job (bench/run_kvq2_cycles.sh) the EM cycles fell from 30 (the
// limit) to 18 and ended 0.57 lower, by the maximum.
//
// Under NORmal each group's curve is a point of the map beside the items:
// its mean and S.D. (those it is drawn with on the points) join r and v, a
// curve's S.D. stays above half of x2's, and the curves are drawn again at
// the point, which the E-step then weighs whole.  A pair starts at the
// E-step before the latent update (x0 the curves that E-step took).  Over
// the calibration grid's eleven settings of the examples, the generated
// jobs and generated jobs of two to four groups under NORmal (2PL, 1PL,
// 3PL), 69 of 286 runs ended in fewer cycles (the NORmal jobs' EM cycles
// 956 where 1,196), none in more, at the same maxima.
//
// Two kinds stay out, where it did not help:
//  - Estimated histograms: taken into the extrapolation (the points as the
//    items, the weights along their logarithms) the EM cycles met the
//    criterion in half the cycles, but one pair's |a| along the
//    histograms' slow directions is no measure of what is left (EM cycles
//    alone stopped up to 1.5 higher), and the Newton cycles after them
//    ended at other maxima of the items and histograms, on generated jobs
//    of two to four groups, DIF and DRIFT, up to 0.095 higher.
//  - DRIFT: at the same maximum, but in more cycles than the plain ones on
//    four of six generated jobs of three groups (24 against 18 at most).
//    Under NORmal no pair there stands on the same points (the centring of
//    the drift terms moves each group's points every cycle), and the
//    default ACCel is DIF's 0.5; with each group's shift of its points and
//    the drift terms joining r and v, five generated DRIFT jobs over the
//    calibration grid ended at the same maxima, in fewer cycles on some
//    (31 to 13 cycles, 24% fewer instructions, on a 1PL job of two
//    occasions) and more on others (up to 12 more on 41 points; the refused
//    pairs' second E-steps cost 4% to 26% more instructions where the
//    cycles were as many or more).
//
// Whether the EM cycles move several groups' normal curves (NORmal) on the
// scale of the first group or of all groups: their curves' parameters then
// join the squared extrapolation.  With a later reference group the plain
// cycles themselves are no ascent to the maximum (generated jobs of 2 x 800
// and 3 x 800: -2 log L rose by 0.09 on the way to a fixed point 0.13 above
// the maximum over the items and the curves; three groups swung between
// 37,118.8 and 37,129.5 to the cycle limit), and an extrapolation, kept
// only where the objective falls, was refused at every pair: it stays out.
bool normal_groups_move(const Engine& en, bool emp) {
  return emp && en.opt.normal_latent && en.pb.ngroup > 1;
}

bool squared_extrapolation_on(const Engine& en, bool emp, bool any_fixed) {
  const CalibOptions& opt = en.opt;
  const double default_accel = en.pb.model == kDif ? 0.5 : 1.0;
  return opt.squared && (!emp || normal_groups_move(en, emp)) && !(opt.empirical && !opt.normal_latent) &&
         !any_fixed && !en.approximate && opt.accel == default_accel && !opt.external_posterior &&
         !(opt.common && en.pb.nparm == 3) && en.pb.model != kDrift;
}

// Puts the squared extrapolation from x0, x1 and the problem's x2 in the
// problem, with |a| in `factor`; false (the problem left at x2) where a is
// -1 or the point leaves the M-step's ranges.
bool squared_extrapolation(CalibProblem& pb, const Estimates& x0, const Estimates& x1, bool curves, double& factor) {
  // Every parameter's r and v, handed to `take` with its place in `to`:
  // the items', and where the groups' normal curves move, each curve's
  // mean and S.D. (the parameters it is drawn with on the points).
  Estimates to = estimates(pb);
  if (curves) {
    // The curves stand on the same points, drawn alike, in the three.
    for (const Estimates* e : {&x0, &x1})
      if (e->X != pb.X || e->curve_drawn != pb.curve_drawn || e->curve_corrected != pb.curve_corrected) return false;
    for (std::uint8_t d : pb.curve_drawn)
      if (!d) return false;
  }
  // Without DIF an item's one intercept is its first slot; the others take
  // no part (the rescaling to the reference group moves them, unused, cycle
  // after cycle, which read as a step that never shrinks).
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  auto in_use = [&](const std::vector<double>* v, std::size_t k) {
    return v != &to.slots || pb.model == kDif || k % ngu == 0;
  };
  auto each = [&](auto take) {
    for (auto [v0, v1, v2, out] : {std::tuple{&x0.slope, &x1.slope, &pb.slope, &to.slope},
                                   std::tuple{&x0.asym, &x1.asym, &pb.asym, &to.asym},
                                   std::tuple{&x0.slots, &x1.slots, &pb.slots, &to.slots},
                                   std::tuple{&x0.curve_mu, &x1.curve_mu, &pb.curve_mu, &to.curve_mu},
                                   std::tuple{&x0.curve_sd, &x1.curve_sd, &pb.curve_sd, &to.curve_sd}}) {
      if (!curves && out == &to.curve_mu) break;
      for (std::size_t k = 0; k < out->size(); ++k)
        if (in_use(out, k)) take((*v1)[k] - (*v0)[k], (*v2)[k] - 2.0 * (*v1)[k] + (*v0)[k], (*v0)[k], (*out)[k]);
    }
  };
  double rr = 0.0, vv = 0.0;
  each([&](double r, double v, double, double&) {
    rr += r * r;
    vv += v * v;
  });
  if (!(vv > 0.0) || !(rr > 0.0)) return false;
  // A slope that halved in either plain step met the M-step's limit.
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    if (pb.calibrated[ju] && (!(x1.slope[ju] > kHalfWayToBound * x0.slope[ju]) ||
                              !(pb.slope[ju] > kHalfWayToBound * x1.slope[ju])))
      return false;
  }
  const double a = std::min(-1.0, -std::sqrt(rr / vv));
  factor = -a;
  if (a == -1.0) return false;
  each([a](double r, double v, double p0, double& out) { out = p0 - 2.0 * a * r + a * a * v; });
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    if (!pb.calibrated[ju]) continue;
    if (!std::isfinite(to.slope[ju]) || !(to.slope[ju] > kHalfWayToBound * pb.slope[ju])) return false;
    if (pb.nparm == 3 && !(to.asym[ju] >= 0.0 && to.asym[ju] < kSearch.asymptote_bound)) return false;
  }
  for (double v : to.slots)
    if (!std::isfinite(v)) return false;
  // A curve's S.D., as a slope, stays above half of x2's.
  if (curves)
    for (std::size_t g = 0; g < to.curve_sd.size(); ++g)
      if (!std::isfinite(to.curve_mu[g]) || !std::isfinite(to.curve_sd[g]) || !(to.curve_sd[g] > kHalfWayToBound * pb.curve_sd[g]))
        return false;
  if (curves) {
    // Each state's value moves with its parameter: it stays on the scale
    // before the last rescaling.
    auto shift = [](std::vector<AccelState>& st, const std::vector<double>& now, const std::vector<double>& to) {
      for (std::size_t k = 0; k < st.size(); ++k) st[k].p += to[k] - now[k];
    };
    shift(pb.acc_slot, pb.slots, to.slots);
    shift(pb.acc_slope, pb.slope, to.slope);
    shift(pb.acc_asym, pb.asym, to.asym);
  }
  pb.slope = to.slope;
  pb.asym = to.asym;
  pb.slots = to.slots;
  if (curves) {
    // Each curve drawn with its parameters; the groups' means and S.D.s are
    // its moments on the points, as after a latent update, and the moments
    // the next update starts from move by as much.
    const std::vector<double> mu2 = pb.mu, sd2 = pb.sd;
    pb.mu = to.curve_mu;
    pb.sd = to.curve_sd;
    moment_curves(pb, std::vector<int>(pb.mu.size(), 0));
    for (int g = 0; g < pb.ngroup; ++g) {
      const auto gu = static_cast<std::size_t>(g);
      QMOMNT(pb.mu[gu], pb.sd[gu], pb.col(pb.A, g), pb.col(pb.X, g), {}, true);
      pb.acc_mu[gu].p += pb.mu[gu] - mu2[gu];
      pb.acc_sd[gu].p += pb.sd[gu] - sd2[gu];
    }
  }
  return true;
}

// The EM cycles; `emp` turns false once the latent distributions stop
// moving with the items.
void run_em_cycles(Engine& en, CalibSummary& sum, bool& emp) {
  CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  using Kind = CycleRecord::Kind;
  en.notify(progress(pb, Kind::EmBegin));
  sum.em = Ended::CycleLimit;
  EmTrack tr;
  const bool any_fixed = std::any_of(pb.fixed.begin(), pb.fixed.end(), [](std::uint8_t f) { return f != 0; });
  bool waiting = latent_waits(en, emp, any_fixed), approximate_converged = false;
  std::vector<double> cycle_slope, cycle_slots;  // the fixed items at a cycle's start
  const int approximate_share = opt.cycles / 2;
  ApproximateWatch watch(en);
  std::vector<double> falls;  // what each exact cycle lowered the objective by
  // The squared extrapolation's x0 and x1, and |a| of its last pair.
  std::optional<Estimates> sq0, sq1;
  bool sq0_curves = false;  // the groups' curves are in the pair
  double sq_factor = 1.0;
  for (int c = 1; c <= opt.cycles; ++c) {
    if (watch.moved_away(en, c)) {
      waiting = false;
      en.approximate = false;
      restart_all_acceleration(pb);
      en.notify(watch.note(pb));
    }
    if (waiting && (approximate_converged || c > approximate_share)) {
      waiting = false;
      en.approximate = false;
      restart_all_acceleration(pb);
      CycleRecord r = progress(pb, Kind::ExactFollows);
      r.converged = approximate_converged;
      en.notify(r);
    }
    en.notify(progress(pb, Kind::CycleStart));
    pb.cycle = c;
    pb.em_counter = c;
    pb.converged = true;
    bool stopped = false;
    const EmPoint at = em_cycle_estep(en, tr, stopped);
    if (tr.unscaled_taken) {
      // A pair of the squared extrapolation begun on the moved scale.
      sq0.reset();
      sq1.reset();
    }
    if (!en.approximate) {
      sum.m2ll = at.m2ll;
      sum.em_prior = at.objective != at.m2ll;
    }
    if (stopped) {
      sum.em = Ended::NoImprovement;
      en.notify(progress(pb, Kind::EmStopped));
      break;
    }
    // What the last cycle lowered the penalised -2 log L by (the E-steps'
    // values; none before the second E-step).
    sum.em_fall = c > 1 && std::isfinite(tr.last) ? tr.last - at.objective : 0.0;
    if (c > 1 && !en.approximate) falls.push_back(sum.em_fall);
    tr.last = at.objective;
    tr.last_m2ll = at.m2ll;
    tr.last_weighed = false;
    tr.last_all.reset();
    if (!en.approximate) tr.good = estimates(pb);
    if (c > opt.lim) emp = false;
    tr.extrapolated = extrapolating(opt, pb);
    if (any_fixed) {
      cycle_slope = pb.slope;
      cycle_slots = pb.slots;
    }
    // x0 of a pair is the point of this E-step (the items and the groups'
    // curves it took); the groups' curves join where they move, and a pair
    // begun with the other kind starts anew.
    const bool squared = squared_extrapolation_on(en, emp, any_fixed);
    const bool sq_curves = squared && normal_groups_move(en, emp);
    if (sq0 && sq_curves != sq0_curves) {
      sq0.reset();
      sq1.reset();
    }
    if (squared && !sq0) {
      sq0 = estimates(pb);
      sq0_curves = sq_curves;
    }
    if (emp && !waiting) {
      // What this update of the histograms gains at least, from the
      // E-step's posteriors (the groups' means free: histogram_update).
      sum.em_update_gain = !opt.normal_latent && group_means_free(pb) ? histogram_update(pb, pb.A).gain : 0.0;
      latent_update(en, LatentKind::Em);
    }
    if (opt.floating && c >= 2) UPDPRI(en);
    if (!en.approximate) tr.step_from = estimates(pb);
    const bool move = pb.scale_pending;
    const double sm = pb.scale_mean, ss = pb.scale_sd;
    MSTEP(en);
    std::optional<Estimates> unscaled;
    if (move && !en.approximate && c < opt.cycles) {
      const Estimates at_mstep = estimates(pb);
      if (unscaled_curves(pb, opt.ref - 1)) {
        unscaled = estimates(pb);
        tr.unscaled_from = tr.step_from;
        restore(pb, at_mstep);
      }
    }
    move_items_to_scale(en);
    if (move && tr.step_from) {
      // A shortened step goes from the items before the M-step on the
      // scale the groups' moments took.
      Estimates& f = *tr.step_from;
      move_to_scale(pb, sm, ss, f.slope, f.slope_se, f.slots, f.slots_se);
    }
    // One of the groups' moments (no place named).
    if (emp && opt.normal_latent && pb.ngroup > 1 && join_largest_change(pb, pb.moment_change, {}))
      pb.converged = pb.largest_change <= opt.crit;
    // The rescaling of the latent scale moves fixed items too (their note,
    // FixedMoved): while it moves one by more than the criterion, the scale
    // and the latent distributions have not settled, whatever the M-step
    // changed.
    if (any_fixed && join_largest_change(pb, fixed_items_change(pb, cycle_slope, cycle_slots),
                                         {ChangeAt::Kind::FixedItem, -1, 0}))
      pb.converged = pb.largest_change <= opt.crit;
    if (squared && pb.converged && pb.largest_change * sq_factor > opt.crit) pb.converged = false;
    if (unscaled && !pb.converged) {
      unscaled->largest_change = pb.largest_change;
      unscaled->largest_at = pb.largest_at;
      tr.unscaled = std::move(unscaled);
      tr.unscaled_bar = tr.last;
    } else {
      tr.unscaled_from.reset();
    }
    if (squared && !pb.converged && c < opt.cycles) {
      if (!sq1) {
        sq1 = estimates(pb);
      } else {
        // The next E-step keeps the point only where it falls below the
        // last E-step's objective (x1's; under floating priors weighed
        // under the priors as they now stand), else it takes the plain x2.
        Estimates x2 = estimates(pb);
        double bar = tr.last;
        if (opt.floating) {
          restore(pb, *sq1);
          bar = newton_objective(en, tr.last_m2ll);
          restore(pb, x2);
        }
        const AccelStates at_x2(pb);
        if (squared_extrapolation(pb, *sq0, *sq1, sq_curves, sq_factor)) {
          tr.plain = std::move(x2);
          tr.plain_bar = bar;
          if (sq_curves) tr.plain_states = at_x2;
        }
        sq0.reset();
        sq1.reset();
      }
    } else {
      sq0.reset();
      sq1.reset();
    }
    en.notify(progress(pb, Kind::EmCycle));
    sum.em_cycles = c;
    if (pb.converged && waiting) {
      approximate_converged = true;
    } else if (pb.converged) {
      sum.em = Ended::Converged;
      em_weights_gain(en, sum, emp);
      break;
    }
  }
  if (sum.em == Ended::CycleLimit) pb.em_counter = opt.cycles + 1;
  sum.em_left = em_left(falls, rise_tolerance(sum.m2ll), sum);
}

// The approximate E-steps take each examinee's posterior from a normal
// approximation, not from his likelihood: their fixed point is not the
// maximum, and only Newton cycles that converge take the estimates there.
// The listing says so when they did not (`newton`) or there were none.
bool approximate_end(const Engine& en) {
  return en.approximate && en.opt.cycles >= 1 && !en.opt.external_posterior;
}
void approximate_short(Engine& en, bool newton) {
  if (!approximate_end(en)) return;
  CycleRecord r = progress(en.pb, CycleRecord::Kind::ApproximateShort);
  r.newton = newton;
  en.notify(r);
}

// Whether the Newton cycles take no latent update of the groups' estimated
// histograms between their steps (the steps hold them, or near the answer
// step their weights with the items).  A histogram update between Newton
// steps is one EM step of the weights: it moves the items' target every
// cycle, and the Newton changes then shrink at the weights' slow EM rate,
// or not at all.  Approximate E-steps leave histograms of approximate
// posteriors, which only the exact updates of the Newton cycles correct.
bool histograms_held(const Engine& en) { return !en.opt.normal_latent && !en.approximate && en.opt.cycles >= 1; }

// Whether the groups' estimated histograms are short of settling: one
// update of them would lower -2 log L by more than the EM allowance (of a
// -2 log L of `base`), or would raise some weight by more than
// kSearch.most_weight_ratio, so the estimates, at the maximum given the histograms,
// are not at the maximum.  Under DIF, where the groups' means are held, an
// update's move of a mean is no gain of its own: the likelihood does not
// tell a group's mean from its intercepts (hold_dif_means), so the bound
// holds there too; but where a fixed item places the groups the held means
// are a constraint that an update does not keep: never.
bool histograms_unsettled(const Engine& en, double base, const std::vector<double>& A) {
  if (!group_means_free(en.pb)) return false;
  const HistogramUpdate u = histogram_update(en.pb, A, held_scale_group(en.opt, en.pb));
  return u.gain > em_allowance(en, base) || u.ratio > kSearch.most_weight_ratio;
}

// The histogram whose update keeps its mean and S.D. where the notes
// measure one update's fall (histogram_update_fall): the one that holds the
// scale where a prior weighs the items on it; else none.  Without item
// priors an update that moves the scale, with the items and points then
// re-expressed on it as an EM cycle does, keeps the likelihood it reached:
// its whole fall is there to be had (as weights_found takes the weights'
// maximum with every weight free).
int update_fall_hold(const Engine& en) {
  return item_priors_in_force(en.opt, en.pb) ? held_scale_group(en.opt, en.pb) : -1;
}

// After Newton cycles that held the estimated histograms and did not
// converge: the listing says when an update of them would still lower
// -2 log L by more than the sums' rounding, with that update's fall
// measured at the estimates the cycles end with (histogram_update_fall:
// the bound that the posteriors give, histogram_update, was 8 to 20 times
// below it; the updates settle slowly, and what is left may be a hundred
// times that), and always when the cycles' verdict
// found them unsettled (histograms_unsettled, final_pass) or, with
// `point_gain` what moving weight to one point would gain after cycles
// that stepped the histograms (best_point_move), short of a point.
void note_histograms_move(Engine& en, const CalibSummary& sum, bool stepped, double point_gain) {
  // Converged cycles found one update's gain within the allowance
  // (newton_verdict): a note that the histograms have not settled would
  // gainsay the verdict.
  if (!group_means_free(en.pb) || sum.newton == Ended::Converged) return;
  HistogramUpdate u = histogram_update(en.pb, en.pb.A, held_scale_group(en.opt, en.pb));
  const int hold = update_fall_hold(en);
  const UpdateFall measured = histogram_update_fall(en, hold);
  if (measured.measured) u = {measured.fall, measured.ratio};
  // Cycles that stepped the histograms and ran out while moving weight to
  // one point gained beyond the allowance (at their last pass, before its
  // step: the note's figure stays the update's at the end, a bound that
  // holds there).
  const bool point_short = sum.newton != Ended::Converged && point_gain > em_allowance(en, sum.m2ll);
  // A weight that the update would raise by more than kSearch.most_weight_ratio:
  // the note gives the factor.
  const bool raised = u.ratio > kSearch.most_weight_ratio;
  if (sum.newton != Ended::HistogramsUnsettled && !(u.gain > rise_tolerance(0.0)) && !raised && !point_short) return;
  CycleRecord rec = progress(en.pb, CycleRecord::Kind::HistogramsMove);
  rec.m2ll = u.gain;
  rec.has_m2ll = measured.measured;
  if (measured.measured && hold >= 0) rec.ints = {1};
  rec.newton = stepped;
  rec.largest_change = raised ? u.ratio : 0.0;
  rec.point_gain = point_short ? point_gain : 0.0;
  en.notify(rec);
}

// A pass of the Newton cycles (NWTSTP).  One whose outcome a waiting check
// may yet discard (`check_waits`) ends with nothing on an information
// matrix without an inverse; any other stops the phase there.  Outside the
// final pass `step` receives the step's own values.
std::optional<double> newton_pass(Engine& en, NewtonState& ns, bool final_pass, bool check_waits,
                                  NewtonStep* step = nullptr) {
  if (check_waits) return NWTSTP_unless_singular(en, ns, final_pass, step);
  return NWTSTP(en, ns, final_pass, step);
}

// The pass of a Newton cycle at the current estimates (`from`) and the step
// it gives (the estimates move to the step's).
struct NewtonStepTaken {
  Estimates from;
  NewtonStep step;           // the step's own values: its cut, its promise, the histograms' resolve
  double base = 0.0;         // the penalised -2 log L at `from`
  double objective = 0.0;    // the same, no number when an estimate or it has none
  double proposed = 0.0;     // the step's largest change
  bool every_point = false;  // whether the pass took every point of each examinee's group
};

// The pass and step of a Newton cycle; nothing when the pass ended on a
// matrix without an inverse (newton_pass).
std::optional<NewtonStepTaken> newton_step(Engine& en, NewtonState& ns, CalibSummary& sum, bool check_waits) {
  CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  if (opt.floating) UPDPRI(en);
  CycleRecord start = progress(pb, CycleRecord::Kind::CycleStart);
  start.newton = true;
  en.notify(start);
  rebuild_tables(en);
  NewtonStepTaken st;
  st.from = estimates(pb);
  const bool numbers = estimates_have_numbers(pb);
  const double prior = newton_log_prior(opt, pb);
  const std::optional<double> m2ll = newton_pass(en, ns, false, check_waits, &st.step);
  if (!m2ll) return std::nullopt;
  sum.m2ll = *m2ll;
  st.base = sum.m2ll - 2.0 * prior;
  st.objective = numbers && std::isfinite(sum.m2ll) ? st.base : std::nan("");
  st.proposed = pb.largest_change;
  st.every_point = en.all_points();
  return st;
}

// How a step search ended: the step taken whole, taken shortened, or
// refused (the estimates back where the step started).
enum class SearchEnd { Whole, Shortened, Refused };
struct SearchResult {
  SearchEnd end = SearchEnd::Refused;
  double kept = 0.0;    // the penalised -2 log L of the estimates kept
  double radius = 1.0;  // with the weights: the radius of the trial taken, or of the last one tried
  double ratio = 1.0;   // with the weights: of a whole step, what it gained over what it promised
};

// The trust region's radius after a trial of scaled length `length` that
// fell by `actual` where its model foresaw `predicted`, `boundary` when the
// radius shortened it: from their ratio alone, a quarter of the trial's
// length where it gained less than kSearch.trust.poor_ratio of its promise
// (refused trials too), twice the radius where it gained more than
// kSearch.trust.good_ratio on the boundary, else as it was.  A fall within the
// sums' rounding of `base` tells nothing of the model (near the answer
// every fall is that small): the radius stays.
void follow_ratio(NewtonState& ns, double length, double actual, double predicted, bool boundary, double base) {
  if (!(std::fabs(actual) > rise_tolerance(base)) && std::isfinite(actual)) return;
  const double ratio = predicted > 0.0 && std::isfinite(actual) ? actual / predicted : 0.0;
  if (ratio < kSearch.trust.poor_ratio)
    ns.radius = length / kSearch.trust.radius_cut;
  else if (ratio > kSearch.trust.good_ratio && boundary)
    ns.radius *= kSearch.trust.radius_growth;
}

// The step search of a Newton cycle whose step took the histograms'
// weights: the whole step where the rule of a step takes it (step_whole,
// or no_rise), else the step solved again from the same pass at the
// radius cut by kSearch.trust.radius_cut each trial (a quarter: four times
// the weights' damping, as a refused trial of the items goes on at a
// quarter of its length: a damping doubled moves the weights' step less
// than a share halved moves the items'), taken where it rises over no point (no_rise), down to the
// damping kSearch.most_damping.  The weights' radius then follows the
// ratio (update_radius).
SearchResult search_weights_step(Engine& en, const NewtonStepTaken& st) {
  CalibProblem& pb = en.pb;
  std::optional<double> base_all;
  auto at_from = [&] { restore(pb, st.from); };
  SearchResult res;
  res.radius = st.step.radius;
  res.kept = newton_objective(en, newton_m2ll(en));
  if (step_whole(en, res.kept, st.base, pb.largest_change) ||
      no_rise(en, res.kept, st.base, base_all, at_from, st.from.A)) {
    res.end = SearchEnd::Whole;
    if (st.step.gain > 0.0) res.ratio = (st.base - res.kept) / st.step.gain;
    return res;
  }
  for (;;) {
    res.radius /= kSearch.trust.radius_cut;
    if (weight_damping(res.radius) > kSearch.most_damping) break;
    restore(pb, st.from);
    if (!take_weights_step(en, *st.step.resolve, res.radius)) continue;
    res.kept = newton_objective(en, newton_m2ll(en));
    if (no_rise(en, res.kept, st.base, base_all, at_from, st.from.A)) {
      res.end = SearchEnd::Shortened;
      records_follow(pb);
      return res;
    }
  }
  restore(pb, st.from);
  res.end = SearchEnd::Refused;
  return res;
}

// The trials of the trust region over the step `st` from st.from to `to`,
// the first at `share` of it (1: the step itself): one trust region over
// every parameter the step moves (NewtonState::radius, carried from cycle
// to cycle, in the scaled norm of StepModel).  A trial is the step where its
// scaled length is within the radius, else the share of it that reaches the
// radius: each item moves
// that share of its own change before its bounds cut it, or as far as its
// bounds let it.  A trial is taken where it fell by more than
// kSearch.trust.accept_ratio of what its model foresaw on the change it
// made (StepModel::fall, after every bound and limit), or where the whole step
// rose no more than the sums' rounding (step_whole: at the answer also
// the allowance of moving point ranges; no_rise: a rise looked at over
// every point), within which the ratio means nothing.  After each trial
// the radius follows the ratio (follow_ratio).  A shortened trial is
// tried only where its own model foresees a fall beyond the sums'
// rounding, the rule it is taken by: a refused trial, or one whose model
// foresees none (uneven limits turn a long trial off the step's
// direction), gives way to the next share a quarter as long whose model
// does, until no shorter one does (StepModel::falling_share).  The
// estimates, their largest change and records follow the trial taken;
// when none is taken they go back to the step's start.  A share of a step
// of the histograms' weights moves them along the line of the step's
// relative changes, on which its model foresees the fall.
SearchResult trust_trials(Engine& en, NewtonState& ns, const NewtonStepTaken& st, const Estimates& to, double share) {
  CalibProblem& pb = en.pb;
  std::optional<double> base_all;
  auto at_from = [&] { restore(pb, st.from); };
  const StepModel& m = st.step.model;
  const std::vector<double>& cut = st.step.cut;
  const double rounding = rise_tolerance(st.base);
  SearchResult res;
  while (share > 0.0) {
    const bool whole = share == 1.0;
    const std::vector<double> item_f = StepModel::item_shares(cut, share);
    if (!whole) mix_estimates(en, ns.moment_groups, st.from, to, share, item_f, st.step.weights());
    // The model's fall on the change the trial makes.
    const double predicted = m.fall(share, item_f), length = share * m.length;
    res.kept = newton_objective(en, newton_m2ll(en));
    const double change = whole ? pb.largest_change : largest_move(pb, st.from);
    // A trial's fall over the points of the pass that proposed the step:
    // passes over the points of the posteriors alone are far from the
    // answer (near it they take every point, watch_points), where what the
    // points beyond them add is small beside the fall the ratio asks for
    // (a whole step over a rise is looked at over every point, no_rise).
    const double actual = st.base - res.kept;
    const bool taken =
        std::isfinite(res.kept) && std::isfinite(actual) &&
        ((predicted > 0.0 && actual > kSearch.trust.accept_ratio * predicted) ||
         (whole && (step_whole(en, res.kept, st.base, change) ||
                    no_rise(en, res.kept, st.base, base_all, at_from, st.from.A))));
    follow_ratio(ns, length, actual, predicted, !whole, st.base);
    if (taken) {
      res.end = whole ? SearchEnd::Whole : SearchEnd::Shortened;
      if (!whole) {
        pb.largest_change = change;
        records_follow(pb);
      }
      return res;
    }
    if (!(ns.radius < length)) ns.radius = length / kSearch.trust.radius_cut;
    share = m.falling_share(std::min(ns.radius / m.length, share / kSearch.trust.radius_cut), cut, rounding);
    if (share > 0.0) ns.radius = share * m.length;
  }
  restore(pb, st.from);
  res.end = SearchEnd::Refused;
  return res;
}

// The step search of a Newton cycle after its step `st` (the estimates at
// the step's): the trust region's trials (trust_trials).  A step with the
// histograms' weights first takes their own search (search_weights_step),
// which shortens the weights' change alone: where the items' change with
// the weights held rises too (an item's change along a direction its data
// hardly see), every trial of that search rises, and the trust region's
// shorter shares of the whole step (items and weights alike) follow, with
// the weights' radius then a quarter of the step's.
SearchResult search_step(Engine& en, NewtonState& ns, const NewtonStepTaken& st) {
  const Estimates to = estimates(en.pb);
  const StepModel& m = st.step.model;
  const double rounding = rise_tolerance(st.base);
  if (st.step.weights()) {
    SearchResult res = search_weights_step(en, st);
    if (res.end != SearchEnd::Refused) return res;
    const double share = m.length > 0.0 ? std::min(ns.radius / m.length, 1.0 / kSearch.trust.radius_cut)
                                        : 1.0 / kSearch.trust.radius_cut;
    res = trust_trials(en, ns, st, to, m.falling_share(share, st.step.cut, rounding));
    res.radius = std::max(st.step.radius / kSearch.trust.radius_cut, kSearch.damping_unit / kSearch.most_damping);
    return res;
  }
  // The share of the step within the radius (1: the step itself).
  const double share = m.length > ns.radius ? m.falling_share(ns.radius / m.length, st.step.cut, rounding) : 1.0;
  return trust_trials(en, ns, st, to, share);
}

// The radius of the histograms' step after a search `res` of a step that
// took their weights: where a whole step gained more than
// kSearch.trust.good_ratio of what it promised it grows by
// kSearch.trust.radius_cut, where it gained less than kSearch.trust.poor_ratio it
// is cut by that; a shortened step leaves it at the trial taken, a refused one at
// the last trial; always within the damping kSearch.least_damping.
void update_radius(NewtonState& ns, const NewtonStep& step, const SearchResult& res) {
  if (!step.weights()) return;
  double r = res.radius;
  if (res.end == SearchEnd::Whole && res.ratio > kSearch.trust.good_ratio)
    r *= kSearch.trust.radius_cut;
  else if (res.end == SearchEnd::Whole && res.ratio < kSearch.trust.poor_ratio)
    r /= kSearch.trust.radius_cut;
  ns.weights_radius = std::min(r, kSearch.damping_unit / kSearch.least_damping);
}

// Whether a Newton cycle's pass finds the estimates it started from at the
// answer: over every point, the items alone (their sums kept for the last
// pass, NewtonStep::sums), a step that changes nothing by more than the
// criterion.  Its -2 log L is then the last pass's, and the step that no
// more than the criterion separates from the maximum is not taken: the
// last pass takes the sums the pass formed (where the EM cycles and the
// first Newton cycle meet the criterion, two passes over the data in all);
// not at a slow step (NewtonStep::slow).
bool answer_at_pass(const Engine& en, const NewtonState& ns, const NewtonStepTaken& st) {
  return st.step.sums && st.every_point && !st.step.weights() && ns.moment_groups.empty() &&
         std::isfinite(st.objective) && st.proposed <= en.opt.crit && !st.step.slow;
}

// What a Newton cycle found (newton_cycle_end), which the verdict alone
// turns into the cycles' end (newton_verdict):
//  - met: the criterion met (over every point, the histograms settled),
//    or the pass found the estimates at the answer;
//  - unconfirmed: met by a slow step (NewtonStep::slow) that no pass on
//    the observed information has confirmed; the next cycle's pass does,
//    and in the last cycle allowed none is left to;
//  - refused: no trial lowered the objective and the estimates are not at
//    the answer.
struct CycleFound {
  bool met = false;
  bool unconfirmed = false;
  bool refused = false;
  // Met, but the histograms' weights alone, at their maximum with the items
  // held, lowered -2 log L by more than converged estimates leave, in the
  // last cycle allowed (NewtonLoop::weights_at_maximum).
  bool weights_short = false;
  // Met on a step's promise (its fall within kSearch.answer_fall per
  // examinee on the observed information, or within the criterion where no
  // trial lowered the objective), not on the largest change: the promise.
  double promised = std::nan("");
  // Whether the cycles stop with this cycle (they go on to confirm a slow
  // step's answer while cycles are left).
  bool stops() const { return refused || (met && !unconfirmed); }
};

// The end of Newton cycle c after its step `st`: the step searched, the
// latent update and the cycle's record, and what the cycle found.  A step
// taken `unchecked` is taken whole; its check is left to the next pass
// (PendingCheck).
CycleFound newton_cycle_end(Engine& en, NewtonState& ns, CalibSummary& sum, bool emp, int c, const NewtonStepTaken& st,
                            bool unchecked) {
  CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  using Kind = CycleRecord::Kind;
  CycleFound found;
  const auto cycle_record = [&] {
    ++pb.cycle;
    sum.newton_cycles = c;
    ns.change_shown = pb.largest_change;
    en.notify(progress(pb, Kind::NewtonCycle));
  };
  if (answer_at_pass(en, ns, st)) {
    // The cycles end where the pass was: its step, within the criterion,
    // is left untaken, and the last pass takes the pass's sums.
    restore(pb, st.from);
    pb.largest_change = st.proposed;
    cycle_record();
    found.met = true;
    return found;
  }
  // A slow step that met the criterion (NewtonStep::slow: on the cross
  // products at a linear rate, what it leaves may be many times what it
  // promised) is the answer where this cycle's step, on the observed
  // information, promises a fall of the penalised -2 log L within
  // kSearch.answer_fall per examinee: near the maximum that promise is
  // what is left.
  const bool confirmed = std::exchange(ns.slow_met, false) && st.step.on_observed &&
                         st.step.gain <= kSearch.answer_fall * pb.data.count();
  const SearchResult res =
      unchecked ? SearchResult{SearchEnd::Whole, st.base, st.step.radius, 1.0} : search_step(en, ns, st);
  update_radius(ns, st.step, res);
  // With the histograms in the step, the items settle before the weights
  // do: the estimates are not converged while one update of the weights
  // would still gain more than the allowance (the last pass's posteriors),
  // nor while moving weight to one point would (best_point_move).  The
  // steps raise a weight next to nothing by a bounded factor a cycle, so
  // every change can stay below the criterion with such a point's gain
  // left.  Where the items are at their answer but a point is not, the
  // next step moves weight to it; so too where the update's ratio finds
  // the histograms unsettled: a weight next to nothing that rises a few
  // hundredths a cycle would otherwise stay short for every cycle left,
  // even where moving weight to it gains less than the allowance.
  const bool weights = st.step.weights();
  const bool unsettled = weights && histograms_unsettled(en, st.base, st.from.A);
  const bool point_short = weights && st.step.point_gain > em_allowance(en, st.base);
  const bool settled = !unsettled && !point_short;
  ns.point_move = (point_short || unsettled) && (st.proposed <= opt.crit || st.step.gain <= opt.crit);
  // The verdict is the likelihood's over every point: a pass over the
  // points of the examinees' approximate posteriors alone has its own
  // maximum, apart from the likelihood's by the weight beyond those
  // points.  A cycle that would end so on such a pass goes on over every
  // point, unless it is the last one allowed.
  const auto on_every_point = [&] {
    if (st.every_point || c >= opt.newton) return true;
    ns.every_point = true;
    return false;
  };
  // A slow step's answer waits for the next cycle's pass (`confirmed`);
  // in the last cycle allowed it stays unconfirmed.
  const auto meets = [&](bool answer) {
    found.unconfirmed = answer && st.step.slow;
    ns.slow_met = found.unconfirmed && c < opt.newton;
    found.met = answer && (ns.slow_met || on_every_point());
  };
  if (res.end == SearchEnd::Refused) {
    // At the maximum no step lowers -2 log L by more than the sums'
    // rounding: a step that would change no parameter by more than the
    // criterion, or gain no more than it, finds the estimates converged.
    const bool answer = ((st.proposed <= opt.crit || st.step.gain <= opt.crit) && settled) || confirmed;
    meets(answer);
    if (answer && !(st.proposed <= opt.crit && settled)) found.promised = st.step.gain;
    if (answer) {
      // The answer is to be confirmed: the next cycle steps again from the
      // same estimates.  A cycle that ends the cycles at the answer from
      // the estimates it started from leaves no record of its own.
      if (!found.met || ns.slow_met) cycle_record();
      return found;
    }
    // Where the step's bounds and limits cut an item's change, no trial
    // within them lowered the objective: the note names the item they cut
    // most, and by what factor.
    CycleRecord stopped = progress(pb, Kind::NewtonStopped);
    const auto least = std::min_element(st.step.cut.begin(), st.step.cut.end());
    if (least != st.step.cut.end() && *least < 1.0) {
      stopped.ints = {static_cast<int>(least - st.step.cut.begin())};
      stopped.values = {*least};
    }
    en.notify(stopped);
    found.refused = true;
    return found;
  }
  // The latent update, too, must not raise -2 log L; the groups' moments
  // that the step moved are updated already.
  if (!ns.moment_groups.empty())
    newton_moments_record(en);
  else if (emp && !histograms_held(en))
    newton_latent_update(en, res.kept);
  // A rescaling in the latent update moves fixed items (as in the EM
  // cycles, run_em_cycles): their move joins the cycle's largest change.
  join_largest_change(pb, fixed_items_change(pb, st.from.slope, st.from.slots), {ChangeAt::Kind::FixedItem, -1, 0});
  cycle_record();
  const bool whole = res.end == SearchEnd::Whole;
  const bool by_change = whole && pb.largest_change <= opt.crit && settled;
  meets(by_change || (confirmed && whole));
  if (!by_change && confirmed && whole) found.promised = st.step.gain;
  return found;
}

// The Newton cycles' verdict once they stop, from what the last cycle
// found (`found`; nothing met when they ran out): converged where a cycle
// met the criterion, unless a slow step met it with no pass left to
// confirm it (the cycle limit: what such a step leaves may be many times
// what it promised), or the histograms that the cycles held are not at
// their maximum (one update of them, from the weights `pass_weights` of
// the last pass, would still move them: histograms_unsettled); no
// improvement where no step lowered -2 log L; else the cycle limit.
Ended newton_verdict(const Engine& en, const NewtonState& ns, const CycleFound& found, double m2ll,
                     const std::vector<double>& pass_weights) {
  if (found.refused) return Ended::NoImprovement;
  if (!found.met || found.unconfirmed) return Ended::CycleLimit;
  if (found.weights_short) return Ended::HistogramsUnsettled;
  return ns.histograms_held && histograms_unsettled(en, m2ll, pass_weights) ? Ended::HistogramsUnsettled
                                                                            : Ended::Converged;
}

// Whether the end of a Newton cycle whose step proposed `proposed` may
// look at the histograms' weights at their maximum with the items held and
// take them (NewtonLoop::weights_at_maximum): with the histograms held, a
// step within the criterion, which may stop the cycles.
bool weights_looked_at(const Engine& en, const NewtonState& ns, double proposed) {
  return ns.histograms_held && proposed <= en.opt.crit;
}

// A Newton step's first check is the penalised -2 log L at the step's
// estimates, and the next pass (the next cycle's, or the last pass) forms
// that -2 log L there anyway, with the same sums: the check may wait for it
// when nothing between them moves the estimates or the priors (a latent
// update, floating priors), the next pass takes the same points (it is not
// the first over every point, NewtonState::every_point) and the listing
// shows no table of the estimates as they stand between them (DIAG,
// PRINT), since the records wait too.
// A step near the answer (`proposed` no more than kSearch.near_answer,
// where the passes turn to every point) may also wait for the first pass
// over every point: that pass's value is no more than its value over the
// points of the passes before, so a rise there is a rise (the check at once
// follows), and what it may accept besides is the weight beyond those
// points, which the allowance of moving point ranges covers (step_whole).
// Estimates without a number are checked at once (their pass would stop),
// and so is a step longer than the trust region's radius (`length`, its
// scaled length), which is no whole step.  A waiting check that passes
// sets the radius from the step's ratio as the search would.
bool check_may_wait(const Engine& en, const NewtonState& ns, bool emp, double proposed, double length) {
  const CalibOptions& opt = en.opt;
  if (weights_looked_at(en, ns, proposed)) return false;
  const bool latent_update = ns.moment_groups.empty() && emp && !histograms_held(en);
  const bool same_points = ns.every_point == en.every_point_cycles || proposed <= kSearch.near_answer;
  return !opt.floating && !latent_update && same_points && length <= ns.radius && opt.diag <= 0 && opt.diag + opt.print <= 0 &&
         estimates_have_numbers(en.pb);
}

// Whether the slope of item j has no finite maximum on these data: the
// penalised -2 log L over every point rises by no more than its sums'
// rounding as the slope doubles, three times over (2, 4 and 8 times it),
// the curve turning about the point nearest its threshold (each intercept
// moved so that the item's probability there stays).  An item that
// answers as a step of the ability (everyone below some ability wrong,
// everyone above it right) fits better the steeper its curve, without end:
// its probabilities at the other points go to 0 and 1, and the one at the
// point nearest the step keeps the share of that point's examinees who
// answered right.  An item whose slope has a maximum, however large, loses
// by the doublings past it.  A slope prior (SPRior) bounds every slope;
// the DRIFT terms of an item are left alone (no answer).  The estimates
// stay as they are.
bool slope_without_maximum(Engine& en, int j) {
  CalibProblem& pb = en.pb;
  const auto ju = static_cast<std::size_t>(j), ngu = static_cast<std::size_t>(pb.ngroup);
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  if (en.opt.sprior || pb.nparm < 2 || j < 0 || !(pb.slope[ju] > 0.0)) return false;
  if (pb.model == kDrift && pb.nterms[ju] > 1) return false;
  // Per intercept slot the point its curve turns about (none: the slot is
  // not the item's).
  const double a = pb.slope[ju];
  std::vector<double> pivot(ngu, std::nan(""));
  for (int g = 0; g < pb.ngroup; ++g) {
    if (!pb.took(j, g)) continue;
    const std::size_t slot = pb.model == kDif ? static_cast<std::size_t>(g) : 0;
    if (!std::isnan(pivot[slot])) continue;
    const double b = -pb.slots[slot + ngu * ju] / a;
    const std::span<const double> x = pb.col(pb.X, g);
    double best = x[0];
    for (std::size_t k = 1; k < nq; ++k)
      if (std::fabs(x[k] - b) < std::fabs(best - b)) best = x[k];
    pivot[slot] = best;
  }
  const Estimates at = estimates(pb);
  double before = untrimmed_objective(en);
  bool flat = std::isfinite(before);
  // Three doublings (2, 4 and 8 times the slope): a slope at its finite
  // maximum loses by each.
  constexpr double kSteepest = 8.0;
  for (double m = 2.0; m <= kSteepest && flat; m *= 2.0) {
    pb.slope[ju] = m * a;
    for (std::size_t g = 0; g < ngu; ++g)
      if (!std::isnan(pivot[g])) pb.slots[g + ngu * ju] = at.slots[g + ngu * ju] + (1.0 - m) * a * pivot[g];
    const double steeper = untrimmed_objective(en);
    flat = std::isfinite(steeper) && steeper <= before + rise_tolerance(before);
    before = std::min(before, steeper);
  }
  restore(pb, at);
  rebuild_tables(en);
  return flat;
}

// Cycles that end short of the criterion (they ran out, or no Newton step
// lowers the objective) say which parameter their last step moved most
// (UnsettledParameter, from Estimates::largest_at); `newton`: the Newton
// cycles' (else the EM cycles', with no Newton cycle after them).  Where
// that step moved an item's slope or intercept most and the item's slope
// has no finite maximum (slope_without_maximum), the record says so: such
// an item's intercept moves with its slope (the threshold stays), by the
// threshold's times as much.  Where no Newton step lowers the objective
// (`refused`) more cycles settle nothing: the record comes only for such a
// slope.
void note_unsettled(Engine& en, bool newton, bool refused) {
  using K = ChangeAt::Kind;
  const CalibProblem& pb = en.pb;
  if (!(pb.largest_change > en.opt.crit) || pb.largest_at.kind == K::None) return;
  CycleRecord r = progress(pb, CycleRecord::Kind::UnsettledParameter);
  r.ints = {static_cast<int>(pb.largest_at.kind), pb.largest_at.item, pb.largest_at.index};
  const bool item_curve = pb.largest_at.kind == K::Slope || pb.largest_at.kind == K::Intercept;
  if (item_curve && slope_without_maximum(en, pb.largest_at.item))
    r.ints.push_back(1);
  else if (refused)
    return;
  r.newton = newton;
  r.has_prior = item_priors_in_force(en.opt, pb);
  en.notify(r);
}

// The last pass, after the verdict's records: the standard errors of the
// items, and of the groups' moments from their joint information when the
// cycles estimated the moments (under DIF, where the groups' means were
// held, under DRIFT, where the step held the drift terms' sums, and with
// the scale on all groups together, where the cycles held the first
// group's curve, the items' alone, unless a fixed item moved every
// group's).  Returns the penalised -2 log L at its
// estimates (no number when an estimate or it has none), nothing when it
// ended on a matrix without an inverse (newton_pass).
std::optional<double> final_pass(Engine& en, const NewtonState& ns, const CalibSummary& sum, bool check_waits,
                                 const newton_parts::PassKept* kept) {
  CalibProblem& pb = en.pb;
  // Cycles that end before the criterion, however they end, say so.
  if (sum.newton != Ended::Converged) {
    en.notify(progress(pb, CycleRecord::Kind::NotConverged));
    if (sum.newton == Ended::CycleLimit || sum.newton == Ended::NoImprovement)
      note_unsettled(en, true, sum.newton == Ended::NoImprovement);
    approximate_short(en, true);
  }
  rebuild_tables(en);
  NewtonState last = ns;
  last.histograms_held = false;
  // There the steps held the reference group's curve; a fixed item frees
  // it (newton_moment_groups), and every group's moments then take their
  // S.E.s from the joint information.
  const std::size_t ref = static_cast<std::size_t>(std::max(en.opt.ref, 1) - 1);
  const bool ref_moved = ref < last.moment_groups.size() && last.moment_groups[ref] >= 0;
  if ((pb.model == kDif || pb.model == kDrift || en.opt.ref < 1) && !ref_moved) last.moment_groups.clear();
  const bool numbers = estimates_have_numbers(pb);
  const double prior = newton_log_prior(en.opt, pb);
  const std::optional<double> m2ll = kept ? NWTSTP_from_sums(en, *kept) : newton_pass(en, last, true, check_waits);
  if (!m2ll) return std::nullopt;
  return numbers && std::isfinite(*m2ll) ? *m2ll - 2.0 * prior : std::nan("");
}

// The passes of the Newton cycles in turn: cycle c's while the cycles go
// on, then the verdict (newton_verdict) and the last pass.  A step whose
// check may wait is taken whole and checked by the pass after it, the
// records held meanwhile; when that check fails, the step's cycle ends
// again, checked at once, and the passes go on from there.
struct NewtonLoop {
  Engine& en;
  CalibSummary& sum;
  bool emp;
  NewtonState ns;
  CycleFound found;  // what the last cycle found (newton_cycle_end)
  // The last cycle's step and the weights of its pass (the verdict's and
  // the histograms' note).
  NewtonStep last;
  std::vector<double> pass_weights;
  // The cycles ended at the estimates of the last cycle's pass
  // (answer_at_pass): the last pass takes its sums.
  bool at_pass = false;

  // A step taken whole whose check waits for the next pass, with what its
  // cycle goes back to when the check fails: the estimates as the step left
  // them, the cycle count, the summary and the Newton state.
  struct PendingCheck {
    NewtonStepTaken step;
    Estimates after;
    int cycle = 0;  // pb.cycle
    int c = 0;      // the Newton cycle
    CalibSummary sum;
    NewtonState state;
  };
  std::optional<PendingCheck> pending;

  // The waiting check of `p` with the penalised -2 log L `now` that the
  // next pass formed at the step's estimates (no number when the pass ended
  // on a matrix without an inverse).  Passed (the step is taken whole, as a
  // check at once would have found) when the rule of a step (step_whole)
  // takes it whole: the held records are reported.  Else they are dropped
  // and the problem goes back to the step's end, where the step is checked
  // at once (its search).
  bool check_passed(const PendingCheck& p, double now) {
    if (step_whole(en, now, p.step.base, p.step.proposed)) {
      const StepModel& m = p.step.step.model;
      follow_ratio(ns, m.length, p.step.base - now, m.fall(1.0), false, p.step.base);
      en.release_records();
      return true;
    }
    en.drop_records();
    restore(en.pb, p.after);
    en.pb.cycle = p.cycle;
    sum = p.sum;
    ns = p.state;
    found = CycleFound{};
    at_pass = false;
    last = p.step.step;
    if (ns.histograms_held) pass_weights = p.step.from.A;
    return false;
  }

  // Cycle c's pass (past the last cycle, the verdict and the last pass)
  // and the check of the step that waits for it.  Returns the cycle of the
  // next pass, 0 when the last pass is taken.
  int pass(int c) {
    const bool last_pass = c > en.opt.newton, waits = pending.has_value();
    en.every_point_cycles = ns.every_point;
    std::optional<NewtonStepTaken> st;
    double now = std::nan("");
    if (last_pass) {
      if (!waits) back_before_weights();
      sum.newton = newton_verdict(en, ns, found, sum.m2ll, pass_weights.empty() ? en.pb.A : pass_weights);
      // Converged on a step's promise while the last cycle shown changed a
      // parameter by more than the criterion: the listing says why.
      if (sum.newton == Ended::Converged && std::isfinite(found.promised) && ns.change_shown > en.opt.crit) {
        CycleRecord r = progress(en.pb, CycleRecord::Kind::ConvergedByPromise);
        r.largest_change = ns.change_shown;
        r.m2ll = std::max(found.promised, 0.0);
        r.has_prior = item_priors_in_force(en.opt, en.pb);
        en.notify(r);
      }
      now = final_pass(en, ns, sum, waits, at_pass ? last.sums.get() : nullptr).value_or(std::nan(""));
    } else if ((st = newton_step(en, ns, sum, waits))) {
      now = st->objective;
      last = st->step;
      if (ns.histograms_held) pass_weights = st->from.A;
    }
    if (pending && !check_passed(*pending, now)) {
      const PendingCheck p = std::move(*pending);
      pending.reset();
      return cycle_end(p.c, p.step, false);
    }
    pending.reset();
    if (last_pass) return 0;
    at_pass = answer_at_pass(en, ns, *st);
    const bool unchecked = !at_pass && check_may_wait(en, ns, emp, st->proposed, st->step.model.length);
    if (unchecked) {
      pending = PendingCheck{*st, estimates(en.pb), en.pb.cycle, c, sum, ns};
      en.hold_records(Engine::Hold::Everything);
    }
    return cycle_end(c, *st, unchecked);
  }
  // The end of cycle c (newton_cycle_end); the next cycle, or past the
  // last one when the cycles stop with it.
  int cycle_end(int c, const NewtonStepTaken& st, bool unchecked) {
    found = newton_cycle_end(en, ns, sum, emp, c, st, unchecked);
    weights_at_maximum(c, unchecked);
    return found.stops() ? en.opt.newton + 1 : c + 1;
  }
  // With the histograms held, the weights' maximum with the items held
  // (weights_maximum) lies on the edge of their simplex, where some
  // weights are 0, and every measure of the steps (an update's gain, the
  // one-point move, the Newton model) sees a few ten-thousandths of what it
  // gains.  Where the cycles stop (at the answer, or where no step lowers
  // the objective) the weights are maximised; where that lowers -2 log L by
  // more than converged estimates leave (weights_short), the cycles take
  // those weights, a step that lowers the objective
  // (take_weights_maximum), and go on from them; in the last cycle allowed
  // the verdict says the histograms have not settled.  Taken only where
  // the cycles stop: taken farther from the answer, weights put to next to
  // nothing stay there while the items follow them (the steps raise such a
  // weight by a bounded factor a cycle), and the cycles can end at a point
  // where neither the items nor the weights alone gain, above the maximum
  // (two groups of 1,500: 0.027 above the cycles' own end without it).  A
  // step whose check waits for the next pass (`unchecked`; a step within
  // the criterion checks at once, weights_looked_at) is not added to: the
  // cycles go on, the next pass checks it, and the next cycle's end looks
  // again.
  // The problem where the cycles first stopped and took the weights'
  // maximum: its -2 log L over every point, its penalised -2 log L, and
  // what the weights alone, at their maximum with the items held, would
  // lower -2 log L by there.
  std::optional<CalibProblem> before_weights;
  double before_m2ll = 0.0, before_objective = 0.0, before_gain = 0.0;
  // The cycles went back there (back_before_weights): the last step's
  // figures are no longer the estimates'.
  bool went_back = false;
  // Under floating priors the cycles re-centre the priors on the estimates
  // every cycle and climb no one objective: after the weights' maximum was
  // taken, the cycles' penalised -2 log L rose cycle after cycle while -2
  // log L fell (3PL DIF: 0.56 above where they first stopped; three groups
  // on their scale together: 4.2).  Cycles that end above where they first
  // took the weights' maximum go back there, and the verdict says the
  // histograms have not settled (the weights alone gain more than the mark
  // there).  The listing then gives the figures of the estimates gone back
  // to, which are the estimates written (the cycles' last lines are those
  // of estimates left behind), and the cycle they are after; the run's
  // -2 log L becomes theirs.
  void back_before_weights() {
    if (!before_weights) return;
    const double now = untrimmed_objective(en);
    if (!(now > before_objective + rise_tolerance(before_objective))) return;
    en.pb = std::move(*before_weights);
    before_weights.reset();
    rebuild_tables(en);
    at_pass = false;
    found = CycleFound{};
    found.met = true;
    found.weights_short = true;
    went_back = true;
    sum.m2ll = before_m2ll;
    CycleRecord r = progress(en.pb, CycleRecord::Kind::WentBack);
    r.m2ll = before_m2ll;
    r.has_m2ll = true;
    r.has_prior = item_priors_in_force(en.opt, en.pb);
    r.m2ll_prior = before_m2ll - 2.0 * recentred_log_prior(en);
    r.point_gain = before_gain;
    en.notify(r);
  }
  void weights_at_maximum(int c, bool unchecked) {
    if (!ns.histograms_held || found.unconfirmed) return;
    const bool stops = found.stops();
    if (!stops) return;
    const WeightsFound wf = weights_found(en);
    if (!weights_short(en, wf)) return;
    if (!unchecked && !before_weights) {
      before_weights = en.pb;
      before_m2ll = wf.step.m2ll;
      before_objective = newton_objective(en, wf.step.m2ll);
      before_gain = wf.gain;
    }
    const bool taken = !unchecked && take_weights_maximum(en, wf.step);
    at_pass = at_pass && !taken;
    // Weights taken to next to nothing move the points where the
    // examinees' posteriors carry weight: the passes take every point, the
    // weights' maximum's own (a pass over the posteriors' points alone
    // could find a step lower there that rises over every point).
    if (taken) ns.every_point = true;
    if (c < en.opt.newton && (taken || unchecked)) {
      found = CycleFound{};
      return;
    }
    found.refused = false;
    found.met = true;
    found.weights_short = true;
  }
};

// The Newton cycles and the last pass.
void run_newton_cycles(Engine& en, CalibSummary& sum, bool emp) {
  CalibProblem& pb = en.pb;
  const CalibOptions& opt = en.opt;
  using Kind = CycleRecord::Kind;
  if (newton_free_parameters(opt, pb) == 0) {
    // Every item fixed or left out: there is nothing to step or invert.
    sum.newton_skipped = true;
    en.notify(progress(pb, Kind::NewtonSkipped));
    return;
  }
  for (auto& s : pb.acc_slot) s.f = 0.0;
  for (auto& s : pb.acc_slope) s.f = 0.0;
  for (auto& s : pb.acc_asym) s.f = 0.0;
  CycleRecord begin = progress(pb, Kind::NewtonBegin);
  begin.full = pb.nmain < opt.nfull;
  en.notify(begin);
  // Several groups with normal distributions: the groups' means and S.D.s
  // are parameters of the Newton step, on the curves they give.
  NewtonState ns;
  if (emp) {
    ns.moment_groups = newton_moment_groups(opt, pb);
    start_moment_curves(pb, ns.moment_groups);
  }
  ns.histograms_held = emp && ns.moment_groups.empty() && histograms_held(en);
  // The cycles' objective weighs the items on the scale of the histogram
  // that sets it (its weights' mean 0 and S.D. 1), which the EM cycles'
  // last extrapolation of the weights may have moved a little.
  pb.histograms_estimated = ns.histograms_held && held_scale_group(opt, pb) >= 0;
  if (pb.histograms_estimated) hold_histogram_scale(pb, opt.ref);
  watch_points(ns, opt, pb, HUGE_VAL);
  NewtonLoop loop{en, sum, emp, std::move(ns), CycleFound{}, {}, {}, false, std::nullopt, std::nullopt};
  for (int c = 1; c != 0;) c = loop.pass(c);
  en.every_point_cycles = false;
  // The last step's move of weight to one point is not of estimates gone
  // back from.
  if (loop.ns.histograms_held)
    note_histograms_move(en, sum, loop.ns.weights_ever,
                         loop.last.weights() && !loop.went_back ? loop.last.point_gain : 0.0);
}

}  // namespace

namespace {

bool any_fixed_main_item(const CalibProblem& pb) {
  for (int i = 0; i < pb.nmain && static_cast<std::size_t>(i) < pb.fixed.size(); ++i)
    if (pb.fixed[static_cast<std::size_t>(i)] != 0) return true;
  return false;
}

// Fixed items keep their values through the item steps, but a rescaling of
// the latent scale re-expresses every item, the fixed ones too: the
// listing says so when their slopes or thresholds moved from the values
// given (`slope`, `slots`), and how much of that the cycles did.
void note_fixed_items_moved(Engine& en, const std::vector<double>& slope, const std::vector<double>& slots,
                            double in_cycles) {
  constexpr double kShownChange = 0.000005;  // a change the listing's 5 decimals show
  const double largest = fixed_items_change(en.pb, slope, slots);
  if (!(largest >= kShownChange)) return;
  CycleRecord rec;
  rec.kind = CycleRecord::Kind::FixedMoved;
  rec.cycle = en.pb.cycle;
  rec.largest_change = largest;
  rec.fixed_moved_in_cycles = in_cycles >= kShownChange;
  en.notify(rec);
}

// The lower asymptotes that end at their bound 0.5, where the steps hold
// them: the listing names them (an asymptote held there changes by 0, so
// no cycle's largest change tells of it).  The steps hold one there while
// the likelihood would rise past it and move the item's other parameters
// meanwhile (bounds.h: limit_item_step, hold_at_bound,
// hold_asymptotes_at_bound), so such an
// item ends at the maximum within the bounds, which the bound holds away
// from the likelihood's own.
void note_asymptotes_at_bound(Engine& en) {
  const CalibProblem& pb = en.pb;
  if (pb.nparm != 3) return;
  constexpr double kShownAsHalf = 0.4995;  // printed as 0.500
  CycleRecord rec;
  rec.kind = CycleRecord::Kind::AsymptotesAtBound;
  rec.cycle = pb.cycle;
  if (en.opt.common) {
    if (pb.common_c >= kShownAsHalf) rec.ints.push_back(-1);
  } else {
    for (int j = 0; j < pb.nmain; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      if (pb.calibrated[ju] && !pb.fixed[ju] && pb.asym[ju] >= kShownAsHalf) rec.ints.push_back(j);
    }
  }
  if (!rec.ints.empty()) en.notify(rec);
}

// The figures of the estimates written, where they are not the cycles'
// last: those are printed at the start of the last step, and the final
// adjustment then re-expresses the items on the scale of the posterior's
// mean and S.D., the slopes moving against a slope prior of fixed mean.
// One pass of the likelihood at the estimates written, under the latent
// distributions the cycles held (`weights`, on the moved points: the
// adjustment leaves the posterior's weights in their place); the listing
// gives its figures only where they differ from the cycles' last beyond
// their rounding.  Where no adjustment follows (`adjusted` false) the
// EM cycles' last figures may still not be the estimates': each E-step sums
// an examinee's likelihood over the points of his posterior alone, which
// misses the weight beyond them (up to the moving points' allowance, 2e-5
// per examinee: 0.021 on a job of three groups of 800 under NORmal whose
// estimates were within 0.0001 of the maximum over every point); the
// figures over every point are then given in the same way.
// Floating priors take their means from the estimates, where the cycles
// leave them as they re-centre them every cycle: the estimates written are
// weighed under the priors re-centred on them (the adjustment shifts the
// thresholds and the log slopes, and a mean left behind would add the
// shift's square per item).  The priors' means stay as the cycles left
// them.  With approximate E-steps (`figures` false: EM cycles alone,
// whose figures are not of the likelihood) no figure stands above to
// compare; the pass here is exact, so Newton cycles after approximate
// E-steps get the figures of the estimates written like any other.
void note_adjusted_objective(Engine& en, double m2ll_before, double prior_before, std::vector<double>& weights,
                             bool adjusted = true, bool figures = true) {
  constexpr double kLikelihoodRounding = 0.0005;  // the EM cycles' -2 log L: 3 decimals
  constexpr double kPriorRounding = 0.00005;      // the penalised line's 4 decimals
  CalibProblem& pb = en.pb;
  if (!figures || !std::isfinite(m2ll_before)) return;
  const bool priors = item_priors_in_force(en.opt, pb);
  const double prior = priors ? recentred_log_prior(en) : 0.0;
  // Not a check of a step: the counts of the checks' passes leave it out.
  const int passes = en.all_point_passes;
  std::swap(pb.A, weights);
  const double m2ll = untrimmed_m2ll(en);
  std::swap(pb.A, weights);
  en.all_point_passes = passes;
  if (!std::isfinite(m2ll) || !estimates_have_numbers(pb)) return;
  const bool moved = std::fabs(m2ll - m2ll_before) >= kLikelihoodRounding ||
                     (priors && 2.0 * std::fabs(prior - prior_before) >= kPriorRounding);
  if (!moved) return;
  CycleRecord rec;
  rec.kind = CycleRecord::Kind::AdjustedObjective;
  rec.cycle = pb.cycle;
  if (!adjusted) rec.ints = {0};
  // The item priors weigh the slopes and thresholds on the scale of the
  // cycles, and re-expressed on the posterior's scale otherwise: where
  // that alone raises the penalised figure past the converged mark (0.01
  // per 1,000 examinees), the estimates written need not be the maximum
  // of the priors weighed on their own scale, and the listing says by how
  // much the adjustment raised -2 log prior.
  const double prior_rise = 2.0 * (prior_before - prior);
  if (adjusted && priors && prior_rise > kSearch.answer_fall * pb.data.count()) {
    rec.ints = {1};
    rec.values = {prior_rise};
  }
  rec.m2ll = m2ll;
  rec.has_m2ll = true;
  rec.has_prior = priors;
  rec.m2ll_prior = m2ll - 2.0 * prior;
  en.notify(rec);
}

}  // namespace

CalibSummary calibrate(const CalibOptions& opt, CalibProblem& pb, CalibObserver& obs,
                       common::Report& report) {
  std::string error;
  if (!opt.IsValid(pb, &error)) throw std::invalid_argument("calibrate: " + error);
  const DriftOriginHeld origin(pb, opt);
  Engine en(opt, pb, obs, report);
  CalibSummary sum;
  start_cycles(en.opt, pb);
  bool emp = opt.empirical;
  if (opt.external_posterior) return sum;
  const std::vector<double> slope = pb.slope, slots = pb.slots;  // the fixed items' values
  pb.histograms_estimated = false;
  // No cycle allowed (>CALIB CYCLES = 0): the items keep the values given,
  // and the last pass gives their standard errors there.
  const bool estimated = opt.cycles + opt.newton >= 1;
  if (!estimated) {
    given_item_records(en);
    // The latent distributions that the listing prints and phase 3 scores
    // with are the groups' posteriors under the items as given: one exact
    // pass at those values forms them (no cycle moves anything).
    const bool approximate = en.approximate;
    en.approximate = false;
    rebuild_tables(en);
    ESTEP(en, false);
    en.approximate = approximate;
  }
  if (opt.cycles >= 1) run_em_cycles(en, sum, emp);
  const bool em_short = estimated && pb.largest_change > opt.crit;
  if (em_short) {
    en.notify(progress(pb, CycleRecord::Kind::NotConverged));
    if (sum.em == Ended::CycleLimit && opt.newton < 1) note_unsettled(en, false, false);
  } else if (em_still_moving(en, sum, emp)) {
    // The last word of EM cycles that met the criterion short of the
    // maximum is that they have not converged, and why.
    sum.em = Ended::StillMoving;
    en.notify(progress(pb, CycleRecord::Kind::NotConverged));
    CycleRecord r = progress(pb, CycleRecord::Kind::EmStillMoving);
    r.m2ll = sum.em_fall;
    r.has_prior = sum.em_prior;
    // What one more update of the histograms gains, measured at the
    // estimates the cycles end with (the items enter no prior through the
    // weights: the penalised value falls by as much).  The gain that the
    // verdict takes, em_update_gain, is a bound from the last E-step's
    // posteriors, some times below it.
    if (!opt.normal_latent && group_means_free(pb)) {
      const UpdateFall f = histogram_update_fall(en, update_fall_hold(en));
      r.has_m2ll = f.measured;
      r.point_gain = f.fall;
    }
    if (sum.em_rate_cycles > 0) {
      r.ints = {sum.em_rate_cycles};
      r.values = {sum.em_falls_recent, sum.em_falls_before};
    }
    en.notify(r);
  }
  if (opt.newton >= 1) {
    run_newton_cycles(en, sum, emp);
  } else {
    // EM cycles that met the criterion at the approximation's fixed point,
    // away from the maximum, have not converged: the listing's last word
    // on convergence says so, before the note of why.
    if (approximate_end(en) && !em_short) en.notify(progress(pb, CycleRecord::Kind::NotConverged));
    approximate_short(en, false);
  }
  const double in_cycles = fixed_items_change(pb, slope, slots);
  // The final adjustment puts the latent scale at mean 0 and S.D. 1 by
  // re-expressing every item; fixed items already hold the scale (their
  // values were given on it), and items that no cycle estimated keep the
  // values given: the adjustment is then left out, and the listing says so.
  const bool holds = any_fixed_main_item(pb);
  if (!opt.no_adjust && estimated && !holds) {
    const double prior_before = newton_log_prior(opt, pb);
    std::vector<double> weights = pb.A;
    latent_update(en, LatentKind::Final);
    note_adjusted_objective(en, sum.m2ll, prior_before, weights, true,
                            !en.approximate || (opt.newton >= 1 && !sum.newton_skipped));
  } else if (!opt.no_adjust) {
    CycleRecord rec;
    rec.kind = CycleRecord::Kind::ScaleKept;
    rec.cycle = pb.cycle;
    rec.ints = {holds && estimated ? 1 : 0};
    en.notify(rec);
  }
  // Without an adjustment the last figures are the cycles' own; those of
  // EM cycles with no Newton cycle after them are sums over the points of
  // each examinee's posterior alone.
  if ((opt.no_adjust || holds) && opt.cycles >= 1 && (opt.newton < 1 || sum.newton_skipped)) {
    std::vector<double> weights = pb.A;
    note_adjusted_objective(en, sum.m2ll, newton_log_prior(opt, pb), weights, false, !en.approximate);
  }
  note_fixed_items_moved(en, slope, slots, in_cycles);
  note_asymptotes_at_bound(en);
  // Newton cycles that converged after EM cycles that did not: the
  // listing's last word, after every other note of the cycles, is theirs.
  if (em_short && sum.newton == Ended::Converged) en.notify(progress(pb, CycleRecord::Kind::Converged));
  sum.check_passes = en.likelihood_passes;
  sum.all_point_passes = en.all_point_passes;
  sum.newton_passes = en.newton_passes;
  return sum;
}

void calibrate_variants(const CalibOptions& opt, CalibProblem& pb, CalibObserver& obs,
                        common::Report& report, std::span<const double> item_intercepts) {
  const int first = opt.external_posterior ? 0 : pb.nmain;
  const int last = opt.external_posterior ? pb.nmain : pb.nitt;
  if (!opt.external_posterior) pb.variant_pass = true;
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  for (int j = first; j < last; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.calibrated[ju] = 1;
    for (int g = 0; g < pb.ngroup; ++g)
      if (pb.took(j, g))
        pb.slots[static_cast<std::size_t>(g) + ngu * ju] =
            pb.model == kDif ? item_intercepts[ju] : pb.slots[ngu * ju];
  }
  // The response codes follow the marks just set.
  Engine en(opt, pb, obs, report);
  // One pass on the main items' posteriors: exact ones, whatever the
  // cycles took.  No Newton cycle follows to take the variant items from
  // an approximation's fixed point to the maximum (approximate posteriors
  // have a fixed point of their own, apart from the likelihood's maximum),
  // and one exact E-step costs little.
  if (!opt.external_posterior) en.approximate = false;
  CycleRecord begin;
  begin.kind = CycleRecord::Kind::VariantBegin;
  begin.cycle = pb.cycle;
  en.notify(begin);
  if (!opt.external_posterior) rebuild_tables(en);
  ESTEP(en, false);
  MSTEP(en);
  rebuild_tables(en);
  ESTEP(en, true);
  latent_update(en, LatentKind::Variant);
}

}  // namespace kvq::p2
