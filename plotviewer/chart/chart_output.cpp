/*
 * Puts a chart page into a PDF sheet, an SVG drawing, a raster picture or the clipboard. The three
 * kinds of file are first drawn into a byte array in memory, then handed to finish, the one step
 * here that touches the disk, so a failure while drawing leaves the user's file alone. The drawing
 * itself is done by ChartPage's const paint methods, which don't build the graphs: the page must
 * already be built, by its first painting or by ensure_built, or just its background comes out.
 */
#include "plotviewer/chart/chart_output.h"
#include "platform/path_text.h"

#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QBuffer>
#include <QFile>
#include <QSvgGenerator>

#include <cstring>

#include "common/files/user_file.h"
#include "platform/file_services.h"
#include "plotviewer/chart/chart_page.h"

namespace kvq::chart {

namespace {

// The page's shape, as large as fits into `room`, centred.
QRectF fitted(QSizeF shape, const QRectF& room) {
  // The tighter side decides: 800 x 600 into 3000 x 2000 grows by 3.33, not 3.75, and becomes
  // about 2667 x 2000.
  shape.scale(room.size(), Qt::KeepAspectRatio);
  return QRectF(room.center() - QPointF(shape.width() / 2, shape.height() / 2), shape);
}

// The drawing made in memory goes to the disk whole, through the writer of
// the user's files (a new file that replaces the old one when every write
// and the flush succeeded; never over a job's file, one open in a window of
// any of our programs, nor a write-protected one), or not at all.
bool finish(const ChartPage& page, const QByteArray& bytes, const QString& file, QString* error,
            const char* what, const common::FileStamp* read = nullptr,
            common::FileStamp* written = nullptr) {
  common::WriteRequest request;
  request.path = kvq::platform::PathBytes(file).toStdString();
  // This is a view and not a copy, so `bytes` has to stay unchanged until WriteUserFile returns.
  request.bytes = std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  request.what = what;
  request.replace = true;  // the save box asked
  // A stamp with an empty path stands for no earlier print, and is passed on as null.
  request.read = read && !read->path.empty() ? read : nullptr;
  request.claims = platform::CurrentFileClaims(request.path);
  const common::WriteOutcome out =
      common::WriteUserFile(request, platform::AskReplaceChanged(page.window()));
  if (out.written) {
    if (written) *written = out.stamp;
    return true;
  }
  if (error)
    *error = out.refused ? kvq::platform::PathText(QByteArray::fromStdString(out.message))
                         : QString::fromLocal8Bit(std::strerror(out.err));
  return false;
}

}  // namespace

bool print_to_pdf(const ChartPage& page, int graph, const QString& file, QString* error,
                  const common::FileStamp* read, common::FileStamp* written) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  {
    // The inner block ends the PDF writer before finish reads `bytes`, so the document is complete
    // by then.
    QPdfWriter pdf(&out);
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                  QPageLayout::Millimeter));
    pdf.setTitle(page.window()->windowTitle());
    pdf.setCreator(QStringLiteral("Kavro-QX Plots"));
    QPainter p(&pdf);
    const QRectF sheet(0, 0, pdf.width(), pdf.height());
    // An index outside the page's graphs prints the whole page, just as a negative one does.
    if (graph < 0 || graph >= page.graph_count()) {
      page.paint_page(p, fitted(QSizeF(page.size()), sheet));
    } else {
      const QRectF r = page.graph_rect(graph, QRectF(page.rect()));
      page.paint_graph(p, graph, fitted(r.size(), sheet));
    }
    // Ended by hand because the painter's destructor could not report a failure.
    if (!p.end()) {
      if (error) *error = QStringLiteral("The printer could not write the page.");
      return false;
    }
  }
  return finish(page, bytes, file, error, "the printed page", read, written);
}

bool save_svg(const ChartPage& page, const QString& file, QString* error) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  {
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(page.size());
    svg.setViewBox(QRect(QPoint(0, 0), page.size()));
    svg.setTitle(page.window()->windowTitle());
    QPainter p(&svg);
    page.paint_page(p, QRectF(page.rect()));
  }
  return finish(page, bytes, file, error, "the drawing");
}

bool save_picture(const ChartPage& page, QString& file, QString* error) {
  static const char* const kPictures[] = {"png", "jpg", "jpeg", "bmp"};
  // Lower case lets "Plot.PNG" match "png". A name such as "run.v2" has the suffix "v2", matches
  // nothing and becomes "run.v2.svg".
  const QString suffix = QFileInfo(file).suffix().toLower();
  for (const char* format : kPictures) {
    if (suffix != QLatin1String(format)) continue;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    if (!page.page_image().save(&out, format)) {
      if (error) *error = QStringLiteral("The picture could not be written.");
      return false;
    }
    return finish(page, bytes, file, error, "the picture");
  }
  if (suffix != QLatin1String("svg")) file += QStringLiteral(".svg");
  return save_svg(page, file, error);
}

void copy_to_clipboard(const ChartPage& page, int graph) {
  const QImage img = graph < 0 || graph >= page.graph_count() ? page.page_image() : page.graph_image(graph);
  QGuiApplication::clipboard()->setImage(img);
}

}  // namespace kvq::chart
