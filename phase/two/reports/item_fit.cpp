#include "two/reports/item_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/kernels/byte_words.h"
#include "common/kernels/chunk_pool.h"
#include "common/kernels/lane_sums.h"
#include "common/text/layout.h"
#include "common/kernels/point_sums.h"
#include "common/text/report.h"
#include "two/reports/report_index.h"
#include "two/engine/engine.h"

namespace kvq::p2 {

using common::Arg;
using common::Layout;
using common::Route;
using reports::at;

namespace {

// The pooled latent mean and S.D. of the groups, weighted by their
// expected numbers tried.
void pooled_moments(const CalibProblem& pb, double& mu, double& sigma) {
  double s = 0.0, m = 0.0, q = 0.0;
  for (int g = 0; g < pb.ngroup; ++g) {
    double l = 0.0;
    for (int i = 0; i < pb.nitt; ++i) {
      if (!pb.calibrated[at(i)]) continue;
      for (int k = 0; k < pb.nqpt; ++k) l += pb.qtry[pb.pig(k, i, g)];
    }
    s += l;
    m += l * pb.mu[at(g)];
    q += l * (pb.sd[at(g)] * pb.sd[at(g)] + pb.mu[at(g)] * pb.mu[at(g)]);
  }
  mu = s > 0.0 ? m / s : 0.0;
  const double v = s > 0.0 ? q / s - mu * mu : 0.0;
  sigma = v > 0.0 ? std::sqrt(v) : 0.0;
}

// The first and last point (0-based) where 5% of the expected tried lie
// below and above; false when they do not leave a range.
bool trimmed_range(const CalibProblem& pb, int& lo, int& hi) {
  std::vector<double> T(at(pb.nqpt), 0.0);
  double total = 0.0;
  for (int k = 0; k < pb.nqpt; ++k) {
    for (int g = 0; g < pb.ngroup; ++g) {
      for (int i = 0; i < pb.nitt; ++i) {
        if (pb.calibrated[at(i)]) T[at(k)] += pb.qtry[pb.pig(k, i, g)];
      }
    }
    total += T[at(k)];
  }
  const double cut = 0.05 * total;
  double run = 0.0;
  lo = pb.nqpt - 1;
  for (int k = 0; k < pb.nqpt; ++k) {
    run += T[at(k)];
    if (run >= cut) {
      lo = k;
      break;
    }
  }
  run = 0.0;
  hi = 0;
  for (int k = pb.nqpt - 1; k >= 0; --k) {
    run += T[at(k)];
    if (run >= cut) {
      hi = k;
      break;
    }
  }
  return hi > lo;
}

void separator(common::Report& out) {
  std::vector<Arg> a = {" "};
  for (int k = 0; k < 19; ++k) a.emplace_back("----");
  out.write_free(Route::ListingOnly, a);
}

void values_line(common::Report& out, common::LayoutText layout, std::span<const double> v) {
  std::vector<Arg> a(v.begin(), v.end());
  out.write(Route::ListingOnly, Layout::get(layout), a);
}

// The table of tried, right and expected counts per interval, item and
// group, in blocks of ten intervals (DIA 3 or more).
void diagnostic_table(common::Report& out, const CalibProblem& pb, const FitResult& fr,
                      std::span<const std::string> item_names,
                      std::span<const std::string> group_names) {
  const int nchi = fr.nchi;
  const int blocks = (nchi + 9) / 10;
  for (int g = 0; g < pb.ngroup; ++g) {
    if (pb.model == kSeveralGroups) {
      out.say(Route::ListingThenConsole, "(/,' GROUP: ',I4,4X,A8)", {g + 1, group_names[at(g)]});
    }
    for (int b = 0; b < blocks; ++b) {
      const int j0 = 10 * b, j1 = std::min(nchi, j0 + 10);
      for (int i = 0; i < pb.nmain; ++i) {
        struct Line {
          common::LayoutText layout;
          std::vector<Arg> args;
        };
        std::vector<Line> item_lines;
        std::vector<Arg> th, dash, nn, rr, ee;
        for (int j = j0; j < j1; ++j) {
          th.emplace_back(fr.slot_theta(j, g));
          dash.emplace_back("----");
          nn.emplace_back(static_cast<int>(fr.n[fr.cell(j, i, g)] + 0.5));
          rr.emplace_back(static_cast<int>(fr.r[fr.cell(j, i, g)] + 0.5));
          ee.emplace_back(static_cast<int>(fr.e[fr.cell(j, i, g)] + 0.5));
        }
        if (i % 10 == 0) {
          item_lines.push_back({"(5(5X,10F7.3,/))", th});
          item_lines.push_back({"(' ------------',10(A4,'--'))", dash});
        }
        item_lines.push_back({"('   ITEM:',A8,' |')", {item_names[at(i)]}});
        item_lines.push_back({"(' TRIED       |',I5,9(1X,I5))", nn});
        item_lines.push_back({"(' RIGHT       |',I5,9(1X,I5))", rr});
        item_lines.push_back({"(' EXPECTED    |',I5,9(1X,I5))", ee});
        for (auto route : {Route::ListingOnly, Route::ConsoleOnly}) {
          for (const auto& [layout, args] : item_lines) out.write(route, Layout::get(layout), args);
        }
      }
    }
  }
}

// The group sums of the EAPs besides the fit result's: the posterior
// variances V, the squared differences from the latent variances Dsum and
// the weights (one slot per fit group).
struct GroupSums {
  explicit GroupSums(int nfg) : V(at(nfg), 0.0), Dsum(at(nfg), 0.0), wsum(at(nfg), 0.0) {}
  std::vector<double> V, Dsum, wsum;
};

// The fit result sized for the problem, every value cleared.
FitResult sized_result(const CalibProblem& pb, const FitOptions& opt, bool combined) {
  const int ng = pb.ngroup, nm = pb.nmain, nchi = opt.nchi;
  FitResult fr;
  fr.nchi = nchi;
  fr.nmain = nm;
  fr.ngroup = ng;
  fr.nfg = ng + (combined ? 1 : 0);
  const int nfg = fr.nfg;
  fr.item.assign(at(pb.nitt + 1), FitValue{0.0f, 0.0f, 1.0f});
  fr.item[at(pb.nitt)] = FitValue{};
  fr.group.assign(at(nm * ng), FitValue{});
  fr.bounds.assign(at(nchi), 0.0);
  fr.weight.assign(at(nchi * nfg), 0.0);
  fr.theta.assign(at(nchi * nfg), 0.0);
  fr.n.assign(at(nchi * nm * ng), 0.0);
  fr.r = fr.n;
  fr.e = fr.n;
  fr.cn.assign(at(nchi * nm), 0.0);
  fr.cr = fr.cn;
  fr.mean.assign(at(nfg), 0.0);
  fr.sd = fr.mean;
  fr.mean_se = fr.mean;
  fr.sd_se = fr.mean;
  fr.insufficient.assign(at(nfg), false);
  return fr;
}

// The interval bounds: nchi equal steps from point klo to point khi.
void interval_bounds(const CalibProblem& pb, FitResult& fr, int klo, int khi) {
  const int nchi = fr.nchi;
  fr.bounds[0] = pb.X[at(klo)];
  fr.bounds[at(nchi - 1)] = pb.X[at(khi)];
  const double h = (pb.X[at(khi)] - pb.X[at(klo)]) / (nchi - 1);
  for (int j = 1; j < nchi - 1; ++j) fr.bounds[at(j)] = fr.bounds[at(j - 1)] + h;
}

// Complete examinees: every calibrated item his group takes tried once and
// right or wrong, each such item taken by his group alone, and nothing else
// of the calibrated items tried.  His log likelihood is the group's sum of
// ln Q plus ln P - ln Q of each item he got right, his posterior variance
// the prior's (it depends on his group alone) and his tried counts those of
// his group's items: the pass takes such examinees straight from the
// response bytes, eight at a time in the vector lanes, and adds their
// counts by interval (see fit_block).  What the pass fixes for them once:
struct CompleteFit {
  bool rising = false;  // the interval bounds do not fall
  // Per group: its complete examinees take the short way.
  std::vector<uint8_t> short_way;
  // The response bytes of the main items that keep an examinee of group g
  // on the short way, item i from lowest to highest, eight items a word
  // (byte b of word w for item 8 w + b): the words of group g from
  // words * g, in bytes 0x80 - lowest and 0x80 + highest.  For bytes c of
  // 0 to 3, c + (0x80 - lowest) has its top bit set when c >= lowest and
  // (0x80 + highest) - c when c <= highest, and nothing carries from byte
  // to byte.
  int words = 0;
  std::vector<uint64_t> low_words, high_words;
  // The group's items (calibrated and taken) in item order:
  // items[start[g] .. start[g + 1]).
  std::vector<int> items, start;
  // Per group (nqpt each) the sum of ln Q over its items and, per item of
  // `items`, ln P - ln Q; per group and main item, 1 for its items (scored).
  // A group with a ln Q of minus infinity keeps the long way.
  std::vector<double> base, diff;
  std::vector<uint8_t> scored;
  // Per group: the prior's variance over the points (has_ve: its weights
  // have a positive sum).
  std::vector<double> ve;
  std::vector<uint8_t> has_ve;
};

CompleteFit complete_fit(const CalibProblem& pb, const FitResult& fr) {
  const int nm = pb.nmain, ng = pb.ngroup, nq = pb.nqpt;
  CompleteFit cf;
  cf.rising = std::is_sorted(fr.bounds.begin(), fr.bounds.end() - 1);
  cf.short_way.assign(at(ng), 0);
  cf.words = (nm + 7) / 8;
  std::vector<uint8_t> lowest(8 * at(cf.words) * at(ng), CalibData::kNotTried), highest(lowest.size(), 0);
  cf.start.assign(1, 0);
  cf.base.assign(at(nq) * at(ng), 0.0);
  cf.scored.assign(at(nm) * at(ng), 0);
  cf.ve.assign(at(ng), 0.0);
  cf.has_ve.assign(at(ng), 0);
  for (int g = 0; g < ng; ++g) {
    bool short_way = true;
    for (int i = 0; i < nm; ++i) {
      const std::size_t ig = at(i) + at(nm) * at(g);
      // kRight and kWrong lie between kNotTried and kOther.
      static_assert(CalibData::kNotTried == 0 && CalibData::kRight == 1 && CalibData::kWrong == 2 &&
                    CalibData::kOther == 3);
      const std::size_t b = at(i) + 8 * at(cf.words) * at(g);
      highest[b] = CalibData::kWrong;
      if (pb.calibrated[at(i)] && pb.took(i, g)) {
        cf.items.push_back(i);
        cf.scored[ig] = 1;
        short_way = short_way && pb.inlen[at(i)] < 2;
        lowest[b] = CalibData::kRight;
        const double* lp = pb.lnp.data() + pb.pig(0, i, g);
        const double* lq = pb.lnq.data() + pb.pig(0, i, g);
        double* sum = cf.base.data() + at(nq) * at(g);
        for (int k = 0; k < nq; ++k) {
          sum[k] += lq[k];
          cf.diff.push_back(lp[k] - lq[k]);
          short_way = short_way && lq[k] != -HUGE_VAL;
        }
      } else if (pb.calibrated[at(i)]) {
        highest[b] = CalibData::kNotTried;
      }
    }
    cf.start.push_back(static_cast<int>(cf.items.size()));
    for (int w = 0; w < cf.words; ++w) {
      uint64_t lw = 0, hw = 0;
      for (int k = 7; k >= 0; --k) {
        const std::size_t b = at(8 * w + k) + 8 * at(cf.words) * at(g);
        lw = lw << 8 | (0x80u - lowest[b]);
        hw = hw << 8 | (0x80u + highest[b]);
      }
      cf.low_words.push_back(lw);
      cf.high_words.push_back(hw);
    }
    cf.short_way[at(g)] = short_way && cf.start[at(g) + 1] > cf.start[at(g)];
    // The sums examinee_eap forms for an examinee without an item of two
    // or more groups, in the same order.
    const double* W = pb.A.data() + at(nq) * at(g);
    const double* x = pb.X.data() + at(nq) * at(g);
    double u0 = 0.0, ux = 0.0, uxx = 0.0;
    for (int k = 0; k < nq; ++k) {
      u0 += W[k];
      ux += W[k] * x[k];
      uxx += W[k] * x[k] * x[k];
    }
    if (u0 > 0.0) {
      const double mm = ux / u0;
      cf.ve[at(g)] = uxx / u0 - mm * mm;
      cf.has_ve[at(g)] = 1;
    }
  }
  return cf;
}

// Complete examinees taken through their posteriors together: one per lane.
constexpr int kFitBatch = common::kLanes;

// Complete examinees of a block and group waiting for their posteriors.
struct CompleteBatch {
  int g = 0, n = 0;
  int e[kFitBatch];
};

// Per-examinee scratch of the fit pass; for the complete examinees of a
// block, a batch's posteriors and, per interval and group (jg = j + nchi *
// g), their weights and their right answers per main item.  With case
// weights the weights of the right answers are summed (right); without,
// the right answers are counted a byte per item in words (tally, up to 255
// examinees) and then in whole numbers (rights).
struct FitScratch {
  FitScratch(const CalibProblem& pb, const CompleteFit& cf, int nchi)
      : t(at(pb.nmain)), rv(t.size()), L1(at(pb.nqpt)), L2(L1.size()), cols(t.size()), places(t.size()),
        lanes(at(kFitBatch * pb.nqpt)), mask(t.size()), tried(at(nchi * pb.ngroup)), right(tried.size() * t.size()),
        rights(tried.size() * 8 * at(cf.words)), tally(tried.size() * at(cf.words)), pending(tried.size()),
        batches(at(pb.ngroup)) {}
  std::vector<float> t, rv;     // tried and right (omits scored)
  std::vector<double> L1, L2;   // log likelihood: all items, items of two or more groups
  std::vector<const double*> cols;  // the ln P or ln Q column of each item answered
  std::vector<int> places;          // the items answered right
  std::vector<double> lanes;        // a batch's values, lane fastest
  std::vector<uint8_t> mask;        // a batch's right answers per main item
  std::vector<double> tried;        // jg
  std::vector<double> right;        // i + nmain * jg
  std::vector<int32_t> rights;      // i + 8 * words * jg
  std::vector<uint64_t> tally;      // w + words * jg
  std::vector<int> pending;         // jg: the examinees in tally
  std::vector<CompleteBatch> batches;  // per group
  void clear() {
    std::fill(tried.begin(), tried.end(), 0.0);
    std::fill(right.begin(), right.end(), 0.0);
    std::fill(rights.begin(), rights.end(), 0);
    std::fill(tally.begin(), tally.end(), 0);
    std::fill(pending.begin(), pending.end(), 0);
  }
  // The byte counts of jg into its whole-number counts.
  void flush(std::size_t jg) {
    const std::size_t words = tally.size() / pending.size();
    int32_t* r = rights.data() + 8 * words * jg;
    uint64_t* t8 = tally.data() + words * jg;
    for (std::size_t w = 0; w < words; ++w) {
      for (int b = 0; b < 8; ++b) r[8 * w + at(b)] += static_cast<int32_t>(t8[w] >> (8 * b) & 0xFFu);
      t8[w] = 0;
    }
    pending[jg] = 0;
  }
};

// L1 of an examinee whose items tried, all taken by one group alone, are
// each tried once and right or wrong: the sum of the chosen columns, the
// number the general terms give.  False (nothing done) for anyone else.
bool binary_loglik(const CalibProblem& pb, int g, FitScratch& sc) {
  int n = 0;
  for (int i = 0; i < pb.nmain; ++i) {
    const float t = sc.t[at(i)], r = sc.rv[at(i)];
    if (!(t > 0.0f) || !pb.calibrated[at(i)]) continue;
    if (pb.inlen[at(i)] >= 2 || t != 1.0f || (r != 1.0f && r != 0.0f)) return false;
    sc.cols[at(n++)] = (r == 1.0f ? pb.lnp.data() : pb.lnq.data()) + pb.pig(0, i, g);
  }
  common::sum_columns(sc.cols.data(), n, 0, pb.nqpt, sc.L1.data());
  std::fill(sc.L2.begin(), sc.L2.end(), 0.0);
  return true;
}

// What an examinee adds to the fit sums.
enum class Placing : std::uint8_t {
  Nothing,       // nothing tried
  Undetermined,  // no posterior weight where his likelihood lies: his group is flagged
  Placed,        // his EAP places him in an interval
};

// One examinee's EAP and posterior variance (when Placed).  m1 and s0: the
// log scale and sum of his marginal likelihood.
Placing examinee_eap(const CalibProblem& pb, const FitOptions& opt, int e, FitScratch& sc, double& eap, double& ve,
                     double& m1, double& s0) {
  const CalibData& d = pb.data;
  const int nm = pb.nmain, nq = pb.nqpt;
  const int g = d.group[at(e)] - 1;
  const double f = opt.case_weights ? d.weight[at(e)] : 1.0;
  std::vector<float>& t = sc.t;
  std::vector<float>& rv = sc.rv;
  float total = 0.0f, used = 0.0f;
  for (int i = 0; i < nm; ++i) {
    d.values(e, i, t[at(i)], rv[at(i)]);
    total += t[at(i)];
  }
  OMITSC(nm, rv, pb.calibrated, pb.asym, opt.omit, opt.nalt);
  for (int i = 0; i < nm; ++i) {
    if (t[at(i)] > 0.0f && pb.calibrated[at(i)]) used += t[at(i)];
  }
  if (!(total > 0.0f) || !(used > 0.0f)) return Placing::Nothing;
  const bool binary = binary_loglik(pb, g, sc);
  if (!binary) {
    std::fill(sc.L1.begin(), sc.L1.end(), 0.0);
    std::fill(sc.L2.begin(), sc.L2.end(), 0.0);
  }
  bool any_common = false;
  for (int i = 0; i < nm && !binary; ++i) {
    if (!(t[at(i)] > 0.0f) || !pb.calibrated[at(i)]) continue;
    const double* lp = pb.lnp.data() + pb.pig(0, i, g);
    const double* lq = pb.lnq.data() + pb.pig(0, i, g);
    const double ri = rv[at(i)], wi = t[at(i)] - rv[at(i)];
    if (pb.inlen[at(i)] >= 2) {
      any_common = true;
      for (int k = 0; k < nq; ++k) {
        const double term = ri * lp[k] + wi * lq[k];
        sc.L1[at(k)] += term;
        sc.L2[at(k)] += term;
      }
    } else {
      for (int k = 0; k < nq; ++k) sc.L1[at(k)] += ri * lp[k] + wi * lq[k];
    }
  }
  const double* W = pb.A.data() + at(nq) * at(g);
  const double* x = pb.X.data() + at(nq) * at(g);
  double m2 = -1.0e69;
  m1 = -1.0e69;
  for (int k = 0; k < nq; ++k) {
    m1 = std::max(m1, sc.L1[at(k)]);
    m2 = std::max(m2, sc.L2[at(k)]);
  }
  double sx = 0.0, u0 = 0.0, ux = 0.0, uxx = 0.0;
  s0 = 0.0;
  for (int k = 0; k < nq; ++k) {
    const double p = sc.L1[at(k)] - m1 > -170.0 ? W[k] * std::exp(sc.L1[at(k)] - m1) : 0.0;
    s0 += p;
    sx += p * x[k];
    // No item of two or more groups tried: L2 is 0 and exp(0) is 1.
    const double u = any_common ? W[k] * std::exp(sc.L2[at(k)] - m2) : W[k];
    u0 += u;
    ux += u * x[k];
    uxx += u * x[k] * x[k];
  }
  // No posterior weight where the examinee's likelihood lies: his EAP is
  // undefined, so he enters no fit sum and his group's S.E.s are not
  // determined.
  if (!(s0 > 0.0)) return Placing::Undetermined;
  eap = sx / s0;
  ve = 0.0;
  if (u0 > 0.0) {
    const double mm = ux / u0;
    ve = (uxx / u0 - mm * mm) * f;
  }
  return Placing::Placed;
}

// The case posterior file's two records of an examinee.
void write_case_posterior(const FitOptions& opt, int g, std::string_view id, float w, double marginal) {
  std::vector<Arg> a = {g + 1};
  for (std::size_t c = 0; c < id.size() && c < 30; ++c) a.emplace_back(id.substr(c, 1));
  common::write_formatted(Layout::get("(I5,5X,30A1,40X)"), a, opt.pos->line, *opt.pos);
  const std::vector<Arg> b = {opt.subtest, static_cast<double>(w), marginal};
  common::write_formatted(Layout::get("(A8,2X,F10.3,5X,F15.10,40X)"), b, opt.pos->line, *opt.pos);
}

// Examinees per block of the examinee pass, whatever the number of threads,
// and blocks per round: a round's examinees are worked out on the threads,
// then added to the sums in examinee order.
constexpr int kFitBlock = 2048, kFitRound = 32;

// An examinee's part in the fit sums, as his block worked it out.
struct ExamineeFit {
  double eap = 0.0, ve = 0.0, marginal = 0.0;
  int interval = 0;
  Placing placing = Placing::Nothing;
};

// The interval of an EAP: the first whose upper bound it does not pass
// (the last when it passes them all).  With bounds that do not fall, the
// number of bounds it passes, counted without a jump per bound.
inline int interval_of(const FitResult& fr, bool rising, double eap) {
  const int last = fr.nchi - 1;
  const double* b = fr.bounds.data();
  if (rising) {
    int j = 0;
    for (int jj = 0; jj < last; ++jj) j += !(eap <= b[jj]);
    return j;
  }
  for (int j = 0; j < last; ++j)
    if (eap <= b[j]) return j;
  return last;
}

// One examinee the long way (examinee_eap): his EAP and interval into x,
// his tried and right counts into the cells n and r.
void long_way(const CalibProblem& pb, const FitOptions& opt, const FitResult& fr, const CompleteFit& cf, int e,
              FitScratch& sc, ExamineeFit& x, double* n, double* r) {
  double m1 = 0.0, s0 = 0.0;
  x.placing = examinee_eap(pb, opt, e, sc, x.eap, x.ve, m1, s0);
  if (x.placing != Placing::Placed) return;
  if (opt.pos) x.marginal = std::exp(m1) * s0;
  const int g = pb.data.group[at(e)] - 1;
  const double f = opt.case_weights ? pb.data.weight[at(e)] : 1.0;
  const int j = interval_of(fr, cf.rising, x.eap);
  x.interval = j;
  for (int i = 0; i < pb.nmain; ++i) {
    if (!(sc.t[at(i)] > 0.0f) || !pb.calibrated[at(i)]) continue;
    n[fr.cell(j, i, g)] += f * sc.t[at(i)];
    r[fr.cell(j, i, g)] += f * sc.rv[at(i)];
  }
}

// The batch's complete examinees in the lanes: their log likelihoods, their
// posteriors over all the points (the exponentials of the lot at once),
// then each one's EAP into `out` and his weight and right answers into his
// interval's counts of the scratch.  `from`: the block's first examinee.
void complete_batch(const CalibProblem& pb, const FitOptions& opt, const FitResult& fr, const CompleteFit& cf,
                    const CompleteBatch& b, int from, FitScratch& sc, ExamineeFit* out) {
  const CalibData& d = pb.data;
  const int nq = pb.nqpt, nm = pb.nmain, nchi = fr.nchi;
  const std::size_t gq = at(nq) * at(b.g);
  const uint8_t* code[kFitBatch];
  int lo[kFitBatch], hi[kFitBatch];
  for (int s = 0; s < kFitBatch; ++s) {
    code[s] = s < b.n ? d.codes(b.e[s]) : nullptr;
    lo[s] = 0;
    hi[s] = s < b.n ? nq : 0;
  }
  double* v = sc.lanes.data();
  common::lane_masks(code, b.n, 0, nm, CalibData::kRight, cf.scored.data() + at(nm) * at(b.g), sc.mask.data());
  const int i0 = cf.start[at(b.g)];
  common::lane_loglik(cf.base.data() + gq, cf.diff.data() + at(nq) * at(i0), at(nq), cf.items.data() + i0,
                      cf.start[at(b.g) + 1] - i0, sc.mask.data(), 0, nq, v);
  double top[kFitBatch], sum[kFitBatch], sum_x[kFitBatch] = {};
  common::lane_posteriors(v, nq, pb.A.data() + gq, lo, hi, top, sum);
  // Each one's EAP: his posterior times the points, in point order.
  const double* X = pb.X.data() + gq;
  for (int k = 0; k < nq; ++k)
    for (int s = 0; s < kFitBatch; ++s) sum_x[s] += v[kFitBatch * k + s] * X[k];
  for (int s = 0; s < b.n; ++s) {
    const int e = b.e[s], g = b.g;
    ExamineeFit& x = out[e - from];
    const double s0 = sum[s];
    if (!(s0 > 0.0)) {
      x.placing = Placing::Undetermined;
      continue;
    }
    const double f = opt.case_weights ? d.weight[at(e)] : 1.0;
    x.placing = Placing::Placed;
    x.eap = sum_x[s];
    x.ve = cf.has_ve[at(g)] ? cf.ve[at(g)] * f : 0.0;
    if (opt.pos) x.marginal = std::exp(top[s]) * s0;
    const int j = interval_of(fr, cf.rising, x.eap);
    x.interval = j;
    const std::size_t jg = at(j) + at(nchi) * at(g);
    sc.tried[jg] += f;
    // Every main item's right answer (the group's items are picked out
    // when the counts go into the cells).
    const uint8_t* c = code[s];
    if (opt.case_weights) {
      double* row = sc.right.data() + at(nm) * jg;
      const int nr = common::positions_of(c, 0, nm, CalibData::kRight, sc.places.data());
      for (int k = 0; k < nr; ++k) row[sc.places[at(k)]] += f;
    } else {
      uint64_t* t8 = sc.tally.data() + at(cf.words) * jg;
      common::for_byte_words(c, nm, [&](int w, uint64_t x) { t8[w] += common::bytes_1(x); });
      if (++sc.pending[jg] == 255) sc.flush(jg);
    }
  }
}

// The examinees from..to-1: each one's EAP and interval into `out`, and his
// tried and right counts into the block's cells `n` and `r` (laid out as
// the result's, zero on entry).  Complete examinees go in batches and their
// counts into the scratch's interval sums, added to the cells at the end:
// a weight to the tried cells of every item of the group, the right counts
// item by item.
void fit_block(const CalibProblem& pb, const FitOptions& opt, const FitResult& fr, const CompleteFit& cf, int from,
               int to, FitScratch& sc, ExamineeFit* out, double* n, double* r) {
  const CalibData& d = pb.data;
  const int nchi = fr.nchi, nm = pb.nmain;
  sc.clear();
  std::vector<CompleteBatch>& batches = sc.batches;
  for (int g = 0; g < pb.ngroup; ++g) batches[at(g)] = CompleteBatch{g, 0, {}};
  for (int e = from; e < to; ++e) {
    const int g = d.group[at(e)] - 1;
    bool complete = cf.short_way[at(g)] != 0;
    if (complete) {
      const uint64_t* lo = cf.low_words.data() + at(cf.words) * at(g);
      const uint64_t* hi = cf.high_words.data() + at(cf.words) * at(g);
      uint64_t inside = common::kByteTops;
      common::for_byte_words(d.codes(e), nm, [&](int w, uint64_t x) { inside &= (x + lo[w]) & (hi[w] - x); });
      complete = inside == common::kByteTops;
    }
    if (!complete) {
      long_way(pb, opt, fr, cf, e, sc, out[e - from], n, r);
      continue;
    }
    CompleteBatch& b = batches[at(g)];
    b.e[b.n++] = e;
    if (b.n == kFitBatch) {
      complete_batch(pb, opt, fr, cf, b, from, sc, out);
      b.n = 0;
    }
  }
  for (const CompleteBatch& b : batches)
    if (b.n > 0) complete_batch(pb, opt, fr, cf, b, from, sc, out);
  for (int g = 0; g < pb.ngroup; ++g) {
    if (!cf.short_way[at(g)]) continue;
    for (int j = 0; j < nchi; ++j) {
      const std::size_t jg = at(j) + at(nchi) * at(g);
      const double w = sc.tried[jg];
      if (sc.pending[jg] > 0) sc.flush(jg);
      const double* row = sc.right.data() + at(nm) * jg;
      const int32_t* count = sc.rights.data() + 8 * at(cf.words) * jg;
      for (int k = cf.start[at(g)]; k < cf.start[at(g) + 1]; ++k) {
        const int i = cf.items[at(k)];
        n[fr.cell(j, i, g)] += w;
        r[fr.cell(j, i, g)] += opt.case_weights ? row[i] : static_cast<double>(count[i]);
      }
    }
  }
}

// The examinee pass: every examinee's EAP into his group's moments and, by
// the interval it falls in, his tried and right counts into the cells.
// The EAPs are found in blocks on opt.threads threads; the moments, the
// interval sums and the case posterior records are taken in examinee
// order, the cells' counts block by block in block order, so that nothing
// depends on the number of threads.
void examinee_pass(const CalibProblem& pb, const FitOptions& opt, std::span<const std::string> ids, FitResult& fr,
                   GroupSums& gs) {
  const CalibData& d = pb.data;
  const int nchi = fr.nchi, count = d.count();
  const std::size_t ncell = fr.n.size();
  const int round = kFitBlock * kFitRound;
  std::vector<ExamineeFit> fits(at(std::min(count, round)));
  std::vector<double> cells(2 * ncell * at(std::min(kFitRound, (count + kFitBlock - 1) / kFitBlock)));
  const CompleteFit cf = complete_fit(pb, fr);
  for (int start = 0; start < count; start += round) {
    const int m = std::min(round, count - start), blocks = (m + kFitBlock - 1) / kFitBlock;
    std::fill(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(2 * ncell * at(blocks)), 0.0);
    common::run_chunks(blocks, std::min(opt.threads, blocks), [&](common::ChunkPool& pool) {
      FitScratch sc(pb, cf, nchi);
      for (int b; (b = pool.next()) >= 0;) {
        const int from = start + b * kFitBlock, to = std::min(from + kFitBlock, start + m);
        double* n = cells.data() + 2 * ncell * at(b);
        fit_block(pb, opt, fr, cf, from, to, sc, fits.data() + (from - start), n, n + ncell);
      }
    });
    for (int e = start; e < start + m; ++e) {
      const ExamineeFit& x = fits[at(e - start)];
      const int g = d.group[at(e)] - 1;
      if (x.placing == Placing::Undetermined) fr.insufficient[at(g)] = true;
      if (x.placing != Placing::Placed) continue;
      const float w = d.weight[at(e)];
      const double f = opt.case_weights ? w : 1.0;
      const double sg = pb.sd[at(g)];
      gs.V[at(g)] += x.ve;
      gs.Dsum[at(g)] += (sg * sg - x.ve) * (sg * sg - x.ve);
      gs.wsum[at(g)] += f;
      fr.mean[at(g)] += f * x.eap;
      fr.sd[at(g)] += f * x.eap * x.eap;
      if (opt.pos) {
        const std::string_view id = at(e) < ids.size() ? std::string_view(ids[at(e)]) : std::string_view();
        write_case_posterior(opt, g, id, w, x.marginal);
      }
      fr.weight[at(x.interval + nchi * g)] += f;
      fr.theta[at(x.interval + nchi * g)] += f * x.eap;
    }
    for (int b = 0; b < blocks; ++b) {
      const double* n = cells.data() + 2 * ncell * at(b);
      for (std::size_t c = 0; c < ncell; ++c) {
        fr.n[c] += n[c];
        fr.r[c] += n[ncell + c];
      }
    }
  }
}

// Several groups: the cells summed over the groups and, when the groups
// are combined, the combined slot's sums.
void combine_groups(const CalibProblem& pb, bool combined, FitResult& fr, GroupSums& gs) {
  const int ng = pb.ngroup, nchi = fr.nchi;
  for (int i = 0; i < pb.nmain; ++i) {
    for (int j = 0; j < nchi; ++j) {
      for (int g = 0; g < ng; ++g) {
        fr.cn[at(j + nchi * i)] += fr.n[fr.cell(j, i, g)];
        fr.cr[at(j + nchi * i)] += fr.r[fr.cell(j, i, g)];
      }
    }
  }
  if (!combined) return;
  for (int g = 0; g < ng; ++g) {
    for (int j = 0; j < nchi; ++j) {
      fr.weight[at(j + nchi * ng)] += fr.weight[at(j + nchi * g)];
      fr.theta[at(j + nchi * ng)] += fr.theta[at(j + nchi * g)];
    }
    gs.wsum[at(ng)] += gs.wsum[at(g)];
    fr.mean[at(ng)] += fr.mean[at(g)];
    fr.sd[at(ng)] += fr.sd[at(g)];
    gs.V[at(ng)] += gs.V[at(g)];
  }
}

// The EAPs' mean and S.D. per fit group and, for the estimated latent
// distributions other than the reference, the S.E.s of their mean and S.D.
void group_moments(const CalibProblem& pb, const FitOptions& opt, FitResult& fr, const GroupSums& gs) {
  for (int k = 0; k < fr.nfg; ++k) {
    const double n = gs.wsum[at(k)];
    if (n > 0.0) {
      const double m = fr.mean[at(k)] / n;
      const double v = (fr.sd[at(k)] - n * m * m) / n;
      // A variance within rounding of the mean square is no spread at all
      // (all EAPs equal): its root would only scale rounding noise.
      fr.mean[at(k)] = m;
      fr.sd[at(k)] = v > 1.0e-12 * (fr.sd[at(k)] / n) ? std::sqrt(v) : 0.0;
    } else {
      fr.mean[at(k)] = fr.sd[at(k)] = 0.0;
    }
    if (!(opt.empirical && k < pb.ngroup && (k != opt.ref - 1 || opt.reference_estimated))) continue;
    const double sg = pb.sd[at(k)];
    if (!(sg > 0.0)) continue;
    // An empty slot, EAPs without spread or no positive information leave
    // the S.E.s undetermined: 0, flagged.
    const double info = (n * sg * sg - gs.V[at(k)]) / (sg * sg * sg * sg);
    if (n > 0.0 && fr.sd[at(k)] > 0.0 && info > 0.0 && !fr.insufficient[at(k)]) {
      fr.mean_se[at(k)] = 1.0 / std::sqrt(info);
    } else {
      fr.insufficient[at(k)] = true;
    }
    const double s8 = std::pow(sg, 8);
    if (gs.Dsum[at(k)] > 0.0 && !fr.insufficient[at(k)]) {
      fr.sd_se[at(k)] = 1.0 / (1.4142135623730951 * std::sqrt(gs.Dsum[at(k)] / s8));
    }
  }
}

// Each interval's average EAP, put on the group's latent scale (the pooled
// one for the combined slot); kEmptyInterval for an empty interval.
void interval_thetas(const CalibProblem& pb, FitResult& fr) {
  double mu_pool = 0.0, sd_pool = 0.0;
  pooled_moments(pb, mu_pool, sd_pool);
  const int nchi = fr.nchi;
  for (int k = 0; k < fr.nfg; ++k) {
    const bool group_slot = k < pb.ngroup;
    const double mu = group_slot ? pb.mu[at(k)] : mu_pool;
    const double sg = group_slot ? pb.sd[at(k)] : sd_pool;
    for (int j = 0; j < nchi; ++j) {
      double& th = fr.theta[at(j + nchi * k)];
      const double wj = fr.weight[at(j + nchi * k)];
      if (!(wj > 0.0)) {
        th = kEmptyInterval;
        continue;
      }
      const double a = th / wj;
      th = fr.sd[at(k)] > 0.0 ? (a - fr.mean[at(k)]) * sg / fr.sd[at(k)] + mu : mu;
    }
  }
}

// The expected numbers right of every cell at its interval's theta.
void expected_counts(const CalibProblem& pb, const FitOptions& opt, FitResult& fr) {
  for (int g = 0; g < pb.ngroup; ++g) {
    for (int i = 0; i < pb.nmain; ++i) {
      if (!pb.took(i, g)) continue;
      const double c = item_intercept(pb, pb.model, i, g);
      const double a = pb.slope[at(i)], ci = pb.asym[at(i)];
      for (int j = 0; j < fr.nchi; ++j) {
        const double p = common::logistic_of(a * fr.slot_theta(j, g) + c, opt.metric);
        fr.e[fr.cell(j, i, g)] = (ci + (1.0 - ci) * p) * fr.n[fr.cell(j, i, g)];
      }
    }
  }
}

// The interval counts and average thetas (of the combined slot under
// several groups).
void interval_report(common::Report& out, const CalibProblem& pb, const FitResult& fr) {
  const int nchi = fr.nchi;
  const int s = pb.model == kSeveralGroups ? fr.nfg - 1 : 0;
  out.say(Route::ListingOnly, "(/,/,' INTERVAL COUNTS FOR ','COMPUTATION OF ITEM CHI-SQUARES')");
  separator(out);
  values_line(out, "(5(5X,10F7.0,/))", std::span(fr.weight).subspan(at(nchi * s), at(nchi)));
  separator(out);
  out.say(Route::ListingOnly, "(/,' INTERVAL AVERAGE THETAS')");
  separator(out);
  // An empty interval has no average theta: its field stays blank.
  std::vector<std::string> fields;
  for (const double th : std::span(fr.theta).subspan(at(nchi * s), at(nchi)))
    fields.push_back(th == kEmptyInterval ? std::string(7, ' ') : common::format_lines("(F7.3)", {th})[0]);
  out.write(Route::ListingOnly, Layout::get("(5(5X,10A7,/))"), std::vector<Arg>(fields.begin(), fields.end()));
  separator(out);
}

// Every item's chi-square over its cells (per group too when asked) and
// the total.
void item_chisquares(const CalibProblem& pb, const FitOptions& opt, FitResult& fr) {
  const int ng = pb.ngroup, nchi = fr.nchi;
  FitValue& tot = fr.item[at(pb.nitt)];
  for (int i = 0; i < pb.nmain; ++i) {
    // The item's cells of every group, interval fastest: [j + nchi * g].
    std::vector<double> n(at(nchi * ng)), r(n.size()), e(n.size());
    for (int g = 0; g < ng; ++g) {
      for (int j = 0; j < nchi; ++j) {
        n[at(j + nchi * g)] = fr.n[fr.cell(j, i, g)];
        r[at(j + nchi * g)] = fr.r[fr.cell(j, i, g)];
        e[at(j + nchi * g)] = fr.e[fr.cell(j, i, g)];
      }
    }
    fr.item[at(i)] = merged_chisquare(n, r, e, nchi, ng);
    tot.chi += fr.item[at(i)].chi;
    tot.df += fr.item[at(i)].df;
    if (opt.gro || pb.model == kDif || pb.model == kDrift) {
      for (int g = 0; g < ng; ++g) {
        const auto part = [&](const std::vector<double>& v) {
          return std::span<const double>(v).subspan(at(nchi * g), at(nchi));
        };
        fr.group[at(ng * i + g)] = pb.took(i, g) ? merged_chisquare(part(n), part(r), part(e), nchi, 1) : FitValue{};
      }
    }
  }
  tot.prob = static_cast<float>(CHIPRB(tot.df, tot.chi));
}

}  // namespace

FitResult ITMFIT(common::Report& out, const CalibProblem& pb, const FitOptions& opt,
                 std::span<const std::string> ids, std::span<const std::string> item_names,
                 std::span<const std::string> group_names) {
  const bool combined = pb.model == kSeveralGroups && !opt.gro;
  FitResult fr = sized_result(pb, opt, combined);
  int klo = 0, khi = 0;
  if (opt.nchi < 2 || !trimmed_range(pb, klo, khi)) return fr;
  fr.ran = true;
  interval_bounds(pb, fr, klo, khi);
  GroupSums gs(fr.nfg);
  examinee_pass(pb, opt, ids, fr, gs);
  if (pb.model == kSeveralGroups) combine_groups(pb, combined, fr, gs);
  group_moments(pb, opt, fr, gs);
  interval_thetas(pb, fr);
  expected_counts(pb, opt, fr);
  if (opt.diag >= 3) diagnostic_table(out, pb, fr, item_names, group_names);
  if (pb.nitt >= opt.chi_items) interval_report(out, pb, fr);
  item_chisquares(pb, opt, fr);
  return fr;
}

}  // namespace kvq::p2
