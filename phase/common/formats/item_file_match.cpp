/*
 * Compares an item parameter file's counts and item names with those of the run, and stops the
 * phase at the first difference. run_item_names builds the list by position in the shape of
 * RunItems::names. Each check reports to the listing and console, lets tell_file add the file and
 * record, and only then calls stop_phase.
 */
#include "common/formats/item_file_match.h"

#include <algorithm>

#include "common/files/file_names.h"
#include "common/text/stop.h"

namespace kvq::common {

std::vector<std::string> run_item_names(std::span<const std::int32_t> number_at,
                                        std::span<const std::int32_t> numbers,
                                        std::span<const std::string> names) {
  std::vector<std::string> out;
  out.reserve(number_at.size());
  // Only the length common to both lists is searched, so a hit has a name at the same index.
  const std::size_t known = std::min(numbers.size(), names.size());
  for (const std::int32_t n : number_at) {
    const auto end = numbers.begin() + static_cast<std::ptrdiff_t>(known);
    const auto hit = std::find(numbers.begin(), end, n);
    // An absent number still adds an empty string, which keeps the list aligned with the
    // positions; the name check passes over it.
    out.push_back(hit == end ? std::string() : names[static_cast<std::size_t>(hit - numbers.begin())]);
  }
  return out;
}

namespace {

void tell_file(Report& out, std::string_view file, int record) {
  if (file.empty()) return;
  out.say(Route::ListingThenConsole, "('       (FILE ',A,', RECORD',I6,')')",
          {trim_blanks(file), record});
}

}  // namespace

void check_item_file_counts(Report& out, std::int32_t file_tests, std::int32_t file_items,
                            const RunItems& run, std::string_view file) {
  if (file_tests == run.tests && file_items == run.items) return;
  out.say(Route::ListingThenConsole,
          "(/,' ***** THE ITEM PARAMETER FILE HOLDS',I5,' SUBTESTS AND',I6,' ITEMS;',/,"
          "'       THIS RUN HAS',I5,' SUBTESTS AND',I6,' ITEMS *****')",
          {file_tests, file_items, run.tests, run.items});
  // Record 3 is the counts line, after the two titles.
  tell_file(out, file, 3);
  stop_phase("");
}

void check_item_file_name(Report& out, std::int32_t position, std::string_view file_name,
                          const RunItems& run, std::string_view file, int record) {
  // Position 0 wraps to a huge index, so position itself is tested below.
  const auto at = static_cast<std::size_t>(position - 1);
  if (position < 1 || at >= run.names.size()) return;
  const std::string_view ours = trim_blanks(run.names[at]);
  const std::string_view theirs = trim_blanks(file_name);
  if (ours.empty() || theirs.empty() || ours == theirs) return;
  out.say(Route::ListingThenConsole,
          "(/,' ***** ITEM',I6,' OF THE ITEM PARAMETER FILE IS ',A,';',/,"
          "'       THIS RUN HAS ',A,' IN ITS PLACE *****')",
          {position, theirs, ours});
  tell_file(out, file, record);
  stop_phase("");
}

}  // namespace kvq::common
