// The matrix of item curves, the regression of ability on percent correct,
// the ability histogram, and the two graphs of the main window's title area.
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/plot_readers.h"
#include "core/plot_records.h"
#include "platform/path_text.h"
#include "platform/prompts.h"
#include "plotviewer/viewer/job_groups.h"
#include "plotviewer/viewer/pages.h"

namespace kvq::plotviewer {

using chart::Graph;
using chart::LineStyle;
using chart::Side;
namespace pd = kvq::plotdata;

namespace {

// A set of the matrix holds up to this many items.
constexpr int kSetSize = 100;

const QString kScoreFileError = QStringLiteral("The .SCR file does not exist or the number of records is less than 5");

void draw_matrix_graph(Graph& g, ViewerState& st) {
  pd::PlotRecords* file = st.store.records(st.files.icc);
  pd::IccBlockCount count;
  count.lType = 2;
  pd::count_icc_blocks(file, count);
  const int n = count.nItems;
  const int sets = n / kSetSize + (n % kSetSize > 0 ? 1 : 0);
  st.index = step_index(st.index, st.direction, sets);
  const int start = (st.index - 1) * kSetSize;
  const int m = st.index == sets && n % kSetSize > 0 ? n % kSetSize : kSetSize;

  // The smallest square grid that holds the set, filled row by row.
  int e = 1;
  while (e * e < m) ++e;
  const int r = (m - 1) / e + 1;
  const double cw = 100.0 / e, ch = 100.0 / r;

  g.set_plot_area(0.1, 0.05, 0.9, 0.95, 15);
  g.set_scale(0.0, 0.0, 100.0, 100.0);
  g.set_axes_intercept(0.0, 0.0);
  g.set_line_style(LineStyle::Solid, 1, 15);
  g.create_axis_y(100.0);
  g.create_axis_x(100.0);

  const double gap = 1.0 - 0.0075 * m;
  for (int j = 0; j < r; ++j)
    for (int i = 1; i <= e; ++i)
      g.draw_rectangle((i - 1) * cw + gap, j * ch + gap, i * cw - gap, (j + 1) * ch - gap, chart::rgb(255, 255, 215));
  g.set_line_style(LineStyle::Dotted, 1, 7);
  for (int j = 0; j < r; ++j) g.draw_line(0.0, (j + 0.5) * ch, 100.0, (j + 0.5) * ch);
  for (int i = 0; i < e; ++i) g.draw_line((i + 0.5) * cw, 0.0, (i + 0.5) * cw, 100.0);

  std::array<float, 2 * pd::kCurvePoints> cell{};
  std::vector<QString> groups;  // of each item of the set (a DIF run's), else empty
  for (int k = 1; k <= m; ++k) {
    pd::MatrixCell io;
    io.next_rec = k;
    io.iStart = start;
    io.nItems = n;
    io.nPlotItems = m;
    io.iBlocks = e;
    io.icc_curves = cell;
    pd::read_matrix_cell(file, io);
    if (io.iError != 0) {
      detail::note_unread(st, QStringLiteral("Matrix Plot of ICC's"),
                          QStringLiteral("The .ITCC file does not exist or is incorrect"));
      return;
    }
    groups.push_back(QString::fromStdString(io.group));
    std::vector<QPointF> pts(pd::kCurvePoints);
    for (int j = 0; j < pd::kCurvePoints; ++j) pts[static_cast<std::size_t>(j)] = QPointF(cell[j], cell[pd::kCurvePoints + j]);
    g.set_line_style(LineStyle::Solid, 1, detail::curve_colour(0, io.lModelType, io.lHi_Item));
    g.plot_line(QStringLiteral("Fitted Data Set %1 ").arg(start + k), std::move(pts));
  }

  // Each row's items and, under them, the group(s) they belong to.
  g.select_font(1, 9, true);
  for (int i = 0; i < r; ++i) {
    const int first = i * e + 1, last = std::min((i + 1) * e, m);
    const double y = 100.0 - (i + 0.5) * ch;
    const QString& g1 = groups[static_cast<std::size_t>(first - 1)];
    const QString& g2 = groups[static_cast<std::size_t>(last - 1)];
    const bool grouped = !g1.isEmpty() || !g2.isEmpty();
    g.text_at_point(QStringLiteral("%1 - %2").arg(start + first).arg(start + last), e * cw + 1.0,
                    grouped ? y + 1.5 : y);
    if (grouped) g.text_at_point(g1 == g2 ? g1 : g1 + QLatin1Char('/') + g2, e * cw + 1.0, y - 1.5);
  }
  g.select_font(1, 12, true);
  g.title(QStringLiteral("Matrix Plot of Item Characteristic Curves"));
  g.set_zoomable(true);
  st.mouse_flag = true;
}

void draw_matrix_help(Graph& g) {
  struct Block {
    const char* heading;
    double y;
    chart::Colour colour;
    std::vector<std::pair<const char*, double>> lines;
  };
  const Block blocks[] = {
      {"Sequence of Plots", 0.04, 1,
       {{"Items are numbered from ", 0.09}, {"left to right. Item 1 is", 0.13}, {"in the top left corner.", 0.17}}},
      {"Zoom in or out", 0.27, 2,
       {{"Click and drag the right", 0.32},
        {"mouse button to mark a", 0.36},
        {"region for zooming. Double", 0.40},
        {"click right mouse button to ", 0.44},
        {"reset.", 0.48}}},
      {"View more items", 0.54, 4,
       {{"The maximum number of", 0.59},
        {"plots is 100. If the number", 0.63},
        {"of items exceeds 100,", 0.67},
        {"click the Next button to", 0.71},
        {"view the next set.", 0.75}}},
  };
  for (const auto& b : blocks) {
    g.select_font(b.colour, 10, true);
    g.text_at_fraction(QString::fromLatin1(b.heading), 0.03, b.y);
    g.select_font(b.colour, 10, false);
    for (const auto& [text, y] : b.lines) g.text_at_fraction(QString::fromLatin1(text), 0.05, y);
  }
  g.select_font(12, 10, false);
  g.text_at_fraction(QStringLiteral("High Category marked red."), 0.05, 0.21);
}

// The group to show: the next one of the score file's groups.
bool step_group(ViewerState& st) {
  pd::ScoreGroupCount groups;
  pd::count_score_groups(st.store.records(st.files.score), groups);
  st.index = step_index(st.index, st.direction, groups.nGroups);
  return groups.iError == 0;
}

// The group on show as the score graphs' titles name it: by the name the
// calibration's plots of each group give it; when they combine the groups
// (or there are none), by the name the run's command file gives it; else by
// its number.
QString shown_group(ViewerState& st) {
  std::string name = pd::icc_group_name(st.store.records(st.files.icc), st.index);
  if (name.empty()) name = command_file_group_name(st.folder, st.store.records(st.files.score), st.index);
  return name.empty() ? QString::number(st.index) : QString::fromStdString(name);
}

// The smallest of 1, 2, 2.5 and 5 times a power of ten not below `step`.
double round_step(double step) {
  if (!(step > 0.0) || !std::isfinite(step)) return 1.0;
  const double mag = std::pow(10.0, std::floor(std::log10(step)));
  for (const double f : {1.0, 2.0, 2.5, 5.0})
    if (f * mag >= step * (1.0 - 1e-9)) return f * mag;
  return 10.0 * mag;
}

// The part of a line between the heights lo and hi: the points outside are
// dropped and a point is put where the line crosses a bound.
std::vector<QPointF> clip_to_heights(const std::vector<QPointF>& line, double lo, double hi) {
  std::vector<QPointF> out;
  const auto inside = [&](const QPointF& p) { return p.y() >= lo && p.y() <= hi; };
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i > 0) {
      const QPointF a = line[i - 1], b = line[i];
      for (const double bound : {lo, hi}) {
        const bool crosses = (a.y() - bound) * (b.y() - bound) < 0.0;
        if (crosses && !(inside(a) && inside(b))) {
          const double t = (bound - a.y()) / (b.y() - a.y());
          out.emplace_back(a.x() + t * (b.x() - a.x()), bound);
        }
      }
    }
    if (inside(line[i])) out.push_back(line[i]);
  }
  return out;
}

void draw_bivariate_graph(Graph& g, ViewerState& st) {
  const bool counted = step_group(st);
  constexpr int kFit = 100;
  std::array<float, kFit> score{}, fit{}, low{}, upp{};
  pd::ScoreRegression io;
  io.next_grp = st.index;
  io.arrayScore = score;
  io.arrayFit = fit;
  io.arrayLow = low;
  io.arrayUpp = upp;
  pd::read_score_regression(st.store.records(st.files.score), io);
  if (!counted || io.iError != 0) {
    detail::note_unread(st, QStringLiteral("Histogram Error:"), kScoreFileError);
    return;
  }
  // From the lower band at 2 percent to the upper band at 100 percent; a
  // line that falls, or none at all, gets the band's whole extent.
  double lo = low[1], hi = upp[kFit - 1];
  if (!(hi > lo)) {
    lo = *std::min_element(low.begin(), low.end());
    hi = *std::max_element(upp.begin(), upp.end());
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) {
      lo = std::isfinite(fit[0]) ? fit[0] - 1.0 : -1.0;
      hi = lo + 2.0;
    }
  }
  // Ticks about 6 per cent of the range apart, at a round step and at its
  // whole multiples, so that the numbers read as round values.
  const double step = round_step(0.06 * (hi - lo));

  g.select_font(1, 10, false);
  g.text_at_fraction(detail::qtext(io.Par1Str), 0.2, 0.06);
  g.text_at_fraction(detail::qtext(io.Par2Str), 0.44, 0.06);
  g.text_at_fraction(detail::qtext(io.Par3Str), 0.66, 0.06);

  std::vector<QPointF> fitted(kFit), lower(kFit), upper(kFit);
  for (int i = 0; i < kFit; ++i) {
    fitted[static_cast<std::size_t>(i)] = QPointF(score[i], fit[i]);
    lower[static_cast<std::size_t>(i)] = QPointF(score[i], low[i]);
    upper[static_cast<std::size_t>(i)] = QPointF(score[i], upp[i]);
  }
  // The bands end where the plot area does (the lower band at 1 per cent
  // lies below the range).
  lower = clip_to_heights(lower, lo, hi);
  upper = clip_to_heights(upper, lo, hi);

  g.set_plot_area(0.15, 0.1, 0.85, 0.9, 15);
  g.select_font(0, 10, true);
  g.set_line_style(LineStyle::Solid, 1, 0);
  g.set_scale(0.0, lo, 100.0, hi);
  g.set_axes_intercept(0.0, lo);
  g.set_axis_numbers(g.create_axis_x(10.0));
  const int y = g.create_axis_y(step);
  g.set_axis_ticks_at_multiples(y);
  g.set_axis_format(y, 2);
  g.set_axis_numbers(y);

  const chart::Pen fit_pen{LineStyle::Solid, 1, 12}, low_pen{LineStyle::Dotted, 1, 0}, upp_pen{LineStyle::Dotted, 1, 1};
  g.set_line_style(fit_pen.style, fit_pen.width, fit_pen.colour);
  g.plot_line(QStringLiteral("Fitted Data"), std::move(fitted));
  g.set_line_style(low_pen.style, low_pen.width, low_pen.colour);
  g.plot_line(QStringLiteral("Lower CI"), std::move(lower));
  g.set_line_style(upp_pen.style, upp_pen.width, upp_pen.colour);
  g.plot_line(QStringLiteral("Upper CI"), std::move(upper));
  g.legend(0.86, 0.1,
           {{QStringLiteral("Fitted Values"), fit_pen},
            {QStringLiteral("95% C.I.(low)"), low_pen},
            {QStringLiteral("95% C.I.(up)"), upp_pen}});

  g.select_font(1, 12, true);
  g.title(QStringLiteral("Regression of Ability on Percentage Correct.   Group: %1").arg(shown_group(st)));
  g.select_font(1, 10, true);
  g.axis_title(Side::Bottom, QStringLiteral("Percentage Correct"));
  g.axis_title(Side::Left, QStringLiteral("Ability"));
  g.set_zoomable(true);
  st.mouse_flag = true;
}

void draw_zoom_help(Graph& g) {
  g.select_font(0, 11, false);
  g.text_at_fraction(QStringLiteral("Click and drag right mouse button to zoom."), 0.03, 0.1);
  g.text_at_fraction(QStringLiteral("Double click the right mouse button to reset."), 0.03, 0.34);
  g.text_at_fraction(QStringLiteral("The graph will rescale the axes and the corresponding plot."), 0.03, 0.58);
}

void draw_histogram_graph(Graph& g, ViewerState& st) {
  const bool counted = step_group(st);
  std::array<float, pd::kHistogramBars> freq{};
  pd::ScoreHistogram io;
  io.next_grp = st.index;
  io.Freq = freq;
  pd::read_score_histogram(st.store.records(st.files.score), io);
  if (!counted || io.iError != 0) {
    detail::note_unread(st, QStringLiteral("Histogram Error:"), kScoreFileError);
    return;
  }
  // Bars at fixed centres and widths on the standardised scale, the outer
  // ones too (they hold the scores beyond -3 and 3 as well); the normal
  // curve at the centres encloses the histogram's area.
  std::vector<QPointF> raw(pd::kHistogramBars), curve(pd::kHistogramBars);
  for (int i = 0; i < pd::kHistogramBars; ++i) {
    const double x = -2.85 + 0.3 * i;
    raw[static_cast<std::size_t>(i)] = QPointF(x, freq[i]);
    curve[static_cast<std::size_t>(i)] = QPointF(x, io.rArea / std::sqrt(2.0 * std::numbers::pi) * std::exp(-x * x / 2));
  }
  g.select_font(0, 12, false);
  g.set_plot_area(0.1, 0.15, 0.9, 0.85, 7);
  g.set_line_style(LineStyle::Solid, 1, 0);
  g.auto_scale_axes(raw);
  g.set_line_style(LineStyle::Solid, 3, 3);
  g.plot_bars(QStringLiteral("Raw Data"), std::move(raw), 0.15, chart::rgb(95, 160, 215));
  g.set_line_style(LineStyle::Solid, 2, 12);
  g.plot_line(QStringLiteral("Fitted Data"), std::move(curve));
  g.axis_title(Side::Bottom, QStringLiteral("Ability"));
  g.axis_title(Side::Left, QStringLiteral("Frequency"));
  g.select_font(0, 14, true);
  g.title(QStringLiteral("Gaussian Fit to Ability Scores for Group: %1").arg(shown_group(st)));
  g.set_zoomable(true);
  st.mouse_flag = true;
}

void draw_histogram_help(Graph& g) {
  g.select_font(1, 12, true);
  g.text_at_fraction(QStringLiteral("Histogram of abilities "), 0.35, 0.05);
  g.select_font(1, 11, false);
  g.text_at_fraction(
      QStringLiteral("Ability scores are transformed to have a mean of zero and a standard deviation of 1."), 0.05,
      0.35);
  g.text_at_fraction(QStringLiteral("The area under the bell-shaped curve equals the total area of the histogram."),
                     0.05, 0.62);
}

}  // namespace

namespace detail {

void warning(QWidget* owner, const QString& title, const QString& text) {
  platform::MessageRequest req;
  req.owner = owner;
  req.title = title;
  req.text = text;
  req.icon = platform::Icon::Warning;
  platform::prompts().message(req);
}

void note_unread(ViewerState& st, const QString& title, const QString& text) { st.unread.push_back({title, text}); }

}  // namespace detail

void build_matrix_page(chart::ChartPage& page, ViewerState& st) {
  Graph& matrix = page.add_graph(QRectF(QPointF(0.015, 0.04), QPointF(0.76, 0.95)), {15, 4, 1});
  Graph& help = page.add_graph(QRectF(QPointF(0.77, 0.02), QPointF(0.995, 0.995)), {19, 0, 2});
  draw_matrix_graph(matrix, st);
  draw_matrix_help(help);
}

void build_bivariate_page(chart::ChartPage& page, ViewerState& st) {
  Graph& plot = page.add_graph(QRectF(QPointF(0.005, 0.005), QPointF(0.99, 0.855)), {19, 4, 1});
  Graph& help = page.add_graph(QRectF(QPointF(0.13, 0.86), QPointF(0.87, 0.995)), {15, 0, 2});
  draw_bivariate_graph(plot, st);
  draw_zoom_help(help);
}

void build_histogram_page(chart::ChartPage& page, ViewerState& st) {
  Graph& plot = page.add_graph(QRectF(QPointF(0.005, 0.005), QPointF(0.99, 0.855)), {15, 4, 1});
  Graph& help = page.add_graph(QRectF(QPointF(0.13, 0.86), QPointF(0.87, 0.995)), {15, 0, 2});
  draw_histogram_graph(plot, st);
  draw_histogram_help(help);
}

void build_title_panel_page(chart::ChartPage& page, const ViewerState& st) {
  Graph& g = page.add_graph(QRectF(0, 0, 1, 1), {16, 15, 2});
  g.select_font(3, 25, true);
  g.text_at_fraction(QStringLiteral("Kavro-QX Plots"), 0.03, 0.06);
  g.select_font(9, 9, true);
  g.text_at_fraction(QStringLiteral("Version 1.0"), 0.03, 0.37);
  g.select_font(0, 9, false);
  if (st.job.isEmpty()) {
    g.text_at_fraction(QStringLiteral("Item curves, information curves and score graphs of the runs"), 0.03, 0.5);
    g.text_at_fraction(QStringLiteral("whose plot files lie in the folder"), 0.03, 0.6);
  } else {
    // Every job of a folder writes plot files of the same names: they are
    // those of the job that ran there last.
    g.text_at_fraction(QStringLiteral("The plots of the job \"%1\", which ran last in the folder")
                           .arg(platform::ShownPath(st.job)),
                       0.03, 0.5);
    g.text_at_fraction(QStringLiteral("(item curves, information curves and score graphs)"), 0.03, 0.6);
  }
  g.text_at_fraction(st.folder.isEmpty() ? QStringLiteral("(the current folder)")
                                        : platform::ShownPath(st.folder),
                     0.03, 0.7);
  g.text_at_fraction(QStringLiteral("Choose a kind of plot below."), 0.03, 0.8);
}

void build_title_picture_page(chart::ChartPage& page) {
  Graph& g = page.add_graph(QRectF(0, 0, 1, 1), {15, -1, 0});
  // The three category curves of a sample graded item.
  const auto logistic = [](double z) { return 1.0 / (1.0 + std::exp(-z)); };
  const double a = 1.834, b1 = -1.649, b2 = 0.3245;
  std::array<std::vector<QPointF>, 3> curves;
  for (double theta : detail::curve_abilities()) {
    const double upper1 = logistic(a * (theta - b1)), upper2 = logistic(a * (theta - b2));
    curves[0].emplace_back(theta, 1.0 - upper1);
    curves[1].emplace_back(theta, upper1 - upper2);
    curves[2].emplace_back(theta, upper2);
  }
  g.set_plot_area(0.12, 0.12, 0.88, 0.88, 17);
  g.set_scale(-3.0, 0.0, 3.0, 1.0);
  g.set_axes_intercept(-3.0, 0.0);
  g.set_line_style(LineStyle::Solid, 1, 0);
  g.select_font(0, 6, true);
  g.set_axis_numbers(g.create_axis_y(0.2));
  g.set_axis_numbers(g.create_axis_x(1.0));
  const std::array<chart::Colour, 3> colours = {4, 14, 1};
  for (std::size_t k = 0; k < 3; ++k) {
    g.set_line_style(LineStyle::Solid, 1, colours[k]);
    g.plot_line(QStringLiteral("ICC-Curve"), std::move(curves[k]));
  }
}

}  // namespace kvq::plotviewer
