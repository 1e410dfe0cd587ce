/*
 * Puts one editor control into a widget and passes loading, saving, printing and commands on to
 * it. The control is allocated on first use through a virtual call, so a derived view decides its
 * type; OnCreate then places it, attaches the formatter and initialises it. Commands are offered
 * to the control first, and the view handles only the print commands that the control leaves. The
 * plain control adds blanks for Tab and an early caret position.
 */
#include "editor/views.h"

#include "editor/ids.h"
#include "editor/printing.h"
#include "editor/formatter.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>

// ---------------------------------------------------------------- the plain control

void CStdZQEditCtrlEx::OnUpdateIndicatorPos() {
  const CHARRANGE sel = GetSel();
  if ((m_nCaretCol == 0 || m_nCaretLine == 0) && sel.cpMin == sel.cpMax) {
    const int line = LineFromChar(sel.cpMin);
    m_nCaretLine = line + 1;
    m_nCaretCol = int(sel.cpMin - LineIndex(line)) + 1;
  }
  CZQEditCtrlEx::OnUpdateIndicatorPos();
}

void CStdZQEditCtrlEx::OnChar(QChar ch, int repeat, Qt::KeyboardModifiers mods) {
  if (ch == QLatin1Char('\t') && !(mods & (Qt::ControlModifier | Qt::ShiftModifier)) &&
      !m_bUseTab) {
    // Tab gives a fixed number of blanks and does not stop at the next tab column: a tab size of 4
    // with a repeat of 2 gives 8. Each blank goes through the base OnChar as if typed, so the
    // first one can commit an entry of an open inline list.
    const int blanks = repeat * GetTabSize();
    for (int i = 0; i < blanks; ++i) CZQEditCtrlEx::OnChar(QLatin1Char(' '), 1, Qt::NoModifier);
    return;
  }
  CZQEditCtrlEx::OnChar(ch, repeat, mods);
}

// ---------------------------------------------------------------- views

CZQEditViewBase::CZQEditViewBase(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

CZQEditViewBase::~CZQEditViewBase() {
  // The control refers to the formatter: it goes first.
  delete m_pEditCtrl;
  m_pEditCtrl = nullptr;
}

CZQEditCtrl* CZQEditViewBase::GetEditCtrl() {
  // AllocEditCtrl is pure virtual here, so this must not be reached from the base constructor or
  // destructor. A failed allocation is tried again on the next call.
  if (!m_pEditCtrl) m_pEditCtrl = AllocEditCtrl();
  return m_pEditCtrl;
}

bool CZQEditViewBase::OnCreate() { return OnCreateEditCtrl(); }

bool CZQEditViewBase::OnCreateEditCtrl() {
  CZQEditCtrl* ctrl = GetEditCtrl();
  if (!ctrl) return false;
  ctrl->setParent(this);
  layout()->addWidget(ctrl);
  // Connected before Initialize, so changes of the modified flag from then on reach the view. The
  // unique connection keeps a repeated call from reporting each change twice.
  connect(ctrl, &CZQEditCtrl::modifiedChanged, this, &CZQEditViewBase::SetDocumentModified,
          Qt::UniqueConnection);
  setFocusProxy(ctrl);
  // The formatter must exist before it is attached, and it is attached before Initialize runs. The
  // default AllocFormater makes none, and the control is then given a null pointer.
  AllocFormater();
  ctrl->SetFormater(m_pFormater.get());
  return ctrl->Initialize(true);
}

void CZQEditViewBase::SerializeLoad(std::string_view bytes) {
  if (CZQEditCtrl* c = GetEditCtrl()) c->LoadFileBytes(bytes);
}

std::string CZQEditViewBase::SerializeStore() {
  CZQEditCtrl* c = GetEditCtrl();
  return c ? c->GetFileBytes() : std::string();
}

void CZQEditViewBase::ClearText() {
  if (CZQEditCtrl* c = GetEditCtrl()) {
    c->SetText(std::string_view());
    // Without this, undo could bring the emptied text back.
    c->ClearUndoBuffer();
  }
}

void CZQEditViewBase::OnBeginPrinting(QPrinter* printer, CZQPrintInfo* info) {
  if (CZQEditCtrl* c = GetEditCtrl()) c->OnBeginPrinting(printer, info);
}
void CZQEditViewBase::OnPrepareDC(QPainter* painter, CZQPrintInfo* info) {
  if (CZQEditCtrl* c = GetEditCtrl()) c->OnPrepareDC(painter, info);
}
void CZQEditViewBase::OnPrint(QPainter* painter, CZQPrintInfo* info) {
  if (CZQEditCtrl* c = GetEditCtrl()) c->OnPrint(painter, info);
}
void CZQEditViewBase::OnEndPrinting(QPainter* painter, CZQPrintInfo* info) {
  if (CZQEditCtrl* c = GetEditCtrl()) c->OnEndPrinting(painter, info);
}

bool CZQEditViewBase::OnCmdMsg(unsigned id) {
  CZQEditCtrl* c = GetEditCtrl();
  if (c && c->OnCmdMsg(id)) return true;
  if (!c) return false;
  switch (id) {
    case zq::ID_FILE_PRINT: {
      // The printer and paper that page setup chose.
      QPrinter& printer = zq::PageSetupPrinter();
      QPrintDialog dlg(&printer, this);
      zq::ProposePrintFile(dlg, PrintFileProposal());
      // The dialog runs through a replaceable runner, so a host can answer it without showing it.
      // Any result but Accepted prints nothing, yet the command still counts as handled.
      if (CZQEditCtrl::DialogRunner()(dlg) == QDialog::Accepted)
        zq::PrintThroughWriter(printer, this, [&] { c->PrintAll(printer); });
      return true;
    }
    case zq::ID_FILE_PRINT_DIRECT: {
      QPrinter& printer = zq::PageSetupPrinter();
      zq::PrintThroughWriter(printer, this, [&] { c->PrintAll(printer); });
      return true;
    }
    case zq::ID_FILE_PRINT_PREVIEW:
      c->OnFilePrintPreview();
      return true;
    default:
      return false;
  }
}

bool CZQEditViewBase::OnUpdateCmdUI(CZQCmdUI& ui) {
  CZQEditCtrl* c = GetEditCtrl();
  if (c && c->OnUpdateCmdUI(ui)) return true;
  switch (ui.id) {
    case zq::ID_FILE_PRINT:
    case zq::ID_FILE_PRINT_DIRECT:
    case zq::ID_FILE_PRINT_PREVIEW:
      // Without a control the print commands are still answered here, but disabled.
      return ui.Enable(c != nullptr);
    default:
      return false;
  }
}

bool CZQEditViewBase::OnToolTipText(unsigned id, QString& text) {
  CZQEditCtrl* c = GetEditCtrl();
  return c && c->OnToolTipText(id, text);
}

void CZQEditViewBase::SetDocumentModified(bool modified) {
  m_bDocModified = modified;
  emit documentModified(modified);
}

void CZQEditViewBase::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  if (m_pEditCtrl) m_pEditCtrl->setFocus();
}

CZQEditCtrl* CZQEditView::AllocEditCtrl() { return new CZQEditCtrlEx; }

CStdZQEditCtrlEx* CStdEdtEditView::GetEditCtrl() {
  // The cast holds because AllocEditCtrl below makes this type; a derived view that overrides it
  // must return a CStdZQEditCtrlEx too.
  return static_cast<CStdZQEditCtrlEx*>(CZQEditViewBase::GetEditCtrl());
}

CZQEditCtrl* CStdEdtEditView::AllocEditCtrl() { return new CStdZQEditCtrlEx; }
