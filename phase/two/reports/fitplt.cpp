/*
 * Draws fitted curves and observed proportions of items as character plots and writes each main
 * item's block to the plot file. FITPLT turns the model into one or more passes; for each pass and
 * item, item_plot picks the fit values, decides whether a plot is due, fills a Grid and prints it.
 * The header and parameter records are written with or without a plot, and the chi-square record
 * closes the block.
 */
#include "two/reports/fitplt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/text/layout.h"
#include "common/text/report.h"
#include "two/reports/report_index.h"
#include "two/engine/engine.h"
#include "two/reports/plot_files.h"

namespace kvq::p2 {

using common::Arg;
using common::Layout;
using common::Route;
using reports::at;

namespace {

constexpr int kRows = 30, kCols = 60;

// Row (1-based) of a probability: row 1 holds 1, row 30 holds 0.
int row_of(double p) { return static_cast<int>(30.0 - 29.0 * p); }

// Starts blank, and a later mark replaces an earlier one, so the drawing order decides what shows:
// the curve first, then each interval's error bar and its X.
struct Grid {
  std::array<std::array<char, kCols>, kRows> c{};
  Grid() {
    for (auto& r : c) r.fill(' ');
  }
  // Positions are 1-based, and one off the grid is dropped, as for a probability above 1:
  // row_of(1.1) is -1.
  void mark(int row, int col, char ch) {
    if (row >= 1 && row <= kRows && col >= 1 && col <= kCols) c[at(row - 1)][at(col - 1)] = ch;
  }
};

void listing(common::Report& out, common::LayoutText layout, std::vector<Arg> args) {
  out.write(Route::ListingOnly, Layout::get(layout), args);
}

// One pass of the plots: the groups it stands for and its slot of the fit
// tables.
struct Pass {
  PassKind kind;
  // pass counts groups from 0 and gnum from 1; slot equals pass for a single group's plots and
  // ngroup, the combined slot, for all groups together.
  int pass, slot, gnum;
  std::string_view gname;
};

// The fitted curve of an item and the interval range its points span.
struct Curve {
  double a, c, ga;
  Metric metric;
  double operator()(double theta) const {
    return ga + (1.0 - ga) * common::logistic_of(a * theta + c, metric);
  }
};

struct Point {
  double x, p, e, o;
};

// The first and last interval with an average theta, their count and the
// interval width.
struct Span {
  int j1 = -1, j2 = -1, n = 0;
  float h = 0.0f;
};

Span interval_span(const FitResult& fr, int slot) {
  Span sp;
  for (int j = 0; j < fr.nchi; ++j) {
    if (fr.slot_theta(j, slot) > kEmptyInterval) {
      if (sp.j1 < 0) sp.j1 = j;
      sp.j2 = j;
    }
  }
  // Empty intervals between the first and the last still count, so h is the mean spacing. Thetas
  // of -2 at j1 = 0 and 2.5 at j2 = 9 give n = 10 and h = 0.5.
  sp.n = sp.j1 < 0 ? 0 : sp.j2 - sp.j1 + 1;
  if (sp.n > 1) {
    sp.h = static_cast<float>((fr.slot_theta(sp.j2, slot) - fr.slot_theta(sp.j1, slot)) /
                              (sp.n - 1));
  }
  return sp;
}

// The intercept of item i in the pass (LINPRD over its terms).
double pass_intercept(const CalibProblem& pb, const Pass& ps, int i) {
  const int ng = pb.ngroup;
  // The combined pass has gnum 1 but takes the last group's design values.
  const int dgroup = ps.kind == PassKind::AllGroups ? ng : ps.gnum;
  double c = 0.0;
  const auto ngz = at(ng);
  std::span<const double> v(pb.slots.data() + ngz * at(i), ngz);
  std::span<const double> xg(pb.design.data() + ngz * at(dgroup - 1), ngz);
  common::LINPRD(pb.model, ps.kind == PassKind::Group ? ps.gnum : 1, pb.nterms[at(i)], v, xg, c);
  return c;
}

// The observed proportions with enough responses either way, marked on the
// grid with their error bars.
std::vector<Point> observed_points(const FitResult& fr, const Curve& fitted, int i, int slot,
                                   float L, float W, Grid& grid) {
  std::vector<Point> pts;
  for (int j = 0; j < fr.nchi; ++j) {
    const double x = fr.slot_theta(j, slot);
    const double N = fr.slot_tried(j, i, slot), R = fr.slot_right(j, i, slot);
    const double p = fitted(x);
    // Needs 2 expected and 2 observed answers of either kind, which also makes N at least 4 before
    // it divides. N = 20 with p = 0.95 expects 1 wrong answer and is skipped.
    if (!(N - p * N >= 2.0 && p * N >= 2.0 && N - R >= 2.0 && R >= 2.0)) continue;
    const int col = static_cast<int>((x - L) / W * 59.0 + 1.0);
    const double e = 2.0 * std::sqrt(p * (1.0 - p) / N);
    pts.push_back({x, p, e, R / N});
    // The bar is centred on the fitted value, not the observed one, and cut at the grid's edges.
    // For N = 100 and p = 0.5, e is 0.1 and the bar fills rows 12 to 18; R = 55 puts the X in row
    // 14.
    for (int rr = std::max(1, row_of(p + e)); rr <= std::min(kRows, row_of(p - e)); ++rr) {
      grid.mark(rr, col, '|');
    }
    grid.mark(row_of(R / N), col, 'X');
  }
  return pts;
}

// The heading of an item's plot in the listing.
void plot_heading(common::Report& out, const Pass& ps, std::string_view subtest,
                  std::string_view name, const FitValue& fv) {
  switch (ps.kind) {
    case PassKind::Group:
      listing(out, "(' GROUP:',I4,3X,A8,/,' SUBTEST:',2X,A8,/,' ITEM:',2X,A8,4X,'CHISQ =',F8.1,2X,"
                   "'DF =',F6.1,2X,'PROB<',F7.4)",
              {ps.gnum, ps.gname, subtest, name, fv.chi, fv.df, fv.prob});
      break;
    case PassKind::AllGroups:
      listing(out, "(' ALL GROUPS COMBINED',/,' SUBTEST:',2X,A8,/,' ITEM:',2X,A8,4X,'CHISQ =',F8.1,2X,"
                   "'DF =',F6.1,2X,'PROB<',F7.4)",
              {subtest, name, fv.chi, fv.df, fv.prob});
      break;
    case PassKind::OneGroup:
      listing(out, "(' SUBTEST:',2X,A8,/,' ITEM:',2X,A8,4X,'CHISQ =',F8.1,2X,'DF =',F6.1,2X,'PROB<',F7.4)",
              {subtest, name, fv.chi, fv.df, fv.prob});
      break;
  }
}

// An item whose intervals hold too few responses for a plot.
void too_few_responses(common::Report& out, common::OutUnit& icc, const Pass& ps,
                       std::string_view subtest, std::string_view name, const FitValue& fv) {
  if (ps.kind != PassKind::AllGroups) {
    listing(out, "(' GROUP:',I4,3X,A8,/,' SUBTEST:',2X,A8,/,' ITEM:',2X,A8,4X,'CHISQ =',F8.1,2X,"
                 "'DF =',F6.1,2X,'PROB<',F7.4,/)",
            {ps.gnum, ps.gname, subtest, name, fv.chi, fv.df, fv.prob});
  } else {
    listing(out, "(' ALL GROUPS COMBINED',/,' TEST:',2X,A8,/,' ITEM:',2X,A8,4X,'CHISQ =',F8.1,2X,"
                 "'DF =',F6.1,2X,'PROB<',F7.4,/)",
            {subtest, name, fv.chi, fv.df, fv.prob});
  }
  // The caller has already written a point count of 0, so this record closes the item's block.
  write_chisq_record(icc, fv.chi, fv.df, fv.prob);
  listing(out, "(' ','THE NUMBER OF CORRECT OR INCORRECT RESPONSES TO ','THIS ITEM AT EACH ',/,"
               "' INTERVAL IS TOO SMALL TO PRODUCE A',' MEANINGFUL PLOT')",
          {});
}

// The grid of the plot, its probability labels and its theta axis.
void plot_grid(common::Report& out, Grid& grid, float L, float W) {
  listing(out, "(/,/,6X,'1.00','+',15('----'),'+')", {});
  // The small excess keeps the last of the ten labels just above 0, where rounding in the
  // subtractions could otherwise leave it just below.
  float label = 1.00001f;
  for (int r = 0; r < kRows; ++r) {
    std::vector<Arg> cells;
    // Taken by reference because each view has to point into the grid, not at a loop copy that
    // ends with the iteration.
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
  // Centres of ten stretches of six columns: L = -2.25 and W = 5 give labels from -2.00 to 2.50 in
  // steps of 0.5.
  for (int k = 0; k < 10; ++k) axis.emplace_back(static_cast<float>((W / 10.0f) * k + (W / 20.0f + L)));
  out.write(Route::ListingOnly, Layout::get("(10X,'+',10('--+---'),'+',/,/,1X,'THETA    ',10(F5.2,1X))"), axis);
}

// Item i in one pass: its records in the plot file and, when its fit is poor
// enough, its plot in the listing.
void item_plot(common::Report& out, common::OutUnit& icc, const CalibProblem& pb,
               const FitResult& fr, const FitPlotOptions& opt, const Pass& ps, int i,
               std::string_view name) {
  const FitValue all = fr.item[at(i)];
  const FitValue fv = ps.kind == PassKind::Group ? fr.group[at(pb.ngroup * i + ps.pass)] : all;
  const Span sp = interval_span(fr, ps.slot);
  // A single interval or a width of 0 gives no theta axis, and observed_points divides by W.
  bool plotted = sp.j1 >= 0 && sp.j1 < sp.j2 && sp.n > 1 && sp.h > 0.0f;
  if (plotted && all.df == 0.0f && fv.df == 0.0f) {
    listing(out, "(' TEST:',2X,A8,/,' ITEM:',2X,A8,4X,/,6X,' NO CHI-SQUARE OR DEGREES OF FREEDOM"
                 " EQUAL ZERO: NO PLOT')",
            {opt.subtest, name});
    plotted = false;
  }
  // merged_chisquare returns probability 0 together with 0 degrees of freedom, so without the df
  // test an untested item would be plotted as a poor fit.
  plotted = plotted && fv.df != 0.0f && fv.prob <= opt.plot;
  if (ps.kind == PassKind::Group && !pb.took(i, ps.pass)) plotted = false;

  // The item's curve in the pass: intercept, threshold, asymptote.
  const double c = pass_intercept(pb, ps, i);
  const double a = pb.slope[at(i)], ga = pb.asym[at(i)];
  // The tiny addend keeps a slope of 0 from dividing by zero.
  const double b = -c / (a + 1.0e-10);
  const int metric_flag = opt.metric == Metric::Normal ? 1 : 0;
  write_fit_header(icc, ps.kind, metric_flag, pb.nparm, i + 1, ps.gnum, ps.gname, opt.subtest, name);
  write_param_record(icc, a, b, ga);
  if (!plotted) {
    write_chisq_record(icc, fv.chi, fv.df, fv.prob);
    return;
  }
  const Curve fitted{a, c, ga, opt.metric};
  const float W = sp.h * static_cast<float>(sp.n);
  // Half an interval is left outside the first and last thetas: from -2 to 2.5 with h = 0.5, W is
  // 5 and L is -2.25.
  const float L = static_cast<float>(fr.slot_theta(sp.j1, ps.slot) - sp.h / 2.0f);
  const float step = W / 60.0f;
  Grid grid;
  for (int k = 1; k <= kCols; ++k) grid.mark(row_of(fitted(L + k * step)), k, '.');
  const std::vector<Point> pts = observed_points(fr, fitted, i, ps.slot, L, W, grid);
  write_point_count(icc, static_cast<int>(pts.size()));
  if (pts.empty()) {
    too_few_responses(out, icc, ps, opt.subtest, name, fv);
    return;
  }
  for (const Point& p : pts) write_fit_point(icc, p.x, p.p, p.e, p.o);
  plot_heading(out, ps, opt.subtest, name, fv);
  write_chisq_record(icc, fv.chi, fv.df, fv.prob);
  plot_grid(out, grid, L, W);
}

}  // namespace

// group_plots has to match the gro option ITMFIT ran with. Under several groups, fr.group is
// filled only with gro, and the combined slot ngroup is there only without it. item_names needs an
// entry per main item; group_names is either empty or has one per pass.
void FITPLT(common::Report& out, common::OutUnit& icc, const CalibProblem& pb, const FitResult& fr,
            const FitPlotOptions& opt, std::span<const std::string> item_names,
            std::span<const std::string> group_names) {
  const int ng = pb.ngroup;
  PassKind kind = PassKind::OneGroup;
  int passes = 1;
  if (pb.model == kDif || pb.model == kDrift || (pb.model == kSeveralGroups && opt.group_plots)) {
    kind = PassKind::Group;
    passes = ng;
  } else if (pb.model == kSeveralGroups) {
    kind = PassKind::AllGroups;
  }
  for (int pass = 0; pass < passes; ++pass) {
    const int slot = kind == PassKind::AllGroups ? ng : (kind == PassKind::Group ? pass : 0);
    const int gnum = kind == PassKind::Group ? pass + 1 : 1;
    const std::string_view gname =
        group_names.empty() ? std::string_view() : std::string_view(group_names[at(gnum - 1)]);
    const Pass ps{kind, pass, slot, gnum, gname};
    for (int i = 0; i < pb.nmain; ++i) item_plot(out, icc, pb, fr, opt, ps, i, item_names[at(i)]);
  }
}

}  // namespace kvq::p2
