// The editor's part of the picture tour: the host window with bookmarks in
// the indicator bar, and the Replace, Find and options dialogs.
#include "editor/host/host_window.h"
#include "platform/screenshot.h"

#include <map>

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
  return failures == 0 ? 0 : 1;
}
