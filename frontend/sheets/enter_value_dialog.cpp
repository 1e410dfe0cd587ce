/*
 * Asks for one integer or real number in a modal dialog and hands the text back through public
 * members. The caller sets the mode, the limits and the members first; DoModal then copies the
 * members into the controls. On OK, PressOK copies the controls back and lets check_value judge
 * the text. A failed check goes through refuse, which shows a message and leaves the dialog open
 * for another try.
 */
#include "sheets/enter_value_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "sheets/modal.h"
#include "sheets/prompt.h"
#include "model/text_number.h"

namespace kvq::sheets {

CdlgEnterValue::CdlgEnterValue(int mode, QWidget* parent) : QDialog(parent), mode_(mode) {
  setWindowTitle(tr("Enter Value"));
  m_strPrompt = tr("Please enter a value.");
  auto* grid = new QGridLayout(this);
  prompt_ = new QLabel(this);
  prompt_->setObjectName(QString::number(IDC_PROMPT));
  prompt_->setWordWrap(true);
  auto* label = new QLabel(tr("&Value:"), this);
  label->setObjectName(QString::number(IDC_VALUE_LABEL));
  value_ = new QLineEdit(this);
  value_->setObjectName(QString::number(IDC_VALUE));
  label->setBuddy(value_);
  below_ = new QCheckBox(tr("&Set value for the selected Item and below"), this);
  below_->setObjectName(QString::number(IDC_THIS_AND_BELOW));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(prompt_, 0, 0, 1, 2);
  grid->addWidget(label, 1, 0);
  grid->addWidget(value_, 1, 1);
  grid->addWidget(below_, 2, 0, 1, 2);
  grid->addWidget(buttons, 3, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { PressOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CdlgEnterValue::SetRealMinimum(double minimum) {
  real_min_ = minimum;
  has_min_ = true;
}

// The largest finite double, negative or positive, stands for no limit on that side. A range from
// 0 to that maximum sets has_min_ and clears has_max_, so the upper side is not tested.
void CdlgEnterValue::SetRealRange(double minimum, double maximum) {
  real_min_ = minimum;
  real_max_ = maximum;
  has_min_ = minimum != -std::numeric_limits<double>::max();
  has_max_ = maximum != std::numeric_limits<double>::max();
}

void CdlgEnterValue::load_controls() {
  prompt_->setText(m_strPrompt);
  value_->setText(m_strValue);
  below_->setChecked(m_bThisAndBelow);
}

int CdlgEnterValue::DoModal() {
  load_controls();
  value_->setFocus();
  return RunModal(*this);
}

// Returns false so that check_value can pass the result straight on. The text from select_from to
// the end is selected for retyping: with "12x" and 2, the x is selected. A position at or past the
// end, such as INT_MAX, puts the cursor after the last character instead.
bool CdlgEnterValue::refuse(const QString& title, const QString& text, int select_from) {
  Message(this, title, text, Icon::Warning);
  value_->setFocus();
  const int length = static_cast<int>(value_->text().size());
  if (select_from < length) value_->setSelection(select_from, length - select_from);
  else value_->setCursorPosition(length);
  return false;
}

bool CdlgEnterValue::check_value() {
  // The whole text, blanks before it allowed, a number of the mode's range;
  // an empty text reads as 0.
  const std::string text = m_strValue.toStdString();
  constexpr model::NumberRules rules{.whole = true, .empty_is_zero = true, .in_range = true};
  const QString out_of_range = QStringLiteral("\"%1\" is out of range.").arg(m_strValue);
  if (mode_ == Integer) {
    const model::NumberRead<int> read = model::ReadInt(text, rules);
    if (!read.ok)
      return refuse(tr("Invalid Integer"),
                    QStringLiteral("\"%1\" is not a valid integer value.").arg(m_strValue),
                    static_cast<int>(read.stop));
    const int value = read.value;
    if ((has_min_ && value < int_min_) || (has_max_ && value > int_max_))
      return refuse(tr("Integer Out of Range"), out_of_range, INT_MAX);
    return true;
  }
  const model::NumberRead<double> read = model::ReadReal(text, rules);
  if (!read.ok)
    return refuse(tr("Invalid Real Number"),
                  QStringLiteral("\"%1\" is not a valid real number.").arg(m_strValue),
                  static_cast<int>(read.stop));
  const double value = read.value;
  // Both limits are inclusive. A NaN compares false with any number, so the negated test refuses
  // it where value < real_min_ would let it through.
  if ((has_min_ && !(value >= real_min_)) || (has_max_ && value > real_max_))
    return refuse(tr("Integer Out of Range"), out_of_range, INT_MAX);
  return true;
}

bool CdlgEnterValue::PressOK() {
  // The members are filled before the check because check_value reads m_strValue, not the edit
  // field.
  m_strValue = value_->text();
  m_bThisAndBelow = below_->isChecked();
  if (!check_value()) return false;
  accept();
  return true;
}

}  // namespace kvq::sheets
