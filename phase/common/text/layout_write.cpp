// Formatted and free-form writes.
//
// A write fills the caller's RecordLine: every field is built in a stack
// buffer and copied once into the line's string, which keeps its capacity
// from line to line, so no field allocates.  X, TR, TL and T only move the
// position; the blanks up to a field are put in when the field is written,
// so trailing moves leave no trailing blanks and T may overwrite.  Tn counts
// from the start of the line, also when the line was left open by an earlier
// write.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/text/layout.h"
#include "common/text/layout_compiled.h"
#include "common/text/layout_numbers.h"

namespace kvq::common {

namespace {

// Output into a RecordLine.  Invariant: buf holds at least `high`
// characters and only blanks from `high` on, so a field past the last one
// written finds its blanks in place and a line seldom grows its string.
struct LineOut {
  RecordLine& line;
  LineSink& sink;

  void begin() {
    if (!line.open) blank_line();
  }
  // Makes room for n characters at pos and returns where they go.
  char* at(int n) {
    const int end = line.pos + n;
    if (end > kMaxColumn) throw LayoutError("layout error: the line runs past its last column", 0);
    if (static_cast<std::size_t>(end) > line.buf.size()) {
      const std::size_t twice = std::min<std::size_t>(2 * line.buf.size(), kMaxColumn);
      line.buf.resize(std::max(static_cast<std::size_t>(end), twice), ' ');
    }
    line.high = std::max(line.high, end);
    char* p = line.buf.data() + line.pos;
    line.pos = end;
    return p;
  }
  // Even an empty text puts in the blanks up to the position.
  void put(const char* s, int n) {
    char* p = at(n);
    if (n > 0) std::memcpy(p, s, static_cast<std::size_t>(n));
  }
  void fill(char c, int n) {
    if (n > 0) std::memset(at(n), c, static_cast<std::size_t>(n));
  }
  void end_record() {
    sink.put_line(std::string_view(line.buf.data(), static_cast<std::size_t>(line.high)));
    blank_line();
    line.open = false;
  }

 private:
  void blank_line() {
    const std::size_t used = std::min(line.buf.size(), static_cast<std::size_t>(line.high));
    std::memset(line.buf.data(), ' ', used);
    line.pos = line.high = 0;
  }
};

bool is_real(const Arg& a) { return a.kind == Arg::Kind::Real4 || a.kind == Arg::Kind::Real8; }

double real_of(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::Real4: return a.f;
    case Arg::Kind::Real8: return a.d;
    case Arg::Kind::Int: return static_cast<double>(a.i);
    default: return 0;
  }
}

class Writer {
 public:
  Writer(const CompiledLayout& c, std::span<const Arg> args, LineOut& out) : c_(c), args_(args), out_(out) {}

  bool more() const { return next_ < args_.size(); }
  bool dollar() const { return dollar_; }
  int overflows() const { return overflows_; }

  bool next_record() {
    out_.end_record();
    return true;
  }

  [[noreturn]] void stuck(const char* why) {
    throw LayoutError(std::string("layout error: ") + why + " in \"" + c_.text + "\"", 0);
  }

  bool control(const Item& it) {
    RecordLine& L = out_.line;
    switch (it.op) {
      case Op::Lit: out_.put(c_.pool.data() + it.off, it.w); break;
      case Op::X:
        L.pos += it.w;
        if (L.pos > kMaxColumn) stuck("the line runs past its last column");
        break;
      case Op::TL: L.pos = L.pos > it.w ? L.pos - it.w : 0; break;
      case Op::T: L.pos = it.w - 1; break;
      case Op::Slash:
        for (int r = 0; r < it.repeat; ++r) out_.end_record();
        break;
      case Op::Dollar: dollar_ = true; break;
      case Op::Scale: scale_ = it.d; break;
      case Op::Sign: plus_ = it.d == 1; break;
      default: break;
    }
    return true;
  }

  int data(const Item& it, int) { return one(it) ? 1 : 0; }

 private:
  bool one(const Item& it) {
    const Arg& a = args_[next_++];
    char* buf = tmp_;
    int n = 0;
    switch (it.op) {
      case Op::I: {
        long long v = 0;
        bool ok = true;
        if (a.kind == Arg::Kind::Int) {
          v = a.i;
        } else if (is_real(a)) {
          // A real given to an integer field shows it rounded to the nearest
          // integer, halves away from zero (as NINT does).
          const double r = std::round(real_of(a));
          ok = std::isfinite(r) && std::fabs(r) < 9.2e18;
          if (ok) v = static_cast<long long>(r);
        } else {
          ok = false;
        }
        n = ok ? numfmt::int_field(buf, v, it.w, it.d, plus_) : stars(it.w);
        break;
      }
      case Op::F:
        n = numeric(a) ? numfmt::fixed_field(buf, real_of(a), it.w, it.d, scale_, plus_) : stars(it.w);
        break;
      case Op::E:
      case Op::D:
        n = numeric(a) ? numfmt::exp_field(buf, real_of(a), it.w, it.d, it.e, scale_,
                                           it.op == Op::D ? 'D' : 'E', plus_)
                       : stars(it.w);
        break;
      case Op::G:
        if (a.kind == Arg::Kind::Int) {
          n = numfmt::int_field(buf, a.i, it.w, -1, plus_);
        } else if (is_real(a)) {
          n = numfmt::general_field(buf, real_of(a), it.w, it.d, it.e, scale_, plus_);
        } else if (a.kind == Arg::Kind::Logical) {
          n = logical(a.l, it.w);
        } else {
          text(a.s, it.w);
          return true;
        }
        break;
      case Op::L:
        if (a.kind == Arg::Kind::Logical || a.kind == Arg::Kind::Int)
          n = logical(a.kind == Arg::Kind::Logical ? a.l : (a.i & 1) != 0, it.w);
        else
          n = stars(it.w);
        break;
      case Op::A: text(as_text(a), it.w); return true;
      default: return true;
    }
    // No number written in a field ever begins with an asterisk.
    if (n > 0 && buf[0] == '*') ++overflows_;
    out_.put(buf, n);
    return true;
  }

  const CompiledLayout& c_;
  std::span<const Arg> args_;
  LineOut& out_;
  std::size_t next_ = 0;
  int scale_ = 0;
  bool plus_ = false;
  bool dollar_ = false;
  int overflows_ = 0;
  char tmp_[numfmt::kBufSize];

  static bool numeric(const Arg& a) { return a.kind == Arg::Kind::Int || is_real(a); }

  int stars(int w) {
    std::memset(tmp_, '*', static_cast<std::size_t>(w));
    return w;
  }
  int logical(bool v, int w) {
    if (w <= 0) w = 1;
    std::memset(tmp_, ' ', static_cast<std::size_t>(w - 1));
    tmp_[w - 1] = v ? 'T' : 'F';
    return w;
  }
  // A value given to an A edit: texts as they are; numbers as the bytes
  // they hold (a 4-character word kept in an integer prints as its text).
  std::string_view as_text(const Arg& a) {
    switch (a.kind) {
      case Arg::Kind::Text: return a.s;
      case Arg::Kind::Logical: tmp_[0] = a.l ? 'T' : 'F'; return {tmp_, 1};
      case Arg::Kind::Real4: std::memcpy(tmp_, &a.f, 4); return {tmp_, 4};
      case Arg::Kind::Real8: std::memcpy(tmp_, &a.d, 8); return {tmp_, 8};
      case Arg::Kind::Int:
        if (a.i >= INT32_MIN && a.i <= INT32_MAX) {
          const std::int32_t v = static_cast<std::int32_t>(a.i);
          std::memcpy(tmp_, &v, 4);
          return {tmp_, 4};
        }
        std::memcpy(tmp_, &a.i, 8);
        return {tmp_, 8};
    }
    return {};
  }
  // Aw: a longer text gives its first w characters, a shorter one stands
  // right-aligned behind blanks; A alone writes the text at its length.
  void text(std::string_view s, int w) {
    const int len = static_cast<int>(s.size());
    if (w < 0) {
      out_.put(s.data(), len);
    } else if (len >= w) {
      out_.put(s.data(), w);
    } else {
      out_.fill(' ', w - len);
      out_.put(s.data(), len);
    }
  }
};

struct NullSink : LineSink {
  void put_line(std::string_view) override {}
};

struct VectorSink : LineSink {
  std::vector<std::string> lines;
  void put_line(std::string_view line) override { lines.emplace_back(line); }
};

}  // namespace

void write_formatted(const Layout& layout, std::span<const Arg> args, RecordLine& line, LineSink& sink,
                     bool advance) {
  LineOut out{line, sink};
  out.begin();
  Writer w(layout.compiled(), args, out);
  walk(layout.compiled(), w);
  if (advance && !w.dollar())
    out.end_record();
  else
    line.open = true;
}

void write_free(std::span<const Arg> args, RecordLine& line, LineSink& sink) {
  LineOut out{line, sink};
  out.begin();
  char buf[numfmt::kBufSize];
  bool prev_text = false;
  bool first = true;
  for (const Arg& a : args) {
    // A blank opens the line; one blank separates the values, except between
    // two texts, which run together.
    if (first || !(prev_text && a.kind == Arg::Kind::Text)) out.put(" ", 1);
    first = false;
    prev_text = a.kind == Arg::Kind::Text;
    int n = 0;
    switch (a.kind) {
      case Arg::Kind::Int:
        n = numfmt::int_field(buf, a.i, (a.i >= INT32_MIN && a.i <= INT32_MAX) ? 11 : 20, -1, false);
        break;
      case Arg::Kind::Real4: n = numfmt::free_real_field(buf, a.f, false); break;
      case Arg::Kind::Real8: n = numfmt::free_real_field(buf, a.d, true); break;
      case Arg::Kind::Logical:
        buf[0] = a.l ? 'T' : 'F';
        n = 1;
        break;
      case Arg::Kind::Text: out.put(a.s.data(), static_cast<int>(a.s.size())); continue;
    }
    out.put(buf, n);
  }
  out.end_record();
}

int overflowing_fields(const Layout& layout, std::span<const Arg> args) {
  NullSink sink;
  RecordLine line;
  LineOut out{line, sink};
  out.begin();
  Writer w(layout.compiled(), args, out);
  walk(layout.compiled(), w);
  return w.overflows();
}

std::vector<std::string> format_lines(LayoutText layout, std::initializer_list<Arg> args) {
  VectorSink sink;
  RecordLine line;
  write_formatted(Layout::get(layout), std::span<const Arg>(args.begin(), args.size()), line, sink);
  if (line.open) {
    LineOut out{line, sink};
    out.end_record();
  }
  return std::move(sink.lines);
}

}  // namespace kvq::common
