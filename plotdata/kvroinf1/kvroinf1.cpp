// libkvroinf1: how many curves an information file holds, and whether the
// scoring phase wrote it.
#include "core/exports.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

extern "C" void kvroinf1(int32_t* nItems, const char* cInfoFile, float* XMN, float* XSD,
                         int32_t* lastphase, int32_t* iErr) {
  using namespace kvq::plotdata;
  InfoFileHeader io{*nItems, *XMN, *XSD, *lastphase, *iErr};
  read_info_header(path_from_field(cInfoFile), io);
  *nItems = io.nItems;
  *XMN = io.XMN;
  *XSD = io.XSD;
  *lastphase = io.lastphase;
  *iErr = io.iErr;
}
