#include "phase1.h"

#include <algorithm>
#include <optional>

#include "driver.h"
#include "one/commands/command_input.h"
#include "one/data/data_input.h"
#include "common/formats/item_file_match.h"
#include "common/text/layout_compiled.h"
#include "common/text/stop.h"
#include "one/commands/item_readers.h"
#include "one/commands/readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

// ---- steps of the body ---------------------------------------------------

// The item number field of the item parameter file and the default item
// names hold four digits: a run of more items cannot be written.
void check_item_counts(RunContext& cx) {
  const RUNPAR& rp = cx.RUNPAR;
  for (auto [what, n] : {std::pair<const char*, std::int32_t>{"NUMBER OF ITEMS IN INPUT STREAM", rp.NITEMS},
                         {"NUMBER OF SUBTEST ITEMS", rp.NTOTAL}}) {
    if (n > 9999) {
      stop_with(cx, Route::ListingThenConsole,
                "(/,' ***** ',A,',',I10,', IS ABOVE 9999,',/,"
                "'       THE LARGEST ITEM NUMBER AN ITEM FILE HOLDS *****',/)",
                "RUN ABORTED", {what, n});
    }
  }
}

// Steps 15 to 18: >FORM, >GROUP and >DRIFT.  Their scratch names lie one
// after another on one copy of the character counter, which later scratch
// blocks continue.
struct FormsAndGroups {
  std::int32_t longest_form = 0;
  std::int32_t char_copy = 0;
};
FormsAndGroups read_forms_groups_drift(RunContext& cx, const ItemBlocks& b) {
  RUNPAR& rp = cx.RUNPAR;
  ItemTables& it = cx.items;
  Workspace& ws = cx.ws;
  const std::int32_t nitems = rp.NITEMS;
  std::int32_t p = 0, copy = ws.CHARNEXT;
  CHRSPC(ws, cx.out, p, 8, nitems, copy, ws.CHARSIZE);          // form names
  std::int32_t nvals = 2 * nitems + 1;
  CHRSPC(ws, cx.out, p, 8, nvals, copy, ws.CHARSIZE);           // >FORM scanner names
  std::int32_t longest = 0;
  cx.out.say(Route::ListingThenConsole, "(/,/,' FORM SPECIFICATIONS',/,' ===================',/)");
  if (rp.ONEFORM) {
    RDFORM(cx, b, 1, 0, longest);
  } else {
    for (std::int32_t f = 1; f <= rp.NFORM; ++f) RDFORM(cx, b, rp.NFORM, f, longest);
  }

  std::fill(it.ITEMSIX.begin(), it.ITEMSIX.end(), 0.0f);
  std::fill(it.SESIX.begin(), it.SESIX.end(), 0.0f);

  cx.WSPNTR.GROUPPTR = NUMSPC(ws, cx.out, 4, rp.NGROUP);
  const View1<std::int32_t> groupptr = ws.IW(cx.WSPNTR.GROUPPTR, rp.NGROUP);
  nvals += 1;
  std::vector<View1<std::int32_t>> lists;
  for (std::int32_t g = 1; g <= rp.NGROUP; ++g) {
    // The largest list a group can have must fit; the list then keeps its
    // true length.
    std::int32_t numcopy = ws.NUMNEXT, at = 0;
    NUMSPC(ws, cx.out, at, 4, nvals, numcopy, ws.NUMSIZE);
    groupptr(g) = at;
    CHRSPC(ws, cx.out, p, 8, nvals, copy, ws.CHARSIZE);   // >GROUP scanner names
    CHRSPC(ws, cx.out, p, 8, nitems, copy, ws.CHARSIZE);  // group item names
    std::int32_t& len = it.GROUPLEN[static_cast<std::size_t>(g - 1)];
    RDGRP(cx, b, g, ws.IW(at, nvals), len);
    NUMSPC(ws, cx.out, 4, len);
    lists.push_back(ws.IW(at, len));
  }
  CHRSPC(ws, cx.out, p, 8, rp.NGROUP + 1, copy, ws.CHARSIZE);  // >DRIFT scanner names
  RDDRFT(cx, b, lists);
  return {longest, copy};
}

}  // namespace

std::int32_t leading_identification_width(std::string_view format) {
  constexpr std::int64_t kIdCell = 4;  // the characters of one identification cell
  std::optional<Layout> layout;
  try {
    layout.emplace(format);
  } catch (const LayoutError&) {
    return 0;  // the data pass stops on it with its own message
  }
  std::int64_t width = 0;
  for (const Item& it : layout->compiled().items) {
    if (it.op == Op::A) {
      // An A without a width reads a whole identification cell.
      width += static_cast<std::int64_t>(it.repeat) * (it.w < 0 ? kIdCell : it.w);
      continue;
    }
    const bool skip = it.op == Op::X || it.op == Op::T || it.op == Op::TL;
    return skip && width > 0 && width < 100000 ? static_cast<std::int32_t>(width) : 0;
  }
  return 0;
}

// An identification of NIDCHAR characters that the format lays out with
// another width shifts every response of the record: the run goes on, and
// says so.
void warn_identification_width(RunContext& cx, std::string_view format) {
  const std::int32_t nid = cx.RUNPAR.NIDCHAR;
  const std::int32_t width = leading_identification_width(format);
  if (width == 0 || width == nid) return;
  cx.out.say(Route::ListingThenConsole,
             "(/,' ***** NOTE: THE FORMAT READS',I6,' CHARACTERS BEFORE ITS FIRST SKIP,',"
             "' BUT NIDCHAR =',I4,';',/,"
             "'       THE RESPONSES ARE READ FROM OTHER COLUMNS THAN THE FORMAT SHOWS *****')",
             {width, nid});
}

void read_data_format(RunContext& cx) {
  RUNPAR& rp = cx.RUNPAR;
  const std::int32_t words = 20 * rp.NFMT;
  const CharView text = cx.ws.CW4(cx.WSPNTR.FMTTEXT, words);
  const Target t = Target::chars(text.data(), 4, words);
  TextUnit& in = cx.units.text(cx.FILUNT.CMDUNIT);
  const ReadResult r = read_formatted(Layout::get("(20A4)"), std::span(&t, 1), in);
  if (!r.ok()) {
    // Fewer records than NFMT: the command file ends inside the statement.
    cx.out.say(Route::ListingThenConsole, "(' ***** FILE ERROR ON UNIT',I5,': END OF FILE',/,"
               "' ***** FILE: ',A)", {cx.FILUNT.CMDUNIT, cx.FILNAM.CMDNAME});
    stop_phase("");
  }
  const std::string_view all(text.data(), static_cast<std::size_t>(words) * 4);
  cx.out.say(Route::ListingThenConsole, "(/,/,' FORMAT FOR DATA INPUT IS:',/)");
  for (std::int32_t r0 = 0; r0 < rp.NFMT; ++r0) {
    cx.out.say(Route::ListingThenConsole, "(1X,A)",
               {all.substr(static_cast<std::size_t>(r0) * 80, 80)});
  }
  const std::size_t first = all.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    stop_with(cx, Route::ListingOnly, "(/,' ***** DATA FORMAT NOT FOUND; JOB ABORTED *****',/)", "");
  }
  if (all[first] != '(') {
    stop_on_unasked_command(cx, all.substr(0, 80));
    stop_with(cx, Route::ListingThenConsole, "(/,' ***** DATA FORMAT NOT FOUND; JOB ABORTED *****')",
              "");
  }
  warn_identification_width(cx, all);
  rp.NFMT = words;
}

void PHASE1(RunContext& cx) {
  RUNPAR& rp = cx.RUNPAR;
  const FILUNT& fu = cx.FILUNT;
  WSPNTR& w = cx.WSPNTR;
  Workspace& ws = cx.ws;
  RDINPT(cx);
  check_item_counts(cx);
  begin_job_files(cx);  // every file of the job is named and taken

  // The tables outside the workspace, at the sizes of the run, once the
  // workspace could have held each of them.
  const std::int64_t n = rp.NTOTAL, forms = rp.NFORM, groups = rp.NGROUP;
  for (const std::int64_t words : {n * forms, groups * n, 2 * groups * groups}) {
    check_outside_table(ws, cx.out, words);
  }
  ItemTables& it = cx.items;
  it.create(rp.NTOTAL, rp.NFORM, rp.NGROUP, rp.MODEL);
  // The kept character blocks.
  w.IDCHARS = CHRSPC(ws, cx.out, 4, rp.NIDCHAR);
  w.ITEMNAME = CHRSPC(ws, cx.out, 8, rp.NTOTAL);
  w.KEYANS = CHRSPC(ws, cx.out, 4, rp.NTOTAL);
  w.GROUPNAME = CHRSPC(ws, cx.out, 8, rp.NGROUP);
  w.CALMARK = CHRSPC(ws, cx.out, 4, rp.NTOTAL);

  rp.NRECGRP = rp.PERSONAL ? rp.NMAIN : 1;

  // The sample size for item calibration.
  cx.TITLE.NCALIB = rp.NTAKE <= 0 ? rp.NSAMPLE : std::min(rp.NSAMPLE, rp.NTAKE);

  // The item tables from a previously created item parameter file (to be
  // used, or used and replaced), or from the defaults.
  if (reads_previous_item_file(fu)) RDITMF(cx, ItemBlocks(cx));
  {
    const ItemBlocks b(cx);
    for (std::int32_t p = 1; p <= rp.NTOTAL; ++p) b.KEYANS.set(p, "1");
  }
  if (!reads_previous_item_file(fu)) ITMDEF(cx, ItemBlocks(cx));

  if (fu.DATATYPE > 0) {
    rp.TRIEDRIGHT = (fu.DATATYPE - 1) % 4 >= 2;
    rp.WEIGHTED = fu.DATATYPE % 2 == 0;
    w.RESPCHARS = CHRSPC(ws, cx.out, 4, rp.NITEMS);
    w.FMTTEXT = CHRSPC(ws, cx.out, 4, 20 * rp.NFMT);
    for (auto [flag, block] : {std::pair{rp.NPKEY, &w.KEYNP}, std::pair{rp.OMKEY, &w.KEYOMIT}}) {
      if (!flag) continue;
      *block = CHRSPC(ws, cx.out, 4, rp.NTOTAL);
      const CharView keys = ws.CW4(*block, rp.NTOTAL);
      for (std::int32_t p = 1; p <= rp.NTOTAL; ++p) keys.set(p, "");
    }
    w.ALTCODES = CHRSPC(ws, cx.out, 4, cx.TITLE.NALT);
    it.ALTFREQ.assign(static_cast<std::size_t>(std::max(cx.TITLE.NALT, 0)) *
                          static_cast<std::size_t>(std::max(rp.NTOTAL, 0)),
                      0.0f);
  }

  w.INAME = CHRSPC(ws, cx.out, 8, rp.NITEMS);
  w.INUM = NUMSPC(ws, cx.out, 4, rp.NITEMS);
  w.NINAME = rp.NITEMS;
  const ItemBlocks b(cx);

  // >ITEMS, with the scanner's names on a copy of the character counter.
  {
    std::int32_t p = 0, copy = ws.CHARNEXT;
    CHRSPC(ws, cx.out, p, 8, 2 * rp.NITEMS, copy, ws.CHARSIZE);
    RDITMS(cx, b);
  }
  RDTSTS(cx, b);
  // The records of a previously created item file are taken by position:
  // each must name the job's item there (a record given twice, or a file
  // of other items, would hand its values to the wrong items).
  if (!it.FILENAMES.empty()) {
    common::RunItems run{rp.NTEST, rp.NTOTAL, {}};
    for (std::int32_t p = 1; p <= rp.NTOTAL; ++p) run.names.emplace_back(b.ITEMNAME.str(p));
    for (std::size_t i = 0; i < it.FILENAMES.size(); ++i)
      common::check_item_file_name(cx.out, static_cast<std::int32_t>(i + 1), it.FILENAMES[i], run);
  }
  // The item numbers as the >TEST commands left them, for the item file.
  it.NUMCOPY.assign(it.ITEMNUM.begin(), it.ITEMNUM.end());

  FormsAndGroups fg = read_forms_groups_drift(cx, b);

  if (fu.DATATYPE > 0) read_data_format(cx);

  // The response fields of a record: NTO with one form, else the longest
  // form.  Tried-and-right data carry two numbers for each.
  const std::int32_t positions = rp.NFORM <= 1 ? rp.NITEMS : fg.longest_form;
  if (fu.DATATYPE > 0 && rp.TRIEDRIGHT) rp.NITEMS *= 2;

  // The sampling's scratch subtest names, on the character copy.
  std::int32_t testname2 = 0;
  CHRSPC(ws, cx.out, testname2, 8, rp.NTEST, fg.char_copy, ws.CHARSIZE);

  write_item_statistics_head(cx);
  // The keys, the data pass, the sample, the item statistics and the
  // starting values.
  DATAIN(cx, positions);

  if (fu.PRDISP == 1 && rp.MODEL < 2) RDSTRT(cx, b);
  WRITIF(cx, b);
  it.ALTFREQ = {};  // a table of the body alone: the interface file does not carry it
}

}  // namespace kvq::p1
