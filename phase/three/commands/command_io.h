// How the phase-3 readers reach the command file: the locators and keyword
// scanners on the command unit, with the records of one scan kept so that a
// file name can be taken in the case the user wrote it (the scanner
// upper-cases what it stores).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/scanner.h"
#include "run_context.h"

namespace kvq::p3 {

using common::RecordingSource;

// The text between the apostrophes of the first string written after a
// keyword whose first three letters are `key3` (upper case) and "=", in the
// command's `records` (80 columns each, up to the first ";" outside a
// string); empty when there is none.
std::string written_string(const std::vector<std::string>& records, std::string_view key3);

using common::first_slot;

// A scanned number truncated toward zero; `fallback` when it does not fit
// 32 bits.
std::int32_t to_int(double v, std::int32_t fallback);

// Whether any of the n slots from s carries a value.
bool any_given(const common::ScanSlots& slots, int s, int n);

struct ScanOutcome {
  int status = 0;
  std::vector<std::string> records;  // the command's records as read
};

// FINDA of one command name from the current position of the command unit
// (other commands passed over); the status (0 found, 2 end of file).
int finda_command(RunContext& cx, std::string_view name);
// SCANA in mode 1 of the command in cx.card.
ScanOutcome scana_command(RunContext& cx, std::span<const std::string_view> keys,
                          std::span<const int> nsub, common::ScanSlots& slots);
// FIND of one name: the next command record must be it (0 found, 2 end of
// file, 3 another command).
int find_command(RunContext& cx, std::string_view name);
// SCAN in mode 1 of the command in cx.card.
int scan_command(RunContext& cx, std::span<const std::string_view> keys,
                 std::span<const int> nsub, common::ScanSlots& slots);

}  // namespace kvq::p3
