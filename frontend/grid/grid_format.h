// How the grid shows numbers and reads typed text as numbers.
#pragma once

#include <QString>
#include <QVariant>

namespace kvq::grid {

// A number in a display format of digit placeholders: "0" always shows a
// digit, "#" only a significant one; the count after the point gives the
// decimals ("##.0000": four always, no leading zero; "0.####": up to four,
// trailing zeros dropped, and the point with them). An empty format gives
// the general form of ShortReal.
QString FormatNumber(double value, const QString& format);

// A 4-byte real in its shortest general form (7 significant digits, no
// trailing zeros): 0.1f gives "0.1", 25.0f "25".
QString ShortReal(float value);

// A cell value as text, as a column of the given type and format shows it.
QString ValueText(const QVariant& value, int data_type, const QString& format);

}  // namespace kvq::grid
