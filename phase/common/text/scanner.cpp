// The command locator FIND and the keyword scanner SCAN for command records
// held as text.
#include "common/text/scanner.h"

#include <algorithm>

#include "common/text/scanner_detail.h"
#include "common/text/stop.h"

namespace kvq::common {

using namespace scan_detail;

namespace {

// Label numbers are written with at most five digits.
constexpr double kLabelNumberLimit = 100000;

// Splits a label into its prefix and its number, read from its character
// npre+1 to its end; status 0, or the scan's error status.
int read_label(Report& out, std::string_view word, std::string& prefix, int& npre, double& v) {
  int ierr = 0;
  GETNAM(name8(word), prefix, npre, ierr);
  if (ierr != 0) {
    out.say(kRoute, text::kLabelWithoutNumber);
    return 755;
  }
  // One blank after the 8 characters ends a number that fills them.
  const std::string label = name8(word) + ' ';
  int type = 0, iend = 0, st = 0;
  SCNUM(out, label, npre + 1, v, type, iend, 1, st, 9);
  return st == 1 ? 100 : 0;
}

}  // namespace

int label_start(Report& out, std::string_view first, LabelStart& start) {
  double v = 0;
  if (const int st = read_label(out, first, start.prefix, start.npre, v); st != 0) return st;
  start.first_value = v;
  return 0;
}

int label_step(Report& out, LabelStart& start, double step) {
  if (!(step >= 1 && step < 1001) || !(start.first_value < kLabelNumberLimit)) {
    out.say(kRoute, text::kInvalidLabelNumber);
    return 757;
  }
  start.first = static_cast<long>(start.first_value);
  start.step = static_cast<long>(step);
  return 0;
}

int label_finish(Report& out, const LabelStart& start, std::string_view last_word, long room,
                 std::vector<std::string>& labels) {
  labels.clear();
  std::string prefix;
  int npre = 0;
  double lastv = 0;
  if (const int st = read_label(out, last_word, prefix, npre, lastv); st != 0) return st;
  if (!(lastv < kLabelNumberLimit)) {
    out.say(kRoute, text::kInvalidLabelNumber);
    return 757;
  }
  const long last = static_cast<long>(lastv);
  const long count = (last >= start.first) ? (last - start.first) / start.step + 1 : 0;
  if (count == 0 || count > room) {
    out.say(kRoute, text::kTooManyLabels);
    return 720;
  }
  const int digits = last == 0 ? 0 : last < 10 ? 1 : last < 100 ? 2 : last < 1000 ? 3 : last < 10000 ? 4 : 5;
  if (start.npre + digits > 8) {  // the labels would not fit their 8 characters
    out.say(kRoute, text::kInvalidLabelNumber);
    return 757;
  }
  for (long j = 0; j < count; ++j) {
    std::string number = std::to_string(start.first + j * start.step);
    if (static_cast<int>(number.size()) < digits) number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
    labels.push_back(name8(start.prefix.substr(0, static_cast<std::size_t>(start.npre)) + number));
  }
  return 0;
}

namespace {

// One call of SCAN: the steps of the scan as member functions, its state as
// members.  The slot layout lives in the run's ScanWork.
class TextScan : ScanCall {
 public:
  using ScanCall::ScanCall;
  int run(int istat_in);

 private:
  int no_constant_room() { return ScanCall::no_constant_room(text::kConstants); }
  bool keyword_context() const { return pending_ || in_vector_; }

  int next_field();
  int number_field();
  int string_field();
  int word_field();
  int assign_keyword(const std::string& word, int eq_col);
  int end_word(const std::string& word, char t, int t_col, int resume);
  int start_labels(const std::string& word, int paren_col);
  int finish_labels(const std::string& word);
  int mark_keyword(int k);

  enum class Stored { Yes, Dropped, End };
  Stored store_value(int kind, double v, std::string_view name, char t, int& status);
  Stored store_in_keyword(int kind, double v, std::string_view name, char t, int& status);
  Stored store_positional(int kind, double v, std::string_view name, int& status);
  void put(int s, int kind, double v, std::string_view name);
  int after_terminator(char t, int t_col);

  int cur_ = 0;            // the current keyword (0-based)
  int positional_ = 1;     // the next positional slot
  int col_ = 1;            // the next column to look at
  bool pending_ = false;   // KEY= read, its value awaited
  bool in_vector_ = false; // "(" opened a list of values
  bool skip_comma_ = false;
  bool warned_empty_ = false;
  bool warned_overflow_ = false;
  // A label sequence in progress.
  bool labels_ = false;
  LabelStart label_;
};

int TextScan::run(int istat_in) {
  if (mode_ == 3) {  // the record is read here, and is all positional values
    check_lrecl();
    if (!read_record(in_, card_, lrecl_, w_.cut)) return 2;
    if (col(card_, 1) == '>') return 10;
  }
  say(text::kTwoEmptyLines);
  take_keywords(istat_in, text::kConstants);
  check_lrecl();
  fit_record(card_, lrecl_, w_.cut);
  echo(w_, out_, card_, lrecl_, text::kEchoLine);
  if (nvals() < 1) {
    say(text::kNotPositive);
    return 100;
  }
  positional_ = lay_out_slots(w_, nkey_, nsub_, mode_ == 2);
  check_nchar();
  std::fill(slots_.KIND.begin(), slots_.KIND.end(), 0);
  if (const int st = find_fields(col_); st >= 0) return st;

  for (;;) {
    int status = next_field();
    if (status != kGoOn) return status;
    const char c = UPCASE(col(card_, col_));
    if (is_digit(c) || c == '+' || c == '-' || c == '.') {
      status = number_field();
    } else if (c == '\'') {
      status = string_field();
    } else if (c == '(') {
      if (in_vector_) {
        // a further "(" inside a vector has no effect
      } else if (pending_) {
        in_vector_ = true;
        pending_ = false;
        note_list(cur_);
      } else {
        return illegal(c, col_);
      }
      ++col_;
    } else {
      status = word_field();
    }
    if (status != kGoOn) {
      // A label sequence whose last label never came cannot be completed.
      if (status == 0 && labels_) {
        say(text::kLabelWithoutNumber);
        return 755;
      }
      return status;
    }
  }
}

// Passes over blanks (and one "," after a string or a vector) to the next
// field, reading continuation records as needed.
int TextScan::next_field() {
  int records = 0;
  for (;;) {
    for (; col_ <= lrecl_; ++col_) {
      const char c = col(card_, col_);
      if (c == ' ') continue;
      if (c == ',' && skip_comma_) {
        skip_comma_ = false;
        continue;
      }
      return kGoOn;
    }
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
    echo(w_, out_, card_, lrecl_, text::kEchoLine);
    if (++records == 3) {
      say(text::kTooManyBlanks);
      return 100;
    }
    col_ = 1;
  }
}

void TextScan::put(int s, int kind, double v, std::string_view name) {
  if (kind == kKindName) {
    put_name(slots_, s, name);
  } else {
    slots_.value(s) = v;
  }
  slots_.kind(s) = kind;
}

// Stores one name or number in the current keyword's next slot (keyword
// context) or in the next positional slot.
TextScan::Stored TextScan::store_value(int kind, double v, std::string_view name, char t,
                                       int& status) {
  if (keyword_context()) return store_in_keyword(kind, v, name, t, status);
  return store_positional(kind, v, name, status);
}

TextScan::Stored TextScan::store_in_keyword(int kind, double v, std::string_view name, char t,
                                            int& status) {
  const int k = cur_;
  const int s = (nkey_ > 0) ? w_.next[static_cast<std::size_t>(k)] : 1;
  const int last = (nkey_ > 0) ? w_.last[static_cast<std::size_t>(k)] : 0;
  if (s > last) {  // the keyword's slots are full
    if (!warned_overflow_) {
      say(text::kSublevelsWarning);
      warned_overflow_ = true;
    }
    if (t == ';' || t == '/') {
      say_given_again(true);
      status = 0;
      return Stored::End;
    }
    // Strict bounds refuse a list's overflow; a keyword of one value given
    // again keeps its first, as without them.
    if (w_.strict && !(given_again(k) && last == w_.first[static_cast<std::size_t>(k)])) {
      say(text::kSublevelsError);
      status = 25;
      return Stored::End;
    }
    say_given_again(true);
    in_vector_ = false;
    pending_ = false;
    return Stored::Dropped;
  }
  if (given_again(k)) say_given_again(false);
  if (s > nvals()) {  // the table lays out more slots than the caller has
    status = no_constant_room();
    return Stored::End;
  }
  put(s, kind, v, name);
  return Stored::Yes;
}

TextScan::Stored TextScan::store_positional(int kind, double v, std::string_view name,
                                            int& status) {
  if (positional_ > nvals()) {
    status = no_constant_room();
    return Stored::End;
  }
  put(positional_, kind, v, name);
  if (++positional_ > nvals()) {
    status = 0;
    return Stored::End;
  }
  return Stored::Yes;
}

// What a field's terminator does once its values are stored.
int TextScan::after_terminator(char t, int t_col) {
  if (t == ')') {
    if (!in_vector_) return illegal(')', t_col);
    in_vector_ = false;
    skip_comma_ = true;
  }
  if (!in_vector_) pending_ = false;
  if (t == ';' || t == '/') {
    if (in_vector_) say(text::kSemicolonInVector);
    return 0;
  }
  col_ = t_col + 1;
  return kGoOn;
}

int TextScan::number_field() {
  NumberField f;
  if (!read_number_field(out_, card_, col_, lrecl_, f)) return 100;
  char t = ',';
  if (f.status == 3) t = col(card_, f.iend);
  if (f.status == 4) t = ')';
  if (f.status == 10) t = '(';
  if (!keyword_context() && t == ')') return illegal(')', f.iend);
  int status = kGoOn;
  bool dropped = false;
  const bool in_key = keyword_context();
  for_each_value(f, [&](double v) {
    const Stored r = store_value(f.kind, v, {}, t, status);
    if (r == Stored::Yes && in_key) ++w_.next[static_cast<std::size_t>(cur_)];
    dropped = (r == Stored::Dropped);
    return r == Stored::Yes;
  });
  if (status != kGoOn) return status;
  if (dropped) {  // the rest of the vector is read at the top level
    col_ = f.iend + 1;
    return kGoOn;
  }
  return after_terminator(t, f.iend);
}

int TextScan::string_field() {
  const bool in_key = keyword_context();
  int s0 = positional_;
  int bound = nvals();
  const bool passed_over = in_key && string_given_again(cur_, in_vector_);
  if (in_key) {
    s0 = (nkey_ > 0) ? w_.next[static_cast<std::size_t>(cur_)] : 1;
    bound = std::min((nkey_ > 0) ? w_.last[static_cast<std::size_t>(cur_)] : 0, nvals());
    if (!passed_over && given_again(cur_) && s0 <= bound) say_given_again(false);
  }
  const StringRead r = passed_over ? pass_over_string(col_, text::kStringOverflow)
                                   : read_string(w_, card_, col_, s0, bound, slots_, in_, out_,
                                                 lrecl_, text::kStringOverflow);
  if (r.status == 2 || r.status == 10 || r.status == 100) return r.status;
  if (passed_over) {
    // the keyword's slots stay as the first string left them
  } else if (in_key) {
    w_.next[static_cast<std::size_t>(cur_)] = r.last_slot + 1;
  } else {
    positional_ = r.last_slot + 1;
  }
  if (r.status == 12) return 0;
  skip_comma_ = r.skip_comma;
  if (r.status == 13) {
    if (!in_vector_) return illegal(')', r.col);
    in_vector_ = false;
  }
  if (!in_vector_) pending_ = false;
  col_ = r.col + 1;
  return kGoOn;
}

int TextScan::word_field() {
  const int c0 = col_;
  std::string word;
  int blanks = 0;
  char t = ',';
  int t_col = 0;   // the terminator's column
  int resume = 0;  // where the next field is looked for
  for (int i = c0;; ++i) {
    if (i > lrecl_) {
      say(text::kCommaAssumed, {lrecl_});
      t_col = i;
      resume = i;
      break;
    }
    const bool fiftieth = (i - c0 + 1 >= 50);
    const char c = UPCASE(col(card_, i));
    if (c == ' ') {
      if (++blanks == 9) {
        t_col = i;
        resume = i + 1;
        break;
      }
      if (fiftieth) {
        say(text::kFieldTooLarge);
        return 100;
      }
      continue;
    }
    if (c == '/' || c == ')' || c == ',' || c == ';') {
      t = c;
      t_col = i;
      resume = i + 1;
      break;
    }
    if (c == '=') return assign_keyword(word, i);
    if (blanks > 0) {  // the word ended before the blanks; c begins the next field
      t_col = i - 1;
      resume = i;
      break;
    }
    if (c == '(') return start_labels(word, i);
    if (fiftieth) {
      say(text::kFieldTooLarge);
      return 100;
    }
    word.push_back(c);
  }
  note_word_end(word, c0 + static_cast<int>(word.size()));
  return end_word(word, t, t_col, resume);
}

// Marks keyword k as given in its next slot.  A keyword whose slots are all
// filled gets no mark: the slot after them belongs to another keyword.
int TextScan::mark_keyword(int k) {
  const int s = w_.next[static_cast<std::size_t>(k)];
  if (s > w_.last[static_cast<std::size_t>(k)]) return kGoOn;
  if (s > nvals()) return no_constant_room();
  slots_.kind(s) = kKindSwitch;
  return kGoOn;
}

int TextScan::assign_keyword(const std::string& word, int eq_col) {
  if (in_vector_ || pending_ || nkey_ == 0 || eq_col == col_) return illegal('=', eq_col);
  const int k = find_keyword(keys_, nkey_, compare_key(word, nchar_));
  if (k < 0) {
    if (phase3_) {
      say(text::kNotInList, {name8(word)});
      return 100;
    }
    say(text::kNotOnList,
        {name8(word)});
    stop_phase("");
  }
  cur_ = k;
  note_given(k, word);
  if (const int st = mark_keyword(k); st != kGoOn) return st;
  pending_ = true;
  col_ = eq_col + 1;
  return kGoOn;
}

// A word ended by t (not "=" and not a label's "(").
int TextScan::end_word(const std::string& word, char t, int t_col, int resume) {
  bool labelled = false;
  if (labels_) {
    if (const int st = finish_labels(word); st != kGoOn) return st;
    labelled = true;
  }
  const std::string_view value = labelled ? std::string_view() : std::string_view(word);
  if (!keyword_context()) {
    if (t == ')') return illegal(')', t_col);
    const int k = value.empty() ? -1 : find_keyword(keys_, nkey_, compare_key(value, nchar_));
    if (k >= 0) {  // a switch
      cur_ = k;
      if (const int st = mark_keyword(k); st != kGoOn) return st;
    } else if (!value.empty()) {
      int status = kGoOn;
      if (store_positional(kKindName, 0, name8(value), status) == Stored::End) return status;
    }
  } else {
    const int k = cur_;
    bool closes = false;
    if (t == ')') {
      if (!in_vector_) return illegal(')', t_col);
      closes = true;
      if (!labelled && value.empty() && nkey_ > 0 &&
          w_.next[static_cast<std::size_t>(k)] == w_.first[static_cast<std::size_t>(k)]) {
        // KEY=() blanks every slot of the keyword.
        if (!warned_empty_) {
          say(phase3_ ? text::kEmptyVectorShort
                      : text::kEmptyVector);
          warned_empty_ = true;
        }
        if (w_.last[static_cast<std::size_t>(k)] > nvals()) return no_constant_room();
        for (int s = w_.first[static_cast<std::size_t>(k)]; s <= w_.last[static_cast<std::size_t>(k)]; ++s) {
          put(s, kKindName, 0, "");
        }
      }
    }
    if (!value.empty()) {
      int status = kGoOn;
      const Stored r = store_in_keyword(kKindName, 0, name8(value), t, status);
      if (r == Stored::End) return status;
      if (r == Stored::Dropped) {  // the rest of the vector is read at the top level
        col_ = resume;
        return kGoOn;
      }
    }
    if (closes) {
      in_vector_ = false;
      skip_comma_ = true;
    } else if (!labelled && nkey_ > 0) {
      ++w_.next[static_cast<std::size_t>(k)];
    }
    if (!in_vector_) pending_ = false;
  }
  if (t == ';' || t == '/') {
    if (in_vector_) say(text::kSemicolonInVector);
    return 0;
  }
  col_ = resume;
  return kGoOn;
}

int TextScan::start_labels(const std::string& word, int paren_col) {
  if (labels_) {
    say(text::kSecondParenthesis, {"(", paren_col});
    return 752;
  }
  double step = 0;
  int type = 0, iend = 0, st = 0;
  // The step is read after the label's number (the number's message first).
  LabelStart start;
  if (const int s = label_start(out_, word, start); s != 0) return s;
  SCNUM(out_, card_, paren_col + 1, step, type, iend, 1, st, lrecl_);
  if (st == 1) return 100;
  if (const int s = label_step(out_, start, step); s != 0) return s;
  labels_ = true;
  label_ = start;
  col_ = iend + 1;
  return kGoOn;
}

// The last label has come: the labels first, first+step, ... up to its
// number go to the current keyword's next slots.
int TextScan::finish_labels(const std::string& word) {
  labels_ = false;
  const int k = cur_;
  const long free_slots = (nkey_ > 0) ? w_.last[static_cast<std::size_t>(k)] -
                                            w_.next[static_cast<std::size_t>(k)] + 1
                                      : 0;
  std::vector<std::string> labels;
  if (const int st = label_finish(out_, label_, word, free_slots, labels); st != 0) return st;
  const int s0 = w_.next[static_cast<std::size_t>(k)];
  const long count = static_cast<long>(labels.size());
  if (given_again(k)) say_given_again(false);
  if (s0 + count - 1 > nvals()) return no_constant_room();
  for (long j = 0; j < count; ++j) put(s0 + static_cast<int>(j), kKindName, 0, labels[static_cast<std::size_t>(j)]);
  w_.next[static_cast<std::size_t>(k)] = s0 + static_cast<int>(count);
  return kGoOn;
}

}  // namespace

void FIND(Report& out, std::string& CARD, std::span<const std::string_view> CMDS, int& ICMD,
          int IFLAG, int& ISTAT, RecordSource& in, int LRECL, ScanWork* work) {
  if (CMDS.empty()) return;
  // A held record that is no command is passed over like any other, so the
  // search goes on with the next record.
  bool cut = work != nullptr && work->cut;
  const Located r = locate(CARD, CMDS, IFLAG == 10, in, std::clamp(LRECL, 0, 255), false, cut);
  if (work != nullptr) work->cut = cut;
  ISTAT = r.status;
  if (r.status == 0) ICMD = r.icmd;
  if (r.skipped > 0) {
    out.say(kRoute,
            text::kFindSkipped,
            {r.skipped, ">"});
  }
}

void SCAN(ScanWork& work, std::string& CARD, int NCHAR, std::span<const std::string_view> KEYS,
          std::span<const int> NSUB, ScanSlots& slots, int& ISTAT, RecordSource& in, Report& out,
          int LRECL, int MODE) {
  TextScan scan(work, CARD, NCHAR, KEYS, NSUB, slots, in, out, LRECL, MODE);
  ISTAT = scan.run(ISTAT);
}

}  // namespace kvq::common
