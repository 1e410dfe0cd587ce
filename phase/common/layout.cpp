// Compiling layout texts and the process-wide cache of compiled layouts.
#include <cctype>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "common/layout.h"
#include "common/layout_compiled.h"

namespace kvq::common {

namespace {

// Limits that keep a malformed or hostile layout from asking for absurd work.
constexpr int kMaxNumericWidth = 255;   // I, F, E, D, G, L fields
constexpr int kMaxWidth = 32767;        // A fields, X and T moves
constexpr int kMaxRepeat = 1000000;

// A recursive-descent parser: run reads the outer parenthesis, list the edits up to the matching
// ')', and item one edit, calling list again for a group. They share the cursor p_ and append to
// out_ in the order of the text. An error throws out of the whole compile and leaves out_ half
// filled.
class Compiler {
 public:
  Compiler(std::string_view text, CompiledLayout& out) : s_(text), out_(out) {}

  void run() {
    skip_blanks();
    if (at_end() || s_[p_] != '(') fail("the layout must begin with '('");
    ++p_;
    list(1);
    // Whatever follows the closing parenthesis (the blank rest of a format
    // record, for instance) is not part of the layout.
    out_.items.push_back(Item{Op::End});
    out_.items.back().off = static_cast<std::uint32_t>(p_ - 1);
    const auto& items = out_.items;
    // A pass of its own, because revert can still move until the whole text is read;
    // revert_has_data covers the data edits from that index to the end.
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (is_data(items[i].op)) {
        out_.has_data = true;
        if (static_cast<int>(i) >= out_.revert) out_.revert_has_data = true;
      }
    }
  }

 private:
  // Only a view: the text must outlive the compiler.
  std::string_view s_;
  CompiledLayout& out_;
  std::size_t p_ = 0;

  [[noreturn]] void fail(const std::string& what) const { fail_at(what, p_); }
  // The message counts positions from 1, while the exception carries the same place counted from
  // 0.
  [[noreturn]] void fail_at(const std::string& what, std::size_t at) const {
    throw LayoutError("layout error: " + what + " at position " + std::to_string(at + 1) +
                          " in \"" + std::string(s_) + "\"",
                      at);
  }

  bool at_end() const { return p_ >= s_.size(); }
  // Gives letters in upper case, so edits may be written in either case.
  char peek() const {
    return at_end() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(s_[p_])));
  }
  void skip_blanks() {
    while (!at_end() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  bool digit() const { return !at_end() && s_[p_] >= '0' && s_[p_] <= '9'; }

  // An unsigned number; -1 when none is written here.  Blanks mean nothing
  // in a layout outside its texts, also within a number: a statement made of
  // several records may split "60A1" into "6" at the end of one record and
  // "0A1" at the start of the next, with blanks between.
  long number() {
    skip_blanks();
    if (!digit()) return -1;
    long v = 0;
    for (;;) {
      while (digit()) {
        v = v * 10 + (s_[p_] - '0');
        // Tested after each digit, so v never passes 1000000009 and fits even a 32-bit long.
        if (v > 100000000) fail("number too large");
        ++p_;
      }
      const std::size_t save = p_;
      skip_blanks();
      if (!digit()) {
        // Blanks that no digit follows are given back: "6  0 A1" reads as 60 and leaves the cursor
        // just after the 0.
        p_ = save;
        return v;
      }
    }
  }

  // Here off is the edit's place in the text; literals replace it with their place in pool. Use
  // the returned reference before the next add, which may move the items.
  Item& add(Op op, std::size_t at) {
    out_.items.push_back(Item{op});
    out_.items.back().off = static_cast<std::uint32_t>(at);
    return out_.items.back();
  }

  // Reads up to and including the ')' that closes this level. Commas between edits are optional,
  // so "1PE12.4" gives Scale with d = 1, then E with w = 12 and d = 4. A comma needs an edit on
  // both sides, but an empty "()" is accepted.
  void list(int depth) {
    bool need_item = false;  // just after a comma
    for (;;) {
      skip_blanks();
      if (at_end()) fail("missing ')'");
      if (s_[p_] == ')') {
        if (need_item) fail("an edit is missing after ','");
        ++p_;
        return;
      }
      if (s_[p_] == ',') fail("an edit is missing before ','");
      item(depth);
      skip_blanks();
      need_item = false;
      if (!at_end() && s_[p_] == ',') {
        ++p_;
        need_item = true;
      }
    }
  }

  // Checks the limit before narrowing to int; callers deal with -1, the mark of a missing number,
  // beforehand.
  int width(long v, int max, std::size_t at) {
    if (v > max) fail_at("width too large", at);
    return static_cast<int>(v);
  }

  // Reads one edit with the number before it. n stays -1 when none is written, so a missing count
  // differs from a written 1: "I5" and "1I5" both repeat once, but "1T5" is refused.
  void item(int depth) {
    const std::size_t start = p_;
    bool neg = false;
    if (s_[p_] == '-' || s_[p_] == '+') {
      neg = s_[p_] == '-';
      ++p_;
      if (!digit()) fail("a number must follow the sign");
    }
    long n = number();
    skip_blanks();
    if (at_end()) fail("missing ')'");
    const char c = peek();
    // neg is false after '+', so the first character is looked at again: "+5I3" is refused just as
    // "-5I3" is.
    if ((neg || (start < s_.size() && s_[start] == '+')) && c != 'P')
      fail_at("a signed number must be a scale factor (kP)", start);
    if (n == 0 && c != 'P' && c != 'X') fail_at("a repeat count must be positive", start);
    // For H the number is a text length, bounded by the text itself and not by kMaxRepeat.
    if (n > kMaxRepeat && c != 'H') fail_at("repeat count too large", start);
    const int rep = n < 0 ? 1 : static_cast<int>(n);

    switch (c) {
      case '(': {
        // The outer parentheses are depth 1. The limit also bounds the recursion between list and
        // item.
        if (depth >= kMaxDepth) fail("groups nested too deeply");
        const int open = static_cast<int>(out_.items.size());
        add(Op::Open, p_).repeat = rep;
        // Each later group at this level overwrites it, so revert ends as the index of the last
        // first-level group.
        if (depth == 1) out_.revert = open;
        ++p_;
        list(depth + 1);
        const int close = static_cast<int>(out_.items.size());
        add(Op::Close, p_ - 1).jump = open;
        // Open and Close point at each other by index, since list has appended items in between.
        // "(I5,2(F8.2))" gives I, Open, F, Close, End: Open at 1 jumps to 3, Close at 3 back to 1,
        // and revert is 1.
        out_.items[open].jump = close;
        return;
      }
      case '\'':
      case '"':
        if (n >= 0) fail_at("a repeat count cannot stand before text", start);
        literal();
        return;
      // Takes exactly n characters as they stand, with blanks, quotes and parentheses: "3HA,)"
      // stores "A,)".
      case 'H': {
        if (n <= 0) fail("a count must stand before H");
        ++p_;
        if (p_ + static_cast<std::size_t>(n) > s_.size()) fail("text runs past the end");
        Item& it = add(Op::Lit, start);
        it.off = static_cast<std::uint32_t>(out_.pool.size());
        it.w = static_cast<int>(n);
        out_.pool.append(s_.substr(p_, static_cast<std::size_t>(n)));
        p_ += static_cast<std::size_t>(n);
        return;
      }
      case 'X':
        ++p_;
        add(Op::X, start).w = width(n < 0 ? 1 : n, kMaxWidth, start);
        return;
      case 'P':
        if (n < 0) fail("a number must stand before P");
        ++p_;
        // Held within 999 either way so that the cast to 16 bits keeps the value: "-2P" gives -2,
        // "5000P" gives 999.
        add(Op::Scale, start).d = static_cast<std::int16_t>(neg ? -std::min(n, 999L) : std::min(n, 999L));
        return;
      case '/':
        ++p_;
        add(Op::Slash, start).repeat = rep;
        return;
      case ':':
      case '$':
      case '\\':
        if (n >= 0) fail_at("a repeat count cannot stand here", start);
        ++p_;
        add(c == ':' ? Op::Colon : Op::Dollar, start);
        return;
      default:
        break;
    }
    if (c < 'A' || c > 'Z') fail("unknown edit");
    ++p_;
    const char c2 = peek();
    if (c == 'T') {
      if (n >= 0) fail_at("a repeat count cannot stand before T", start);
      Op op = Op::T;
      if (c2 == 'L' || c2 == 'R') {
        // TR is stored as X, so "TR5" and "5X" give the same edit. TL and TR accept 0, while a
        // plain T column starts at 1.
        op = c2 == 'L' ? Op::TL : Op::X;
        ++p_;
      }
      const long m = number();
      if (m < 0 || (op == Op::T && m == 0)) fail_at("T needs a column", start);
      add(op, start).w = width(m, kMaxWidth, start);
      return;
    }
    if (c == 'S' || c == 'B') {
      if (n >= 0) fail_at("a repeat count cannot stand here", start);
      Item& it = add(c == 'S' ? Op::Sign : Op::Blank, start);
      if (c == 'S') {
        if (c2 == 'P' || c2 == 'S') ++p_;
        // A bare S is stored like SS, with d = 0.
        it.d = c2 == 'P' ? 1 : 0;
      } else {
        if (c2 != 'N' && c2 != 'Z') fail("BN or BZ expected");
        ++p_;
        it.d = c2 == 'Z' ? 1 : 0;
      }
      return;
    }
    Op op;
    switch (c) {
      case 'I': op = Op::I; break;
      case 'F': op = Op::F; break;
      case 'E': op = Op::E; break;
      case 'D': op = Op::D; break;
      case 'G': op = Op::G; break;
      case 'A': op = Op::A; break;
      case 'L': op = Op::L; break;
      // The cursor is already past the letter, so the error points one place back.
      default: fail_at("unknown edit", p_ - 1);
    }
    if (op == Op::E && (c2 == 'S' || c2 == 'N')) fail("ES and EN edits are not supported");
    Item& it = add(op, start);
    it.repeat = rep;
    const std::size_t wat = p_;
    const long w = number();
    if (op == Op::A) {
      if (w == 0) fail_at("A needs a positive width", wat);
      // -1 marks an A without a width; it cannot be mistaken for a written one, as 0 is refused
      // above.
      it.w = w < 0 ? -1 : width(w, kMaxWidth, wat);
      return;
    }
    if (w < 0) fail_at("a width must follow the edit", wat);
    // A width of 0 passes for I, F and G only.
    if (w == 0 && (op == Op::E || op == Op::D || op == Op::L))
      fail_at("a positive width is needed", wat);
    it.w = width(w, kMaxNumericWidth, wat);
    if (op == Op::L) return;
    skip_blanks();
    if (peek() == '.') {
      ++p_;
      const long d = number();
      if (d < 0) fail("digits must follow '.'");
      if (d > kMaxNumericWidth) fail("too many digits");
      it.d = static_cast<std::int16_t>(d);
    } else if (op != Op::I && op != Op::G) {
      it.d = 0;  // "F5" reads like "F5.0"
    }
    if (op == Op::E || op == Op::G) {
      skip_blanks();
      // Blanks do not end the edit, so an E here is read as the exponent part: "E12.4E3" gives w =
      // 12, d = 4, e = 3. A separate E edit after E or G therefore needs a comma before it.
      if (peek() == 'E') {
        ++p_;
        const std::size_t eat = p_;
        const long e = number();
        if (e <= 0 || e > 9) fail_at("exponent digits expected after E", eat);
        it.e = static_cast<std::int16_t>(e);
      }
    }
  }

  // 'text' or "text"; a doubled quote stands for one quote.
  void literal() {
    const char q = s_[p_];
    const std::size_t start = p_;
    ++p_;
    Item& it = add(Op::Lit, start);
    it.off = static_cast<std::uint32_t>(out_.pool.size());
    for (;;) {
      if (at_end()) fail_at("text not closed", start);
      const char c = s_[p_++];
      if (c == q) {
        // 'IT''S' stores IT'S, four characters; the other kind of quote needs no doubling.
        if (!at_end() && s_[p_] == q) {
          out_.pool.push_back(q);
          ++p_;
          continue;
        }
        break;
      }
      out_.pool.push_back(c);
    }
    // The length is what pool has grown by, so a doubled quote counts once and '' gives 0.
    out_.items.back().w = static_cast<int>(out_.pool.size() - out_.items.back().off);
  }
};

// Being transparent, together with std::equal_to<>, it lets find take a string_view without
// building a std::string for each lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

Layout::Layout(std::string_view text) : impl_(std::make_unique<CompiledLayout>()) {
  // Copied first, so that the compiler's view and the error positions refer to text the layout
  // owns.
  impl_->text = std::string(text);
  Compiler(impl_->text, *impl_).run();
}
// Defaulted here, where CompiledLayout is complete, as unique_ptr needs for deleting it.
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;
const std::string& Layout::text() const { return impl_->text; }

// Compiles a text on its first use and returns the same object afterwards. The key is the exact
// text, so a difference in blanks or case makes a second entry. The lock is held while compiling,
// so two threads never compile the same text twice; a text that fails is compiled again, and
// throws again, at each call.
const Layout& Layout::get(std::string_view text) {
  // Never evicted: references handed out stay valid for the whole process.
  static std::mutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<Layout>, TextHash, std::equal_to<>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(text);
  if (it != cache.end()) return *it->second;
  auto layout = std::make_unique<Layout>(text);  // throws before anything is cached
  return *cache.emplace(std::string(text), std::move(layout)).first->second;
}

}  // namespace kvq::common
