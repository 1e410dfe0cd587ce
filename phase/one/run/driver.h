// DRIVE1: the phase-1 driver, and BANNR1, the title and phase banner.
#pragma once

#include "one/commands/run_context.h"

namespace kvq::p1 {

// The whole phase below the main program: the run's file names, the
// command file, the listings, the job-level commands, the phase-1 body, the
// interface file and the completion lines.
void DRIVE1(RunContext& cx);

// The files of the folder that a run of phase 1 makes anew besides its
// listing: the plot files emptied to their titles, the listings of phases 2
// and 3 emptied.  Done once the command file has named every file of the job
// and each name was taken, so that a run refused on a name (or on a command
// before them), as one that finds no command file or another run holding the
// folder, leaves the folder's files as they were but its own listing and the
// interface file of an earlier run, which it removes as it starts.
void begin_job_files(RunContext& cx);

// Reads the two title lines of the command file and prints the banner; a
// command file that ends first leaves the rest of the title as it was.
void BANNR1(RunContext& cx);

}  // namespace kvq::p1
