/*
 * Computes classical item statistics (numbers tried and right, item-test correlations) from the
 * calibration data file, prints them as tables and, unless IFDISP rules it out, derives starting
 * values from them. item_statistics chooses the single-group or the multiple-group routine; either
 * one calls gather once, so the sums are complete before the first table line. Gatherer defines
 * what one examinee adds, and both reading routes in gather share it. The run-wide starting values
 * are begun item by item while the tables print and finished after the last subtest, since a
 * common slope needs every item first.
 */
#include "one/item_statistics.h"

#include <algorithm>
#include <atomic>

#include "command_input.h"
#include "common/chunk_pool.h"
#include "common/examinee_cap.h"
#include "one/item_stats.h"

namespace kvq::p1 {

using namespace common;

// These sums are additive, so partial sums over separate examinees can be merged: gather_blocks
// does this for blocks and ITSTMG for groups.
void ItemSums::add(const ItemSums& o) {
  N += o.N;
  R += o.R;
  Q += o.Q;
  S += o.S;
  C += o.C;
  V += o.V;
}

namespace {

// ITMCOR takes the sums in the order R, N, S, C, Q, V, which is not the order ItemSums::add lists
// them in. All six are passed as floats, so a swap would compile unnoticed. They are narrowed to
// single precision only here, once complete.
ItemCorrelation correlate(const ItemSums& s, bool counts, bool normal) {
  return ITMCOR(static_cast<float>(s.R), static_cast<float>(s.N), static_cast<float>(s.S),
                static_cast<float>(s.C), static_cast<float>(s.Q), static_cast<float>(s.V), counts,
                normal);
}

// Lines of the statistics tables: to the listing, the console and, when
// >SAVE names it, the classical item statistics file.
class StatsOut {
 public:
  // An ISTFLAG below 2 leaves file_ null, and say() then writes to the listing and console alone.
  explicit StatsOut(RunContext& cx)
      : cx_(cx),
        file_(cx.FILUNT.ISTFLAG >= 2 ? &cx.units.out(cx.FILUNT.ISTUNIT) : nullptr) {}
  void say(LayoutText layout, std::initializer_list<Arg> args = {}) {
    const Layout& l = Layout::get(layout);
    // The span only views the caller's braced list, which lives until the calling expression ends,
    // so it must not be kept beyond this call.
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
// The seventh-width field F7.3 shows the proportion right as it stands (0.625), whereas ITSTAT's
// own line shows 100 times it in F7.1 (62.5).
constexpr LayoutText kGroupLine = "(I5,3X,A8,2(1X,F8.1,1X),F7.3,F9.2,3X,2(1X,F6.3,2X))";

// The sums of one pass over the calibration data: per item, or per group
// and item (group g's row at (g - 1) NTOTAL).
struct Gathered {
  // Item j of group g, both counted from 1, sits at (g - 1) NTOTAL + j - 1: with NTOTAL = 40, item
  // 3 of group 2 is at 42.
  std::vector<ItemSums> sums;
  bool counts = false;          // a tried value above 1: number-tried data
  std::int64_t refused = 0;     // examinees with a group out of range

  // Another run of examinees, that followed these.
  void add(const Gathered& o) {
    // The loop runs over this object's rows, so both sides must come from the empty() of the same
    // Gatherer. A default-built Gathered has no rows, and adding into it would lose the sums.
    for (std::size_t k = 0; k < sums.size(); ++k) sums[k].add(o.sums[k]);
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
        weighted_(cx.RUNPAR.NWGHT == 1 || cx.RUNPAR.NWGHT == 3) {}

  Gathered empty() const {
    Gathered g;
    g.sums.assign(static_cast<std::size_t>(by_group_ ? ngroup_ : 1) * ntotal_, ItemSums{});
    return g;
  }

  // Changes nothing but `out`, so threads can share one Gatherer as long as each fills its own
  // Gathered.
  void add(Gathered& out, const Examinee& e) const {
    // The groups are checked before anything is added: one number out of range refuses the whole
    // examinee, leaving no partial contribution, and the row offset computed from the group below
    // stays inside the sums.
    if (by_group_ && std::any_of(e.group.begin(), e.group.end(),
                                 [&](std::int32_t g) { return g < 1 || g > ngroup_; })) {
      ++out.refused;
      return;
    }
    // Unless NWGHT is 1 or 3 the examinee's weight is ignored and each one counts as 1.
    const double w = weighted_ ? e.weight : 1.0;
    const float* tried = e.tried.data();
    const float* right = e.right.data();
    bool counts = false;
    std::int32_t j0 = 0;
    for (std::int32_t t = 0; t < ntest_; ++t) {
      const std::size_t ts = static_cast<std::size_t>(t);
      const std::int32_t n = d_.test_len[ts];
      // The flag sits on the main test, one place before its variant: with variant_follows = {1,
      // 0}, subtest 2 (t = 1) is the variant and takes its totals from m = 0.
      const bool variant = t > 0 && d_.variant_follows[ts - 1] == 1;
      const std::size_t m = variant ? ts - 1 : ts;  // whose totals the items use
      const double T = e.test_tried[m], Rt = e.test_right[m];
      const std::int32_t g = by_group_ ? e.group[ts] : 1;
      // Skipping only empties the item loop; j0 must still advance below, or every later subtest
      // would read the wrong items.
      const bool skip = !by_group_ && variant && e.test_tried[ts] == 0.0f;
      ItemSums* row = out.sums.data() + static_cast<std::size_t>(g - 1) * ntotal_;
      for (std::int32_t j = j0; !skip && j < j0 + n; ++j) {
        // An item the group does not take adds nothing to that group's row, even if the record
        // holds a tried value for it.
        if (by_group_ && !d_.taken(g, j + 1)) continue;
        const double tj = tried[j];
        // Noted before the two checks that follow, so an item that ends up outside the sums still
        // marks the data as number-tried.
        counts = counts || tj > 1.0;
        if (tj <= 0.0) continue;
        // A negative right value counts as none right.
        const double rj = std::max(0.0, static_cast<double>(right[j]));
        // The rest of the test: the main test without the item, or, for a
        // variant item, the whole main test.  With nothing tried there the
        // item is passed over for this examinee.
        const double rest_t = variant ? T : T - tj;
        const double rest_r = variant ? Rt : Rt - rj;
        if (rest_t <= 0.0) continue;
        // With 10 tried and 6 right on the main test, an item of it tried once and right leaves 5
        // / 9 = 0.556 as its rest proportion; a variant item would use 6 / 10 = 0.6.
        row[j].add(w, tj, rj, rest_r / rest_t);
      }
      j0 += n;
    }
    out.counts = out.counts || counts;
  }

 private:
  const ItemDesign& d_;
  std::int32_t ntest_, ntotal_, ngroup_;
  bool by_group_, weighted_;
};

// Examinees per block of the pass shared among threads, whatever their
// number, and blocks per round (their sums wait to be added in order).
constexpr std::int64_t kBlock = 4096;
// A full round is 64 x 4096 = 262144 examinees, and at most 64 partial sums are held at a time
// however long the file is.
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
  // The header must already have been read, because the first examinee is taken to start at the
  // file's current position.
  const std::int64_t start = f.tell(), each = ExamineeBlock::stride(shape);
  const std::int64_t rest = f.size() - start;
  // A file open for writing, or one whose remaining bytes are not a whole number of examinee
  // records, is left to the reading in order.
  if (f.writing() || rest % each != 0) return false;
  // The block count rounds up: 10000 examinees make 3 blocks, the last holding 10000 - 8192 =
  // 1808.
  const std::int64_t n = std::min(most, rest / each), blocks = (n + kBlock - 1) / kBlock;
  const int threads = thread_count({"KVQ_THREADS"}, 8);
  Gathered total = gatherer.empty();
  for (std::int64_t first = 0; first < blocks; first += kRound) {
    const std::int64_t m = std::min(kRound, blocks - first);
    std::vector<Gathered> part(static_cast<std::size_t>(m));
    // Each block fills its own slot of `part`, so the sums need no lock; this flag is written by
    // several threads and is therefore atomic.
    std::atomic<bool> sound{true};
    run_chunks(static_cast<int>(m), threads, [&](ChunkPool& pool) {
      ExamineeBlock block;
      Examinee e;
      for (int c; (c = pool.next()) >= 0;) {
        const std::int64_t b = first + c, from = b * kBlock, count = std::min(kBlock, n - from);
        // A lambda cannot return failure to gather_blocks, so a failed read is only flagged here
        // and acted on after the round.
        if (!block.read(f, start, shape, from, count)) {
          sound = false;
          continue;
        }
        Gathered& g = part[static_cast<std::size_t>(c)];
        g = gatherer.empty();
        for (std::int64_t k = 0; k < count; ++k) {
          block.take(k, e);
          gatherer.add(g, e);
        }
      }
    });
    // `out` is assigned only after the last round, so leaving here discards the partial total and
    // the caller can begin again without counting anyone twice.
    if (!sound) return false;
    for (const Gathered& g : part) total.add(g);
  }
  out = std::move(total);
  return true;
}

// Returns the sums of one pass over the calibration file, per item or per group and item. The
// threaded block pass is tried first; if it declines, the examinees are read in order, where a bad
// record stops the run with the reader's own error.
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
  // The sums are sized and indexed by the run's NTEST and NTOTAL, so a file with other dimensions
  // has to be refused before any examinee is added.
  if (h.ntest() != rp.NTEST || h.ntotal() != ntotal) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** THE CALIBRATION DATA FILE DOES NOT HOLD THE SUBTESTS',/,"
              "'       OF THIS RUN *****',/)", "RUN ABORTED");
  }
  // No more examinees than the cap are summed; those after it are said.
  const std::int64_t cap = examinee_cap();
  Gathered out;
  if (gather_blocks(file, rd.shape(), cap, gatherer, out)) {
    // Moves the reader past the examinees the block pass summed, so that the read and left counts
    // used below hold for either route.
    rd.go_to_examinee(std::min(cap, rd.examinees_left()));
  } else {
    // After a refused block pass `out` still has no rows, so it must be sized before Gatherer::add
    // writes into it.
    out = gatherer.empty();
    Examinee e;
    while (rd.examinees_read() < cap) {
      const DataRead st = rd.read_examinee(e);
      if (st == DataRead::Error) stop_data_file(cx, rd.error());
      if (st == DataRead::End) break;
      gatherer.add(out, e);
    }
  }
  // This also holds when the file has exactly as many examinees as the cap; the count left passed
  // on is then 0.
  if (rd.examinees_read() == cap) {
    warn_examinees_left(cx.out, "CALIBRATION DATA", cap, rd.examinees_left(), file.path());
  }
  return out;
}

// With IFDISP 1 or 3 the tables are still printed, but the routines below leave `starts` as they
// received it.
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
  // The common slope replaces the individual ones before finish_item is called, because that step
  // works from the slope. If no common value could be formed, the individual slopes stay.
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

// Single-group statistics: one table per subtest, with the starting values begun in the same loop.
// The common slope gathers items from all subtests, so finish_starts has to wait until the loop is
// over.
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
    // An empty subtest gets no table; passing over the j0 step is harmless because it would add 0.
    if (n == 0) continue;
    out.say(normal ? LayoutText("(/,/,' ITEM STATISTICS FOR SUBTEST ',A8,/,/,54X,'ITEM*TEST CORRELATION',/,"
                                "' ITEM   NAME        #TRIED    #RIGHT   PCT    ',"
                                "'LOGIT/1.7  PEARSON  BISERIAL',/,1X,'-',18('----'))")
                   : LayoutText("(/,/,' ITEM STATISTICS FOR SUBTEST ',A8,/,/,54X,'ITEM*TEST CORRELATION',/,"
                                "' ITEM   NAME        #TRIED    #RIGHT   PCT    ',"
                                "'  LOGIT    PEARSON  BISERIAL',/,1X,'-',18('----'))"),
            {d.test_names[static_cast<std::size_t>(t)]});
    // The printed number restarts at 1 in each subtest, while j runs over the whole item list:
    // after a first subtest of 10 items, item 1 of the second is j = 10. ITSTMG prints the
    // run-wide number instead.
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::size_t j = static_cast<std::size_t>(j0 + i - 1);
      const ItemSums& s = g.sums[j];
      const ItemCorrelation c = correlate(s, g.counts, normal);
      out.say("(I5,3X,A8,2(1X,F8.1,1X),F7.1,F9.2,3X,2(1X,F6.3,2X))",
              {i, d.item_names[j], static_cast<float>(s.N), static_cast<float>(s.R), 100.0f * c.p,
               c.logit, c.pbis, c.biserial});
      if (derive) {
        // The slope must have been through start_item before it is added to the common slope.
        start_item(starts.intercept[j], starts.slope[j], c.p, c.pbis, starts.asymptote[j], rules);
        common.add_single_group(starts.slope[j], static_cast<float>(s.R), static_cast<float>(s.N));
      }
    }
    out.say(kRule);
    j0 += n;
  }
  if (derive) finish_starts(cx, starts, common);
}

// Multiple-group statistics in two halves over the same sums. The first prints a table per subtest
// and group and adds the groups into `combined`; the second prints the combined tables and derives
// the run-wide starting values. The group intercepts and thresholds are produced in the first
// half, and only for MODEL 2.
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
  // Shared by all groups in turn. Each group overwrites the entries of the items it takes, and its
  // finishing loop skips the same untaken items, so no value left by an earlier group is used.
  std::vector<float> group_slope(static_cast<std::size_t>(ntotal), 0.0f);

  std::int32_t j0 = 0;
  for (std::int32_t t = 0; t < rp.NTEST; ++t) {
    const std::int32_t n = d.test_len[static_cast<std::size_t>(t)];
    out.say("(/,/,/,' SUBTEST',I5,4X,A8)", {t + 1, d.test_names[static_cast<std::size_t>(t)]});
    for (std::int32_t grp = 1; grp <= rp.NGROUP; ++grp) {
      out.say("(/,/,/,' ITEM STATISTICS FOR GROUP:',I3,4X,A8,/,/,54X,'ITEM*TEST CORRELATION',/,"
              "' ITEM   NAME        #TRIED    #RIGHT    PCT   ',A,/,1X,'-',18('----'))",
              {grp, d.group_name(grp), head});
      // This common slope covers one group within one subtest, unlike the run-wide one of the
      // second half.
      CommonSlope group_common;
      for (std::int32_t j = j0 + 1; j <= j0 + n; ++j) {
        if (!d.taken(grp, j)) continue;
        const std::size_t js = static_cast<std::size_t>(j - 1);
        const ItemSums& s = g.sums[static_cast<std::size_t>(grp - 1) * ntotal + js];
        const ItemCorrelation c = correlate(s, g.counts, normal);
        out.say(kGroupLine, {j, d.item_names[js], static_cast<float>(s.N), static_cast<float>(s.R),
                             c.p, c.logit, c.pbis, c.biserial});
        combined[js].add(s);
        if (dif) {
          float& gi = starts.group_intercept[static_cast<std::size_t>(grp - 1) * ntotal + js];
          // start_item has not yet run in this routine, so the slope passed here does not come
          // from the combined statistics.
          group_slope[js] = start_group_item(gi, starts.slope[js], c.p, c.pbis, starts.asymptote[js], rules);
          group_common.add_group(group_slope[js]);
        }
      }
      out.say(kRuleThenSpace);
      if (dif && n > 0) {
        // Finishing needs a second loop over the items, since the group's common slope is known
        // only after its last item has been added.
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
  // The offset goes back to the first item, as the second half walks all subtests again.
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
  // Runs after the last subtest, so under one parameter the items of all subtests receive the same
  // slope.
  if (derive) finish_starts(cx, starts, common);
}

// MODEL 0 alone takes the single-group path; any other value reads group numbers and prints tables
// by group.
void item_statistics(RunContext& cx, const ItemDesign& design, ItemStarts& starts) {
  if (cx.RUNPAR.MODEL == 0) {
    ITSTAT(cx, design, starts);
  } else {
    ITSTMG(cx, design, starts);
  }
}

}  // namespace kvq::p1
