// RDSTRT: the file of item starting values, read free-form: the number of
// items given for each subtest, then for each such item its place in the
// subtest, slope, threshold and lower asymptote.
#include "command_input.h"
#include "common/text/stop.h"
#include "item_readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

// One free-form read; a value that is not a number or the end of the file
// stops the run with a message that says where.
void read_values(RunContext& cx, std::span<const Target> targets, std::string_view what) {
  const ReadResult r = read_free(targets, cx.units.text(cx.FILUNT.PRUNIT));
  if (r.ok()) return;
  if (r.status == ReadStatus::End) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** ITEM STARTING VALUES FILE ',A,':',/,'       THE FILE ENDS WHERE ',A,"
              "' SHOULD BE *****',/)",
              "RUN ABORTED", {cx.FILNAM.PRNAME, what});
  }
  stop_with(cx, Route::ListingThenConsole,
            "(/,' ***** ITEM STARTING VALUES FILE ',A,':',/,'       ',A,' IS NOT A NUMBER (',A,"
            "') *****',/)",
            "RUN ABORTED", {cx.FILNAM.PRNAME, r.field, what});
}

}  // namespace

void RDSTRT(RunContext& cx, const ItemBlocks& b) {
  const RUNPAR& rp = cx.RUNPAR;
  ItemTables& it = cx.items;
  cx.out.say(Route::ListingOnly, "(/,/,' PARAMETER STARTING VALUES FOR SELECTED TEST ITEMS')");
  std::vector<std::int32_t> counts(static_cast<std::size_t>(rp.NTEST), 0);
  const Target ct[] = {Target::ints(counts.data(), rp.NTEST)};
  read_values(cx, ct, "THE NUMBERS OF ITEMS OF THE SUBTESTS");
  // A count below 0 is no number of items: refused, not read as none (the
  // items given for that subtest would be read as the next subtest's).
  for (std::int32_t t = 1; t <= rp.NTEST; ++t) {
    const std::int32_t n = counts[static_cast<std::size_t>(t - 1)];
    if (n >= 0) continue;
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** ITEM STARTING VALUES FILE ',A,':',/,'       THE NUMBER OF ITEMS OF "
              "SUBTEST',I4,' IS',I6,', BELOW 0 *****',/)",
              "RUN ABORTED", {cx.FILNAM.PRNAME, t, n});
  }

  std::int32_t f = 1;
  for (std::int32_t t = 1; t <= rp.NTEST; ++t) {
    cx.out.say(Route::ListingThenConsole,
               "(/,2X,' TEST: ',A8,2X,'ITEM',4X,'NAME',6X,'SLOPE',6X,'THRESHOLD',4X,'CHANCE',/)",
               {b.TESTNAME.str(t)});
    const std::int32_t n = b.TESTLEN(t);
    for (std::int32_t e = 1; e <= counts[static_cast<std::size_t>(t - 1)]; ++e) {
      std::int32_t i = 0;
      float a = 0, bt = 0, c = 0;
      const Target entry[] = {Target::of(i), Target::of(a), Target::of(bt), Target::of(c)};
      read_values(cx, entry, "AN ITEM OF SUBTEST " + std::to_string(t));
      // The place must lie within the subtest, or the values would go to
      // another subtest's item.
      if (i < 1 || i > n) {
        stop_with(cx, Route::ListingThenConsole,
                  "(/,' ***** ITEM STARTING VALUES FILE: ITEM',I6,' OF SUBTEST',I4,/,"
                  "'       IS OUTSIDE THE SUBTEST, WHICH HAS',I5,' ITEMS *****',/)",
                  "RUN ABORTED", {i, t, n});
      }
      const std::int32_t p = f + i - 1;
      cx.out.say(Route::ConsoleThenListing, "(19X,I4,3X,A8,F9.4,2F12.4)",
                 {i, b.ITEMNAME.str(p), a, bt, c});
      if (a == 0.0f) {
        stop_with(cx, Route::ListingThenConsole,
                  "(/,' ***** ITEM STARTING VALUES FILE: THE SLOPE OF ITEM',I5,' OF SUBTEST',I4,/,"
                  "'       IS 0, WHICH GIVES NO DISPERSION (1/SLOPE) *****',/)",
                  "RUN ABORTED", {i, t});
      }
      const auto k = static_cast<std::size_t>(p - 1);
      const float values[] = {intercept_of(a, bt), a, bt, 1.0f / a, c};
      static constexpr std::string_view kNames[] = {"INTERCEPT", "SLOPE", "THRESHOLD",
                                                    "DISPERSION", "LOWER ASYMPTOTE"};
      for (int v = 0; v < 5; ++v) {
        if (fits_item_field(values[v])) continue;
        stop_with(cx, Route::ListingThenConsole,
                  "(/,' ***** ITEM STARTING VALUES FILE: THE ',A,' OF ITEM',I5,' OF SUBTEST',I4,/,"
                  "'       DOES NOT FIT THE ITEM PARAMETER FILE (10 COLUMNS, 5 DECIMALS) *****',/)",
                  "RUN ABORTED", {kNames[v], i, t});
      }
      it.ITEMINT[k] = values[0];
      it.ITEMSLO[k] = values[1];
      it.ITEMTHR[k] = values[2];
      it.ITEMDIS[k] = values[3];
      it.ITEMGUE[k] = values[4];
      it.SEINT[k] = it.SESLO[k] = it.SETHR[k] = it.SEDIS[k] = it.SEGUE[k] = 0.0f;
    }
    f += n;
  }
}

}  // namespace kvq::p1
