// Helpers that every phase-1 command reader shares: the command file as a
// record source that remembers what one scan read, file names in the case
// the user wrote them, checked integer conversion of scanned numbers, and
// the stop of a reader.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/command_keys.h"
#include "common/text/layout.h"
#include "common/text/report.h"
#include "common/text/scanner.h"

namespace kvq::p1 {

struct RunContext;

using common::RecordingSource;

// The first value written after KEY= (or KEY=() for each keyword, keyed by
// the first three letters of the keyword upper-cased, in the case written:
// a string's characters between its apostrophes, or a word.  `records` are
// the command's records, each taken as 80 columns; the command ends at the
// first ";" or "/" outside a string.
std::vector<std::pair<std::string, std::string>> written_values(
    const std::vector<std::string>& records);

// A file name from the scanner's cells (upper-cased) restored to the case in
// which the command wrote it.  The written value is taken only when it is the
// same name apart from letter case; otherwise the cells' text stays.  Both
// without trailing blanks.
std::string name_as_written(const std::vector<std::pair<std::string, std::string>>& written,
                            std::string_view key3, std::string_view cells);

using common::first_slot;

// A scanned number truncated toward zero; nothing when it is not finite or
// lies outside 32 bits.
std::optional<std::int32_t> truncate_int(double v);

// `s` cut or blank-padded to 80 columns.
std::string fit80(std::string_view s);

// `s` without trailing blanks.
std::string_view trim_right(std::string_view s);

// Writes `layout` along `route` and stops the phase with `stop_text`.
[[noreturn]] void stop_with(RunContext& cx, common::Route route, common::LayoutText layout,
                            std::string_view stop_text,
                            std::initializer_list<common::Arg> args = {});

// FIND and SCAN of one command on the command file.  The found record stays
// in `card`; `status` is FIND's.
int find_command(RunContext& cx, std::string& card, std::initializer_list<std::string_view> names,
                 int& icmd);

// A command the job does not ask for, found in `card` where a reader looks
// for its own command or for the data format: >FORM without >INPUT NFORM,
// >GROUP with one group, >DRIFT without the DRIFT model.  Stops the phase
// with what the job lacks; returns for any other record.
void stop_on_unasked_command(RunContext& cx, std::string_view card);

// SCAN of the command in `card` with the reader's table; returns the
// scanner's status, and the written values of the command's keywords.
struct ScanResult {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> written;
};
// A status of 25 on entry asks for strict bounds: a keyword given more values
// than it has slots then ends the scan with status 25.
inline constexpr int kStrictBounds = 25;
ScanResult scan_command(RunContext& cx, std::string& card, std::span<const std::string_view> keys,
                        std::span<const int> nsub, common::ScanSlots& slots, int status_in = 0);
// The same for a reader that takes its numbers straight from the slots, its
// keyword table `table` beside the names: text where a number is due is
// told on the listing (the preset value stays), and a word for infinity or
// NaN ends the scan with status 100 (common::numbers_in_slots).
ScanResult scan_command(RunContext& cx, std::string& card, std::span<const common::KeySpec> table,
                        std::span<const std::string_view> keys, std::span<const int> nsub,
                        common::ScanSlots& slots, int status_in = 0);

}  // namespace kvq::p1

namespace kvq::p1 {

// The file name of a name keyword whose first slot is `first` (16 cells), in
// the case written; a keyword given with an empty name stops the phase.
std::string file_name_value(RunContext& cx, const ScanResult& scanned,
                            const common::ScanSlots& slots, std::string_view key3, int first);

// A scanned command of keywords with fixed slot counts, as its reader looks
// at it: whether keyword k (from 1) was given, given bare, and its value as an
// integer; a value that does not read stops the phase with the reader's
// `error` and "RUN ABORTED".
struct ScannedCommand {
  RunContext& cx;
  const common::ScanSlots& s;
  std::span<const std::string_view> keys;
  std::span<const int> nsub;
  common::LayoutText error;
  int slot(int k) const { return common::first_slot(nsub, k); }
  bool given(int k) const { return s.kind(slot(k)) != common::kKindAbsent; }
  bool bare(int k) const { return s.kind(slot(k)) == common::kKindSwitch; }
  std::int32_t integer(int k) const;
};

// Opens an existing file for unformatted records; a missing one gets
// OPENFL's "Sorry, cannot find" message and the stop "Job aborted.".
void open_existing_records(RunContext& cx, std::string_view name, std::int32_t unit);

}  // namespace kvq::p1
