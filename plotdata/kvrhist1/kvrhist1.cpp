// libkvrhist1: how many groups the score file holds.
#include "core/exports.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

extern "C" void kvrhist1(const char* Histo_File, int32_t* nGroups, int32_t* iError) {
  using namespace kvq::plotdata;
  ScoreGroupCount io{*nGroups, *iError};
  count_score_groups(path_from_field(Histo_File), io);
  *nGroups = io.nGroups;
  *iError = io.iError;
}
