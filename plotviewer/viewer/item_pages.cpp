// The pages of item characteristic curves, item information curves, both
// side by side, and test information with its standard error.
#include <QString>

#include <algorithm>
#include <array>
#include <vector>

#include "core/plot_readers.h"
#include "core/plot_records.h"
#include "plotviewer/viewer/pages.h"

namespace kvq::plotviewer {

using chart::Graph;
using chart::LineStyle;
using chart::Side;
namespace pd = kvq::plotdata;

namespace {

QString fmt(const char* pattern, double v) { return QString::asprintf(pattern, v); }

// A graph title with the group that its item belongs to, where it belongs to one.
QString with_group(const QString& title, const QString& group) {
  return group.isEmpty() ? title : title + QStringLiteral("   Group: ") + group;
}

// Pairs x[i] with y[i] for the whole of x. The length of y is not known here, so the caller must
// pass a buffer with at least x.size() floats left from that address.
std::vector<QPointF> points(const std::vector<double>& x, const float* y) {
  std::vector<QPointF> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = QPointF(x[i], y[i]);
  return out;
}

// The blocks that the item curve page steps through.  The calibration
// writes fit plots (" *" blocks) only for the items it was asked to plot,
// and a parameter block ("**") for every item; the page shows the fitted
// blocks and then the parameter blocks of the items without a fit plot, so
// that every item can be reached.  Without the fitted blocks (the combined
// page) it steps through the parameter blocks alone.
struct IccBlock {
  int kind;     // 1 fitted, 2 parameter-only
  int ordinal;  // among the blocks of its kind, from 1
};
struct IccBlocks {
  std::vector<IccBlock> blocks;
  // The reader gets these counts as nItems, and they differ from blocks.size(). With five items of
  // which 2 and 5 have fit plots, fitted is 2, parameter_only is 5 and blocks holds 2 + 3 entries.
  // Without the fitted blocks, fitted stays 0.
  int fitted = 0, parameter_only = 0;  // blocks of each kind in the file
};

// Builds the sequence that the viewer's index steps through. If items 1 to 5 have parameter blocks
// and items 2 and 5 also have fit plots, the result is {1,1}, {1,2}, {2,1}, {2,3}, {2,4}. Blocks
// are matched by the item numbers that icc_block_items returns, not by their place in the file.
IccBlocks icc_blocks(pd::PlotRecords* file, bool with_fitted) {
  IccBlocks out;
  const auto params = pd::icc_block_items(file, 2);
  const auto fitted = with_fitted ? pd::icc_block_items(file, 1) : std::vector<std::int32_t>{};
  out.fitted = static_cast<int>(fitted.size());
  out.parameter_only = static_cast<int>(params.size());
  for (int k = 1; k <= out.fitted; ++k) out.blocks.push_back({1, k});
  // The ordinal is k + 1 even after skipped items, because the reader counts all blocks of a kind.
  // Numbering only the blocks kept here would fetch the wrong item after the first skip.
  for (std::size_t k = 0; k < params.size(); ++k)
    if (std::find(fitted.begin(), fitted.end(), params[k]) == fitted.end())
      out.blocks.push_back({2, static_cast<int>(k) + 1});
  return out;
}

// The common frame of the curve graphs: plot area, scale -3..3 by 0..1,
// axes numbered in a bold 10-point font.
void probability_frame(Graph& g) {
  g.set_plot_area(0.15, 0.12, 0.88, 0.88, 15);
  g.set_scale(-3.0, 0.0, 3.0, 1.0);
  // The axes cross at the lower left corner of the scale; the callers draw the top and right edges
  // themselves.
  g.set_axes_intercept(-3.0, 0.0);
  g.set_line_style(LineStyle::Solid, 1, 0);
  g.select_font(0, 10, true);
  g.set_axis_numbers(g.create_axis_y(0.2));
  g.set_axis_numbers(g.create_axis_x(1.0));
}

// Steps to a block, reads it and draws its curves. It also leaves the item's texts, model type and
// block kind in the state, where draw_icc_help and, on the combined page, draw_item_info_graph
// pick them up. It must therefore run before either of them.
void draw_icc_graph(Graph& g, ViewerState& st) {
  // The combined page uses parameter blocks alone, so its index is a plain block ordinal that the
  // information curve reader can take as well. On the single page the index is a position in the
  // mixed sequence.
  const int lType = st.single_graph == 1 ? 1 : 2;
  pd::PlotRecords* file = st.store.records(st.files.icc);
  const IccBlocks seq = icc_blocks(file, lType == 1);
  const int count = static_cast<int>(seq.blocks.size());
  st.index = step_index(st.index, st.direction, count);
  // Cleared before the read: if the read fails, model_type stays 0 and draw_icc_help draws
  // nothing, instead of explaining the previous item.
  st.model_text.clear();
  st.group.clear();
  st.model_type = 0;
  st.categories = 0;
  // An index past the sequence, as with a file that has no blocks, is passed on as an ordinal of
  // the default kind. This avoids indexing an empty vector and leaves it to the reader to report
  // the error.
  const IccBlock block = st.index <= count ? seq.blocks[static_cast<std::size_t>(st.index) - 1] : IccBlock{lType, st.index};
  st.block_kind = block.kind;

  // The reader fills these arrays through io, and the drawing below reads the arrays themselves,
  // so they must live as long as both. Curve k starts at k * kCurvePoints, with room for three
  // curves.
  std::array<float, 3 * pd::kCurvePoints> curves{};
  std::array<float, 3> pars{};
  std::array<float, pd::kMaxObservedRows> theta{}, expected{}, ci{}, observed{};
  pd::IccItem io;
  io.nItems = block.kind == 1 ? seq.fitted : seq.parameter_only;
  io.next_rec = block.ordinal;
  io.lType = block.kind;
  io.icc_curves = curves;
  io.icc_pars = pars;
  io.Theta = theta;
  io.Expected = expected;
  io.CIlength = ci;
  io.Observed = observed;
  pd::read_icc_item(file, io);
  if (io.iError != 0) {
    detail::note_unread(st, QStringLiteral("Item Characteristic Curve Error:"),
                        QStringLiteral("The .ITCC file does not exist or is corrupted"));
    return;
  }
  st.model_text = detail::qtext(io.cICCModelTxt);
  st.model_type = io.lModelType;
  st.categories = io.ncats;
  st.item_name = detail::qtext(io.id_item);
  st.group = QString::fromStdString(io.group);
  st.description = detail::qtext(io.chString1);
  st.chisq = detail::qtext(io.chString2);

  const auto x = detail::curve_abilities();
  probability_frame(g);
  // The axes give the left and bottom edges; these two lines close the frame at the top and right.
  g.draw_line(-3.0, 1.0, 3.0, 1.0);
  g.draw_line(3.0, 0.0, 3.0, 1.0);

  // Observed proportions with the confidence interval of the expected one.
  for (int i = 0; i < io.lCount; ++i) {
    const double t = theta[i], e = expected[i], len = ci[i];
    // The limits are kept just inside the 0..1 scale so that the end bars do not fall on or beyond
    // the frame. With e = 0.97 and len = 0.05, the upper limit 1.02 becomes 0.999 and the lower
    // one stays 0.92.
    const double upper = std::min(e + len, 0.999), lower = std::max(e - len, 0.001);
    g.set_line_style(LineStyle::Solid, 6, 1);
    // A line from a point to itself, drawn thick, marks the observed proportion as a dot.
    g.draw_line(t, observed[i], t, observed[i]);
    g.set_line_style(LineStyle::Solid, 1, 5);
    // The short bar marks the expected proportion; the longer bars below close the interval at its
    // two ends.
    g.draw_line(t - 0.04, e, t + 0.04, e);
    g.draw_line(t, lower, t, upper);
    g.draw_line(t - 0.08, upper, t + 0.08, upper);
    g.draw_line(t - 0.08, lower, t + 0.08, lower);
  }

  // The category curves returned (one for the models of the file).
  for (int k = 0; k < std::min(io.ncats, 3); ++k) {
    g.set_line_style(LineStyle::Solid, 1, detail::curve_colour(k, io.lModelType, io.ihi_item));
    // The loop stops at three curves whatever ncats says, since the buffer holds no more.
    g.plot_line(QStringLiteral("ICC-Curve %1").arg(k + 1), points(x, curves.data() + k * pd::kCurvePoints));
  }

  const double a = pars[0], b = pars[1], c = pars[2];
  // The guessing level is marked only for model type 3, and only when c is clear of the ability
  // axis, where the dotted line would be lost. For c = 0.2 the arrow runs from height 0.3 down to
  // 0.2 at the left axis, with its letter placed at 0.35.
  if (io.lModelType == 3 && c > 0.01) {
    g.set_line_style(LineStyle::Dotted, 1, 4);
    g.draw_line(-3.0, c, 3.0, c);
    g.set_line_style(LineStyle::Solid, 1, 0);
    g.draw_arrow(-2.85, c + 0.1, -3.0, c);
    g.select_font(0, 10, false);
    g.text_at_point(QStringLiteral("c"), -2.84, c + 0.15);
  }
  // Type 3 and below have a single location b to point at on the ability axis. A b at the left
  // edge or beyond it gets no arrow; its value is still printed under the title.
  if (io.lModelType <= 3 && b > -2.99) {
    g.set_line_style(LineStyle::Solid, 1, 0);
    g.draw_arrow(b, 0.07, b, 0.0);
    g.select_font(0, 10, false);
    g.text_at_point(QStringLiteral("b"), b + 0.02, 0.12);
  }

  g.select_font(1, 10, true);
  g.axis_title(Side::Bottom, QStringLiteral("Ability"));
  g.axis_title(Side::Left, QStringLiteral("Probability"));
  g.select_font(1, 12, true);
  g.title(with_group(QStringLiteral("Item Characteristic Curve: %1").arg(st.item_name), st.group));

  g.select_font(1, 10, false);
  // Three values need closer spacing than two, hence the separate positions.
  if (io.lModelType == 3) {
    g.text_at_fraction(fmt("a = %6.3f ", a), 0.22, 0.06);
    g.text_at_fraction(fmt("b = %6.3f ", b), 0.4, 0.06);
    g.text_at_fraction(fmt("c = %6.3f ", c), 0.58, 0.06);
  } else {
    g.text_at_fraction(fmt("a = %6.3f ", a), 0.3, 0.06);
    g.text_at_fraction(fmt("b = %6.3f ", b), 0.58, 0.06);
  }
}

// Explains the item that draw_icc_graph has just read, using only what that left in the state.
// Model types outside 1 to 3, and the 0 of a failed read, leave the graph empty.
void draw_icc_help(Graph& g, const ViewerState& st) {
  if (st.model_type < 1 || st.model_type > 3) return;
  const QString item = QStringLiteral("Item: %1").arg(st.index);
  g.select_font(1, 12, true);
  g.text_at_fraction(st.model_text, 0.2, 0.05);
  g.text_at_fraction(item, 0.7, 0.05);
  g.select_font(0, 11, false);
  // A parameter-only block gets a general explanation of its parameters; a fitted block shows the
  // description and chi-square texts read with it.
  if (st.block_kind == 2) {
    g.text_at_fraction(
        QStringLiteral("The parameter a is the item discriminating power, the reciprocal (1/a) is the item"),
        0.05, 0.35);
    g.text_at_fraction(st.model_type == 3
                           ? QStringLiteral("dispersion, b is an item location parameter and c the guessing parameter.")
                           : QStringLiteral("dispersion, and the parameter b is an item location parameter."),
                       0.05, 0.62);
  } else {
    g.text_at_fraction(st.description, 0.27, 0.35);
    g.text_at_fraction(st.chisq, 0.27, 0.62);
  }
}

// Draws one item's information curve, either alone or to the right of its characteristic curve. In
// the second case the title's name and group come from the state, so draw_icc_graph must have run
// first for the same item.
void draw_item_info_graph(Graph& g, ViewerState& st) {
  pd::PlotRecords* file = st.store.records(st.files.info);
  pd::InfoFileHeader head;
  pd::read_info_header(file, head);
  // The index moves here only when info_steps is 1. Otherwise it is used as it stands, which on
  // the combined page keeps both graphs on the item that draw_icc_graph chose.
  if (st.info_steps == 1) st.index = step_index(st.index, st.info_direction, head.nItems);
  // Must hold at least kCurvePoints values, since points() reads one for each ability.
  std::array<float, 64> curve{};
  pd::InfoCurve io;
  io.next_rec = st.index;
  // Type 0 asks for an item's curve; draw_total_info_graph uses 1 for test information.
  io.nCurveType = 0;
  io.inf_curves = curve;
  pd::read_info_curve(file, io);
  if (io.iError != 0) {
    detail::note_unread(st, QStringLiteral("Item Information Curve Error:"),
                        QStringLiteral("The .INFO file does not exist or is incorrect"));
    return;
  }
  // Kept for draw_info_axis_help, which names this item as the one with the maximum.
  st.info_max_block = io.lInfoMax;
  const QString name = st.single_graph == 1 ? detail::qtext(io.id_item) : st.item_name;
  const QString group = st.single_graph == 1 ? QString::fromStdString(io.group) : st.group;

  const auto x = detail::curve_abilities();
  g.set_plot_area(0.15, 0.12, 0.88, 0.88, 15);
  g.set_line_style(LineStyle::Solid, 1, 0);
  g.select_font(0, 10, true);
  g.create_axes(-3.0, 0.0, 3.0, io.rYmax);
  // Read back from the scale rather than taken from io.rYmax, so that the frame meets the end of
  // the axis even if create_axes chose a different limit.
  const double top = g.scale().ymax;
  g.draw_line(-3.0, top, 3.0, top);
  g.draw_line(3.0, 0.0, 3.0, top);
  g.plot_line(QStringLiteral("Test Information"), points(x, curve.data()));
  g.select_font(1, 10, true);
  g.axis_title(Side::Bottom, QStringLiteral("Scale Score"));
  g.axis_title(Side::Left, QStringLiteral(" Information"));
  // On the combined page the help graph below carries the model's name, so it is written here only
  // for the single page.
  if (st.single_graph == 1) {
    g.select_font(0, 9, false);
    // Above the plot's top right corner: clear of the frame at any page size.
    g.text_above_plot(detail::qtext(io.cModelTxt).trimmed());
  }
  g.select_font(1, 12, true);
  g.title(with_group(QStringLiteral("Item Information Curve: %1").arg(name), group));
}

// Needs the index and info_max_block that draw_item_info_graph leaves, so it is drawn after it.
void draw_info_axis_help(Graph& g, const ViewerState& st) {
  g.select_font(1, 12, true);
  g.text_at_fraction(QStringLiteral("Scaling of the Information axis"), 0.15, 0.05);
  g.text_at_fraction(QStringLiteral("Item: %1").arg(st.index), 0.7, 0.05);
  g.select_font(0, 11, false);
  g.text_at_fraction(
      QStringLiteral("The axis range is based on the maximum of the information values over all the items"), 0.05,
      0.35);
  g.text_at_fraction(QStringLiteral("used in the analysis."), 0.05, 0.62);
  g.select_font(12, 11, false);
  // Set at the same height as the line before and further right, so that the two read as one
  // sentence.
  g.text_at_fraction(QStringLiteral("(Item %1 contains the maximum value in this case)").arg(st.info_max_block),
                     0.3, 0.62);
}

// Draws test information against the left axis and its standard error against a second axis on the
// right. Both curves share one plotting scale, that of the information; only the numbers on the
// right axis are converted.
void draw_total_info_graph(Graph& g, ViewerState& st) {
  pd::PlotRecords* file = st.store.records(st.files.totinfo);
  pd::InfoFileHeader head;
  pd::read_info_header(file, head);
  st.index = step_index(st.index, st.direction, head.nItems);
  // Holds two curves end to end: n information values, then n standard errors starting at
  // curves.data() + n. It must have room for twice the larger point count.
  std::array<float, 128> curves{};
  pd::InfoCurve io;
  io.next_rec = st.index;
  io.nCurveType = 1;
  io.inf_curves = curves;
  pd::read_info_curve(file, io);
  if (io.iError != 0) {
    detail::note_unread(st, QStringLiteral("Item Information Curve Error:"),
                        QStringLiteral("The .TINF file does not exist or is incorrect"));
    return;
  }
  // The calibration's curves at -3.0 .. 3.0; the scoring phase's at the
  // mean -4 S.D. .. +3.875 S.D. of its scale.
  const bool scoring = head.lastphase == 3;
  const int n = scoring ? pd::kScoringCurvePoints : pd::kCurvePoints;
  std::vector<double> x(static_cast<std::size_t>(n));
  double lo = -3.0, hi = 3.0;
  if (scoring) {
    lo = head.XMN - 4.0 * head.XSD;
    hi = head.XMN + 4.0 * head.XSD;
    // Steps of an eighth of a standard deviation. With a mean of 500 and an S.D. of 100 the points
    // are 100, 112.5, 125 and so on up to 887.5, while the axis runs on to 900.
    for (int k = 0; k < n; ++k) x[static_cast<std::size_t>(k)] = lo + k * head.XSD / 8.0;
  } else {
    x = detail::curve_abilities();
  }

  g.set_plot_area(0.1, 0.1, 0.85, 0.85, 15);
  g.set_line_style(LineStyle::Solid, 1, 0);
  g.select_font(0, 10, true);
  g.create_axes(lo, 0.0, hi, io.rYmax);
  const chart::Scale s = g.scale();
  // Only the top edge is drawn, because the standard error axis forms the right one.
  g.draw_line(s.xmin, s.ymax, s.xmax, s.ymax);
  g.set_line_style(LineStyle::Solid, 1, 1);
  g.plot_line(QStringLiteral("Test Information"), points(x, curves.data()));
  g.select_font(1, 10, true);
  g.axis_title(Side::Bottom, QStringLiteral("Scale Score"));
  g.axis_title(Side::Left, QStringLiteral("Information"));
  g.select_font(1, 12, true);
  // A group's curve is titled up to the group's name, without the flags that
  // follow it in the description.
  QString title = detail::qtext(io.cModelTxt);
  const QString group = QString::fromStdString(io.group);
  // The name is sought after its label: a name such as "up" is also a part
  // of the label "Group:".
  const qsizetype label = title.indexOf(QStringLiteral("Group:"));
  // 6 is the length of "Group:". Without the label the search starts at the beginning of the
  // title.
  const qsizetype from = label < 0 ? 0 : label + 6;
  if (const qsizetype at = group.isEmpty() ? -1 : title.indexOf(group, from); at >= 0)
    title.truncate(at + group.size());
  // For the group "up", "Group: up" followed by flags is cut to "Group: up"; a search from the
  // start would have matched inside the label and left "Group". A title in which the name is not
  // found is shown whole.
  g.title(title);

  // The standard errors on a right-hand axis: the reader mapped them onto
  // the information range (largest on the highest information, smallest on
  // the lowest); the axis numbers them where they stand.
  const double f = io.rZmax > io.rZmin ? (io.rYmax - io.rYmin) / (io.rZmax - io.rZmin) : 0.0;
  // A standard error z stands at height z * f + offset. With information from 2 to 10 and errors
  // from 0.3 to 0.7, f is 20 and offset is -4, so 0.7 stands at 10, 0.3 at 2 and 0.5 at 6. Equal
  // errors would divide by zero, so f is then 0.
  const double offset = io.rYmax - io.rZmax * f;
  // Runs 5% past the largest error so that the labels cover it.
  const double span = 1.05 * io.rZmax;
  // Moves the crossing point to the right edge; the next axis created stands there instead of on
  // the left.
  g.set_axes_intercept(s.xmax, 0.0);
  g.set_line_style(LineStyle::Solid, 1, 0);
  g.select_font(12, 10, true);
  const int se_axis = g.create_axis_y(1.0);
  // When f is 0 every error maps to one height, so the labels start at rZmax and the next step
  // already passes span: a single number remains, at rYmax. The step falls back to 1.0 for a span
  // of 0, which would otherwise give a step of zero.
  g.set_axis_labels(se_axis, f == 0.0 ? io.rZmax : 0.0, span, span > 0.0 ? 0.2 * span : 1.0, 2, f,
                    f == 0.0 ? io.rYmax : offset);
  // These values are already on the information scale, so they are plotted as they are; applying f
  // and offset again would misplace them.
  const auto se = points(x, curves.data() + n);
  g.set_line_style(LineStyle::Dotted, 2, 12);
  g.plot_line(QStringLiteral("Measurement Error"), se);
  g.plot_markers(QStringLiteral("Measurement Error"), se, 12);
  g.select_font(0, 10, true);
  g.axis_title(Side::Right, QStringLiteral("Standard Error"));
}

void draw_total_info_help(Graph& g) {
  // The colour numbers 1 and 12 repeat those of the two curves, so each caption matches its line.
  g.select_font(1, 11, true);
  g.text_at_fraction(QStringLiteral("Test information curve: solid line"), 0.03, 0.1);
  g.select_font(12, 11, true);
  g.text_at_fraction(QStringLiteral("Standard error curve: dotted line"), 0.53, 0.1);
  g.select_font(0, 11, false);
  g.text_at_fraction(
      QStringLiteral("The total test information for a specific scale score is read from the left vertical axis."),
      0.03, 0.35);
  g.text_at_fraction(
      QStringLiteral("The standard error for a specific scale score is read from the right vertical axis."), 0.03,
      0.6);
}

}  // namespace

namespace detail {

// Colour 12 is kept for one category: the highest under model type 6, the one below it under type
// 5. With highest_category 4 that is k = 3 and k = 2 respectively. Other curves cycle through the
// table, so k = 5 takes the first colour again.
chart::Colour curve_colour(int k, int model_type, int highest_category) {
  static constexpr std::array<chart::Colour, 5> kTable = {0, 9, 13, 10, 11};
  if ((model_type == 6 && k + 1 == highest_category) || (model_type == 5 && k + 2 == highest_category)) return 12;
  return kTable[static_cast<std::size_t>(k) % kTable.size()];
}

// The abilities that belong to a calibration curve's values, index by index. They are summed in
// steps of 0.1 and so carry small rounding errors; do not compare them for equality.
std::vector<double> curve_abilities() {
  std::vector<double> x(pd::kCurvePoints);
  double t = -3.0;
  for (auto& v : x) {
    v = t;
    t += 0.1;
  }
  return x;
}

}  // namespace detail

void build_icc_page(chart::ChartPage& page, ViewerState& st) {
  // Set before drawing, since draw_icc_graph chooses its blocks by it.
  st.single_graph = 1;
  Graph& icc = page.add_graph(QRectF(QPointF(0.1, 0.05), QPointF(0.9, 0.81)), {19, 4, 4});
  // The first graph is still used after this call, so the page must keep earlier references valid
  // when it adds another graph.
  Graph& help = page.add_graph(QRectF(QPointF(0.13, 0.86), QPointF(0.87, 0.99)), {15, 0, 4});
  draw_icc_graph(icc, st);
  draw_icc_help(help, st);
}

void build_info_page(chart::ChartPage& page, ViewerState& st) {
  st.single_graph = 1;
  Graph& info = page.add_graph(QRectF(QPointF(0.1, 0.05), QPointF(0.9, 0.81)), {19, 4, 4});
  Graph& help = page.add_graph(QRectF(QPointF(0.13, 0.86), QPointF(0.87, 0.99)), {15, 3, 4});
  // The curve comes first: the help text reads the index and maximum that it stores.
  draw_item_info_graph(info, st);
  draw_info_axis_help(help, st);
}

void build_icc_info_page(chart::ChartPage& page, ViewerState& st) {
  // Zero makes both graphs work on the same item: the left one steps through parameter blocks
  // alone, and the right one takes its name and group from the left.
  st.single_graph = 0;
  Graph& icc = page.add_graph(QRectF(QPointF(0.05, 0.05), QPointF(0.495, 0.81)), {19, 3, 4});
  Graph& info = page.add_graph(QRectF(QPointF(0.5, 0.05), QPointF(0.99, 0.81)), {19, 3, 4});
  Graph& help = page.add_graph(QRectF(QPointF(0.13, 0.86), QPointF(0.87, 0.99)), {15, 4, 4});
  draw_icc_graph(icc, st);
  draw_item_info_graph(info, st);
  draw_icc_help(help, st);
}

// Leaves single_graph as it was, because neither drawing function here reads it.
void build_total_info_page(chart::ChartPage& page, ViewerState& st) {
  Graph& info = page.add_graph(QRectF(QPointF(0.005, 0.005), QPointF(0.995, 0.855)), {19, 4, 2});
  Graph& help = page.add_graph(QRectF(QPointF(0.13, 0.86), QPointF(0.87, 0.995)), {15, 0, 2});
  draw_total_info_graph(info, st);
  draw_total_info_help(help);
}

// Turns a page kind into its builder. An unknown kind adds no graph and leaves the state
// untouched.
void build_page(int kind, chart::ChartPage& page, ViewerState& st) {
  switch (kind) {
    case kIcc: return build_icc_page(page, st);
    case kInformation: return build_info_page(page, st);
    case kIccAndInfo: return build_icc_info_page(page, st);
    case kTotalInfo: return build_total_info_page(page, st);
    case kMatrix: return build_matrix_page(page, st);
    case kBivariate: return build_bivariate_page(page, st);
    case kHistogram: return build_histogram_page(page, st);
    default: return;
  }
}

}  // namespace kvq::plotviewer
