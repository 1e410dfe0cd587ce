#include "two/reports/difout.h"

#include <cmath>
#include <vector>

#include "common/text/layout.h"
#include "common/text/report.h"
#include "two/reports/report_index.h"
#include "two/reports/panels.h"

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
    for (int c = 0; c < ncol; ++c) a.emplace_back(v[i * at(ncol) + at(c)]);
    common::write_formatted(Layout::get("(A8,2X,A8,2X,20F10.5)"), a, f.line, f);
    a.clear();
    for (int c = 0; c < ncol; ++c) a.emplace_back(s[i * at(ncol) + at(c)]);
    common::write_formatted(Layout::get("(20X,20F10.5)"), a, f.line, f);
  }
}

}  // namespace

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

// The calibrated items, in order, for the panels and the records: names,
// thresholds and errors, differences from the reference group and theirs.
struct Calibrated {
  std::vector<std::string> kn;
  std::vector<double> kb, ks, kd, kds;
};

Calibrated calibrated_items(const CalibProblem& pb, const Thresholds& t,
                            std::span<const std::string> names, int r) {
  Calibrated c;
  for (int i = 0; i < pb.nmain; ++i) {
    if (!pb.calibrated[at(i)]) continue;
    c.kn.push_back(names[at(i)]);
    for (int g = 0; g < t.ng; ++g) {
      c.kb.push_back(t.B(i, g));
      c.ks.push_back(t.S(i, g));
      if (g == r) continue;
      c.kd.push_back(t.B(i, g) - t.B(i, r));
      c.kds.push_back(std::sqrt(t.S(i, g) * t.S(i, g) + t.S(i, r) * t.S(i, r)));
    }
  }
  return c;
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
      std::vector<Arg> a = {g};
      common::write_formatted(Layout::get("(4X,I2,5X)"), a, line, sink, false);
    }
  });
  TABRUL(out, ng, 11, np, '+');
  PanelLine pl{k, np, 1};
  for (pl.k = 1; pl.k <= pl.lines(); ++pl.k) {
    TABVAL(out, ng, c.kn, c.kb, pl);
    TABSE(out, ng, c.ks, pl);
    if (pl.k < pl.lines()) TABBLK(out, ng, np);
  }
  if (dif) dif_records(*dif, subtest, c.kn, c.kb, c.ks, ng);
  TABRUL(out, ng, 11, np, '-');
  out.say(Route::ConsoleThenListing, "(1X,'*STANDARD ERROR',/,/)");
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
      std::vector<Arg> a = {g, ref};
      common::write_formatted(Layout::get("(3X,I2,1X,'-',I2,2X)"), a, line, sink, false);
    }
  });
  TABRUL(out, ng - 1, 11, np, '+');
  PanelLine pl{k, np, 1};
  for (pl.k = 1; pl.k <= pl.lines(); ++pl.k) {
    TABDIF(out, ng, ref, c.kn, c.kb, pl);
    TABDSE(out, ng, ref, c.ks, pl);
    if (pl.k < pl.lines()) TABBLK(out, ng - 1, np);
  }
  if (dif) dif_records(*dif, subtest, c.kn, c.kd, c.kds, ng - 1);
  TABRUL(out, ng - 1, 11, np, '-');
  out.say(Route::ConsoleThenListing, "(1X,'*STANDARD ERROR',/,/)");
}

}  // namespace

void DIFOUT(common::Report& out, common::OutUnit* dif, CalibProblem& pb, int method, int ref,
            std::span<const std::string> names, std::string_view subtest, std::span<double> b,
            std::span<const double> se) {
  const Thresholds t{b, se, pb.ngroup};
  adjust_groups(out, pb, t, method, ref - 1);
  const Calibrated c = calibrated_items(pb, t, names, ref - 1);
  threshold_table(out, dif, c, pb.ngroup, pb.nmain, subtest);
  difference_table(out, dif, c, pb.ngroup, pb.nmain, ref, subtest);
}

}  // namespace kvq::p2
