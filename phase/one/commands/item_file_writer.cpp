// WRITIF: the item parameter file that phase 1 leaves for phases 2 and 3.
#include "command_input.h"
#include "common/formats/item_param_file.h"
#include "common/text/stop.h"
#include "item_readers.h"

namespace kvq::p1 {

using namespace common;

void WRITIF(RunContext& cx, const ItemBlocks& b) {
  const RUNPAR& rp = cx.RUNPAR;
  ItemTables& it = cx.items;
  ItemParamFile file;
  file.title = {cx.TITLE.line(1), cx.TITLE.line(2)};
  file.lengths.assign(b.TESTLEN.span().begin(), b.TESTLEN.span().end());
  std::int32_t k = 0;
  for (std::int32_t t = 1; t <= rp.NTEST; ++t) {
    for (std::int32_t j = 1; j <= b.TESTLEN(t); ++j) {
      ++k;
      const auto i = static_cast<std::size_t>(k - 1);
      // An item whose starting slope is below -0.15 (a biserial correlation
      // of -0.15 or lower) is left out of the calibration.
      if (it.ITEMSLO[i] < -0.15f) {
        cx.out.say(Route::ListingThenConsole,
                   "(/,' **** ITEM ',I4,' WITH BISERIAL  R  LESS THAN -0.15 WILLNOT BE CALIBRATED. ****')",
                   {k});
        it.ITEMSLO[i] = 0.001f;
        b.CALMARK.set(k, "");
      }
      ItemRecord r;
      r.name = b.ITEMNAME.str(k);
      r.test = b.TESTNAME.str(t);
      const float values[] = {it.ITEMINT[i], it.SEINT[i], it.ITEMSLO[i], it.SESLO[i],
                              it.ITEMTHR[i], it.SETHR[i], it.ITEMDIS[i], it.SEDIS[i],
                              it.ITEMGUE[i], it.SEGUE[i], it.ITEMSIX[i], it.SESIX[i]};
      for (int v = 0; v < kItemValueCount; ++v) r.values[static_cast<std::size_t>(v)] = values[v];
      r.number = it.NUMCOPY[i];
      r.mark = b.CALMARK.str(k)[0];
      r.flag = 0;
      file.items.push_back(std::move(r));
    }
  }
  // What the file cannot hold is refused, never written as asterisks that a
  // later phase would read.
  if (const auto e = check_item_file(file)) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** THE ITEM PARAMETER FILE CANNOT BE WRITTEN:',/,7X,A,/)", "RUN ABORTED",
              {e->text()});
  }
  TextUnit& out = cx.units.text(cx.FILUNT.IFUNIT);
  out.rewind();
  write_item_file(file, out);
  out.flush();
}

}  // namespace kvq::p1
