/*
 * Turns numbers and cell values into the text the grid shows. ValueText picks a path by the stored
 * type of the value and the type of the column: reals are rounded in a kTypeLong column, and
 * otherwise go to FormatNumber when there is a format and to ShortReal when there is none. The
 * functions share no state.
 */
#include "grid/grid_format.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <string>

#include "grid/data_grid.h"

namespace kvq::grid {

QString FormatNumber(double value, const QString& format) {
  if (format.isEmpty()) return ShortReal(static_cast<float>(value));
  if (!std::isfinite(value)) return QString::number(value);
  const int point = format.indexOf(QLatin1Char('.'));
  const QString whole = point < 0 ? format : format.left(point);
  const QString part = point < 0 ? QString() : format.mid(point + 1);
  const int min_int = static_cast<int>(whole.count(QLatin1Char('0')));
  const int min_dec = static_cast<int>(part.count(QLatin1Char('0')));
  const int max_dec = min_dec + static_cast<int>(part.count(QLatin1Char('#')));

  // The sign is left off until the end so that padding and trimming work on bare digits: -2.5 with
  // "0.0##" gives "2.500", is trimmed to "2.5" and returns as "-2.5".
  QString digits = QString::number(std::fabs(value), 'f', max_dec);
  QString int_digits = digits, dec_digits;
  if (const int p = digits.indexOf(QLatin1Char('.')); p >= 0) {
    int_digits = digits.left(p);
    dec_digits = digits.mid(p + 1);
  }
  while (dec_digits.size() > min_dec && dec_digits.endsWith(QLatin1Char('0'))) dec_digits.chop(1);
  if (int_digits == QLatin1String("0") && min_int == 0) int_digits.clear();
  while (int_digits.size() < min_int) int_digits.prepend(QLatin1Char('0'));
  // A value that rounds to zero gets no minus sign: -0.001 with "0.00" shows "0.00".
  const bool zero = !int_digits.contains(QRegularExpression(QStringLiteral("[1-9]"))) &&
                    !dec_digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
  QString out = int_digits;
  if (!dec_digits.isEmpty()) out += QLatin1Char('.') + dec_digits;
  // With "#" the value 0.2 has lost its lone zero by now and would show as nothing.
  if (out.isEmpty()) out = QStringLiteral("0");
  if (value < 0 && !zero) out.prepend(QLatin1Char('-'));
  return out;
}

QString ShortReal(float value) { return QString::number(static_cast<double>(value), 'g', 7); }

QString ValueText(const QVariant& value, int data_type, const QString& format) {
  switch (value.typeId()) {
    case QMetaType::UnknownType: return {};
    case QMetaType::Float:
    case QMetaType::Double: {
      const double v = value.toDouble();
      // Halves round away from zero: 2.5 shows as 3.
      if (data_type == kTypeLong) return QString::number(std::lround(v));
      return format.isEmpty() ? ShortReal(static_cast<float>(v)) : FormatNumber(v, format);
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
      // A whole number in a real column still gets its decimals: 3 with "0.00" shows "3.00".
      if (data_type == kTypeReal && !format.isEmpty()) return FormatNumber(value.toDouble(), format);
      return value.toString();
    default: return value.toString();
  }
}

}  // namespace kvq::grid
