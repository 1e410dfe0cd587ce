// libkvroicc1: how many item blocks the item curve file holds.
#include "core/exports.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

extern "C" void kvroicc1(const char* ICC_File, int32_t* nItems, int32_t* nColmax, int32_t* lType) {
  using namespace kvq::plotdata;
  IccBlockCount io{*nItems, *nColmax, *lType};
  count_icc_blocks(path_from_field(ICC_File), io);
  *nItems = io.nItems;
  *nColmax = io.nColmax;
  *lType = io.lType;
}
