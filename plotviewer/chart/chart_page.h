// A page of graphs: a widget that holds graphs at fractions of its area,
// builds them once (at its first painting, or when asked), paints them, keeps
// a selected graph, and zooms a zoomable graph to a region dragged with the
// right mouse button (a right double-click goes back to its first scale).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "plotviewer/chart/chart.h"

namespace kvq::chart {

class ChartPage : public QWidget {
  Q_OBJECT

 public:
  explicit ChartPage(QColor background, QWidget* parent = nullptr);
  ~ChartPage() override;

  // The builder adds the page's graphs; it runs once.
  void set_builder(std::function<void(ChartPage&)> builder) { builder_ = std::move(builder); }
  void ensure_built();
  bool built() const { return built_; }
  // The page is built anew when next shown (what it shows has changed).
  void rebuild();

  Graph& add_graph(QRectF place, std::array<int, 3> codes);
  int graph_count() const { return static_cast<int>(graphs_.size()); }
  Graph& graph(int i) { return *graphs_.at(static_cast<std::size_t>(i)); }
  const Graph& graph(int i) const { return *graphs_.at(static_cast<std::size_t>(i)); }

  QColor background() const { return background_; }

  // Selection: the graph that copying, printing a graph and Fill Page act
  // on.  A left click selects the graph under the mouse.
  int selected() const { return selected_; }
  void select(int i);
  void set_show_selectors(bool on);
  void set_highlight_selected(bool on);
  bool show_selectors() const { return show_selectors_; }
  bool highlight_selected() const { return highlight_; }
  // The selected graph alone over the whole page, or back in its place.
  void set_fill_page(bool on);
  bool fill_page() const { return fill_page_; }

  // Whether mouse messages reach the graphs at all.
  void set_mouse_gate(std::function<bool()> gate) { gate_ = std::move(gate); }

  // Where graph i lies in a target rectangle of the page.
  QRectF graph_rect(int i, const QRectF& target) const;
  // Paints the page (or graph i alone, filling the target) into `target`.
  void paint_page(QPainter& p, const QRectF& target) const;
  void paint_graph(QPainter& p, int i, const QRectF& target) const;
  // The page or a graph as a picture of the page's size.
  QImage page_image() const;
  QImage graph_image(int i) const;

 signals:
  void zoomed(int graph);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  int graph_at(QPointF pos) const;

  QColor background_;
  std::function<void(ChartPage&)> builder_;
  std::function<bool()> gate_;
  std::vector<std::unique_ptr<Graph>> graphs_;
  bool built_ = false;
  bool building_ = false;
  int selected_ = 0;
  bool show_selectors_ = false;
  bool highlight_ = false;
  bool fill_page_ = false;
  // A right-button drag in progress: the graph and the two corners.
  int drag_graph_ = -1;
  QPointF drag_from_, drag_to_;
};

}  // namespace kvq::chart
