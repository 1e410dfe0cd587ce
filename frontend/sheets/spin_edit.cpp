/*
 * Lets the arrows step from whatever integer is typed, even one outside their range, and clamps
 * only the result. Mouse presses are timed so that a longer hold can give larger steps.
 */
#include "sheets/spin_edit.h"

#include <QDateTime>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>
#include <limits>

#include "sheets/prompt.h"
#include "model/text_number.h"

namespace kvq::sheets {

CSpinEdit::CSpinEdit(int edit_id, int spin_id, QWidget* parent) : QSpinBox(parent), spin_id_(spin_id) {
  setObjectName(QString::number(edit_id));
  // The spin box itself holds any integer; the range below is the arrows'.
  QSpinBox::setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  setKeyboardTracking(true);
}

void CSpinEdit::SetRange(int low, int high) {
  low_ = low;
  // A high end below the low one is raised to it: SetRange(5, 2) leaves 5 to 5.
  high_ = std::max(low, high);
}

int CSpinEdit::StepAfter(int held_ms) const {
  int step = 1;
  // The last entry reached wins, so the table must rise by seconds: with (0, 1) and (2, 10), 2500
  // ms gives 10.
  for (const auto& [seconds, increment] : accel_)
    if (held_ms >= seconds * 1000) step = increment;
  return step;
}

void CSpinEdit::setText(const QString& text) { lineEdit()->setText(text); }

long long CSpinEdit::shown() const {
  const model::NumberRead<int> typed =
      model::ReadInt(lineEdit()->text().toStdString(), model::kTypedValue);
  return typed.ok ? typed.value : value();
}

void CSpinEdit::stepBy(int steps) {
  if (!isEnabled() || isReadOnly()) return;
  const int held = pressed_at_ ? static_cast<int>(QDateTime::currentMSecsSinceEpoch() - pressed_at_) : 0;
  // The sum is made in long long so that a step near the limits of int cannot overflow before the
  // clamp.
  const long long next = shown() + static_cast<long long>(steps) * StepAfter(held);
  setValue(static_cast<int>(std::clamp<long long>(next, low_, high_)));
}

QAbstractSpinBox::StepEnabled CSpinEdit::stepEnabled() const {
  if (!isEnabled() || isReadOnly()) return StepNone;
  const long long v = shown();
  StepEnabled e = StepNone;
  // With 150 typed in a range of 0 to 100 only the down arrow works, and one step lands on 100.
  if (v < high_) e |= StepUpEnabled;
  if (v > low_) e |= StepDownEnabled;
  return e;
}

void CSpinEdit::mousePressEvent(QMouseEvent* event) {
  // Set before the base class runs, because it may take the first step within this call.
  pressed_at_ = QDateTime::currentMSecsSinceEpoch();
  QSpinBox::mousePressEvent(event);
}

void CSpinEdit::mouseReleaseEvent(QMouseEvent* event) {
  QSpinBox::mouseReleaseEvent(event);
  pressed_at_ = 0;
}

}  // namespace kvq::sheets
