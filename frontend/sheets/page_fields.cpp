/*
 * Reads and checks typed fields, formats floats for cells, and creates controls whose object name
 * is their id. The checks share one pattern: true lets the caller go on, while false means that a
 * warning was shown and the edit has the focus with its text selected, so the caller only has to
 * stop. CheckIntField tests a number already read, so ReadIntField comes before it.
 */
#include "sheets/page_fields.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

#include "platform/path_text.h"
#include "sheets/prompt.h"
#include "model/cmd_common.h"
#include "model/text_number.h"

namespace kvq::sheets {

void FocusAll(QLineEdit* edit) {
  edit->setFocus();
  edit->selectAll();
}

bool ReadIntField(QWidget* owner, QLineEdit* edit, int& value) {
  const model::NumberRead<int> typed =
      model::ReadInt(edit->text().toStdString(), model::kTypedValue);
  // Written even when the text is refused, so the caller should use value only after true.
  // ReadRealField leaves its value alone in that case.
  value = typed.value;
  if (typed.ok) return true;
  Message(owner, AppTitle(), QStringLiteral("Please enter an integer."), Icon::Warning);
  FocusAll(edit);
  return false;
}

bool CheckIntField(QWidget* owner, QLineEdit* edit, int value, int lo, int hi) {
  if (value >= lo && value <= hi) return true;
  Message(owner, AppTitle(),
          QStringLiteral("Please enter an integer between %1 and %2.").arg(lo).arg(hi),
          Icon::Warning);
  FocusAll(edit);
  return false;
}

bool CheckFileNameField(QWidget* owner, QLineEdit* edit, const QString& subject,
                        const QString& folder) {
  // The field holds the name's bytes one character each (platform::NameText).
  const std::string why =
      model::OwnedFileNameText(subject.toStdString(), edit->text().trimmed().toLatin1().toStdString(),
                               folder.isEmpty() ? std::string() : platform::PathString(folder));
  // An empty text means that the name is accepted; otherwise it is the message to show.
  if (why.empty()) return true;
  Message(owner, QStringLiteral("Invalid File Name"), QString::fromLatin1(why), Icon::Warning);
  FocusAll(edit);
  return false;
}

bool ReadRealField(QWidget* owner, QLineEdit* edit, float& value) {
  const model::NumberRead<double> r =
      model::ReadReal(edit->text().toStdString(), model::kTypedValue);
  if (r.ok) {
    value = static_cast<float>(r.value);
    return true;
  }
  Message(owner, AppTitle(), QStringLiteral("Please enter a number."), Icon::Warning);
  FocusAll(edit);
  return false;
}

namespace {
// The number a cell's text begins with; 0 for none and for one beyond range.
float cell_real(const QString& text) {
  return static_cast<float>(model::ReadReal(text.toStdString(), {.in_range = true}).value);
}
}  // namespace

// A cell shows a rounded number, so reading back an unedited cell would lose digits. With
// FormatShort, 0.123456 shows as 0.1235; if that text is unchanged, the full 0.123456 is returned.
float CellRealKept(const QString& text, float shown, QString (*format)(float)) {
  return text.trimmed() == format(shown) ? shown : cell_real(text);
}

// Does the same for a second known value. shown is tested first, so it wins when both format
// alike.
float CellRealKept(const QString& text, float shown, float fallback, QString (*format)(float)) {
  if (text.trimmed() == format(shown)) return shown;
  return text.trimmed() == format(fallback) ? fallback : cell_real(text);
}

// Zeros are cut only while a point is there, so 100 goes from "100.0000" to "100." and then "100".
// A value such as -0.00001 gives "-0.0000", shrinks to "-0" and becomes "0".
QString FormatShort(float value) {
  QString s = QString::number(static_cast<double>(value), 'f', 4);
  while (s.contains(QLatin1Char('.')) && s.endsWith(QLatin1Char('0'))) s.chop(1);
  if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

QString FormatFour(float value) { return QString::number(static_cast<double>(value), 'f', 4); }

QString Q(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }
std::string S(const QString& text) { return platform::NameBytes(text); }

QLineEdit* NamedEdit(QWidget* parent, int id) {
  auto* w = new QLineEdit(parent);
  w->setObjectName(QString::number(id));
  return w;
}

QLabel* NamedLabel(QWidget* parent, int id, const QString& text) {
  auto* w = new QLabel(text, parent);
  w->setObjectName(QString::number(id));
  return w;
}

QRadioButton* NamedRadio(QWidget* parent, int id, const QString& text) {
  auto* w = new QRadioButton(text, parent);
  w->setObjectName(QString::number(id));
  return w;
}

QCheckBox* NamedCheck(QWidget* parent, int id, const QString& text) {
  auto* w = new QCheckBox(text, parent);
  w->setObjectName(QString::number(id));
  return w;
}

QPushButton* NamedButton(QWidget* parent, int id, const QString& text) {
  auto* w = new QPushButton(text, parent);
  w->setObjectName(QString::number(id));
  // Push buttons in a QDialog are auto-default, so without this Enter in an edit field could press
  // the button.
  w->setAutoDefault(false);
  return w;
}

}  // namespace kvq::sheets
