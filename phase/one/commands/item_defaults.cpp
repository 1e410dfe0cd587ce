// The item defaults and a previously created item parameter file: the two
// ways the item tables are filled before the item commands are read.
#include <algorithm>

#include "command_input.h"
#include "common/formats/item_param_file.h"
#include "common/text/stop.h"
#include "item_readers.h"
#include "item_stats.h"

namespace kvq::p1 {

using namespace common;

void ITMDEF(RunContext& cx, const ItemBlocks& b) {
  const RUNPAR& rp = cx.RUNPAR;
  ItemTables& it = cx.items;
  // The guessing default 1/(NALT + 1E-7), formed in double precision with the
  // single-precision constant: 0.49999997 for two alternatives.
  const float guess = static_cast<float>(1.0 / (cx.TITLE.NALT + static_cast<double>(0.0000001f)));
  for (std::int32_t p = 1; p <= rp.NTOTAL; ++p) {
    const auto i = static_cast<std::size_t>(p - 1);
    it.ITEMINT[i] = it.ITEMTHR[i] = kNotGiven;
    it.ITEMSLO[i] = it.ITEMDIS[i] = kSlopeNotGiven;
    it.SEINT[i] = it.SESLO[i] = it.SETHR[i] = it.SEDIS[i] = it.SEGUE[i] = 0.0f;
    it.ITEMGUE[i] = rp.NPARM == 3 ? guess : 0.0f;
    it.ITEMNUM[i] = p;
    b.KEYANS.set(p, "1");
    b.CALMARK.set(p, "1");
    it.ITEMLIN[i] = 1;
  }
  std::fill(it.DIFPAR.begin(), it.DIFPAR.end(), kNotGiven);
  std::fill(it.DIFPARSE.begin(), it.DIFPARSE.end(), kNotGiven);
  const std::vector<std::int32_t> first = first_positions(b.TESTLEN);
  for (std::int32_t t = 1; t <= rp.NTEST; ++t) {
    ITMNAM(b.TESTLEN(t), b.ITEMNAME, first[static_cast<std::size_t>(t - 1)]);
    b.TESTNAME.set(t, "MAINTEST");
  }
  for (std::int32_t t = 1; t < rp.NTEST; ++t) {
    if (cx.VARFLAG[static_cast<std::size_t>(t - 1)] == 1) b.TESTNAME.set(t + 1, "VARIANT ");
  }
}

namespace {

[[noreturn]] void item_file_error(RunContext& cx, const ItemFileError& e) {
  cx.out.say(Route::ListingThenConsole,
             "(/,' ***** ERROR WHILE READING THE PREVIOUSLY-PREPARED ITEM FILE ',A,':',/,7X,A,/)",
             {trim_blanks(cx.FILNAM.GIFNAME), e.text()});
  stop_phase("RUN ABORTED");
}

void report_head(RunContext& cx, Route route, const ItemParamFile& f) {
  cx.out.say(route,
             "('1',/,/,' PREVIOUSLY-PREPARED ITEM FILE READ FROM FILE #',I3,/,/,"
             "' TITLE OF CREATION RUN: ',/,1X,A,/,1X,A,/,/,' NUMBER OF SUBTESTS:',I6)",
             {cx.FILUNT.GIFUNIT, f.title[0], f.title[1], f.declared_tests});
}

}  // namespace

void RDITMF(RunContext& cx, const ItemBlocks& b) {
  const RUNPAR& rp = cx.RUNPAR;
  ItemTables& it = cx.items;
  const std::int32_t unit = cx.FILUNT.GIFUNIT;
  TextUnit& in = cx.units.text(unit);
  in.rewind();
  ItemFileOptions options;
  options.items = rp.NTOTAL;
  options.accept_older = true;
  // Its values are taken as they stand: an item marked calibrated needs a
  // slope above 0 and an asymptote from 0 to below 1.
  options.calibrated_slopes_positive = true;
  const ItemFileRead r = read_item_file(in, options);
  if (!r.ok() && r.error->item == 0) item_file_error(cx, *r.error);
  const ItemParamFile& f = r.file;

  report_head(cx, Route::ListingThenConsole, f);
  // The lengths stand in free numerical workspace while they are compared.
  if (static_cast<std::int64_t>(f.declared_tests) > std::int64_t{cx.ws.NUMSIZE} - cx.ws.NUMNEXT + 1) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** THE ITEM FILE HAS MORE SUBTESTS THAN THE NUMERICAL',/,"
              "'       WORKSPACE HOLDS; RUN ABORTED *****',/)",
              "RUN ABORTED");
  }
  cx.out.say(Route::ListingThenConsole, "(/,/,' SUBTEST LENGTHS:')");
  for (std::size_t at = 0; at < f.lengths.size(); at += 8) {
    std::vector<Arg> args(f.lengths.begin() + static_cast<std::ptrdiff_t>(at),
                          f.lengths.begin() + static_cast<std::ptrdiff_t>(std::min(at + 8, f.lengths.size())));
    cx.out.write(Route::ListingThenConsole,
                 at == 0 ? Layout::get("(1X,8I10)") : Layout::get("(/,1X,8I10)"), args);
  }
  // A file of fewer subtests than the run cannot match it.
  bool same = f.lengths.size() >= static_cast<std::size_t>(rp.NTEST);
  for (std::int32_t t = 1; same && t <= rp.NTEST; ++t) same = f.lengths[static_cast<std::size_t>(t - 1)] == b.TESTLEN(t);
  if (!same) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,/,/,' *****  LENGTHS OF SUBTESTS ON ITEM FILE DO NOT  *****',/,"
              "' *****     MATCH  LENGTHS SPECIFIED IN GLOBAL    *****',/,"
              "' *****            PARAMETER LIST.                *****',/)",
              "RUN ABORTED");
  }
  report_head(cx, Route::ConsoleOnly, f);
  if (!r.ok()) item_file_error(cx, *r.error);

  const std::vector<std::int32_t> first = first_positions(b.TESTLEN);
  std::int32_t k = 1;
  it.FILENAMES.assign(static_cast<std::size_t>(rp.NTOTAL), std::string());
  for (std::int32_t j = 1; j <= rp.NTOTAL; ++j) {
    const ItemRecord& rec = f.items[static_cast<std::size_t>(j - 1)];
    const auto i = static_cast<std::size_t>(j - 1);
    b.ITEMNAME.set(j, rec.name);
    it.FILENAMES[i] = rec.name;
    it.ITEMNUM[i] = rec.number;
    b.CALMARK.set(j, std::string_view(&rec.mark, 1));
    it.ITEMLIN[i] = rec.flag;
    std::vector<float>* const values[] = {&it.ITEMINT, &it.SEINT, &it.ITEMSLO, &it.SESLO,
                                          &it.ITEMTHR, &it.SETHR, &it.ITEMDIS, &it.SEDIS,
                                          &it.ITEMGUE, &it.SEGUE};
    for (int v = 0; v < 10; ++v) (*values[v])[i] = static_cast<float>(rec.values[static_cast<std::size_t>(v)]);
    if (r.layout == ItemLayout::Older) {
      // The older layout's intercept is not taken: it follows from the slope
      // and the threshold, and has no standard error.
      it.ITEMINT[i] = intercept_of(it.ITEMSLO[i], it.ITEMTHR[i]);
      it.SEINT[i] = 0.0f;
    }
    if (j == first[static_cast<std::size_t>(k - 1)]) {
      b.TESTNAME.set(k, rec.test);
      if (k < rp.NTEST) ++k;
    }
  }
}

}  // namespace kvq::p1
