/*
 * Turns a fault in a file that phase 3 reads into report lines and a stop. Each entry point only
 * words its fault; one shared helper writes the unit, the text and the file's name, then ends the
 * phase, so control never comes back to the reader.
 */
#include "file_checks.h"

#include <cstdio>
#include <string>

#include "common/files/file_names.h"
#include "common/text/stop.h"

namespace kvq::p3 {

using namespace common;

namespace {

[[noreturn]] void stop_with(RunContext& cx, int unit, std::string_view head,
                            std::string_view detail) {
  char b[64];
  // The number is set in five columns, so unit 7 gives "UNIT    7: ". The head is joined on
  // afterwards as a string, so its length is not bound by b.
  std::snprintf(b, sizeof b, " ***** FILE ERROR ON UNIT%5d: ", unit);
  cx.units.report_line(std::string(b) + std::string(head));
  if (!detail.empty()) cx.units.report_line(detail);
  cx.units.report_line(" ***** FILE: " + std::string(trim_blanks(cx.units.name(unit))));
  stop_phase("");
}

}  // namespace

void file_ends_early(RunContext& cx, int unit, std::string_view what) {
  stop_with(cx, unit, "END OF FILE BEFORE " + std::string(what), "");
}

void record_misfits(RunContext& cx, int unit, int record, const ReadResult& r) {
  if (r.status == ReadStatus::End) {
    // This call does not return, so column and field are reported only for a record that was
    // there.
    file_ends_early(cx, unit, "RECORD " + std::to_string(record));
  }
  std::string detail = " ***** COLUMN " + std::to_string(r.column) + ": \"" + r.field + "\" " +
                       r.message;
  stop_with(cx, unit, "RECORD " + std::to_string(record) + " DOES NOT FIT ITS LAYOUT", detail);
}

void item_file_refused(RunContext& cx, int unit, const ItemFileError& e) {
  stop_with(cx, unit, e.text(), "");
}

void item_file_changed(RunContext& cx, int unit, int record) {
  stop_with(cx, unit,
            "ITEM PARAMETER FILE, RECORD " + std::to_string(record) +
                ": CHANGED SINCE PHASE 2 WROTE THE FILE",
            " ***** RUN THE PHASES AGAIN");
}

}  // namespace kvq::p3
