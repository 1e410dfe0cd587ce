// The editor's part of the picture tour: the host window with bookmarks in
// the indicator bar, the Replace, Find and options dialogs, and a coloured
// view of each script language with a function's tooltip showing.
#include "editor/host/host_window.h"
#include "editor/generic_formatter.h"
#include "editor/popups.h"
#include "editor/script_views.h"
#include "platform/screenshot.h"

#include <QKeyEvent>
#include <QPainter>

#include <map>

namespace {

const char* kVBScript =
    "' Scores of one form, checked before the run\n"
    "Option Explicit\n"
    "Dim total, item, answer\n"
    "total = 0\n"
    "For item = 1 To 20\n"
    "    answer = InputBox(\"Answer to item \" & item, \"Form A\")\n"
    "    If IsNumeric(answer) And CInt(answer) = 3 Then total = total + 1\n"
    "Next\n"
    "REM &H1F& is a mask, 1.5e-3 a tolerance\n"
    "If total > 15 Then\n"
    "    MsgBox \"Score: \" & total, vbOKOnly + vbInformation, \"Form A\"\n"
    "End If\n";

const char* kJScript =
    "/* Percent correct of each examinee,\n"
    "   written to the page for a quick look */\n"
    "var items = 20, mask = 0x1F;\n"
    "function percent(right) {\n"
    "    if (typeof right != \"number\") return null;  // nothing to show\n"
    "    return 100.0 * right / items;\n"
    "}\n"
    "for (var i = 0; i <= items; i++) {\n"
    "    document.write(\"<p>\" + i + \": \" + percent(i) + \"</p>\");\n"
    "}\n";

// The window with the tooltip drawn where it stands on the screen.
bool SaveWithTooltip(QWidget& window, CZQEditCtrlEx* ctrl, const QString& name) {
  QApplication::processEvents();
  QPixmap picture = window.grab();
  CZQToolTip* tip = ctrl->GetToolTip();
  if (tip->isVisible()) {
    QPainter p(&picture);
    p.drawPixmap(tip->pos() - window.mapToGlobal(QPoint(0, 0)), tip->grab());
  }
  QLabel label;
  label.setPixmap(picture);
  label.resize(picture.size());
  label.setWindowTitle(window.windowTitle());
  return kvq::platform::SaveScreenshot(&label, name);
}

// A script view in a window, with text, the caret at the end of a line that
// the tour types into, and the signature tooltip showing.
template <class View>
bool ScriptPicture(const char* text, int line, const char* typed, const QString& name,
                   void (*prepare)(CZQEditCtrlEx*) = nullptr) {
  QMainWindow w;
  w.setWindowTitle(QStringLiteral("Script - Kavro-QX"));
  auto* view = new View(&w);
  w.setCentralWidget(view);
  view->OnCreate();
  auto* ctrl = static_cast<CZQEditCtrlEx*>(view->GetEditCtrl());
  if (prepare) prepare(ctrl);
  ctrl->SetText(text);
  w.resize(720, 330);
  w.show();
  ctrl->setFocus();
  ctrl->GotoLine(line, ctrl->LineLength(line));
  for (const char* c = typed; *c; ++c) {
    QKeyEvent key(QEvent::KeyPress, *c == '\n' ? int(Qt::Key_Return) : int(Qt::Key_unknown),
                  Qt::NoModifier, QString(QLatin1Char(*c)));
    QApplication::sendEvent(ctrl, &key);
  }
  return SaveWithTooltip(w, ctrl, name);
}

// The top of the first printed page of a VBScript text, at 100 dots per inch:
// printing keeps the colours the view shows.
bool PrintedPagePicture(const QString& name) {
  CZQVBScriptEditView view;
  view.OnCreate();
  CZQEditCtrl* ctrl = view.GetEditCtrl();
  ctrl->SetText(kVBScript);
  QImage page(850, 330, QImage::Format_RGB32);
  page.setDotsPerMeterX(qRound(100 / 0.0254));
  page.setDotsPerMeterY(qRound(100 / 0.0254));
  page.fill(Qt::white);
  {
    QPainter painter(&page);
    CZQPrintInfo info;
    ctrl->OnBeginPrinting(nullptr, &info);
    ctrl->PrintPage(&painter, 0, ctrl->GetTextLength());
    ctrl->OnEndPrinting(&painter, &info);
  }
  QLabel label;
  label.setPixmap(QPixmap::fromImage(page));
  label.resize(page.size());
  label.setWindowTitle(QStringLiteral("Printed page"));
  return kvq::platform::SaveScreenshot(&label, name);
}

}  // namespace

using kvq::platform::SaveScreenshot;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName("Kavro-QX");
  int failures = 0;
  HostWindow w(QString{});
  CStdZQEditCtrlEx* ctrl = w.View()->GetEditCtrl();
  ctrl->SetText(kSample);
  ctrl->SetBookmark(2, true);
  ctrl->SetBookmark(6, true);
  ctrl->SetBookmark(11, true);
  ctrl->GotoLine(6, 8);
  w.show();
  ctrl->setFocus();
  w.UpdateButtons();
  failures += !SaveScreenshot(&w, "editor-bookmarks");

  // The dialogs, each over the window: Replace with a selection of two lines.
  const std::map<QString, QString> names = {{QString::number(zq::IDD_REPLACE), "editor-replace"},
                                            {QString::number(zq::IDD_FIND), "editor-find"},
                                            {QString::number(zq::IDD_OPTIONS), "editor-options"}};
  CZQEditCtrl::DialogRunner() = [&](QDialog& d) {
    auto it = names.find(d.objectName());
    if (it != names.end()) failures += !SaveScreenshot(&d, it->second);
    return int(zq::IDCANCEL);
  };
  ZQAddToHistory(ZQFindHistory(), QStringLiteral("GNAme"));
  ZQAddToHistory(ZQReplaceHistory(), QStringLiteral("GNAME"));
  ZQGetEditState().strFind = QStringLiteral("GNAme");
  ctrl->SetSel(ctrl->LineIndex(8), ctrl->LineIndex(10));
  ctrl->Replace();
  ctrl->SetSel(0, 0);
  ctrl->Find();
  ctrl->SetOptions();

  failures += !ScriptPicture<CZQVBScriptEditView>(kVBScript, 12, "\nmsgbox(", "editor-vbscript");
  // The JScript formatter has no built-in signatures; a host adds its own.
  failures += !ScriptPicture<CZQJScriptEditView>(
      kJScript, 10, "var last = percent(", "editor-jscript", [](CZQEditCtrlEx* c) {
        if (auto* f = dynamic_cast<CZQGenericFormater*>(c->GetFormater())) {
          f->AddFuncTooltip("percent", "function percent(right) : number, null when right is no number");
        }
      });
  failures += !PrintedPagePicture("editor-printed-page");
  return failures == 0 ? 0 : 1;
}
