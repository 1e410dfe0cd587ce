// >TEST: one command per subtest, giving its name, its items by number or by
// name, their starting values and fixed flags, and the subtest's item table.
#include <algorithm>

#include "command_input.h"
#include "common/text/command_keys.h"
#include "common/files/file_names.h"
#include "common/text/stop.h"
#include "item_readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

enum Key { INU = 1, LIN, INA, INT, SLO, THR, DIS, GUE, FIX, TNA };
constexpr auto kKeys = key_names(keys::kTest);
constexpr std::string_view kValueNames[] = {"INTERCEPT", "SLOPE", "THRESHOLD", "DISPERSION",
                                            "LOWER ASYMPTOTE"};

struct Subtest {
  std::int32_t t, f, n;  // number, first position, length
};

// The item table of a subtest: the items stand column after column, q to a
// column in three columns, and the n mod 3 left over in a fourth column on
// the first rows.  A subtest of 1, 2 or 5 items has more left over than rows;
// those items stand in the fourth column on rows of their own.
void report_items(RunContext& cx, const ItemTables& it, const ItemBlocks& b, const Subtest& s) {
  const std::int32_t q = s.n / 3, r = s.n % 3;
  const Route both = Route::ListingThenConsole;
  if (r == 0) {
    cx.out.say(both, "(/,T9,3(' ITEM   ITEM ',5X),/,T9,3('NUMBER  NAME ',5X),/,T8,"
                     "'-----------------------------------------------------')");
  } else {
    cx.out.say(both, "(/,T9,4(' ITEM   ITEM ',5X),/,T9,4('NUMBER  NAME ',5X),/,T8,"
                     "'-----------------------------------------------------------------------')");
  }
  auto entry = [&](std::vector<Arg>& args, std::int32_t i) {
    const std::int32_t p = s.f + i - 1;
    args.emplace_back(it.ITEMNUM[static_cast<std::size_t>(p - 1)]);
    args.emplace_back(b.ITEMNAME.str(p));
  };
  for (std::int32_t row = 1; row <= std::max(q, r); ++row) {
    std::vector<Arg> args;
    if (row > q) {
      entry(args, 3 * q + row);
      cx.out.write(both, Layout::get("(1X,T64,I5,2X,A8)"), args);
      continue;
    }
    for (std::int32_t c = 0; c < 3; ++c) entry(args, c * q + row);
    if (row <= r) entry(args, 3 * q + row);
    cx.out.write(both,
                 Layout::get(r == 0 ? LayoutText("(1X,T10,2(I5,2X,A8,' ',2X),I5,2X,A8)")
                                    : LayoutText("(1X,T10,3(I5,2X,A8,' ',2X),I5,2X,A8)")),
                 args);
  }
  cx.out.say(both,
             r == 0 ? LayoutText("(T8,'-----------------------------------------------------',/,/,/,/)")
                    : LayoutText("(T8,'-----------------------------------------------------------------------',"
                                 "/,/,/,/)"));
}

constexpr LayoutText kTestError =
    "(/,' ***** ERROR OCCURRED ON >TEST COMMAND FOR',' SUBTEST #',I4,' *****',/)";

[[noreturn]] void test_error(RunContext& cx, std::int32_t t) { reader_error(cx, kTestError, t); }
[[noreturn]] void test_error(RunContext& cx, std::int32_t t, LayoutText second,
                             std::initializer_list<Arg> args = {}) {
  reader_error(cx, kTestError, t, second, args);
}

void RDTEST(RunContext& cx, const ItemBlocks& b, const Subtest& s, ScanSlots& slots) {
  ItemTables& it = cx.items;
  const std::int32_t n = s.n, t = s.t;
  const auto at = [&](std::int32_t i) { return static_cast<std::size_t>(s.f + i - 2); };
  auto slot = [n](int key, std::int32_t i) { return (key - 1) * n + i; };
  std::vector<float>* const values[] = {&it.ITEMINT, &it.ITEMSLO, &it.ITEMTHR, &it.ITEMDIS,
                                        &it.ITEMGUE};
  for (std::int32_t i = 1; i <= n; ++i) {
    slots.value(slot(INU, i)) = it.ITEMNUM[at(i)];
    slots.value(slot(LIN, i)) = it.ITEMLIN[at(i)];
    slots.set_text(slot(INA, i), 1, b.ITEMNAME.str(s.f + i - 1));
    for (int v = 0; v < 5; ++v) slots.value(slot(INT + v, i)) = (*values[v])[at(i)];
    slots.value(slot(FIX, i)) = 0.0;
  }
  slots.set_text(slot(TNA, 1), 1, b.TESTNAME.str(t));

  std::string card;
  int icmd = 0;
  if (find_command(cx, card, {"TES"}, icmd) > 0) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** >TEST COMMAND LINE EXPECTED BUT NOT FOUND:','  SUBTEST #',I4,' *****',/)",
              "RUN ABORTED", {t});
  }
  const auto nsub = key_slots(keys::kTest, {.items = n});
  const int status = scan_command(cx, card, keys::kTest, kKeys, nsub, slots, kStrictBounds).status;
  if (status == kStrictBounds) {
    test_error(cx, t, "(' ***** THE NUMBER OF ITEMS LISTED EXCEEDS THE *****',/,"
                      "' ***** NUMBER SUPPLIED IN THE >LENGTH COMMAND *****')");
  }
  if (status > 0) test_error(cx, t);
  const auto given = [&](int key) { return slots.kind(slot(key, 1)) != kKindAbsent; };
  if (given(INU) && given(INA)) {
    test_error(cx, t, "(/,' ***** BOTH ITEM NAMES AND NUMBERS ','ARE SUPPLIED ON THE TEST COMMAND *****',/)");
  }

  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t p = s.f + i - 1;
    const auto num = truncate_int(slots.value(slot(INU, i)));
    const auto lin = truncate_int(slots.value(slot(LIN, i)));
    if (!num || !lin) test_error(cx, t);
    it.ITEMNUM[at(i)] = *num;
    it.ITEMLIN[at(i)] = *lin;
    b.ITEMNAME.set(p, slots.name(slot(INA, i)));
    for (int v = 0; v < 5; ++v) (*values[v])[at(i)] = static_cast<float>(slots.value(slot(INT + v, i)));
    it.ITEMFIX[at(i)] = slots.value(slot(FIX, i)) == 1.0 ? kLogicalTrue : kLogicalFalse;
  }
  // A starting value must fit the item parameter file that carries it.
  for (std::int32_t i = 1; i <= n; ++i) {
    for (int v = 0; v < 5; ++v) {
      if (fits_item_field((*values[v])[at(i)])) continue;
      test_error(cx, t, "(/,' ***** THE STARTING ',A,' OF ITEM',I5,' DOES NOT FIT',/,"
                        "'       THE ITEM PARAMETER FILE (10 COLUMNS, 5 DECIMALS) *****',/)",
                 {kValueNames[v], i});
    }
  }

  // Items by number take their names from the >ITEMS lists, items by name
  // their numbers; with neither keyword both run, numbers first.
  if (!given(INA)) {
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t j = place_of_number(b, it.ITEMNUM[at(i)]);
      if (j == 0) {
        const NumberNotFound nf = number_not_found(it.ITEMNUM[at(i)]);
        test_error(cx, t, nf.layout, {nf.arg()});
      }
      b.ITEMNAME.set(s.f + i - 1, b.INAME.str(j));
    }
  }
  if (!given(INU)) {
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t j = place_of_name(b, b.ITEMNAME.str(s.f + i - 1));
      if (j == 0) test_error(cx, t, kNameNotFound, {b.ITEMNAME.str(s.f + i - 1)});
      it.ITEMNUM[at(i)] = b.INUM(j);
    }
  }
  // An item is calibrated once in a subtest: no number twice.
  const std::span<const std::int32_t> numbers(it.ITEMNUM.data() + at(1), static_cast<std::size_t>(n));
  if (const std::ptrdiff_t k = first_repeat(numbers); k >= 0) {
    const std::string number = std::to_string(numbers[static_cast<std::size_t>(k)]);
    test_error(cx, t, kListedTwice,
               {trim_blanks(b.ITEMNAME.str(s.f + static_cast<std::int32_t>(k))), number});
  }
  warn_number_as_name(cx, slots, slot(TNA, 1), "TNAME", slots.name(slot(TNA, 1)));
  b.TESTNAME.set(t, slots.name(slot(TNA, 1)));

  cx.out.say(Route::ListingThenConsole,
             "(/,1X,'TEST NUMBER:',I4,4X,'TEST NAME: ',A8,/,1X,'NUMBER OF ITEMS:',I5,/)",
             {t, b.TESTNAME.str(t), n});
  report_items(cx, it, b, s);
  if (given(FIX)) {
    std::vector<Arg> flags;
    for (std::int32_t i = 1; i <= n; ++i) flags.emplace_back(it.ITEMFIX[at(i)] != 0);
    cx.out.write(Route::ConsoleThenListing, Layout::get("(/,1X,'FIXED ITEMS',/,100(/,10X,10L3))"),
                 flags);
  }
}

}  // namespace

void RDTSTS(RunContext& cx, const ItemBlocks& b) {
  cx.out.say(Route::ListingThenConsole, "(/,/,' TEST SPECIFICATIONS',/,' ===================',/)");
  std::int32_t f = 1;
  for (std::int32_t t = 1; t <= cx.RUNPAR.NTEST; ++t) {
    const std::int32_t n = b.TESTLEN(t);
    if (n < 1) {
      // The lengths table gives every subtest one item at least; a subtest
      // without items has no place in the tables.
      test_error(cx, t, "(/,' ***** THE SUBTEST HAS NO ITEMS *****',/)");
    }
    const std::int32_t nvals = 9 * n + 1;
    // The scanner's names: a scratch block above everything taken so far.
    std::int32_t p = 0, copy = cx.ws.CHARNEXT;
    CHRSPC(cx.ws, cx.out, p, 8, nvals, copy, cx.ws.CHARSIZE);
    ScanSlots slots(nvals);
    RDTEST(cx, b, {t, f, n}, slots);
    f += n;
  }
}

}  // namespace kvq::p1
