// The run's date and time line, the last line of a phase listing.
#pragma once

#include <ctime>
#include <string>

#include "common/text/report.h"

namespace kvq::common {

// "MM/DD/YYYY" and "HH:MM:SS" of a local time, zero-filled.
std::string date_text(const std::tm& t);
std::string time_text(const std::tm& t);

// Writes 11 blanks, the date, two blanks and the time, then two empty lines,
// to the listing and then the same to the console; the time is the system
// clock's local time, or `t` when given.
void DATTIM(Report& out);
void DATTIM(Report& out, const std::tm& t);

}  // namespace kvq::common
