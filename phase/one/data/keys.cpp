/*
 * Reads the scoring keys and stores them by item. read_keys first has the run's record design
 * checked, then resets the keys, and goes form by form through the kinds whose unit number is
 * above zero. For each, RDKEYS reads one record as if it were an examinee's response record,
 * echoes it, and moves its cells from form positions to item numbers. Nothing here rewinds a unit,
 * so key records must stand in form order.
 */
#include "one/data/keys.h"

#include "one/commands/command_input.h"

namespace kvq::p1 {

using namespace common;

namespace {

// Pointers to members let one RDKEYS serve the three kinds: the unit and file name are looked up
// in the run's own blocks when needed.
struct KindInfo {
  std::int32_t RUNPAR::*unit;
  std::string FILNAM::*name;
  LayoutText heading;
};

// Indexed by the numeric value of KeyKind, so the rows must keep the order of that enumeration.
constexpr KindInfo kKinds[] = {
    {&RUNPAR::KFUNIT, &FILNAM::KFNAME, "(/,' ANSWER KEY:')"},
    {&RUNPAR::NFUNIT, &FILNAM::NFNAME, "(/,' NOT PRESENTED KEY:')"},
    {&RUNPAR::OFUNIT, &FILNAM::OFNAME, "(/,' OMIT KEY:')"},
};

bool any_key(const RUNPAR& rp) { return rp.KFUNIT > 0 || rp.NFUNIT > 0 || rp.OFUNIT > 0; }

}  // namespace

void check_record_design(RunContext& cx, const ItemDesign& design) {
  const RUNPAR& rp = cx.RUNPAR;
  // Tested only with several forms; a single form passes without this comparison.
  if (rp.NFORM > 1 && design.positions > design.nto) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** A FORM OF',I6,' ITEMS IS LONGER THAN THE',I6,' RESPONSE',/,"
              "'       FIELDS OF A RECORD (NTOTAL IN THE INPUT COMMAND) *****',/)",
              "RUN ABORTED", {design.positions, design.nto});
  }
  if (any_key(rp) && (cx.FILUNT.DATATYPE == 3 || cx.FILUNT.DATATYPE == 4)) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** KEYS CANNOT BE USED WITH NUMBER-TRIED, NUMBER-RIGHT',/,"
              "'       DATA (TYPE 3 OR 4): THEIR RECORDS HOLD NO RESPONSES *****',/)",
              "RUN ABORTED");
  }
}

void RDKEYS(RunContext& cx, KeyKind kind, std::int32_t f, const Layout& format,
            const ItemDesign& design, ItemKeys& keys) {
  const KindInfo& info = kKinds[static_cast<int>(kind)];
  const RUNPAR& rp = cx.RUNPAR;
  cx.out.say(Route::ListingThenConsole, info.heading);

  RecordFields fields = RecordFields::of_run(rp, cx.FILUNT.DATATYPE, design.positions);
  fields.counts = false;
  ResponseRecord rec(fields);
  rec.form = f;
  const ReadResult r = rec.read(format, cx.units.text(rp.*info.unit));
  if (r.status == ReadStatus::End) {
    stop_with(cx, Route::ListingThenConsole, "(' EXPECTED BUT NOT FOUND.',/)", "RUN ABORTED");
  }
  if (r.status == ReadStatus::BadField) {
    stop_bad_record(cx, "KEY", f, cx.FILNAM.*info.name, r);
  }

  std::vector<Arg> echo;
  for (std::int32_t p = 0; p < fields.fields; ++p) {
    // A response takes four characters in the record and the echo shows the first: position 2 is
    // the character at offset 8. The views point into rec, which must outlive the write.
    echo.emplace_back(std::string_view(rec.resp.data() + 4 * p, 1));
  }
  cx.out.write(Route::ListingThenConsole, Layout::get("(/,(1X,80A1))"), echo);

  const int k = static_cast<int>(kind);
  for (std::int32_t j = 1; j <= design.ntotal(); ++j) {
    // Position 0 means that form f does not carry item j, whose key from an earlier form then
    // stays as it was.
    const std::int32_t p = design.position(f, j);
    if (p == 0) continue;
    Cell4& cell = keys.at(kind, j);
    // Kept before the overwrite for the comparison below. If form 1 gives an item 'A' and form 2
    // gives 'B', the run stops; for the other two kinds the later form's cell simply replaces the
    // earlier one.
    const Cell4 old = cell;
    cell = rec.response(p);
    std::uint8_t& given = keys.given[static_cast<std::size_t>(k)][static_cast<std::size_t>(j - 1)];
    if (given && kind == KeyKind::Answer && old != cell) {
      stop_with(cx, Route::ListingThenConsole,
                "(/,' THE KEY FOR ITEM  ',A8,'IN FORM',I4,/,"
                "' IS NOT THE SAME AS ITS KEY IN AN',/,' EARLIER FORM',/,/,"
                "' PLEASE CORRECT THE KEY AND RERUN THE PROGRAM',/)",
                "RUN ABORTED", {design.item_names[static_cast<std::size_t>(j - 1)], f});
    }
    given = 1;
  }
  // A blank answer key is no key a response can be scored against; a key
  // record shorter than the data format reads as blanks where it ends.
  if (kind != KeyKind::Answer) return;
  std::int32_t blank = 0;
  std::string first;
  for (std::int32_t j = 1; j <= design.ntotal(); ++j) {
    const std::int32_t p = design.position(f, j);
    if (p == 0) continue;
    const Cell4 cell = rec.response(p);
    if (cell[0] != ' ') continue;
    if (blank++ == 0) {
      first = design.item_names[static_cast<std::size_t>(j - 1)];
      // For an all-blank name the search returns npos, and npos + 1 wraps to 0, so the whole name
      // is erased.
      first.erase(first.find_last_not_of(' ') + 1);
    }
  }
  if (blank > 0) {
    cx.out.say(Route::ListingThenConsole,
               "(/,' ***** WARNING: THE ANSWER KEY OF FORM',I4,' IS BLANK FOR',I5,"
               "' ITEMS (THE FIRST: ',A,'):',/,"
               "'       THEIR RESPONSES ARE SCORED AGAINST A BLANK (A KEY RECORD SHORTER',/,"
               "'       THAN THE DATA FORMAT READS AS BLANKS WHERE IT ENDS) *****')",
               {f, blank, first});
  }
}

void read_keys(RunContext& cx, const Layout& format, const ItemDesign& design, ItemKeys& keys) {
  const RUNPAR& rp = cx.RUNPAR;
  check_record_design(cx, design);
  // Comes before the early return, so the keys are reset even when the run gives none.
  keys.reset(rp.NTOTAL, rp.NFUNIT > 0, rp.OFUNIT > 0);
  if (!any_key(rp)) return;
  cx.out.say(Route::ListingThenConsole,
             "(/,/,/,' KEY SPECIFICATIONS',/,' ==================',/)");
  for (std::int32_t f = 1; f <= rp.NFORM; ++f) {
    if (rp.NFORM > 1) cx.out.say(Route::ListingThenConsole, "(/,/,' FORM',I5,/,' ----------')", {f});
    for (KeyKind kind : {KeyKind::Answer, KeyKind::NotPresented, KeyKind::Omit}) {
      if (rp.*kKinds[static_cast<int>(kind)].unit > 0) RDKEYS(cx, kind, f, format, design, keys);
    }
  }
}

}  // namespace kvq::p1
