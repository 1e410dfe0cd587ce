#include "one/item_statistics.h"

#include <algorithm>

#include "command_input.h"
#include "one/item_stats.h"

namespace kvq::p1 {

using namespace common;

void ItemSums::add(double w, double t, double r, double P) {
  N += w * t;
  R += w * r;
  Q += w * r * r;
  S += w * P;
  C += w * P * r;
  V += w * P * P;
}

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
// and item (group g's row at (g - 1) NTOTAL).
struct Gathered {
  std::vector<ItemSums> sums;
  bool counts = false;          // a tried value above 1: number-tried data
  std::int64_t refused = 0;     // examinees with a group out of range
};

Gathered gather(RunContext& cx, const ItemDesign& d, bool by_group) {
  const RUNPAR& rp = cx.RUNPAR;
  const std::int32_t ntotal = rp.NTOTAL, ngroup = rp.NGROUP;
  Gathered out;
  out.sums.assign(static_cast<std::size_t>(by_group ? ngroup : 1) * ntotal, ItemSums{});
  const bool weighted = rp.NWGHT == 1 || rp.NWGHT == 3;

  DataFileReader rd(cx.units.records(cx.FILUNT.CFUNIT), rp.EXTPOST);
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
  Examinee e;
  for (;;) {
    const DataRead st = rd.read_examinee(e);
    if (st == DataRead::Error) stop_data_file(cx, rd.error());
    if (st == DataRead::End) break;
    if (by_group && std::any_of(e.group.begin(), e.group.end(),
                                [&](std::int32_t g) { return g < 1 || g > ngroup; })) {
      ++out.refused;
      continue;
    }
    const double w = weighted ? e.weight : 1.0;
    std::int32_t j0 = 0;
    for (std::int32_t t = 0; t < rp.NTEST; ++t) {
      const std::size_t ts = static_cast<std::size_t>(t);
      const std::int32_t n = d.test_len[ts];
      const bool variant = t > 0 && d.variant_follows[ts - 1] == 1;
      const std::size_t m = variant ? ts - 1 : ts;  // whose totals the items use
      const double T = e.test_tried[m], Rt = e.test_right[m];
      const std::int32_t g = by_group ? e.group[ts] : 1;
      const bool skip = !by_group && variant && e.test_tried[ts] == 0.0f;
      for (std::int32_t j = j0 + 1; !skip && j <= j0 + n; ++j) {
        if (by_group && !d.taken(g, j)) continue;
        const double tj = e.tried[static_cast<std::size_t>(j - 1)];
        if (tj > 1.0) out.counts = true;
        if (tj <= 0.0) continue;
        const double rj = std::max(0.0, static_cast<double>(e.right[static_cast<std::size_t>(j - 1)]));
        // The rest of the test: the main test without the item, or, for a
        // variant item, the whole main test.  With nothing tried there the
        // item is passed over for this examinee.
        const double rest_t = variant ? T : T - tj;
        const double rest_r = variant ? Rt : Rt - rj;
        if (rest_t <= 0.0) continue;
        out.sums[static_cast<std::size_t>(g - 1) * ntotal + (j - 1)].add(w, tj, rj,
                                                                          rest_r / rest_t);
      }
      j0 += n;
    }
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
      const ItemSums& s = g.sums[j];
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
        const ItemSums& s = g.sums[static_cast<std::size_t>(grp - 1) * ntotal + js];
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
