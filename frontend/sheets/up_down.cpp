/*
 * Steps the integer in a line edit by arrow clicks. A click works out how long the arrow was held
 * and passes it to Step, which asks StepAfter for the increment and writes the clamped result back
 * to the edit.
 */
#include "sheets/up_down.h"

#include <QDateTime>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "sheets/prompt.h"
#include "model/text_number.h"

namespace kvq::sheets {

CUpDown::CUpDown(int id, QLineEdit* buddy, QWidget* parent) : QWidget(parent), buddy_(buddy) {
  setObjectName(QString::number(id));
  auto* arrows = new QVBoxLayout(this);
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  for (QToolButton* arrow : {up_, down_}) {
    arrow->setArrowType(arrow == up_ ? Qt::UpArrow : Qt::DownArrow);
    arrow->setAutoRepeat(true);
    arrow->setFixedSize(16, 11);
    arrows->addWidget(arrow);
    connect(arrow, &QToolButton::pressed, this,
            [this] { pressed_at_ = QDateTime::currentMSecsSinceEpoch(); });
    connect(arrow, &QToolButton::clicked, this, [this, arrow] {
      const qint64 held = QDateTime::currentMSecsSinceEpoch() - pressed_at_;
      Step(arrow == up_ ? 1 : -1, static_cast<int>(held));
    });
  }
}

void CUpDown::SetRange(int low, int high) {
  low_ = low;
  high_ = high;
}

int CUpDown::StepAfter(int held_ms) const {
  int step = 1;
  // The last entry reached wins, so the table must be in order of rising seconds. With {0, 1} and
  // {2, 5}, 1999 ms gives 1 and 2000 ms gives 5; an empty table gives 1.
  for (const auto& [seconds, increment] : accel_)
    if (held_ms >= seconds * 1000) step = increment;
  return step;
}

void CUpDown::Step(int direction, int held_ms) {
  if (!buddy_ || !buddy_->isEnabled() || !isEnabled()) return;
  // Added as long long so that a value near int's limit can't overflow before the clamp. In
  // 0..100, 98 plus 5 becomes 100.
  const long long next =
      static_cast<long long>(
          model::ReadInt(buddy_->text().toStdString(), model::kLeadingNumber).value) +
      direction * StepAfter(held_ms);
  buddy_->setText(QString::number(std::clamp<long long>(next, low_, high_)));
}

QWidget* MakeUpDown(QLineEdit* edit, int id, int min, int max) {
  auto* spin = new CUpDown(id, edit);
  spin->SetRange(min, max);
  return spin;
}

}  // namespace kvq::sheets
