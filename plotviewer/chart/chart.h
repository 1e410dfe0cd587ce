// The viewer's chart kit: a graph records what it is asked to draw (plot
// area, axes, lines, markers, bars, texts, arrows, rectangles, legend,
// titles) as a display list and paints that list on any QPainter (screen,
// printer, SVG, image).  Positions of texts, the plot area and the legend
// are fractions of the graph (from its top left corner); data are in plot
// units of the graph's scale.  The drawing state (line style, font) is
// current state, as in a painter: an element takes the state that holds
// when it is recorded.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <variant>
#include <vector>

class QPainter;

namespace kvq::chart {

// A colour is an index into the palette (0 to 17) or an RGB value made by
// rgb(); the two never overlap.
using Colour = int;
inline constexpr int kPaletteSize = 18;
constexpr Colour rgb(int r, int g, int b) { return 0x1000000 | (r << 16) | (g << 8) | b; }
QColor qcolour(Colour c);

enum class LineStyle { Solid = 0, Dotted = 2 };

struct Pen {
  LineStyle style = LineStyle::Solid;
  double width = 1.0;
  Colour colour = 0;
  bool operator==(const Pen&) const = default;
};

struct Font {
  Colour colour = 0;
  int points = 10;
  bool bold = false;
  QString face = QStringLiteral("Arial");
  bool operator==(const Font&) const = default;
};

// Physical limits of a graph's plot area.
struct Scale {
  double xmin = 0.0, ymin = 0.0, xmax = 1.0, ymax = 1.0;
  bool operator==(const Scale&) const = default;
};

enum class Side { Bottom = 0, Left = 1, Right = 2 };

// ---- display list elements ------------------------------------------------

struct PlotArea {
  QRectF fraction;  // x1, y1 to x2, y2 as fractions of the graph
  Colour colour = 15;
};

struct Axis {
  bool horizontal = true;
  Side side = Side::Bottom;  // where the numbers and ticks go
  double at = 0.0;           // the other coordinate of the axis line
  double tick_step = 1.0;
  Pen pen;
  bool numbered = false;
  Font font;
  int decimals = -1;  // -1: as many as the tick step needs
  // Ticks at whole multiples of the step (else from the scale's start).
  bool ticks_at_multiples = false;
  // An axis may number another quantity than the scale: the value v then
  // stands at v * factor + offset in plot units, numbered from `from` to
  // `to` every `step`.
  bool mapped = false;
  double from = 0.0, to = 0.0, step = 0.0, factor = 1.0, offset = 0.0;
};

struct Line {
  QString name;
  std::vector<QPointF> points;
  Pen pen;
};

struct Markers {
  QString name;
  std::vector<QPointF> points;
  Colour colour = 0;
  double size = 6.0;  // pixels across
};

struct Bars {
  QString name;
  std::vector<QPointF> points;  // centre and height of each bar
  double half_width = 0.5;      // plot units
  Pen outline;
  Colour fill = 15;
};

struct Text {
  QString text;
  QPointF pos;
  bool plot_units = false;  // else fractions of the graph (top left of the text)
  Font font;
  // Set: the text stands right-aligned just above the plot area's top right
  // corner (pos unused), clear of the plot's frame at any size.
  bool above_plot = false;
};

struct Arrow {
  QPointF from, to;  // the head is at `to`
  Pen pen;
};

struct Rectangle {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // plot units
  Colour fill = 15;
  Pen edge;
};

struct Title {
  QString text;
  Font font;
};

struct AxisTitle {
  Side side = Side::Bottom;
  QString text;
  Font font;
};

struct Legend {
  QPointF pos;  // top left, fractions of the graph
  std::vector<std::pair<QString, Pen>> entries;
  Font font;
};

using Element = std::variant<PlotArea, Axis, Line, Markers, Bars, Text, Arrow, Rectangle, Title,
                             AxisTitle, Legend>;

// A step that gives about six ticks over `range`: 1, 2, 2.5 or 5 times a
// power of ten.
double nice_step(double range);
// Numbers of an axis: decimals that show `step` exactly (at most 4).
int decimals_for(double step);

// ---- the graph --------------------------------------------------------------

class Graph {
 public:
  // `place`: x1, y1, x2, y2 as fractions of the page.  The appearance codes:
  // the first is the graph's background (a palette index; 19 or anything
  // else outside the palette leaves the page showing), a second above 0
  // draws a frame around the graph; the third is kept as given.
  Graph(QRectF place, std::array<int, 3> codes);

  QRectF place() const { return place_; }
  const std::array<int, 3>& codes() const { return codes_; }
  const std::vector<Element>& elements() const { return list_; }
  template <class T>
  std::vector<const T*> all() const {
    std::vector<const T*> out;
    for (const auto& e : list_)
      if (const T* p = std::get_if<T>(&e)) out.push_back(p);
    return out;
  }
  // The texts of the graph in the order drawn (text elements, titles, axis
  // titles), for finding a text.
  std::vector<QString> texts() const;
  bool has_text(const QString& s) const;

  // Drawing state.
  void set_line_style(LineStyle style, double width, Colour colour);
  void select_font(Colour colour, int points, bool bold);
  const Pen& pen() const { return pen_; }
  const Font& font() const { return font_; }

  // Plot area and scale.
  void set_plot_area(double x1, double y1, double x2, double y2, Colour colour);
  void set_scale(double xmin, double ymin, double xmax, double ymax);
  void set_axes_intercept(double x, double y);
  const Scale& scale() const { return base_; }
  const Scale& view() const { return view_; }  // the scale after zooming
  QPointF intercept() const { return intercept_; }

  // Axes: each returns the axis's place in the list.  An axis lies at the
  // axes' intercept; a vertical axis at the right end of the scale numbers
  // on its right.
  int create_axis_x(double tick_step);
  int create_axis_y(double tick_step);
  // Scale, plot area ticks and both axes at once, the limits widened to
  // whole ticks; numbered.  Returns the two axes (horizontal, vertical).
  std::pair<int, int> create_axes(double xmin, double ymin, double xmax, double ymax);
  // The same from the extent of `data` (heights from 0).
  std::pair<int, int> auto_scale_axes(const std::vector<QPointF>& data);
  void set_axis_numbers(int axis);
  // Decimals of the axis's numbers (-1: as the tick step needs).
  void set_axis_format(int axis, int decimals);
  // The axis ticks (and numbers) at whole multiples of its step.
  void set_axis_ticks_at_multiples(int axis);
  void set_axis_labels(int axis, double from, double to, double step, int decimals, double factor,
                       double offset);
  const Axis& axis(int index) const { return std::get<Axis>(list_.at(static_cast<std::size_t>(index))); }

  // Data and drawing in plot units.
  void plot_line(const QString& name, std::vector<QPointF> points);
  void plot_markers(const QString& name, std::vector<QPointF> points, Colour colour);
  void plot_bars(const QString& name, std::vector<QPointF> points, double half_width, Colour fill);
  void draw_line(double x1, double y1, double x2, double y2);
  void draw_arrow(double x1, double y1, double x2, double y2);
  void draw_rectangle(double x1, double y1, double x2, double y2, Colour fill);
  void text_at_fraction(const QString& text, double x, double y);
  void text_at_point(const QString& text, double x, double y);
  // A note right-aligned just above the plot area's top right corner.
  void text_above_plot(const QString& text);
  void title(const QString& text);
  void axis_title(Side side, const QString& text);
  void legend(double x, double y, std::vector<std::pair<QString, Pen>> entries);

  // Zooming to dragged limits and back.
  void set_zoomable(bool on) { zoomable_ = on; }
  bool zoomable() const { return zoomable_; }
  void zoom_to(Scale s);
  void reset_zoom() { view_ = base_; }
  bool zoomed() const { return !(view_ == base_); }

  // Painting into `target` (device pixels of the painter).
  void paint(QPainter& p, const QRectF& target) const;
  // The plot area inside `target`, and the plot units at a point of it.
  QRectF plot_rect(const QRectF& target) const;
  QPointF to_plot(const QPointF& pixel, const QRectF& target) const;

 private:
  template <class T>
  T& add(T e) {
    list_.emplace_back(std::move(e));
    return std::get<T>(list_.back());
  }
  Axis& axis_at(int index) { return std::get<Axis>(list_.at(static_cast<std::size_t>(index))); }
  int add_axis(bool horizontal, double tick_step);

  QRectF place_;
  std::array<int, 3> codes_;
  std::vector<Element> list_;
  Pen pen_;
  Font font_;
  QRectF area_{0.1, 0.1, 0.8, 0.8};
  Scale base_, view_;
  QPointF intercept_{0.0, 0.0};
  bool zoomable_ = false;
};

}  // namespace kvq::chart
