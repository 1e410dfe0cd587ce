#include "item_params.h"

#include <string>

#include "common/formats/item_file_match.h"
#include "common/text/stop.h"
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

  // The lengths are read past: the interface file's values hold.  The
  // counts and the item names tell a file of another job, whose records
  // are not this run's items.
  std::string title(160, ' ');
  std::int32_t counts[2] = {0, 0};
  const Target head[] = {Target::chars(title.data(), 4, 40), Target::ints(counts, 2)};
  ReadResult r = read_formatted(Layout::get("(20A4,/,20A4,/,20I4)"), head, in);
  if (!r.ok()) record_misfits(cx, unit, 1, r);
  const RunItems run{rp.NTEST, rp.NTOTAL, run_item_names(rp.ITEMNUM, rp.INUM, rp.INAME)};
  check_item_file_counts(cx.out, counts[0], counts[1], run);
  int record = 3;
  std::vector<std::int32_t> lengths(static_cast<std::size_t>(rp.NTEST), 0);
  if (rp.NTEST > 0) {
    const Target t[] = {Target::ints(lengths.data(), rp.NTEST)};
    r = read_formatted(Layout::get("(20I4)"), t, in);
    if (!r.ok()) record_misfits(cx, unit, record + 1, r);
    record += (rp.NTEST + 19) / 20;
  }

  const auto ntotal = static_cast<std::size_t>(rp.NTOTAL);
  it = ITEMS3{};
  it.IKEY.assign(ntotal, ' ');
  it.LINK.assign(ntotal, 0);
  it.IINT.assign(ntotal, 0.0);
  it.ISLO.assign(ntotal, 0.0);
  it.IGUE.assign(ntotal, 0.0);
  const Layout& item_layout = Layout::get("(A8,8X,F10.5,10X,F10.5,50X,F10.5,T151,A1,I1)");
  std::string name(8, ' ');
  for (std::size_t i = 0; i < ntotal; ++i) {
    const Target t[] = {Target::chars(name.data(), 8, 1), Target::of(it.IINT[i]),
                        Target::of(it.ISLO[i]), Target::of(it.IGUE[i]),
                        Target::chars(&it.IKEY[i], 1), Target::of(it.LINK[i])};
    r = read_formatted(item_layout, t, in);
    if (!r.ok()) record_misfits(cx, unit, record + 1 + static_cast<int>(i), r);
    check_item_file_name(cx.out, static_cast<std::int32_t>(i + 1), name, run);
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
