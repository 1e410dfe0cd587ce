// The model's view of the phases' keyword tables (included by the command
// records' sources only).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/text/command_keys.h"

namespace kvq::model {

namespace keys = common::keys;

// The keywords of a phase table that a record's own table (three letters and
// a blank a keyword) leaves out, in the same form: the record keeps them as
// written.
std::string KeptBeyond(std::span<const common::KeySpec> phase, std::string_view table);

// The range the phases accept for keyword `name` of a table; a bound the run
// decides is open.
struct KeyRange {
  double lo, hi;
};
KeyRange PhaseRange(std::span<const common::KeySpec> phase, std::string_view name);

}  // namespace kvq::model
