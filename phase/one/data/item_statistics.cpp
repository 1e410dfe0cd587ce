#include "one/data/item_statistics.h"

#include <algorithm>
#include <array>
#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "one/commands/command_input.h"
#include "common/kernels/chunk_pool.h"
#include "common/formats/examinee_cap.h"
#include "one/data/code_sums.h"
#include "one/commands/item_stats.h"

namespace kvq::p1 {

using namespace common;

void ItemSums::add(const ItemSums& o) {
  N += o.N;
  R += o.R;
  Q += o.Q;
  S += o.S;
  C += o.C;
  V += o.V;
}

namespace {

ItemCorrelation correlate(const ItemSums& s, bool counts, bool normal) {
  return ITMCOR(static_cast<float>(s.R), static_cast<float>(s.N), static_cast<float>(s.S),
                static_cast<float>(s.C), static_cast<float>(s.Q), static_cast<float>(s.V), counts,
                normal);
}

// Lines of the statistics tables: to the listing, the console and, when
// >SAVE names it, the classical item statistics file.
class StatsOut {
 public:
  explicit StatsOut(RunContext& cx)
      : cx_(cx),
        file_(cx.FILUNT.ISTFLAG >= 2 ? &cx.units.out(cx.FILUNT.ISTUNIT) : nullptr) {}
  void say(LayoutText layout, std::initializer_list<Arg> args = {}) {
    const Layout& l = Layout::get(layout);
    const std::span<const Arg> a(args.begin(), args.size());
    cx_.out.write(Route::ListingThenConsole, l, a);
    if (file_ != nullptr) write_formatted(l, a, file_->line, *file_);
  }

 private:
  RunContext& cx_;
  OutUnit* file_;
};

constexpr LayoutText kRule = "(1X,'-',18('----'))";
constexpr LayoutText kRuleThenSpace = "(1X,'-',18('----'),/,/,/)";
constexpr LayoutText kGroupLine = "(I5,3X,A8,2(1X,F8.1,1X),F7.3,F9.2,3X,2(1X,F6.3,2X))";

// The sums of one pass over the calibration data: per item, or per group
// and item (group g's row at (g - 1) NTOTAL), each of the six in a column
// of its own.
struct Gathered {
  std::vector<double> column[6];  // N, R, Q, S, C, V
  bool counts = false;            // a tried value above 1: number-tried data
  std::int64_t refused = 0;       // examinees with a group out of range

  ItemSums sums(std::size_t k) const {
    return {column[0][k], column[1][k], column[2][k], column[3][k], column[4][k], column[5][k]};
  }
  // Another run of examinees, that followed these.
  void add(const Gathered& o) {
    for (int c = 0; c < 6; ++c) {
      for (std::size_t k = 0; k < column[c].size(); ++k) column[c][k] += o.column[c][k];
    }
    counts = counts || o.counts;
    refused += o.refused;
  }
};

// What one examinee adds to the sums.
class Gatherer {
 public:
  Gatherer(const RunContext& cx, const ItemDesign& d, bool by_group)
      : d_(d),
        ntest_(cx.RUNPAR.NTEST),
        ntotal_(cx.RUNPAR.NTOTAL),
        ngroup_(cx.RUNPAR.NGROUP),
        by_group_(by_group),
        weighted_(cx.RUNPAR.NWGHT == 1 || cx.RUNPAR.NWGHT == 3) {
    for (std::int32_t g = 1; g <= (by_group_ ? ngroup_ : 1); ++g) {
      for (std::int32_t j = 1; j <= ntotal_; ++j) taken_.push_back(!by_group_ || d_.taken(g, j) ? 1 : 0);
    }
  }

  Gathered empty() const {
    Gathered g;
    for (std::vector<double>& c : g.column) c.assign(static_cast<std::size_t>(by_group_ ? ngroup_ : 1) * ntotal_, 0.0);
    return g;
  }

  void add(Gathered& out, const Examinee& e) const {
    if (by_group_ && std::any_of(e.group.begin(), e.group.end(),
                                 [&](std::int32_t g) { return g < 1 || g > ngroup_; })) {
      ++out.refused;
      return;
    }
    const double w = weighted_ ? e.weight : 1.0;
    bool counts = false;
    std::int32_t j0 = 0;
    for (std::int32_t t = 0; t < ntest_; ++t) {
      const std::size_t ts = static_cast<std::size_t>(t);
      const std::int32_t n = d_.test_len[ts];
      const bool variant = t > 0 && d_.variant_follows[ts - 1] == 1;
      const std::size_t m = variant ? ts - 1 : ts;  // whose totals the items use
      const std::int32_t g = by_group_ ? e.group[ts] : 1;
      if (!by_group_ && variant && e.test_tried[ts] == 0.0f) {
        j0 += n;
        continue;
      }
      const std::size_t at = static_cast<std::size_t>(g - 1) * ntotal_ + static_cast<std::size_t>(j0);
      counts = add_items(out, at, taken_.data() + at, e.tried.data() + j0,
                         e.right.data() + j0, n, w, e.test_tried[m], e.test_right[m], variant) ||
               counts;
      j0 += n;
    }
    out.counts = out.counts || counts;
  }

  // The same for an examinee of a compact file, his item values given by
  // their codes (`codes`, one per item of the item list; `e`'s own item
  // values not used): each code's terms are formed once per test, as
  // add_items forms them, and each item adds those of its code.
  void add_coded(Gathered& out, const Examinee& e, const std::uint8_t* codes) const {
    if (by_group_ && std::any_of(e.group.begin(), e.group.end(),
                                 [&](std::int32_t g) { return g < 1 || g > ngroup_; })) {
      ++out.refused;
      return;
    }
    const double w = weighted_ ? e.weight : 1.0;
    std::int32_t j0 = 0;
    for (std::int32_t t = 0; t < ntest_; ++t) {
      const std::size_t ts = static_cast<std::size_t>(t);
      const std::int32_t n = d_.test_len[ts];
      const bool variant = t > 0 && d_.variant_follows[ts - 1] == 1;
      const std::size_t m = variant ? ts - 1 : ts;
      const std::int32_t g = by_group_ ? e.group[ts] : 1;
      if (!by_group_ && variant && e.test_tried[ts] == 0.0f) {
        j0 += n;
        continue;
      }
      const std::size_t at = static_cast<std::size_t>(g - 1) * ntotal_ + static_cast<std::size_t>(j0);
      add_coded_items(out, at, taken_.data() + at, codes + j0, n,
                      coded_terms(w, e.test_tried[m], e.test_right[m], variant));
      j0 += n;
    }
  }

 private:
  // The six terms (N, R, Q, S, C, V) that an item of each code adds, by
  // add_items's rule and order of operations; +0 for a code whose item is
  // not counted (nothing tried, or nothing tried on the rest of the test).
  // A code's values are at most 1 tried: no code marks number-tried data.
  static CodeTerms coded_terms(double w, double T, double Rt, bool variant) {
    CodeTerms terms{};
    for (std::uint8_t c = 0; c < kCodeCount; ++c) {
      float tried = 0.0f, right = 0.0f;
      item_values(c, tried, right);
      const double tj = tried, rj = std::max(0.0, static_cast<double>(right));
      const double rest_t = variant ? T : T - tj;
      const double rest_r = variant ? Rt : Rt - rj;
      if (tj <= 0.0 || rest_t <= 0.0) continue;
      const double P = rest_r / rest_t, wr = w * rj, wP = w * P;
      const double term[6] = {w * tj, wr, wr * rj, wP, wP * rj, wP * P};
      for (int k = 0; k < 6; ++k) terms[static_cast<std::size_t>(k)][c] = term[k];
    }
    return terms;
  }

  // The items of one test from column place `at`, each adding the terms of
  // its code when `taken` (else those of code 0, which are +0: a sum starts
  // at +0 and so is never -0, and adding +0 leaves it as it is).
  void add_coded_items(Gathered& out, std::size_t at, const std::uint8_t* taken, const std::uint8_t* codes,
                       std::int32_t n, const CodeTerms& terms) const {
    double* col[6];
    for (int k = 0; k < 6; ++k) col[k] = out.column[k].data() + at;
    add_code_terms(simd_, col, taken, codes, n, terms);
  }

  // The items of one test, from column place `at`: those `taken`, with
  // something tried, and something tried on the rest of the test (the main
  // test without the item, or, for a variant item, the whole main test),
  // add ItemSums::add's terms in its own order of operations; the others
  // add +0, which leaves a sum as it is (a sum starts at +0 and so is never
  // -0).  Two items at a time in vector lanes where the machine has them.
  // True when a taken item's tried value is above 1.
  static bool add_items(Gathered& out, std::size_t at, const std::uint8_t* taken, const float* tried,
                        const float* right, std::int32_t n, double w, double T, double Rt, bool variant) {
    double* N = out.column[0].data() + at;
    double* R = out.column[1].data() + at;
    double* Q = out.column[2].data() + at;
    double* S = out.column[3].data() + at;
    double* C = out.column[4].data() + at;
    double* V = out.column[5].data() + at;
    bool counts = false;
    std::int32_t j = 0;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), vw = _mm_set1_pd(w);
    const __m128d vT = _mm_set1_pd(T), vRt = _mm_set1_pd(Rt);
    auto add = [](double* sum, __m128d use, __m128d term) {
      _mm_storeu_pd(sum, _mm_add_pd(_mm_loadu_pd(sum), _mm_and_pd(use, term)));
    };
    for (; j + 2 <= n; j += 2) {
      const __m128d take = _mm_castsi128_pd(_mm_set_epi64x(taken[j + 1] != 0 ? -1 : 0, taken[j] != 0 ? -1 : 0));
      const __m128d tj = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tried + j))));
      const __m128d r = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(right + j))));
      const __m128d rj = _mm_max_pd(r, zero);  // as std::max(0.0, r): 0 for a NaN
      const __m128d rest_t = variant ? vT : _mm_sub_pd(vT, tj);
      const __m128d rest_r = variant ? vRt : _mm_sub_pd(vRt, rj);
      counts = counts || _mm_movemask_pd(_mm_and_pd(take, _mm_cmpgt_pd(tj, one))) != 0;
      // Not "at most 0", so that a NaN counts as a NaN does below.
      const __m128d use = _mm_andnot_pd(_mm_or_pd(_mm_cmple_pd(tj, zero), _mm_cmple_pd(rest_t, zero)), take);
      const __m128d P = _mm_div_pd(rest_r, rest_t), wr = _mm_mul_pd(vw, rj), wP = _mm_mul_pd(vw, P);
      add(N + j, use, _mm_mul_pd(vw, tj));
      add(R + j, use, wr);
      add(Q + j, use, _mm_mul_pd(wr, rj));
      add(S + j, use, wP);
      add(C + j, use, _mm_mul_pd(wP, rj));
      add(V + j, use, _mm_mul_pd(wP, P));
    }
#endif
    for (; j < n; ++j) {
      if (taken[j] == 0) continue;
      const double tj = tried[j];
      counts = counts || tj > 1.0;
      if (tj <= 0.0) continue;
      const double rj = std::max(0.0, static_cast<double>(right[j]));
      const double rest_t = variant ? T : T - tj;
      const double rest_r = variant ? Rt : Rt - rj;
      if (rest_t <= 0.0) continue;
      ItemSums s{N[j], R[j], Q[j], S[j], C[j], V[j]};
      s.add(w, tj, rj, rest_r / rest_t);
      N[j] = s.N;
      R[j] = s.R;
      Q[j] = s.Q;
      S[j] = s.S;
      C[j] = s.C;
      V[j] = s.V;
    }
    return counts;
  }

 private:
  const ItemDesign& d_;
  std::int32_t ntest_, ntotal_, ngroup_;
  bool by_group_, weighted_;
  Simd simd_ = simd_in_use();
  std::vector<std::uint8_t> taken_;  // group g takes item j, at (g - 1) NTOTAL + j - 1 (by groups)
};

// Examinees per block of the pass shared among threads, whatever their
// number, and blocks per round (their sums wait to be added in order).
constexpr std::int64_t kBlock = 4096;
constexpr std::int64_t kRound = 64;

// The pass over whole blocks of examinees on the run's threads, each block
// summed apart and the blocks added in file order: the same sums on any
// number of threads (with one block, the sums of the examinees in order).
// No more than `most` examinees are summed.  False, nothing summed, when a
// block is not sound: the caller then reads the file in order and stops at
// what is wrong.
bool gather_blocks(RecordFile& file, const ExamineeShape& shape, std::int64_t most, const Gatherer& gatherer,
                   Gathered& out) {
  BufferedFile& f = file.file();
  const std::int64_t start = f.tell(), each = ExamineeBlock::stride(shape);
  const std::int64_t rest = f.size() - start;
  if (f.writing() || rest % each != 0) return false;
  const std::int64_t n = std::min(most, rest / each), blocks = (n + kBlock - 1) / kBlock;
  const int threads = thread_count({"KVQ_THREADS"}, 8);
  Gathered total = gatherer.empty();
  for (std::int64_t first = 0; first < blocks; first += kRound) {
    const std::int64_t m = std::min(kRound, blocks - first);
    std::vector<Gathered> part(static_cast<std::size_t>(m));
    std::atomic<bool> sound{true};
    run_chunks(static_cast<int>(m), threads, [&](ChunkPool& pool) {
      ExamineeBlock block;
      Examinee e;
      for (int c; (c = pool.next()) >= 0;) {
        const std::int64_t b = first + c, from = b * kBlock, count = std::min(kBlock, n - from);
        if (!block.read(f, start, shape, from, count)) {
          sound = false;
          continue;
        }
        Gathered& g = part[static_cast<std::size_t>(c)];
        g = gatherer.empty();
        for (std::int64_t k = 0; k < count; ++k) {
          if (shape.compact) {  // the codes as the file holds them (read() found them sound)
            block.take_first(k, e);
            gatherer.add_coded(g, e, reinterpret_cast<const std::uint8_t*>(block.second_record(k)));
          } else {
            block.take(k, e);
            gatherer.add(g, e);
          }
        }
      }
    });
    if (!sound) return false;
    for (const Gathered& g : part) total.add(g);
  }
  out = std::move(total);
  return true;
}

Gathered gather(RunContext& cx, const ItemDesign& d, bool by_group) {
  const RUNPAR& rp = cx.RUNPAR;
  const std::int32_t ntotal = rp.NTOTAL;
  const Gatherer gatherer(cx, d, by_group);

  RecordFile& file = cx.units.records(cx.FILUNT.CFUNIT);
  DataFileReader rd(file, rp.EXTPOST);
  DataFileHeader h;
  const DataRead hs = rd.read_header(h);
  if (hs == DataRead::Error) stop_data_file(cx, rd.error());
  if (hs == DataRead::End) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** THE CALIBRATION DATA FILE IS EMPTY *****',/)", "RUN ABORTED");
  }
  if (h.ntest() != rp.NTEST || h.ntotal() != ntotal) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** THE CALIBRATION DATA FILE DOES NOT HOLD THE SUBTESTS',/,"
              "'       OF THIS RUN *****',/)", "RUN ABORTED");
  }
  // No more examinees than the cap are summed; those after it are said.
  const std::int64_t cap = examinee_cap();
  Gathered out;
  if (gather_blocks(file, rd.shape(), cap, gatherer, out)) {
    rd.go_to_examinee(std::min(cap, rd.examinees_left()));
  } else {
    out = gatherer.empty();
    Examinee e;
    while (rd.examinees_read() < cap) {
      const DataRead st = rd.read_examinee(e);
      if (st == DataRead::Error) stop_data_file(cx, rd.error());
      if (st == DataRead::End) break;
      gatherer.add(out, e);
    }
  }
  if (rd.examinees_read() == cap) {
    warn_examinees_left(cx.out, "CALIBRATION DATA", cap, rd.examinees_left(), file.path());
  }
  return out;
}

bool derive_starts(const RunContext& cx) {
  return cx.FILUNT.IFDISP != 1 && cx.FILUNT.IFDISP != 3;
}

StartRules rules_of(const RunContext& cx) {
  return StartRules{cx.RUNPAR.NPARM, cx.TITLE.NORMET};
}

// The closing step over the item list: the one-parameter common slope, then
// dispersion, threshold and intercept from each item's slope.
void finish_starts(RunContext& cx, ItemStarts& s, const CommonSlope& common) {
  const StartRules rules = rules_of(cx);
  if (rules.nparm == 1) {
    if (const auto c = common.common()) std::fill(s.slope.begin(), s.slope.end(), *c);
  }
  for (std::size_t j = 0; j < s.slope.size(); ++j) {
    finish_item(s.intercept[j], s.slope[j], s.threshold[j], s.dispersion[j], rules);
  }
}

void refused_warning(RunContext& cx, std::int64_t refused) {
  if (refused == 0) return;
  cx.out.say(Route::ListingThenConsole,
             "(/,' **** WARNING ',I10,' EXAMINEES OF THE CALIBRATION DATA WITH A GROUP',/,"
             "'      NUMBER OUT OF RANGE ARE NOT COUNTED ****',/)",
             {static_cast<long long>(refused)});
}

}  // namespace

void ITSTAT(RunContext& cx, const ItemDesign& d, ItemStarts& starts) {
  const RUNPAR& rp = cx.RUNPAR;
  const bool normal = cx.TITLE.NORMET;
  const Gathered g = gather(cx, d, false);
  StatsOut out(cx);
  const bool derive = derive_starts(cx);
  const StartRules rules = rules_of(cx);
  CommonSlope common;
  std::int32_t j0 = 0;
  for (std::int32_t t = 0; t < rp.NTEST; ++t) {
    const std::int32_t n = d.test_len[static_cast<std::size_t>(t)];
    if (n == 0) continue;
    out.say(normal ? LayoutText("(/,/,' ITEM STATISTICS FOR SUBTEST ',A8,/,/,54X,'ITEM*TEST CORRELATION',/,"
                                "' ITEM   NAME        #TRIED    #RIGHT   PCT    ',"
                                "'LOGIT/1.7  PEARSON  BISERIAL',/,1X,'-',18('----'))")
                   : LayoutText("(/,/,' ITEM STATISTICS FOR SUBTEST ',A8,/,/,54X,'ITEM*TEST CORRELATION',/,"
                                "' ITEM   NAME        #TRIED    #RIGHT   PCT    ',"
                                "'  LOGIT    PEARSON  BISERIAL',/,1X,'-',18('----'))"),
            {d.test_names[static_cast<std::size_t>(t)]});
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::size_t j = static_cast<std::size_t>(j0 + i - 1);
      const ItemSums s = g.sums(j);
      const ItemCorrelation c = correlate(s, g.counts, normal);
      out.say("(I5,3X,A8,2(1X,F8.1,1X),F7.1,F9.2,3X,2(1X,F6.3,2X))",
              {i, d.item_names[j], static_cast<float>(s.N), static_cast<float>(s.R), 100.0f * c.p,
               c.logit, c.pbis, c.biserial});
      if (derive) {
        start_item(starts.intercept[j], starts.slope[j], c.p, c.pbis, starts.asymptote[j], rules);
        common.add_single_group(starts.slope[j], static_cast<float>(s.R), static_cast<float>(s.N));
      }
    }
    out.say(kRule);
    j0 += n;
  }
  if (derive) finish_starts(cx, starts, common);
}

void ITSTMG(RunContext& cx, const ItemDesign& d, ItemStarts& starts) {
  const RUNPAR& rp = cx.RUNPAR;
  const std::int32_t ntotal = rp.NTOTAL;
  const bool normal = cx.TITLE.NORMET;
  const Gathered g = gather(cx, d, true);
  refused_warning(cx, g.refused);
  StatsOut out(cx);
  const bool derive = derive_starts(cx);
  const bool dif = derive && rp.MODEL == 2;
  const StartRules rules = rules_of(cx);
  const std::string_view head = normal ? "  LOGIT/1.7  PEARSON  BISERIAL" : "  LOGIT    PEARSON  BISERIAL";
  std::vector<ItemSums> combined(static_cast<std::size_t>(ntotal));
  std::vector<float> group_slope(static_cast<std::size_t>(ntotal), 0.0f);

  std::int32_t j0 = 0;
  for (std::int32_t t = 0; t < rp.NTEST; ++t) {
    const std::int32_t n = d.test_len[static_cast<std::size_t>(t)];
    out.say("(/,/,/,' SUBTEST',I5,4X,A8)", {t + 1, d.test_names[static_cast<std::size_t>(t)]});
    for (std::int32_t grp = 1; grp <= rp.NGROUP; ++grp) {
      out.say("(/,/,/,' ITEM STATISTICS FOR GROUP:',I3,4X,A8,/,/,54X,'ITEM*TEST CORRELATION',/,"
              "' ITEM   NAME        #TRIED    #RIGHT    PCT   ',A,/,1X,'-',18('----'))",
              {grp, d.group_name(grp), head});
      CommonSlope group_common;
      for (std::int32_t j = j0 + 1; j <= j0 + n; ++j) {
        if (!d.taken(grp, j)) continue;
        const std::size_t js = static_cast<std::size_t>(j - 1);
        const ItemSums s = g.sums(static_cast<std::size_t>(grp - 1) * ntotal + js);
        const ItemCorrelation c = correlate(s, g.counts, normal);
        out.say(kGroupLine, {j, d.item_names[js], static_cast<float>(s.N), static_cast<float>(s.R),
                             c.p, c.logit, c.pbis, c.biserial});
        combined[js].add(s);
        if (dif) {
          float& gi = starts.group_intercept[static_cast<std::size_t>(grp - 1) * ntotal + js];
          group_slope[js] = start_group_item(gi, starts.slope[js], c.p, c.pbis, starts.asymptote[js], rules);
          group_common.add_group(group_slope[js]);
        }
      }
      out.say(kRuleThenSpace);
      if (dif && n > 0) {
        const auto common = group_common.common();
        for (std::int32_t j = j0 + 1; j <= j0 + n; ++j) {
          if (!d.taken(grp, j)) continue;
          const std::size_t js = static_cast<std::size_t>(j - 1);
          if (rules.nparm == 1 && common) group_slope[js] = *common;
          const std::size_t gj = static_cast<std::size_t>(grp - 1) * ntotal + js;
          finish_group_item(starts.group_intercept[gj], starts.group_threshold[gj], group_slope[js],
                            rules);
        }
      }
    }
    j0 += n;
  }

  CommonSlope common;
  j0 = 0;
  for (std::int32_t t = 0; t < rp.NTEST; ++t) {
    const std::int32_t n = d.test_len[static_cast<std::size_t>(t)];
    out.say(normal ? LayoutText("(/,/,/,' ITEM STATISTICS FOR MULTIPLE GROUPS ',5X,A8,/,/,54X,"
                                "'ITEM*TEST CORRELATION',/,' ITEM  NAME        #TRIED    #RIGHT    PCT    ',"
                                "'LOGIT/1.7  PEARSON  BISERIAL',/,1X,'-',18('----'))")
                   : LayoutText("(/,/,/,' ITEM STATISTICS FOR MULTIPLE GROUPS ',5X,A8,/,/,54X,"
                                "'ITEM*TEST CORRELATION',/,' ITEM   NAME        #TRIED    #RIGHT    PCT   ',"
                                "'  LOGIT    PEARSON  BISERIAL',/,1X,'-',18('----'))"),
            {d.test_names[static_cast<std::size_t>(t)]});
    for (std::int32_t j = j0 + 1; j <= j0 + n; ++j) {
      const std::size_t js = static_cast<std::size_t>(j - 1);
      const ItemSums& s = combined[js];
      const ItemCorrelation c = correlate(s, g.counts, normal);
      out.say(kGroupLine, {j, d.item_names[js], static_cast<float>(s.N), static_cast<float>(s.R),
                           c.p, c.logit, c.pbis, c.biserial});
      if (derive) {
        start_item(starts.intercept[js], starts.slope[js], c.p, c.pbis, starts.asymptote[js], rules);
        common.add_combined(starts.slope[js], static_cast<float>(s.R), static_cast<float>(s.N));
      }
    }
    out.say(kRuleThenSpace);
    j0 += n;
  }
  if (derive) finish_starts(cx, starts, common);
}

void item_statistics(RunContext& cx, const ItemDesign& design, ItemStarts& starts) {
  if (cx.RUNPAR.MODEL == 0) {
    ITSTAT(cx, design, starts);
  } else {
    ITSTMG(cx, design, starts);
  }
}

}  // namespace kvq::p1
