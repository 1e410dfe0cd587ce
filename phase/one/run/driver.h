// DRIVE1: the phase-1 driver, and BANNR1, the title and phase banner.
#pragma once

#include "one/commands/run_context.h"

namespace kvq::p1 {

// The whole phase below the main program: the run's file names, the
// command file, the listings, the job-level commands, the phase-1 body, the
// interface file and the completion lines.
void DRIVE1(RunContext& cx);

// Opens the item parameter file to be written, empties the later phases'
// listings and the plot files of the folder and makes the scratch file of
// phase 2: done once every file the command file
// names is taken, so that a run refused for a file name (one the programs
// keep for themselves, one used twice) changes nothing but its own listing.
void open_job_files(RunContext& cx);

// Reads the two title lines of the command file and prints the banner; a
// command file that ends first leaves the rest of the title as it was.
void BANNR1(RunContext& cx);

}  // namespace kvq::p1
