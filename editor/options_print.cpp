// Options (font, tab size, switches, colours) and printing of the editor
// control.
#include "editor/dialogs.h"
#include "editor/edit_ctrl.h"
#include "editor/ids.h"
#include "platform/ini_file.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextLayout>

#include <cstdlib>

namespace {

constexpr const char* kSection = "ScriptEditor";

// One pointer for the whole process, so every control uses the same settings file. It is returned
// by reference so that SetProfile can assign to it. Nothing here deletes the file object: the host
// must keep it alive as long as it is set. With a null pointer SaveOptions does nothing and
// LoadOptions returns false.
kvq::platform::IniFile*& profile_slot() {
  static kvq::platform::IniFile* profile = nullptr;
  return profile;
}

unsigned long read_number(const std::string& s) { return std::strtoul(s.c_str(), nullptr, 0); }

}  // namespace

void CZQEditCtrl::SetProfile(kvq::platform::IniFile* profile) { profile_slot() = profile; }
kvq::platform::IniFile* CZQEditCtrl::GetProfile() { return profile_slot(); }

// ---------------------------------------------------------------- font and tabs

void CZQEditCtrl::SetTextFont(const char* face, int height) {
  m_bFormatting = true;
  // A null or empty face and a zero height select the defaults, which is how ResetOptions asks for
  // them.
  m_fontFace = face && *face ? QString::fromLatin1(face) : QStringLiteral("Courier New");
  m_nFontHeight = height ? height : -13;
  QFont f(m_fontFace);
  f.setStyleHint(QFont::TypeWriter);
  // QFont does not accept a pixel size of 0 or less, so the sign is dropped and 1 is the least.
  f.setPixelSize(std::max(1, std::abs(m_nFontHeight)));
  // The font takes bold and italic from category 0. Callers that change the colours therefore have
  // to fill m_colors before they call SetTextFont.
  f.setBold(m_colors[0].bold != 0);
  f.setItalic(m_colors[0].italic != 0);
  setFont(f);
  m_bFormatting = false;
  // The tab width depends on the font: apply the size again.
  const int size = m_nTabSize;
  // SetTabSize returns early when the size is unchanged; -1 makes it differ, so the tab stops are
  // computed anew. The saved size must lie in 0 to 20, since SetTabSize would turn another one
  // away and leave the -1 in place.
  m_nTabSize = -1;
  SetTabSize(size);
}

void CZQEditCtrl::SetTabSize(int size) {
  if (size < 0 || size > 20 || size == m_nTabSize) return;
  m_nTabSize = size;
  ApplyTabStops();
  RefreshCaretPos();
}

void CZQEditCtrl::ApplyTabStops() {
  const QFontMetricsF fm(font());
  // The width is kept in two units: pixels for the tab stops, twips in m_nTabWidth. With size 4
  // and an average character of 8 pixels it is 32 pixels, at 96 dpi 32 * 1440 / 96 = 480 twips.
  const qreal width = m_nTabSize * fm.averageCharWidth();
  const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  m_nTabWidth = static_cast<int>(width * 1440 / dpi);
  setTabStopDistance(width);
}

// ---------------------------------------------------------------- options

void CZQEditCtrl::ResetOptions() {
  m_bAutoIndent = m_bKeywordCase = m_bSyntaxColoring = 1;
  std::copy(std::begin(g_gDefColors), std::end(g_gDefColors), m_colors);
  // Set directly, because SetTextFont applies the size together with the new font.
  m_nTabSize = 4;
  SetTextFont(nullptr, 0);
  ApplyDefaultFormat();
}

// Writes the same keys and formats as zq::WriteOptions, so options saved by a control can be read
// by zq::ReadOptions and the other way round. A change to the format has to be made in both
// places.
void CZQEditCtrl::SaveOptions(const char* section) {
  kvq::platform::IniFile* ini = GetProfile();
  if (!ini) return;
  const std::string sec = section ? section : kSection;
  ini->writeString(sec, "", "1");
  ini->writeString(sec, "Font", m_fontFace.toStdString() + "," + std::to_string(m_nFontHeight));
  ini->writeInt(sec, "TabSize", m_nTabSize);
  ini->writeInt(sec, "Autoindent", m_bAutoIndent);
  ini->writeInt(sec, "KeywordCase", m_bKeywordCase);
  ini->writeInt(sec, "SyntaxColoring", m_bSyntaxColoring);
  for (int i = 0; i < kCategories; ++i) {
    ini->writeString(sec, "Color" + std::to_string(i),
                     QString::asprintf("0x%08x,%d,%d", m_colors[i].clr, m_colors[i].bold,
                                       m_colors[i].italic)
                         .toStdString());
  }
}

bool CZQEditCtrl::LoadOptions(const char* section) {
  kvq::platform::IniFile* ini = GetProfile();
  if (!ini) return false;
  const std::string sec = section ? section : kSection;
  if (ini->getString(sec, "") != "1") return false;
  // The size is held back until the font entry has been looked at, as that decides which path
  // applies it.
  const int tab = ini->getInt(sec, "TabSize", m_nTabSize);
  m_bAutoIndent = ini->getInt(sec, "Autoindent", m_bAutoIndent);
  m_bKeywordCase = ini->getInt(sec, "KeywordCase", m_bKeywordCase);
  m_bSyntaxColoring = ini->getInt(sec, "SyntaxColoring", m_bSyntaxColoring);
  // The colours come before the font, since SetTextFont reads the bold and italic flags of
  // category 0.
  for (int i = 0; i < kCategories; ++i) {
    const std::string v = ini->getString(sec, "Color" + std::to_string(i));
    const auto comma = v.find(',');
    if (comma == std::string::npos) continue;  // keeps the category as it is
    const std::string rest = v.substr(comma + 1);
    const auto comma2 = rest.find(',');
    m_colors[i].clr = static_cast<COLORREF>(read_number(v.substr(0, comma)));
    m_colors[i].bold = read_number(rest.substr(0, comma2)) != 0;
    m_colors[i].italic = comma2 == std::string::npos ? 0 : read_number(rest.substr(comma2 + 1)) != 0;
  }
  const std::string font = ini->getString(sec, "Font");
  const auto comma = font.find(',');
  if (comma != std::string::npos && comma >= 1) {
    // With a usable font entry the size only goes into the field, and SetTextFont applies both at
    // once. In the other branch SetTabSize makes the same range check itself, so a stored 30 is
    // ignored either way.
    if (tab >= 0 && tab <= 20) m_nTabSize = tab;  // another size leaves the one there
    SetTextFont(font.substr(0, comma).c_str(), std::atoi(font.c_str() + comma + 1));
  } else {
    SetTabSize(tab);
  }
  ApplyDefaultFormat();
  return true;
}

// The dialog works on copies of the options; they come back only after IDOK, so cancelling leaves
// the control unchanged.
bool CZQEditCtrl::SetOptions() {
  CZQEditorOptionsDlg dlg(this);
  dlg.m_bAutoIndent = m_bAutoIndent;
  dlg.m_bKeywordCase = m_bKeywordCase;
  dlg.m_bSyntaxColoring = m_bSyntaxColoring;
  dlg.m_nTabWidth = m_nTabSize;
  dlg.m_fontFace = m_fontFace;
  dlg.m_nFontHeight = m_nFontHeight;
  std::copy(std::begin(m_colors), std::end(m_colors), dlg.m_colors);
  if (DialogRunner()(dlg) != zq::IDOK) return false;
  m_bAutoIndent = dlg.m_bAutoIndent;
  m_bKeywordCase = dlg.m_bKeywordCase;
  m_bSyntaxColoring = dlg.m_bSyntaxColoring;
  // Stored without a range check, so the dialog must deliver 0 to 20 for SetTextFont to apply it.
  m_nTabSize = dlg.m_nTabWidth;
  std::copy(std::begin(dlg.m_colors), std::end(dlg.m_colors), m_colors);
  // The two painting calls must stay paired; the font change and the reformatting both happen
  // between them.
  DisablePainting();
  SetTextFont(dlg.m_fontFace.toLatin1().constData(), dlg.m_nFontHeight);
  FormatAll();
  EnablePainting();
  return true;
}

// ---------------------------------------------------------------- printing

namespace {

// A twip is 1/1440 inch: 720 twips at 600 dpi are 300 device units. The product is formed in 64
// bits, and the fraction is cut off.
int twips_to_device(int twips, int dpi) { return static_cast<int>(qint64(twips) * dpi / 1440); }

// Page setup and preview share this printer, so what is chosen in the one holds in the other. It
// is created on first use.
QPrinter& app_printer() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

}  // namespace

int CZQEditCtrl::TwipsToThousandths(int twips) {
  // The result is rounded to hundredths of an inch: 1000 twips give 694 and then 690, 100 twips
  // give 69 and then 70.
  int v = static_cast<int>(qint64(twips) * 1000 / 1440);
  const int rem = v % 10;
  return v - rem + (rem >= 5 ? 10 : 0);
}

int CZQEditCtrl::ThousandthsToTwips(int thousandths) {
  const int rem = thousandths % 10;
  const int v = thousandths - rem + (rem >= 5 ? 10 : 0);
  // The way back need not return the starting value: 1000 twips become 690 thousandths, and those
  // become 993 twips. A margin of 1800 twips is 1250 thousandths and survives unchanged.
  return static_cast<int>(qint64(v) * 1440 / 1000);
}

int CZQEditCtrl::GetPrintWidth() const {
  return m_sizePaper.width() - m_rectMargin.left() - m_rectMargin.right();
}

QRect CZQEditCtrl::GetPrintRect() const {
  // QRect counts its corner points as inside, hence the 1 taken off. Paper 12240 wide with margins
  // of 1440 has its right corner at 10799 and a width of 9360, the same as GetPrintWidth gives.
  return QRect(QPoint(m_rectMargin.left(), m_rectMargin.top()),
               QPoint(m_sizePaper.width() - m_rectMargin.right() - 1,
                      m_sizePaper.height() - m_rectMargin.bottom() - 1));
}

QRect CZQEditCtrl::GetPrintArea(int dpiX, int dpiY) const {
  // Margins count from the paper's edge (the printer prints the full page).
  const QRect tw = GetPrintRect();
  return QRect(twips_to_device(tw.left(), dpiX), twips_to_device(tw.top(), dpiY),
               twips_to_device(tw.width(), dpiX), twips_to_device(tw.height(), dpiY));
}

QRect CZQEditCtrl::GetPageRect() const { return QRect(QPoint(0, 0), m_sizePaper); }

void CZQEditCtrl::OnBeginPrinting(QPrinter* printer, CZQPrintInfo* info) {
  FinishLoading();
  // Entry n - 1 is the text offset where page n starts. Page 1 starts at 0, and further entries
  // are added as pages are measured or printed.
  m_aPageStart.assign(1, 0);
  m_nLastPagePrepared = 0;
  if (printer) {
    // The page size comes in points, 20 twips each: 612 by 792 points become 12240 by 15840, the
    // size also used when there is no printer.
    const QRectF paper = printer->pageLayout().fullRectPoints();
    m_sizePaper = QSize(qRound(paper.width() * 20), qRound(paper.height() * 20));
  } else {
    m_sizePaper = QSize(12240, 15840);
  }
  // The screen font's pixel height in points.
  const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  m_printFont = QFont(font().family());
  // A height of 13 pixels at 96 dpi gives 9.75 points, so the printed size does not depend on the
  // printer's resolution.
  m_printFont.setPointSizeF(std::abs(m_nFontHeight) * 72.0 / dpi);
  m_printFont.setBold(font().bold());
  m_printFont.setItalic(font().italic());
  if (info) info->m_pPrinter = printer;
}

void CZQEditCtrl::OnPrepareDC(QPainter* painter, CZQPrintInfo* info) {
  if (!info) return;
  m_nLastPagePrepared = std::max(m_nLastPagePrepared, info->m_nCurPage);
  // A page asked for out of turn has no known start, so the pages before it are measured first. If
  // the text ends before that page, printing stops.
  if (info->m_nCurPage > static_cast<int>(m_aPageStart.size())) {
    if (!PaginateTo(painter, info)) info->m_bContinuePrinting = false;
  }
}

bool CZQEditCtrl::PaginateTo(QPainter* painter, CZQPrintInfo* info) {
  const long len = GetTextLength();
  while (static_cast<int>(m_aPageStart.size()) < info->m_nCurPage) {
    // The list must not be empty here, so OnBeginPrinting has to run before the first page is
    // prepared; OnEndPrinting empties it.
    const long first = m_aPageStart.back();
    // Taken afresh for each page, because PrintInsideRect shortens the rectangle it is given.
    QRect r = GetPrintArea(painter->device()->logicalDpiX(), painter->device()->logicalDpiY());
    const long next = PrintInsideRect(painter, r, first, len, false);
    // The second test ends the loop when not even one line fits on the page; without it the same
    // offset would be added over and over.
    if (next >= len || next <= first) return false;
    m_aPageStart.push_back(next);
  }
  return true;
}

void CZQEditCtrl::OnPrint(QPainter* painter, CZQPrintInfo* info) {
  const int n = info->m_nCurPage;
  if (n < 1 || n > static_cast<int>(m_aPageStart.size())) return;
  const long len = GetTextLength();
  const long next = PrintPage(painter, m_aPageStart[n - 1], len);
  // Lowering the maximum to the current page is what ends the loop in PrintAll.
  if (next >= len) info->m_nMaxPage = n;
  // The next start is added only after the last known page, so printing an earlier page again
  // makes no duplicate entry.
  if (n == static_cast<int>(m_aPageStart.size()) && next < len) m_aPageStart.push_back(next);
}

void CZQEditCtrl::OnEndPrinting(QPainter*, CZQPrintInfo*) { m_aPageStart.clear(); }

long CZQEditCtrl::PrintPage(QPainter* painter, long first, long last) {
  QRect r = GetPrintArea(painter->device()->logicalDpiX(), painter->device()->logicalDpiY());
  return PrintInsideRect(painter, r, first, last, true);
}

// Lays out the text from first, paragraph by paragraph, and returns the offset of the first
// character that did not fit, or the text length at the end. The height of rect is cut to the part
// used. With render false it only measures, which is how PaginateTo finds the page starts.
long CZQEditCtrl::PrintInsideRect(QPainter* painter, QRect& rect, long first, long last,
                                  bool render) {
  FinishLoading();
  const long len = GetTextLength();
  last = std::min(last, len);
  QFont f = m_printFont;
  const QFontMetricsF fm(f, painter->device());
  const qreal lineHeight = fm.lineSpacing();
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // A tab size of 0 counts as one space here, so the distance stays above zero.
  option.setTabStopDistance(std::max(1, m_nTabSize) * fm.horizontalAdvance(QLatin1Char(' ')));
  qreal y = rect.top();
  long pos = first;
  if (render) painter->setFont(f);
  // The second condition lets an empty document through once, so that it takes up one line; the
  // break below then leaves the loop.
  while (pos < last || (pos == first && first == last && first == 0 && len == 0)) {
    const QTextBlock block = document()->findBlock(static_cast<int>(pos));
    const long blockStart = block.position();
    // QTextBlock counts the paragraph separator in its length, so it is taken off.
    const long blockLen = block.length() - 1;
    const long offset = pos - blockStart;
    // A page that starts inside a paragraph goes on from that point. Line starts in this string
    // are added to pos, so DisplayText has to return one character for each character of the text.
    const QString text = DisplayText(std::string_view(GetText()).substr(pos, blockLen - offset));
    QTextLayout layout(text, f, painter->device());
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, qreal>> lines;  // start in the block text, y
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
    // A paragraph at 10 with 5 characters is followed by one at 16. After the last paragraph pos
    // is one past the text length, which is why the result is limited below.
    pos = blockStart + blockLen + 1;  // past the line break
  }
  rect.setHeight(static_cast<int>(y - rect.top()));
  return std::min(pos, len);
}

int CZQEditCtrl::PrintAll(QPrinter& printer) {
  // GetPrintArea counts the margins from the paper's edge, so the painter's origin has to lie
  // there too; this is set before painting begins.
  printer.setFullPage(true);
  QPainter painter(&printer);
  CZQPrintInfo info;
  info.m_pPrinter = &printer;
  OnBeginPrinting(&printer, &info);
  int pages = 0;
  for (info.m_nCurPage = 1; info.m_nCurPage <= info.m_nMaxPage; ++info.m_nCurPage) {
    OnPrepareDC(&painter, &info);
    if (!info.m_bContinuePrinting) break;
    // The painter already starts on a first page. Asking for a new one only before later pages
    // avoids a blank sheet at the end.
    if (pages > 0) printer.newPage();
    OnPrint(&painter, &info);
    ++pages;
  }
  OnEndPrinting(&painter, &info);
  painter.end();
  return pages;
}

void CZQEditCtrl::OnFilePageSetup() {
  QPrinter& printer = app_printer();
  const QMarginsF inches(TwipsToThousandths(m_rectMargin.left()) / 1000.0,
                         TwipsToThousandths(m_rectMargin.top()) / 1000.0,
                         TwipsToThousandths(m_rectMargin.right()) / 1000.0,
                         TwipsToThousandths(m_rectMargin.bottom()) / 1000.0);
  printer.setPageMargins(inches, QPageLayout::Inch);
  QPageSetupDialog dlg(&printer, this);
  if (DialogRunner()(dlg) != QDialog::Accepted) return;
  const QMarginsF m = printer.pageLayout().margins(QPageLayout::Inch);
  // An inch value of 1.25 is rounded to 1250 thousandths and stored as 1800 twips.
  auto twips = [](qreal in) { return ThousandthsToTwips(static_cast<int>(std::lround(in * 1000))); };
  m_rectMargin = QMargins(twips(m.left()), twips(m.top()), twips(m.right()), twips(m.bottom()));
  g_rectPageMargin = m_rectMargin;
}

void CZQEditCtrl::OnFilePrintPreview() {
  QPrintPreviewDialog dlg(&app_printer(), this);
  // The preview may ask for the pages more than once; PrintAll begins with OnBeginPrinting, so
  // each run starts with a fresh page list.
  connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintAll(*p); });
  DialogRunner()(dlg);
}
