/*
 * Shows a document's text in a plain-text editor control and carries out edit commands on it.
 * Bytes come in through SetText and go out through GetText as Latin-1, and a loading flag read by
 * the constructor's change handler keeps a load from being told as the user's edit. Commands
 * arrive by id, and a false result tells the caller that the id was not handled here.
 */
#include "ui/editor_seam.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QVBoxLayout>

#include "ui/command_ids.h"

namespace kvq::ui {

StdEditCtrl::StdEditCtrl(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(NoWrap);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!loading_) emit textModified();
  });
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    const QTextCursor c = textCursor();
    emit caretText(QStringLiteral("Ln %1, Col %2")
                       .arg(c.blockNumber() + 1)
                       .arg(c.position() - c.block().position() + 1));
  });
}

void StdEditCtrl::SetText(const QByteArray& bytes) {
  // setPlainText emits textChanged before it returns, so the flag must be set first; otherwise
  // opening a file would emit textModified.
  loading_ = true;
  QByteArray text = bytes;
  text.replace("\r\n", "\n");
  setPlainText(QString::fromLatin1(text));
  loading_ = false;
}

QByteArray StdEditCtrl::GetText() const { return toPlainText().toLatin1(); }

void StdEditCtrl::SetTextFont(const QString& face, int height) {
  QFont font(face);
  font.setStyleHint(QFont::TypeWriter);
  // The sign is dropped: a height of -13 gives the same 13 pixels as 13.
  font.setPixelSize(height < 0 ? -height : height);
  setFont(font);
}

void StdEditCtrl::SetTabSize(int tab_size) {
  setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')) * tab_size);
}

bool StdEditCtrl::OnCmdMsg(int cmd) {
  switch (cmd) {
    case id::ID_EDIT_UNDO: undo(); return true;
    case id::ID_EDIT_REDO: redo(); return true;
    case id::ID_EDIT_CUT: cut(); return true;
    case id::ID_EDIT_COPY: copy(); return true;
    case id::ID_EDIT_PASTE: paste(); return true;
    default: return false;
  }
}

bool StdEditCtrl::IsCommandEnabled(int cmd) const {
  switch (cmd) {
    case id::ID_EDIT_UNDO: return document()->isUndoAvailable();
    case id::ID_EDIT_REDO: return document()->isRedoAvailable();
    case id::ID_EDIT_CUT:
    case id::ID_EDIT_COPY: return textCursor().hasSelection();
    case id::ID_EDIT_PASTE: return true;
    default: return false;
  }
}

StdEditView::StdEditView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ctrl_ = new StdEditCtrl(this);
  layout->addWidget(ctrl_);
  setFocusProxy(ctrl_);
}

}  // namespace kvq::ui
