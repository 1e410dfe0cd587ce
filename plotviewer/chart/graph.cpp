// Recording a graph's display list, and painting it.
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "plotviewer/chart/chart.h"

namespace kvq::chart {

namespace {

// The palette, written down once: the sixteen classic display colours with
// yellow and the light greens darkened to read on white, then a light grey
// panel and a cream.
constexpr std::array<QRgb, kPaletteSize> kPalette = {
    qRgb(0, 0, 0),       qRgb(0, 0, 128),     qRgb(0, 128, 0),     qRgb(0, 128, 128),
    qRgb(128, 0, 0),     qRgb(128, 0, 128),   qRgb(128, 128, 0),   qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(0, 0, 255),     qRgb(0, 192, 0),     qRgb(0, 192, 192),
    qRgb(255, 0, 0),     qRgb(255, 0, 255),   qRgb(204, 153, 0),   qRgb(255, 255, 255),
    qRgb(240, 240, 240), qRgb(255, 255, 225),
};

// Slack for rounding, mostly counted in steps: it keeps a quotient that falls just short of a
// whole number from losing or adding a tick.
constexpr double kEps = 1e-9;

// The size is in points, so text follows the resolution of the device, while pen widths and tick
// lengths are in the painter's own units.
QFont qfont(const Font& f) {
  QFont q(f.face);
  q.setPointSizeF(f.points);
  q.setBold(f.bold);
  return q;
}

QPen qpen(const Pen& pen) {
  QPen q(qcolour(pen.colour));
  q.setWidthF(pen.width);
  q.setStyle(pen.style == LineStyle::Dotted ? Qt::DotLine : Qt::SolidLine);
  // The round cap also shapes the dot that a Line of a single point is painted as.
  q.setCapStyle(Qt::RoundCap);
  return q;
}

QString number(double v, int decimals) {
  // Whatever would round to zero becomes a plain zero: with one decimal the limit is 0.05, so
  // -0.04 prints as "0.0".
  if (std::abs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0.0;  // no "-0.0"
  return QString::number(v, 'f', decimals);
}

// The values origin + k * step within [lo, hi].
std::vector<double> ticks(double lo, double hi, double step, double origin = 0.0) {
  std::vector<double> out;
  // Written as negated comparisons so that a NaN in the step or the limits also gives no ticks.
  if (!(step > 0.0) || !(hi >= lo)) return out;
  const double first = std::ceil((lo - origin) / step - kEps);
  // In floating point 0.3 / 0.1 comes out just under 3; without the slack the tick at 0.3 would be
  // lost.
  const double last = std::floor((hi - origin) / step + kEps);
  // A step far too small for the range gives no ticks at all, rather than a flood of them.
  if (!(last - first <= 1000)) return out;
  // Each value is computed from k afresh, so rounding errors don't add up along the axis.
  for (double k = first; k <= last; k += 1.0) out.push_back(origin + k * step);
  return out;
}

// Maps plot units into pixels of a plot rectangle.
struct Mapper {
  QRectF r;
  Scale s;
  double x(double v) const { return r.left() + (v - s.xmin) / (s.xmax - s.xmin) * r.width(); }
  // Pixels grow downwards and values upwards, so y is measured from the bottom: on a scale of 0 to
  // 10 in a plot from pixel 100 to 300, the value 2.5 lies at 300 - 0.25 * 200 = 250. The scale
  // must have some extent, or this divides by zero.
  double y(double v) const { return r.bottom() - (v - s.ymin) / (s.ymax - s.ymin) * r.height(); }
  QPointF operator()(QPointF p) const { return {x(p.x()), y(p.y())}; }
};

}  // namespace

// A colour is either a palette index or, with bit 0x1000000 set, a packed red, green and blue:
// 0x1FF8000 gives 255, 128, 0. A number past the palette without that bit is painted black.
QColor qcolour(Colour c) {
  if (c >= 0 && c < kPaletteSize) return QColor(kPalette[static_cast<std::size_t>(c)]);
  if (c & 0x1000000) return QColor((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff);
  return QColor(Qt::black);
}

// Aims at no more than about six steps over the range, by rounding a sixth of it up to 1, 2, 2.5,
// 5 or 10 times a power of ten. For a range of 100 the sixth is 16.67, its magnitude 10 and its
// norm 1.667, so the step is 20. An empty, negative or non-finite range gets a step of 1.
double nice_step(double range) {
  if (!(range > 0.0) || !std::isfinite(range)) return 1.0;
  const double raw = range / 6.0;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / mag;
  const double f = norm <= 1.0 + kEps ? 1.0 : norm <= 2.0 ? 2.0 : norm <= 2.5 ? 2.5 : norm <= 5.0 ? 5.0 : 10.0;
  return f * mag;
}

// Looks for the fewest decimals that show the step exactly, up to four: 0.25 becomes 0.25, then
// 2.5, then 25, which is whole, so it needs two.
int decimals_for(double step) {
  for (int d = 0; d < 4; ++d) {
    const double scaled = step * std::pow(10.0, d);
    // The comparison allows for rounding, and grows with the value so that large steps pass as
    // well.
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return d;
  }
  return 4;
}

Graph::Graph(QRectF place, std::array<int, 3> codes) : place_(place), codes_(codes) {}

// Collects free texts, titles and axis titles, in the order they were recorded. Legend entries,
// curve names and axis numbers are left out.
std::vector<QString> Graph::texts() const {
  std::vector<QString> out;
  for (const auto& e : list_) {
    if (const auto* t = std::get_if<Text>(&e)) out.push_back(t->text);
    if (const auto* t = std::get_if<Title>(&e)) out.push_back(t->text);
    if (const auto* t = std::get_if<AxisTitle>(&e)) out.push_back(t->text);
  }
  return out;
}

bool Graph::has_text(const QString& s) const {
  const auto t = texts();
  // The whole string has to match; a part of a text is not found.
  return std::find(t.begin(), t.end(), s) != t.end();
}

// The pen is a current setting that later elements copy, so a change here leaves what is already
// recorded as it was. The font works the same way.
void Graph::set_line_style(LineStyle style, double width, Colour colour) { pen_ = {style, width, colour}; }

void Graph::select_font(Colour colour, int points, bool bold) {
  font_ = Font{colour, points, bold, QStringLiteral("Arial")};
}

void Graph::set_plot_area(double x1, double y1, double x2, double y2, Colour colour) {
  // The corners are fractions of the graph's rectangle. Every element is placed by the last area
  // set, even those recorded before it, while the fill is painted at its own turn in the list and
  // covers what came earlier.
  area_ = QRectF(QPointF(x1, y1), QPointF(x2, y2));
  add(PlotArea{area_, colour});
}

void Graph::set_scale(double xmin, double ymin, double xmax, double ymax) {
  // A scale of no extent gets one, so that mapping never divides by zero.
  if (!(xmax > xmin)) xmax = xmin + 1.0;
  if (!(ymax > ymin)) ymax = ymin + 1.0;
  // Setting both scales also drops any zoom in force.
  base_ = view_ = Scale{xmin, ymin, xmax, ymax};
}

void Graph::set_axes_intercept(double x, double y) { intercept_ = {x, y}; }

// Takes the intercept, scale, pen and font as they stand now, so those have to be set before the
// axis is created.
int Graph::add_axis(bool horizontal, double tick_step) {
  Axis a;
  a.horizontal = horizontal;
  a.at = horizontal ? intercept_.y() : intercept_.x();
  // A vertical axis standing at the right end of the scale turns its ticks and numbers outwards to
  // the right.
  a.side = horizontal ? Side::Bottom : (a.at >= base_.xmax - kEps ? Side::Right : Side::Left);
  a.tick_step = tick_step;
  a.pen = pen_;
  a.font = font_;
  add(std::move(a));
  // The axis is known from here on by its position in the display list, so elements must not be
  // removed from or inserted before it.
  return static_cast<int>(list_.size()) - 1;
}

int Graph::create_axis_x(double tick_step) { return add_axis(true, tick_step); }
int Graph::create_axis_y(double tick_step) { return add_axis(false, tick_step); }

std::pair<int, int> Graph::create_axes(double xmin, double ymin, double xmax, double ymax) {
  const double sx = nice_step(xmax - xmin);
  const double sy = nice_step(ymax - ymin);
  // The limits are widened to whole steps: 0.3 to 9.7 has a step of 2 and becomes 0 to 10. The
  // slack keeps a limit already on a step from being pushed one further.
  const double x0 = std::floor(xmin / sx + kEps) * sx, x1 = std::ceil(xmax / sx - kEps) * sx;
  const double y0 = std::floor(ymin / sy + kEps) * sy, y1 = std::ceil(ymax / sy - kEps) * sy;
  set_scale(x0, y0, x1, y1);
  // The axes meet at the lower left corner, and this must come before they are created because
  // add_axis reads it.
  set_axes_intercept(x0, y0);
  const int ax = create_axis_x(sx);
  const int ay = create_axis_y(sy);
  set_axis_numbers(ax);
  set_axis_numbers(ay);
  return {ax, ay};
}

std::pair<int, int> Graph::auto_scale_axes(const std::vector<QPointF>& data) {
  // These are the limits for no data. With data, ymin keeps its 0 unless a value is lower, so y
  // values from 3 to 8 give an axis from 0 to 8, while x starts from the data's own minimum.
  double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
  if (!data.empty()) {
    xmin = xmax = data.front().x();
    ymax = data.front().y();
    for (const auto& p : data) {
      xmin = std::min(xmin, p.x());
      xmax = std::max(xmax, p.x());
      ymin = std::min(ymin, p.y());
      ymax = std::max(ymax, p.y());
    }
  }
  if (!(ymax > ymin)) ymax = ymin + 1.0;
  if (!(xmax > xmin)) xmax = xmin + 1.0;
  return create_axes(xmin, ymin, xmax, ymax);
}

void Graph::set_axis_format(int axis, int decimals) { axis_at(axis).decimals = decimals; }

void Graph::set_axis_ticks_at_multiples(int axis) { axis_at(axis).ticks_at_multiples = true; }

void Graph::set_axis_numbers(int axis) {
  Axis& a = axis_at(axis);
  a.numbered = true;
  // Replaces the font copied when the axis was created, so the numbers take the one selected now.
  a.font = font_;
}

// Lets a vertical axis show another quantity: a label v stands at v * factor + offset on the
// plot's scale. With factor 0.5 and offset 10, the label 40 stands at 30.
void Graph::set_axis_labels(int axis, double from, double to, double step, int decimals,
                            double factor, double offset) {
  Axis& a = axis_at(axis);
  a.mapped = true;
  a.numbered = true;
  a.font = font_;
  a.from = from;
  a.to = to;
  a.step = step;
  a.decimals = decimals;
  a.factor = factor;
  a.offset = offset;
}

void Graph::plot_line(const QString& name, std::vector<QPointF> points) {
  add(Line{name, std::move(points), pen_});
}

void Graph::plot_markers(const QString& name, std::vector<QPointF> points, Colour colour) {
  add(Markers{name, std::move(points), colour, 6.0});
}

void Graph::plot_bars(const QString& name, std::vector<QPointF> points, double half_width,
                      Colour fill) {
  add(Bars{name, std::move(points), half_width, pen_, fill});
}

void Graph::draw_line(double x1, double y1, double x2, double y2) {
  add(Line{QString(), {QPointF(x1, y1), QPointF(x2, y2)}, pen_});
}

void Graph::draw_arrow(double x1, double y1, double x2, double y2) {
  add(Arrow{QPointF(x1, y1), QPointF(x2, y2), pen_});
}

void Graph::draw_rectangle(double x1, double y1, double x2, double y2, Colour fill) {
  add(Rectangle{x1, y1, x2, y2, fill, pen_});
}

void Graph::text_at_fraction(const QString& text, double x, double y) {
  add(Text{text, QPointF(x, y), false, font_});
}

void Graph::text_above_plot(const QString& text) {
  // The position stays empty because the painter puts this text at the plot's upper right corner.
  Text t{text, QPointF(), false, font_};
  t.above_plot = true;
  add(std::move(t));
}

void Graph::text_at_point(const QString& text, double x, double y) {
  add(Text{text, QPointF(x, y), true, font_});
}

void Graph::title(const QString& text) { add(Title{text, font_}); }

void Graph::axis_title(Side side, const QString& text) { add(AxisTitle{side, text, font_}); }

void Graph::legend(double x, double y, std::vector<std::pair<QString, Pen>> entries) {
  add(Legend{QPointF(x, y), std::move(entries), font_});
}

// The corners may come in either order, since a drag can run in any direction.
void Graph::zoom_to(Scale s) {
  if (s.xmin > s.xmax) std::swap(s.xmin, s.xmax);
  if (s.ymin > s.ymax) std::swap(s.ymin, s.ymax);
  // A click without a drag is no region.
  if (s.xmax - s.xmin < 1e-6 * (base_.xmax - base_.xmin) ||
      s.ymax - s.ymin < 1e-6 * (base_.ymax - base_.ymin))
    return;
  // The region isn't limited to the first scale, so a drag past the plot's edge shows the space
  // beyond it.
  view_ = s;
}

QRectF Graph::plot_rect(const QRectF& t) const {
  // An area from 0.1 to 0.9 across a target that starts at 20 and is 500 wide gives a plot from
  // 70, 400 wide.
  return QRectF(t.left() + area_.left() * t.width(), t.top() + area_.top() * t.height(),
                area_.width() * t.width(), area_.height() * t.height());
}

// The reverse of Mapper, using the zoomed scale; `target` must be the rectangle the graph was
// painted into, or the pixels mean other values.
QPointF Graph::to_plot(const QPointF& px, const QRectF& target) const {
  const QRectF r = plot_rect(target);
  return {view_.xmin + (px.x() - r.left()) / r.width() * (view_.xmax - view_.xmin),
          view_.ymin + (r.bottom() - px.y()) / r.height() * (view_.ymax - view_.ymin)};
}

namespace {

// Painting one element; the plot rectangle and the mapping are shared.
struct Painter {
  // The operators share this painter: each one that sets a clip or a brush takes it off again,
  // while pens and fonts stay behind, so each sets its own before drawing.
  QPainter& p;
  QRectF graph;  // the whole graph
  QRectF plot;   // its plot area
  Mapper map;
  bool zoomed;

  // `at` is the point that `align` refers to: a text of 40 x 12 with AlignHCenter and AlignBottom
  // at (100, 50) has its top left corner at (80, 38).
  void text(const QString& s, const Font& f, QPointF at, Qt::Alignment align) const {
    p.setFont(qfont(f));
    p.setPen(qcolour(f.colour));
    // Measured for the painter's device, since the same point size takes more pixels on a PDF page
    // than on a screen.
    const QFontMetricsF fm(p.font(), p.device());
    const QSizeF size(fm.horizontalAdvance(s), fm.height());
    QPointF tl = at;
    if (align & Qt::AlignHCenter) tl.rx() -= size.width() / 2;
    if (align & Qt::AlignRight) tl.rx() -= size.width();
    if (align & Qt::AlignVCenter) tl.ry() -= size.height() / 2;
    if (align & Qt::AlignBottom) tl.ry() -= size.height();
    p.drawText(QRectF(tl, size), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, s);
  }

  double number_height(const Font& f) const { return QFontMetricsF(qfont(f), p.device()).height(); }

  void operator()(const PlotArea& a) const { p.fillRect(plot, qcolour(a.colour)); }

  void operator()(const Axis& a) const {
    const Scale& s = map.s;
    p.setPen(qpen(a.pen));
    const double tick = 4.0;
    const double gap = 3.0;
    if (a.horizontal) {
      // When a zoom leaves the crossing point out of view, the axis line stays at the nearest edge
      // of the plot.
      const double y = map.y(std::clamp(a.at, s.ymin, s.ymax));
      p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
      // The recorded step suits the first scale; a zoomed view needs a finer one of its own.
      const double step = zoomed ? nice_step(s.xmax - s.xmin) : a.tick_step;
      const int dec = a.decimals >= 0 ? a.decimals : decimals_for(step);
      // Ticks normally count from the lower end of the scale: 1 to 9 with step 2 gives 1, 3, 5, 7,
      // 9. At multiples, or when zoomed, they count from zero and give 2, 4, 6, 8, as the edge of
      // a dragged region is rarely a round number.
      for (double v : ticks(s.xmin, s.xmax, step, zoomed || a.ticks_at_multiples ? 0.0 : s.xmin)) {
        const double x = map.x(v);
        // Set again for each tick because text() leaves the font's colour in the pen.
        p.setPen(qpen(a.pen));
        p.drawLine(QPointF(x, y), QPointF(x, y + tick));
        if (a.numbered) text(number(v, dec), a.font, QPointF(x, y + tick + 1), Qt::AlignHCenter | Qt::AlignTop);
      }
      return;
    }
    const double x = map.x(std::clamp(a.at, s.xmin, s.xmax));
    const bool right = a.side == Side::Right;
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    // Prints v beside the tick at at_y; the two differ just for a mapped axis.
    const auto put = [&](double v, double at_y, int dec) {
      const double y = map.y(at_y);
      // Drops mapped labels that a zoom moved out of the plot. The half pixel keeps those that
      // rounding puts slightly over the edge.
      if (y < plot.top() - 0.5 || y > plot.bottom() + 0.5) return;
      p.setPen(qpen(a.pen));
      p.drawLine(QPointF(x, y), QPointF(right ? x + tick : x - tick, y));
      if (a.numbered)
        text(number(v, dec), a.font, QPointF(right ? x + tick + gap : x - tick - gap, y),
             (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    };
    if (a.mapped) {
      // The numbers of another quantity, each where its value stands.
      const int dec = a.decimals >= 0 ? a.decimals : decimals_for(a.step);
      // With a zero factor every label would land on the same spot, so `from` alone is written, at
      // the offset.
      if (a.factor == 0.0) {
        put(a.from, a.offset, dec);
        return;
      }
      for (double v : ticks(a.from, a.to, a.step)) put(v, v * a.factor + a.offset, dec);
      return;
    }
    const double step = zoomed ? nice_step(s.ymax - s.ymin) : a.tick_step;
    const int dec = a.decimals >= 0 ? a.decimals : decimals_for(step);
    for (double v : ticks(s.ymin, s.ymax, step, zoomed || a.ticks_at_multiples ? 0.0 : s.ymin))
      put(v, v, dec);
  }

  // One pixel wider than the plot, so that lines running along its edge aren't cut.
  void clip_plot() const { p.setClipRect(plot.adjusted(-1, -1, 1, 1)); }

  void operator()(const Line& l) const {
    if (l.points.empty()) return;
    clip_plot();
    p.setPen(qpen(l.pen));
    // A line without length is drawn as a point, as a polyline needs two distinct points to show.
    if (l.points.size() == 1 || (l.points.size() == 2 && l.points[0] == l.points[1])) {
      p.drawPoint(map(l.points[0]));  // a dot as wide as the pen
    } else {
      QPolygonF poly;
      poly.reserve(static_cast<int>(l.points.size()));
      for (const auto& pt : l.points) poly << map(pt);
      p.drawPolyline(poly);
    }
    p.setClipping(false);
  }

  void operator()(const Markers& m) const {
    clip_plot();
    p.setPen(QPen(qcolour(m.colour), 1.0));
    p.setBrush(qcolour(m.colour));
    const double r = m.size / 2;
    for (const auto& pt : m.points) p.drawEllipse(map(pt), r, r);
    p.setBrush(Qt::NoBrush);
    p.setClipping(false);
  }

  void operator()(const Bars& b) const {
    clip_plot();
    p.setPen(qpen(b.outline));
    p.setBrush(qcolour(b.fill));
    // Bars stand on zero, or on the nearest edge when zero is out of view: with a scale of 5 to 20
    // they start at 5.
    const double base = std::clamp(0.0, map.s.ymin, map.s.ymax);
    for (const auto& pt : b.points)
      p.drawRect(QRectF(QPointF(map.x(pt.x() - b.half_width), map.y(pt.y())),
                        QPointF(map.x(pt.x() + b.half_width), map.y(base))));
    p.setBrush(Qt::NoBrush);
    p.setClipping(false);
  }

  void operator()(const Text& t) const {
    if (t.above_plot) {
      text(t.text, t.font, QPointF(plot.right(), plot.top() - 2.0), Qt::AlignRight | Qt::AlignBottom);
      return;
    }
    if (t.plot_units) {
      // Clipped to the graph and not the plot, so a label may run into the margin but not over a
      // neighbouring graph.
      p.setClipRect(graph);
      text(t.text, t.font, map(t.pos), Qt::AlignLeft | Qt::AlignVCenter);
      p.setClipping(false);
      return;
    }
    text(t.text, t.font,
         QPointF(graph.left() + t.pos.x() * graph.width(), graph.top() + t.pos.y() * graph.height()),
         Qt::AlignLeft | Qt::AlignTop);
  }

  void operator()(const Arrow& a) const {
    clip_plot();
    const QPointF from = map(a.from), to = map(a.to);
    p.setPen(qpen(a.pen));
    p.drawLine(from, to);
    // Points from the tip back along the shaft, so the head is built backwards from `to`. For an
    // arrow 100 long the head is 8 long and reaches 3.2 to each side; an arrow shorter than 8 is
    // all head. One of no length gets none, which avoids dividing by zero.
    const QPointF d = from - to;
    const double len = std::hypot(d.x(), d.y());
    if (len > 0.0) {
      const QPointF u = d / len, n(-u.y(), u.x());
      const double head = std::min(8.0, len);
      QPolygonF tip;
      tip << to << to + u * head + n * head * 0.4 << to + u * head - n * head * 0.4;
      p.setBrush(qcolour(a.pen.colour));
      p.drawPolygon(tip);
      p.setBrush(Qt::NoBrush);
    }
    p.setClipping(false);
  }

  void operator()(const Rectangle& r) const {
    clip_plot();
    p.fillRect(QRectF(map(QPointF(r.x1, r.y2)), map(QPointF(r.x2, r.y1))).normalized(), qcolour(r.fill));
    p.setClipping(false);
  }

  void operator()(const Title& t) const {
    text(t.text, t.font, QPointF(graph.center().x(), graph.top() + 0.015 * graph.height()),
         Qt::AlignHCenter | Qt::AlignTop);
  }

  void operator()(const AxisTitle& t) const {
    const double nh = number_height(t.font);
    if (t.side == Side::Bottom) {
      // Numbers on an axis at the plot's bottom start 5 below it, after the tick and a gap of 1.
      // With a height of 12 they end at 17, and the title starts at 18.
      text(t.text, t.font, QPointF(plot.center().x(), plot.bottom() + 6 + nh), Qt::AlignHCenter | Qt::AlignTop);
      return;
    }
    // Vertical titles read upwards on the left, downwards on the right,
    // in the outer part of the margin, clear of the axis numbers.
    p.save();
    const double x = t.side == Side::Left ? graph.left() + 0.25 * (plot.left() - graph.left())
                                          : plot.right() + 0.75 * (graph.right() - plot.right()) - nh;
    // After the turn, the text's height runs to the right of this point on the left side and to
    // the left of it on the right side. In a right margin of 60 with a height of 12, the title
    // covers 33 to 45 from the plot.
    p.translate(t.side == Side::Left ? x : x + nh, plot.center().y());
    p.rotate(t.side == Side::Left ? -90 : 90);
    text(t.text, t.font, QPointF(0, 0), Qt::AlignHCenter | Qt::AlignTop);
    p.restore();
  }

  void operator()(const Legend& l) const {
    p.setFont(qfont(l.font));
    const QFontMetricsF fm(p.font(), p.device());
    const double line = fm.height() * 1.2;
    const double sample = fm.horizontalAdvance("MMM");
    double w = 0;
    for (const auto& e : l.entries) w = std::max(w, fm.horizontalAdvance(e.first));
    const QPointF tl(graph.left() + l.pos.x() * graph.width(), graph.top() + l.pos.y() * graph.height());
    // Across, 18 is made of 4 before the sample, 6 between it and the label, and 8 after the
    // label; down, 3 is left above and below the rows.
    const QRectF box(tl, QSizeF(sample + w + 18, line * static_cast<double>(l.entries.size()) + 6));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(box);
    p.setBrush(Qt::NoBrush);
    double y = box.top() + 3 + line / 2;
    for (const auto& [label, pen] : l.entries) {
      p.setPen(qpen(pen));
      p.drawLine(QPointF(box.left() + 4, y), QPointF(box.left() + 4 + sample, y));
      text(label, l.font, QPointF(box.left() + 10 + sample, y), Qt::AlignLeft | Qt::AlignVCenter);
      y += line;
    }
  }
};

}  // namespace

// Replays the display list into any target, so window, picture and PDF share one recording. The
// painter's state is saved and restored around it, for the caller's sake.
void Graph::paint(QPainter& p, const QRectF& target) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  // A code outside the palette paints no background, and what lies beneath shows through.
  if (codes_[0] >= 0 && codes_[0] < kPaletteSize) p.fillRect(target, qcolour(codes_[0]));
  if (codes_[1] > 0) {
    // The frame is moved in by half a pixel so that its line of width 1 falls within the target.
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
  }
  const QRectF plot = plot_rect(target);
  const Painter painter{p, target, plot, Mapper{plot, view_}, zoomed()};
  // The list's order is the order of painting, so later elements cover earlier ones; visit picks
  // the operator by the element's type.
  for (const auto& e : list_) std::visit(painter, e);
  p.restore();
}

}  // namespace kvq::chart
