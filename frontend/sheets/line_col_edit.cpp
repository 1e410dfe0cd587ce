/*
 * Follows the caret of a plain text edit and writes its position into up to four labels. The key
 * and mouse handlers let the base class act first, so that UpdatePosition reads the caret after it
 * has moved. Gaining the focus shows the labels and losing it hides them.
 */
#include "sheets/line_col_edit.h"

#include <QLabel>
#include <QTextBlock>

namespace kvq::sheets {

CLineColEdit::CLineColEdit(QWidget* parent) : QPlainTextEdit(parent) {
  // In a dialog Tab goes on to the next control, as in every other field.
  setTabChangesFocus(true);
}

void CLineColEdit::SetCompanions(QLabel* col_caption, QLabel* col_value, QLabel* line_caption,
                                 QLabel* line_value) {
  // The order of the slots matters: the position is written to 1 and 3, while the captions in 0
  // and 2 are just shown and hidden.
  companions_[0] = col_caption;
  companions_[1] = col_value;
  companions_[2] = line_caption;
  companions_[3] = line_value;
  // Hidden, they keep their room: the dialog does not move while the user
  // types.
  for (auto& label : companions_) {
    if (!label) continue;
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
  }
}

void CLineColEdit::UpdatePosition() {
  const QTextCursor cursor = textCursor();
  // Both positions count from the start of the document: caret 12 in a block that starts at 10
  // gives column 2, shown as 3.
  column_ = cursor.position() - cursor.block().position();
  line_ = cursor.blockNumber();
  if (companions_[1]) companions_[1]->setText(QString::number(column_ + 1));
  if (companions_[3]) companions_[3]->setText(QString::number(line_ + 1));
}

void CLineColEdit::show_companions(bool show) {
  for (auto& label : companions_)
    if (label) label->setVisible(show);
}

void CLineColEdit::keyPressEvent(QKeyEvent* event) {
  QPlainTextEdit::keyPressEvent(event);
  UpdatePosition();
}

void CLineColEdit::keyReleaseEvent(QKeyEvent* event) {
  QPlainTextEdit::keyReleaseEvent(event);
  UpdatePosition();
}

void CLineColEdit::mousePressEvent(QMouseEvent* event) {
  QPlainTextEdit::mousePressEvent(event);
  UpdatePosition();
}

void CLineColEdit::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  show_companions(true);
  if (textCursor().hasSelection()) {
    // With a selection the values go blank until the next key or click; column_ and line_ keep
    // their last numbers.
    if (companions_[1]) companions_[1]->setText(QString());
    if (companions_[3]) companions_[3]->setText(QString());
  } else {
    UpdatePosition();
  }
}

void CLineColEdit::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  show_companions(false);
}

}  // namespace kvq::sheets
