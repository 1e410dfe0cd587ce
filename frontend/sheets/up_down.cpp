#include "sheets/up_down.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "sheets/text_numbers.h"

namespace kvq::sheets {

QWidget* MakeUpDown(QLineEdit* edit, int id, int min, int max) {
  auto* spin = new QWidget;
  spin->setObjectName(QString::number(id));
  auto* arrows = new QVBoxLayout(spin);
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  for (int step : {1, -1}) {
    auto* arrow = new QToolButton;
    arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
    arrow->setAutoRepeat(true);
    arrow->setFixedSize(16, 10);
    arrows->addWidget(arrow);
    QObject::connect(arrow, &QToolButton::clicked, edit, [edit, step, min, max] {
      const int value = std::clamp(LeadingInt(edit->text()) + step, min, max);
      edit->setText(QString::number(value));
    });
  }
  return spin;
}

}  // namespace kvq::sheets
