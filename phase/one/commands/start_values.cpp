// RDSTRT: the file of item starting values, read free-form: the number of
// items given for each subtest, then for each such item its place in the
// subtest, slope, threshold and lower asymptote.  The numbers may stand in
// any number of lines, several to a line or one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "command_input.h"
#include "common/text/stop.h"
#include "common/formats/item_param_file.h"
#include "item_readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

// The file's numbers one to a record, for the free-form reader: each of its
// reads starts a record, so the numbers a read leaves in a line would be
// lost; given one by one, every number is read, wherever its line ends.
// Blanks and commas separate numbers.
class NumberSource : public RecordSource {
 public:
  explicit NumberSource(TextUnit& in) : in_(in) {}
  bool next_record(std::string& rec) override {
    while (at_ >= line_.size() || line_.find_first_not_of(" ,", at_) == std::string::npos) {
      if (!in_.next_record(line_)) return false;
      ++record_;
      at_ = 0;
    }
    const std::size_t first = line_.find_first_not_of(" ,", at_);
    std::size_t end = line_.find_first_of(" ,", first);
    if (end == std::string::npos) end = line_.size();
    rec = line_.substr(first, end - first);
    at_ = end;
    token_record_ = record_;
    return true;
  }
  // Passes over the numbers 0 that follow the last one read on its line.
  void skip_zeros_on_line() {
    for (;;) {
      const std::size_t first = line_.find_first_not_of(" ,", at_);
      if (first == std::string::npos) return;
      std::size_t end = line_.find_first_of(" ,", first);
      if (end == std::string::npos) end = line_.size();
      const std::string_view token(line_.data() + first, end - first);
      if (token.find_first_not_of('0') != std::string_view::npos) return;
      at_ = end;
    }
  }
  // Whether a number follows the last one read.
  bool more() {
    std::string rest;
    if (!next_record(rest)) return false;
    return true;
  }
  // The line (from 1) of the number last given.
  int record() const { return token_record_; }

 private:
  TextUnit& in_;
  std::string line_;
  std::size_t at_ = 0;
  int record_ = 0;
  int token_record_ = 0;
};

// A stop that names the file, the record and the reason.
[[noreturn]] void refuse(RunContext& cx, int record, const std::string& why) {
  stop_with(cx, Route::ListingThenConsole,
            "(/,' ***** ITEM STARTING VALUES FILE ',A,', RECORD',I5,':',/,'       ',A,' *****',/)",
            "RUN ABORTED", {cx.FILNAM.PRNAME, record, why});
}

// One free-form read; a value that is not a number or the end of the file
// stops the run with a message that says where.
void read_values(RunContext& cx, NumberSource& src, std::span<const Target> targets,
                 std::string_view what) {
  const ReadResult r = read_free(targets, src);
  if (r.ok()) return;
  if (r.status == ReadStatus::End) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** ITEM STARTING VALUES FILE ',A,':',/,'       THE FILE ENDS WHERE ',A,"
              "' SHOULD BE *****',/)",
              "RUN ABORTED", {cx.FILNAM.PRNAME, what});
  }
  stop_with(cx, Route::ListingThenConsole,
            "(/,' ***** ITEM STARTING VALUES FILE ',A,', RECORD',I5,':',/,'       ',A,' IS NOT A NUMBER (',A,"
            "') *****',/)",
            "RUN ABORTED", {cx.FILNAM.PRNAME, src.record(), r.field, what});
}

std::string real_text(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.6G", v);
  return b;
}

}  // namespace

void RDSTRT(RunContext& cx, const ItemBlocks& b) {
  const RUNPAR& rp = cx.RUNPAR;
  ItemTables& it = cx.items;
  NumberSource src(cx.units.text(cx.FILUNT.PRUNIT));
  cx.out.say(Route::ListingOnly, "(/,/,' PARAMETER STARTING VALUES FOR SELECTED TEST ITEMS')");
  std::vector<std::int32_t> counts(static_cast<std::size_t>(rp.NTEST), 0);
  const Target ct[] = {Target::ints(counts.data(), rp.NTEST)};
  read_values(cx, src, ct, "THE NUMBERS OF ITEMS OF THE SUBTESTS");
  // Counts of 0 for subtests the job does not have may follow on the same
  // line (the setup sheets write as many as twice the main subtests); no
  // entry begins with 0, which is no place in a subtest.
  src.skip_zeros_on_line();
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
    // The record of each item's entry, 0 while none was read.
    std::vector<int> given(static_cast<std::size_t>(std::max(n, 0)), 0);
    for (std::int32_t e = 1; e <= counts[static_cast<std::size_t>(t - 1)]; ++e) {
      std::int32_t i = 0;
      double a = 0, bt = 0, c = 0;
      const Target place[] = {Target::of(i)};
      read_values(cx, src, place, "AN ITEM OF SUBTEST " + std::to_string(t));
      const int record = src.record();
      const Target entry[] = {Target::of(a), Target::of(bt), Target::of(c)};
      read_values(cx, src, entry, "THE VALUES OF ITEM " + std::to_string(i) + " OF SUBTEST " +
                                      std::to_string(t));
      const std::string item = "ITEM " + std::to_string(i) + " OF SUBTEST " + std::to_string(t);
      // The place must lie within the subtest, or the values would go to
      // another subtest's item; an item given twice has no one value.
      if (i < 1 || i > n) {
        refuse(cx, record, item + " IS OUTSIDE THE SUBTEST, WHICH HAS " + std::to_string(n) +
                               " ITEMS");
      }
      int& first = given[static_cast<std::size_t>(i - 1)];
      if (first != 0) {
        refuse(cx, record, item + " IS GIVEN TWICE (ALSO IN RECORD " + std::to_string(first) + ")");
      }
      first = record;
      if (!(a > 0.0) || !std::isfinite(a)) {
        refuse(cx, record, "THE SLOPE " + real_text(a) + " OF " + item + " IS NOT ABOVE 0" +
                               (a == 0.0 ? " (NO DISPERSION 1/SLOPE)" : ""));
      }
      if (!(c >= 0.0 && c < 1.0)) {
        refuse(cx, record, "THE LOWER ASYMPTOTE " + real_text(c) + " OF " + item +
                               " IS NOT FROM 0 TO BELOW 1");
      }
      const std::int32_t p = f + i - 1;
      const auto k = static_cast<std::size_t>(p - 1);
      // Checked as given, before they are held in single precision: a value
      // beyond a float would become an infinity.
      const double values[] = {a, bt, c, -(a * bt), 1.0 / a};
      static constexpr std::string_view kNames[] = {"SLOPE", "THRESHOLD", "LOWER ASYMPTOTE",
                                                    "INTERCEPT", "DISPERSION"};
      for (int v = 0; v < 5; ++v) {
        if (fits_item_field(values[v]) && fits_item_field(static_cast<float>(values[v]))) continue;
        refuse(cx, record, "THE " + std::string(kNames[v]) + " OF " + item +
                               " DOES NOT FIT THE ITEM PARAMETER FILE (10 COLUMNS, 5 DECIMALS)");
      }
      const float af = static_cast<float>(a), bf = static_cast<float>(bt), cf = static_cast<float>(c);
      cx.out.say(Route::ConsoleThenListing, "(19X,I4,3X,A8,F9.4,2F12.4)",
                 {i, b.ITEMNAME.str(p), af, bf, cf});
      it.ITEMINT[k] = intercept_of(af, bf);
      it.ITEMSLO[k] = af;
      it.ITEMTHR[k] = bf;
      it.ITEMDIS[k] = 1.0f / af;
      it.ITEMGUE[k] = cf;
      it.SEINT[k] = it.SESLO[k] = it.SETHR[k] = it.SEDIS[k] = it.SEGUE[k] = 0.0f;
    }
    f += n;
  }
  // Every number must belong to an entry: more than the counts give is a
  // file that does not say what it holds.
  if (src.more()) {
    refuse(cx, src.record(),
           "THE FILE HOLDS MORE THAN ITS COUNTS GIVE ENTRIES FOR; THE FIRST VALUE BEYOND THEM IS "
           "HERE");
  }
}

}  // namespace kvq::p1
