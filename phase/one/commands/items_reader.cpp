// >ITEMS and the default item names; the views and small helpers that the
// item readers share.
#include <algorithm>

#include "command_input.h"
#include "common/text/command_keys.h"
#include "common/text/layout.h"
#include "common/text/stop.h"
#include "item_readers.h"

namespace kvq::p1 {

using namespace common;

// The views are laid over workspace blocks from the counts and pointers as they stand now, so
// NTEST, NTOTAL and NGROUP must be set and those blocks taken before an ItemBlocks is made. INAME
// and INUM are optional: a pointer of 0 means the block is not taken, and their views are then
// left unset.
ItemBlocks::ItemBlocks(RunContext& cx) {
  const RUNPAR& rp = cx.RUNPAR;
  const WSPNTR& w = cx.WSPNTR;
  TESTLEN = cx.ws.IW(w.TESTLEN, rp.NTEST);
  TESTNAME = cx.ws.CW8(w.TESTNAME, rp.NTEST);
  ITEMNAME = cx.ws.CW8(w.ITEMNAME, rp.NTOTAL);
  CALMARK = cx.ws.CW4(w.CALMARK, rp.NTOTAL);
  KEYANS = cx.ws.CW4(w.KEYANS, rp.NTOTAL);
  GROUPNAME = cx.ws.CW8(w.GROUPNAME, rp.NGROUP);
  if (w.INAME > 0) {
    INAME = cx.ws.CW8(w.INAME, w.NINAME);
    INUM = cx.ws.IW(w.INUM, w.NINAME);
  }
}

// Running sum of the subtest lengths, with one entry more than there are subtests. Lengths 10 and
// 5 give 1, 11, 16: entry t - 1 is the first position of subtest t, and the last entry is one past
// the final item. No subtests gives the single entry 1.
std::vector<std::int32_t> first_positions(const View1<std::int32_t>& testlen) {
  std::vector<std::int32_t> f(static_cast<std::size_t>(testlen.size()) + 1, 1);
  for (std::int32_t t = 1; t <= testlen.size(); ++t) {
    f[static_cast<std::size_t>(t)] = f[static_cast<std::size_t>(t - 1)] + testlen(t);
  }
  return f;
}

void warn_number_as_name(RunContext& cx, const ScanSlots& s, int slot, std::string_view keyword,
                         std::string_view kept) {
  const std::int32_t kind = s.kind(slot);
  if (kind != kKindInteger && kind != kKindReal) return;
  cx.out.say(Route::ListingThenConsole,
             "(/,' ***** WARNING: ',A,' IS GIVEN A NUMBER, NOT A NAME; THE NAME STAYS ',A,"
             "' *****',/)",
             {keyword, trim_right(kept)});
}

// Tries the value in the layout itself rather than against limits, so rounding and the sign count
// too: 9999.5 takes exactly ten columns and fits, while -9999.5 needs eleven and does not.
bool fits_item_field(double v) {
  const Arg a[] = {v};
  return overflowing_fields(Layout::get("(F10.5)"), a) == 0;
}

// Linear search giving a 1-based place. 0 means not found, and the first of several equal numbers
// wins.
std::int32_t place_of_number(const ItemBlocks& b, std::int32_t number) {
  const std::span<const std::int32_t> inum = b.INUM.span();
  const auto at = std::find(inum.begin(), inum.end(), number);
  return at == inum.end() ? 0 : static_cast<std::int32_t>(at - inum.begin() + 1);
}

NumberNotFound number_not_found(std::int32_t number) {
  // This range is what four characters can show, sign included; a number outside it also travels
  // as text for the wide message.
  if (number >= -999 && number <= 9999) return {kNumberNotFound, number, {}};
  return {kWideNumberNotFound, number, std::to_string(number)};
}

void reader_error(RunContext& cx, LayoutText head, std::int32_t number) {
  cx.out.say(Route::ListingThenConsole, head, {number});
  stop_phase("RUN ABORTED");
}

void reader_error(RunContext& cx, LayoutText head, std::int32_t number, LayoutText second,
                  std::initializer_list<Arg> args) {
  cx.out.say(Route::ListingThenConsole, head, {number});
  cx.out.say(Route::ListingThenConsole, second, args);
  stop_phase("RUN ABORTED");
}

// The match is exact, so case and blanks count; the first of several equal names wins and 0 means
// not found.
std::int32_t place_of_name(const ItemBlocks& b, std::string_view name) {
  for (std::int32_t j = 1; j <= b.INAME.size(); ++j) {
    if (b.INAME.str(j) == name) return j;
  }
  return 0;
}

// Preloads the slots with the current list: for 3 items, slots 1 to 3 hold the numbers, 4 to 6 the
// names and 7 the count. The count goes into the first extra slot, so extra must be at least 1.
ScanSlots item_list_slots(const ItemBlocks& b, int extra) {
  const std::int32_t nitems = b.INUM.size();
  ScanSlots s(2 * nitems + extra);
  for (std::int32_t k = 1; k <= nitems; ++k) {
    s.value(k) = b.INUM(k);
    s.set_text(nitems + k, 1, b.INAME.str(k));
  }
  s.value(2 * nitems + 1) = nitems;
  return s;
}

void ITMNAM(std::int32_t n, const CharView& names, std::int32_t first) {
  for (std::int32_t i = 1; i <= n; ++i) {
    // Four digits are kept, so item 12 becomes ITEM0012 and item 10000 becomes ITEM0000; from
    // 10001 on the names repeat. The digits count from 1 whatever first is.
    const std::int32_t d = i % 10000;
    const char name[8] = {'I', 'T', 'E', 'M', static_cast<char>('0' + d / 1000),
                          static_cast<char>('0' + d / 100 % 10), static_cast<char>('0' + d / 10 % 10),
                          static_cast<char>('0' + d % 10)};
    // The array has no terminating null, hence the explicit length of 8.
    names.set(first + i - 1, std::string_view(name, 8));
  }
}

// Writes one place per value, so positions must be at least as long as values. Places are 1-based,
// with 0 for a value that the table lacks.
void LOCATE(std::span<const std::int32_t> values, std::span<std::int32_t> positions,
            std::span<const std::int32_t> table) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    const auto at = std::find(table.begin(), table.end(), values[k]);
    positions[k] = at == table.end() ? 0 : static_cast<std::int32_t>(at - table.begin() + 1);
  }
}

void RDITMS(RunContext& cx, const ItemBlocks& b) {
  const std::int32_t n = cx.RUNPAR.NITEMS;
  constexpr LayoutText kError = "(/,' ***** ERROR OCCURRED IN >ITEMS COMMAND LINE',' *****',/)";
  ITMNAM(n, b.INAME);
  ScanSlots s(2 * n);
  // Numbers 1 to n and the default names go into the slots before the scan, so that an entry the
  // command leaves out still has a value when the slots are copied back below.
  for (std::int32_t i = 1; i <= n; ++i) {
    b.INUM(i) = i;
    s.value(i) = i;
    s.set_text(n + i, 1, b.INAME.str(i));
  }
  std::string card;
  int icmd = 0;
  if (find_command(cx, card, {"ITE"}, icmd) > 0) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** >ITEMS COMMAND LINE EXPECTED BUT NOT FOUND',' *****',/)", "RUN ABORTED");
  }
  static constexpr auto kKeys = key_names(keys::kItems);
  const auto nsub = key_slots(keys::kItems, {.items = n});
  const int status = scan_command(cx, card, keys::kItems, kKeys, nsub, s, kStrictBounds).status;
  if (status > 0) {
    cx.out.say(Route::ListingThenConsole, kError);
    // This status marks a list longer than its slots and earns a second message; other positive
    // statuses get the general one alone.
    if (status == kStrictBounds) {
      cx.out.say(Route::ListingThenConsole,
                 "(/,' ***** THE NUMBER OF ITEMS LISTED EXCEEDS NTOTAL *****',/)");
    }
    stop_phase("RUN ABORTED");
  }
  for (std::int32_t i = 1; i <= n; ++i) {
    b.INAME.set(i, s.name(n + i));
    const auto v = truncate_int(s.value(i));
    if (!v) stop_with(cx, Route::ListingThenConsole, kError, "RUN ABORTED");
    b.INUM(i) = *v;
  }
}

}  // namespace kvq::p1
