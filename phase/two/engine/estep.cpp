// Log-probability tables, omit scoring and the E-step.
//
// The E-step's cost is examinees x items x points.  Each examinee's
// likelihood is formed only over the points where a cheap normal
// approximation of his posterior carries weight, from the ln P / ln Q tables
// (points contiguous), with the response test outside the point loop; the
// common cases tried = 1, right = 1 or 0 add the table entry alone, which is
// the same number the general r ln P + (t - r) ln Q gives.  Examinees who
// answered every item right or wrong go eight at a time, one examinee to a
// vector lane, the eight of one group with the same range of points: the
// group's sum of ln Q over the items plus ln P - ln Q of each item a lane
// has right, at each point of the range; then each lane's posterior.  Such an examinee's numbers do not
// depend on the examinees beside him, and the sums of a chunk are added in
// a fixed order, chunk by chunk, so every run gives the same bits.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12 takes the undefined source operand of some 512-bit intrinsics for
// an uninitialised variable.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "common/kernels/chunk_pool.h"
#include "common/kernels/lane_block512.h"
#include "common/kernels/lane_sums.h"
#include "common/kernels/log_vectors.h"
#include "common/kernels/point_sums.h"
#include "two/engine/engine.h"

namespace kvq::p2 {

using common::LINPRD;

double item_intercept(const CalibProblem& pb, int code, int j, int g) {
  const auto ng = static_cast<std::size_t>(pb.ngroup);
  std::span<const double> v(pb.slots.data() + ng * j, ng);
  std::span<const double> xg(pb.design.data() + ng * g, ng);
  double d = 0.0;
  LINPRD(code, g + 1, pb.nterms[static_cast<std::size_t>(j)], v, xg, d);
  return d;
}

void add_item_loglik(const CalibProblem& pb, int j, int g, float t, float r, int lo, int hi,
                     double* lk) {
  const double* lp = pb.lnp.data() + pb.pig(0, j, g);
  const double* lq = pb.lnq.data() + pb.pig(0, j, g);
  if (t == 1.0f && (r == 1.0f || r == 0.0f)) {
    // Right or wrong at random from examinee to examinee: a selected table
    // rather than a branch the processor would mispredict.
    const double* tab = r == 1.0f ? lp : lq;
    for (int k = lo; k < hi; ++k) lk[k] += tab[k];
  } else {
    const double rr = r, ww = static_cast<double>(t - r);
    for (int k = lo; k < hi; ++k) lk[k] += rr * lp[k] + ww * lq[k];
  }
}

double relative_likelihood(double* lk, const double* prior, int lo, int hi, double& m) {
  m = common::largest(lk, lo, hi, -1.0e69);
  if (std::isnan(m)) {  // a point without a number takes no part
    m = -1.0e69;
    for (int k = lo; k < hi; ++k)
      if (lk[k] > m) m = lk[k];
  }
  for (int k = lo; k < hi; ++k) lk[k] -= m;
  common::exp_above(lk, lo, hi, -170.0);
  double s = 0.0;
  for (int k = lo; k < hi; ++k) {
    lk[k] = prior[k] * lk[k];
    s += lk[k];
  }
  return s;
}

void posterior_range(const CalibProblem& pb, int g, float mu, double neg2var, double* lk, int& lo, int& hi) {
  const int nq = pb.nqpt;
  const double* xg = pb.X.data() + static_cast<std::size_t>(nq) * g;
  const double* ag = pb.A.data() + static_cast<std::size_t>(nq) * g;
  if (neg2var < 0.0 && std::isfinite(neg2var)) {
    for (int k = 0; k < nq; ++k) {
      const double z = xg[k] - static_cast<double>(mu);
      lk[k] = ag[k] * std::exp(z * z / neg2var);
    }
  } else {
    // A spread of zero: the approximation is the point nearest the centre.
    int best = 0;
    for (int k = 1; k < nq; ++k)
      if (std::fabs(xg[k] - mu) < std::fabs(xg[best] - mu)) best = k;
    std::fill_n(lk, nq, 0.0);
    lk[best] = 1.0;
  }
  common::NORMW(std::span<double>(lk, static_cast<std::size_t>(nq)));
  common::WeightRange wr = common::TRIMQ(std::span<const double>(lk, static_cast<std::size_t>(nq)));
  if (wr.last < 1) wr = {1, nq};  // no point carries weight: use them all
  lo = wr.first - 1;
  hi = wr.last;
}

void LOGPQ(const CalibOptions& opt, CalibProblem& pb) {
  int first = 0, last = pb.nmain, code = pb.model;
  if (pb.variant_pass) {
    first = pb.nmain;
    last = pb.nitt;
    code = kDif;
  }
  const bool with_asym = pb.nparm >= 3;
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  for (int j = first; j < last; ++j)
    for (int g = 0; g < pb.ngroup; ++g) {
      std::span<double> lp(pb.lnp.data() + pb.pig(0, j, g), nq);
      std::span<double> lq(pb.lnq.data() + pb.pig(0, j, g), nq);
      if (!pb.took(j, g)) {
        std::fill(lp.begin(), lp.end(), 0.0);
        std::fill(lq.begin(), lq.end(), 0.0);
        continue;
      }
      const double d = item_intercept(pb, code, j, g);
      common::log_pq_column(pb.slope[static_cast<std::size_t>(j)], d,
                            pb.asym[static_cast<std::size_t>(j)], with_asym, opt.metric,
                            pb.col(pb.X, g), lp, lq);
    }
}

void OMITSC(int n, std::span<float> right, std::span<const uint8_t> calibrated,
            std::span<const double> asym, OmitScoring omit, int nalt) {
  const float recip = 1.0f / static_cast<float>(nalt);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (right[k] > -1.0f || !calibrated[k]) continue;
    switch (omit) {
      case OmitScoring::Asymptote: right[k] = static_cast<float>(asym[k]); break;
      case OmitScoring::Reciprocal: right[k] = recip; break;
      case OmitScoring::Wrong: right[k] = 0.0f; break;
    }
  }
}

namespace {

// The typical values of a pass: slope ratio, typical slope and asymptote of
// the calibrated items first..last-1.
struct Typical {
  float rho = 1.0f;
  float slope = 1.0f;
  float asym = 0.0f;
};

Typical typical_values(const CalibOptions& opt, const CalibProblem& pb, int first, int last,
                       Engine& en) {
  Typical t;
  float n = 0.0f, s1 = 0.0f, s2 = 0.0f, sl = 0.0f, sc = 0.0f;
  for (int j = first; j < last; ++j) {
    const auto k = static_cast<std::size_t>(j);
    if (!pb.calibrated[k]) continue;
    const double a = pb.slope[k];
    n += 1.0f;
    s1 = static_cast<float>(s1 + a);
    s2 = static_cast<float>(s2 + a * a);
    sl = static_cast<float>(sl + std::log(std::fabs(a)));
    sc = static_cast<float>(sc + pb.asym[k]);
  }
  if (n <= 0.0f) {
    en.warn("NO CALIBRATED ITEM IN THE SCORING RANGE");
    return t;
  }
  const float m = s1 / n;
  t.rho = 1.0f + ((s2 - n * m * m) / n) / (m * m);
  t.slope = pb.nparm == 1 ? static_cast<float>(pb.slope[static_cast<std::size_t>(first)])
                          : std::exp(sl / n);
  t.asym = (pb.nparm <= 2 || opt.common) ? static_cast<float>(pb.asym[static_cast<std::size_t>(first)])
                                         : sc / n;
  // A zero or non-finite slope would make every item location infinite.
  if (!(t.slope > 0.0f) || !std::isfinite(t.slope)) {
    en.warn("TYPICAL SLOPE NOT POSITIVE: 1.0 USED");
    t.slope = 1.0f;
  }
  if (!std::isfinite(t.rho) || t.rho <= 0.0f) t.rho = 1.0f;
  return t;
}

}  // namespace

namespace {

// What one pass fixes before its examinee loop.
struct Pass {
  int s0, s1;        // scoring range [s0, s1)
  int a0, a1;        // accumulation range [a0, a1)
  bool exact;        // the likelihood is formed
  bool final_pass;
  Typical typ;
  // The number right of complete examinees on the scoring range (null: the
  // provisional abilities are not used, every examinee takes the long way).
  const int32_t* score;
  // The lanes of complete examinees, per group g: whether its examinees go
  // through them (no ln Q of an item is -inf, where ln P - ln Q would have no
  // number), the sum of ln Q over its scored items at every point (nqpt at
  // g * nqpt), and ln P - ln Q of every scored item, in the order of
  // en.scored (nqpt each).
  std::vector<uint8_t> lanes_ok;
  std::vector<double> lane_base, lane_diff;
  // A lane's log likelihood is the ln Q sum plus, block by block of
  // `subset_bits` of the group's scored items, the sum of ln P - ln Q of the
  // block's items he has right, read from a table of every subset of the
  // block.  Group g's table (at subsets_at[g]) has rows of `subset_row`
  // places, the points and then zeros: the ln Q sum first, then per block
  // its subsets in the order of their bits (bit t: the block's item t).
  // scored_run[g]: the group's scored items are consecutive.
  int subset_bits = 4;
  std::size_t subset_row = 0;
  void (*lane_rows)(const double*, std::size_t, int, const uint8_t*, int, const int*, const int*, int,
                    double*) = nullptr;
  std::vector<std::size_t> subsets_at;
  std::unique_ptr<double[]> subsets;
  std::vector<uint8_t> scored_run;
  // The lanes' log likelihoods from the items' columns under the lanes'
  // masks (512-bit vectors) rather than from the subset tables: the batches
  // need their right-masks alone, not the rights lane by lane.
  bool masked = false;
  // The vector path of the pass's kernels.
  common::Simd simd = common::Simd::Plain;
  // Complete examinees with the same range of points share their batches:
  // a bucket per group and range, its examinees' values over the range
  // alone, `run` batches of kLanes x width values from `at` in a thread's
  // scratch.  bucket_of[g * (nitt + 1) + s]: the bucket of number right s
  // in group g (q -1: no points) with his points [lo, hi) and whether his
  // provisional ability needed the guard (Engine::range_of), read at once
  // as each examinee joins his batch.
  struct Bucket {
    int g, lo, width;
    std::size_t at;
  };
  struct Slot {
    int q, lo, hi, undefined;
  };
  int run = 1;
  std::vector<Bucket> buckets;
  std::vector<Slot> bucket_of;
  // Per group the bucket of every point (after the others), where lanes
  // whose posterior has weight beyond their points go again with their
  // points widened; -1 for a group without buckets.
  std::vector<int> wide_bucket;
  std::size_t lane_values = 0;
  // Per group: its prior weights fall off (prior_falls_off), so that an end
  // of a posterior is looked at by the likelihood only at kTailFloor
  // (kFalls), or not at all (kQuiet, prior_tail_quiet).
  static constexpr uint8_t kFalls = 1, kQuiet = 2;
  std::vector<uint8_t> prior_falls;
};

// Where an examinee's results are added: the group posteriors, the expected
// counts and the log likelihood.  Every group's posterior and every row of
// counts (item j of group g at row * (nitt * g + j)) has `row` places: the
// points, and in the sums of a pass's chunks padding to whole vectors.
struct Sums {
  double* P;
  double* qtry;
  double* qrt;
  std::size_t row;
  std::size_t nitt;
  double ll = 0.0;
  double* posterior(int g) const { return P + row * static_cast<std::size_t>(g); }
  std::size_t at(int j, int g) const {
    return row * (nitt * static_cast<std::size_t>(g) + static_cast<std::size_t>(j));
  }
};

// The complete examinees of one bucket waiting for their lanes: each
// examinee's range of points [lo, hi) and his codes (tried once, right or
// wrong, on every open item of the scoring range).  `done` batches of the
// bucket wait for the counts, batch t with values at the points [from[t],
// to[t]) of the bucket's (0 elsewhere once the counts are added).
struct LaneBatch {
  int n = 0, done = 0;
  int examinee[common::kLanes];
  int lo[common::kLanes], hi[common::kLanes];
  const uint8_t* code[common::kLanes];
  int from[32], to[32];
};

// Per-thread scratch: the examinee's likelihood (nqpt), a list of items and
// his codes (nitt each); for the lanes per bucket the batch being filled,
// codes written out (kLanes x nitt), and `run` batches' values (at
// the bucket's place, on 64-byte boundaries) and right-masks (nitt each, for the
// items from the pass's first), a row of nqpt, and the right-masks of a
// batch turned lane by lane (one word a block of eight items, lane u's byte
// u).
struct Scratch {
  double* lk;
  int* items;
  uint8_t* code;
  LaneBatch* batch;
  uint8_t* lane_codes;
  double* lanes;
  uint8_t* masks;
  double* row;
  uint64_t* words;
};

// The places of a group's posterior or a row of counts in a chunk's sums:
// whole vectors from any point stay inside the row.
int row_room(int nq) { return (nq + 7) / 8 * 8 + 8; }

// Batches of a bucket whose counts are added in one run: their values stay
// in the cache (about 64 KB) while the items go by.
int lane_run(int nq) { return std::clamp(65536 / (64 * nq), 1, 32); }

// Per-thread scratch as vectors (Scratch points into them).
struct ScratchStore {
  std::vector<double> lk, lanes, row;
  std::vector<uint64_t> words;
  std::vector<int> items;
  std::vector<uint8_t> code, lane_codes, masks;
  std::vector<LaneBatch> batch;
  ScratchStore(const Pass& ps, int nq, int nitt)
      : lk(static_cast<std::size_t>(nq)),
        lanes(ps.lane_values + 8),
        row(static_cast<std::size_t>(nq)),
        words(static_cast<std::size_t>(nitt + 63) / 64 * 8),
        items(static_cast<std::size_t>(nitt)),
        code(static_cast<std::size_t>(nitt)),
        lane_codes(static_cast<std::size_t>(common::kLanes * nitt) * ps.buckets.size()),
        masks(static_cast<std::size_t>(nitt * ps.run) * ps.buckets.size() + 8),
        batch(ps.buckets.size()) {}
  Scratch scratch() {
    const std::size_t skew = (64 - reinterpret_cast<std::uintptr_t>(lanes.data()) % 64) % 64 / sizeof(double);
    return {lk.data(), items.data(), code.data(), batch.data(), lane_codes.data(), lanes.data() + skew,
            masks.data(), row.data(), words.data()};
  }
};

bool copies_posterior(const Engine& en, const Pass& ps, int j, int g) {
  return !ps.final_pass && en.all_tried[static_cast<std::size_t>(j + en.pb.nitt * g)] != 0;
}

// The E-step's provisional centre and d from an examinee's sums.
void provisional_centre(const Engine& en, const Pass& ps, float T, float R, float S, float Sb, float Sbb,
                        float& mu, float& d, bool& undefined) {
  const float bbar = Sb / S;
  const float vb = (Sbb - S * bbar * bbar) / S;
  const common::ProvisionalAbility pa = en.provisional(ps.typ.slope, bbar, ps.typ.asym, vb, T, R, undefined);
  mu = pa.theta;
  d = -2.0f * pa.var / ps.typ.rho;
}

// The points an examinee's posterior covers, [lo, hi) of his group's: from
// the table of his number right, or around his provisional ability.  False
// when he adds nothing to the pass.
bool examinee_range(const Engine& en, const Pass& ps, int e, int g, int32_t score, const uint8_t* code,
                    double* lk, int& lo, int& hi) {
  if (score >= 0) {
    const Engine::PointRange& pr = en.range_of(g, score);
    if (pr.lo >= pr.hi) return false;  // no item of the range in his group
    if (pr.undefined) ++en.undefined_abilities;
    lo = pr.lo;
    hi = pr.hi;
    return true;
  }
  // Provisional ability from the tried and right totals.
  const CalibProblem& pb = en.pb;
  float T = 0.0f, R = 0.0f, S = 0.0f, Sb = 0.0f, Sbb = 0.0f;
  for (int j = ps.s0; j < ps.s1; ++j) {
    if (code[j] == Engine::kSkip) continue;
    float t, r;
    en.values(e, j, code[j], t, r);
    const float b = en.bloc[static_cast<std::size_t>(j + pb.nitt * g)];
    T += t;
    R += r;
    S += t;
    Sb += t * b;
    Sbb += t * b * b;
  }
  if (S <= 0.0f) return false;
  float mu, d;
  double neg2var;
  if (en.opt.external_posterior && !ps.final_pass) {
    const float sd = pb.data.post_sd[static_cast<std::size_t>(e)];
    mu = pb.data.post_mean[static_cast<std::size_t>(e)];
    d = -2.0f * sd * sd;
    // An S.D. whose square passes the range of a 4-byte real is a record
    // that places the examinee nowhere: his spread is formed in 8 bytes,
    // so that he takes the prior weights, not the point nearest his mean.
    neg2var = std::isfinite(d) ? d : -2.0 * static_cast<double>(sd) * static_cast<double>(sd);
  } else {
    bool undefined = false;
    provisional_centre(en, ps, T, R, S, Sb, Sbb, mu, d, undefined);
    if (undefined) ++en.undefined_abilities;
    neg2var = d;
  }
  posterior_range(pb, g, mu, neg2var, lk, lo, hi);
  return true;
}

// The exact pass: the examinee's likelihood over [lo, hi), his log
// likelihood added into `out`, and his posterior normalised in `lk`.  Where
// the posterior still has weight beyond an end of the approximation's
// points, his likelihood is formed at the points out to the end of the
// group's points on that side and the posterior formed again, and [lo, hi)
// becomes the points it covers.  False when the prior has no weight where
// the likelihood is.
bool examinee_posterior(const Engine& en, const Pass& ps, int e, int g, int32_t score,
                        const Scratch& sc, int& lo, int& hi, Sums& out) {
  const CalibProblem& pb = en.pb;
  const int nq = pb.nqpt;
  const uint8_t* code = sc.code;
  double* lk = sc.lk;
  const double* ag = pb.A.data() + static_cast<std::size_t>(nq) * g;
  // His log likelihood at the points [a, b) into lk (the same numbers at a
  // point whatever the range).
  auto form = [&](int a, int b) {
    if (a >= b) return;
    if (score >= 0) {
      // Right or wrong only: the sum of the selected table columns.
      en.complete_loglik(g, code, a, b, lk);
      return;
    }
    std::fill(lk + a, lk + b, 0.0);
    for (int j = ps.s0; j < ps.s1; ++j) {
      if (code[j] == Engine::kSkip) continue;
      float t, r;
      en.values(e, j, code[j], t, r);
      if (t > 0.0f) add_item_loglik(pb, j, g, t, r, a, b, lk);
    }
  };
  // What the first range gave, kept for a widened range.
  double* kept = sc.row;
  const int klo = lo, khi = hi;
  form(lo, hi);
  std::copy(lk + lo, lk + hi, kept + lo);
  double m = 0.0, s = 0.0;
  for (int pass = 0; pass < 2; ++pass) {
    s = relative_likelihood(lk, ag, lo, hi, m);
    if (!(s > 0.0)) return false;
    common::NORMW(std::span<double>(lk + lo, static_cast<std::size_t>(hi - lo)));
    const uint8_t falls = ps.prior_falls[static_cast<std::size_t>(g)];
    const int sides = pass > 0 ? 0
                               : tail_sides(lk, 1, lo, hi, lo > 0, hi < nq, 1.0, falls == Pass::kQuiet ? nullptr : ag,
                                            lo, nq - hi, falls != 0);
    if (sides == 0) break;
    if (sides & 1) lo = 0;
    if (sides & 2) hi = nq;
    form(lo, klo);
    std::copy(kept + klo, kept + khi, lk + klo);
    form(khi, hi);
  }
  const double f = en.opt.case_weights ? static_cast<double>(pb.data.weight[static_cast<std::size_t>(e)]) : 1.0;
  out.ll += f * (m + common::log_of(s));
  return true;
}

// Expected counts of any examinee: fractional tries and rights (an item
// answered in another way) weigh the posterior by their values.
void add_counts(const Engine& en, const Pass& ps, int e, int g, const uint8_t* code, int* items,
                const double* lk, int lo, int hi, Sums& out) {
  int nright = 0;
  for (int j = ps.a0; j < ps.a1; ++j) {
    const uint8_t c = code[j];
    if (c == Engine::kSkip) continue;
    double* qt = out.qtry + out.at(j, g);
    if (c != Engine::kOther) {
      if (!copies_posterior(en, ps, j, g))
        for (int k = lo; k < hi; ++k) qt[k] += lk[k];
      items[nright] = j;
      nright += c == Engine::kRight ? 1 : 0;
      continue;
    }
    float t, r;
    en.values(e, j, c, t, r);
    if (!(t > 0.0f)) continue;
    double* qr = out.qrt + out.at(j, g);
    if (!copies_posterior(en, ps, j, g)) {
      if (t == 1.0f) {
        for (int k = lo; k < hi; ++k) qt[k] += lk[k];
      } else {
        const double tt = t;
        for (int k = lo; k < hi; ++k) qt[k] += tt * lk[k];
      }
    }
    if (r == 1.0f) {
      for (int k = lo; k < hi; ++k) qr[k] += lk[k];
    } else if (r != 0.0f) {
      const double rr = r;
      for (int k = lo; k < hi; ++k) qr[k] += rr * lk[k];
    }
  }
  common::add_to_rows(out.qrt + out.at(0, g), out.row, items, nright, lo, hi, lk);
}

// One examinee of the pass: his posterior over the points of his group,
// added into `out`.
void estep_examinee(const Engine& en, const Pass& ps, int e, const Scratch& sc, Sums& out) {
  const CalibProblem& pb = en.pb;
  const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
  const int32_t score = ps.score ? ps.score[e] : -1;
  double* lk = sc.lk;
  int lo = 0, hi = 0;
  const uint8_t* code = en.codes(e, sc.code);
  if (!examinee_range(en, ps, e, g, score, code, lk, lo, hi)) return;
  if (ps.exact && !examinee_posterior(en, ps, e, g, score, sc, lo, hi, out)) return;

  // Weighted posterior into the group's sums and the expected counts.
  if (en.opt.case_weights) {
    const double f = pb.data.weight[static_cast<std::size_t>(e)];
    for (int k = lo; k < hi; ++k) lk[k] = f * lk[k];
  }
  double* pg = out.posterior(g);
  for (int k = lo; k < hi; ++k) pg[k] += lk[k];
  if (ps.final_pass) return;
  add_counts(en, ps, e, g, code, sc.items, lk, lo, hi, out);
}

// An examinee with no complete score who still tried every open item of
// the scoring range once, right or wrong (an omit scored right or wrong):
// his codes in `row` (kSkip at the items his group does not score) and his
// number right; -1 for any other examinee.
int effective_score(const Engine& en, const Pass& ps, int e, int g, uint8_t* row) {
  const CalibProblem& pb = en.pb;
  const uint8_t* c = pb.data.codes(e);
  const uint8_t* open = en.open.data() + static_cast<std::size_t>(pb.nitt) * static_cast<std::size_t>(g);
  int right = 0;
  for (int j = ps.s0; j < ps.s1; ++j) {
    uint8_t cj = open[j] ? c[j] : Engine::kSkip;
    if (cj == Engine::kOther) {
      float t, r;
      en.values(e, j, cj, t, r);
      if (t != 1.0f || (r != 0.0f && r != 1.0f)) return -1;
      cj = r == 1.0f ? Engine::kRight : Engine::kWrong;
    } else if (cj == Engine::kSkip && open[j]) {
      return -1;
    }
    row[j] = cj;
    right += cj == Engine::kRight ? 1 : 0;
  }
  return right;
}

// The values of batch t of bucket q's run, and its right-masks.
double* lane_values(const Pass& ps, const Scratch& sc, int q, int t) {
  const auto qu = static_cast<std::size_t>(q);
  const Pass::Bucket& bk = ps.buckets[qu];
  return sc.lanes + bk.at + static_cast<std::size_t>(common::kLanes * bk.width) * static_cast<std::size_t>(t);
}
uint8_t* lane_mask(const Engine& en, const Pass& ps, const Scratch& sc, int q, int t) {
  return sc.masks + static_cast<std::size_t>(en.pb.nitt) * static_cast<std::size_t>(ps.run * q + t);
}

// The waiting batches of bucket q into the
// group's posterior sums and the expected counts: the right rows lane by
// lane, the posterior total once for the group and every item whose tries
// are counted.  Only the points where some batch of the run has values are
// added (elsewhere every lane adds 0).
void add_lane_run(const Engine& en, const Pass& ps, int q, LaneBatch& b, const Scratch& sc, Sums& out) {
  using common::kLanes;
  const CalibProblem& pb = en.pb;
  const Pass::Bucket& bk = ps.buckets[static_cast<std::size_t>(q)];
  int r0 = bk.width, r1 = 0;
  for (int t = 0; t < b.done; ++t) {
    r0 = std::min(r0, b.from[t]);
    r1 = std::max(r1, b.to[t]);
  }
  const int g = bk.g, lo = bk.lo + r0, width = r1 - r0;
  const double* post[32];
  const uint8_t* masks[32];
  for (int t = 0; t < b.done; ++t) {
    double* v = lane_values(ps, sc, q, t);
    std::fill(v + kLanes * r0, v + kLanes * b.from[t], 0.0);
    std::fill(v + kLanes * b.to[t], v + kLanes * r1, 0.0);
    post[t] = v + kLanes * r0;
    masks[t] = lane_mask(en, ps, sc, q, t);
  }
  // The right rows and the posterior total from one pass over the batches.
  double* total = sc.row;
  std::fill_n(total, width, 0.0);
  if (!ps.final_pass)
    common::add_lane_counts(ps.simd, post, masks, b.done, ps.a1 - ps.a0, width, out.qrt + out.at(ps.a0, g) + lo, out.row,
                            total);
  else
    common::add_lane_posteriors(ps.simd, post, b.done, width, total);
  double* pg = out.posterior(g) + lo;
  for (int k = 0; k < width; ++k) pg[k] += total[k];
  if (!ps.final_pass && !en.copies_all[static_cast<std::size_t>(g)]) {
    const uint8_t* open = en.open.data() + static_cast<std::size_t>(pb.nitt) * static_cast<std::size_t>(g);
    for (int j = ps.a0; j < ps.a1; ++j) {
      if (!open[j] || copies_posterior(en, ps, j, g)) continue;
      double* __restrict qt = out.qtry + out.at(j, g) + lo;
      for (int k = 0; k < width; ++k) qt[k] += total[k];
    }
  }
  b.done = 0;
}

// The 8 x 8 bits of x transposed: bit u of byte t becomes bit t of byte u.
inline uint64_t transposed_bits(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  return x ^ t ^ (t << 28);
}

// The lanes' log likelihoods from a group's subset table: lane u (u < n)
// at his points [lo[u], hi[u]), into post[kLanes * (k - first) + u] for
// point k: the ln Q sum + the row of block 0 + the row of block 1 + ...,
// added in that order, the row of block c the subset in his rights among
// its items, bits (c * Bits) % 8 on of rights[8 * (c * Bits / 8) + u].
// NV vectors of L points at a time (the table's rows have room for the
// points read past a lane's last); every width does the same additions.
template <int Bits, int L, int NV>
__attribute__((always_inline)) inline void row_chunk(const double* table, std::size_t R, int nblocks,
                                                     const uint8_t* rights, int m, double* out) {
  typedef double V __attribute__((vector_size(8 * L)));
  typedef double VU __attribute__((vector_size(8 * L), aligned(8)));
  constexpr std::size_t nsub = std::size_t{1} << Bits;
  V a[NV];
#pragma GCC unroll 4
  for (int v = 0; v < NV; ++v) a[v] = *reinterpret_cast<const VU*>(table + L * v);
  const double* block = table + R;
#pragma GCC unroll 8
  for (int c = 0; c < nblocks; ++c, block += R * nsub) {
    const unsigned byte = rights[8 * ((c * Bits) >> 3)];
    const unsigned s = Bits == 8 ? byte : (byte >> ((c * Bits) & 7)) & (nsub - 1);
    const double* r = block + R * s;
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) a[v] += *reinterpret_cast<const VU*>(r + L * v);
  }
  double sum[NV * L];
  std::memcpy(sum, a, sizeof sum);
  int k = 0;
  for (; k + 4 <= m; k += 4) {
    out[common::kLanes * k] = sum[k];
    out[common::kLanes * (k + 1)] = sum[k + 1];
    out[common::kLanes * (k + 2)] = sum[k + 2];
    out[common::kLanes * (k + 3)] = sum[k + 3];
  }
  for (; k < m; ++k) out[common::kLanes * k] = sum[k];
}

template <int Bits, int L>
__attribute__((always_inline)) inline void lane_rows(const double* table, std::size_t R, int nblocks,
                                                     const uint8_t* rights, int n, const int* lo, const int* hi,
                                                     int first, double* post) {
  for (int u = 0; u < n; ++u) {
    const double* t = table + lo[u];
    double* out = post + common::kLanes * (lo[u] - first) + u;
    const int w = hi[u] - lo[u];
    int k = 0;
    for (; w - k > 3 * L; k += 4 * L)
      row_chunk<Bits, L, 4>(t + k, R, nblocks, rights + u, std::min(4 * L, w - k), out + common::kLanes * k);
    const int m = w - k;
    if (m > 2 * L)
      row_chunk<Bits, L, 3>(t + k, R, nblocks, rights + u, m, out + common::kLanes * k);
    else if (m > L)
      row_chunk<Bits, L, 2>(t + k, R, nblocks, rights + u, m, out + common::kLanes * k);
    else if (m > 0)
      row_chunk<Bits, L, 1>(t + k, R, nblocks, rights + u, m, out + common::kLanes * k);
  }
}

template <int Bits>
void lane_rows_plain(const double* table, std::size_t R, int nblocks, const uint8_t* rights, int n, const int* lo,
                     const int* hi, int first, double* post) {
  lane_rows<Bits, 1>(table, R, nblocks, rights, n, lo, hi, first, post);
}
#if defined(__x86_64__) && defined(__GNUC__)
template <int Bits>
__attribute__((target("avx2"))) void lane_rows_avx2(const double* table, std::size_t R, int nblocks,
                                                    const uint8_t* rights, int n, const int* lo, const int* hi,
                                                    int first, double* post) {
  lane_rows<Bits, 4>(table, R, nblocks, rights, n, lo, hi, first, post);
}
// With 512-bit vectors the eight lanes go together, one vector a point,
// and a block's sum is formed item by item where each lane's bit is set, from
// the block's last item to its first, as its subset's row is made: the same
// additions as the rows.  lane_diff: the items' columns ln P - ln Q in the
// order of `items` (nq apart); mask[j - j0]: the lanes' bits of item j.  P
// points at a time, from k (base and diff are read up to 7 past them).
template <int P>
__attribute__((target("avx512f"), always_inline)) inline void masked_sums512(const double* base, const double* diff,
                                                                              std::size_t nq, const int* items, int n,
                                                                              const uint8_t* mask, int j0, int k,
                                                                              __m512d* acc) {
#pragma GCC unroll 8
  for (int p = 0; p < P; ++p) acc[p] = _mm512_set1_pd(base[k + p]);
  for (int c = 0; 8 * c < n; ++c) {
    __m512d part[P];
#pragma GCC unroll 8
    for (int p = 0; p < P; ++p) part[p] = _mm512_setzero_pd();
    for (int t = std::min(8, n - 8 * c) - 1; t >= 0; --t) {
      const int i = 8 * c + t;
      const __mmask8 on = mask[items[i] - j0];
      const double* d = diff + nq * static_cast<std::size_t>(i) + k;
#pragma GCC unroll 8
      for (int p = 0; p < P; ++p) part[p] = _mm512_mask_add_pd(part[p], on, part[p], _mm512_set1_pd(d[p]));
    }
#pragma GCC unroll 8
    for (int p = 0; p < P; ++p) acc[p] = _mm512_add_pd(acc[p], part[p]);
  }
}
template <int P>
__attribute__((target("avx512f"), always_inline)) inline void masked_points512(const double* base, const double* diff,
                                                                                std::size_t nq, const int* items, int n,
                                                                                const uint8_t* mask, int j0, int k,
                                                                                double* out) {
  __m512d acc[P];
  masked_sums512<P>(base, diff, nq, items, n, mask, j0, k, acc);
#pragma GCC unroll 8
  for (int p = 0; p < P; ++p) _mm512_storeu_pd(out + common::kLanes * p, acc[p]);
}
// The most points a batch keeps in registers from its log likelihoods to its
// posteriors.
constexpr int kFusedPoints = 16;
// A batch of sixteen points or fewer: its log likelihoods stay in the
// registers for the posteriors (common::lane_posteriors of the points from
// k on, prior at them, lane u's points [lo[u], hi[u]) counted from k), and
// the sums for their logarithms (common::log_of) into ln.  The sums of the
// points past the first eight are formed after theirs, as the blocks of
// lane_rows_masked512 go.
template <int P>
__attribute__((target("avx512f"))) void masked_posteriors512(const double* base, const double* diff, std::size_t nq,
                                                             const int* items, int n, const uint8_t* mask, int j0,
                                                             int k, const double* prior, __m512i lo, __m512i hi,
                                                             double* m, double* sum, double* ln, double* out) {
  __m512d acc[P];
  masked_sums512<(P < 8 ? P : 8)>(base, diff, nq, items, n, mask, j0, k, acc);
  if constexpr (P > 8) masked_sums512<P - 8>(base, diff, nq, items, n, mask, j0, k + 8, acc + 8);
  using Log = common::log_parts::LogLanes<8>;
  const Log::D s = common::lane_block::posteriors<P>(acc, prior, lo, hi, m, sum, out);
  Log::D r;
  Log::of(s, r);
  std::memcpy(ln, &r, sizeof r);
}
// The posteriors of the points [k, k + width) into out (kLanes a point),
// width <= kFusedPoints.
__attribute__((target("avx512f"))) void lane_posteriors_masked512(const double* base, const double* diff,
                                                                  std::size_t nq, const int* items, int n,
                                                                  const uint8_t* mask, int j0, int k, int width,
                                                                  const double* prior, const int* lo, const int* hi,
                                                                  double* m, double* sum, double* ln, double* out) {
  const __m512i vlo = common::lane_block::lane_points(lo), vhi = common::lane_block::lane_points(hi);
  using Fn = void (*)(const double*, const double*, std::size_t, const int*, int, const uint8_t*, int, int,
                      const double*, __m512i, __m512i, double*, double*, double*, double*);
  static constexpr Fn by_width[] = {masked_posteriors512<1>, masked_posteriors512<2>, masked_posteriors512<3>,
                                    masked_posteriors512<4>, masked_posteriors512<5>, masked_posteriors512<6>,
                                    masked_posteriors512<7>, masked_posteriors512<8>, masked_posteriors512<9>,
                                    masked_posteriors512<10>, masked_posteriors512<11>, masked_posteriors512<12>,
                                    masked_posteriors512<13>, masked_posteriors512<14>, masked_posteriors512<15>,
                                    masked_posteriors512<16>};
  static_assert(sizeof by_width / sizeof by_width[0] == kFusedPoints);
  by_width[width - 1](base, diff, nq, items, n, mask, j0, k, prior, vlo, vhi, m, sum, ln, out);
}
// The points [k0, k1) eight at a time, the last few as many as are left.
__attribute__((target("avx512f"))) void lane_rows_masked512(const double* base, const double* diff, std::size_t nq,
                                                            const int* items, int n, const uint8_t* mask, int j0,
                                                            int k0, int k1, int first, double* post) {
  for (int k = k0; k < k1; k += 8) {
    double* out = post + common::kLanes * (k - first);
    switch (std::min(8, k1 - k)) {
      case 1: masked_points512<1>(base, diff, nq, items, n, mask, j0, k, out); break;
      case 2: masked_points512<2>(base, diff, nq, items, n, mask, j0, k, out); break;
      case 3: masked_points512<3>(base, diff, nq, items, n, mask, j0, k, out); break;
      case 4: masked_points512<4>(base, diff, nq, items, n, mask, j0, k, out); break;
      case 5: masked_points512<5>(base, diff, nq, items, n, mask, j0, k, out); break;
      case 6: masked_points512<6>(base, diff, nq, items, n, mask, j0, k, out); break;
      case 7: masked_points512<7>(base, diff, nq, items, n, mask, j0, k, out); break;
      default: masked_points512<8>(base, diff, nq, items, n, mask, j0, k, out); break;
    }
  }
}
#endif
// Points past the last of a batch that lane_rows may read (of a row of the
// subset table).
constexpr int kRowRoom = 8;

using LaneRows = void (*)(const double*, std::size_t, int, const uint8_t*, int, const int*, const int*, int, double*);
template <int Bits>
LaneRows lane_rows_for() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (common::simd_in_use() != common::Simd::Plain) return lane_rows_avx2<Bits>;
#endif
  return lane_rows_plain<Bits>;
}

// Bit i of the result: c[i] is kRight, for i < m (m <= 64; c may be read
// at [0, m) only).
uint64_t right_bits(const uint8_t* c, int m) {
  uint64_t r = 0;
#if defined(__x86_64__)
  if (m >= 16) {
    const __m128i want = _mm_set1_epi8(static_cast<char>(Engine::kRight));
    auto sixteen = [&](int at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + at));
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want))));
    };
    int i = 0;
    for (; i + 16 <= m; i += 16) r |= sixteen(i) << i;
    if (i < m) r |= sixteen(m - 16) << (m - 16);  // the last sixteen once more
    return r;
  }
#endif
  for (int i = 0; i < m; ++i) r |= static_cast<uint64_t>(c[i] == Engine::kRight) << i;
  return r;
}

#if defined(__x86_64__) && defined(__GNUC__)
// right_bits for m >= 32, thirty-two codes at a time.
__attribute__((target("avx2"), always_inline)) inline uint64_t rights32(const uint8_t* c) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
  const __m256i want = _mm256_set1_epi8(static_cast<char>(Engine::kRight));
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, want))));
}
// bits[u] = right_bits(codes[u] + at, m) for the lanes u < n, 0 for the
// others (m >= 32).
__attribute__((target("avx2"))) void lane_right_bits32(const uint8_t* const* codes, int n, int at, int m,
                                                       uint64_t* bits) {
  for (int u = 0; u < common::kLanes; ++u) {
    uint64_t r = 0;
    if (u < n) {
      const uint8_t* c = codes[u] + at;
      int i = 0;
      for (; i + 32 <= m; i += 32) r |= rights32(c + i) << i;
      if (i < m) r |= rights32(c + m - 32) << (m - 32);  // the last thirty-two once more
    }
    bits[u] = r;
  }
}
#endif

// The 8 x 8 bytes of rows[u] (byte c of row u) turned: out[c] has row u's
// byte c in byte u.
void transposed_bytes(const uint64_t* rows, uint64_t* out) {
#if defined(__x86_64__)
  __m128i r[8];
  for (int u = 0; u < 8; ++u) r[u] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows + u));
  const __m128i x0 = _mm_unpacklo_epi8(r[0], r[1]), x1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i x2 = _mm_unpacklo_epi8(r[4], r[5]), x3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i y0 = _mm_unpacklo_epi16(x0, x1), y1 = _mm_unpackhi_epi16(x0, x1);
  const __m128i y2 = _mm_unpacklo_epi16(x2, x3), y3 = _mm_unpackhi_epi16(x2, x3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(y0, y2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(y0, y2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpacklo_epi32(y1, y3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 6), _mm_unpackhi_epi32(y1, y3));
#else
  for (int c = 0; c < 8; ++c) {
    out[c] = 0;
    for (int u = 0; u < 8; ++u) out[c] |= ((rows[u] >> (8 * c)) & 0xFF) << (8 * u);
  }
#endif
}

// A batch's rights: its right-masks (mask[j - s0], bit u for lane u, as
// common::lane_masks gives them) and, per block of eight of the group's
// scored items, lane u's rights in byte u of words[block] (not on the
// masked path, which reads the masks alone).  Where the group scores every
// item of the range, both come from each lane's bits at once.
void lane_rights(const Engine& en, const Pass& ps, int g, const LaneBatch& b, uint8_t* mask, uint64_t* words) {
  using common::kLanes;
  const auto gu = static_cast<std::size_t>(g);
  const int i0 = en.scored_start[gu], n = en.scored_start[gu + 1] - i0;
  if (ps.masked) {
    common::lane_masks(ps.simd, b.code, b.n, ps.s0, ps.s1, Engine::kRight,
                       en.open.data() + static_cast<std::size_t>(en.pb.nitt) * gu, mask);
    return;
  }
  if (n == ps.s1 - ps.s0) {
#if defined(__x86_64__) && defined(__GNUC__)
    const bool wide = ps.simd != common::Simd::Plain;
#else
    const bool wide = false;
#endif
    for (int h = 0; h < n; h += 64) {
      const int m = std::min(64, n - h);
      uint64_t bits[kLanes];
#if defined(__x86_64__) && defined(__GNUC__)
      if (wide && m >= 32)
        lane_right_bits32(b.code, b.n, ps.s0 + h, m, bits);
      else
#endif
        for (int u = 0; u < kLanes; ++u) bits[u] = u < b.n ? right_bits(b.code[u] + ps.s0 + h, m) : 0;
      uint64_t* w = words + h / 8;
      transposed_bytes(bits, w);
      for (int c = 0; 8 * c < m; ++c) {
        const uint64_t x = transposed_bits(w[c]);
        uint8_t* to = mask + h + 8 * c;
        if (m - 8 * c >= 8)
          std::memcpy(to, &x, sizeof x);
        else
          for (int t = 0; t < m - 8 * c; ++t) to[t] = static_cast<uint8_t>(x >> (8 * t));
      }
    }
    return;
  }
  common::lane_masks(ps.simd, b.code, b.n, ps.s0, ps.s1, Engine::kRight, en.open.data() + static_cast<std::size_t>(en.pb.nitt) * gu,
                     mask);
  const int* items = en.scored.data() + i0;
  for (int c = 0; 8 * c < n; ++c) {
    uint64_t x = 0;
    const int m = std::min(8, n - 8 * c);
    if (ps.scored_run[gu]) {
      std::memcpy(&x, mask + (items[0] - ps.s0) + 8 * c, sizeof x);
      if (m < 8) x &= (uint64_t{1} << (8 * m)) - 1;
    } else {
      for (int t = 0; t < m; ++t) x |= static_cast<uint64_t>(mask[items[8 * c + t] - ps.s0]) << (8 * t);
    }
    words[c] = transposed_bits(x);
  }
}

// The log likelihoods of the lanes u < b.n of a batch of bucket q, each at
// his points [b.lo[u], b.hi[u]), into `post` (at the bucket's points), from
// the group's subset table and the lanes' rights (lane_rights).
void lane_logliks(const Engine& en, const Pass& ps, int q, const LaneBatch& b, const uint8_t* mask,
                  const uint64_t* words, double* post) {
  const Pass::Bucket& bk = ps.buckets[static_cast<std::size_t>(q)];
  const auto gu = static_cast<std::size_t>(bk.g);
  const int i0 = en.scored_start[gu], n = en.scored_start[gu + 1] - i0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (ps.masked) {
    int k0 = b.lo[0], k1 = b.hi[0];
    for (int u = 1; u < b.n; ++u) {
      k0 = std::min(k0, b.lo[u]);
      k1 = std::max(k1, b.hi[u]);
    }
    const auto nq = static_cast<std::size_t>(en.pb.nqpt);
    return lane_rows_masked512(ps.lane_base.data() + nq * gu, ps.lane_diff.data() + nq * static_cast<std::size_t>(i0), nq,
                               en.scored.data() + i0, n, mask, ps.s0, k0, k1, bk.lo, post);
  }
#endif
  ps.lane_rows(ps.subsets.get() + ps.subsets_at[gu], ps.subset_row, (n + ps.subset_bits - 1) / ps.subset_bits,
               reinterpret_cast<const uint8_t*>(words), b.n, b.lo, b.hi, bk.lo, post);
}

// tail_sides of the eight lanes of a batch whose lanes all have the points
// [0, width) of its bucket (post: kLanes a point); four lanes side by side
// where the processor has the vectors (the same operations).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void lane_tails4(const double* post, int width, bool below, bool above, int* sides) {
  typedef double D __attribute__((vector_size(32)));
  typedef std::int64_t I __attribute__((vector_size(32)));
  typedef double DU __attribute__((vector_size(32), aligned(8)));
  const int two = width >= 2 ? 1 : 0;
  for (int h = 0; h < common::kLanes; h += 4) {
    const D first = *reinterpret_cast<const DU*>(post + h);
    const D last = *reinterpret_cast<const DU*>(post + common::kLanes * (width - 1) + h);
    const D none = {};
    const D after = two ? *reinterpret_cast<const DU*>(post + common::kLanes + h) : none;
    const D before = two ? *reinterpret_cast<const DU*>(post + common::kLanes * (width - 2) + h) : none;
    // tail_beyond(edge, next) of every lane.
    const I lo = (first > kTailFloor) & (~(after > first) | (first * first > kTailWeight * (after - first)));
    const I hi = (last > kTailFloor) & (~(before > last) | (last * last > kTailWeight * (before - last)));
    const I both = (below ? lo & 1 : I{}) | (above ? hi & 2 : I{});
    for (int u = 0; u < 4; ++u) sides[h + u] = static_cast<int>(both[u]);
  }
}
#endif
// The prior weights `prior` are the group's at the bucket's points, with
// `points_below` and `points_above` the group's points beyond them; `falls`
// as Pass::prior_falls; s the pass's vector path.
void lane_tails(common::Simd s, const double* post, int width, bool below, bool above, int* sides, const double* prior,
                int points_below, int points_above, uint8_t falls) {
  using common::kLanes;
  if (falls == Pass::kQuiet) prior = nullptr;
#if defined(__x86_64__) && defined(__GNUC__)
  if (s != common::Simd::Plain) {
    lane_tails4(post, width, below, above, sides);
    if (width < 2 || !prior) return;
    const double* last = post + kLanes * (width - 1);
    for (int u = 0; u < kLanes; ++u) {
      if (below && !(sides[u] & 1) && (!falls || !(post[u] > kTailFloor)) &&
          prior_tail(post + u, kLanes, 1.0, prior, 0, -1, points_below))
        sides[u] |= 1;
      if (above && !(sides[u] & 2) && (!falls || !(last[u] > kTailFloor)) &&
          prior_tail(post + u, kLanes, 1.0, prior, width - 1, 1, points_above))
        sides[u] |= 2;
    }
    return;
  }
#endif
  (void)s;
  for (int u = 0; u < kLanes; ++u)
    sides[u] = tail_sides(post + u, kLanes, 0, width, below, above, 1.0, prior, points_below, points_above, falls != 0);
}

// The batch of bucket q through the lanes, over the points its lanes cover:
// the log likelihoods, each lane's posterior over his points, his log
// likelihood into `out`, and the (weighted) posteriors left for the counts.
void run_lanes(const Engine& en, const Pass& ps, int q, LaneBatch& b, const Scratch& sc, Sums& out) {
  using common::kLanes;
  const CalibProblem& pb = en.pb;
  const Pass::Bucket& bk = ps.buckets[static_cast<std::size_t>(q)];
  const int nq = pb.nqpt, g = bk.g, lo = bk.lo, width = bk.width;
  const auto gu = static_cast<std::size_t>(g), nqu = static_cast<std::size_t>(nq);
  int from[kLanes], to[kLanes];  // the lanes' points in the bucket's
  int e0 = width, e1 = 0;        // the batch's points, [e0, e1)
  for (int u = 0; u < kLanes; ++u) {
    from[u] = u < b.n ? b.lo[u] - lo : 0;
    to[u] = u < b.n ? b.hi[u] - lo : 0;  // no examinee: no points
    if (u < b.n) {
      e0 = std::min(e0, from[u]);
      e1 = std::max(e1, to[u]);
    }
  }
  uint8_t* mask = lane_mask(en, ps, sc, q, b.done);
  double* post = lane_values(ps, sc, q, b.done);
  lane_rights(en, ps, g, b, mask, sc.words);
  double m[kLanes], sum[kLanes], ln[kLanes];
  {
    int f[kLanes], t[kLanes];
    for (int u = 0; u < kLanes; ++u) {
      f[u] = from[u] - e0;
      t[u] = to[u] - e0;
    }
    const double* prior = pb.A.data() + nqu * gu + lo + e0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (ps.masked && e1 - e0 <= kFusedPoints) {
      const int i0 = en.scored_start[gu];
      lane_posteriors_masked512(ps.lane_base.data() + nqu * gu, ps.lane_diff.data() + nqu * static_cast<std::size_t>(i0),
                                nqu, en.scored.data() + i0, en.scored_start[gu + 1] - i0, mask, ps.s0, lo + e0,
                                e1 - e0, prior, f, t, m, sum, ln, post + kLanes * e0);
    } else
#endif
    {
      lane_logliks(en, ps, q, b, mask, sc.words, post);
      common::lane_posteriors(ps.simd, post + kLanes * e0, e1 - e0, prior, f, t, m, sum);
      common::log_of(ps.simd, sum, kLanes, ln);
    }
  }
  // A lane whose posterior has weight beyond its points goes again in the
  // group's bucket of every point, with its points widened to the end on
  // that side: here it adds nothing.
  const int wq = ps.wide_bucket[gu];
  int tails[kLanes] = {};
  if (q != wq)
    lane_tails(ps.simd, post, width, lo > 0, lo + width < nq, tails, pb.A.data() + nqu * gu + lo, lo, nq - lo - width,
               ps.prior_falls[gu]);
  int wide[kLanes], wlo[kLanes], whi[kLanes], nwide = 0;
  double ll = out.ll;  // (in a register: the stores to post may not alias it)
  for (int u = 0; u < b.n; ++u) {
    if (!(sum[u] > 0.0)) continue;
    const int sides = tails[u];
    if (sides != 0) {
      for (int k = e0; k < e1; ++k) post[kLanes * k + u] = 0.0;
      wide[nwide] = u;
      wlo[nwide] = (sides & 1) ? 0 : b.lo[u];
      whi[nwide++] = (sides & 2) ? nq : b.hi[u];
      continue;
    }
    const double w = en.opt.case_weights ? static_cast<double>(pb.data.weight[static_cast<std::size_t>(b.examinee[u])])
                                         : 1.0;
    ll += w * (m[u] + ln[u]);
    if (en.opt.case_weights)
      for (int k = e0; k < e1; ++k) post[kLanes * k + u] = w * post[kLanes * k + u];
  }
  out.ll = ll;
  b.from[b.done] = e0;
  b.to[b.done] = e1;
  // Their codes to their places in the wide bucket before this batch's
  // places are filled again.
  const auto nitt = static_cast<std::size_t>(pb.nitt);
  int moved[kLanes];
  const uint8_t* moved_code[kLanes];
  for (int i = 0; i < nwide; ++i) {
    const int u = wide[i];
    moved[i] = b.examinee[u];
    moved_code[i] = b.code[u];
  }
  b.n = 0;
  if (++b.done == ps.run) add_lane_run(en, ps, q, b, sc, out);
  for (int i = 0; i < nwide; ++i) {
    LaneBatch& wb = sc.batch[static_cast<std::size_t>(wq)];
    uint8_t* own = sc.lane_codes + nitt * static_cast<std::size_t>(kLanes * wq + wb.n);
    std::copy(moved_code[i] + ps.s0, moved_code[i] + ps.s1, own + ps.s0);
    wb.examinee[wb.n] = moved[i];
    wb.lo[wb.n] = wlo[i];
    wb.hi[wb.n] = whi[i];
    wb.code[wb.n] = own;
    if (++wb.n == kLanes) run_lanes(en, ps, wq, wb, sc, out);
  }
}

void run_examinees(const Engine& en, const Pass& ps, int e0, int e1, const Scratch& sc, Sums& out) {
  const CalibProblem& pb = en.pb;
  const bool batched = ps.exact && ps.score != nullptr &&
                       (ps.final_pass || (ps.a0 == ps.s0 && ps.a1 == ps.s1)) &&
                       out.row >= static_cast<std::size_t>(row_room(pb.nqpt));
  if (!batched) {
    for (int e = e0; e < e1; ++e) estep_examinee(en, ps, e, sc, out);
    return;
  }
  // Complete examinees wait in their group's batch until it is full (or the
  // examinees end); the others go their own way at once.  What every
  // examinee reads is held here (the batches' stores may not alias it).
  const auto nitt = static_cast<std::size_t>(pb.nitt);
  const int* group = pb.data.group.data();
  const int32_t* score_of = ps.score;
  const uint8_t* lanes_ok = ps.lanes_ok.data();
  const Pass::Slot* slots = ps.bucket_of.data();
  const uint8_t* codes = pb.data.codes(0);
  const auto stride = static_cast<std::size_t>(pb.data.nitems);
  const int s0 = ps.s0, last = ps.s1 - 1;
  LaneBatch* batches = sc.batch;
  int undefined = 0;
  for (int e = e0; e < e1; ++e) {
    const int g = group[e] - 1;
    if (!lanes_ok[g]) {
      estep_examinee(en, ps, e, sc, out);
      continue;
    }
    const int32_t own_score = score_of[e];
    int32_t score = own_score;
    const uint8_t* code = codes + stride * static_cast<std::size_t>(e);
    if (score < 0) {
      score = effective_score(en, ps, e, g, sc.code);
      if (score < 0) {
        estep_examinee(en, ps, e, sc, out);
        continue;
      }
    }
    const Pass::Slot slot = slots[static_cast<std::size_t>(g) * (nitt + 1) + static_cast<std::size_t>(score)];
    if (slot.q < 0) continue;  // no item of the range in his group
    undefined += slot.undefined;
    LaneBatch& b = batches[slot.q];
    const int u = b.n;
    if (own_score < 0) {
      // Codes written out: to his lane's place.
      uint8_t* own = sc.lane_codes + nitt * static_cast<std::size_t>(common::kLanes * slot.q + u);
      std::copy_n(sc.code + s0, last + 1 - s0, own + s0);
      code = own;
    }
    b.examinee[u] = e;
    b.lo[u] = slot.lo;
    b.hi[u] = slot.hi;
    b.code[u] = code;
    __builtin_prefetch(code + s0);  // read when the batch is full
    __builtin_prefetch(code + last);
    b.n = u + 1;
    if (u + 1 == common::kLanes) run_lanes(en, ps, slot.q, b, sc, out);
  }
  if (undefined > 0) en.undefined_abilities += undefined;
  for (int q = 0; q < static_cast<int>(ps.buckets.size()); ++q) {
    LaneBatch& b = sc.batch[static_cast<std::size_t>(q)];
    if (b.n > 0) run_lanes(en, ps, q, b, sc, out);
    if (b.done > 0) add_lane_run(en, ps, q, b, sc, out);
  }
}

// Clears the posterior sums and the expected counts of the accumulation range.
void clear_sums(const CalibProblem& pb, const Pass& ps, Sums& out) {
  std::fill_n(out.P, out.row * static_cast<std::size_t>(pb.ngroup), 0.0);
  if (ps.final_pass) return;
  for (int g = 0; g < pb.ngroup; ++g)
    for (int j = ps.a0; j < ps.a1; ++j) {
      std::fill_n(out.qtry + out.at(j, g), out.row, 0.0);
      std::fill_n(out.qrt + out.at(j, g), out.row, 0.0);
    }
}

// The examinees in fixed chunks of `size`, each summed apart (on any number
// of threads) and the chunks' sums added in chunk order: the totals do not
// depend on the thread count.  A chunk's sums have rows of whole vectors,
// each on a vector's boundary.
double chunked_pass(Engine& en, const Pass& ps, int size, int threads) {
  CalibProblem& pb = en.pb;
  const int n = pb.data.count();
  const int nchunk = std::max(1, (n + size - 1) / size);
  const auto ng = static_cast<std::size_t>(pb.ngroup), ni = static_cast<std::size_t>(pb.nitt);
  const auto row = static_cast<std::size_t>(row_room(pb.nqpt));
  const std::size_t np = row * ng, nc = row * ni * ng, per = np + 2 * nc;
  std::vector<double>& buf = en.chunk_sums;
  const std::size_t need = per * static_cast<std::size_t>(nchunk) + 8;
  if (buf.size() < need) buf.assign(need, 0.0);
  const std::size_t skew = (64 - reinterpret_cast<std::uintptr_t>(buf.data()) % 64) % 64 / sizeof(double);
  auto chunk = [&](int c) {
    double* base = buf.data() + skew + per * static_cast<std::size_t>(c);
    return Sums{base, base + np, base + np + nc, row, ni};
  };
  std::vector<double> ll(static_cast<std::size_t>(nchunk), 0.0);
  const int nthreads = std::max(1, std::min(threads, nchunk));
  common::run_chunks(nchunk, nthreads, [&](common::ChunkPool& pool) {
    ScratchStore store(ps, pb.nqpt, pb.nitt);
    const Scratch sc = store.scratch();
    for (int c = pool.next(); c >= 0; c = pool.next()) {
      Sums out = chunk(c);
      clear_sums(pb, ps, out);
      run_examinees(en, ps, c * size, std::min(n, (c + 1) * size), sc, out);
      ll[static_cast<std::size_t>(c)] = out.ll;
    }
  });

  // Chunk sums in chunk order.
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  Sums total{pb.P.data(), pb.qtry.data(), pb.qrt.data(), nq, ni};
  clear_sums(pb, ps, total);
  for (int c = 0; c < nchunk; ++c) {
    const Sums part = chunk(c);
    for (int g = 0; g < pb.ngroup; ++g) {
      double* to = total.posterior(g);
      const double* from = part.posterior(g);
      for (std::size_t k = 0; k < nq; ++k) to[k] += from[k];
    }
    total.ll += ll[static_cast<std::size_t>(c)];
    if (ps.final_pass) continue;
    for (int g = 0; g < pb.ngroup; ++g)
      for (int j = ps.a0; j < ps.a1; ++j) {
        double* tt = total.qtry + total.at(j, g);
        double* tr = total.qrt + total.at(j, g);
        const double* ft = part.qtry + part.at(j, g);
        const double* fr = part.qrt + part.at(j, g);
        for (std::size_t k = 0; k < nq; ++k) {
          tt[k] += ft[k];
          tr[k] += fr[k];
        }
      }
  }
  return total.ll;
}

// An item's term of an examinee's log likelihood at one point: r ln P +
// (t - r) ln Q, or the table entry alone when he tried it once and got it
// right or wrong (where ln Q is -inf, 0 x ln Q would be no number).
double item_term(float t, float r, double lp, double lq) {
  if (t == 1.0f && r == 1.0f) return lp;
  if (t == 1.0f && r == 0.0f) return lq;
  return static_cast<double>(r) * lp + static_cast<double>(t - r) * lq;
}

// The reference pass (opt.reference_sums): every examinee alone, in
// examinee order, straight into the problem's sums.  His likelihood item by
// item at every point of his range, his posterior, his log likelihood and
// his expected counts, in plain loops.  It shares with the fast paths what
// defines the E-step, not how the sums are formed: the points each
// examinee's posterior covers (examinee_range), the ln P and ln Q tables
// and the values of his responses (omits scored).
double reference_pass(Engine& en, const Pass& ps) {
  CalibProblem& pb = en.pb;
  const int nq = pb.nqpt, ni = pb.nitt;
  const auto nqu = static_cast<std::size_t>(nq);
  std::fill(pb.P.begin(), pb.P.end(), 0.0);
  if (!ps.final_pass)
    for (int g = 0; g < pb.ngroup; ++g)
      for (int j = ps.a0; j < ps.a1; ++j) {
        std::fill_n(pb.qtry.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, j, g)), nq, 0.0);
        std::fill_n(pb.qrt.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, j, g)), nq, 0.0);
      }
  std::vector<double> lk(nqu), post(nqu);
  std::vector<uint8_t> code(static_cast<std::size_t>(ni));
  double ll = 0.0;
  for (int e = 0; e < pb.data.count(); ++e) {
    const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
    en.codes(e, code.data());
    int lo = 0, hi = 0;
    if (!examinee_range(en, ps, e, g, ps.score ? ps.score[e] : -1, code.data(), lk.data(), lo, hi)) continue;
    double m = -1.0e69, s = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
      // Log likelihood at each point of his range.
      for (int k = lo; k < hi; ++k) {
        double sum = 0.0;
        for (int j = ps.s0; j < ps.s1; ++j) {
          if (code[static_cast<std::size_t>(j)] == Engine::kSkip) continue;
          float t, r;
          en.values(e, j, code[static_cast<std::size_t>(j)], t, r);
          if (t > 0.0f) sum += item_term(t, r, pb.lnp[pb.pig(k, j, g)], pb.lnq[pb.pig(k, j, g)]);
        }
        lk[static_cast<std::size_t>(k)] = sum;
      }
      // Prior times likelihood relative to its largest value (a point without
      // a number takes no part; a term more than 170 below the largest is 0).
      m = -1.0e69;
      for (int k = lo; k < hi; ++k) m = std::max(m, lk[static_cast<std::size_t>(k)]);
      s = 0.0;
      for (int k = lo; k < hi; ++k) {
        const double z = lk[static_cast<std::size_t>(k)] - m;
        post[static_cast<std::size_t>(k)] = z > -170.0 ? pb.A[static_cast<std::size_t>(k) + nqu * static_cast<std::size_t>(g)] * std::exp(z) : 0.0;
        s += post[static_cast<std::size_t>(k)];
      }
      if (!(s > 0.0) || pass > 0) break;
      // Weight beyond the ends of his range: the posterior out to the end
      // of the points on that side.
      std::vector<double> rel(nqu, 0.0);
      for (int k = lo; k < hi; ++k) rel[static_cast<std::size_t>(k)] = post[static_cast<std::size_t>(k)] / s;
      const int sides = tail_sides(rel.data(), 1, lo, hi, lo > 0, hi < nq, 1.0,
                                   pb.A.data() + nqu * static_cast<std::size_t>(g), lo, nq - hi);
      if (sides == 0) break;
      if (sides & 1) lo = 0;
      if (sides & 2) hi = nq;
    }
    if (!(s > 0.0)) continue;
    const double w = en.opt.case_weights ? static_cast<double>(pb.data.weight[static_cast<std::size_t>(e)]) : 1.0;
    ll += w * (m + std::log(s));
    // His weighted posterior into his group's and into the counts of every
    // item he tried: tried t and right r times the posterior.
    for (int k = lo; k < hi; ++k) {
      const double p = w * (post[static_cast<std::size_t>(k)] / s);
      pb.P[static_cast<std::size_t>(k) + nqu * static_cast<std::size_t>(g)] += p;
      if (ps.final_pass) continue;
      for (int j = ps.a0; j < ps.a1; ++j) {
        if (code[static_cast<std::size_t>(j)] == Engine::kSkip) continue;
        float t, r;
        en.values(e, j, code[static_cast<std::size_t>(j)], t, r);
        if (!(t > 0.0f)) continue;
        pb.qtry[pb.pig(k, j, g)] += static_cast<double>(t) * p;
        pb.qrt[pb.pig(k, j, g)] += static_cast<double>(r) * p;
      }
    }
  }
  return ll;
}

// The subset tables of the groups whose examinees go through the lanes
// (Pass::subsets): blocks of eight items where the tables stay small (up to
// 1 MB a group), else of four.
void subset_tables(const Engine& en, Pass& ps) {
  const CalibProblem& pb = en.pb;
  const auto nq = static_cast<std::size_t>(pb.nqpt), ng = static_cast<std::size_t>(pb.ngroup);
  const std::size_t R = nq + kRowRoom;
  int most = 0;
  for (std::size_t g = 0; g < ng; ++g) most = std::max(most, en.scored_start[g + 1] - en.scored_start[g]);
  const std::size_t eight = R * (1 + static_cast<std::size_t>((most + 7) / 8) * 256);
  ps.subset_bits = sizeof(double) * eight <= (std::size_t{1} << 20) ? 8 : 4;
  ps.subset_row = R;
  ps.lane_rows = ps.subset_bits == 8 ? lane_rows_for<8>() : lane_rows_for<4>();
#if defined(__x86_64__) && defined(__GNUC__)
  ps.masked = ps.subset_bits == 8 && ps.simd == common::Simd::Avx512;
#endif
  const int bits = ps.subset_bits;
  const std::size_t nsub = std::size_t{1} << bits;
  ps.subsets_at.assign(ng, 0);
  ps.scored_run.assign(ng, 1);
  std::size_t size = 0;
  for (std::size_t g = 0; g < ng; ++g) {
    const int n = en.scored_start[g + 1] - en.scored_start[g];
    ps.subsets_at[g] = size;
    if (ps.lanes_ok[g]) size += R * (1 + static_cast<std::size_t>((n + bits - 1) / bits) * nsub);
    for (int i = en.scored_start[g] + 1; i < en.scored_start[g + 1]; ++i)
      if (en.scored[static_cast<std::size_t>(i)] != en.scored[static_cast<std::size_t>(i) - 1] + 1) ps.scored_run[g] = 0;
  }
  // Every row that is read is written (the subsets of items past the
  // last are never read).
  ps.subsets = std::make_unique_for_overwrite<double[]>(size);
  for (std::size_t g = 0; g < ng; ++g) {
    if (!ps.lanes_ok[g]) continue;
    const int i0 = en.scored_start[g], n = en.scored_start[g + 1] - i0;
    double* table = ps.subsets.get() + ps.subsets_at[g];
    std::copy_n(ps.lane_base.data() + nq * g, nq, table);
    std::fill(table + nq, table + R, 0.0);
    for (int tb = 0; tb * bits < n; ++tb) {
      double* T = table + R * (1 + static_cast<std::size_t>(tb) * nsub);
      std::fill(T, T + R, 0.0);
      // Subset s: the subset without its lowest item, plus that item.
      for (std::size_t s = 1; s < nsub; ++s) {
        const int t = __builtin_ctzll(s), i = tb * bits + t;
        if (i >= n) continue;
        const double* prev = T + R * (s & (s - 1));
        double* row = T + R * s;
        const double* d = ps.lane_diff.data() + nq * static_cast<std::size_t>(i0 + i);
        for (std::size_t k = 0; k < nq; ++k) row[k] = prev[k] + d[k];
        std::fill(row + nq, row + R, 0.0);
      }
    }
  }
}

// The lane tables of the pass's scored items (en.scored).
void lane_tables(const Engine& en, Pass& ps) {
  const CalibProblem& pb = en.pb;
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  ps.lanes_ok.assign(static_cast<std::size_t>(pb.ngroup), 1);
  // (Room for a vector of eight points past the last.)
  ps.lane_base.assign(nq * static_cast<std::size_t>(pb.ngroup) + 8, 0.0);
  ps.lane_diff.assign(nq * en.scored.size() + 8, 0.0);
  for (int g = 0; g < pb.ngroup; ++g) {
    const auto gu = static_cast<std::size_t>(g);
    double* base = ps.lane_base.data() + nq * gu;
    for (int i = en.scored_start[gu]; i < en.scored_start[gu + 1]; ++i) {
      const int j = en.scored[static_cast<std::size_t>(i)];
      const double* lp = pb.lnp.data() + pb.pig(0, j, g);
      const double* lq = pb.lnq.data() + pb.pig(0, j, g);
      double* d = ps.lane_diff.data() + nq * static_cast<std::size_t>(i);
      for (std::size_t k = 0; k < nq; ++k) {
        base[k] += lq[k];
        d[k] = lp[k] - lq[k];
        if (lq[k] == -HUGE_VAL) ps.lanes_ok[gu] = 0;
      }
    }
  }
  subset_tables(en, ps);
  ps.buckets.clear();
  ps.bucket_of.assign(static_cast<std::size_t>(pb.ngroup) * static_cast<std::size_t>(pb.nitt + 1), {-1, 0, 0, 0});
  for (int g = 0; g < pb.ngroup; ++g) {
    const std::size_t first = ps.buckets.size();
    for (int s = 0; s <= pb.nitt; ++s) {
      const Engine::PointRange& pr = en.range_of(g, s);
      if (pr.lo >= pr.hi) continue;
      std::size_t q = first;
      while (q < ps.buckets.size() && !(ps.buckets[q].lo == pr.lo && ps.buckets[q].width == pr.hi - pr.lo)) ++q;
      if (q == ps.buckets.size()) ps.buckets.push_back({g, pr.lo, pr.hi - pr.lo, 0});
      ps.bucket_of[static_cast<std::size_t>(g) * static_cast<std::size_t>(pb.nitt + 1) + static_cast<std::size_t>(s)] =
          {static_cast<int>(q), pr.lo, pr.hi, pr.undefined ? 1 : 0};
    }
  }
  ps.wide_bucket.assign(static_cast<std::size_t>(pb.ngroup), -1);
  const std::size_t nbuckets = ps.buckets.size();
  for (int g = 0; g < pb.ngroup; ++g)
    for (std::size_t q = 0; q < nbuckets; ++q)
      if (ps.buckets[q].g == g) {
        ps.wide_bucket[static_cast<std::size_t>(g)] = static_cast<int>(ps.buckets.size());
        ps.buckets.push_back({g, 0, pb.nqpt, 0});
        break;
      }
  // The runs as long as the cache takes, shorter when the buckets' waiting
  // values and masks would pass about 4 MB a thread.
  std::size_t step = 0;
  for (const Pass::Bucket& bk : ps.buckets)
    step += static_cast<std::size_t>(pb.nitt) + sizeof(double) * static_cast<std::size_t>(common::kLanes * bk.width);
  ps.run = std::max(1, std::min(lane_run(pb.nqpt), static_cast<int>((std::size_t{4} << 20) / std::max<std::size_t>(step, 1))));
  ps.lane_values = 0;
  for (Pass::Bucket& bk : ps.buckets) {
    bk.at = ps.lane_values;
    ps.lane_values += static_cast<std::size_t>(common::kLanes * bk.width * ps.run);
  }
}

}  // namespace

double ESTEP(Engine& en, bool final_pass) {
  const CalibOptions& opt = en.opt;
  CalibProblem& pb = en.pb;
  const int nq = pb.nqpt, ng = pb.ngroup, nitt = pb.nitt;
  const bool vp = pb.variant_pass;
  Pass ps;
  ps.s0 = (vp && final_pass) ? pb.nmain : 0;
  ps.s1 = (vp && final_pass) ? nitt : pb.nmain;
  ps.a0 = vp ? pb.nmain : 0;
  ps.a1 = vp ? nitt : pb.nmain;
  ps.exact = !en.approximate && !(opt.external_posterior && !final_pass);
  ps.final_pass = final_pass;
  ps.simd = common::simd_in_use();
  const int code = (opt.external_posterior || vp) ? kDif : pb.model;
  ps.typ = typical_values(opt, pb, ps.s0, ps.s1, en);
  for (int g = 0; g < ng; ++g)
    for (int j = ps.s0; j < ps.s1; ++j)
      en.bloc[static_cast<std::size_t>(j + nitt * g)] =
          pb.took(j, g) ? static_cast<float>(-item_intercept(pb, code, j, g) / ps.typ.slope) : 0.0f;
  en.score_omits();
  for (int g = 0; g < ng; ++g) {
    bool all = true;
    for (int j = ps.a0; j < ps.a1; ++j) all = all && (!en.open[static_cast<std::size_t>(j + nitt * g)] || copies_posterior(en, ps, j, g));
    en.copies_all[static_cast<std::size_t>(g)] = all ? 1 : 0;
  }
  ps.score = nullptr;
  ps.prior_falls.assign(static_cast<std::size_t>(ng), 0);
  for (int g = 0; g < ng; ++g) {
    const double* a = pb.A.data() + static_cast<std::size_t>(nq) * g;
    ps.prior_falls[static_cast<std::size_t>(g)] = prior_tail_quiet(a, nq) ? Pass::kQuiet
                                                  : prior_falls_off(a, nq) ? Pass::kFalls
                                                                           : 0;
  }
  if (ps.exact) {
    en.set_columns();
    ps.score = ps.s0 == 0 ? en.score_main.data() : en.score_var.data();
    en.complete_ranges(ps.s0, ps.s1, [&](const Engine::GroupSums& gs, float s, float& mu, double& neg2var,
                                         bool& undefined) {
      float d = 0.0f;
      provisional_centre(en, ps, gs.T, s, gs.T, gs.Sb, gs.Sbb, mu, d, undefined);
      neg2var = d;
    });
    lane_tables(en, ps);
  }

  // Without chunks: one chunk of every examinee.
  const double ll = opt.reference_sums && ps.exact ? reference_pass(en, ps)
                    : opt.chunked_sums             ? chunked_pass(en, ps, kChunkExaminees, opt.threads)
                                                   : chunked_pass(en, ps, std::max(1, pb.data.count()), 1);
  // Items that every examinee of the group tried got, examinee by examinee,
  // the same additions as the group's posterior sums: their expected
  // numbers tried are those sums.
  if (!final_pass)
    for (int g = 0; g < ng; ++g)
      for (int j = ps.a0; j < ps.a1; ++j)
        if (copies_posterior(en, ps, j, g))
          std::copy_n(pb.P.begin() + static_cast<std::ptrdiff_t>(nq) * g, nq,
                      pb.qtry.begin() + static_cast<std::ptrdiff_t>(pb.pig(0, j, g)));

  en.report_undefined_abilities();
  const double m2ll = -2.0 * ll;
  if (final_pass) return m2ll;
  for (int g = 0; g < ng; ++g) common::NORMW(pb.col(pb.P, g));
  CycleRecord rec;
  rec.kind = CycleRecord::Kind::EStep;
  rec.cycle = pb.cycle;
  rec.has_m2ll = ps.exact;
  rec.m2ll = m2ll;
  en.notify(rec);
  return ps.exact ? m2ll : 0.0;
}

}  // namespace kvq::p2
