#include "phase1.h"

#include <algorithm>

#include "command_input.h"
#include "common/stop.h"
#include "readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

// Stand-in for the readers of >ITEMS, >TEST, >FORM, >GROUP and >DRIFT,
// which the next building steps add: their commands are passed over, each
// up to the ";" or "/" that ends it, so that the command file stands where
// the data format statement begins.
void pass_over_item_commands(RunContext& cx) {
  static constexpr std::string_view kNames[] = {"ITE", "TES", "FOR", "GRO", "DRI"};
  TextUnit& in = cx.units.text(cx.FILUNT.CMDUNIT);
  std::string rec;
  while (in.next_record(rec)) {
    std::string name = fit80(rec).substr(1, 3);
    for (char& c : name) c = UPCASE(c);
    if (rec.empty() || rec[0] != '>' ||
        std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
      in.backspace();
      return;
    }
    bool quoted = false, ended = false;
    for (;;) {
      for (char c : fit80(rec).substr(1)) {
        if (c == '\'') quoted = !quoted;
        if (!quoted && (c == ';' || c == '/')) {
          ended = true;
          break;
        }
      }
      if (ended || !in.next_record(rec)) break;
    }
  }
}

}  // namespace

void read_data_format(RunContext& cx) {
  RUNPAR& rp = cx.RUNPAR;
  const std::int32_t words = 20 * rp.NFMT;
  const CharView text = cx.ws.CW4(cx.WSPNTR.FMTTEXT, words);
  const Target t = Target::chars(text.data(), 4, words);
  TextUnit& in = cx.units.text(cx.FILUNT.CMDUNIT);
  const ReadResult r = read_formatted(Layout::get("(20A4)"), std::span(&t, 1), in);
  if (!r.ok()) {
    // Fewer records than NFMT: the command file ends inside the statement.
    cx.out.say(Route::ListingThenConsole, "(' ***** FILE ERROR ON UNIT',I5,': END OF FILE',/,"
               "' ***** FILE: ',A)", {cx.FILUNT.CMDUNIT, cx.FILNAM.CMDNAME});
    stop_phase("");
  }
  const std::string_view all(text.data(), static_cast<std::size_t>(words) * 4);
  cx.out.say(Route::ListingThenConsole, "(/,/,' FORMAT FOR DATA INPUT IS:',/)");
  for (std::int32_t r0 = 0; r0 < rp.NFMT; ++r0) {
    cx.out.say(Route::ListingThenConsole, "(1X,A)",
               {all.substr(static_cast<std::size_t>(r0) * 80, 80)});
  }
  const std::size_t first = all.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    stop_with(cx, Route::ListingOnly, "(/,' ***** DATA FORMAT NOT FOUND; JOB ABORTED *****',/)", "");
  }
  if (all[first] != '(') {
    stop_with(cx, Route::ListingThenConsole, "(/,' ***** DATA FORMAT NOT FOUND; JOB ABORTED *****')",
              "");
  }
  rp.NFMT = words;
}

void PHASE1(RunContext& cx) {
  RUNPAR& rp = cx.RUNPAR;
  const FILUNT& fu = cx.FILUNT;
  RDINPT(cx);

  // The sample size for item calibration.
  cx.TITLE.NCALIB = rp.NTAKE <= 0 ? rp.NSAMPLE : std::min(rp.NSAMPLE, rp.NTAKE);

  // Stand-in: the item tables, the item defaults or the previously created
  // item parameter file (read when GIFDISP is 1 or 2, the latter then
  // replaced), and the workspace blocks of steps 2 to 9 come with the next
  // building step.

  if (fu.DATATYPE > 0) {
    rp.TRIEDRIGHT = (fu.DATATYPE - 1) % 4 >= 2;
    rp.WEIGHTED = fu.DATATYPE % 2 == 0;
    cx.WSPNTR.FMTTEXT = CHRSPC(cx.ws, cx.out, 4, 20 * rp.NFMT);
  }

  // Stand-in for >ITEMS, >TEST, >FORM, >GROUP and >DRIFT.
  pass_over_item_commands(cx);

  if (fu.DATATYPE > 0) read_data_format(cx);

  // Stand-in: the keys, the data pass, the sampling, the item statistics,
  // the starting values and the item parameter file (steps 20 to 29).
}

}  // namespace kvq::p1
