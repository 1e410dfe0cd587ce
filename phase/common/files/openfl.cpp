/*
 * Checks by name whether a text file is there, then stops the phase, deletes the file or opens it
 * on the unit, as the mode asks.
 */
#include "common/files/openfl.h"

#include <string>

#include "common/files/file_names.h"
#include "common/text/stop.h"

namespace kvq::common {

void OPENFL(Units& units, Report& out, std::string_view name, std::int32_t unit, std::int32_t mode) {
  const bool exists = file_exists(name);
  if (!exists && mode >= 1) {
    static const Layout sorry(
        "(' Sorry, cannot find  ',A,/,' Supply requested file or correct the file name.')");
    std::string field(name);
    // Only shorter names are padded; one over 128 characters goes to the layout whole.
    if (field.size() < 128) field.resize(128, ' ');
    const Arg args[] = {field};
    out.write(Route::ListingThenConsole, sorry, args);
    stop_phase("Job aborted.");
  }
  if (exists && mode <= 0) units.delete_file(unit, name);
  if (mode >= 1 && unit != 6) units.open_text(unit, name, How::Existing);
  if (mode == 0) units.open_text(unit, name, How::CreateNew);
}

}  // namespace kvq::common
