// The command locator FINDA and the keyword scanner SCANA for command
// records held as single characters (phases 2 and 3).
#include <algorithm>

#include "common/text/scanner.h"
#include "common/text/scanner_detail.h"

namespace kvq::common {

using namespace scan_detail;

namespace {

// The texts of phase 2's copy, then of phase 3's.
struct CharTexts {
  LayoutText constants, not_positive, overflow, echo;
};
constexpr CharTexts kPhase2Texts{text::kConstantsPhase2, text::kNotPsitive,
                                 text::kStringOverflowPhase2, text::kEchoBetweenEmptyLines};
constexpr CharTexts kPhase3Texts{text::kConstants, text::kNotPositive, text::kStringOverflow,
                                 text::kEchoLine};

class CharScan : ScanCall {
 public:
  CharScan(ScanWork& w, std::string& card, int nchar, std::span<const std::string_view> keys,
           std::span<const int> nsub, ScanSlots& slots, RecordSource& in, Report& out, int lrecl,
           int mode)
      : ScanCall(w, card, nchar, keys, nsub, slots, in, out, lrecl, mode),
        tx_(phase3_ ? kPhase3Texts : kPhase2Texts) {}

  int run(int istat_in);

 private:
  int no_constant_room() { return ScanCall::no_constant_room(tx_.constants); }
  bool value_place() const { return after_eq_ || in_vector_; }
  std::size_t k() const { return static_cast<std::size_t>(cur_); }

  int next_field();
  int number_field();
  int text_field();
  int word_field();
  int close_vector();
  int mark_keyword(int k);
  // Stores one value; kGoOn when stored, 1 when dropped, else a status.
  int store(int kind, double v, std::string_view name);

  CharTexts tx_;

  int cur_ = -1;            // the keyword whose values are read
  int positional_ = 1;
  int col_ = 1;
  bool after_eq_ = false;   // a keyword's "=" awaits its value
  bool in_vector_ = false;
  int vector_values_ = 0;   // values met in the open vector
  bool vector_dropped_ = false;
  bool warned_empty_ = false;
  bool warned_overflow_ = false;
};

constexpr int kDropped = 1;

int CharScan::run(int istat_in) {
  if (phase3_) say(text::kEmptyLine, {""});
  take_keywords(istat_in, tx_.constants);
  check_lrecl();
  if (nvals() < 1) {
    say(tx_.not_positive);
    return 100;
  }
  check_nchar();
  if (mode_ == 3) {
    if (!read_record(in_, card_, lrecl_, w_.cut)) return 2;
    if (col(card_, 1) == '>') return 10;
  }
  fit_record(card_, lrecl_, w_.cut);
  echo(w_, out_, card_, lrecl_, tx_.echo);
  positional_ = lay_out_slots(w_, nkey_, nsub_, mode_ == 2);
  std::fill(slots_.KIND.begin(), slots_.KIND.end(), 0);
  if (const int st = find_fields(col_); st >= 0) return st;

  for (;;) {
    int status = next_field();
    if (status != kGoOn) return status;
    const char c = UPCASE(col(card_, col_));
    if (c == '\'') {
      status = text_field();
    } else if (is_digit(c) || c == '+' || c == '-' || c == '.') {
      status = number_field();
    } else if (c == '(') {
      // A vector follows a keyword's "=".
      if (!after_eq_ || in_vector_) return illegal(c, col_);
      after_eq_ = false;
      in_vector_ = true;
      note_list(cur_);
      vector_values_ = 0;
      vector_dropped_ = false;
      ++col_;
    } else if (c == ')') {
      status = close_vector();
    } else if (c == ',') {
      after_eq_ = false;
      ++col_;
    } else if (c == ';' || c == '/') {
      if (in_vector_) say(text::kSemicolonInVector);
      return 0;
    } else if (c == '=') {
      return illegal(c, col_);
    } else {
      status = word_field();
    }
    if (status != kGoOn) return status;
  }
}

// Passes over blanks to the next field; a record without one is followed by
// the next, and three such records in a row end the scan.
int CharScan::next_field() {
  int empty = 0;
  for (;;) {
    while (col_ <= lrecl_ && col(card_, col_) == ' ') ++col_;
    if (col_ <= lrecl_) return kGoOn;
    const bool last_cut = w_.cut;
    if (!read_record(in_, card_, lrecl_, w_.cut)) {
      // The file ends where the command goes on: a last record cut at its
      // end (its ';' beyond the record length) is said, as before a command.
      if (last_cut) say(text::kContinuationCut, {lrecl_});
      return 2;
    }
    cut_word_.clear();
    if (col(card_, 1) == '>') {
      say(text::kNoContinuation);
      if (last_cut) say(text::kContinuationCut, {lrecl_});
      return 10;
    }
    echo(w_, out_, card_, lrecl_, tx_.echo);
    col_ = 1;
    if (card_.find_first_not_of(' ') == std::string::npos && ++empty == 3) {
      say(text::kTooManyBlanks);
      return 100;
    }
  }
}

int CharScan::close_vector() {
  if (!in_vector_) return illegal(')', col_);
  if (vector_values_ == 0 && !vector_dropped_) {  // KEY=() blanks every slot of the keyword
    if (!warned_empty_) {
      say(text::kEmptyVectorShort);
      warned_empty_ = true;
    }
    if (w_.last[k()] > nvals()) return no_constant_room();
    for (int s = w_.first[k()]; s <= w_.last[k()]; ++s) {
      put_name(slots_, s, "");
      slots_.kind(s) = kKindName;
    }
  }
  in_vector_ = false;
  ++col_;
  return kGoOn;
}

int CharScan::store(int kind, double v, std::string_view name) {
  int s = 0;
  if (value_place()) {
    s = w_.next[k()];
    if (s > w_.last[k()]) {  // the keyword's slots are full: the value is dropped
      if (!warned_overflow_) {
        say(text::kSublevelsWarning);
        warned_overflow_ = true;
      }
      // Strict bounds refuse a list's overflow; a keyword of one value
      // given again keeps its first, as without them.
      if (w_.strict && !(given_again(cur_) && w_.last[k()] == w_.first[k()])) {
        say(text::kSublevelsError);
        return 25;
      }
      say_given_again(true);
      if (in_vector_) vector_dropped_ = true;
      return kDropped;
    }
    if (s > nvals()) return no_constant_room();
    if (given_again(cur_)) say_given_again(false);
    ++w_.next[k()];
  } else {
    s = positional_;
    if (s > nvals()) return no_constant_room();
    ++positional_;
  }
  if (kind == kKindName) {
    put_name(slots_, s, name);
  } else {
    slots_.value(s) = v;
  }
  slots_.kind(s) = kind;
  if (!value_place() && positional_ > nvals()) return 0;  // the last positional slot is filled
  return kGoOn;
}

int CharScan::number_field() {
  // After a dropped value, nothing but ")" may follow in the same vector.
  if (in_vector_ && vector_dropped_) return illegal(col(card_, col_), col_);
  NumberField f;
  if (!read_number_field(out_, card_, col_, lrecl_, f)) return 100;
  int status = kGoOn;
  for_each_value(f, [&](double v) {
    const int r = store(f.kind, v, {});
    if (r != kGoOn && r != kDropped) status = r;
    if (r == kGoOn && in_vector_) ++vector_values_;
    return r == kGoOn;
  });
  if (status != kGoOn) return status;
  after_eq_ = false;
  col_ = (f.status == 10) ? f.iend + 1 : f.iend;  // the terminator is the next field's business
  return kGoOn;
}

int CharScan::text_field() {
  if (in_vector_ && vector_dropped_) return illegal('\'', col_);
  int s0 = positional_;
  int bound = nvals();
  const bool passed_over = value_place() && string_given_again(cur_, in_vector_);
  if (value_place()) {
    s0 = w_.next[k()];
    bound = std::min(w_.last[k()], nvals());
    if (!passed_over && given_again(cur_) && s0 <= bound) say_given_again(false);
  }
  const StringRead r =
      passed_over ? pass_over_string(col_, tx_.overflow)
                  : read_string(w_, card_, col_, s0, bound, slots_, in_, out_, lrecl_, tx_.overflow);
  if (r.status == 2 || r.status == 10 || r.status == 100) return r.status;
  if (passed_over) {
    // the keyword's slots stay as the first string left them
  } else if (value_place()) {
    w_.next[k()] = r.last_slot + 1;
    if (in_vector_) ++vector_values_;
  } else {
    positional_ = r.last_slot + 1;
    if (positional_ > nvals()) return 0;
  }
  after_eq_ = false;
  col_ = r.col;
  return kGoOn;
}

int CharScan::mark_keyword(int kw) {
  cur_ = kw;
  const int s = w_.next[k()];
  if (s > w_.last[k()]) return kGoOn;  // all its slots are filled: no mark
  if (s > nvals()) return no_constant_room();
  slots_.kind(s) = kKindSwitch;
  return kGoOn;
}

int CharScan::word_field() {
  const int c0 = col_;
  int i = c0;
  std::string word;
  for (; i <= lrecl_; ++i) {
    const char c = col(card_, i);
    if (c == ' ' || c == ',' || c == '=' || c == ';' || c == '/' || c == ')') break;
    word.push_back(UPCASE(c));
  }
  note_word_end(word, i);
  if (word.size() >= 50) {
    say(text::kFieldTooLarge);
    return 100;
  }
  int j = i;
  while (j <= lrecl_ && col(card_, j) == ' ') ++j;
  const bool assigned = (j <= lrecl_ && col(card_, j) == '=');
  if (value_place()) {
    if (in_vector_ && vector_dropped_) return illegal(col(card_, c0), c0);
    if (assigned) return illegal('=', j);
    const int r = store(kKindName, 0, name8(word));
    if (r != kGoOn && r != kDropped) return r;
    if (r == kGoOn && in_vector_) ++vector_values_;
    after_eq_ = false;
    col_ = i;
    return kGoOn;
  }
  const int kw = find_keyword(keys_, nkey_, compare_key(word, nchar_));
  if (assigned) {
    if (kw < 0) {
      say(text::kNotInList, {name8(word)});
      return 100;
    }
    if (const int st = mark_keyword(kw); st != kGoOn) return st;
    note_given(kw, word);
    after_eq_ = true;
    col_ = j + 1;
    return kGoOn;
  }
  col_ = i;
  if (kw >= 0) return mark_keyword(kw);
  return store(kKindName, 0, name8(word));
}

}  // namespace

void FINDA(std::string& CARD, std::span<const std::string_view> CMDS, int& ICMD, int IFLAG,
           int& ISTAT, RecordSource& in, int LRECL, ScanWork* work) {
  if (CMDS.empty()) return;
  // A held record is examined once; after it the search reads on, so a held
  // record of another command cannot hold the locator in one place.
  bool cut = work != nullptr && work->cut;
  const Located r = locate(CARD, CMDS, IFLAG == 10, in, std::clamp(LRECL, 0, 255), true, cut);
  if (work != nullptr) work->cut = cut;
  ISTAT = r.status;
  if (r.status == 0) ICMD = r.icmd;
}

void SCANA(ScanWork& work, std::string& CARD, int NCHAR, std::span<const std::string_view> KEYS,
           std::span<const int> NSUB, ScanSlots& slots, int& ISTAT, RecordSource& in, Report& out,
           int LRECL, int MODE) {
  CharScan scan(work, CARD, NCHAR, KEYS, NSUB, slots, in, out, LRECL, MODE);
  ISTAT = scan.run(ISTAT);
}

}  // namespace kvq::common
