/*
 * Turns a broken-down time into fixed-width date and clock strings and writes both through one
 * layout; without a given time, the system clock's local time is used.
 */
#include "common/text/dattim.h"

#include <cstdio>

namespace kvq::common {

std::string date_text(const std::tm& t) {
  char b[32];
  // tm_mon counts from 0 and tm_year from 1900: 4 and 99 print as 05 and 1999.
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return b;
}

std::string time_text(const std::tm& t) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return b;
}

void DATTIM(Report& out, const std::tm& t) {
  static const Layout line("(11X,A,2X,A,/,/)");
  const std::string d = date_text(t), h = time_text(t);
  const Arg args[] = {d, h};
  out.write(Route::ListingThenConsole, line, args);
}

void DATTIM(Report& out) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  DATTIM(out, t);
}

}  // namespace kvq::common
