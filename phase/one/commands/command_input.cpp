/*
 * Turns the command file's records into values that the phase-1 readers can use. A reader calls
 * find_command, which leaves the command's record in `card`, then scan_command, which fills the
 * reader's slots and parses the records it read a second time to keep values in the case written.
 * file_name_value and ScannedCommand::integer then take single values from those results. Input
 * that cannot be used ends in stop_with, which writes its message and throws PhaseStop, so control
 * does not come back from it.
 */
#include "command_input.h"

#include <cctype>

#include "common/text/key_numbers.h"
#include "common/text/stop.h"
#include "run_context.h"

namespace kvq::p1 {

using namespace common;

std::string fit80(std::string_view s) {
  std::string r(s.substr(0, 80));
  r.resize(80, ' ');
  return r;
}

// The result points into `s`, so the caller's text must outlive it; a blank or empty `s` gives an
// empty view.
std::string_view trim_right(std::string_view s) {
  std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UPCASE(c);
  return r;
}

// An apostrophe is not in this set: it opens a string only where a field begins, and inside a word
// it is an ordinary character.
bool ends_field(char c) {
  return c == ' ' || c == ',' || c == ';' || c == '/' || c == '(' || c == ')' || c == '=';
}

}  // namespace

// Walks the joined records once, with `pending` the keyword waiting for a value. In ">X
// DFN='Lsat7.dat', NUM=(4,5);" the "=" makes DFN pending, the string completes that pair, and NUM
// then takes 4 while 5 is dropped. A keyword given twice yields two pairs, in the order written.
std::vector<std::pair<std::string, std::string>> written_values(
    const std::vector<std::string>& records) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string text;
  for (const std::string& r : records) text += fit80(r);
  const std::size_t n = text.size();
  // The fields begin after the first blank behind the command name.
  std::size_t i = 1;
  while (i < n && i < 50 && text[i] != ' ' && text[i] != ';' && text[i] != '/') ++i;
  // A name ended by a terminator, as in ">X;", or one that reaches column 50 without a blank has
  // no fields to read.
  if (i >= n || text[i] != ' ') return out;
  std::string last_word, pending;
  bool taken = true;
  auto take = [&](std::string value) {
    if (!taken && !pending.empty()) out.emplace_back(pending, std::move(value));
    taken = true;
  };
  while (i < n) {
    const char c = text[i];
    if (c == ';' || c == '/') break;
    if (c == ' ' || c == ',' || c == '(' || c == ')') {
      ++i;
    } else if (c == '=') {
      pending = upper(std::string_view(last_word).substr(0, 3));
      // An "=" with no word before it has no keyword, so marking it taken discards the value that
      // follows.
      taken = last_word.empty();
      last_word.clear();
      ++i;
    } else if (c == '\'') {
      std::size_t j = text.find('\'', i + 1);
      // Without a closing apostrophe the string runs to the end of the records, padding blanks
      // included, and the loop then ends.
      if (j == std::string::npos) j = n;
      take(text.substr(i + 1, j - i - 1));
      // Whatever follows the closing apostrophe up to the terminator is passed over.
      i = j + 1;
      while (i < n && text[i] != ',' && text[i] != ' ' && text[i] != ';' && text[i] != '/' &&
             text[i] != ')') {
        ++i;
      }
    } else {
      std::size_t j = i;
      while (j < n && !ends_field(text[j])) ++j;
      std::string word = text.substr(i, j - i);
      std::size_t k = j;
      while (k < n && text[k] == ' ') ++k;
      // A word with "=" behind it, even after blanks, is the next keyword and not a value: "A=
      // B=3" gives no pair for A, only B with 3.
      if (k >= n || text[k] != '=') take(word);
      last_word = std::move(word);
      i = j;
    }
  }
  return out;
}

// `key3` must be upper case, since it is compared exactly with the stored keys.
std::string name_as_written(const std::vector<std::pair<std::string, std::string>>& written,
                            std::string_view key3, std::string_view cells) {
  const std::string_view scanned = trim_right(cells);
  for (const auto& [key, value] : written) {
    if (key != key3) continue;
    const std::string_view v = trim_right(value);
    if (upper(v) == scanned) return std::string(v);
    // Cells that hold only the first eight characters still match: "Longname1" against "LONGNAME"
    // returns "Longname".
    const std::string_view word = trim_right(v.substr(0, 8));
    if (upper(word) == scanned) return std::string(word);
    // Only the first pair for the keyword is tried; if it does not match, the cells' text is
    // returned.
    break;
  }
  return std::string(scanned);
}

std::optional<std::int32_t> truncate_int(double v) {
  std::int32_t r = 0;
  if (!truncate_to_int32(v, r)) return std::nullopt;
  return r;
}

void stop_with(RunContext& cx, Route route, LayoutText layout, std::string_view stop_text,
               std::initializer_list<Arg> args) {
  cx.out.say(route, layout, args);
  stop_phase(stop_text);
}

int find_command(RunContext& cx, std::string& card, std::initializer_list<std::string_view> names,
                 int& icmd) {
  int status = 0;
  FIND(cx.out, card, std::span<const std::string_view>(names.begin(), names.size()), icmd, 0,
       status, cx.units.text(cx.FILUNT.CMDUNIT), 80, &cx.scan);
  return status;
}

void stop_on_unasked_command(RunContext& cx, std::string_view card) {
  const std::size_t at = card.find_first_not_of(' ');
  // The record needs ">" and at least three characters after it, which are all that is compared,
  // so ">GROUPS" counts as ">GROUP".
  if (at == std::string_view::npos || card[at] != '>' || card.size() < at + 4) return;
  std::string name(card.substr(at + 1, 3));
  // The cast to unsigned char is required, because toupper is undefined for negative char values
  // other than EOF.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const RUNPAR& rp = cx.RUNPAR;
  std::string_view command, lack;
  if (name == "FOR" && rp.NFORM <= 1) {
    command = ">FORM";
    lack = "ONE FORM: >INPUT GIVES NO NFORM";
  } else if (name == "GRO" && rp.MODEL == 0) {
    command = ">GROUP";
    lack = "ONE GROUP: >INPUT GIVES NO NGROUP";
  } else if (name == "DRI" && rp.MODEL != 3) {
    command = ">DRIFT";
    lack = "NO DRIFT MODEL: >INPUT GIVES NO DRIFT";
  } else {
    return;
  }
  stop_with(cx, Route::ListingThenConsole,
            "(/,' ***** A ',A,' COMMAND IS GIVEN, BUT THE JOB HAS ',A,';',/,"
            "'       GIVE IT, OR LEAVE THE ',A,' COMMANDS OUT *****',/)",
            "RUN ABORTED", {command, lack, command});
}

ScanResult scan_command(RunContext& cx, std::string& card, std::span<const std::string_view> keys,
                        std::span<const int> nsub, ScanSlots& slots, int status_in) {
  RecordingSource in(cx.units.text(cx.FILUNT.CMDUNIT), card);
  ScanResult r;
  r.status = status_in;
  SCAN(cx.scan, card, 3, keys, nsub, slots, r.status, in, cx.out, 80, 1);
  // written_values skips the first word as the command name, so the recorded text has to start
  // with the command's own record.
  r.written = written_values(in.seen());
  return r;
}

ScanResult scan_command(RunContext& cx, std::string& card, std::span<const KeySpec> table,
                        std::span<const std::string_view> keys, std::span<const int> nsub,
                        ScanSlots& slots, int status_in) {
  ScanResult r = scan_command(cx, card, keys, nsub, slots, status_in);
  // The numbers are checked only after a scan with status 0, so another status from SCAN reaches
  // the caller and is not replaced by 100.
  if (r.status == 0 && !numbers_in_slots(cx.out, table, nsub, slots)) r.status = 100;
  return r;
}

}  // namespace kvq::p1

#include "common/files/openfl.h"

namespace kvq::p1 {

std::string file_name_value(RunContext& cx, const ScanResult& scanned, const ScanSlots& slots,
                            std::string_view key3, int first) {
  std::string name = name_as_written(scanned.written, key3, slots.text(first, 16));
  // An absent keyword may leave the name empty without a stop; the caller then gets the slots'
  // text, trimmed.
  if (slots.kind(first) != kKindAbsent && name.empty()) {
    stop_with(cx, Route::ListingThenConsole, "(/,' ***** NO FILE NAME GIVEN WITH ',A,' *****',/)",
              "RUN ABORTED", {key3});
  }
  return name;
}

void open_existing_records(RunContext& cx, std::string_view name, std::int32_t unit) {
  OPENFL(cx.units, cx.out, name, unit, 1);  // the check and its message
  cx.units.open_records(unit, name, How::Existing);
}

// `k` counts from 1, hence the k - 1 into `keys`. A slot that gives no number and a number outside
// 32 bits both end in the same stop; 2.9 becomes 2 and -2.9 becomes -2.
std::int32_t ScannedCommand::integer(int k) const {
  const auto n = common::number_in_slot(cx.out, s, slot(k), keys[static_cast<std::size_t>(k - 1)]);
  const auto v = n ? truncate_int(*n) : std::nullopt;
  if (!v) stop_with(cx, common::Route::ListingThenConsole, error, "RUN ABORTED");
  return *v;
}

}  // namespace kvq::p1
