#include "plotviewer/chart/chart_output.h"

#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "plotviewer/chart/chart_page.h"

namespace kvq::chart {

namespace {

// The page's shape, as large as fits into `room`, centred.
QRectF fitted(QSizeF shape, const QRectF& room) {
  shape.scale(room.size(), Qt::KeepAspectRatio);
  return QRectF(room.center() - QPointF(shape.width() / 2, shape.height() / 2), shape);
}

bool finish(QSaveFile& out, QString* error) {
  if (out.commit()) return true;
  if (error) *error = out.errorString();
  return false;
}

}  // namespace

bool print_to_pdf(const ChartPage& page, int graph, const QString& file, QString* error) {
  // A new file beside the old one, renamed over it when complete.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    if (error) *error = out.errorString();
    return false;
  }
  {
    QPdfWriter pdf(&out);
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                  QPageLayout::Millimeter));
    pdf.setTitle(page.window()->windowTitle());
    pdf.setCreator(QStringLiteral("Kavro-QX Plots"));
    QPainter p(&pdf);
    const QRectF sheet(0, 0, pdf.width(), pdf.height());
    if (graph < 0 || graph >= page.graph_count()) {
      page.paint_page(p, fitted(QSizeF(page.size()), sheet));
    } else {
      const QRectF r = page.graph_rect(graph, QRectF(page.rect()));
      page.paint_graph(p, graph, fitted(r.size(), sheet));
    }
    if (!p.end()) {
      out.cancelWriting();
      if (error) *error = QStringLiteral("The printer could not write the page.");
      return false;
    }
  }
  return finish(out, error);
}

bool save_svg(const ChartPage& page, const QString& file, QString* error) {
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    if (error) *error = out.errorString();
    return false;
  }
  {
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(page.size());
    svg.setViewBox(QRect(QPoint(0, 0), page.size()));
    svg.setTitle(page.window()->windowTitle());
    QPainter p(&svg);
    page.paint_page(p, QRectF(page.rect()));
  }
  return finish(out, error);
}

bool save_picture(const ChartPage& page, QString& file, QString* error) {
  static const char* const kPictures[] = {"png", "jpg", "jpeg", "bmp"};
  const QString suffix = QFileInfo(file).suffix().toLower();
  for (const char* format : kPictures) {
    if (suffix != QLatin1String(format)) continue;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
      if (error) *error = out.errorString();
      return false;
    }
    if (!page.page_image().save(&out, format)) {
      out.cancelWriting();
      if (error) *error = QStringLiteral("The picture could not be written.");
      return false;
    }
    return finish(out, error);
  }
  if (suffix != QLatin1String("svg")) file += QStringLiteral(".svg");
  return save_svg(page, file, error);
}

void copy_to_clipboard(const ChartPage& page, int graph) {
  const QImage img = graph < 0 || graph >= page.graph_count() ? page.page_image() : page.graph_image(graph);
  QGuiApplication::clipboard()->setImage(img);
}

}  // namespace kvq::chart
