// Formatted and free-form reads.
//
// A formatted read takes fixed fields from the record by column: a record
// shorter than the layout needs reads as if padded with blanks, blanks in a
// number field are ignored (an all-blank field is 0), and a number written
// without a point gets the edit's implied decimals ("12" in F5.2 is 0.12).
// Numbers are rebuilt as plain digits and a decimal exponent and converted
// once with std::from_chars, so each reads to the nearest representable
// value of its target (a 4-byte target is converted as float directly).
//
// User data do not throw: a field that does not read gives BadField with its
// column and text, and the caller stops with its own message.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/text/layout.h"
#include "common/text/layout_compiled.h"

namespace kvq::common {

namespace {

int elem_size(const Target& t) {
  switch (t.kind) {
    case Target::Kind::Int32:
    case Target::Kind::Real4: return 4;
    case Target::Kind::Real8: return 8;
    case Target::Kind::Chars: return t.len;
    case Target::Kind::Logical: return t.len == 1 ? 1 : 4;
  }
  return 0;
}

// The next element of the target list.
class TargetCursor {
 public:
  explicit TargetCursor(std::span<const Target> t) : t_(t) { settle(); }
  bool more() const { return ti_ < t_.size(); }
  const Target& target() const { return t_[ti_]; }
  char* elem() const {
    return static_cast<char*>(t_[ti_].p) + static_cast<std::size_t>(ei_) * elem_size(t_[ti_]);
  }
  int left_in_target() const { return t_[ti_].count - ei_; }
  void advance(int n = 1) {
    ei_ += n;
    if (ei_ >= t_[ti_].count) {
      ++ti_;
      ei_ = 0;
      settle();
    }
  }

 private:
  std::span<const Target> t_;
  std::size_t ti_ = 0;
  int ei_ = 0;
  void settle() {
    while (ti_ < t_.size() && t_[ti_].count <= 0) ++ti_;
  }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A number read from a field, as digits and a decimal exponent, converted
// to float or double.
template <class T>
T convert(bool neg, const char* digits, int nd, long exp10) {
  if (nd == 0) return T(0);  // a field of a sign or a point alone reads as 0
  char buf[400];
  std::memcpy(buf, digits, static_cast<std::size_t>(nd));
  int n = nd;
  buf[n++] = 'e';
  auto r = std::to_chars(buf + n, buf + sizeof buf, exp10);
  n = static_cast<int>(r.ptr - buf);
  T v{};
  auto res = std::from_chars(buf, buf + n, v);
  if (res.ec == std::errc::result_out_of_range) {
    // Past the largest value: infinity; below the smallest: zero.
    v = exp10 > 0 ? std::numeric_limits<T>::infinity() : T(0);
  }
  return neg ? -v : v;
}

bool iequal(const char* s, int n, const char* word) {
  const int m = static_cast<int>(std::strlen(word));
  if (n != m) return false;
  for (int i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != word[i]) return false;
  return true;
}

// Reads a real number from the w characters at f.  Blanks are ignored (BN)
// or read as zeros (BZ); with no point in the field, the last d digits are
// decimals; with no exponent in the field, a scale factor k divides by 10^k.
template <class T>
bool parse_real(const char* f, int w, int d, int k, bool bz, T& out) {
  int i = 0;
  while (i < w && is_blank(f[i])) ++i;
  bool neg = false;
  if (i < w && (f[i] == '+' || f[i] == '-')) neg = f[i++] == '-';
  {
    // Infinity and NaN as words
    int a = i, b = w;
    while (b > a && is_blank(f[b - 1])) --b;
    if (b > a && std::isalpha(static_cast<unsigned char>(f[a])) && f[a] != 'e' && f[a] != 'E' &&
        f[a] != 'd' && f[a] != 'D' && f[a] != 'q' && f[a] != 'Q') {
      if (iequal(f + a, b - a, "INF") || iequal(f + a, b - a, "INFINITY")) {
        out = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
        return true;
      }
      if (iequal(f + a, b - a, "NAN")) {
        out = std::numeric_limits<T>::quiet_NaN();
        return true;
      }
      return false;
    }
  }
  char digits[300];
  int nd = 0;
  int point = -1;
  bool have_exp = false;
  long ex = 0;
  for (; i < w; ++i) {
    const char c = f[i];
    if (c >= '0' && c <= '9') {
      if (nd >= static_cast<int>(sizeof digits)) return false;
      digits[nd++] = c;
    } else if (c == '.') {
      if (point >= 0) return false;
      point = nd;
    } else if (is_blank(c)) {
      if (bz && nd < static_cast<int>(sizeof digits)) digits[nd++] = '0';
    } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q' || c == '+' || c == '-') {
      have_exp = true;
      if (c != '+' && c != '-') ++i;
      while (i < w && is_blank(f[i])) ++i;
      bool eneg = false;
      if (i < w && (f[i] == '+' || f[i] == '-')) eneg = f[i++] == '-';
      int ed = 0;
      for (; i < w; ++i) {
        if (f[i] >= '0' && f[i] <= '9') {
          if (ex < 100000) ex = ex * 10 + (f[i] - '0');
          ++ed;
        } else if (is_blank(f[i])) {
          if (bz && ed > 0 && ex < 100000) ex *= 10;
        } else {
          return false;
        }
      }
      if (ed == 0) return false;
      if (eneg) ex = -ex;
      break;
    } else {
      return false;
    }
  }
  const long frac = point < 0 ? d : nd - point;
  long exp10 = ex - frac;
  if (!have_exp) exp10 -= k;
  out = convert<T>(neg, digits, nd, exp10);
  return true;
}

// Reads an integer from the w characters at f (blanks ignored, or zeros
// under BZ; an all-blank field is 0; a lone sign is not a number).
bool parse_int(const char* f, int w, bool bz, long long& out) {
  int i = 0;
  while (i < w && is_blank(f[i])) ++i;
  if (i == w) {
    out = 0;
    return true;
  }
  bool neg = false;
  if (f[i] == '+' || f[i] == '-') neg = f[i++] == '-';
  unsigned long long v = 0;
  int nd = 0;
  for (; i < w; ++i) {
    const char c = f[i];
    int dv;
    if (c >= '0' && c <= '9')
      dv = c - '0';
    else if (is_blank(c) && bz)
      dv = 0;
    else if (is_blank(c))
      continue;
    else
      return false;
    if (v > (std::numeric_limits<unsigned long long>::max() - 9) / 10) return false;
    v = v * 10 + static_cast<unsigned>(dv);
    ++nd;
  }
  if (nd == 0) return false;
  if (v > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
  out = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
  return true;
}

// A logical field: optional blanks and '.', then T or F; the rest is ignored.
bool parse_logical(const char* f, int w, bool& out) {
  int i = 0;
  while (i < w && is_blank(f[i])) ++i;
  if (i < w && f[i] == '.') ++i;
  if (i >= w) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i])));
  if (c != 'T' && c != 'F') return false;
  out = c == 'T';
  return true;
}

// Characters of a field into a cell of `len`: a field at least as wide as
// the cell gives its rightmost `len` characters; a narrower one stands at
// the left, blank-filled.
void chars_into(char* cell, int len, const char* f, int w) {
  if (w >= len) {
    std::memcpy(cell, f + (w - len), static_cast<std::size_t>(len));
  } else {
    std::memcpy(cell, f, static_cast<std::size_t>(w));
    std::memset(cell + w, ' ', static_cast<std::size_t>(len - w));
  }
}

void store_logical(const Target& t, char* p, bool v) {
  if (t.len == 1) {
    *reinterpret_cast<bool*>(p) = v;
  } else {
    const std::int32_t x = v ? -1 : 0;  // a 4-byte logical: true is all bits set
    std::memcpy(p, &x, 4);
  }
}

// Stores an integer value into a numeric target; false when it cannot hold it.
bool store_int(const Target& t, char* p, long long v) {
  switch (t.kind) {
    case Target::Kind::Int32: {
      if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
      const std::int32_t x = static_cast<std::int32_t>(v);
      std::memcpy(p, &x, 4);
      return true;
    }
    case Target::Kind::Real4: {
      const float x = static_cast<float>(v);
      std::memcpy(p, &x, 4);
      return true;
    }
    case Target::Kind::Real8: {
      const double x = static_cast<double>(v);
      std::memcpy(p, &x, 8);
      return true;
    }
    default: return false;
  }
}

// Reads a real field into a numeric target.  An integer target takes a
// whole number only.
bool read_real_into(const Target& t, char* p, const char* f, int w, int d, int k, bool bz) {
  switch (t.kind) {
    case Target::Kind::Real4: {
      float x;
      if (!parse_real(f, w, d, k, bz, x)) return false;
      std::memcpy(p, &x, 4);
      return true;
    }
    case Target::Kind::Real8: {
      double x;
      if (!parse_real(f, w, d, k, bz, x)) return false;
      std::memcpy(p, &x, 8);
      return true;
    }
    case Target::Kind::Int32: {
      double x;
      if (!parse_real(f, w, d, k, bz, x) || x != std::trunc(x) || std::fabs(x) > 2147483647.0) return false;
      return store_int(t, p, static_cast<long long>(x));
    }
    default: return false;
  }
}

void strip_cr(std::string& rec) {
  if (!rec.empty() && rec.back() == '\r') rec.pop_back();
}

class Reader {
 public:
  Reader(std::span<const Target> targets, RecordSource& src, std::string& rec, ReadResult& res)
      : tc_(targets), src_(src), rec_(rec), res_(res) {}

  bool more() const { return tc_.more(); }

  bool next_record() {
    if (!src_.next_record(rec_)) {
      res_.status = ReadStatus::End;
      return false;
    }
    strip_cr(rec_);
    pos_ = 0;
    return true;
  }

  void stuck(const char* why) { bad(pos_, 0, why); }

  bool control(const Item& it) {
    switch (it.op) {
      case Op::X:
        pos_ += it.w;
        if (pos_ > kMaxColumn) return bad(kMaxColumn, 0, "a field past the last column a record may have");
        break;
      case Op::TL: pos_ = pos_ > it.w ? pos_ - it.w : 0; break;
      case Op::T: pos_ = it.w - 1; break;
      case Op::Slash:
        for (int r = 0; r < it.repeat; ++r)
          if (!next_record()) return false;
        break;
      case Op::Scale: scale_ = it.d; break;
      case Op::Blank: bz_ = it.d == 1; break;
      case Op::Lit: return bad(pos_, 0, "text in a data format that is read");
      default: break;
    }
    return true;
  }

  int data(const Item& it, int n) {
    if (it.op == Op::A && tc_.target().kind == Target::Kind::Chars) return text_run(it, n);
    return one(it) ? 1 : 0;
  }

 private:
  // Up to n repetitions of Aw into the text cells of the current target:
  // the hot path of the response records (60A1 into 60 cells).
  int text_run(const Item& it, int n) {
    const Target& t = tc_.target();
    const int len = t.len;
    const int w = it.w < 0 ? len : it.w;
    n = std::min(n, tc_.left_in_target());
    if (static_cast<long long>(w) * n > kMaxColumn - pos_) {
      bad(pos_, 0, "a field past the last column a record may have");
      return 0;
    }
    const char* f = field(w * n);
    char* p = tc_.elem();
    if (w == len) {
      std::memcpy(p, f, static_cast<std::size_t>(w) * static_cast<std::size_t>(n));
    } else if (w == 1 && len == 4) {  // one character into a 4-character word
      for (int j = 0; j < n; ++j, p += 4) {
        std::memcpy(p, "    ", 4);
        p[0] = f[j];
      }
    } else if (w == 1) {
      for (int j = 0; j < n; ++j, p += len) {
        p[0] = f[j];
        for (int b = 1; b < len; ++b) p[b] = ' ';
      }
    } else {
      for (int j = 0; j < n; ++j, p += len, f += w) chars_into(p, len, f, w);
    }
    pos_ += w * n;
    tc_.advance(n);
    return n;
  }

  bool one(const Item& it) {
    const Target& t = tc_.target();
    char* p = tc_.elem();
    int w = it.w;
    if (it.op == Op::A && w < 0) w = elem_size(t);
    if (w <= 0) return bad(pos_, 0, "a field of no width");
    if (w > kMaxColumn - pos_) return bad(pos_, 0, "a field past the last column a record may have");
    const char* f = field(w);
    const int col = pos_;
    bool ok = true;
    Op op = it.op;
    if (op == Op::G) {  // G reads as the target's own kind of field
      op = t.kind == Target::Kind::Chars     ? Op::A
           : t.kind == Target::Kind::Logical ? Op::L
           : t.kind == Target::Kind::Int32   ? Op::I
                                             : Op::F;
    }
    switch (op) {
      case Op::A: chars_into(p, elem_size(t), f, w); break;
      case Op::I: {
        long long v;
        ok = parse_int(f, w, bz_, v) && store_int(t, p, v);
        break;
      }
      case Op::F:
      case Op::E:
      case Op::D: ok = read_real_into(t, p, f, w, std::max<int>(it.d, 0), scale_, bz_); break;
      case Op::L: {
        bool v;
        ok = t.kind == Target::Kind::Logical && parse_logical(f, w, v);
        if (ok) store_logical(t, p, v);
        break;
      }
      default: break;
    }
    pos_ += w;
    if (!ok)
      return bad(col, w,
                 t.kind == Target::Kind::Chars ? "a number field for a text value"
                                               : "a field that does not read with its edit");
    tc_.advance(1);
    return true;
  }

  TargetCursor tc_;
  RecordSource& src_;
  std::string& rec_;
  ReadResult& res_;
  int pos_ = 0;
  int scale_ = 0;
  bool bz_ = false;

  // The w characters at the current column, the record padded with blanks.
  const char* field(int w) {
    const std::size_t end = static_cast<std::size_t>(pos_) + static_cast<std::size_t>(w);
    if (rec_.size() < end) rec_.resize(end, ' ');
    return rec_.data() + pos_;
  }

  bool bad(int col, int w, const char* what) {
    res_.status = ReadStatus::BadField;
    res_.column = col + 1;
    res_.field.clear();
    if (w > 0) {
      const std::size_t end = static_cast<std::size_t>(col) + static_cast<std::size_t>(w);
      if (rec_.size() < end) rec_.resize(end, ' ');
      res_.field.assign(rec_.data() + col, static_cast<std::size_t>(w));
    }
    res_.message = what;
    return false;
  }
};

}  // namespace

ReadResult read_formatted(const Layout& layout, std::span<const Target> targets, RecordSource& src) {
  // One buffer per thread, reused from record to record.
  thread_local std::string rec;
  ReadResult res;
  Reader r(targets, src, rec, res);
  if (!r.next_record()) return res;
  walk(layout.compiled(), r);
  return res;
}

LayoutReach layout_reach(const Layout& layout, long values) {
  struct Counter {
    long values;
    long taken = 0;
    bool reverted = false;
    LayoutReach r;
    bool more() const { return taken < values; }
    int data(const Item&, int n) {
      const long k = std::min<long>(n, values - taken);
      taken += k;
      if (!reverted) r.per_pass = taken;
      return static_cast<int>(k);
    }
    bool control(const Item& it) {
      if (it.op != Op::Slash) return true;
      r.records += it.repeat;
      if (!reverted) r.pass_records += it.repeat;
      return true;
    }
    bool next_record() {
      reverted = true;
      ++r.records;
      return true;
    }
    void stuck(const char*) { r.stuck = true; }
  } c{values, 0, false, {}};
  walk(layout.compiled(), c);
  return c.r;
}

// ---- free-form reads ------------------------------------------------------

namespace {

// Values of a free-form read, taken across records.  Values are separated
// by blanks, a comma or the end of a record; two commas in a row (or a comma
// first) give a null value that leaves its target as it was; r*value repeats
// a value and r* gives r nulls; a slash ends the read.
class FreeScanner {
 public:
  FreeScanner(RecordSource& src, std::string& rec) : src_(src), rec_(rec) {}

  enum class Tok { Value, Null, Slash, End };

  // The next value: its text in `text` (a quoted string without its quotes),
  // its repeat count in `repeat` and its 1-based column in `column`.
  Tok next(std::string& text, int& repeat, int& column, bool& quoted) {
    repeat = 1;
    quoted = false;
    for (;;) {
      if (!started_ || pos_ >= rec_.size()) {
        if (!src_.next_record(rec_)) return Tok::End;
        strip_cr(rec_);
        pos_ = 0;
        started_ = true;
        continue;
      }
      const char c = rec_[pos_];
      if (is_blank(c)) {
        ++pos_;
        continue;
      }
      column = static_cast<int>(pos_) + 1;
      if (c == ',') {
        ++pos_;
        if (after_sep_) return Tok::Null;
        after_sep_ = true;
        continue;
      }
      if (c == '/') return Tok::Slash;
      break;
    }
    after_sep_ = false;
    // r* prefix
    std::size_t q = pos_;
    while (q < rec_.size() && rec_[q] >= '0' && rec_[q] <= '9') ++q;
    if (q > pos_ && q < rec_.size() && rec_[q] == '*') {
      long r = 0;
      for (std::size_t i = pos_; i < q; ++i) r = std::min(r * 10 + (rec_[i] - '0'), 100000000L);
      repeat = static_cast<int>(std::max(r, 1L));
      pos_ = q + 1;
      if (pos_ >= rec_.size() || is_blank(rec_[pos_]) || rec_[pos_] == ',' || rec_[pos_] == '/')
        return Tok::Null;
    }
    text.clear();
    const char c = rec_[pos_];
    if (c == '\'' || c == '"') {
      quoted = true;
      ++pos_;
      for (;;) {
        if (pos_ >= rec_.size()) {  // a quoted text continues on the next record
          if (!src_.next_record(rec_)) return Tok::End;
          strip_cr(rec_);
          pos_ = 0;
          continue;
        }
        const char d = rec_[pos_++];
        if (d == c) {
          if (pos_ < rec_.size() && rec_[pos_] == c) {
            text.push_back(c);
            ++pos_;
            continue;
          }
          break;
        }
        text.push_back(d);
      }
      return Tok::Value;
    }
    while (pos_ < rec_.size() && !is_blank(rec_[pos_]) && rec_[pos_] != ',' && rec_[pos_] != '/')
      text.push_back(rec_[pos_++]);
    return Tok::Value;
  }

 private:
  RecordSource& src_;
  std::string& rec_;
  std::size_t pos_ = 0;
  bool started_ = false;
  bool after_sep_ = true;  // a comma first is a null value
};

// Stores one free-form value into a target element.
bool free_store(const Target& t, char* p, const std::string& text, bool quoted) {
  const char* f = text.data();
  const int n = static_cast<int>(text.size());
  switch (t.kind) {
    case Target::Kind::Chars: {
      // a text value stands at the left of its cell, blank-filled or cut
      const int len = t.len;
      const int m = std::min(n, len);
      std::memcpy(p, f, static_cast<std::size_t>(m));
      std::memset(p + m, ' ', static_cast<std::size_t>(len - m));
      return true;
    }
    case Target::Kind::Logical: {
      bool v;
      if (quoted || !parse_logical(f, n, v)) return false;
      store_logical(t, p, v);
      return true;
    }
    case Target::Kind::Int32: {
      long long v;
      if (quoted || n == 0 || !parse_int(f, n, false, v)) return false;
      return store_int(t, p, v);
    }
    case Target::Kind::Real4:
    case Target::Kind::Real8:
      if (quoted || n == 0) return false;
      return read_real_into(t, p, f, n, 0, 0, false);
  }
  return false;
}

}  // namespace

ReadResult read_free(std::span<const Target> targets, RecordSource& src) {
  thread_local std::string rec;
  std::string text;
  ReadResult res;
  FreeScanner sc(src, rec);
  TargetCursor tc(targets);
  bool any_record = false;
  while (tc.more()) {
    int repeat, column;
    bool quoted;
    const auto tok = sc.next(text, repeat, column, quoted);
    if (tok == FreeScanner::Tok::End) {
      res.status = ReadStatus::End;
      return res;
    }
    any_record = true;
    if (tok == FreeScanner::Tok::Slash) return res;
    for (int r = 0; r < repeat && tc.more(); ++r) {
      if (tok == FreeScanner::Tok::Value && !free_store(tc.target(), tc.elem(), text, quoted)) {
        res.status = ReadStatus::BadField;
        res.column = column;
        res.field = text;
        res.message = "a value that does not read as its kind";
        return res;
      }
      tc.advance();
    }
  }
  // A read with nothing to read still takes one record.
  if (!any_record && !src.next_record(rec)) res.status = ReadStatus::End;
  return res;
}

bool read_int_field(std::string_view field, long long& out) {
  return parse_int(field.data(), static_cast<int>(field.size()), false, out);
}

bool read_real_field(std::string_view field, int decimals, double& out) {
  return parse_real<double>(field.data(), static_cast<int>(field.size()), decimals, 0, false, out);
}

}  // namespace kvq::common
