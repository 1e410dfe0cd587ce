#include "job_end.h"

namespace kvq::common {

void end_job_files(Units& units, const JobDataFiles& files, std::span<const int> kept) {
  // A data file with disposition 0 was made by this job; one the user named
  // (1 or more) stays.  The same holds for the item parameter file: only the
  // one this job made is deleted, never one the job read as input.
  units.close(files.master_unit, files.master_disp < 1);
  if (files.calib_unit != files.master_unit) units.close(files.calib_unit, files.calib_disp <= 0);
  if (files.item_disp < 1) units.close(files.item_unit, true);
  for (int unit : kept) units.close(unit);
  for (int unit : kScratchUnits) units.close(unit, true);
}

}  // namespace kvq::common
