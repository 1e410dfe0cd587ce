// Options in the host's settings file, fonts, tab size, printing, page setup.
#include "editor_fixture.h"

#include "editor/script_views.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPaintEngine>
#include <QTemporaryDir>
#include <QTextItem>

#include <climits>
#include <map>
#include <tuple>

namespace {

// Checks the editor control's saved options, fonts, tab sizes and printing against temporary
// settings files, PDF printers, images and a paint device that records text. A ProfileFile hands
// the control class a settings file for as long as it lives, so it must exist before options are
// saved or a new view reads them. The print tests follow one sequence: set the text, call
// OnBeginPrinting, print from a start position, pass each returned position on to the next page,
// then call OnEndPrinting. PrintAll covers a whole job in one call, and its page count is compared
// with the PDF written.
struct ProfileFile {
  ProfileFile() : ini((dir.path() + "/KVQWin.ini").toStdString()) { CZQEditCtrl::SetProfile(&ini); }
  // The control class holds a plain pointer to ini, so it is cleared here, before the members are
  // destroyed.
  ~ProfileFile() { CZQEditCtrl::SetProfile(nullptr); }
  // Declared before ini because members are built in this order: the constructor needs dir's path
  // to make ini, and the folder is removed only after ini is gone.
  QTemporaryDir dir;
  kvq::platform::IniFile ini;
};

}  // namespace

TEST_F(EditorTest, WithoutSavedOptionsANewControlTakesTheDefaults) {
  ProfileFile profile;
  // A view of its own, made after the profile is set: the fixture's control already existed by
  // then and shows nothing about what a new one loads.
  CStdEdtEditView v;
  ASSERT_TRUE(v.OnCreate());
  CZQEditCtrl* c = v.GetEditCtrl();
  EXPECT_EQ(c->GetFontFace(), "Courier New");
  EXPECT_EQ(c->GetFontHeight(), -13);
  EXPECT_EQ(c->GetTabSize(), 4);
  EXPECT_TRUE(c->GetAutoindent());
  EXPECT_TRUE(c->GetChangeCase());
  EXPECT_TRUE(c->GetSyntaxColoring());
  for (int i = 0; i < CZQEditCtrl::kCategories; ++i) {
    COLORREF clr;
    int bold, italic;
    c->GetSymbolColor(i, clr, bold, italic);
    EXPECT_EQ((CZQEditCtrl::ZQSYMBOLCLR{clr, bold, italic}), CZQEditCtrl::g_gDefColors[i]) << i;
  }
  // The loop compares the control with the default table itself, so a wrong table would still
  // pass. These two entries pin it to fixed values.
  EXPECT_EQ(CZQEditCtrl::g_gDefColors[6].bold, 1);
  EXPECT_EQ(CZQEditCtrl::g_gDefColors[2].clr, ZQ_RGB(0, 128, 0));
}

TEST_F(EditorTest, SavedOptionsLoadBackAndColourEntriesParseTheirParts) {
  ProfileFile profile;
  ctrl->SetTextFont("Liberation Mono", -17);
  ctrl->SetTabSize(6);
  ctrl->SetAutoindent(false);
  ctrl->SetSymbolColor(3, ZQ_RGB(1, 2, 3), 1, 1);
  ctrl->SaveOptions();
  EXPECT_EQ(profile.ini.getString("ScriptEditor", ""), "1");
  EXPECT_EQ(profile.ini.getString("ScriptEditor", "Font"), "Liberation Mono,-17");
  // A COLORREF keeps red in its lowest byte, so red 1, green 2, blue 3 is written as 0x00030201,
  // followed by the bold and italic flags.
  EXPECT_EQ(profile.ini.getString("ScriptEditor", "Color3"), "0x00030201,1,1");
  // These entries are edited in the file after the save, so only a control that loads afterwards
  // can show them. 0xff in the low byte is pure red.
  profile.ini.writeString("ScriptEditor", "Color1", "0x000000ff,1,0");
  profile.ini.writeString("ScriptEditor", "Color2", "no comma");
  // 0xff00 is green 255. The 7 has to come back as bold 1, not 7, and the missing italic part as
  // 0.
  profile.ini.writeString("ScriptEditor", "Color4", "0xff00,7");  // no italic part
  CStdEdtEditView v;
  ASSERT_TRUE(v.OnCreate());
  CZQEditCtrl* c = v.GetEditCtrl();
  EXPECT_EQ(c->GetFontFace(), "Liberation Mono");
  EXPECT_EQ(c->GetFontHeight(), -17);
  EXPECT_EQ(c->GetTabSize(), 6);
  EXPECT_FALSE(c->GetAutoindent());
  COLORREF clr;
  int bold, italic;
  c->GetSymbolColor(1, clr, bold, italic);
  EXPECT_EQ(clr, ZQ_RGB(255, 0, 0));
  EXPECT_EQ(bold, 1);
  EXPECT_EQ(italic, 0);
  c->GetSymbolColor(2, clr, bold, italic);  // left as it was
  EXPECT_EQ(clr, CZQEditCtrl::g_gDefColors[2].clr);
  c->GetSymbolColor(3, clr, bold, italic);
  EXPECT_EQ((CZQEditCtrl::ZQSYMBOLCLR{clr, bold, italic}), (CZQEditCtrl::ZQSYMBOLCLR{ZQ_RGB(1, 2, 3), 1, 1}));
  c->GetSymbolColor(4, clr, bold, italic);
  EXPECT_EQ(clr, ZQ_RGB(0, 255, 0));
  EXPECT_EQ(bold, 1);
  EXPECT_EQ(italic, 0);
}

// The two settings load independently: an entry that cannot be split into face and height leaves
// the font alone, yet the load still succeeds and goes on to the tab size.
TEST_F(EditorTest, AFontEntryWithoutCommaKeepsTheFontAndAppliesTheTabSize) {
  ProfileFile profile;
  profile.ini.writeString("ScriptEditor", "", "1");
  profile.ini.writeString("ScriptEditor", "Font", "Liberation Mono");
  profile.ini.writeInt("ScriptEditor", "TabSize", 9);
  ASSERT_TRUE(ctrl->LoadOptions());
  EXPECT_EQ(ctrl->GetFontFace(), "Courier New");
  EXPECT_EQ(ctrl->GetTabSize(), 9);
}

// 99 is out of range, so the new control keeps its default of 4, and saving then replaces the 99
// in the file. Both a usable and an unusable font entry are tried, since the tab size must be
// checked whichever way the font turns out.
TEST_F(EditorTest, ASavedTabSizeOutsideZeroToTwentyLoadsAsTheSizeThereWithOrWithoutAFont) {
  for (const char* font : {"Liberation Mono,-15", "no comma"}) {
    // Made anew in each round, so that the "4" saved in the first round cannot satisfy the second.
    ProfileFile profile;
    profile.ini.writeString("ScriptEditor", "", "1");
    profile.ini.writeString("ScriptEditor", "Font", font);
    profile.ini.writeInt("ScriptEditor", "TabSize", 99);
    CStdEdtEditView v;
    ASSERT_TRUE(v.OnCreate());
    CZQEditCtrl* c = v.GetEditCtrl();
    EXPECT_EQ(c->GetTabSize(), 4) << font;
    c->SaveOptions();
    EXPECT_EQ(profile.ini.getString("ScriptEditor", "TabSize"), "4") << font;
  }
}

// Both ends of the range count as valid sizes: 21 and -1 leave the 5 in place, while 0 is
// accepted.
TEST_F(EditorTest, TabSizesOutsideZeroToTwentyAreIgnored) {
  ctrl->SetTabSize(5);
  ctrl->SetTabSize(21);
  ctrl->SetTabSize(-1);
  EXPECT_EQ(ctrl->GetTabSize(), 5);
  ctrl->SetTabSize(0);
  EXPECT_EQ(ctrl->GetTabSize(), 0);
}

TEST_F(EditorTest, ChangingTheFontKeepsTheDefaultColourAndBold) {
  ctrl->SetSymbolColor(0, ZQ_RGB(0, 0, 200), 1, 0);
  // Brings the new colour and bold of category 0 into the control's own palette and font, the
  // state that the font change below has to preserve.
  ctrl->FormatAll();
  ctrl->SetTextFont("Liberation Mono", -20);
  EXPECT_EQ(ctrl->font().family(), "Liberation Mono");
  // A negative height is a size in pixels, so -20 gives a pixel size of 20.
  EXPECT_EQ(ctrl->font().pixelSize(), 20);
  EXPECT_TRUE(ctrl->font().bold());
  EXPECT_EQ(ctrl->palette().color(QPalette::Text), QColor(0, 0, 200));
}

TEST_F(EditorTest, OptionsCommandStoresTheDialogValuesAndSavesThem) {
  ProfileFile profile;
  // The handler plays the user: it works the dialog's controls, and the value it returns counts as
  // the button that closed the dialog.
  OnDialog([](QDialog& d) {
    auto& dlg = dynamic_cast<CZQEditorOptionsDlg&>(d);
    dlg.InitDialog();
    zq::Control<QSpinBox>(dlg, zq::IDC_TABWIDTH)->setValue(8);
    zq::Control<QCheckBox>(dlg, zq::IDC_AUTOINDENT)->setChecked(false);
    dlg.SelectCategory(2);
    dlg.ChooseColor(13);  // red
    EXPECT_TRUE(dlg.TryAccept());
    return int(zq::IDOK);
  });
  ASSERT_TRUE(ctrl->OnCmdMsg(zq::ID_EDIT_OPTIONS));
  EXPECT_EQ(ctrl->GetTabSize(), 8);
  EXPECT_FALSE(ctrl->GetAutoindent());
  EXPECT_EQ(profile.ini.getString("ScriptEditor", "TabSize"), "8");
  // Category 2 is green by default, so red here can only come from the dialog. Red 255 sits in the
  // low byte, and bold and italic stay 0.
  EXPECT_EQ(profile.ini.getString("ScriptEditor", "Color2"), "0x000000ff,0,0");
  // Cancel changes nothing.
  OnDialog([](QDialog&) { return int(zq::IDCANCEL); });
  EXPECT_FALSE(ctrl->SetOptions());
  EXPECT_EQ(ctrl->GetTabSize(), 8);
}

// A twip is 1/1440 inch, so 750 thousandths are 750 * 1440 / 1000 = 1080 twips. Thousandths are
// rounded to tens, which means a margin that is not a multiple of ten does not survive a round
// trip exactly.
TEST_F(EditorTest, PageSetupMarginsConvertThroughThousandthsOfAnInch) {
  EXPECT_EQ(CZQEditCtrl::ThousandthsToTwips(750), 1080);
  EXPECT_EQ(CZQEditCtrl::TwipsToThousandths(1080), 750);
  EXPECT_EQ(CZQEditCtrl::TwipsToThousandths(720), 500);
  EXPECT_EQ(CZQEditCtrl::TwipsToThousandths(1000), 690);  // 694 rounds down to 690
  EXPECT_EQ(CZQEditCtrl::TwipsToThousandths(1004), 700);  // 697 rounds up to 700
  // 1004 thousandths would be 1445 twips if converted directly. The result 1440 shows that the
  // value is first rounded to 1000.
  EXPECT_EQ(CZQEditCtrl::ThousandthsToTwips(1004), 1440);
  EXPECT_EQ(CZQEditCtrl::g_rectPageMargin, QMargins(720, 720, 720, 720));
}

namespace {
// Counts the page objects by searching the raw bytes of the file, which works because Qt writes
// these dictionaries uncompressed. A file that cannot be opened gives -1, which no expected page
// count can equal.
int pdf_pages(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray pdf = f.readAll();
  int n = 0;
  for (qsizetype i = pdf.indexOf("/Type /Page"); i >= 0; i = pdf.indexOf("/Type /Page", i + 1)) {
    // The search text is also the beginning of "/Type /Pages", the node that groups the pages.
    // Comparing one character more leaves that node out of the count.
    if (pdf.mid(i, 12) != "/Type /Pages") ++n;
  }
  return n;
}
}  // namespace

TEST_F(EditorTest, ATextOfThreePagesPrintsThreePagesToPdf) {
  QTemporaryDir dir;
  // Lines per page from the page geometry: 11 inches less two half-inch
  // margins, at the font's line spacing at the printer's resolution.
  QPrinter probe(QPrinter::HighResolution);
  probe.setOutputFormat(QPrinter::PdfFormat);
  probe.setOutputFileName(dir.path() + "/probe.pdf");
  probe.setPageSize(QPageSize(QPageSize::Letter));
  ctrl->SetText("x");
  ctrl->OnBeginPrinting(&probe, nullptr);
  QFont f(ctrl->font().family());
  // The control's font is 13 pixels high on screen. Turned into points it keeps its physical size
  // on paper: at 96 dots per inch, 13 * 72 / 96 = 9.75 points.
  f.setPointSizeF(13 * 72.0 / ctrl->logicalDpiY());
  const QFontMetricsF fm(f, &probe);
  // Paper height less both margins is 14400 twips, or ten inches; at 1200 dots per inch that is
  // 12000 dots.
  const int printable = int(qint64(15840 - 1440) * probe.logicalDpiY() / 1440);
  const int perPage = int(printable / fm.lineSpacing());
  ASSERT_GT(perPage, 10);
  ctrl->OnEndPrinting(nullptr, nullptr);

  std::string text;
  // With "last" this makes 2 * perPage + 4 lines: two full pages and four lines on a third.
  for (int i = 0; i < 2 * perPage + 3; ++i) text += "line " + std::to_string(i) + "\n";
  text += "last";
  ctrl->SetText(text);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.path() + "/three.pdf");
  printer.setPageSize(QPageSize(QPageSize::Letter));
  EXPECT_EQ(ctrl->PrintAll(printer), 3);
  EXPECT_EQ(ctrl->LastPagePrepared(), 3);  // page 4 is never asked for
  EXPECT_EQ(pdf_pages(dir.path() + "/three.pdf"), 3);
  // Letter paper in twips: 8.5 * 1440 = 12240 by 11 * 1440 = 15840.
  EXPECT_EQ(ctrl->GetPaperSize(), QSize(12240, 15840));

  // One line fewer than two pages prints two.
  text.clear();
  // The final newline leaves an empty line after it, so even counting that one there are exactly 2
  // * perPage lines.
  for (int i = 0; i < 2 * perPage - 1; ++i) text += "line\n";
  ctrl->SetText(text);
  printer.setOutputFileName(dir.path() + "/two.pdf");
  EXPECT_EQ(ctrl->PrintAll(printer), 2);
  EXPECT_EQ(pdf_pages(dir.path() + "/two.pdf"), 2);
}

// A listing's table rows wider than the page print whole, each on one line,
// in a smaller size; a line too wide even at 6 points wraps.  A line padded
// with blanks to the same width (a listing's title lines) does not hide them.
TEST_F(EditorTest, LinesWiderThanThePagePrintWholeInASmallerSize) {
  QTemporaryDir dir;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.path() + "/rows.pdf");
  printer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter;
  ASSERT_TRUE(painter.begin(&printer));
  struct Case {
    int columns;
    bool whole;
    bool padded_first = false;
  };
  for (const Case c : {Case{120, true}, Case{120, true, true}, Case{400, false}}) {
    std::string row;
    // Each piece is 8 characters, so 120 columns take 15 pieces and 400 take 50.
    for (int k = 0; static_cast<int>(row.size()) < c.columns; ++k) row += "  " + std::to_string(k % 10) + ".1234";
    row.resize(static_cast<std::size_t>(c.columns));
    std::string text = c.padded_first ? (std::string("TITLE") + std::string(c.columns - 5, ' ') + "\n") : "";
    for (int i = 0; i < 5; ++i) text += row + "\n";
    ctrl->SetText(text);
    ctrl->OnBeginPrinting(&printer, nullptr);
    const QFont font = ctrl->PrintSettings().font;
    // Not const, because PrintInsideRect changes the rectangle: afterwards its height is the
    // height actually printed, which the checks below use to count lines.
    QRect r = ctrl->GetPrintArea(printer.logicalDpiX(), printer.logicalDpiY());
    EXPECT_EQ(ctrl->PrintInsideRect(&painter, r, 0, ctrl->GetTextLength(), false), ctrl->GetTextLength());
    // The height if each row takes one line. A greater height therefore means that some row
    // wrapped.
    const int all_lines = static_cast<int>((c.padded_first ? 6 : 5) * QFontMetricsF(font, &printer).lineSpacing());
    EXPECT_LT(font.pointSizeF(), 13 * 72.0 / ctrl->logicalDpiY()) << c.columns;
    if (c.whole) {
      // Above the 6 point floor, so the size was chosen to fit the rows rather than stopped at the
      // limit.
      EXPECT_GT(font.pointSizeF(), 6.0);
      EXPECT_EQ(r.height(), all_lines);
    } else {
      EXPECT_DOUBLE_EQ(font.pointSizeF(), 6.0);
      EXPECT_GT(r.height(), all_lines);
    }
    ctrl->OnEndPrinting(nullptr, nullptr);
  }
  painter.end();
}

// One long line (a path, a command echoed) does not set the size of a whole
// listing: the listing prints at the size that fits its own rows, on as
// many pages as without that line, and the long line wraps.
TEST_F(EditorTest, OneLongLineWrapsAndLeavesTheListingsSize) {
  QTemporaryDir dir;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  std::string row;
  for (int k = 0; row.size() < 81; ++k) row += "  " + std::to_string(k % 10) + ".1234";
  row.resize(81);
  std::string rows;
  for (int i = 0; i < 300; ++i) rows += row + "\n";
  const std::string long_line = std::string(150, 'P');
  // A row takes 82 characters with its newline, so 40 * 82 = 3280 is the start of row 41 and the
  // long line goes in between two whole rows.
  const std::string with_long = rows.substr(0, 40 * 82) + long_line + "\n" + rows.substr(40 * 82);
  struct Printed {
    qreal points;
    int pages;
  };
  const auto print = [&](const std::string& text, const QString& name) {
    ctrl->SetText(text);
    printer.setOutputFileName(dir.path() + "/" + name);
    const int pages = ctrl->PrintAll(printer);
    // The print font is read between OnBeginPrinting and OnEndPrinting, so printing is begun once
    // more after PrintAll just to look at the size chosen for this text.
    ctrl->OnBeginPrinting(&printer, nullptr);
    const qreal points = ctrl->PrintSettings().font.pointSizeF();
    ctrl->OnEndPrinting(nullptr, nullptr);
    return Printed{points, pages};
  };
  const Printed plain = print(rows, "rows.pdf");
  const Printed with = print(with_long, "long.pdf");
  EXPECT_GT(plain.points, 6.0);
  EXPECT_DOUBLE_EQ(with.points, plain.points);
  // The wrapped line adds two lines to the listing, which can push the end onto one more page at
  // most.
  EXPECT_LE(with.pages, plain.pages + 1);
  // The rows print one line each, the long line on two.
  QPainter painter;
  ASSERT_TRUE(painter.begin(&printer));
  ctrl->OnBeginPrinting(&printer, nullptr);
  const qreal spacing = QFontMetricsF(ctrl->PrintSettings().font, &printer).lineSpacing();
  const long at = 40 * 82;
  // The first range is row 1 and the second the 150 character line. The L suffixes matter: both
  // tuples must have the same type to stand in one braced list.
  for (const auto& [first, last, lines] : {std::tuple{0L, 81L, 1}, std::tuple{at, at + 150, 2}}) {
    QRect r = ctrl->GetPrintArea(printer.logicalDpiX(), printer.logicalDpiY());
    EXPECT_EQ(ctrl->PrintInsideRect(&painter, r, first, last, false), last + 1);  // past the line end
    EXPECT_EQ(r.height(), static_cast<int>(lines * spacing)) << first;
  }
  ctrl->OnEndPrinting(&painter, nullptr);
  painter.end();
}

TEST_F(EditorTest, ThePrintAreaScalesEachDirectionByItsOwnResolution) {
  ctrl->SetPaperSize(QSize(12240, 15840));          // 8.5 x 11 inches
  // QMargins takes left, top, right, bottom.
  ctrl->SetMargins(QMargins(1440, 720, 360, 2880));  // 1, 0.5, 0.25 and 2 inches
  // 7.25 inches wide from 1 inch, 8.5 inches high from 0.5 inch.
  EXPECT_EQ(ctrl->GetPrintArea(600, 300), QRect(600, 150, 4350, 2550));
  // The same paper with the resolutions swapped: the width is (12240 - 1440 - 360) * 300 / 1440 =
  // 2175 and the height (15840 - 720 - 2880) * 600 / 1440 = 5100. Mixing up the two directions
  // would fail here.
  EXPECT_EQ(ctrl->GetPrintArea(300, 600), QRect(300, 300, 2175, 5100));
  // At 1440 dots per inch a dot is a twip, so the area equals the paper less its margins.
  EXPECT_EQ(ctrl->GetPrintArea(1440, 1440), QRect(1440, 720, 10440, 12240));
}

TEST_F(EditorTest, PagesBreakWhereTheyPrintOnADeviceWithUnequalResolutions) {
  // 200 dots per inch across, 100 down.
  QImage page(1700, 1100, QImage::Format_RGB32);
  // QImage stores its resolution in dots per metre; an inch is 0.0254 metre, so 200 per inch
  // becomes 7874.
  page.setDotsPerMeterX(qRound(200 / 0.0254));
  page.setDotsPerMeterY(qRound(100 / 0.0254));
  ASSERT_EQ(page.logicalDpiX(), 200);
  ASSERT_EQ(page.logicalDpiY(), 100);
  QPainter painter(&page);
  CZQPrintInfo info;
  ctrl->SetText("x");
  ctrl->OnBeginPrinting(nullptr, &info);
  const QRect area = ctrl->GetPrintArea(200, 100);
  ASSERT_EQ(area, QRect(100, 50, 1500, 1000));  // half-inch margins

  // Lines that fit the width but not half of it.
  QFont f(ctrl->font().family());
  f.setPointSizeF(13 * 72.0 / ctrl->logicalDpiY());
  const QFontMetricsF fm(f, &page);
  std::string line;
  while (fm.horizontalAdvance(QString::fromStdString(line)) < 0.6 * area.width()) line += "word ";
  // The lines fill between 60 and 95 percent of the width, so each prints on one line. If the page
  // breaks were measured with the vertical resolution, the width would seem half as large, the
  // lines would wrap and the breaks would move.
  ASSERT_LT(fm.horizontalAdvance(QString::fromStdString(line)), 0.95 * area.width());
  const int lines = 150;
  std::string text;
  for (int i = 0; i < lines; ++i) text += line + "\n";
  ctrl->SetText(text);
  const long len = ctrl->GetTextLength();
  const int perPage = int(area.height() / fm.lineSpacing());
  ASSERT_LT(perPage, lines);

  // Printing begins again because the page starts have to be worked out for the long text, not for
  // the "x" used to get the area.
  ctrl->OnBeginPrinting(nullptr, &info);
  long start = 0;
  int pages = 0;
  // The limit of 20 ends the loop even if printing stops advancing; the page count below then
  // fails instead of the test hanging.
  for (info.m_nCurPage = 1; info.m_nCurPage < 20; ++info.m_nCurPage) {
    ctrl->OnPrepareDC(&painter, &info);
    if (!info.m_bContinuePrinting) break;
    // The page starts where the page before it stopped printing.
    ASSERT_EQ(ctrl->GetPageStarts()[std::size_t(info.m_nCurPage - 1)], start) << info.m_nCurPage;
    start = ctrl->PrintPage(&painter, start, len);
    ++pages;
    if (start >= len) break;
  }
  // Division rounded up: with 60 lines to a page, 150 lines would give (150 + 59) / 60 = 3 pages.
  EXPECT_EQ(pages, (lines + perPage - 1) / perPage);
  ctrl->OnEndPrinting(&painter, &info);
}

TEST_F(EditorTest, PrintingGoesToThePageSetupPrinterWithItsPaper) {
  QTemporaryDir dir;
  // A reference to the shared page setup printer, not a copy. What is set here is what the print
  // commands use, and it outlasts the test unless it is put back at the end.
  QPrinter& printer = zq::PageSetupPrinter();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.path() + "/direct.pdf");
  printer.setPageSize(QPageSize(QPageSize::A5));
  ctrl->SetText("one line");
  ASSERT_TRUE(view->OnCmdMsg(zq::ID_FILE_PRINT_DIRECT));
  EXPECT_EQ(pdf_pages(dir.path() + "/direct.pdf"), 1);
  // The paper in twips (20 to a point), not the letter size of a fresh printer.
  EXPECT_EQ(ctrl->GetPaperSize(), QPageSize(QPageSize::A5).sizePoints() * 20);

  // Print asks with the same printer.
  printer.setOutputFileName(dir.path() + "/asked.pdf");
  QPrinter* asked = nullptr;
  // Keeps the address of the dialog's printer, so the check below can tell the shared printer
  // itself from a copy with the same settings.
  OnDialog([&](QDialog& d) {
    asked = dynamic_cast<QPrintDialog&>(d).printer();
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(view->OnCmdMsg(zq::ID_FILE_PRINT));
  EXPECT_EQ(asked, &printer);
  EXPECT_EQ(pdf_pages(dir.path() + "/asked.pdf"), 1);
  // No message so far, so the single one counted below must come from the print that fails.
  EXPECT_TRUE(prompts.messages().empty());

  // A printer that cannot start says so and prints nothing.
  printer.setOutputFileName(dir.path() + "/no such folder/x.pdf");
  // The command still counts as handled when printing fails; the failure shows only in the
  // message.
  ASSERT_TRUE(view->OnCmdMsg(zq::ID_FILE_PRINT_DIRECT));
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].title, "Print");
  EXPECT_TRUE(prompts.messages()[0].text.startsWith("Printing could not start")) << prompts.messages()[0].text.toStdString();
  EXPECT_FALSE(QFile::exists(dir.path() + "/no such folder/x.pdf"));
  // Clears the file name and restores Letter, since later tests get the same printer.
  printer.setOutputFileName(QString());
  printer.setPageSize(QPageSize(QPageSize::Letter));
}

TEST_F(EditorTest, PrintedTextKeepsItsColoursAndStyles) {
  CZQVBScriptEditView script;
  ASSERT_TRUE(script.OnCreate());
  CZQEditCtrl* c = script.GetEditCtrl();
  c->SetSymbolColor(0, ZQ_RGB(220, 0, 0), 0, 0);  // the default category red
  c->FormatAll();
  c->SetText("Dim xxxxxxxx");                    // a keyword, blue, then default text
  QImage page(850, 1100, QImage::Format_RGB32);  // 100 dots per inch
  page.setDotsPerMeterX(qRound(100 / 0.0254));
  page.setDotsPerMeterY(qRound(100 / 0.0254));
  // A new QImage has undefined pixels, and leftover ones could be counted as red or blue.
  page.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&page);
    CZQPrintInfo info;
    c->OnBeginPrinting(nullptr, &info);
    c->PrintPage(&painter, 0, c->GetTextLength());
    c->OnEndPrinting(&painter, &info);
  }
  int red = 0, blue = 0;
  // The top two inches are enough: the text starts below a half-inch margin, at about row 50.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 850; ++x) {
      const QColor px = page.pixelColor(x, y);
      // The thresholds accept clearly red pixels and pass over the pale edges that smoothing
      // leaves around the letters.
      if (px.red() > 150 && px.green() < 100 && px.blue() < 100) ++red;
      if (px.blue() > 150 && px.red() < 100 && px.green() < 100) ++blue;
    }
  }
  EXPECT_GT(red, 10);
  EXPECT_GT(blue, 10);
}

namespace {

// A page that keeps the text drawn on it: each printed line's text, in the
// order of the lines (pieces drawn at one height join into one line).
class TextPage : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine_; }
  QStringList Lines() const {
    QStringList out;
    // The map is ordered by height on the page, so the lines come out from top to bottom whatever
    // order they were drawn in.
    for (const auto& [y, text] : engine_.lines) out << text;
    return out;
  }

 protected:
  // QPainter and the font metrics ask the device for its size and resolution here. The values must
  // agree with each other: 8.5 inches are 2550 dots at 300 per inch, or 216 mm.
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return 2550;  // Letter at 300 dots per inch
      case PdmHeight: return 3300;
      case PdmWidthMM: return 216;
      case PdmHeightMM: return 279;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 300;
      case PdmDepth: return 32;
      case PdmNumColors: return INT_MAX;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  struct Engine : QPaintEngine {
    // Claiming all features makes QPainter hand its drawing over as it is, instead of emulating
    // what an engine lacks.
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Text is filed under its rounded baseline, so pieces of one line in different formats are
    // joined in the order drawn.
    void drawTextItem(const QPointF& p, const QTextItem& item) override { lines[qRound(p.y())] += item.text(); }
    Type type() const override { return User; }
    std::map<int, QString> lines;
  };
  // Mutable because paintEngine() is const but must return a pointer through which the engine can
  // be changed.
  mutable Engine engine_;
};

}  // namespace

// A listing's "1" in column 1 starts a new page in print, and prints as a
// blank; without carriage control it is a character like any other.  The
// text keeps it either way.
TEST_F(EditorTest, CarriageControlStartsAPageAtTheOneInColumnOne) {
  const std::string text =
      "1  PHASE 1\n   first page\n   10 ITEMS\n1  PHASE 1 (CONT.)\n   second page\n1\n   third page\n";
  ctrl->SetText(text);
  struct Case {
    bool carriage;
    std::vector<QStringList> pages;
  };
  const Case cases[] = {
      {true,
       {{"   PHASE 1", "   first page", "   10 ITEMS"}, {"   PHASE 1 (CONT.)", "   second page"}, {" ", "   third page"}}},
      {false,
       {{"1  PHASE 1", "   first page", "   10 ITEMS", "1  PHASE 1 (CONT.)", "   second page", "1", "   third page"}}},
  };
  for (const Case& c : cases) {
    ctrl->SetCarriageControl(c.carriage);
    // Page breaks depend on carriage control, so the setting is made before printing begins.
    ctrl->OnBeginPrinting(nullptr, nullptr);
    const long len = ctrl->GetTextLength();
    std::vector<QStringList> pages;
    // Stops after ten pages if the position does not advance, and the count check then reports it.
    for (long start = 0; start < len && pages.size() < 10;) {
      TextPage page;
      QPainter painter(&page);
      start = ctrl->PrintPage(&painter, start, len);
      painter.end();
      pages.push_back(page.Lines());
    }
    ctrl->OnEndPrinting(nullptr, nullptr);
    // An assertion that ends the test, because the loop below indexes the expected pages by the
    // number actually printed.
    ASSERT_EQ(pages.size(), c.pages.size()) << c.carriage;
    for (std::size_t k = 0; k < pages.size(); ++k)
      EXPECT_EQ(pages[k].join('|').toStdString(), c.pages[k].join('|').toStdString()) << c.carriage << " page " << k + 1;
  }
  EXPECT_EQ(Text(), text);
}

// Pages of a listing to a PDF: a page full of lines breaks where it is
// full, and every "1" starts one more; a "1" on the first line of a page
// (the text's first, or one that falls right after a full page) adds none.
TEST_F(EditorTest, AListingPrintsAPageForEachOneAndWhereAPageIsFull) {
  QTemporaryDir dir;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::Letter));
  QFont f(ctrl->font().family());
  f.setPointSizeF(13 * 72.0 / ctrl->logicalDpiY());
  const int perPage = int(int(qint64(15840 - 1440) * printer.logicalDpiY() / 1440) / QFontMetricsF(f, &printer).lineSpacing());
  ASSERT_GT(perPage, 10);
  // Builds a section of exactly the given number of lines: the title with its "1", then lines - 1
  // plain ones.
  const auto section = [](int lines) {
    std::string s = "1 TITLE\n";
    for (int i = 1; i < lines; ++i) s += "  line\n";
    return s;
  };
  struct Case {
    std::string text;
    bool carriage;
    int pages;
  };
  // With perPage + 3 lines the first section fills a page and puts three lines on a second, and
  // the next "1" opens a third. With exactly perPage lines, the full page and the "1" ask for the
  // same break, so there are two pages, not three.
  const Case cases[] = {
      {section(5) + section(5) + section(5), true, 3},
      {section(5) + section(5) + section(5), false, 1},
      {section(perPage + 3) + section(5), true, 3},
      {section(perPage) + section(5), true, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    ctrl->SetText(c.text);
    ctrl->SetCarriageControl(c.carriage);
    // A separate file for each case, so pdf_pages cannot count the output of an earlier one.
    const QString pdf = dir.path() + QStringLiteral("/listing%1.pdf").arg(++n);
    printer.setOutputFileName(pdf);
    EXPECT_EQ(ctrl->PrintAll(printer), c.pages) << n;
    EXPECT_EQ(pdf_pages(pdf), c.pages) << n;
    EXPECT_EQ(Text(), c.text) << n;
  }
}
