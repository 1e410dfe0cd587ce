// libkvroicc2: one item block of the item curve file.
#include "core/c_fields.h"
#include "core/exports.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

extern "C" void kvroicc2(const char* ICC_File, const int32_t* nItems, const int32_t* next_rec,
                         int32_t* lModelType, int32_t* lCount, char* cICCModelTxt, char* id_item,
                         int32_t* ihi_item, int32_t* ncats, float* icc_curves, float* icc_pars,
                         float* Theta, float* Expected, float* CIlength, float* Observed,
                         char* chString1, char* chString2, int32_t* iError, const int32_t* lType) {
  using namespace kvq::plotdata;
  IccItem io;
  // The block selectors nItems, next_rec and lType are input only, so they are not copied back
  // after the read.
  io.nItems = *nItems;
  io.next_rec = *next_rec;
  io.lType = *lType;
  // These start from the caller's values, so a member the reader leaves alone is returned
  // unchanged.
  io.lModelType = *lModelType;
  io.lCount = *lCount;
  io.cICCModelTxt = field_from<35>(cICCModelTxt);
  io.id_item = field_from<9>(id_item);
  io.ihi_item = *ihi_item;
  io.ncats = *ncats;
  io.chString1 = field_from<45>(chString1);
  io.chString2 = field_from<45>(chString2);
  io.iError = *iError;
  // The curve, parameter and observed-data members refer to the caller's arrays, so results land
  // there without a copy back. The lengths are promises made for the caller: icc_curves must have
  // kCurvePoints elements, icc_pars three.
  io.icc_curves = {icc_curves, kCurvePoints};
  io.icc_pars = {icc_pars, 3};
  // The viewer provides room for the writer's largest block.
  io.Theta = {Theta, kMaxObservedRows};
  io.Expected = {Expected, kMaxObservedRows};
  io.CIlength = {CIlength, kMaxObservedRows};
  io.Observed = {Observed, kMaxObservedRows};
  read_icc_item(path_from_field(ICC_File), io);
  *lModelType = io.lModelType;
  *lCount = io.lCount;
  // Unlike the arrays, the text fields are copies, so each must be written back.
  field_to(io.cICCModelTxt, cICCModelTxt);
  field_to(io.id_item, id_item);
  *ihi_item = io.ihi_item;
  *ncats = io.ncats;
  field_to(io.chString1, chString1);
  field_to(io.chString2, chString2);
  *iError = io.iError;
}
