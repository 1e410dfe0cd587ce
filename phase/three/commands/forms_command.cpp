/*
 * Reads the forms of the information analysis, one command per call. Presets go into the scan
 * slots, the command is scanned over them, and the items, given by number or by name, are looked
 * up in the run's item lists, which supply the other half. The result goes back to the caller,
 * into the shared FORMPOS table and to the listing. Each call reads on from where the command unit
 * stands, so the calls must follow the order of the commands.
 */
#include "forms_command.h"

#include <algorithm>
#include <array>

#include "command_io.h"
#include "common/text/command_keys.h"
#include "common/text/key_numbers.h"
#include "common/text/stop.h"

namespace kvq::p3 {

using namespace common;

namespace {

constexpr auto kFormKeys = key_names(keys::kScoreForm);
// Key numbers count from 1 and must keep the order of the names in kFormKeys, since first_slot
// finds a key's slots by its number.
enum Key : int { INU = 1, INA, LEN, PMN, PSD };

[[noreturn]] void form_fault(RunContext& cx, int f, LayoutText layout,
                             std::initializer_list<Arg> args = {}) {
  cx.out.say(Route::ListingThenConsole, "(/,' **** ERROR OCCURRED WHILE SCANNING FOR >FORM #',I5,/)",
             {f});
  cx.out.say(Route::ListingThenConsole, layout, args);
  stop_phase("RUN ABORTED");
}

void list_form(RunContext& cx, int f, const FormList& form) {
  const int len = static_cast<int>(form.numbers.size());
  cx.out.say(Route::ListingThenConsole, "(/,1X,'FORM NUMBER:',I4,4X,'NUMBER OF ITEMS:',I5,/)",
             {f, len});
  // Items run down the columns, q full rows to each of the first three; the r left over go into a
  // fourth. Nine items give q = 3, r = 0 and a first row of items 1, 4 and 7.
  const int q = len / 3, r = len % 3;
  auto item = [&](std::vector<Arg>& a, int i) {  // i from 1
    a.emplace_back(form.numbers[static_cast<std::size_t>(i - 1)]);
    a.emplace_back(form.names[static_cast<std::size_t>(i - 1)]);
  };
  if (r == 0) {
    cx.out.say(Route::ListingThenConsole,
               "(/,T9,' ITEM   ITEM ',5X,' ITEM   ITEM ',5X,' ITEM   ITEM ',5X,/,"
               "T9,'NUMBER  NAME ',5X,'NUMBER  NAME ',5X,'NUMBER  NAME ',5X,/,"
               "T8,'-----------------------------------------------------')");
    for (int i = 1; i <= q; ++i) {
      std::vector<Arg> a;
      for (int c = 0; c < 3; ++c) item(a, i + c * q);
      cx.out.write(Route::ListingThenConsole,
                   Layout::get("(1X,T10,2(I5,2X,A8,' ',2X),I5,2X,A8)"), a);
    }
    cx.out.say(Route::ListingThenConsole,
               "(T8,'-----------------------------------------------------',/,/,/,/)");
    return;
  }
  cx.out.say(Route::ListingThenConsole,
             "(/,T9,' ITEM   ITEM ',5X,' ITEM   ITEM ',5X,' ITEM   ITEM ',5X,' ITEM   ITEM ',5X,/,"
             "T9,'NUMBER  NAME ',5X,'NUMBER  NAME ',5X,'NUMBER  NAME ',5X,'NUMBER  NAME ',5X,/,"
             "T8,'------------------------------------------------------','-----------------')");
  const Layout& row = Layout::get("(1X,T10,3(I5,2X,A8,' ',2X),I5,2X,A8)");
  if (q == 0) {
    // A form of one or two items: one row holds them all.
    std::vector<Arg> a;
    for (int i = 1; i <= r; ++i) item(a, i);
    cx.out.write(Route::ListingThenConsole, row, a);
  }
  // Ten items give q = 3 and r = 1: row 1 holds items 1, 4, 7 and 10, row 2 holds 2, 5 and 8. With
  // q = 0 this loop does not run.
  for (int i = 1; i <= q; ++i) {
    std::vector<Arg> a;
    for (int c = 0; c < 3; ++c) item(a, i + c * q);
    if (i <= r) item(a, 3 * q + i);
    cx.out.write(Route::ListingThenConsole, row, a);
  }
  // Leftover items that the rows above have no place for (a form of five
  // items: the fifth) take rows of their own in the fourth column.
  for (int i = q + 1; q > 0 && i <= r; ++i) {
    std::vector<Arg> a;
    item(a, 3 * q + i);
    // Column 64 is where the row layout starts its fourth item: 10 plus three groups of 18
    // (5+2+8+1+2).
    cx.out.write(Route::ListingThenConsole, Layout::get("(1X,T64,I5,2X,A8)"), a);
  }
  cx.out.say(Route::ListingThenConsole,
             "(T8,'------------------------------------------------------','-----------------',"
             "/,/,/,/)");
}

}  // namespace

FormList RDFORM3(RunContext& cx, int f, std::int32_t& maxlen) {
  RUNPAR3& rp = cx.RUNPAR;
  const int nitems = rp.NITEMS;
  const auto nsub = key_slots(keys::kScoreForm, {.items = nitems});
  auto at = [&](int key) { return first_slot(nsub, key); };
  // The first slot of PSD serves as the number of slots, so PSD has to stay the last key and hold
  // one value.
  ScanSlots slots(at(PSD));
  // These presets hold when the command leaves the key out: the form then takes all items, with
  // mean 0 and standard deviation 1.
  slots.value(at(LEN)) = nitems;
  slots.value(at(PMN)) = 0.0;
  slots.value(at(PSD)) = 1.0;

  if (find_command(cx, "FOR") != 0) {
    cx.out.say(Route::ListingThenConsole,
               "(/,' **** >FORMS COMMAND LINE EXPECTED BUT NOT FOUND;',' FORM #',I5,/)", {f});
    stop_phase("RUN ABORTED");
  }
  if (scan_command(cx, kFormKeys, nsub, slots) != 0 ||
      !numbers_in_slots(cx.out, keys::kScoreForm, nsub, slots)) {
    cx.out.say(Route::ListingThenConsole,
               "(/,' **** ERROR OCCURRED WHILE SCANNING FOR >FORM #',I5,/)", {f});
    stop_phase("RUN ABORTED");
  }
  const bool by_number = any_given(slots, at(INU), std::max(nitems, 1));
  const bool by_name = any_given(slots, at(INA), std::max(nitems, 1));
  // The preset gives LEN a value even when it was not written, so only the slot's kind tells the
  // two apart. A single form may rely on the preset; with several forms each must state its
  // length.
  if (cx.SCORE.NFORM > 1 && slots.kind(at(LEN)) == kKindAbsent) {
    form_fault(cx, f, "(/,' ***** FORM LENGTH ','MUST BE SUPPLIED *****',/)");
  }
  if (!by_number && !by_name) {
    form_fault(cx, f, "(/,' ***** ITEM NAMES OR NUMBERS ','MUST BE SUPPLIED *****',/)");
  }
  if (by_number && by_name) {
    form_fault(cx, f,
               "(/,' ***** BOTH ITEM NAMES AND NUMBERS ','ARE SUPPLIED ON THE >FORMS COMMAND*****',/)");
  }

  FormList form;
  // A length that does not fit 32 bits becomes -1 and is caught by the check for at least 1 below.
  const std::int32_t len = to_int(slots.value(at(LEN)), -1);
  form.pmn = slots.value(at(PMN));
  form.psd = slots.value(at(PSD));
  if (len > nitems) {
    cx.out.say(Route::ListingThenConsole, "(/,' ***** LENGTH OF THE FORM EXCEEDS',' NTOTAL *****',/)");
    stop_phase("RUN ABORTED");
  }
  if (len < 1) {
    cx.out.say(Route::ListingThenConsole,
               "(/,' ***** LENGTH OF THE FORM MUST BE AT LEAST 1 *****',/)");
    stop_phase("RUN ABORTED");
  }

  // Only the first len slots are taken, in the order given, and that order is kept in the form.
  // INUM and INAME run in parallel, so the index of a hit in one gives the entry in the other; of
  // duplicates the first counts.
  for (int i = 0; i < len; ++i) {
    if (by_number) {
      const std::int32_t n = to_int(slots.value(at(INU) + i), 0);
      auto hit = std::find(rp.INUM.begin(), rp.INUM.end(), n);
      if (hit == rp.INUM.end()) {
        form_fault(cx, f, "(/,' ***** ITEM NUMBER:',I4,' NOT FOUND IN ','>ITEMS INUM LIST *****',/)",
                   {n});
      }
      form.numbers.push_back(n);
      form.names.push_back(rp.INAME[static_cast<std::size_t>(hit - rp.INUM.begin())]);
    } else {
      const std::string name(slots.name(at(INA) + i));
      auto hit = std::find(rp.INAME.begin(), rp.INAME.end(), name);
      if (hit == rp.INAME.end()) {
        form_fault(cx, f, "(/,' ***** ITEM NAME: ',A8,' NOT FOUND IN ','>ITEMS INAME LIST *****',/)",
                   {name});
      }
      form.names.push_back(name);
      form.numbers.push_back(rp.INUM[static_cast<std::size_t>(hit - rp.INAME.begin())]);
    }
  }

  // Column f of the form-position table.
  const auto ntotal = static_cast<std::size_t>(rp.NTOTAL);
  // The table is stored column after column, ntotal entries each, so widening it leaves the
  // earlier forms in place. With ntotal = 40, form 3 needs 120 entries and starts at index 80.
  if (rp.FORMPOS.size() < ntotal * static_cast<std::size_t>(f)) {
    rp.FORMPOS.resize(ntotal * static_cast<std::size_t>(f), 0);
  }
  for (std::size_t p = 0; p < ntotal; ++p) {
    // Positions beyond ITEMNUM count as item 0 and so are stored as 0, the same as an item that is
    // not in the form.
    const std::int32_t n = p < rp.ITEMNUM.size() ? rp.ITEMNUM[p] : 0;
    const bool in_form = std::find(form.numbers.begin(), form.numbers.end(), n) != form.numbers.end();
    rp.FORMPOS[static_cast<std::size_t>(f - 1) * ntotal + p] = in_form ? n : 0;
  }

  list_form(cx, f, form);
  // maxlen is only ever raised here, so over several calls it ends as the longest form, provided
  // the caller starts it low enough.
  maxlen = std::max(maxlen, len);
  return form;
}

}  // namespace kvq::p3
