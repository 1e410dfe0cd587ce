// The data input of the phase-1 body: the keys, the data pass, the
// calibration sample and the classical item statistics with the starting
// values, over the run's item tables.
#pragma once

#include "data_pass.h"
#include "item_statistics.h"
#include "one/commands/run_context.h"

namespace kvq::p1 {

// The design that the data input scores by, from the run's tables: the
// subtest and item names and lengths, the variant flags, the group names,
// FORMPOS and INGRP.  `positions` is the response fields of a record.
ItemDesign run_item_design(RunContext& cx, std::int32_t positions);

// The starting values of the item tables, and back.
ItemStarts run_item_starts(const RunContext& cx);
void store_item_starts(RunContext& cx, const ItemStarts& s);

// The whole data input, in the body's order: with raw data the data format
// statement compiled once, the keys (also into the key blocks of the
// workspace) and the data pass; the sample when the calibration file is to
// be made (CFDISP 0 or 2); the statistics, whose starting values go back
// into the item tables.
void DATAIN(RunContext& cx, std::int32_t positions);

}  // namespace kvq::p1
