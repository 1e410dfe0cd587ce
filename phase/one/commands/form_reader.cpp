// >FORM: where each subtest item stands in the response records of a form.
#include <algorithm>

#include "command_input.h"
#include "common/text/command_keys.h"
#include "common/files/file_names.h"
#include "common/text/stop.h"
#include "item_readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

// The form's items by number or by name: the one list given, the other
// looked up in the >ITEMS lists.
struct FormItems {
  // Both lists run in form order, so index k in either one describes the item at place k + 1 of
  // the form.
  std::vector<std::int32_t> numbers;
  std::vector<std::string> names;
};

constexpr LayoutText kFormError = "(/,' **** ERROR OCCURRED WHILE SCANNING FOR >FORM #',I5,/)";

// Callers rely on this never returning: after a failed test they go straight on to dereference an
// optional or use a looked-up place without an else branch.
[[noreturn]] void form_error(RunContext& cx, std::int32_t f) { reader_error(cx, kFormError, f); }
[[noreturn]] void form_error(RunContext& cx, std::int32_t f, LayoutText second,
                             std::initializer_list<Arg> args = {}) {
  reader_error(cx, kFormError, f, second, args);
}

// Prints the form in two side-by-side columns, read downwards. An odd length puts the extra item
// on the left: with L = 5 there are 3 rows, pairing places 1 and 4, then 2 and 5, then 3 alone.
void report_form(RunContext& cx, std::int32_t f, const FormItems& items) {
  const Route both = Route::ListingThenConsole;
  const auto L = static_cast<std::int32_t>(items.numbers.size());
  cx.out.say(both, "(/,1X,'FORM NUMBER:',I4,4X,'NUMBER OF ITEMS:',I5,/)", {f, L});
  cx.out.say(both, "(/,T9,' ITEM   ITEM        ITEM',5X,' ITEM   ITEM        ITEM',/,"
                   "T9,'NUMBER  NAME      LOCATION',3X,'NUMBER  NAME      LOCATION',/,"
                   "T8,'----------------------------','---','----------------------------')");
  const std::int32_t rows = (L + 1) / 2;
  for (std::int32_t r = 1; r <= rows; ++r) {
    std::vector<Arg> args;
    for (std::int32_t k : {r, rows + r}) {
      // Only the last row of an odd-length form gets here, and it is then written with three
      // values instead of six.
      if (k > L) break;
      args.emplace_back(items.numbers[static_cast<std::size_t>(k - 1)]);
      args.emplace_back(std::string_view(items.names[static_cast<std::size_t>(k - 1)]));
      args.emplace_back(k);
    }
    cx.out.write(both, Layout::get("(1X,T10,I5,2X,A8,1X,I6,4X,' ',2X,I5,2X,A8,1X,I6,2X)"), args);
  }
  cx.out.say(both, "(T8,'----------------------------','---','----------------------------',/,/,/,/)");
}

}  // namespace

// Fills one column of FORMPOS. With f = 0 no command is read and the order of the >ITEMS list
// serves as the record order; otherwise the >FORM command of form f (from 1) is read, its items
// are completed to number and name, checked and located. longest is only ever raised, and f = 0
// leaves it as it was.
void RDFORM(RunContext& cx, const ItemBlocks& b, std::int32_t nform, std::int32_t f,
            std::int32_t& longest) {
  ItemTables& it = cx.items;
  const std::int32_t ntotal = cx.RUNPAR.NTOTAL, nitems = b.INUM.size();
  if (f == 0) {
    cx.out.say(Route::ListingThenConsole,
               "(/,' ITEMS READ ACCORDING TO SPECIFICATIONS ON ','THE ITEMS COMMAND')");
    // This writes the first ntotal entries, the same column that form 1 would use.
    LOCATE(std::span(it.ITEMNUM).first(static_cast<std::size_t>(ntotal)),
           std::span(it.FORMPOS).first(static_cast<std::size_t>(ntotal)), b.INUM.span());
    return;
  }

  // Every form starts from the >ITEMS lists, so that nothing of an earlier
  // form's command stands in a later form's slots.
  const std::int32_t nvals = 2 * nitems + 1;
  // Numbers take slots 1 to nitems, names the next nitems, and the form length the last one. With
  // 40 items that is 1-40, 41-80 and 81.
  ScanSlots s = item_list_slots(b, 1);
  std::string card;
  int icmd = 0;
  if (find_command(cx, card, {"FOR"}, icmd) > 0) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' **** >FORM COMMAND LINE EXPECTED BUT NOT FOUND;',' FORM #',I5,/)", "RUN ABORTED",
              {f});
  }
  static constexpr auto kKeys = key_names(keys::kForm);
  const auto nsub = key_slots(keys::kForm, {.items = nitems});
  if (scan_command(cx, card, keys::kForm, kKeys, nsub, s).status > 0) form_error(cx, f);
  // The first slot of a list alone decides whether that list counts as given.
  const bool inu = s.kind(1) != kKindAbsent, ina = s.kind(nitems + 1) != kKindAbsent;
  const bool len = s.kind(nvals) != kKindAbsent;
  if (nform > 1 && !len) {
    form_error(cx, f, "(/,' ***** WHEN NFORMS>1, FORM LENGTH ','MUST BE SUPPLIED *****',/)");
  }
  if (nform > 1 && !inu && !ina) {
    form_error(cx, f, "(/,' ***** WHEN NFORMS>1, ITEM NAMES OR NUMBERS ','MUST BE SUPPLIED *****',/)");
  }
  if (inu && ina) {
    form_error(cx, f, "(/,' ***** BOTH ITEM NAMES AND NUMBERS ','ARE SUPPLIED ON THE >FORMS COMMAND*****',/)");
  }
  const auto L0 = truncate_int(s.value(nvals));
  if (!L0) form_error(cx, f);
  // The bound also keeps k and nitems + k inside their own halves of the slots; a longer form
  // would read names as numbers.
  if (*L0 > nitems) {
    stop_with(cx, Route::ListingThenConsole, "(/,' ***** LENGTH OF THE FORM EXCEEDS',' NTOTAL *****',/)",
              "RUN ABORTED");
  }
  // A negative length is taken as an empty form, for which the loops below do nothing.
  const std::int32_t L = std::max(*L0, 0);
  // The list given must name every place of the form.
  const int first = inu ? 1 : nitems + 1;
  if (inu || ina) {
    // Counts the unbroken run from the first place, so a gap ends it: for a length of 5 with
    // places 1, 2 and 4 filled, given is 2 and the run stops.
    std::int32_t given = 0;
    while (given < L && s.kind(first + given) != kKindAbsent) ++given;
    if (given < L) {
      form_error(cx, f, "(/,' *****',I5,' ITEM ',A,' GIVEN FOR A FORM OF',I5,' ITEMS',"
                        "' ON THE >FORMS COMMAND *****',/)",
                 {given, inu ? "NUMBERS" : "NAMES", L});
    }
  }

  FormItems items;
  for (std::int32_t k = 1; k <= L; ++k) {
    // When names were given these are still the preset numbers; the lookup below replaces them.
    const auto v = truncate_int(s.value(k));
    if (!v) form_error(cx, f);
    items.numbers.push_back(*v);
    items.names.emplace_back(s.name(nitems + k));
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(L); ++k) {
    // Giving both lists was refused above, so at least one of the two lookups runs. With neither
    // given, which only a single form allows, both run: the preset number yields the name, and
    // that name yields the number.
    if (!ina) {
      const std::int32_t j = place_of_number(b, items.numbers[k]);
      if (j == 0) {
        const NumberNotFound nf = number_not_found(items.numbers[k]);
        form_error(cx, f, nf.layout, {nf.arg()});
      }
      items.names[k] = b.INAME.str(j);
    }
    if (!inu) {
      const std::int32_t j = place_of_name(b, items.names[k]);
      if (j == 0) form_error(cx, f, kNameNotFound, {items.names[k]});
      items.numbers[k] = b.INUM(j);
    }
  }
  // The test waits until names have been turned into numbers, so one comparison covers both ways
  // of listing items. A negative result means no repeat.
  if (const std::ptrdiff_t k = first_repeat(items.numbers); k >= 0) {
    const auto at = static_cast<std::size_t>(k);
    const std::string number = std::to_string(items.numbers[at]);
    form_error(cx, f, kListedTwice, {trim_blanks(items.names[at]), number});
  }
  // FORMPOS holds ntotal entries for each form, one form after another: with ntotal = 60, form 2
  // owns offsets 60 to 119. The subtraction needs f of at least 1, which the early return for f =
  // 0 ensures.
  std::span<std::int32_t> column =
      std::span(it.FORMPOS).subspan(static_cast<std::size_t>(f - 1) * static_cast<std::size_t>(ntotal),
                                    static_cast<std::size_t>(ntotal));
  LOCATE(std::span(it.ITEMNUM).first(static_cast<std::size_t>(ntotal)), column, items.numbers);
  report_form(cx, f, items);
  longest = std::max(longest, L);
}

}  // namespace kvq::p1
