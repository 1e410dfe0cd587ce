#include "item_params.h"

#include <string>

#include "common/formats/item_file_match.h"
#include "common/text/stop.h"
#include "common/formats/item_param_file.h"
#include "file_checks.h"

namespace kvq::p3 {

using namespace common;

namespace {

// Keeps the entries of `v` (blocks of `width`) whose flag in `keep` is set.
template <class T>
void compact(std::vector<T>& v, const std::vector<bool>& keep, std::size_t width = 1) {
  std::size_t to = 0;
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (!keep[i]) continue;
    for (std::size_t k = 0; k < width; ++k) v[to * width + k] = v[i * width + k];
    ++to;
  }
  v.resize(to * width);
}

}  // namespace

void RDPARM(RunContext& cx) {
  RUNPAR3& rp = cx.RUNPAR;
  ITEMS3& it = cx.ITEMS;
  const int unit = rp.IFUNIT;
  cx.units.rewind(unit);
  TextUnit& in = cx.units.text(unit);

  // The file is read as phase 1 reads the item file a job names, with its
  // checks (item_param_file.h): a record that does not read, or holds a
  // value that makes no sense for scoring, stops the phase naming the file
  // and the record.  The lengths are read past: the interface file's values
  // hold.  The counts and the item names tell a file of another job, whose
  // records are not this run's items.
  ItemFileOptions options;
  options.items = rp.NTOTAL;
  options.calibrated_slopes_positive = true;
  const ItemFileRead r = read_item_file(in, options);
  const std::string_view file = cx.units.name(unit);
  if (!r.ok() && r.error->item == 0) item_file_refused(cx, unit, *r.error);
  const RunItems run{rp.NTEST, rp.NTOTAL, run_item_names(rp.ITEMNUM, rp.INUM, rp.INAME)};
  check_item_file_counts(cx.out, r.file.declared_tests, r.file.declared_items, run, file);
  if (!r.ok()) item_file_refused(cx, unit, *r.error);
  const int first_record = first_item_record(static_cast<std::size_t>(rp.NTEST));
  for (std::int32_t i = 1; i <= rp.NTOTAL; ++i) {
    check_item_file_name(cx.out, i, r.file.items[static_cast<std::size_t>(i - 1)].name, run, file,
                         first_record + i - 1);
  }
  // What reads well must still be the file phase 2 left, line by line.
  if (const int changed = first_changed_line(rp.IFSUMS, line_sums(in.path())); changed > 0) {
    item_file_changed(cx, unit, changed);
  }

  const auto ntotal = static_cast<std::size_t>(rp.NTOTAL);
  it = ITEMS3{};
  it.IKEY.assign(ntotal, ' ');
  it.LINK.assign(ntotal, 0);
  it.IINT.assign(ntotal, 0.0);
  it.ISLO.assign(ntotal, 0.0);
  it.IGUE.assign(ntotal, 0.0);
  for (std::size_t i = 0; i < ntotal; ++i) {
    const ItemRecord& rec = r.file.items[i];
    it.IINT[i] = rec.values[kIntercept];
    it.ISLO[i] = rec.values[kSlope];
    // Without a third parameter the items have no lower asymptote: the
    // scores take none, and neither do the information and the curves.
    it.IGUE[i] = rp.NPARM < 3 ? 0.0 : rec.values[kAsymptote];
    it.IKEY[i] = rec.mark;
    it.LINK[i] = rec.flag;
    if (it.IKEY[i] == ' ') {
      it.DROP = true;
      cx.out.say(Route::ListingThenConsole,
                 "('  ****ITEM ',I4,' HAS NOT BEEN CALIBRATED AND WILL NOT BEUSED IN SCORING****')",
                 {static_cast<int>(i + 1)});
    }
  }

  const bool variants = rp.NTEST != rp.NMAIN;
  if (variants) it.DROP = true;
  if (!it.DROP) {
    it.NSCORED = rp.NTOTAL;
    it.ITLN2.assign(rp.TESTLEN.begin(), rp.TESTLEN.begin() + rp.NTEST);
    it.ITMGRP = rp.ITMGRP;
    return;
  }

  std::vector<bool> main_test(static_cast<std::size_t>(rp.NTEST), true);
  it.ITLN2.assign(static_cast<std::size_t>(rp.NTEST), 0);
  std::size_t pos = 0;
  for (int t = 0; t < rp.NTEST; ++t) {
    const auto k = static_cast<std::size_t>(t);
    const bool variant = t > 0 && rp.VARFLAG[k - 1] == 1;
    main_test[k] = !variant;
    std::int32_t len = rp.TESTLEN[k];
    for (std::int32_t j = 0; j < rp.TESTLEN[k]; ++j, ++pos) {
      if (variant && variants) it.IKEY[pos] = ' ';
      if (it.IKEY[pos] == ' ') --len;
    }
    if (!variant && len == 0) {
      cx.out.say(Route::ListingThenConsole,
                 "(/,' **** THERE ARE NO CALIBRATED ITEMS IN TEST ',I3,'; JOB','ABORTED.')",
                 {t + 1});
      stop_phase("");
    }
    it.ITLN2[k] = len;
    it.NSCORED += len;
  }

  std::vector<bool> scored(ntotal);
  for (std::size_t i = 0; i < ntotal; ++i) scored[i] = it.IKEY[i] != ' ';
  compact(it.IINT, scored);
  compact(it.ISLO, scored);
  compact(it.IGUE, scored);
  compact(it.LINK, scored);
  if (variants) {
    compact(it.ITLN2, main_test);
    rp.P3FLAG.resize(main_test.size(), 0);
    compact(rp.P3FLAG, main_test);
  }
  it.ITMGRP = rp.ITMGRP;
  it.ITMGRP.resize(ntotal * static_cast<std::size_t>(rp.NGROUP), 0);
  compact(it.ITMGRP, scored, static_cast<std::size_t>(rp.NGROUP));
}

}  // namespace kvq::p3
