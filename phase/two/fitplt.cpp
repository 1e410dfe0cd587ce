/*
 * Reports each main item's fit, writing records to the plot file and drawing a character plot on
 * the listing. An outer loop runs over the passes, either one for each group or a single one, and
 * an inner loop over the items. An item is plotted when its chi-square probability is at or below
 * a limit and its intervals span a range of theta. The plot shows the fitted curve, the observed
 * proportions right and bars of two standard errors. Items without a plot still get their header,
 * parameters and chi-square in the plot file.
 */
#include "two/fitplt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/layout.h"
#include "common/report.h"
#include "two/report_index.h"
#include "two/engine.h"
#include "two/plot_files.h"

namespace kvq::p2 {

using common::Arg;
using common::Layout;
using common::Route;
using reports::at;

namespace {

// The same sizes stand as plain numbers in row_of, in the step and column scaling and in the 60A1
// layouts, so all of these must change together.
constexpr int kRows = 30, kCols = 60;

// Row (1-based) of a probability: row 1 holds 1, row 30 holds 0.
int row_of(double p) { return static_cast<int>(30.0 - 29.0 * p); }

// Starts blank. Marks outside the grid are dropped, and a later mark replaces an earlier one, so
// the drawing order decides what shows: curve, then bar, then observed point.
struct Grid {
  std::array<std::array<char, kCols>, kRows> c{};
  Grid() {
    for (auto& r : c) r.fill(' ');
  }
  void mark(int row, int col, char ch) {
    if (row >= 1 && row <= kRows && col >= 1 && col <= kCols) c[at(row - 1)][at(col - 1)] = ch;
  }
};

void listing(common::Report& out, common::LayoutText layout, std::vector<Arg> args) {
  out.write(Route::ListingOnly, Layout::get(layout), args);
}

}  // namespace

// Group passes take their statistics from fr.group and skip the plot where the group did not take
// the item; the other passes use the item's overall values.
void FITPLT(common::Report& out, common::OutUnit& icc, const CalibProblem& pb, const FitResult& fr,
            const FitPlotOptions& opt, std::span<const std::string> item_names,
            std::span<const std::string> group_names) {
  const int ng = pb.ngroup, M = fr.nchi;
  const int metric_flag = opt.metric == Metric::Normal ? 1 : 0;
  PassKind kind = PassKind::OneGroup;
  int passes = 1;
  if (pb.model == kDif || pb.model == kDrift || (pb.model == kSeveralGroups && opt.group_plots)) {
    kind = PassKind::Group;
    passes = ng;
  } else if (pb.model == kSeveralGroups) {
    kind = PassKind::AllGroups;
  }
  for (int pass = 0; pass < passes; ++pass) {
    // The combined values of all groups lie in the slot after the last group, index ng.
    const int slot = kind == PassKind::AllGroups ? ng : (kind == PassKind::Group ? pass : 0);
    const int gnum = kind == PassKind::Group ? pass + 1 : 1;
    const std::string_view gname = group_names.empty() ? std::string_view() : std::string_view(group_names[at(gnum - 1)]);
    for (int i = 0; i < pb.nmain; ++i) {
      const FitValue all = fr.item[at(i)];
      const FitValue fv = kind == PassKind::Group ? fr.group[at(ng * i + pass)] : all;
      const std::string_view name = item_names[at(i)];
      // The interval range with average thetas.
      int j1 = -1, j2 = -1;
      for (int j = 0; j < M; ++j) {
        // A theta of -999 or below marks an interval without an average theta.
        if (fr.slot_theta(j, slot) > -999.0) {
          if (j1 < 0) j1 = j;
          j2 = j;
        }
      }
      // Counts the empty intervals between the first and last filled ones too, so h is an average
      // spacing. Filled intervals 2, 4 and 7 give n = 6, and h is the range over 5.
      const int n = j1 < 0 ? 0 : j2 - j1 + 1;
      float h = 0.0f;
      if (n > 1) h = static_cast<float>((fr.slot_theta(j2, slot) - fr.slot_theta(j1, slot)) / (n - 1));
      bool plotted = j1 >= 0 && j1 < j2 && n > 1 && h > 0.0f;
      if (plotted && all.df == 0.0f && fv.df == 0.0f) {
        listing(out, "(' TEST:',2X,A8,/,' ITEM:',2X,A8,4X,/,6X,' NO CHI-SQUARE OR DEGREES OF FREEDOM"
                     " EQUAL ZERO: NO PLOT')",
                {opt.subtest, name});
        plotted = false;
      }
      // A small probability means poor fit, so raising opt.plot plots more items.
      plotted = plotted && fv.df != 0.0f && fv.prob <= opt.plot;
      if (kind == PassKind::Group && !pb.took(i, pass)) plotted = false;

      // The item's curve in the pass: intercept, threshold, asymptote.
      const int dgroup = kind == PassKind::AllGroups ? ng : gnum;
      double c = 0.0;
      {
        const auto ngz = at(ng);
        std::span<const double> v(pb.slots.data() + ngz * at(i), ngz);
        std::span<const double> xg(pb.design.data() + ngz * at(dgroup - 1), ngz);
        common::LINPRD(pb.model, kind == PassKind::Group ? gnum : 1, pb.nterms[at(i)], v, xg, c);
      }
      const double a = pb.slope[at(i)], ga = pb.asym[at(i)];
      // The small addend keeps a slope of 0 from dividing by zero.
      const double b = -c / (a + 1.0e-10);
      // These two records come first for every item. An unplotted item then has its chi-square
      // record at once; a plotted one has the point count and points before it.
      write_fit_header(icc, kind, metric_flag, pb.nparm, i + 1, gnum, gname, opt.subtest, name);
      write_param_record(icc, a, b, ga);
      if (!plotted) {
        write_chisq_record(icc, fv.chi, fv.df, fv.prob);
        continue;
      }
      auto fitted = [&](double theta) { return ga + (1.0 - ga) * common::logistic_of(a * theta + c, opt.metric); };
      // The plot reaches half an interval beyond the outer thetas. Thetas from -2 to 2 in five
      // intervals give h = 1, W = 5 and L = -2.5.
      const float W = h * static_cast<float>(n);
      const float L = static_cast<float>(fr.slot_theta(j1, slot) - h / 2.0f);
      const float step = W / 60.0f;
      Grid grid;
      for (int k = 1; k <= kCols; ++k) grid.mark(row_of(fitted(L + k * step)), k, '.');
      struct Point {
        double x, p, e, o;
      };
      std::vector<Point> pts;
      for (int j = 0; j < M; ++j) {
        const double x = fr.slot_theta(j, slot);
        const double N = fr.slot_tried(j, i, slot), R = fr.slot_right(j, i, slot);
        const double p = fitted(x);
        // At least two right and two wrong are needed, both expected and observed. With N = 10 and
        // p = 0.85, only 1.5 wrong are expected and the interval is skipped. Empty intervals fail
        // as well, before N is divided by.
        if (!(N - p * N >= 2.0 && p * N >= 2.0 && N - R >= 2.0 && R >= 2.0)) continue;
        // Maps L to column 1 and L + W to column 60. With L = -2.5 and W = 5, x = -2 gives 6.9,
        // cut to column 6.
        const int col = static_cast<int>((x - L) / W * 59.0 + 1.0);
        const double e = 2.0 * std::sqrt(p * (1.0 - p) / N);
        pts.push_back({x, p, e, R / N});
        // Rows run downwards, so the upper end of the bar has the smaller number. With p = 0.5 and
        // N = 100, e is 0.1 and the bar covers rows 12 to 18.
        for (int rr = std::max(1, row_of(p + e)); rr <= std::min(kRows, row_of(p - e)); ++rr) grid.mark(rr, col, '|');
        grid.mark(row_of(R / N), col, 'X');
      }
      write_point_count(icc, static_cast<int>(pts.size()));
      const bool group_form = kind != PassKind::AllGroups;
      if (pts.empty()) {
        if (group_form) {
          listing(out, "(' GROUP:',I4,3X,A8,/,' SUBTEST:',2X,A8,/,' ITEM:',2X,A8,4X,'CHISQ =',F8.1,2X,"
                       "'DF =',F6.1,2X,'PROB<',F7.4,/)",
                  {gnum, gname, opt.subtest, name, fv.chi, fv.df, fv.prob});
        } else {
          listing(out, "(' ALL GROUPS COMBINED',/,' TEST:',2X,A8,/,' ITEM:',2X,A8,4X,'CHISQ =',F8.1,2X,"
                       "'DF =',F6.1,2X,'PROB<',F7.4,/)",
                  {opt.subtest, name, fv.chi, fv.df, fv.prob});
        }
        write_chisq_record(icc, fv.chi, fv.df, fv.prob);
        listing(out, "(' ','THE NUMBER OF CORRECT OR INCORRECT RESPONSES TO ','THIS ITEM AT EACH ',/,"
                     "' INTERVAL IS TOO SMALL TO PRODUCE A',' MEANINGFUL PLOT')",
                {});
        continue;
      }
      for (const Point& p : pts) write_fit_point(icc, p.x, p.p, p.e, p.o);
      switch (kind) {
        case PassKind::Group:
          listing(out, "(' GROUP:',I4,3X,A8,/,' SUBTEST:',2X,A8,/,' ITEM:',2X,A8,4X,'CHISQ =',F8.1,2X,"
                       "'DF =',F6.1,2X,'PROB<',F7.4)",
                  {gnum, gname, opt.subtest, name, fv.chi, fv.df, fv.prob});
          break;
        case PassKind::AllGroups:
          listing(out, "(' ALL GROUPS COMBINED',/,' SUBTEST:',2X,A8,/,' ITEM:',2X,A8,4X,'CHISQ =',F8.1,2X,"
                       "'DF =',F6.1,2X,'PROB<',F7.4)",
                  {opt.subtest, name, fv.chi, fv.df, fv.prob});
          break;
        case PassKind::OneGroup:
          listing(out, "(' SUBTEST:',2X,A8,/,' ITEM:',2X,A8,4X,'CHISQ =',F8.1,2X,'DF =',F6.1,2X,'PROB<',F7.4)",
                  {opt.subtest, name, fv.chi, fv.df, fv.prob});
          break;
      }
      listing(out, "(/,/,6X,'1.00','+',15('----'),'+')", {});
      write_chisq_record(icc, fv.chi, fv.df, fv.prob);
      // Every third row is labelled, from 0.90 down to 0.00; the border above carries 1.00. The
      // small excess outweighs the rounding of the repeated float subtractions, which could
      // otherwise take the last label below zero.
      float label = 1.00001f;
      for (int r = 0; r < kRows; ++r) {
        std::vector<Arg> cells;
        for (char& ch : grid.c[at(r)]) cells.emplace_back(std::string_view(&ch, 1));
        if (r % 3 == 2) {
          label -= 0.1f;
          cells.insert(cells.begin(), Arg(label));
          out.write(Route::ListingOnly, Layout::get("(6X,F4.2,'|',60A1,'|')"), cells);
        } else {
          out.write(Route::ListingOnly, Layout::get("(10X,'|',60A1,'|')"), cells);
        }
      }
      std::vector<Arg> axis;
      // Labels the middles of ten parts of six columns each: with L = -2.5 and W = 5, these are
      // -2.25, -1.75 and so on.
      for (int k = 0; k < 10; ++k) axis.emplace_back(static_cast<float>((W / 10.0f) * k + (W / 20.0f + L)));
      out.write(Route::ListingOnly, Layout::get("(10X,'+',10('--+---'),'+',/,/,1X,'THETA    ',10(F5.2,1X))"), axis);
    }
  }
}

}  // namespace kvq::p2
