#include "editor/printing.h"
#include "platform/path_text.h"

#include "editor/text_document.h"
#include "platform/file_services.h"
#include "platform/prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

// A line with its tabs expanded and without the blanks at its end: blanks
// hang past the margin rather than wrap, so a line padded with them is only
// as wide as its last character.
QString printed_line(std::string_view line, int tabSize) {
  const int tab = std::max(1, tabSize);
  QString out;
  for (const char c : line) {
    if (c == '\t') {
      out += QString(tab - out.size() % tab, QLatin1Char(' '));
    } else if (c != '\r') {
      out += QLatin1Char(c);
    }
  }
  while (!out.isEmpty() && out.back() == QLatin1Char(' ')) out.chop(1);
  return out;
}

// The line that gives the text its own width, as the printed layout
// measures it: the widest line once the few widest are set aside (one in
// twenty lines, at most two, or one in a hundred of a long text), so that a
// long line or two (a path, a command echoed) do not set the width of all
// the others. A table of rows sets it. The line and its advance.
std::pair<QString, qreal> own_width_line(std::string_view text, const QFont& font, int tabSize,
                                         QPaintDevice* device) {
  const QFontMetricsF fm(font, device);
  struct Line {
    qreal advance;
    std::size_t start, end;
  };
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const QString line = printed_line(text.substr(start, end - start), tabSize);
    if (!line.isEmpty()) lines.push_back({fm.horizontalAdvance(line), start, end});
    start = end + 1;
  }
  if (lines.empty()) return {QString(), 0.0};
  const std::size_t n = lines.size();
  const std::size_t aside = std::max(std::min<std::size_t>(2, n / 20), n / 100);
  const auto nth = lines.begin() + static_cast<std::ptrdiff_t>(aside);
  std::nth_element(lines.begin(), nth, lines.end(),
                   [](const Line& a, const Line& b) { return a.advance > b.advance; });
  return {printed_line(text.substr(nth->start, nth->end - nth->start), tabSize), nth->advance};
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
  const auto [line, advance] = own_width_line(doc.Text(), font, settings.tabSize, device);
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

void ProposePrintFile(QPrintDialog& dialog, const QString& path) {
  if (path.isEmpty()) return;
  // The dialog fills its file field each time it is shown, before the show
  // event: the name goes in after that.
  class Proposer : public QObject {
   public:
    Proposer(QPrintDialog& d, const QString& p) : QObject(&d), path_(p) { d.installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show) {
        if (auto* field = watched->findChild<QLineEdit*>(QStringLiteral("filename")))
          field->setText(path_);
      }
      return false;
    }

   private:
    QString path_;
  };
  new Proposer(dialog, QDir::toNativeSeparators(path));
}

bool PrintThroughWriter(QPrinter& printer, QWidget* owner, const std::function<void()>& print) {
  const QString target = printer.outputFileName();
  // No file, or none that could be there (its folder is missing): nothing
  // to write over; the printer says itself when it cannot start.
  if (target.isEmpty() || !kvq::platform::PathExists(QFileInfo(target).absolutePath())) {
    print();
    return true;
  }
  // The pages go to a scratch folder of the temporary folder first: $TMPDIR
  // when it is a folder whose name the printer can open (UTF-8), else /tmp,
  // as the C library takes it (Qt would take the root folder). One that
  // cannot be made is told with the system's reason and the folder.
  std::string folder = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
    struct stat st {};
    if (::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode) &&
        QFile::encodeName(kvq::platform::PathText(tmp)) == QByteArray(tmp))
      folder = tmp;
  }
  std::string made_folder = folder + "/kvq-print-XXXXXX";
  if (!::mkdtemp(made_folder.data())) {
    kvq::platform::ReportWriteError(owner, errno, folder);
    return false;
  }
  struct Scratch {
    std::string path;
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } scratch{made_folder};
  const QString pages = kvq::platform::PathText(made_folder + "/pages");
  printer.setOutputFileName(pages);
  print();
  printer.setOutputFileName(target);
  QFile made(pages);
  if (!made.open(QIODevice::ReadOnly)) return false;  // printing said why
  const QByteArray bytes = made.readAll();
  return kvq::platform::WriteWholeFile(
      owner, kvq::platform::PathBytes(target).toStdString(),
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
      "the printed pages");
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
