// The readers and writers of the item tables of phase 1: the >ITEMS, >TEST,
// >FORM, >GROUP and >DRIFT commands, the item defaults, a previously created
// item parameter file, the file of starting values and the item parameter
// file that phase 1 writes.  Every error stops the phase with the routine's
// message.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/kernels/first_repeat.h"
#include "common/text/scanner.h"
#include "common/numerics/workspace.h"
#include "run_context.h"

namespace kvq::p1 {

// The kept workspace blocks that these routines share, as views.
struct ItemBlocks {
  explicit ItemBlocks(RunContext& cx);
  common::View1<std::int32_t> TESTLEN, INUM;
  common::CharView TESTNAME, ITEMNAME, INAME, CALMARK, KEYANS, GROUPNAME;
};

// First position of each subtest in the subtest item list: f(1) = 1,
// f(t+1) = f(t) + TESTLEN(t); entry NTEST + 1 is NTOTAL + 1.
std::vector<std::int32_t> first_positions(const common::View1<std::int32_t>& testlen);

// Whether a previously created item parameter file is read: >GLOBAL gave it
// to be used (1), or used and then replaced (2).
inline bool reads_previous_item_file(const FILUNT& fu) {
  return fu.GIFDISP == 1 || fu.GIFDISP == 2;
}

// Whether a value shows in the ten columns with five decimals of the item
// parameter file.
bool fits_item_field(double v);

// The intercept of a slope and a threshold, -(slope x threshold) in single
// precision, a zero written without its sign.
inline float intercept_of(float slope, float threshold) { return -(slope * threshold) + 0.0f; }

// The place (from 1) of an item number in INUM, or of a name in INAME by all
// 8 characters: the first that matches, 0 when none does.
std::int32_t place_of_number(const ItemBlocks& b, std::int32_t number);
std::int32_t place_of_name(const ItemBlocks& b, std::string_view name);

// The scanner's slots of a command that lists items of the >ITEMS lists: INU
// in slots 1 to NITEMS preset to INUM, INA in the next NITEMS preset to
// INAME, then `extra` slots, the first of them (LEN) preset to NITEMS.
common::ScanSlots item_list_slots(const ItemBlocks& b, int extra);

// A name keyword given a number (TNAme = 123): the scanner keeps the name
// the slot had, and the listing and the console say so.
void warn_number_as_name(RunContext& cx, const common::ScanSlots& s, int slot,
                         std::string_view keyword, std::string_view kept);

// The second lines of the readers' messages for an item not in the lists.
inline constexpr common::LayoutText kNumberNotFound =
    "(/,' ***** ITEM NUMBER:',I4,' NOT FOUND IN ','>ITEMS INUM LIST *****',/)";
// The same for a number too wide for that line's field: shown whole.
inline constexpr common::LayoutText kWideNumberNotFound =
    "(/,' ***** ITEM NUMBER: ',A,' NOT FOUND IN ','>ITEMS INUM LIST *****',/)";
// A reader's second line for an item that its list names twice.
inline constexpr common::LayoutText kListedTwice =
    "(/,' ***** ITEM ',A,' (NUMBER ',A,') IS LISTED MORE THAN ONCE *****',/)";
inline constexpr common::LayoutText kNameNotFound =
    "(/,' ***** ITEM NAME: ',A8,' NOT FOUND IN ','>ITEMS INAME LIST *****',/)";

// The line and its argument for an item number not in the lists.
struct NumberNotFound {
  common::LayoutText layout;
  std::int32_t number;
  std::string wide;  // the number as text, for the wide form
  common::Arg arg() const { return wide.empty() ? common::Arg(number) : common::Arg(wide); }
};
NumberNotFound number_not_found(std::int32_t number);

// A reader's error: its heading `head` with the command's number, then the
// line saying what is wrong when there is one, then the stop.
[[noreturn]] void reader_error(RunContext& cx, common::LayoutText head, std::int32_t number);
[[noreturn]] void reader_error(RunContext& cx, common::LayoutText head, std::int32_t number,
                               common::LayoutText second, std::initializer_list<common::Arg> args);

using common::first_repeat;

// ---- >ITEMS -------------------------------------------------------------

// The default item names of the indices 1 to n into cells first .. first+n-1:
// "ITEM" and the four digits of the index modulo 10000.
void ITMNAM(std::int32_t n, const common::CharView& names, std::int32_t first = 1);

// >ITEMS: the item numbers INUM and names INAME of the NITEMS items of a
// response record.
void RDITMS(RunContext& cx, const ItemBlocks& b);

// ---- >TEST ----------------------------------------------------------------

// For k = 1..values.size(): positions(k) := the first place of values(k) in
// table, or 0.  Nothing when values is empty; zeros when table is empty.
void LOCATE(std::span<const std::int32_t> values, std::span<std::int32_t> positions,
            std::span<const std::int32_t> table);

// The heading and one >TEST command per subtest.
void RDTSTS(RunContext& cx, const ItemBlocks& b);

// ---- >FORM, >GROUP, >DRIFT -------------------------------------------------

// One >FORM command (form f, 1..nform), or with f = 0 the >ITEMS lists as the
// one form.  Fills column f (column 1 for f = 0) of FORMPOS and raises
// `longest` to the form's length.
void RDFORM(RunContext& cx, const ItemBlocks& b, std::int32_t nform, std::int32_t f,
            std::int32_t& longest);

// One >GROUP command (group g): its length, item numbers (into `list`, which
// holds 2 NITEMS + 2 entries) and name.  Model type 0 reads no command: one
// group of all subtest items with a blank name.
void RDGRP(RunContext& cx, const ItemBlocks& b, std::int32_t g,
           const common::View1<std::int32_t>& list, std::int32_t& length);

// The item-in-group table, the multiple-group report, and under the DRIFT
// model the >DRIFT command and the matrix of midpoint powers (NTERMS).
// `lists` holds each group's item numbers.
void RDDRFT(RunContext& cx, const ItemBlocks& b,
            std::span<const common::View1<std::int32_t>> lists);

// ---- item defaults and files -----------------------------------------------

// Default attributes, starting values, item names and subtest names.
void ITMDEF(RunContext& cx, const ItemBlocks& b);

// A previously created item parameter file on GIFUNIT, in either layout.
void RDITMF(RunContext& cx, const ItemBlocks& b);

// The file of starting values on PRUNIT.
void RDSTRT(RunContext& cx, const ItemBlocks& b);

// The item parameter file on IFUNIT, with the low-slope rule.
void WRITIF(RunContext& cx, const ItemBlocks& b);

}  // namespace kvq::p1
