/*
 * Reads integers from control text with std::from_chars after trimming the blanks, so the locale
 * plays no part.
 */
#include "sheets/text_numbers.h"

#include <charconv>
#include <string>

namespace kvq::sheets {

int LeadingInt(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  // from_chars accepts a minus sign but not a plus, so a leading plus is stepped over.
  std::size_t start = (!s.empty() && s[0] == '+') ? 1 : 0;
  int value = 0;
  const auto read = std::from_chars(s.data() + start, s.data() + s.size(), value);
  // "12abc" gives 12; digits beyond int's range give 0.
  return read.ec == std::errc() ? value : 0;
}

bool WholeInt(const QString& text, int& value) {
  const std::string s = text.trimmed().toStdString();
  if (s.empty()) return false;
  std::size_t start = s[0] == '+' ? 1 : 0;
  const auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + s.size(), value);
  return ec == std::errc() && ptr == s.data() + s.size();
}

QString AppTitle() { return QStringLiteral("Kavro-QX"); }

}  // namespace kvq::sheets
