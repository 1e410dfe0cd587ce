/*
 * Brings commands from the command unit into the card of the run context and scans their keywords
 * into the caller's slots. A locator has to run first, because the scanners work on the card it
 * left in cx.card. A scan that keeps its records lets a caller go back to them for a string in the
 * case it was written in.
 */
#include "command_io.h"

#include <cmath>

namespace kvq::p3 {

using namespace common;

std::string written_string(const std::vector<std::string>& records, std::string_view key3) {
  std::string text;
  for (const std::string& r : records) {
    // Every record is made exactly 80 columns wide, so a string that runs past the end of one goes
    // on in the next with its blanks intact.
    std::string line = r.substr(0, 80);
    line.resize(80, ' ');
    text += line;
  }
  std::string word, prev;  // the token being read, and the one before the blanks
  bool after_key = false;
  for (std::size_t i = 1; i < text.size(); ++i) {  // column 1 holds the ">"
    const char c = text[i];
    if (c == '\'') {
      // A string after another key is skipped whole, so a ";" or "=" inside it ends nothing. A
      // string without its closing apostrophe runs to the end of the text.
      const std::size_t j = text.find('\'', i + 1);
      const std::size_t end = j == std::string::npos ? text.size() : j;
      if (after_key) return text.substr(i + 1, end - i - 1);
      i = end;
      continue;
    }
    if (c == ';') break;
    if (c == '=') {
      // "KEY=" leaves the key in word; in "KEY =" the blank has already moved it to prev.
      std::string k = (word.empty() ? prev : word).substr(0, 3);
      for (char& ch : k) ch = UPCASE(ch);
      after_key = k == key3;
      word.clear();
      prev.clear();
      continue;
    }
    if (c == ' ' || c == ',' || c == '(' || c == ')') {
      // An empty word keeps after_key, so KEY=('a') still yields a; in KEY=5 'a' the 5 clears it.
      if (!word.empty()) {
        after_key = false;  // a value that is no string, or the next keyword
        prev = word;
      }
      word.clear();
      continue;
    }
    word += c;
  }
  return {};
}

std::int32_t to_int(double v, std::int32_t fallback) {
  std::int32_t r = 0;
  return truncate_to_int32(v, r) ? r : fallback;
}

bool any_given(const ScanSlots& slots, int s, int n) {
  for (int i = 0; i < n; ++i) {
    if (slots.kind(s + i) != kKindAbsent) return true;
  }
  return false;
}

int finda_command(RunContext& cx, std::string_view name) {
  const std::string_view cmds[] = {name};
  int icmd = 0, status = 0;
  FINDA(cx.card, cmds, icmd, 0, status, cx.units.text(cx.RUNPAR.CMDUNIT), 80, &cx.scan);
  return status;
}

ScanOutcome scana_command(RunContext& cx, std::span<const std::string_view> keys,
                          std::span<const int> nsub, ScanSlots& slots) {
  RecordingSource in(cx.units.text(cx.RUNPAR.CMDUNIT), cx.card);
  ScanOutcome r;
  SCANA(cx.scan, cx.card, 3, keys, nsub, slots, r.status, in, cx.out, 80, 1);
  r.records = in.seen();
  return r;
}

int find_command(RunContext& cx, std::string_view name) {
  const std::string_view cmds[] = {name};
  int icmd = 0, status = 0;
  FIND(cx.out, cx.card, cmds, icmd, 0, status, cx.units.text(cx.RUNPAR.CMDUNIT), 80,
       &cx.scan);
  return status;
}

int scan_command(RunContext& cx, std::span<const std::string_view> keys,
                 std::span<const int> nsub, ScanSlots& slots) {
  int status = 0;
  SCAN(cx.scan, cx.card, 3, keys, nsub, slots, status, cx.units.text(cx.RUNPAR.CMDUNIT), cx.out,
       80, 1);
  return status;
}

}  // namespace kvq::p3
