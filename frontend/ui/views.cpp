#include "ui/views.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QScreen>

#include "ui/application.h"
#include "ui/command_ids.h"
#include "ui/documents.h"

namespace kvq::ui {

CKVQWinView::CKVQWinView(CAutoSaveDocument* doc) : doc_(doc) {
  StdEditCtrl* ctrl = GetEditCtrl();
  ctrl->EnableBreakpoints(false);
  ctrl->SetCtxMenuId(id::IDR_EDITOR_CONTEXT);
  ctrl->ShowIndicatorBar(true);
  connect(ctrl, &StdEditCtrl::textModified, this, [this] {
    if (!doc_->IsModified()) doc_->SetModifiedFlag(true);
  });
}

void CKVQWinView::Serialize(Archive& ar) {
  if (ar.loading) GetEditCtrl()->SetText(ar.bytes);
  else ar.bytes = GetEditCtrl()->GetText();
}

QByteArray CKVQWinView::GetWindowText() const { return GetEditCtrl()->GetText(); }

void CKVQWinView::SetWindowText(const QByteArray& text) { GetEditCtrl()->SetText(text); }

void CKVQWinView::ApplyTypeSettings() {
  if (!App()) return;
  App()->Settings().LoadEditor();
  App()->Settings().LoadPlacement();
}

void CKVQWinView::OnInitialUpdate() {
  ApplyTypeSettings();
  auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  const int placement = App() ? App()->Settings().ChildPlacement() : 0;
  if (frame && placement == 1) {
    frame->showMaximized();
  } else if (frame && placement == 2 && frame->mdiArea()) {
    const QRect area = frame->mdiArea()->viewport()->rect();
    QRect r = frame->geometry();
    r.moveCenter(area.center());
    frame->setGeometry(r);
  }
  ApplyFontAndTabs();
}

void CKVQWinView::ApplyFontAndTabs() {
  if (!App()) return;
  const auto* doc = qobject_cast<const CKVQWinDoc*>(doc_);
  const EditorTypeValues values = App()->Settings().Editor(doc ? doc->FileTypeKey() : QString());
  const double dpi = logicalDpiY();
  const int height = static_cast<int>(values.size * dpi / 72.0 + 0.5);
  GetEditCtrl()->SetTextFont(values.face, -height);
  GetEditCtrl()->SetTabSize(values.tabWidth);
}

void CKVQWinView::ReloadFontAndTabs() {
  if (App()) App()->Settings().LoadEditor();
  ApplyFontAndTabs();
}

bool CKVQWinView::OnCmdMsg(int command_id) {
  if (GetEditCtrl()->OnCmdMsg(command_id)) return true;
  if (command_id == id::ID_EDIT_SELECT_ALL) {
    GetEditCtrl()->selectAll();
    return true;
  }
  return false;
}

bool CKVQWinView::IsCommandEnabled(int command_id) const {
  return command_id == id::ID_EDIT_SELECT_ALL || GetEditCtrl()->IsCommandEnabled(command_id);
}

void CKVQCmdView::OnInitialUpdate() {
  CKVQWinView::OnInitialUpdate();
  auto* doc = qobject_cast<CKVQCmdDoc*>(GetDocument());
  doc->SetModifiedFlag(false);
  if (!doc->NotYetLoaded()) doc->ParseEditorText();
}

CChildFrame::CChildFrame(CAutoSaveDocument* doc, CKVQWinView* view) : doc_(doc), view_(view) {
  setWidget(view);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(doc->GetTitle());
  connect(doc, &CAutoSaveDocument::titleChanged, this, &QWidget::setWindowTitle);
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  if (App() && App()->ShuttingDown()) return;
  if (!doc_->SaveModified()) {
    event->ignore();
    return;
  }
  event->accept();
  doc_->OnCloseDocument();
}

}  // namespace kvq::ui
