// libkvrhist2: the ability histogram of one group.
#include "core/c_fields.h"
#include "core/exports.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

extern "C" void kvrhist2(const char* Histo_File, const int32_t* next_grp, int32_t* nRec,
                         float* rMin, float* rMax, float* rMean, float* Std_dev, float* Freq,
                         float* rArea, char* chHistoString1, char* chHistoString2,
                         int32_t* iError) {
  using namespace kvq::plotdata;
  // The caller's values are copied in first because the reader may return early: when the file
  // cannot be opened it sets only iError, and everything else goes back as it came.
  ScoreHistogram io;
  io.next_grp = *next_grp;
  io.nRec = *nRec;
  io.rMin = *rMin;
  io.rMax = *rMax;
  io.rMean = *rMean;
  io.Std_dev = *Std_dev;
  io.rArea = *rArea;
  io.chHistoString1 = field_from<81>(chHistoString1);
  io.chHistoString2 = field_from<81>(chHistoString2);
  io.iError = *iError;
  // Points at the caller's own array, which must hold kHistogramBars floats; the bars are written
  // there directly and need no copying back.
  io.Freq = {Freq, kHistogramBars};
  read_score_histogram(path_from_field(Histo_File), io);
  *nRec = io.nRec;
  *rMin = io.rMin;
  *rMax = io.rMax;
  *rMean = io.rMean;
  *Std_dev = io.Std_dev;
  *rArea = io.rArea;
  field_to(io.chHistoString1, chHistoString1);
  field_to(io.chHistoString2, chHistoString2);
  *iError = io.iError;
}
