#include "core/plot_records.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace kvq::plotdata {

std::string path_from_field(const char* field) {
  // Nothing after the first NUL is looked at.
  std::size_t n = 0;
  while (n < kPathFieldLength && field[n] != '\0') ++n;
  return std::string(trimmed_path(std::string_view(field, n)));
}

std::string_view trimmed_path(std::string_view path) {
  const auto last = path.find_last_not_of(std::string_view(" \0", 2));
  return last == std::string_view::npos ? std::string_view{} : path.substr(0, last + 1);
}

std::optional<PlotRecords> PlotRecords::load(std::string_view path, std::size_t max_records) {
  const std::string name(trimmed_path(path));
  if (name.empty()) return std::nullopt;
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> recs;
  std::string line;
  bool ctrl_z = false;
  while (!ctrl_z && recs.size() < max_records && std::getline(in, line)) {
    if (const auto z = line.find('\x1a'); z != std::string::npos) {
      line.resize(z);
      ctrl_z = true;
      if (line.empty()) break;  // the Ctrl-Z stands alone: no further record
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    recs.push_back(std::move(line));
  }
  return PlotRecords(std::move(recs));
}

bool PlotRecords::text(std::string& out, std::size_t n) {
  const auto rec = next();
  if (!rec) return false;
  out.assign(rec->substr(0, n));
  out.resize(n, ' ');
  return true;
}

std::optional<std::string_view> PlotRecords::next() {
  if (pos_ >= recs_.size()) return std::nullopt;
  return std::string_view(recs_[pos_++]);
}

namespace {

// A number in the form that F editing reads: optional sign, digits with an
// optional decimal point (at least one digit), then an optional exponent
// written as E, D or Q with an optional sign, or as a bare sign.  Returns the
// number rewritten for std::from_chars; nothing when the text is not one.
// `implied` decimals apply when the text has no decimal point.
std::optional<std::string> normal_real(std::string_view s, int implied = 0) {
  std::string out;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') out += '-';
    ++i;
  }
  std::string digits;
  int point = -1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '.' && point < 0) {
      point = static_cast<int>(digits.size());
    } else {
      break;
    }
  }
  if (digits.empty()) return std::nullopt;
  int exponent = 0;
  if (i < s.size()) {
    char c = s[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') {
      ++i;
      if (i >= s.size()) return std::nullopt;
      c = s[i];
    } else if (c != '+' && c != '-') {
      return std::nullopt;
    }
    int sign = 1;
    if (c == '+' || c == '-') {
      sign = c == '-' ? -1 : 1;
      ++i;
    }
    if (i >= s.size()) return std::nullopt;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), exponent);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    exponent *= sign;
  }
  if (point < 0) exponent -= implied;
  out += digits;
  if (point >= 0) exponent -= static_cast<int>(digits.size()) - point;
  out += 'e';
  out += std::to_string(exponent);
  return out;
}

template <class T>
std::optional<T> parse_real(std::string_view s, int implied = 0) {
  const auto n = normal_real(s, implied);
  if (!n) return std::nullopt;
  T v{};
  const auto r = std::from_chars(n->data(), n->data() + n->size(), v);
  if (r.ec != std::errc() || r.ptr != n->data() + n->size()) return std::nullopt;
  return v;
}

std::optional<int> parse_int(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits free-format text into values.  Values are separated by blanks, by a
// comma with optional blanks around it, or by the end of a record; two
// commas in a row enclose a null value; "r*v" repeats v r times and "r*"
// gives r null values; a slash ends the read.
class FreeScanner {
 public:
  enum class Kind { Value, Null, Slash, EndOfText, Bad };
  struct Item {
    Kind kind;
    std::string_view token;
  };

  void start(std::string_view text) {
    text_ = text;
    pos_ = 0;
  }

  Item next() {
    if (repeat_ > 0) {
      --repeat_;
      return repeated_;
    }
    for (;;) {
      while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
      if (pos_ >= text_.size()) return {Kind::EndOfText, {}};
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        if (after_value_) {  // the comma that ends a value
          after_value_ = false;
          continue;
        }
        return {Kind::Null, {}};
      }
      if (c == '/') return {Kind::Slash, {}};
      std::size_t end = pos_;
      while (end < text_.size() && !is_blank(text_[end]) && text_[end] != ',' && text_[end] != '/')
        ++end;
      const auto token = text_.substr(pos_, end - pos_);
      pos_ = end;
      after_value_ = true;
      if (const auto star = token.find('*'); star != std::string_view::npos) {
        const auto r = parse_int(token.substr(0, star));
        if (!r || *r < 1) return {Kind::Bad, token};
        const auto v = token.substr(star + 1);
        repeated_ = {v.empty() ? Kind::Null : Kind::Value, v};
        repeat_ = *r - 1;
        return repeated_;
      }
      return {Kind::Value, token};
    }
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool after_value_ = false;
  int repeat_ = 0;
  Item repeated_{Kind::Null, {}};
};

// Reads `out` from the scanner, calling `more` for the next text when the
// current one runs out.
template <class T, class Parse, class More>
FreeStatus read_values(std::span<T> out, Parse parse, More more) {
  FreeScanner sc;
  std::string_view first;
  if (!more(first)) return FreeStatus::End;
  sc.start(first);
  for (std::size_t k = 0; k < out.size();) {
    const auto item = sc.next();
    switch (item.kind) {
      case FreeScanner::Kind::EndOfText: {
        std::string_view t;
        if (!more(t)) return FreeStatus::End;
        sc.start(t);
        break;
      }
      case FreeScanner::Kind::Slash:
        return FreeStatus::Ok;
      case FreeScanner::Kind::Bad:
        return FreeStatus::Bad;
      case FreeScanner::Kind::Null:
        ++k;
        break;
      case FreeScanner::Kind::Value: {
        const auto v = parse(item.token);
        if (!v) return FreeStatus::Bad;
        out[k++] = *v;
        break;
      }
    }
  }
  return FreeStatus::Ok;
}

const auto real4 = [](std::string_view t) { return parse_real<float>(t); };

}  // namespace

FreeStatus PlotRecords::free_reals(std::span<float> out) {
  return read_values(out, real4, [this](std::string_view& t) {
    const auto rec = next();
    if (!rec) return false;
    t = *rec;
    return true;
  });
}

namespace {
auto once(std::string_view text) {
  return [text, used = false](std::string_view& t) mutable {
    if (used) return false;
    used = true;
    t = text;
    return true;
  };
}
}  // namespace

FreeStatus free_reals_in(std::string_view text, std::span<float> out) {
  return read_values(out, real4, once(text));
}

FreeStatus free_int_in(std::string_view text, int& value) {
  return read_values(std::span<int>(&value, 1), parse_int, once(text));
}

std::string columns(std::string_view rec, int first, int last) {
  std::string out;
  if (last < first) return out;
  const auto from = static_cast<std::size_t>(first - 1);
  if (from < rec.size()) out.assign(rec.substr(from, static_cast<std::size_t>(last - first + 1)));
  out.resize(static_cast<std::size_t>(last - first + 1), ' ');
  return out;
}

namespace {
std::string without_blanks(std::string_view rec, int first, int width) {
  std::string s;
  for (char c : columns(rec, first, first + width - 1))
    if (!is_blank(c)) s += c;
  return s;
}
}  // namespace

std::optional<int> fixed_int(std::string_view rec, int first, int width) {
  const auto s = without_blanks(rec, first, width);
  if (s.empty()) return 0;
  return parse_int(s);
}

std::optional<double> fixed_real(std::string_view rec, int first, int width, int decimals) {
  const auto s = without_blanks(rec, first, width);
  if (s.empty()) return 0.0;
  return parse_real<double>(s, decimals);
}

}  // namespace kvq::plotdata
