// Single values of a command: characters, labels, numbers and strings, and
// the record handling that both command scanners share.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "common/text/key_numbers.h"
#include "common/text/scanner.h"
#include "common/text/scanner_detail.h"

namespace kvq::common {

using scan_detail::col;
using scan_detail::is_digit;
using scan_detail::kRoute;

std::string_view ScanSlots::text(int s, int ncells) const {
  if (s < 1 || ncells < 0 || s - 1 + ncells > size()) throw std::out_of_range("ScanSlots::text");
  return std::string_view(CVAL.data() + static_cast<std::size_t>(s - 1) * 8,
                          static_cast<std::size_t>(ncells) * 8);
}

void ScanSlots::set_text(int s, int ncells, std::string_view t) {
  if (s < 1 || ncells < 0 || s - 1 + ncells > size()) throw std::out_of_range("ScanSlots::set_text");
  char* p = CVAL.data() + static_cast<std::size_t>(s - 1) * 8;
  const std::size_t n = static_cast<std::size_t>(ncells) * 8;
  std::fill(p, p + n, ' ');
  std::copy_n(t.data(), std::min(n, t.size()), p);
}

bool truncate_to_int32(double v, std::int32_t& out) {
  // NaN fails both comparisons; the bounds are exact in double precision.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

std::optional<double> number_in_slot(Report& out, const ScanSlots& s, int slot,
                                     std::string_view key) {
  if (s.kind(slot) != kKindName) return s.value(slot);
  std::string word(s.name(slot));
  while (!word.empty() && word.back() == ' ') word.pop_back();
  for (char& c : word) c = UPCASE(c);
  if (word == "NAN" || word == "INF" || word == "INFINITY") {
    out.say(kRoute, "(/,1X,'---> SCAN ERROR: ',A,' IS NO NUMBER FOR KEYWORD ',A,/)", {word, key});
    return std::nullopt;
  }
  out.say(kRoute, "(/,1X,'---> SCAN WARNING: TEXT ',A,' WHERE KEYWORD ',A,' TAKES A NUMBER;',"
                  "' ITS DEFAULT IS USED',/)", {word, key});
  return s.value(slot);
}

bool numbers_in_slots(Report& out, std::span<const KeySpec> table, std::span<const int> nsub,
                      const ScanSlots& s) {
  int first = 1;
  for (std::size_t k = 0; k < table.size() && k < nsub.size(); ++k) {
    const int count = std::max(nsub[k], 1);
    const KeyKind kind = table[k].kind;
    for (int j = 0; j < count && (kind == KeyKind::Integer || kind == KeyKind::Real); ++j) {
      const int slot = first + j;
      if (slot > s.size()) break;
      if (s.kind(slot) == kKindName && !number_in_slot(out, s, slot, table[k].name)) return false;
    }
    first += count;
  }
  return true;
}

QuadCounts quad_counts(const ScanSlots& s) {
  QuadCounts c;
  for (int k = 1; k <= kMaxQuadPoints && k <= s.size(); ++k) {
    if (s.kind(k) != kKindAbsent) ++c.points;
    if (kMaxQuadPoints + k <= s.size() && s.kind(kMaxQuadPoints + k) != kKindAbsent) ++c.weights;
  }
  return c;
}

char UPCASE(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void PUTCH(std::span<char> cells, char c, int p) {
  if (p < 1 || static_cast<std::size_t>(p) > cells.size()) throw std::out_of_range("PUTCH");
  cells[static_cast<std::size_t>(p - 1)] = UPCASE(c);
}

void GETNAM(std::string_view LABEL, std::string& PREFIX, int& NPRE, int& IERR) {
  PREFIX.assign(8, ' ');
  IERR = 0;
  for (int i = 1; i <= 8; ++i) {
    const char c = col(LABEL, i);
    if (is_digit(c)) {
      NPRE = i - 1;
      return;
    }
    PREFIX[static_cast<std::size_t>(i - 1)] = c;
  }
  IERR = 1;
}

namespace {

// The digits, point, exponent and sign of a number as SCNUM takes them in.
struct NumberText {
  bool point = false, expo = false, negative = false;
  int ndigits = 0, fraction = 0, exponent_col = 0;
  std::int32_t mantissa = 0;  // the first nine digits
  double value = 0.0;         // from the tenth digit on
  int exponent = 0, exponent_sign = 1;

  void digit(int d) {
    ++ndigits;
    if (!expo) {
      if (ndigits <= 9) {
        mantissa = mantissa * 10 + d;
      } else {
        if (ndigits == 10) value = mantissa;
        value = value * 10.0 + d;
      }
      if (point) --fraction;
    } else {
      if (ndigits == 10) value = mantissa;
      // Any exponent beyond a few hundred already gives infinity or zero.
      exponent = std::min(exponent * 10 + d, 100000);
    }
  }

  // A point, an exponent letter or a sign at column i of a number that began
  // at i0; false when it cannot stand there.
  bool mark(char c, int i, int i0, int& ITYPE) {
    if (c == '.') {
      if (point || expo) return false;
      point = true;
      ITYPE = kKindReal;
    } else if (c == 'E' || c == 'D') {
      if (expo || i == i0) return false;
      expo = true;
      exponent_col = i;
      ITYPE = kKindReal;
    } else if (c == '+' || c == '-') {
      if (i == i0) {
        negative = (c == '-');
      } else if (expo && i == exponent_col + 1) {
        if (c == '-') exponent_sign = -1;
      } else {
        return false;
      }
    } else {
      return false;
    }
    return true;
  }

  // The number.  It is scaled one power of ten at a time, as the listings
  // have always shown such values; beyond 2000 steps the result is infinity
  // or zero anyway.
  double result() const {
    double v = ndigits < 10 ? mantissa : value;
    const int power = std::clamp(exponent * exponent_sign + fraction, -2000, 2000);
    for (int p = 0; p < power; ++p) v *= 10.0;
    for (int p = 0; p > power; --p) v /= 10.0;
    return negative ? -v : v;
  }
};

// The status of the character that ended a number.
int terminator_status(char terminator) {
  switch (terminator) {
    case '(': return 10;
    case ')': return 4;
    case ';':
    case '/': return 3;
    default: return 0;
  }
}

}  // namespace

void SCNUM(Report& out, std::string_view CARD, int ICOL, double& VAL, int& ITYPE, int& IEND,
           int LPAREN, int& ISTAT, int LRECL) {
  const int i0 = ICOL;
  ITYPE = kKindInteger;
  IEND = i0;
  NumberText num;
  bool start = false;
  int blanks = 0;
  char terminator = ',';

  bool ended = false;
  for (int i = i0; i <= LRECL && !ended; ++i) {
    const char raw = col(CARD, i);
    const char c = UPCASE(raw);
    if (c == ' ') {
      if (++blanks == 9) {  // the ninth blank counts as ","
        IEND = i;
        ended = true;
      } else {
        IEND = i + 1;
      }
      continue;
    }
    if (c == ')' || c == '/' || c == ',' || c == ';' || (c == '(' && LPAREN == 0)) {
      IEND = i;
      terminator = c;
      ended = true;
      continue;
    }
    const bool numeric = is_digit(c) || c == 'E' || c == 'D' || c == '.' || c == '+' || c == '-';
    if (numeric) {
      if (is_digit(c)) {
        // Blanks between a leading sign or point and the first digit are allowed.
        if (start) blanks = 0;
        start = false;
      } else {
        start = (i == i0);
      }
    }
    if (blanks > 0 && !start) {  // the number ended before the blanks
      IEND = i - 1;
      ended = true;
      continue;
    }
    if (is_digit(c)) {
      num.digit(c - '0');
    } else if (!num.mark(c, i, i0, ITYPE)) {
      out.say(kRoute, scan_detail::text::kIllegalCharacter, {std::string_view(&raw, 1), i});
      ISTAT = 1;
      return;
    }
    IEND = i + 1;
  }
  if (!ended) {  // the columns ran out
    if (blanks == 0) {
      out.say(kRoute, scan_detail::text::kCommaAssumed, {LRECL});
    }
    IEND = LRECL + 1;
  }

  const double value = num.result();
  if (!std::isfinite(value)) {  // beyond the range of a real
    out.say(kRoute, scan_detail::text::kNotFinite, {i0});
    ISTAT = 1;
    return;
  }
  VAL = value;
  ISTAT = terminator_status(terminator);
}

namespace scan_detail {

// Compares columns 2 to 4 of a command record, upper-cased and followed by a
// blank, with the names of CMDS in order; the position from 1, or 0.
int match_command(const std::string& card, std::span<const std::string_view> cmds) {
  std::string name(4, ' ');
  for (int i = 0; i < 3; ++i) name[static_cast<std::size_t>(i)] = UPCASE(col(card, i + 2));
  for (std::size_t k = 0; k < cmds.size(); ++k) {
    std::string entry(4, ' ');
    std::copy_n(cmds[k].data(), std::min<std::size_t>(4, cmds[k].size()), entry.begin());
    if (entry == name) return static_cast<int>(k) + 1;
  }
  return 0;
}

Located locate(std::string& card, std::span<const std::string_view> cmds, bool held,
               RecordSource& in, int lrecl, bool past_others, bool& cut) {
  Located r;
  for (;; held = false) {
    if (!held && !read_record(in, card, lrecl, cut)) {
      r.status = 2;
      return r;
    }
    if (col(card, 1) != '>') {
      ++r.skipped;
      continue;
    }
    r.icmd = match_command(card, cmds);
    r.status = r.icmd > 0 ? 0 : 3;
    if (r.status == 0 || !past_others) return r;
  }
}

void fit_record(std::string& card, int lrecl) {
  card.resize(static_cast<std::size_t>(std::max(lrecl, 0)), ' ');
}

bool read_record(RecordSource& in, std::string& card, int lrecl, bool& cut) {
  std::string rec;
  if (!in.next_record(rec)) return false;
  for (char& c : rec) {
    if (c == '\t') c = ' ';
  }
  card = std::move(rec);
  cut = false;
  fit_record(card, lrecl, cut);
  return true;
}

void echo(ScanWork& w, Report& out, const std::string& card, int lrecl, LayoutText layout) {
  w.echo.clear();
  for (int i = 1; i <= lrecl; ++i) {
    const std::size_t k = static_cast<std::size_t>(i - 1);
    w.echo.emplace_back(k < card.size() ? std::string_view(card).substr(k, 1) : std::string_view(" "));
  }
  out.write(kRoute, Layout::get(layout), w.echo);
}

int lay_out_slots(ScanWork& w, int nkey, std::span<const int> nsub, bool one_each) {
  w.first.assign(static_cast<std::size_t>(nkey), 0);
  w.last.assign(static_cast<std::size_t>(nkey), 0);
  w.next.assign(static_cast<std::size_t>(nkey), 0);
  long long s = 1;
  for (int k = 0; k < nkey; ++k) {
    long long c = 1;
    if (!one_each && static_cast<std::size_t>(k) < nsub.size()) c = std::max(nsub[static_cast<std::size_t>(k)], 1);
    // Layouts beyond any real slot count are kept finite: such slots never exist.
    s = std::min(s, 1LL << 30);
    w.first[static_cast<std::size_t>(k)] = static_cast<int>(s);
    w.next[static_cast<std::size_t>(k)] = static_cast<int>(s);
    w.last[static_cast<std::size_t>(k)] = static_cast<int>(std::min(s + c - 1, 1LL << 30));
    s += c;
  }
  return static_cast<int>(std::min(s, 1LL << 30));
}

std::string compare_key(std::string_view word, int nchar) {
  std::string key(8, ' ');
  for (int i = 0; i < nchar && static_cast<std::size_t>(i) < word.size() && i < 8; ++i) {
    key[static_cast<std::size_t>(i)] = word[static_cast<std::size_t>(i)];
  }
  return key;
}

int find_keyword(std::span<const std::string_view> keys, int nkey, std::string_view key) {
  for (int k = 0; k < nkey && static_cast<std::size_t>(k) < keys.size(); ++k) {
    std::string entry(8, ' ');
    const std::string_view e = keys[static_cast<std::size_t>(k)];
    std::copy_n(e.data(), std::min<std::size_t>(8, e.size()), entry.begin());
    if (entry == key) return k;
  }
  return -1;
}

std::string name8(std::string_view word) {
  std::string n(word.substr(0, std::min<std::size_t>(8, word.size())));
  n.resize(8, ' ');
  return n;
}

void put_name(ScanSlots& slots, int s, std::string_view name) { slots.set_text(s, 1, name); }

StringRead read_string(ScanWork& w, std::string& card, int icol, int s0, int bound,
                       ScanSlots& slots, RecordSource& in, Report& out, int lrecl,
                       LayoutText overflow_layout) {
  StringRead r;
  r.col = icol;
  if (s0 > bound || s0 < 1) {
    out.say(kRoute, overflow_layout);
    r.status = 100;
    return r;
  }
  put_name(slots, s0, "");
  int cells = 1, chars = 0;
  int i = icol + 1;
  for (;;) {
    if (i > lrecl) {  // an open string goes on in column 1 of the next record
      if (w.cut) {    // unless its record was cut: the rest of it is lost
        out.say(kRoute, text::kStringCut, {lrecl});
        r.status = 100;
        r.col = lrecl;
        return r;
      }
      if (!read_record(in, card, lrecl, w.cut)) {
        r.status = 2;
        r.col = i;
        return r;
      }
      echo(w, out, card, lrecl, text::kEchoStringLine);
      i = 1;
      continue;
    }
    const char c = col(card, i);
    if (c == '\'') break;
    if (chars == 8 * cells) {  // the next cell begins
      if (s0 + cells > bound) {
        slots.kind(s0) = -cells;
        out.say(kRoute, overflow_layout);
        r.status = 100;
        r.col = i;
        return r;
      }
      put_name(slots, s0 + cells, "");
      ++cells;
    }
    ++chars;
    const std::size_t from = static_cast<std::size_t>(s0 - 1) * 8;
    PUTCH(std::span<char>(slots.CVAL).subspan(from, static_cast<std::size_t>(cells) * 8), c, chars);
    ++i;
  }
  r.last_slot = s0 + cells - 1;
  slots.kind(s0) = -cells;

  // The string's terminator: what stands between it and the closing
  // apostrophe is passed over.
  ++i;
  for (;;) {
    if (i > lrecl) {
      if (!read_record(in, card, lrecl, w.cut)) {
        r.status = 2;
        r.col = i;
        return r;
      }
      if (col(card, 1) == '>') {
        r.status = 10;
        r.col = 1;
        return r;
      }
      echo(w, out, card, lrecl, text::kEchoStringLine);
      i = 1;
      continue;
    }
    const char c = col(card, i);
    r.col = i;
    if (c == ',') {
      r.status = 11;
      return r;
    }
    if (c == ' ') {
      r.status = 11;
      r.skip_comma = true;
      return r;
    }
    if (c == ';' || c == '/') {
      r.status = 12;
      return r;
    }
    if (c == ')') {
      r.status = 13;
      r.skip_comma = true;
      return r;
    }
    ++i;
  }
}

void ScanCall::note_given(int k, std::string_view word) {
  again_ = -1;
  if (k < 0 || k >= nkey_ || static_cast<std::size_t>(k) >= w_.next.size()) return;
  const auto i = static_cast<std::size_t>(k);
  if (w_.next[i] <= w_.first[i]) return;  // nothing of its own yet
  again_ = k;
  again_word_ = name8(word);
  while (!again_word_.empty() && again_word_.back() == ' ') again_word_.pop_back();
  again_before_ = w_.next[i] - w_.first[i];
}

void ScanCall::say_given_again(bool full, bool first_stands) {
  if (again_ < 0) return;
  const auto i = static_cast<std::size_t>(again_);
  const std::string before = std::to_string(again_before_);
  if (!full) {
    say(text::kGivenAgainFollow, {again_word_, before});
  } else if (first_stands || w_.last[i] == w_.first[i]) {
    say(text::kGivenAgainFirstUsed, {again_word_});
  } else {
    say(text::kGivenAgainListFull, {again_word_, before});
  }
  again_ = -1;
}

void ScanCall::note_list(int k) {
  if (k < 0 || k >= nkey_) return;
  if (listed_.size() < static_cast<std::size_t>(nkey_)) listed_.resize(static_cast<std::size_t>(nkey_), 0);
  listed_[static_cast<std::size_t>(k)] = 1;
}

bool ScanCall::string_given_again(int k, bool in_list) const {
  if (!given_again(k) || in_list) return false;
  const auto i = static_cast<std::size_t>(k);
  if (i < listed_.size() && listed_[i] != 0) return false;
  const int first = w_.first[i];
  return first >= 1 && first <= slots_.size() && slots_.kind(first) < 0;
}

StringRead ScanCall::pass_over_string(int icol, LayoutText overflow_layout) {
  constexpr int kCells = 64;  // 512 characters, over several records
  // The keyword's mark in its next slot goes too: its slots stay as the
  // first string left them.
  const int next = w_.next[static_cast<std::size_t>(again_)];
  if (next >= 1 && next <= slots_.size() && slots_.kind(next) == kKindSwitch) slots_.kind(next) = kKindAbsent;
  ScanSlots scratch(kCells);
  const StringRead r =
      read_string(w_, card_, icol, 1, kCells, scratch, in_, out_, lrecl_, overflow_layout);
  if (r.status != 2 && r.status != 10 && r.status != 100) say_given_again(true, true);
  again_ = -1;
  return r;
}

int ScanCall::illegal(char c, int column) {
  const char u = UPCASE(c);
  say(text::kIllegalCharacter,
      {std::string_view(&u, 1), column});
  return 100;
}

void ScanCall::take_keywords(int istat_in, LayoutText constants_layout) {
  nkey_ = static_cast<int>(keys_.size());
  if (mode_ == 3) {
    nkey_ = 0;
  } else if (mode_ != 2) {
    w_.strict = (istat_in == 25);
    if (nkey_ > 100) {
      say(constants_layout);
      nkey_ = 0;
    }
  }
}

void ScanCall::check_lrecl() {
  if (lrecl_ < 4 || lrecl_ > 255) {
    say(text::kRecordLength);
    lrecl_ = 80;
  }
}

void ScanCall::check_nchar() {
  if (nkey_ > 0 && (nchar_ < 1 || nchar_ > 8)) {
    say(text::kCompareLength);
    nchar_ = 4;
  }
}

int ScanCall::find_fields(int& column) {
  column = 1;
  if (col(card_, 1) != '>') return -1;
  const int to = std::min(50, lrecl_);
  for (int i = 2; i <= to; ++i) {
    const char c = col(card_, i);
    if (c == ';' || c == '/') return 0;
    if (c == ' ') {
      column = i + 1;
      return -1;
    }
  }
  say(text::kNoBlankAfterName);
  return 100;
}

bool read_number_field(Report& out, std::string_view card, int c0, int lrecl, NumberField& f) {
  f = NumberField{};
  int type = 0, iend = 0, st = 0;
  double v = 0;
  SCNUM(out, card, c0, v, type, iend, 0, st, lrecl);
  if (st == 1) return false;
  f.first = v;
  f.kind = type;
  f.status = st;
  f.iend = iend;
  // A "(" right after the number opens first(step)last or value(0)count;
  // the step needs the record's room, so a "(" from column 80 on ends the
  // field as a single value.
  if (st != 10 || iend >= 80) return true;
  double step = 0;
  SCNUM(out, card, iend + 1, step, type, iend, 1, st, lrecl);
  if (st == 1) return false;
  f.sequence = true;
  f.step = step;
  f.last = (step != 0) ? f.first : 1.0;
  f.status = st;
  f.iend = iend;
  if (st != 4) return true;
  double last = 0;
  SCNUM(out, card, iend + 1, last, type, iend, 1, st, lrecl);
  if (st == 1) return false;
  f.last = last;
  f.status = st;
  f.iend = iend;
  // A sequence whose step leads away from its last value gives no value at
  // all: a mistyped range, refused rather than read as nothing.
  if (f.step > 0 ? f.first > f.last : f.step < 0 && f.first < f.last) {
    out.say(kRoute, text::kSequenceAway, {c0});
    return false;
  }
  return true;
}

}  // namespace scan_detail

bool number_field_values(Report& out, std::string_view text, std::size_t most, FieldValues& fv) {
  fv = FieldValues{};
  if (text.empty() || text.find_first_of(" \t,;/'") != std::string_view::npos) return false;
  // The field as a record of its own, ended by a comma.
  const std::string card = std::string(text) + ",";
  const int lrecl = static_cast<int>(card.size());
  scan_detail::NumberField f;
  if (!scan_detail::read_number_field(out, card, 1, lrecl, f)) return false;
  if (f.status != 0 || f.iend != lrecl) return false;  // more than one field
  fv.kind = f.kind;
  scan_detail::for_each_value(f, [&](double v) {
    if (fv.values.size() >= most) {
      fv.too_many = true;
      return false;
    }
    fv.values.push_back(v);
    return true;
  });
  return !fv.too_many;
}

}  // namespace kvq::common
