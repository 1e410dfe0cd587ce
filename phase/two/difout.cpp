/*
 * Puts the groups' item thresholds on the reference group's scale and prints them, then their
 * differences from that group, as tables and, where asked, as records. DIFOUT first sums a mean
 * for each group, then shifts b and the groups' points in pb in place, and only after that copies
 * the calibrated items for output, so both tables show adjusted values. The standard errors stay
 * as they came, since a shift does not change them. The panel functions choose how many panels
 * stand side by side, and column_line and dif_records write the label line and the records.
 */
#include "two/difout.h"

#include <cmath>
#include <vector>

#include "common/layout.h"
#include "common/report.h"
#include "two/report_index.h"
#include "two/panels.h"

namespace kvq::p2 {

using common::Arg;
using common::Layout;
using common::Route;
using reports::at;

namespace {

// The column line under a panel heading: per panel 12 blanks and one label
// per column, panels joined by "|".
template <class Labels>
void column_line(common::Report& out, int npanel, Labels labels) {
  // The line is gathered first because the listing and the console take it under different
  // formats, the console's with a blank in front.
  std::vector<std::string> lines;
  struct Sink final : common::LineSink {
    std::vector<std::string>* to;
    void put_line(std::string_view s) override { to->emplace_back(s); }
  } sink;
  sink.to = &lines;
  common::RecordLine line;
  for (int p = 1; p <= npanel; ++p) {
    common::write_formatted(Layout::get("(12X)"), {}, line, sink, false);
    labels(line, sink);
    if (p < npanel) common::write_formatted(Layout::get("('|')"), {}, line, sink, false);
  }
  common::write_formatted(Layout::get("()"), {}, line, sink, true);
  for (const std::string& s : lines) {
    out.say(Route::ListingOnly, "(A)", {s});
    out.say(Route::ConsoleOnly, "(1X,A)", {s});
  }
}

// Item name and values, then their S.E.s, on the DIF parameter file.
void dif_records(common::OutUnit& f, std::string_view subtest, std::span<const std::string> names,
                 std::span<const double> v, std::span<const double> s, int ncol) {
  common::write_free({}, f.line, f);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::vector<Arg> a = {subtest, names[i]};
    // Values lie item by item, ncol to each, so the second item's first value is v[ncol].
    for (int c = 0; c < ncol; ++c) a.emplace_back(v[i * at(ncol) + at(c)]);
    common::write_formatted(Layout::get("(A8,2X,A8,2X,20F10.5)"), a, f.line, f);
    a.clear();
    for (int c = 0; c < ncol; ++c) a.emplace_back(s[i * at(ncol) + at(c)]);
    // The 20 blanks equal the A8,2X,A8,2X of the line before, so each S.E. stands under its value.
    common::write_formatted(Layout::get("(20X,20F10.5)"), a, f.line, f);
  }
}

}  // namespace

int threshold_panels(int ngroup, int nitem) { return ngroup <= 2 && nitem >= 10 ? 2 : 1; }

// Two groups give one column: 14 items take 2 panels and 15 take 3. Three or four groups take 2
// panels from 10 items on, and five or more groups take 1.
int difference_panels(int ngroup, int nitem) {
  const int ncol = ngroup - 1;
  if (nitem < 10 || ncol >= 4) return 1;
  if (ncol == 1) return nitem <= 14 ? 2 : 3;
  return 2;
}

// ref counts from 1, and b and se hold ngroup values for each of the pb.nmain items. A method
// below 1 aligns the groups' weighted means; from 1 up, the mean of the items' own differences
// from the reference group is removed, with standard errors entering the weights under method 2
// alone.
void DIFOUT(common::Report& out, common::OutUnit* dif, CalibProblem& pb, int method, int ref,
            std::span<const std::string> names, std::string_view subtest, std::span<double> b,
            std::span<const double> se) {
  const int ng = pb.ngroup, n = pb.nmain, r = ref - 1;
  std::vector<double> sum(at(ng), 0.0), wsum(at(ng), 0.0);
  auto B = [&](int i, int g) -> double& { return b[at(ng * i + g)]; };
  auto S = [&](int i, int g) { return se[at(ng * i + g)]; };
  // An S.E. of 0 (an item that was not estimated in the group) would weigh
  // infinitely: such an item does not enter a weighted mean.
  if (method < 1) {
    for (int i = 0; i < n; ++i) {
      for (int g = 0; g < ng; ++g) {
        if (!pb.took(i, g) || S(i, g) <= 0.0) continue;
        // An S.E. of 0.5 gives the weight 4, one of 0.25 gives 16.
        const double w = 1.0 / (S(i, g) * S(i, g));
        sum[at(g)] += w * B(i, g);
        wsum[at(g)] += w;
      }
    }
    out.say(Route::ListingThenConsole, "(/,/,1X,'THRESHOLD MEANS',/,/,1X,'GROUP   WEIGHTED MEAN',/,"
                                       "1X,'       (ADJUSTMENT VALUE)',/,/)");
  } else {
    // A difference from the reference group needs an item that the
    // reference group took.
    for (int i = 0; i < n; ++i) {
      if (!pb.took(i, r)) continue;
      double wr = 0.0;
      if (method == 2) {
        if (S(i, r) <= 0.0) continue;
        wr = 1.0 / (S(i, r) * S(i, r));
      }
      for (int g = 0; g < ng; ++g) {
        if (!pb.took(i, g)) continue;
        double w = 1.0;
        if (method == 2) {
          if (S(i, g) <= 0.0) continue;
          w = 1.0 / (S(i, g) * S(i, g)) + wr;
        }
        // For g = r the difference is 0, so the reference group's adjustment comes out as 0 and
        // its scale stays put.
        sum[at(g)] += w * (B(i, g) - B(i, r));
        wsum[at(g)] += w;
      }
    }
    out.say(Route::ListingThenConsole, "(/,/,/,1X,'THRESHOLD MEANS',/,/,1X,'GROUP       ADJUSTMENT  ',"
                                       "/,1X,'------------------------')");
  }
  // A group to which no item gave weight would divide 0 by 0. It gets 0 instead, which from method
  // 1 up leaves it unmoved.
  auto mean_of = [&](int g) { return wsum[at(g)] > 0.0 ? sum[at(g)] / wsum[at(g)] : 0.0; };
  // The sums are complete before the loop below changes any threshold, so the order of the groups
  // does not matter.
  const double rmean = mean_of(r);
  for (int g = 0; g < ng; ++g) {
    double shift = 0.0;
    if (method < 1) {
      const double m = mean_of(g);
      // A reference mean of 0.2 and a group mean of 0.5 give the shift -0.3; the reference group's
      // own shift is 0.
      shift = rmean - m;
      out.say(Route::ListingThenConsole, "(1X,I5,5X,F9.3)", {g + 1, m});
      out.say(Route::ListingThenConsole, "(11X,'(',F9.3,')',/)", {shift});
    } else {
      const double adj = mean_of(g);
      shift = -adj;
      out.say(Route::ListingThenConsole, "(1X,I5,5X,F9.3)", {g + 1, adj});
    }
    // Points and thresholds must move together: the distance between a point and a threshold then
    // stays as it was.
    for (double& x : pb.col(pb.X, g)) x += shift;
    for (int i = 0; i < n; ++i) {
      if (pb.took(i, g)) B(i, g) += shift;
    }
  }
  if (method >= 1) out.say(Route::ConsoleThenListing, "(1X,'------------------------',/)");

  // The calibrated items, in order, for the panels and the records.
  std::vector<std::string> kn;
  std::vector<double> kb, ks, kd, kds;
  for (int i = 0; i < n; ++i) {
    if (!pb.calibrated[at(i)]) continue;
    kn.push_back(names[at(i)]);
    // kb and ks get ng values per item, kd and kds ng - 1 with the reference group left out, which
    // are the column counts later passed to dif_records.
    for (int g = 0; g < ng; ++g) {
      kb.push_back(B(i, g));
      ks.push_back(S(i, g));
      if (g == r) continue;
      kd.push_back(B(i, g) - B(i, r));
      // The variances add, the two estimates taken as independent: S.E.s of 0.3 and 0.4 give 0.5.
      kds.push_back(std::sqrt(S(i, g) * S(i, g) + S(i, r) * S(i, r)));
    }
  }
  const int k = static_cast<int>(kn.size());

  // Adjusted thresholds.
  out.say(Route::ListingThenConsole, "(/,/,/,' MODEL FOR GROUP',' DIFFERENTIAL ITEM FUNCTIONING:',/,"
                                     "' ADJUSTED THRESHOLD VALUES',/)");
  int np = threshold_panels(ng, n);
  // 11 is the width of one column label, 4 + 2 + 5 here and 3 + 2 + 1 + 1 + 2 + 2 in the
  // difference table; a change to either format must keep it.
  TABHDR(out, 11 * ng, np, "GROUP");
  column_line(out, np, [&](common::RecordLine& line, common::LineSink& sink) {
    for (int g = 1; g <= ng; ++g) {
      std::vector<Arg> a = {g};
      common::write_formatted(Layout::get("(4X,I2,5X)"), a, line, sink, false);
    }
  });
  TABRUL(out, ng, 11, np, '+');
  PanelLine pl{k, np, 1};
  for (pl.k = 1; pl.k <= pl.lines(); ++pl.k) {
    TABVAL(out, ng, kn, kb, pl);
    TABSE(out, ng, ks, pl);
    // TABBLK runs between lines only, not before the closing rule.
    if (pl.k < pl.lines()) TABBLK(out, ng, np);
  }
  // With a null dif no records are written, and the tables are printed all the same.
  if (dif) dif_records(*dif, subtest, kn, kb, ks, ng);
  TABRUL(out, ng, 11, np, '-');
  out.say(Route::ConsoleThenListing, "(1X,'*STANDARD ERROR',/,/)");

  // Differences from the reference group.
  np = difference_panels(ng, n);
  out.say(Route::ListingThenConsole, "(/,/,' MODEL FOR GROUP',' DIFFERENTIAL ITEM FUNCTIONING:',/,"
                                     "' GROUP THRESHOLD DIFFERENCES',/)");
  TABHDR(out, 11 * (ng - 1), np, "GROUP");
  column_line(out, np, [&](common::RecordLine& line, common::LineSink& sink) {
    for (int g = 1; g <= ng; ++g) {
      if (g == ref) continue;
      std::vector<Arg> a = {g, ref};
      common::write_formatted(Layout::get("(3X,I2,1X,'-',I2,2X)"), a, line, sink, false);
    }
  });
  TABRUL(out, ng - 1, 11, np, '+');
  pl = PanelLine{k, np, 1};
  for (pl.k = 1; pl.k <= pl.lines(); ++pl.k) {
    // The panel routines take every group's thresholds and S.E.s together with ref; kd and kds
    // serve the records alone.
    TABDIF(out, ng, ref, kn, kb, pl);
    TABDSE(out, ng, ref, ks, pl);
    if (pl.k < pl.lines()) TABBLK(out, ng - 1, np);
  }
  if (dif) dif_records(*dif, subtest, kn, kd, kds, ng - 1);
  TABRUL(out, ng - 1, 11, np, '-');
  out.say(Route::ConsoleThenListing, "(1X,'*STANDARD ERROR',/,/)");
}

}  // namespace kvq::p2
