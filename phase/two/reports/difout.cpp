#include "two/reports/difout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/text/layout.h"
#include "common/text/report.h"
#include "two/reports/report_index.h"
#include "two/reports/panels.h"

namespace kvq::p2 {

using common::Arg;
using common::Layout;
using common::LayoutText;
using common::Route;
using reports::at;

namespace {

// The column line under a panel heading: per panel 12 blanks and one label
// per column, panels joined by "|".
template <class Labels>
void column_line(common::Report& out, int npanel, Labels labels) {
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

// Item name and values, then their S.E.s, on the DIF parameter file; ncol
// columns per item, `shown` one flag per value.
void dif_records(common::OutUnit& f, std::string_view subtest, std::span<const std::string> names,
                 std::span<const double> v, std::span<const double> s, std::span<const char> shown,
                 int ncol) {
  common::write_free({}, f.line, f);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto cols = [&](auto all) { return all.subspan(i * at(ncol), at(ncol)); };
    dif_item_lines(f, subtest, names[i], cols(v), cols(s), cols(shown));
  }
}

}  // namespace

void dif_item_lines(common::OutUnit& f, std::string_view subtest, std::string_view item,
                    std::span<const double> v, std::span<const double> se,
                    std::span<const char> shown) {
  // The line is written piece by piece and left open between the pieces:
  // blanks at its very end vanish, as the whole layout's would.
  const auto cells = [&](std::span<const double> x) {
    for (std::size_t c = 0; c < x.size(); ++c) {
      if (!shown.empty() && shown[c] == 0) {
        common::write_formatted(Layout::get("(10X)"), {}, f.line, f, false);
      } else {
        const Arg a[] = {x[c]};
        common::write_formatted(Layout::get("(F10.5)"), a, f.line, f, false);
      }
    }
    common::write_formatted(Layout::get("()"), {}, f.line, f, true);
  };
  const Arg lead[] = {subtest, item};
  common::write_formatted(Layout::get("(A8,2X,A8,2X)"), lead, f.line, f, false);
  cells(v);
  if (se.empty()) return;
  common::write_formatted(Layout::get("(20X)"), {}, f.line, f, false);
  cells(se);
}

int threshold_panels(int ngroup, int nitem) { return ngroup <= 2 && nitem >= 10 ? 2 : 1; }

int difference_panels(int ngroup, int nitem) {
  const int ncol = ngroup - 1;
  if (nitem < 10 || ncol >= 4) return 1;
  if (ncol == 1) return nitem <= 14 ? 2 : 3;
  return 2;
}

namespace {

// The thresholds and their errors of one DIF table: item i, group g.
struct Thresholds {
  std::span<double> b;
  std::span<const double> se;
  int ng;
  double& B(int i, int g) const { return b[at(ng * i + g)]; }
  double S(int i, int g) const { return se[at(ng * i + g)]; }
};

// The weighted sums behind the group means: method 0 weighs each group's own
// thresholds, methods 1 and 2 their differences from the reference group
// (2 weighted by the errors).  An S.E. of 0 (an item that was not estimated
// in the group) would weigh infinitely: such an item does not enter a
// weighted mean.
void mean_sums(const CalibProblem& pb, const Thresholds& t, int method, int r,
               std::vector<double>& sum, std::vector<double>& wsum) {
  const int n = pb.nmain;
  if (method < 1) {
    for (int i = 0; i < n; ++i) {
      for (int g = 0; g < t.ng; ++g) {
        if (!pb.took(i, g) || t.S(i, g) <= 0.0) continue;
        const double w = 1.0 / (t.S(i, g) * t.S(i, g));
        sum[at(g)] += w * t.B(i, g);
        wsum[at(g)] += w;
      }
    }
    return;
  }
  // A difference from the reference group needs an item that the
  // reference group took.
  for (int i = 0; i < n; ++i) {
    if (!pb.took(i, r)) continue;
    double wr = 0.0;
    if (method == 2) {
      if (t.S(i, r) <= 0.0) continue;
      wr = 1.0 / (t.S(i, r) * t.S(i, r));
    }
    for (int g = 0; g < t.ng; ++g) {
      if (!pb.took(i, g)) continue;
      double w = 1.0;
      if (method == 2) {
        if (t.S(i, g) <= 0.0) continue;
        w = 1.0 / (t.S(i, g) * t.S(i, g)) + wr;
      }
      sum[at(g)] += w * (t.B(i, g) - t.B(i, r));
      wsum[at(g)] += w;
    }
  }
}

// The threshold means of the groups, reported, and every group's points and
// thresholds shifted onto the reference group's scale.
void adjust_groups(common::Report& out, CalibProblem& pb, const Thresholds& t, int method, int r) {
  const int ng = t.ng;
  std::vector<double> sum(at(ng), 0.0), wsum(at(ng), 0.0);
  mean_sums(pb, t, method, r, sum, wsum);
  if (method < 1) {
    out.say(Route::ListingThenConsole, "(/,/,1X,'THRESHOLD MEANS',/,/,1X,'GROUP   WEIGHTED MEAN',/,"
                                       "1X,'       (ADJUSTMENT VALUE)',/,/)");
  } else {
    out.say(Route::ListingThenConsole, "(/,/,/,1X,'THRESHOLD MEANS',/,/,1X,'GROUP       ADJUSTMENT  ',"
                                       "/,1X,'------------------------')");
  }
  auto mean_of = [&](int g) { return wsum[at(g)] > 0.0 ? sum[at(g)] / wsum[at(g)] : 0.0; };
  const double rmean = mean_of(r);
  for (int g = 0; g < ng; ++g) {
    double shift = 0.0;
    if (method < 1) {
      const double m = mean_of(g);
      shift = rmean - m;
      out.say(Route::ListingThenConsole, "(1X,I5,5X,F9.3)", {g + 1, m});
      out.say(Route::ListingThenConsole, "(11X,'(',F9.3,')',/)", {shift});
    } else {
      const double adj = mean_of(g);
      shift = -adj;
      out.say(Route::ListingThenConsole, "(1X,I5,5X,F9.3)", {g + 1, adj});
    }
    for (double& x : pb.col(pb.X, g)) x += shift;
    for (int i = 0; i < pb.nmain; ++i) {
      if (pb.took(i, g)) t.B(i, g) += shift;
    }
  }
  if (method >= 1) out.say(Route::ConsoleThenListing, "(1X,'------------------------',/)");
}

// Items in order for the panels and the records: names, thresholds and
// errors (ngroup per item), whether each group took the item, and the
// differences from the reference group and their errors (ngroup - 1 per
// item).
struct Calibrated {
  std::vector<std::string> kn;
  std::vector<double> kb, ks, kd, kds;
  std::vector<char> taken, dtaken;
  bool blank = false;  // some group did not take a listed item
  int dropped = 0;     // calibrated items left out: no group has a difference
};

// The calibrated items; with `common_only`, those the reference group took
// with at least one other group: only they have a difference.
Calibrated calibrated_items(const CalibProblem& pb, const Thresholds& t,
                            std::span<const std::string> names, int r, bool common_only) {
  Calibrated c;
  for (int i = 0; i < pb.nmain; ++i) {
    if (!pb.calibrated[at(i)]) continue;
    int others = 0;
    for (int g = 0; g < t.ng; ++g) others += g != r && pb.took(i, g) ? 1 : 0;
    if (common_only && (!pb.took(i, r) || others == 0)) {
      ++c.dropped;
      continue;
    }
    c.kn.push_back(names[at(i)]);
    for (int g = 0; g < t.ng; ++g) {
      c.kb.push_back(t.B(i, g));
      c.ks.push_back(t.S(i, g));
      c.taken.push_back(pb.took(i, g) ? 1 : 0);
      c.blank = c.blank || !pb.took(i, g);
      if (g == r) continue;
      c.kd.push_back(t.B(i, g) - t.B(i, r));
      c.kds.push_back(std::sqrt(t.S(i, g) * t.S(i, g) + t.S(i, r) * t.S(i, r)));
      c.dtaken.push_back(pb.took(i, g) && pb.took(i, r) ? 1 : 0);
    }
  }
  return c;
}

// The end of a table: what the asterisk marks, what a blank cell means
// where a group did not take an item, and which items a table of
// differences leaves out.
void table_end(common::Report& out, bool blank, bool dropped) {
  if (blank) {
    out.say(Route::ConsoleThenListing, "(1X,'*STANDARD ERROR;',' BLANK: NOT TAKEN BY THE GROUP')");
  } else {
    out.say(Route::ConsoleThenListing, "(1X,'*STANDARD ERROR')");
  }
  if (dropped) {
    out.say(Route::ConsoleThenListing,
            "(1X,'ONLY THE ITEMS THAT THE REFERENCE GROUP AND ANOTHER GROUP TOOK HAVE A DIFFERENCE')");
  }
  out.say(Route::ConsoleThenListing, "(/)");
}

// The table of adjusted thresholds.
void threshold_table(common::Report& out, common::OutUnit* dif, const Calibrated& c, int ng,
                     int n, std::string_view subtest) {
  const int k = static_cast<int>(c.kn.size());
  out.say(Route::ListingThenConsole, "(/,/,/,' MODEL FOR GROUP',' DIFFERENTIAL ITEM FUNCTIONING:',/,"
                                     "' ADJUSTED THRESHOLD VALUES',/)");
  const int np = threshold_panels(ng, n);
  TABHDR(out, 11 * ng, np, "GROUP");
  column_line(out, np, [&](common::RecordLine& line, common::LineSink& sink) {
    for (int g = 1; g <= ng; ++g) {
      // Three digits (up to 999 groups) in the cell's 11 columns.
      std::vector<Arg> a = {g};
      common::write_formatted(Layout::get("(3X,I3,5X)"), a, line, sink, false);
    }
  });
  TABRUL(out, ng, 11, np, '+');
  PanelLine pl{k, np, 1};
  for (pl.k = 1; pl.k <= pl.lines(); ++pl.k) {
    TABVAL(out, ng, c.kn, c.kb, pl, c.taken);
    TABSE(out, ng, c.ks, pl, c.taken);
    if (pl.k < pl.lines()) TABBLK(out, ng, np);
  }
  if (dif) dif_records(*dif, subtest, c.kn, c.kb, c.ks, c.taken, ng);
  TABRUL(out, ng, 11, np, '-');
  table_end(out, c.blank, false);
}

// The table of differences from the reference group.
void difference_table(common::Report& out, common::OutUnit* dif, const Calibrated& c, int ng,
                      int n, int ref, std::string_view subtest) {
  const int k = static_cast<int>(c.kn.size());
  const int np = difference_panels(ng, n);
  out.say(Route::ListingThenConsole, "(/,/,' MODEL FOR GROUP',' DIFFERENTIAL ITEM FUNCTIONING:',/,"
                                     "' GROUP THRESHOLD DIFFERENCES',/)");
  TABHDR(out, 11 * (ng - 1), np, "GROUP");
  column_line(out, np, [&](common::RecordLine& line, common::LineSink& sink) {
    for (int g = 1; g <= ng; ++g) {
      if (g == ref) continue;
      // Two groups in the cell's 11 columns; three digits where one has them.
      std::vector<Arg> a = {g, ref};
      common::write_formatted(Layout::get(g < 100 && ref < 100 ? LayoutText("(3X,I2,1X,'-',I2,2X)")
                                                               : LayoutText("(2X,I3,'-',I3,2X)")),
                              a, line, sink, false);
    }
  });
  TABRUL(out, ng - 1, 11, np, '+');
  PanelLine pl{k, np, 1};
  for (pl.k = 1; pl.k <= pl.lines(); ++pl.k) {
    TABDIF(out, ng, ref, c.kn, c.kb, pl, c.taken);
    TABDSE(out, ng, ref, c.ks, pl, c.taken);
    if (pl.k < pl.lines()) TABBLK(out, ng - 1, np);
  }
  if (dif) dif_records(*dif, subtest, c.kn, c.kd, c.kds, c.dtaken, ng - 1);
  TABRUL(out, ng - 1, 11, np, '-');
  table_end(out, std::find(c.dtaken.begin(), c.dtaken.end(), 0) != c.dtaken.end(), c.dropped > 0);
}

}  // namespace

void DIFOUT(common::Report& out, common::OutUnit* dif, CalibProblem& pb, int method, int ref,
            std::span<const std::string> names, std::string_view subtest, std::span<double> b,
            std::span<const double> se) {
  const Thresholds t{b, se, pb.ngroup};
  adjust_groups(out, pb, t, method, ref - 1);
  threshold_table(out, dif, calibrated_items(pb, t, names, ref - 1, false), pb.ngroup, pb.nmain,
                  subtest);
  // The panels of the differences follow the items that have one.
  const Calibrated d = calibrated_items(pb, t, names, ref - 1, true);
  difference_table(out, dif, d, pb.ngroup, pb.nmain - d.dropped, ref, subtest);
}

}  // namespace kvq::p2
