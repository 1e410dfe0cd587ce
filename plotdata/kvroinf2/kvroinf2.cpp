// libkvroinf2: one block of an item or test information file.
#include "core/c_fields.h"
#include "core/exports.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

extern "C" void kvroinf2(const int32_t* next_rec, const char* cInfoFile, char* cModelTxt,
                         char* id_item, const int32_t* nCurveType, float* rYmin, float* rYmax,
                         float* rZmin, float* rZmax, float* inf_curves, int32_t* iError,
                         int32_t* lInfoMax) {
  using namespace kvq::plotdata;
  InfoCurve io;
  io.next_rec = *next_rec;
  io.nCurveType = *nCurveType;
  io.cModelTxt = field_from<42>(cModelTxt);
  io.id_item = field_from<9>(id_item);
  io.rYmin = *rYmin;
  io.rYmax = *rYmax;
  io.rZmin = *rZmin;
  io.rZmax = *rZmax;
  io.iError = *iError;
  io.lInfoMax = *lInfoMax;
  // The caller provides 64 elements for an item curve, 128 for a test
  // information curve and its standard errors.
  io.inf_curves = {
      inf_curves, io.nCurveType == 1 ? 2u * kScoringCurvePoints : std::size_t{kScoringCurvePoints}};
  read_info_curve(path_from_field(cInfoFile), io);
  field_to(io.cModelTxt, cModelTxt);
  field_to(io.id_item, id_item);
  *rYmin = io.rYmin;
  *rYmax = io.rYmax;
  *rZmin = io.rZmin;
  *rZmax = io.rZmax;
  *iError = io.iError;
  *lInfoMax = io.lInfoMax;
}
