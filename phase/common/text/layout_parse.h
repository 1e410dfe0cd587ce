// Parsing layout texts.  One parser walks the text once and reports to a
// handler; the engine's handler builds the compiled layout, and a checking
// handler lets a layout literal be checked while the program is compiled:
//   static_assert(kvq::common::layout_ok("(1X,I5,F8.3)"));
// The handler supplies:
//   Item& add(Op, std::size_t at)      a new item (fields set by the parser)
//   int count()                        items so far
//   void link(int open, int close)     a group's Open learns its Close
//   void revert_at(int open)           a top-level group: reversion starts here
//   void literal(std::string_view text, char quote, std::size_t at)
//                                      text as written between its quotes
//                                      (a doubled quote inside; quote '\0' for nH)
//   [[noreturn]] void fail(const char* what, std::size_t at)
#pragma once

#include <cstddef>
#include <string_view>

#include "common/text/layout_columns.h"
#include "common/text/layout_items.h"

namespace kvq::common {

// Limits that keep a malformed or hostile layout from asking for absurd work.
inline constexpr int kMaxNumericWidth = 255;  // I, F, E, D, G, L fields
inline constexpr int kMaxWidth = 32767;       // A fields, X and T moves
inline constexpr int kMaxRepeat = 1000000;

template <class Handler>
class LayoutParser {
 public:
  constexpr LayoutParser(std::string_view text, Handler& h) : s_(text), h_(h) {}

  // Parses the whole layout; whatever follows its closing parenthesis (the
  // blank rest of a format record, for instance) is not part of it.
  constexpr void run() {
    skip_blanks();
    if (at_end() || s_[p_] != '(') h_.fail("the layout must begin with '('", p_);
    ++p_;
    list(1);
    h_.add(Op::End, p_ - 1);
  }

 private:
  std::string_view s_;
  Handler& h_;
  std::size_t p_ = 0;

  constexpr bool at_end() const { return p_ >= s_.size(); }
  constexpr char peek() const {
    if (at_end()) return '\0';
    const char c = s_[p_];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  constexpr void skip_blanks() {
    while (!at_end() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  constexpr bool digit() const { return !at_end() && s_[p_] >= '0' && s_[p_] <= '9'; }

  // An unsigned number; -1 when none is written here.  Blanks mean nothing
  // in a layout outside its texts, also within a number: a statement made of
  // several records may split "60A1" into "6" at the end of one record and
  // "0A1" at the start of the next, with blanks between.
  constexpr long number() {
    skip_blanks();
    if (!digit()) return -1;
    long v = 0;
    for (;;) {
      while (digit()) {
        v = v * 10 + (s_[p_] - '0');
        if (v > 100000000) h_.fail("number too large", p_);
        ++p_;
      }
      const std::size_t save = p_;
      skip_blanks();
      if (!digit()) {
        p_ = save;
        return v;
      }
    }
  }

  constexpr void list(int depth) {
    bool need_item = false;  // just after a comma
    for (;;) {
      skip_blanks();
      if (at_end()) h_.fail("missing ')'", p_);
      if (s_[p_] == ')') {
        if (need_item) h_.fail("an edit is missing after ','", p_);
        ++p_;
        return;
      }
      if (s_[p_] == ',') h_.fail("an edit is missing before ','", p_);
      item(depth);
      skip_blanks();
      need_item = false;
      if (!at_end() && s_[p_] == ',') {
        ++p_;
        need_item = true;
      }
    }
  }

  constexpr int width(long v, int max, std::size_t at) {
    if (v > max) h_.fail("width too large", at);
    return static_cast<int>(v);
  }

  constexpr void item(int depth) {
    const std::size_t start = p_;
    bool neg = false;
    if (s_[p_] == '-' || s_[p_] == '+') {
      neg = s_[p_] == '-';
      ++p_;
      if (!digit()) h_.fail("a number must follow the sign", p_);
    }
    long n = number();
    skip_blanks();
    if (at_end()) h_.fail("missing ')'", p_);
    const char c = peek();
    if ((neg || (start < s_.size() && s_[start] == '+')) && c != 'P')
      h_.fail("a signed number must be a scale factor (kP)", start);
    if (n == 0 && c != 'P' && c != 'X') h_.fail("a repeat count must be positive", start);
    if (n > kMaxRepeat && c != 'H') h_.fail("repeat count too large", start);
    const int rep = n < 0 ? 1 : static_cast<int>(n);
    if (!punctuation(c, n, neg, rep, start, depth)) lettered(c, n, rep, start);
  }

  // An item that begins with a sign of its own: a group, text, a Hollerith
  // count, X, kP, "/", ":", "$" or a backslash; false for any other.
  constexpr bool punctuation(char c, long n, bool neg, int rep, std::size_t start, int depth) {
    switch (c) {
      case '(': {
        if (depth >= kMaxDepth) h_.fail("groups nested too deeply", p_);
        const int open = h_.count();
        h_.add(Op::Open, p_).repeat = rep;
        if (depth == 1) h_.revert_at(open);
        ++p_;
        list(depth + 1);
        h_.link(open, h_.count());
        h_.add(Op::Close, p_ - 1).jump = open;
        return true;
      }
      case '\'':
      case '"':
        if (n >= 0) h_.fail("a repeat count cannot stand before text", start);
        literal();
        return true;
      case 'H': {
        if (n <= 0) h_.fail("a count must stand before H", p_);
        ++p_;
        if (p_ + static_cast<std::size_t>(n) > s_.size()) h_.fail("text runs past the end", p_);
        h_.literal(s_.substr(p_, static_cast<std::size_t>(n)), '\0', start);
        p_ += static_cast<std::size_t>(n);
        return true;
      }
      case 'X':
        ++p_;
        h_.add(Op::X, start).w = width(n < 0 ? 1 : n, kMaxWidth, start);
        return true;
      case 'P':
        if (n < 0) h_.fail("a number must stand before P", p_);
        ++p_;
        h_.add(Op::Scale, start).d =
            static_cast<std::int16_t>(neg ? -(n < 999 ? n : 999) : (n < 999 ? n : 999));
        return true;
      case '/':
        ++p_;
        h_.add(Op::Slash, start).repeat = rep;
        return true;
      case ':':
      case '$':
      case '\\':
        if (n >= 0) h_.fail("a repeat count cannot stand here", start);
        ++p_;
        h_.add(c == ':' ? Op::Colon : Op::Dollar, start);
        return true;
      default: return false;
    }
  }

  // An edit named by a letter: T, TL, TR, SP, SS, S, BN, BZ or a data edit.
  constexpr void lettered(char c, long n, int rep, std::size_t start) {
    if (c < 'A' || c > 'Z') h_.fail("unknown edit", p_);
    ++p_;
    const char c2 = peek();
    if (c == 'T') return tab(n, c2, start);
    if (c == 'S' || c == 'B') return sign_or_blank(c, c2, n, start);
    data_edit(c, c2, rep, start);
  }

  constexpr void tab(long n, char c2, std::size_t start) {
    if (n >= 0) h_.fail("a repeat count cannot stand before T", start);
    Op op = Op::T;
    if (c2 == 'L' || c2 == 'R') {
      op = c2 == 'L' ? Op::TL : Op::X;
      ++p_;
    }
    const long m = number();
    if (m < 0 || (op == Op::T && m == 0)) h_.fail("T needs a column", start);
    h_.add(op, start).w = width(m, kMaxWidth, start);
  }

  constexpr void sign_or_blank(char c, char c2, long n, std::size_t start) {
    if (n >= 0) h_.fail("a repeat count cannot stand here", start);
    Item& it = h_.add(c == 'S' ? Op::Sign : Op::Blank, start);
    if (c == 'S') {
      if (c2 == 'P' || c2 == 'S') ++p_;
      it.d = c2 == 'P' ? 1 : 0;
    } else {
      if (c2 != 'N' && c2 != 'Z') h_.fail("BN or BZ expected", p_);
      ++p_;
      it.d = c2 == 'Z' ? 1 : 0;
    }
  }

  // I, F, E, D, G, A or L with its width, digits and exponent digits.
  constexpr void data_edit(char c, char c2, int rep, std::size_t start) {
    Op op;
    switch (c) {
      case 'I': op = Op::I; break;
      case 'F': op = Op::F; break;
      case 'E': op = Op::E; break;
      case 'D': op = Op::D; break;
      case 'G': op = Op::G; break;
      case 'A': op = Op::A; break;
      case 'L': op = Op::L; break;
      default: h_.fail("unknown edit", p_ - 1);
    }
    if (op == Op::E && (c2 == 'S' || c2 == 'N')) h_.fail("ES and EN edits are not supported", p_);
    Item& it = h_.add(op, start);
    it.repeat = rep;
    const std::size_t wat = p_;
    const long w = number();
    if (op == Op::A) {
      if (w == 0) h_.fail("A needs a positive width", wat);
      it.w = w < 0 ? -1 : width(w, kMaxWidth, wat);
      return;
    }
    if (w < 0) h_.fail("a width must follow the edit", wat);
    if (w == 0 && (op == Op::E || op == Op::D || op == Op::L)) h_.fail("a positive width is needed", wat);
    it.w = width(w, kMaxNumericWidth, wat);
    if (op != Op::L) digits(it, op);
  }

  // ".d" and, for E and G, "Ee".
  constexpr void digits(Item& it, Op op) {
    skip_blanks();
    if (peek() == '.') {
      ++p_;
      const long d = number();
      if (d < 0) h_.fail("digits must follow '.'", p_);
      if (d > kMaxNumericWidth) h_.fail("too many digits", p_);
      it.d = static_cast<std::int16_t>(d);
    } else if (op != Op::I && op != Op::G) {
      it.d = 0;  // "F5" reads like "F5.0"
    }
    if (op == Op::E || op == Op::G) {
      skip_blanks();
      if (peek() == 'E') {
        ++p_;
        const std::size_t eat = p_;
        const long e = number();
        if (e <= 0 || e > 9) h_.fail("exponent digits expected after E", eat);
        it.e = static_cast<std::int16_t>(e);
      }
    }
  }

  // 'text' or "text"; a doubled quote stands for one quote.  The handler
  // gets the text between the quotes as written.
  constexpr void literal() {
    const char q = s_[p_];
    const std::size_t start = p_;
    ++p_;
    for (;;) {
      if (at_end()) h_.fail("text not closed", start);
      if (s_[p_++] == q) {
        if (!at_end() && s_[p_] == q) {
          ++p_;
          continue;
        }
        break;
      }
    }
    h_.literal(s_.substr(start + 1, p_ - start - 2), q, start);
  }
};

// The checking handler: keeps nothing but the item being parsed.
struct LayoutChecker {
  Item scratch{Op::End};
  int n = 0;
  constexpr Item& add(Op op, std::size_t) {
    scratch = Item{op};
    ++n;
    return scratch;
  }
  constexpr int count() const { return n; }
  constexpr void link(int, int) {}
  constexpr void revert_at(int) {}
  constexpr void literal(std::string_view, char, std::size_t) { ++n; }
  [[noreturn]] void fail(const char* what, std::size_t) { throw what; }
};

// True when `text` is a well-formed layout.  In a constant expression a
// malformed layout does not compile at all.
constexpr bool layout_ok(std::string_view text) {
  LayoutChecker c;
  try {
    LayoutParser<LayoutChecker>(text, c).run();
    return true;
  } catch (const char*) {
    return false;
  }
}

// The columns of one value of a one-record layout, worked out while the
// program is compiled, so that a reader's column table can be checked
// against the writer's layout.  Columns count from 1; {0, 0} when the place
// depends on the values (an A edit without a width before it, with no T to
// fix the column again) or the layout has groups or several records.
struct FieldColumns {
  int first = 0;
  int last = 0;
  friend constexpr bool operator==(const FieldColumns&, const FieldColumns&) = default;
};

// Keeps the items of a small layout, literals as Lit items with their
// length in `w`.
struct LayoutItemList {
  static constexpr int kMax = 64;
  Item items[kMax] = {};
  Item scratch{Op::End};
  int n = 0;
  constexpr Item& add(Op op, std::size_t) {
    if (n >= kMax) return scratch = Item{op};
    items[n] = Item{op};
    return items[n++];
  }
  constexpr int count() const { return n; }
  constexpr void link(int, int) {}
  constexpr void revert_at(int) {}
  constexpr void literal(std::string_view text, char quote, std::size_t at) {
    int len = 0;
    for (std::size_t i = 0; i < text.size(); ++i, ++len)
      if (quote != '\0' && text[i] == quote) ++i;  // a doubled quote writes one
    add(Op::Lit, at).w = len;
  }
  [[noreturn]] void fail(const char* what, std::size_t) { throw what; }
};

// `value` counts the layout's values from 0.
constexpr FieldColumns layout_field_columns(std::string_view text, int value) {
  LayoutItemList l;
  LayoutParser<LayoutItemList>(text, l).run();
  if (l.n >= LayoutItemList::kMax) return {};
  ColumnCursor col;  // the next column
  bool known = true;
  int k = 0;
  for (int i = 0; i < l.n; ++i) {
    const Item& it = l.items[i];
    switch (it.op) {
      case Op::Lit:
      case Op::X: col.advance(it.w); break;
      case Op::T: col.tab(it.w); known = true; break;
      case Op::TL: col.tab_left(it.w); break;
      case Op::Scale:
      case Op::Sign:
      case Op::Blank:
      case Op::Colon:
      case Op::Dollar: break;
      case Op::End: return {};
      case Op::Open:
      case Op::Close:
      case Op::Slash: return {};
      default:
        for (int r = 0; r < it.repeat; ++r, ++k) {
          if (it.w < 0) known = false;  // as wide as its value
          if (k == value) {
            const int first = static_cast<int>(col.column);
            return known ? FieldColumns{first, first + it.w - 1} : FieldColumns{};
          }
          col.advance(it.w);
        }
    }
  }
  return {};
}

}  // namespace kvq::common

