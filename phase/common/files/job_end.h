// What the end of a job removes.  A job's files go when its last phase ends
// (phase 3, or phase 2 for a job that phase 3 does not score): the data
// files and the item parameter file that the job made itself and nobody
// asked to keep, the scratch files and the interface file.  Files the user
// named, and every file >SAVE names, stay.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/files/units.h"

namespace kvq::common {

// The units of stem.T02 ... stem.T98 and of the interface file stem.T99, as
// every phase connects them.
inline constexpr std::array<int, 10> kScratchUnits = {2, 3, 14, 88, 94, 95, 96, 97, 98, 99};

// The data and item parameter files of a job with their dispositions: 0 for
// a file the job made, 1 or more for one the user named (>SAVE adds 2).
struct JobDataFiles {
  int master_unit = 0;
  std::int32_t master_disp = 0;
  int calib_unit = 0;  // the master unit when there is no calibration sample
  std::int32_t calib_disp = 0;
  int item_unit = 0;
  std::int32_t item_disp = 0;
};

// Closes the data files, deleting those the job made, and deletes the item
// parameter file when the job made it (one the user named stays connected);
// closes the units of `kept` as they are; then closes the scratch units,
// deleting their files.  A unit that is not connected is passed over.
void end_job_files(Units& units, const JobDataFiles& files, std::span<const int> kept = {});

}  // namespace kvq::common
