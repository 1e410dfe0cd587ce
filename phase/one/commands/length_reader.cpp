// RDLENG: >LENGTH, the number of items of each subtest.
#include <algorithm>
#include <limits>

#include "command_input.h"
#include "common/text/command_keys.h"
#include "common/text/stop.h"
#include "readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

constexpr LayoutText kReadError = "(/,' ***** ERROR WHILE READING TEST LENGTHS *****',/)";

// Prints up to 15 counts a line and repeats the label on each: 20 counts make a line of 15 and one
// of 5.
void report_lengths(RunContext& cx, std::string_view label, const std::vector<std::int32_t>& v) {
  for (std::size_t at = 0; at < v.size(); at += 15) {
    std::vector<Arg> args{label};
    for (std::size_t i = at; i < std::min(v.size(), at + 15); ++i) args.emplace_back(v[i]);
    cx.out.write(Route::ListingThenConsole, Layout::get("(/,A,1X,15I7)"), args);
  }
}

}  // namespace

// Scans and checks the whole command before it touches TESTLEN, VARFLAG or NTOTAL, since the
// filling loop at the end relies on the checks and has none of its own.
void RDLENG(RunContext& cx) {
  RUNPAR& rp = cx.RUNPAR;
  const std::int32_t nmain = rp.NMAIN;
  // The scanner's values and names are scratch blocks on copies of the
  // counters: they count in the high-water marks only.
  std::int32_t p = 0, num = cx.ws.NUMNEXT, chr = cx.ws.CHARNEXT;
  NUMSPC(cx.ws, cx.out, p, 8, 2 * nmain, num, cx.ws.NUMSIZE);
  CHRSPC(cx.ws, cx.out, p, 8, 2 * nmain, chr, cx.ws.CHARSIZE);

  std::string card;
  int icmd = 0;
  if (find_command(cx, card, {"LEN"}, icmd) != 0) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' *****    >LENGTH COMMAND LINE NOT FOUND     *****',/)", "RUN ABORTED");
  }
  static constexpr auto kKeys = key_names(keys::kLength);
  const auto nsub = key_slots(keys::kLength, {.subtests = nmain});
  // Slots 1 to nmain take the subtest lengths and the next nmain the variant counts, hence the
  // nmain + i below.
  ScanSlots s(2 * nmain);
  if (scan_command(cx, card, keys::kLength, kKeys, nsub, s).status != 0) {
    stop_with(cx, Route::ListingThenConsole, kReadError, "RUN ABORTED");
  }

  // Each count is truncated to a whole number first, so that the main and
  // variant parts add up to the subtest's length.
  std::vector<std::int32_t> nit(static_cast<std::size_t>(nmain)), nva(nit.size());
  for (std::int32_t i = 1; i <= nmain; ++i) {
    auto a = truncate_int(s.value(i)), b = truncate_int(s.value(nmain + i));
    if (!a || !b) stop_with(cx, Route::ListingThenConsole, kReadError, "RUN ABORTED");
    nit[static_cast<std::size_t>(i - 1)] = *a;
    nva[static_cast<std::size_t>(i - 1)] = *b;
  }

  // The counts are echoed ahead of the range checks, so a run stopped by one of them still lists
  // the values it read.
  cx.out.say(Route::ListingThenConsole,
             "(/,/,' TEST LENGTH SPECIFICATIONS',/,' ==========================',/)");
  report_lengths(cx, " MAIN TEST LENGTHS:   ", nit);
  if (rp.VARTEST) report_lengths(cx, " VARIANT TEST LENGTHS:", nva);
  cx.out.say(Route::ListingThenConsole, "(/,/)");

  // Summed in 64 bits because the total may pass the 32-bit range before it is compared; NTOTAL
  // can then be added up in 32 bits.
  std::int64_t total = 0;
  for (std::int32_t n : nit) total += n;
  if (std::any_of(nit.begin(), nit.end(), [](std::int32_t n) { return n < 1; }) ||
      total > std::numeric_limits<std::int32_t>::max()) {
    stop_with(cx, Route::ListingThenConsole, kReadError, "RUN ABORTED");
  }
  // A variant part lies within its subtest, and there is one subtest entry
  // for each variant part that >GLOBAL announced.
  std::int32_t parts = 0;
  for (std::size_t i = 0; i < nit.size(); ++i) {
    // The upper limit is the length less 1, so the main part keeps at least one item: a subtest of
    // 20 may have 19 variant items, not 20.
    if (nva[i] < 0 || nva[i] >= nit[i]) {
      cx.out.say(Route::ListingThenConsole,
                 "(/,' ***** NUMBER OF VARIANT ITEMS OF SUBTEST',I4,' IS OUTSIDE',/,"
                 "'       OF PERMISSIBLE RANGE, 0 TO ITS LENGTH - 1; *****')",
                 {static_cast<int>(i + 1)});
      stop_with(cx, Route::ListingThenConsole, kReadError, "RUN ABORTED");
    }
    if (nva[i] != 0) ++parts;
  }
  // The filling loop uses one entry per main subtest and one more per variant part. This equality
  // makes that exactly NTEST entries, so k neither runs past TESTLEN and VARFLAG nor leaves
  // entries unfilled.
  if (parts != rp.NTEST - nmain) {
    cx.out.say(Route::ListingThenConsole,
               "(/,' *****',I4,' SUBTESTS HAVE VARIANT ITEMS, BUT THE GLOBAL',/,"
               "'       COMMAND GIVES',I4,' SUBTESTS WITH VARIANT ITEMS *****')",
               {parts, rp.NTEST - nmain});
    stop_with(cx, Route::ListingThenConsole, kReadError, "RUN ABORTED");
  }

  const View1<std::int32_t> testlen = cx.ws.IW(cx.WSPNTR.TESTLEN, rp.NTEST);
  cx.VARFLAG.assign(static_cast<std::size_t>(rp.NTEST), 0);
  rp.NTOTAL = 0;
  std::int32_t k = 1;
  // Lengths 20 and 10 with variant counts 5 and 0 give TESTLEN 15, 5, 10, VARFLAG 1, 0, 0 and
  // NTOTAL 30. NTOTAL adds the full length, which already includes the variant items.
  for (std::size_t i = 0; i < nit.size(); ++i) {
    rp.NTOTAL += nit[i];
    testlen(k) = nit[i] - nva[i];
    if (nva[i] != 0) {
      // The flag goes on the main entry, before k moves on, and means that the next entry is its
      // variant part.
      cx.VARFLAG[static_cast<std::size_t>(k - 1)] = 1;
      ++k;
      testlen(k) = nva[i];
    }
    ++k;
  }
}

}  // namespace kvq::p1
