// libkvromatp: one cell of the matrix of item curves.
#include "core/c_fields.h"
#include "core/exports.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

extern "C" void kvromatp(const char* ICC_File, const int32_t* next_rec, const int32_t* iStart,
                         int32_t* nCats, const int32_t* nItems, const int32_t* nPlotItems,
                         float* icc_curves, char* item_name, const int32_t* iBlocks,
                         int32_t* lHi_Item, int32_t* lModelType, int32_t* iError) {
  using namespace kvq::plotdata;
  MatrixCell io;
  io.next_rec = *next_rec;
  io.iStart = *iStart;
  io.nItems = *nItems;
  io.nPlotItems = *nPlotItems;
  io.iBlocks = *iBlocks;
  // From here on the members are both input and output: they carry the caller's values in and are
  // copied back after the read, while the selectors above are input only.
  io.nCats = *nCats;
  io.item_name = field_from<16>(item_name);
  io.lHi_Item = *lHi_Item;
  io.lModelType = *lModelType;
  io.iError = *iError;
  // Refers to the caller's array, which must have room for 2 * kCurvePoints floats, twice what
  // kvroicc2 asks for.
  io.icc_curves = {icc_curves, 2 * kCurvePoints};
  read_matrix_cell(path_from_field(ICC_File), io);
  *nCats = io.nCats;
  field_to(io.item_name, item_name);
  *lHi_Item = io.lHi_Item;
  *lModelType = io.lModelType;
  *iError = io.iError;
}
