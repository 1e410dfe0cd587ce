// libkvrofile: does a plot file exist and hold at least three records.
#include "core/exports.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

extern "C" void kvrofile(const char* cFile_Name, int32_t* file_error) {
  using namespace kvq::plotdata;
  *file_error = check_plot_file(path_from_field(cFile_Name));
}
