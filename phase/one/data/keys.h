// The answer, not-presented and omit keys: one record per form and kind,
// laid out as a response record and read with the data format statement.
#pragma once

#include "common/text/layout.h"
#include "data_pass.h"
#include "one/commands/run_context.h"

namespace kvq::p1 {

// Checks that the records can be read as the run describes them: a form
// longer than the response fields of a record (>FORM LEN above >INPUT NTO)
// and keys with number-tried, number-right data (whose records carry no
// response characters) stop the run with a message.
void check_record_design(RunContext& cx, const ItemDesign& design);

// One key record of `kind` for form f (from 1): read from the kind's unit,
// echoed, and stored for every item that the form carries.  A different
// answer key for an item that an earlier form gave stops the run.
void RDKEYS(RunContext& cx, KeyKind kind, std::int32_t f, const common::Layout& format,
            const ItemDesign& design, ItemKeys& keys);

// The key block: `keys` reset, the heading when any key is given, then per
// form the answer, not-presented and omit keys that the run gives.
void read_keys(RunContext& cx, const common::Layout& format, const ItemDesign& design,
               ItemKeys& keys);

}  // namespace kvq::p1
