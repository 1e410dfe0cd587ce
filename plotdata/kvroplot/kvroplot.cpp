// libkvroplot: the regression of ability on percent correct of one group.
#include <algorithm>

#include "core/c_fields.h"
#include "core/exports.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

extern "C" void kvroplot(const int32_t* next_grp, const char* Plot_File, const int32_t* nFit,
                         float* arrayScore, float* arrayFit, float* arrayLow, float* arrayUpp,
                         char* Par1Str, char* Par2Str, char* Par3Str, char* chPlotString1,
                         char* chPlotString2, int32_t* iError) {
  using namespace kvq::plotdata;
  ScoreRegression io;
  io.next_grp = *next_grp;
  io.Par1Str = field_from<24>(Par1Str);
  io.Par2Str = field_from<24>(Par2Str);
  io.Par3Str = field_from<24>(Par3Str);
  io.chPlotString1 = field_from<81>(chPlotString1);
  io.chPlotString2 = field_from<81>(chPlotString2);
  io.iError = *iError;
  // A negative count becomes 0; cast directly, -1 would turn into an enormous length. With 0 the
  // reader stores no fit points but still forms the three labels.
  const auto n = static_cast<std::size_t>(std::max<int32_t>(*nFit, 0));
  // All four arrays share the length n, as the reader's size check requires; element k is the fit
  // at percent k + 1.
  io.arrayScore = {arrayScore, n};
  io.arrayFit = {arrayFit, n};
  io.arrayLow = {arrayLow, n};
  io.arrayUpp = {arrayUpp, n};
  read_score_regression(path_from_field(Plot_File), io);
  // The reader writes the labels last, so after an error they return as they came, even where the
  // titles were already replaced.
  field_to(io.Par1Str, Par1Str);
  field_to(io.Par2Str, Par2Str);
  field_to(io.Par3Str, Par3Str);
  field_to(io.chPlotString1, chPlotString1);
  field_to(io.chPlotString2, chPlotString2);
  *iError = io.iError;
}
