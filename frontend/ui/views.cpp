#include "ui/views.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QPointer>
#include <QScreen>

#include "ui/application.h"
#include "ui/command_ids.h"
#include "ui/documents.h"

namespace kvq::ui {

CKVQWinView::CKVQWinView(CAutoSaveDocument* doc) : doc_(doc) {
  // The control is made with the view; its options come from the host's
  // settings file.
  OnCreate();
  CStdZQEditCtrlEx* ctrl = GetEditCtrl();
  ctrl->EnableBreakpoints(false);
  ctrl->SetCtxMenuId(id::IDR_EDITOR_CONTEXT);
  ctrl->ShowIndicatorBar(true);
}

CKVQOutputView::CKVQOutputView(CAutoSaveDocument* doc) : CKVQWinView(doc) {
  GetEditCtrl()->SetCarriageControl(true);
}

void CKVQWinView::Serialize(Archive& ar) {
  if (ar.loading) {
    SerializeLoad(std::string_view(ar.bytes.constData(), static_cast<std::size_t>(ar.bytes.size())));
    GetEditCtrl()->ClearUndoBuffer();
    GetEditCtrl()->SetModified(false);
  } else {
    ar.bytes = QByteArray::fromStdString(SerializeStore());
  }
}

QByteArray CKVQWinView::GetWindowText() { return QByteArray::fromStdString(GetEditCtrl()->GetText()); }

void CKVQWinView::SetWindowText(const QByteArray& text) {
  // A carriage return and line feed pair is one line break in the control;
  // the file keeps the line ends it had when it is saved. The new text is a
  // change of its own: one Undo gives back the text as it was.
  QByteArray lines = text;
  lines.replace("\r\n", "\n");
  GetEditCtrl()->ReplaceText(std::string_view(lines.constData(), static_cast<std::size_t>(lines.size())));
}

QString CKVQWinView::PrintFileProposal() const {
  const QString path = doc_ ? doc_->GetPathName() : QString();
  if (path.isEmpty()) return QString();
  const QFileInfo file(path);
  const QString name = qobject_cast<const CKVQCmdDoc*>(doc_) ? file.completeBaseName() : file.fileName();
  return file.dir().filePath(name + QStringLiteral(".pdf"));
}

// The document follows its text: a change marks it, and undo or redo that
// come back to the text its file holds clear the mark again, unless changes
// made in the sheets wait for Build Syntax.
void CKVQWinView::SetDocumentModified(bool modified) {
  CStdEdtEditView::SetDocumentModified(modified);
  if (modified && !doc_->IsModified()) {
    doc_->SetModifiedFlag(true);
  } else if (!modified && doc_->IsModified()) {
    const auto* cmd = qobject_cast<const CKVQCmdDoc*>(doc_);
    if (!cmd || !cmd->SheetChangesPending()) doc_->SetModifiedFlag(false);
  }
}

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
  CStdZQEditCtrlEx* ctrl = GetEditCtrl();
  const int dpi = ctrl->logicalDpiY();
  const int height = static_cast<int>((static_cast<long long>(values.size) * dpi + 36) / 72);
  ctrl->SetTextFont(values.face.toLatin1().constData(), -height);
  ctrl->SetTabSize(values.tabWidth);
}

void CKVQWinView::ReloadFontAndTabs() {
  if (App()) App()->Settings().LoadEditor();
  ApplyFontAndTabs();
}

bool CKVQWinView::OnCmdMsg(unsigned command_id) {
  if (CStdEdtEditView::OnCmdMsg(command_id)) return true;
  if (command_id == id::ID_EDIT_SELECT_ALL) {
    GetEditCtrl()->SetSel(0, -1);
    return true;
  }
  return false;
}

bool CKVQWinView::OnUpdateCmdUI(CZQCmdUI& ui) {
  if (CStdEdtEditView::OnUpdateCmdUI(ui)) return true;
  if (ui.id == id::ID_EDIT_SELECT_ALL) return ui.Enable(true);
  return false;
}

bool CKVQWinView::IsCommandEnabled(unsigned command_id) {
  CZQCmdUI ui;
  ui.id = command_id;
  return OnUpdateCmdUI(ui) && ui.enabled;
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
  // The window that becomes active takes this one's place maximized, as it
  // was, rather than at the small size it may never have left.
  if (QMdiArea* area = isMaximized() ? mdiArea() : nullptr)
    QMetaObject::invokeMethod(
        area,
        [area, closed = QPointer<QMdiSubWindow>(this)] {
          const QList<QMdiSubWindow*> windows =
              area->subWindowList(QMdiArea::ActivationHistoryOrder);
          for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if (*it == closed || (*it)->isHidden() || (*it)->isMinimized()) continue;
            (*it)->showMaximized();
            area->setActiveSubWindow(*it);
            return;
          }
        },
        Qt::QueuedConnection);
  doc_->OnCloseDocument();
}

}  // namespace kvq::ui
