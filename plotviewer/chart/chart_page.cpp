/*
 * Holds a page's graphs, lays them out and turns mouse actions into selection and zoom. Painting
 * the widget first runs the builder if needed, then goes through paint_page, which the pictures
 * share; places are fractions, so graph_rect gives each graph its rectangle for a target of any
 * size. The mouse handlers use that same rectangle to find the graph under the pointer and to turn
 * pixels into plot units. A right-button drag lives in drag_graph_ from press to release, with -1
 * meaning none.
 */
#include "plotviewer/chart/chart_page.h"

#include <QMouseEvent>
#include <QPainter>

namespace kvq::chart {

ChartPage::ChartPage(QColor background, QWidget* parent) : QWidget(parent), background_(background) {
  // Qt then skips erasing the widget, which works because paint_page fills the whole target first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

ChartPage::~ChartPage() = default;

void ChartPage::ensure_built() {
  // The building_ flag stops a builder that leads back here from running itself again.
  if (built_ || building_) return;
  building_ = true;
  if (builder_) builder_(*this);
  building_ = false;
  built_ = true;
}

void ChartPage::rebuild() {
  // Ignored during a build, since clearing would destroy the graphs the builder is still filling.
  // At other times, references got from add_graph end here.
  if (building_) return;
  graphs_.clear();
  selected_ = 0;
  built_ = false;
  update();
}

Graph& ChartPage::add_graph(QRectF place, std::array<int, 3> codes) {
  graphs_.push_back(std::make_unique<Graph>(place, codes));
  // The graph is held by pointer, so this reference stays good when later additions make the
  // vector move.
  return *graphs_.back();
}

void ChartPage::select(int i) {
  if (i < 0 || i >= graph_count()) return;
  selected_ = i;
  update();
}

void ChartPage::set_show_selectors(bool on) {
  show_selectors_ = on;
  update();
}

void ChartPage::set_highlight_selected(bool on) {
  highlight_ = on;
  update();
}

void ChartPage::set_fill_page(bool on) {
  fill_page_ = on;
  update();
}

QRectF ChartPage::graph_rect(int i, const QRectF& t) const {
  if (fill_page_ && i == selected_) return t;
  // A place of left 0.5, top 0, width 0.5, height 1 in an 800 x 600 target gives x 400, y 0, 400 x
  // 600.
  const QRectF f = graph(i).place();
  return QRectF(t.left() + f.left() * t.width(), t.top() + f.top() * t.height(), f.width() * t.width(),
                f.height() * t.height());
}

void ChartPage::paint_page(QPainter& p, const QRectF& target) const {
  p.fillRect(target, background_);
  if (fill_page_ && selected_ < graph_count()) {
    graph(selected_).paint(p, target);
    return;
  }
  for (int i = 0; i < graph_count(); ++i) graph(i).paint(p, graph_rect(i, target));
}

void ChartPage::paint_graph(QPainter& p, int i, const QRectF& target) const {
  p.fillRect(target, background_);
  graph(i).paint(p, target);
}

QImage ChartPage::page_image() const {
  // An image of no size can't be painted on, hence at least one pixel each way.
  QImage img(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  paint_page(p, QRectF(QPointF(0, 0), QSizeF(img.size())));
  return img;
}

QImage ChartPage::graph_image(int i) const {
  const QRectF r = graph_rect(i, QRectF(rect()));
  QImage img(r.size().toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  paint_graph(p, i, QRectF(QPointF(0, 0), QSizeF(img.size())));
  return img;
}

void ChartPage::paintEvent(QPaintEvent*) {
  ensure_built();
  QPainter p(this);
  const QRectF all(rect());
  paint_page(p, all);
  // The selection marks are drawn here and not in paint_page, which keeps them out of prints and
  // pictures.
  if (selected_ < graph_count() && (show_selectors_ || highlight_)) {
    const QRectF r = graph_rect(selected_, all);
    if (highlight_) {
      p.setPen(QPen(QColor(255, 0, 0), 2));
      p.drawRect(r.adjusted(1, 1, -1, -1));
    }
    if (show_selectors_) {
      // Small black handles at the corners and the middles of the sides.
      const double s = 6;
      for (const QPointF c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(),
                              QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()),
                              QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y())})
        p.fillRect(QRectF(c - QPointF(s / 2, s / 2), QSizeF(s, s)), Qt::black);
    }
  }
  if (drag_graph_ >= 0) {
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawRect(QRectF(drag_from_, drag_to_).normalized());
  }
}

int ChartPage::graph_at(QPointF pos) const {
  const QRectF all(rect());
  // Searched backwards because later graphs are painted over earlier ones.
  for (int i = graph_count() - 1; i >= 0; --i)
    if (graph_rect(i, all).contains(pos) && (!fill_page_ || i == selected_)) return i;
  return -1;
}

void ChartPage::mousePressEvent(QMouseEvent* e) {
  if (gate_ && !gate_()) return;
  const int g = graph_at(e->position());
  if (g < 0) return;
  if (e->button() == Qt::LeftButton) select(g);
  if (e->button() == Qt::RightButton && graph(g).zoomable()) {
    drag_graph_ = g;
    drag_from_ = drag_to_ = e->position();
  }
}

void ChartPage::mouseMoveEvent(QMouseEvent* e) {
  if (drag_graph_ < 0) return;
  drag_to_ = e->position();
  update();
}

void ChartPage::mouseReleaseEvent(QMouseEvent* e) {
  if (drag_graph_ < 0 || e->button() != Qt::RightButton) return;
  const int g = drag_graph_;
  drag_graph_ = -1;
  const QRectF target = graph_rect(g, QRectF(rect()));
  Graph& gr = graph(g);
  // Both corners are converted before zoom_to, as to_plot depends on the scale that it replaces.
  const QPointF a = gr.to_plot(drag_from_, target), b = gr.to_plot(e->position(), target);
  const bool was = gr.zoomed();
  gr.zoom_to(Scale{a.x(), a.y(), b.x(), b.y()});
  update();
  // A plain right click on an unzoomed graph changes nothing and sends no signal.
  if (gr.zoomed() || was) emit zoomed(g);
}

void ChartPage::mouseDoubleClickEvent(QMouseEvent* e) {
  if (gate_ && !gate_()) return;
  const int g = graph_at(e->position());
  if (g < 0 || e->button() != Qt::RightButton || !graph(g).zoomable()) return;
  drag_graph_ = -1;
  graph(g).reset_zoom();
  update();
  emit zoomed(g);
}

}  // namespace kvq::chart
