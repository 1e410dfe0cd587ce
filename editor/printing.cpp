#include "editor/printing.h"

#include "editor/text_document.h"
#include "platform/prompts.h"

#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace {

int twips_to_device(int twips, int dpi) { return static_cast<int>(qint64(twips) * dpi / 1440); }

// A line's formats for the part of it that starts at offset and has length
// characters.
QList<QTextLayout::FormatRange> part_of(const QList<QTextLayout::FormatRange>& line, long offset,
                                        long length) {
  QList<QTextLayout::FormatRange> out;
  for (QTextLayout::FormatRange r : line) {
    const long s = std::max<long>(r.start, offset);
    const long e = std::min<long>(r.start + r.length, offset + length);
    if (s >= e) continue;
    r.start = int(s - offset);
    r.length = int(e - s);
    out.append(r);
  }
  return out;
}

// The widest line of the text at the font, its tabs expanded, as the
// printed layout measures it; the line and its advance.
std::pair<QString, qreal> widest_line(std::string_view text, const QFont& font, int tabSize,
                                      QPaintDevice* device) {
  const QFontMetricsF fm(font, device);
  const int tab = std::max(1, tabSize);
  std::pair<QString, qreal> widest{QString(), 0.0};
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    QString line;
    for (std::size_t i = start; i < end; ++i) {
      const char c = text[i];
      if (c == '\t') {
        line += QString(tab - line.size() % tab, QLatin1Char(' '));
      } else if (c != '\r') {
        line += QLatin1Char(c);
      }
    }
    // Blanks at a line's end hang past the margin rather than wrap: a line
    // padded with them is only as wide as its last character.
    while (!line.isEmpty() && line.back() == QLatin1Char(' ')) line.chop(1);
    if (const qreal w = fm.horizontalAdvance(line); w > widest.second) widest = {line, w};
    start = end + 1;
  }
  return widest;
}

// Whether the line lays out on one printed line of the width.
bool fits_one_line(const QString& line, const QFont& font, QPaintDevice* device, int width) {
  QTextLayout layout(line, font, device);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine first = layout.createLine();
  if (first.isValid()) first.setLineWidth(width);
  const bool whole = !first.isValid() || first.textLength() >= line.size();
  layout.endLayout();
  return whole;
}

}  // namespace

namespace zq {

QFont FitPrintFont(const CZQTextDocument& doc, const CZQPrintSettings& settings, QPaintDevice* device,
                   qreal minPoints) {
  QFont font = settings.font;
  const qreal points = font.pointSizeF();
  if (!device || points <= minPoints) return font;
  const int width = PrintArea(settings, device->logicalDpiX(), device->logicalDpiY()).width();
  const auto [line, advance] = widest_line(doc.Text(), font, settings.tabSize, device);
  if (width <= 0 || advance <= 0.0 || fits_one_line(line, font, device, width)) return font;
  // The advance follows the size closely; small steps down take up what the
  // font's hinting leaves.
  qreal size = std::max(minPoints, points * width / advance);
  for (;;) {
    font.setPointSizeF(size);
    if (size <= minPoints || fits_one_line(line, font, device, width)) return font;
    size = std::max(minPoints, size * 0.98);
  }
}

QRect PrintRect(const CZQPrintSettings& s) {
  return QRect(QPoint(s.margins.left(), s.margins.top()),
               QPoint(s.paper.width() - s.margins.right() - 1, s.paper.height() - s.margins.bottom() - 1));
}

QRect PrintArea(const CZQPrintSettings& s, int dpiX, int dpiY) {
  // Margins count from the paper's edge (the printer prints the full page).
  const QRect tw = PrintRect(s);
  return QRect(twips_to_device(tw.left(), dpiX), twips_to_device(tw.top(), dpiY),
               twips_to_device(tw.width(), dpiX), twips_to_device(tw.height(), dpiY));
}

long PrintInsideRect(const CZQTextDocument& doc, const ZQLineFormats& formats,
                     const CZQPrintSettings& settings, QPainter* painter, QRect& rect, long first,
                     long last, bool render) {
  const std::string_view text = doc.Text();
  const long len = doc.Length();
  last = std::min(last, len);
  const QFont& f = settings.font;
  const QFontMetricsF fm(f, painter->device());
  const qreal lineHeight = fm.lineSpacing();
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTabStopDistance(std::max(1, settings.tabSize) * fm.horizontalAdvance(QLatin1Char(' ')));
  qreal y = rect.top();
  long pos = first;
  if (render) {
    painter->setFont(f);
    painter->setPen(settings.textColour);
  }
  while (pos < last || (pos == first && first == last && first == 0 && len == 0)) {
    const std::size_t lf = text.find('\n', std::size_t(pos));
    const long lineEnd = lf == std::string_view::npos ? len : long(lf);
    const long lineStart = pos == 0 ? 0 : long(text.rfind('\n', std::size_t(pos - 1)) + 1);
    // Carriage control: "1" in column 1 starts a page (the page on hand
    // ends here unless nothing is on it yet) and is not printed.
    const bool newPage = settings.carriageControl && pos == lineStart && pos < lineEnd && text[std::size_t(pos)] == '1';
    if (newPage && y > rect.top()) {
      rect.setHeight(static_cast<int>(y - rect.top()));
      return pos;
    }
    QString part = QString::fromLatin1(text.data() + pos, lineEnd - pos);
    if (newPage) part[0] = QLatin1Char(' ');
    part.replace(QLatin1Char('\r'), QLatin1Char(' '));  // a carriage return inside a line
    QTextLayout layout(part, f, painter->device());
    layout.setTextOption(option);
    if (formats) layout.setFormats(part_of(formats(lineStart), pos - lineStart, lineEnd - pos));
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(rect.width());
      if (y + lineHeight > rect.top() + rect.height() + 0.5) {
        layout.endLayout();
        rect.setHeight(static_cast<int>(y - rect.top()));
        return pos + line.textStart();
      }
      line.setPosition(QPointF(0, y - rect.top()));
      y += lineHeight;
    }
    layout.endLayout();
    if (render) layout.draw(painter, QPointF(rect.left(), rect.top()));
    if (len == 0) break;
    pos = lineEnd + 1;  // past the line break
  }
  rect.setHeight(static_cast<int>(y - rect.top()));
  return std::min(pos, len);
}

int TwipsToThousandths(int twips) {
  int v = static_cast<int>(qint64(twips) * 1000 / 1440);
  const int rem = v % 10;
  return v - rem + (rem >= 5 ? 10 : 0);
}

int ThousandthsToTwips(int thousandths) {
  const int rem = thousandths % 10;
  const int v = thousandths - rem + (rem >= 5 ? 10 : 0);
  return static_cast<int>(qint64(v) * 1440 / 1000);
}

QPrinter& PageSetupPrinter() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

bool BeginPrinting(QPainter& painter, QPrinter& printer, QWidget* owner) {
  if (painter.begin(&printer)) return true;
  const QString where = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
  kvq::platform::prompts().inform(owner, QStringLiteral("Print"),
                                  QStringLiteral("Printing could not start on %1: nothing was printed.")
                                      .arg(where.isEmpty() ? QStringLiteral("the printer") : where),
                                  kvq::platform::Icon::Warning);
  return false;
}

}  // namespace zq
