// >GROUP and >DRIFT: the items of each group of examinees, the item-in-group
// table, the multiple-group report and the matrix of DRIFT midpoint powers.
#include <algorithm>

#include "command_input.h"
#include "common/text/command_keys.h"
#include "common/files/file_names.h"
#include "common/text/stop.h"
#include "item_readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

constexpr LayoutText kGroupError = "(/,' **** ERROR OCCURRED WHILE SCANNING FOR >GROUP',I5,' ****',/)";

// As the call does not return, the code after a failed check may use the optional or the place
// found without testing it again.
[[noreturn]] void group_error(RunContext& cx, std::int32_t g) { reader_error(cx, kGroupError, g); }
[[noreturn]] void group_error(RunContext& cx, std::int32_t g, LayoutText second,
                              std::initializer_list<Arg> args = {}) {
  reader_error(cx, kGroupError, g, second, args);
}

}  // namespace

// Leaves the item numbers of group g in list and their count in length. MODEL 0 takes every
// subtest item without reading a command; other models read one >GROUP command, whose items are
// checked against the >ITEMS lists. RDDRFT later turns the lists of all groups into the INGRP
// table, so this has to run for each group first.
void RDGRP(RunContext& cx, const ItemBlocks& b, std::int32_t g, const View1<std::int32_t>& list,
           std::int32_t& length) {
  const RUNPAR& rp = cx.RUNPAR;
  const ItemTables& it = cx.items;
  const std::int32_t nitems = b.INUM.size();
  if (rp.MODEL == 0) {
    // One group of every subtest item, in the block of 2 NITEMS + 2 entries
    // that a group's list is given.
    if (rp.NTOTAL > list.size()) {
      // The list has a fixed size, so this must come before the copy. With 30 items it has 62
      // places, and subtests holding 70 items in total would run past its end.
      stop_with(cx, Route::ListingThenConsole,
                "(/,' ***** THE SUBTESTS HOLD',I6,' ITEMS, MORE THAN THE',I6,' PLACES',/,"
                "'       OF A GROUP ITEM LIST (TWICE NTOTAL OF >INPUT, PLUS 2) *****',/)",
                "RUN ABORTED", {rp.NTOTAL, list.size()});
    }
    length = rp.NTOTAL;
    b.GROUPNAME.set(g, "");
    std::copy_n(it.ITEMNUM.begin(), rp.NTOTAL, list.data());
    return;
  }
  const std::int32_t nvals = 2 * nitems + 2;
  // The two slots after the numbers and names are the group length and the group name: with 30
  // items, slots 61 and 62.
  ScanSlots s = item_list_slots(b, 2);
  std::string card;
  int icmd = 0;
  if (find_command(cx, card, {"GRO"}, icmd) > 0) {
    stop_on_unasked_command(cx, card);
    stop_with(cx, Route::ListingThenConsole,
              "(/,' **** >GROUP COMMAND LINE EXPECTED BUT NOT FOUND;',' GROUP #',I5,' ****',/)",
              "RUN ABORTED", {g});
  }
  static constexpr auto kKeys = key_names(keys::kGroup);
  const auto nsub = key_slots(keys::kGroup, {.items = nitems});
  if (scan_command(cx, card, keys::kGroup, kKeys, nsub, s).status > 0) group_error(cx, g);
  const bool inu = s.kind(1) != kKindAbsent, ina = s.kind(nitems + 1) != kKindAbsent;
  if (rp.NFORM > 1 && !inu && !ina) {
    group_error(cx, g, "(/,' ***** WHEN NFORMS>1, ITEM NAMES OR NUMBERS ','MUST BE SUPPLIED FOR >GROUPS *****',/)");
  }
  if (inu && ina) {
    group_error(cx, g, "(/,' ***** BOTH ITEM NAMES AND NUMBERS ','ARE SUPPLIED ON THE >GROUP COMMAND*****',/)");
  }
  const auto L = truncate_int(s.value(nvals - 1));
  if (!L) group_error(cx, g);
  warn_number_as_name(cx, s, nvals, "GNAME", s.name(nvals));
  b.GROUPNAME.set(g, s.name(nvals));
  // Keeps k within the number slots and nitems + k within the name slots in the loop below.
  if (*L > nitems) {
    stop_with(cx, Route::ListingThenConsole, "(/,' ***** LENGTH OF >GROUP EXCEEDS',' NTOTAL *****',/)",
              "RUN ABORTED");
  }
  // A negative length gives an empty group.
  length = std::max(*L, 0);
  for (std::int32_t k = 1; k <= length; ++k) {
    const auto v = truncate_int(s.value(k));
    if (!v) group_error(cx, g);
    // Stored first in either case; when names were given, the number found for the name overwrites
    // it below.
    list(k) = *v;
    if (!ina) {
      // The number is only checked for being in the >ITEMS list. Unlike a form, a group keeps no
      // item names, so the place itself is not needed.
      if (place_of_number(b, *v) == 0) {
        const NumberNotFound nf = number_not_found(*v);
        group_error(cx, g, nf.layout, {nf.arg()});
      }
    } else {
      const std::int32_t j = place_of_name(b, s.name(nitems + k));
      if (j == 0) group_error(cx, g, kNameNotFound, {s.name(nitems + k)});
      list(k) = b.INUM(j);
    }
  }
  // No item twice among those the command lists; the places it leaves
  // keep their preset numbers, which may repeat a listed one.
  std::int32_t listed = 0;
  while (listed < length && s.kind((ina ? nitems : 0) + listed + 1) != kKindAbsent) ++listed;
  // Covers the leading run of places the command filled. With a length of 5 and three numbers
  // given, only those three are compared; with neither list given the span is empty and no repeat
  // can be found.
  const std::span<const std::int32_t> numbers(list.data(), static_cast<std::size_t>(listed));
  if (const std::ptrdiff_t k = first_repeat(numbers); k >= 0) {
    const std::int32_t number = numbers[static_cast<std::size_t>(k)];
    const std::string text = std::to_string(number);
    // The place cannot be 0 here, because each number in the list either passed place_of_number or
    // was taken from INUM itself.
    group_error(cx, g, kListedTwice, {trim_blanks(b.INAME.str(place_of_number(b, number))), text});
  }
}

namespace {

// Lists the members of each group, subtest by subtest, from INGRP, so that table must be filled
// before the call. RDDRFT calls it only when MODEL is not 0, which is why the last branch below
// stands for the drift model.
void report_groups(RunContext& cx, const ItemBlocks& b) {
  const RUNPAR& rp = cx.RUNPAR;
  const ItemTables& it = cx.items;
  const Route both = Route::ListingThenConsole;
  cx.out.say(both, "(/,/,/,' MULTIPLE GROUP SPECIFICATIONS',/,' =============================',/)");
  if (rp.MODEL == 1) {
    cx.out.say(both, "(/,' MULTIPLE GROUPS ARE DEFINED,',/,' BUT NEITHER DIF MODEL NOR PARAMETER DRIFT',"
                     "' MODEL IS EMPLOYED.')");
  } else if (rp.MODEL == 2) {
    cx.out.say(both, "(/,' DIFFERENTIAL ITEM FUNCTIONING MODEL IS EMPLOYED.')");
  } else {
    cx.out.say(both, "(/,' PARAMETER DRIFTING MODEL IS EMPLOYED.')");
  }
  // Positions count from 1 through all subtests in a row, so subtest t covers f to f + n - 1.
  const std::vector<std::int32_t> first = first_positions(b.TESTLEN);
  const auto in_group = [&](std::int32_t g, std::int32_t p) {
    // The group index runs fastest: with 4 groups, group 2 at position 3 is entry 1 + 2 * 4 = 9.
    return it.INGRP[static_cast<std::size_t>(g - 1 + (p - 1) * rp.NGROUP)] != 0;
  };
  for (std::int32_t g = 1; g <= rp.NGROUP; ++g) {
    cx.out.say(both, "(/,/,' GROUP NUMBER:',I3,4X,'GROUP NAME:',1X,A8)", {g, b.GROUPNAME.str(g)});
    for (std::int32_t t = 1; t <= rp.NTEST; ++t) {
      const std::int32_t f = first[static_cast<std::size_t>(t - 1)], n = b.TESTLEN(t);
      std::int32_t count = 0;
      // Counted in a pass of its own, because the heading with the count is printed before the
      // items.
      for (std::int32_t p = f; p < f + n; ++p) count += in_group(g, p) ? 1 : 0;
      cx.out.say(both, "(/,1X,'TEST NUMBER:',I4,4X,'TEST NAME: ',A8,/,' NUMBER OF ITEMS:',I5,/)",
                 {t, b.TESTNAME.str(t), count});
      cx.out.say(both, "(/,T9,' ITEM   ITEM',/,T9,'NUMBER  NAME',/,T8,'------------------')");
      for (std::int32_t p = f; p < f + n; ++p) {
        if (!in_group(g, p)) continue;
        cx.out.say(both, "(1X,T10,I5,2X,A8)",
                   {it.ITEMNUM[static_cast<std::size_t>(p - 1)], b.ITEMNAME.str(p)});
      }
      cx.out.say(both, "(T8,'------------------',/,/,/,/)");
    }
  }
}

// The >DRIFT command: the highest power of the drift polynomial and the
// groups' midpoints.
void read_drift(RunContext& cx, std::int32_t& maxpower, std::vector<float>& gmid) {
  const std::int32_t ngroup = cx.RUNPAR.NGROUP;
  std::string card;
  int icmd = 0;
  // Under the DRIFT model the command is required: without it the search
  // would read on through the data format statement, the keys and the data.
  if (find_command(cx, card, {"DRI"}, icmd) > 0) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** >DRIFT COMMAND LINE EXPECTED BUT NOT FOUND;',/,"
              "'       THE DRIFT MODEL NEEDS IT AFTER THE >GROUP COMMANDS *****',/)",
              "RUN ABORTED");
  }
  // Slot 1 is the highest power and slot g + 1 the midpoint of group g. They are preset before the
  // scan, so a command that leaves them out gets power ngroup - 1 and midpoints 1, 2, 3 and so on.
  ScanSlots s(ngroup + 1);
  s.value(1) = ngroup - 1;
  for (std::int32_t g = 1; g <= ngroup; ++g) s.value(g + 1) = g;
  static constexpr auto kKeys = key_names(keys::kDrift);
  const auto nsub = key_slots(keys::kDrift, {.groups = ngroup});
  // A failed scan and a power that cannot be made an integer both end as an empty value, so one
  // message serves for both.
  const auto max = scan_command(cx, card, keys::kDrift, kKeys, nsub, s).status == 0 ? truncate_int(s.value(1))
                                                                      : std::nullopt;
  if (!max || *max < 0) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** ERROR OCCURRED ON >DRIFT COMMAND: MAXPOWER MUST BE',/,"
              "'       0 OR MORE, THE MIDPOINTS NUMBERS *****',/)",
              "RUN ABORTED");
  }
  maxpower = *max;
  // MIDPOW has ngroup rows, the first for power 0, so ngroup - 1 is the highest power it can hold;
  // a larger one would spill into the next group's column. With 4 groups, a MAXPOWER of 6 becomes
  // 3 and the run goes on.
  if (maxpower >= ngroup) {
    maxpower = ngroup - 1;
    cx.out.say(Route::ListingThenConsole,
               "('  *** MAXPOWER IS OUT OF RANGE. DEFAULT MAXPOWER = ',I3,' IS EMPLOYED.')",
               {ngroup - 1});
  }
  for (std::int32_t g = 1; g <= ngroup; ++g) gmid[static_cast<std::size_t>(g - 1)] = static_cast<float>(s.value(g + 1));
}

// Prints one power across all groups. MIDPOW is stored group by group, so neighbours in a row lie
// ngroup entries apart: with 3 groups, row 2 takes entries 1, 4 and 7.
void print_power_row(RunContext& cx, std::int32_t row, std::span<const double> midpow,
                     std::int32_t ngroup) {
  std::vector<Arg> args{row};
  for (std::int32_t g = 1; g <= ngroup; ++g) {
    args.emplace_back(midpow[static_cast<std::size_t>(row - 1 + (g - 1) * ngroup)]);
  }
  cx.out.write(Route::ListingThenConsole, Layout::get("(/,1X,I2,2X,10(6(F10.5,2X),/,5X))"), args);
}

}  // namespace

// Builds the item-in-group table from the lists RDGRP filled, reports the groups, and for MODEL 3
// reads >DRIFT and works out the midpoint powers. The order matters: the report reads INGRP, and
// the >DRIFT command is looked for only after the >GROUP commands have been read.
void RDDRFT(RunContext& cx, const ItemBlocks& b, std::span<const View1<std::int32_t>> lists) {
  RUNPAR& rp = cx.RUNPAR;
  ItemTables& it = cx.items;
  const std::int32_t ngroup = rp.NGROUP;
  // One term, with a power-zero row of ones, is what every model other than 3 is left with.
  rp.NTERMS = 1;
  std::fill(it.MIDPOW.begin(), it.MIDPOW.end(), 0.0);
  for (std::int32_t g = 1; g <= ngroup; ++g) it.MIDPOW[static_cast<std::size_t>((g - 1) * ngroup)] = 1.0;
  // The loop below only sets entries to true, so the table has to be cleared first.
  std::fill(it.INGRP.begin(), it.INGRP.end(), kLogicalFalse);
  for (std::int32_t g = 1; g <= ngroup; ++g) {
    for (std::int32_t number : lists[static_cast<std::size_t>(g - 1)].span()) {
      for (std::int32_t i = 1; i <= rp.NTOTAL; ++i) {
        // The search goes on after a match, since an item number that occurs in several subtests
        // must be marked at each of its positions.
        if (it.ITEMNUM[static_cast<std::size_t>(i - 1)] == number) {
          it.INGRP[static_cast<std::size_t>(g - 1 + (i - 1) * ngroup)] = kLogicalTrue;
        }
      }
    }
  }
  // The single group of MODEL 0 still gets its INGRP entries above; only the report and the drift
  // step are skipped.
  if (rp.MODEL == 0) return;
  report_groups(cx, b);
  if (rp.MODEL != 3) return;

  std::int32_t maxpower = ngroup - 1;
  std::vector<float> gmid(static_cast<std::size_t>(ngroup));
  for (std::int32_t g = 1; g <= ngroup; ++g) gmid[static_cast<std::size_t>(g - 1)] = static_cast<float>(g);
  read_drift(cx, maxpower, gmid);

  std::vector<Arg> header;
  for (std::int32_t g = 1; g <= ngroup; ++g) header.emplace_back(g);
  cx.out.write(Route::ListingThenConsole,
               Layout::get("(/,/,' THE MATRIX OF MID POINT POLYNOMIALS',/,"
                           "'              GROUP                 ',/,/,10(5X,6(4X,I2,6X),/))"),
               header);
  // The row for power 0 was filled at the start, so it is printed here and the loop begins at
  // power 1.
  print_power_row(cx, 1, it.MIDPOW, ngroup);
  for (std::int32_t p = 1; p <= maxpower; ++p) {
    for (std::int32_t g = 1; g <= ngroup; ++g) {
      double v = 1.0;
      // The midpoints are floats but the product is kept in double. A midpoint of 3 gives 9 for
      // power 2, which with 3 groups goes to entry 2 + 2 * 3 = 8 for group 3.
      for (std::int32_t k = 0; k < p; ++k) v *= gmid[static_cast<std::size_t>(g - 1)];
      it.MIDPOW[static_cast<std::size_t>(p + (g - 1) * ngroup)] = v;
    }
    print_power_row(cx, p + 1, it.MIDPOW, ngroup);
  }
  // Counts the constant term too: a highest power of 3 makes 4 terms.
  rp.NTERMS = maxpower + 1;
}

}  // namespace kvq::p1
