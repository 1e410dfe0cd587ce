// Printing a file path of up to a few hundred characters within the
// listing's 80 columns: the path is broken after a folder separator so that
// every piece starts at one tab column.  Every line goes to the unit and,
// directly after, to the console.
#pragma once

#include <string>
#include <string_view>

#include "common/files/units.h"

namespace kvq::common {

// `label` from column 1 (its line left open), then the path's pieces from
// column `itab` (1..79), each shorter than 80 - itab columns: the first on
// the label's line, every further one on a line of its own.  A blank path
// leaves the label's line open for the next write to the unit.
void WRTPTH(Units& units, int unit, std::string_view label, int itab, std::string_view path);

// `text` (a count, a label and a path) in pieces: the first from column 1 in
// up to `iwidth` columns, the others from column `itab` in up to
// iwidth - itab.  A piece that does not hold the rest ends after the last
// folder separator within its width, or after iwidth - itab characters.
// `text` is left all blank.
void WRTPT2(Units& units, int unit, std::string& text, int itab, int iwidth);

}  // namespace kvq::common
