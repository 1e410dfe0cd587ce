// OPENFL: the checked opening of a named text file on a unit.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text/report.h"
#include "common/files/units.h"

namespace kvq::common {

// mode >= 1: the file must exist; it is opened on `unit` (not on unit 6,
//            the console).  Missing: " Sorry, cannot find  " with the name
//            as 128 columns and " Supply requested file or correct the
//            file name." to the listing (when open) and the console, then
//            the stop "Job aborted.".
// mode 0:    an existing file is deleted; the file is created new on `unit`.
// mode < 0:  an existing file is deleted.
void OPENFL(Units& units, Report& out, std::string_view name, std::int32_t unit, std::int32_t mode);

}  // namespace kvq::common
