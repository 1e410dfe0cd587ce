// Printing an editor's text: the document's lines laid out page by page in a
// print font, wrapped at the print width, with the colours the view shows
// them in, inside margins counted from the paper's edge.
#pragma once

#include "editor/editor_api.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QTextLayout>

#include <functional>

class CZQTextDocument;
class QPaintDevice;
class QPainter;
class QPrintDialog;
class QPrinter;
class QWidget;

// How a text prints: paper and margins in twips, the font, the tab size and
// the colour of text that no format colours.  With carriage control (the
// listings of the phases), a line whose column 1 holds "1" begins a new
// page, and that "1" prints as a blank; the text itself keeps it.
struct ZQ_EDITOR_API CZQPrintSettings {
  QSize paper{12240, 15840};
  QMargins margins{720, 720, 720, 720};
  QFont font;
  int tabSize = 4;
  QColor textColour = Qt::black;
  bool carriageControl = false;
};

// The formats (colour, bold, italic) of the line that starts at a position,
// as the view shows it; offsets count from the line's start.
using ZQLineFormats = std::function<QList<QTextLayout::FormatRange>(long lineStart)>;

namespace zq {

// The text rectangle (paper less margins) in twips, and in a device's units:
// horizontal measures at its horizontal resolution, vertical ones at its
// vertical one.
ZQ_EDITOR_API QRect PrintRect(const CZQPrintSettings& settings);
ZQ_EDITOR_API QRect PrintArea(const CZQPrintSettings& settings, int dpiX, int dpiY);

// Lays out the text from first (up to last) into the rectangle, drawing it when
// asked; answers the first character that did not fit (with carriage control,
// or the start of a line that begins a new page). The rectangle's height
// becomes the height used.
ZQ_EDITOR_API long PrintInsideRect(const CZQTextDocument& doc, const ZQLineFormats& formats,
                                   const CZQPrintSettings& settings, QPainter* painter, QRect& rect,
                                   long first, long last, bool render);

// The print font, made smaller where the text's own width would wrap at the
// print width on the device (a listing's table rows then print whole), but
// not below minPoints. The own width is that of the widest line once the
// few widest (one in twenty lines, at most two, or one in a hundred of a
// long text) are set aside: those, and any line wider than what fits at
// minPoints, wrap.
ZQ_EDITOR_API QFont FitPrintFont(const CZQTextDocument& doc, const CZQPrintSettings& settings,
                                 QPaintDevice* device, qreal minPoints = 6.0);

// Page setup margins: twips to thousandths of an inch and back, each brought
// to a multiple of ten.
ZQ_EDITOR_API int TwipsToThousandths(int twips);
ZQ_EDITOR_API int ThousandthsToTwips(int thousandths);

// The application's printer: page setup configures it, printing and the
// print preview use it.
ZQ_EDITOR_API QPrinter& PageSetupPrinter();

// Makes a print dialog propose a file (the folder and name of the document
// printed) for printing to a file, instead of a name in the home folder.
// Nothing changes for an empty path.
ZQ_EDITOR_API void ProposePrintFile(QPrintDialog& dialog, const QString& path);

// Prints with `print` on the printer. Printing to a file goes through the
// writer of the user's files (platform::WriteWholeFile): the pages are made
// in a scratch file first, then written under the name chosen, which must
// not be a file an open window or its job holds, nor a write-protected one.
// False when nothing was written (said in a box).
ZQ_EDITOR_API bool PrintThroughWriter(QPrinter& printer, QWidget* owner,
                                      const std::function<void()>& print);

// Starts painting on a printer; when the printer cannot start, says so
// through the prompts service and answers false.
ZQ_EDITOR_API bool BeginPrinting(QPainter& painter, QPrinter& printer, QWidget* owner);

}  // namespace zq
