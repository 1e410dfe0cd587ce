// RDPARM: the calibrated item parameters that scoring uses.
#pragma once

#include "run_context.h"

namespace kvq::p3 {

// Reads the item parameter file on cx.RUNPAR.IFUNIT from its start (head,
// lengths, then NTOTAL item records, of which the intercept, slope, lower
// asymptote, calibration mark and link flag are taken) into cx.ITEMS.
// Items with a blank mark are noted by their record position and dropped,
// as are all items of variant subtests; the tables, the item-in-group table
// and the per-test codes are compacted to the scored items and main tests.
// A main test without a scored item stops the phase.  A record that does not
// fit, or a file that ends early, stops the phase naming the file; so does a
// file of another job: counts of subtests and items, or an item name, that
// differ from the run's.
void RDPARM(RunContext& cx);

}  // namespace kvq::p3
