#include "sheets/page_fields.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <charconv>
#include <cmath>

#include "sheets/prompt.h"
#include "sheets/text_numbers.h"

namespace kvq::sheets {

void FocusAll(QLineEdit* edit) {
  edit->setFocus();
  edit->selectAll();
}

bool ReadIntField(QWidget* owner, QLineEdit* edit, int& value) {
  if (WholeInt(edit->text(), value)) return true;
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

namespace {

// Reads a real from the start of s (a sign allowed); the number of
// characters read, 0 when none.
std::size_t read_real(const std::string& s, double& value) {
  std::size_t start = (!s.empty() && s[0] == '+') ? 1 : 0;
  const auto r = std::from_chars(s.data() + start, s.data() + s.size(), value);
  if (r.ec != std::errc()) return 0;
  return static_cast<std::size_t>(r.ptr - s.data());
}

}  // namespace

bool TextIsReal(const QString& text, int* stop) {
  const QString trimmed = text.trimmed();
  int lead = 0;
  while (lead < text.size() && text[lead].isSpace()) ++lead;
  if (trimmed.isEmpty()) {
    if (stop) *stop = static_cast<int>(text.size());
    return true;
  }
  const std::string s = trimmed.toStdString();
  double value = 0;
  const std::size_t n = read_real(s, value);
  if (stop) *stop = lead + static_cast<int>(n);
  return n == s.size() && std::isfinite(value);
}

bool ReadRealField(QWidget* owner, QLineEdit* edit, float& value) {
  const std::string s = edit->text().trimmed().toStdString();
  double v = 0;
  if (!s.empty() && read_real(s, v) == s.size() && std::isfinite(v)) {
    value = static_cast<float>(v);
    return true;
  }
  Message(owner, AppTitle(), QStringLiteral("Please enter a number."), Icon::Warning);
  FocusAll(edit);
  return false;
}

float CellReal(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  double v = 0;
  if (read_real(s, v) == 0 || !std::isfinite(v)) return 0.0f;
  return static_cast<float>(v);
}

float CellRealKept(const QString& text, float shown, QString (*format)(float)) {
  return text.trimmed() == format(shown) ? shown : CellReal(text);
}

float CellRealKept(const QString& text, float shown, float fallback, QString (*format)(float)) {
  if (text.trimmed() == format(shown)) return shown;
  return text.trimmed() == format(fallback) ? fallback : CellReal(text);
}

QString FormatShort(float value) {
  QString s = QString::number(static_cast<double>(value), 'f', 4);
  while (s.contains(QLatin1Char('.')) && s.endsWith(QLatin1Char('0'))) s.chop(1);
  if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

QString FormatFour(float value) { return QString::number(static_cast<double>(value), 'f', 4); }

QString Q(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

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
  w->setAutoDefault(false);
  return w;
}

}  // namespace kvq::sheets
