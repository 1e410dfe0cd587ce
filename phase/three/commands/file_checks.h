// The stops of phase 3 when a file it reads is short or holds a record that
// does not fit: each names the file, so the user knows which one to mend.
#pragma once

#include <string_view>

#include "common/text/layout.h"
#include "common/formats/item_param_file.h"
#include "run_context.h"

namespace kvq::p3 {

// " ***** FILE ERROR ON UNIT   nn: END OF FILE BEFORE <what>" and
// " ***** FILE: <name>" to the listing and the console; stop without a text.
[[noreturn]] void file_ends_early(RunContext& cx, int unit, std::string_view what);

// " ***** FILE ERROR ON UNIT   nn: RECORD <record> DOES NOT FIT ITS LAYOUT",
// the column and field at fault, and the file's name; stop without a text.
[[noreturn]] void record_misfits(RunContext& cx, int unit, int record,
                                 const common::ReadResult& r);

// " ***** FILE ERROR ON UNIT   nn: ITEM PARAMETER FILE, RECORD r (ITEM i): <what>"
// and the file's name; stop without a text.
[[noreturn]] void item_file_refused(RunContext& cx, int unit, const common::ItemFileError& e);

// The item parameter file differs at `record` from the file phase 2 left.
[[noreturn]] void item_file_changed(RunContext& cx, int unit, int record);

// Reads the next record of a record unit into `take`; a missing record
// stops through file_ends_early.  A damaged or short record stops through
// the unit registry's own failure path.
template <class F>
void read_needed(RunContext& cx, int unit, std::string_view what, F&& take) {
  if (!cx.units.read(unit, take)) file_ends_early(cx, unit, what);
}

}  // namespace kvq::p3
