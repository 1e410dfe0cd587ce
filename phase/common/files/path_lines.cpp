#include "common/files/path_lines.h"

#include <algorithm>

namespace kvq::common {

namespace {

// Our paths separate folders with "/", the user's may with "\": a piece may
// end after either.
constexpr std::string_view kSeparators = "/\\";

std::size_t len_trim(std::string_view s) {
  std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? 0 : e + 1;
}

// 1-based position of the last separator among the first `width`
// characters, or 0.
std::size_t last_break(std::string_view s, std::size_t width) {
  std::size_t k = s.substr(0, width).find_last_of(kSeparators);
  return k == std::string_view::npos ? 0 : k + 1;
}

// The caller's tab column goes into the text.
const Layout& tab_layout(int itab) {
  return Layout::get(runtime_layout("(T" + std::to_string(itab) + ", A)"));
}

// One write to the unit, then the same to the console.
void both(Units& units, int unit, const Layout& layout, std::string_view s, bool advance = true) {
  const Arg args[] = {s};
  OutUnit& u = units.out(unit);
  write_formatted(layout, args, u.line, u, advance);
  OutUnit& c = units.console();
  write_formatted(layout, args, c.line, c, advance);
}

}  // namespace

void WRTPTH(Units& units, int unit, std::string_view label, int itab, std::string_view path) {
  const Layout& cont = tab_layout(itab);
  both(units, unit, Layout::get("(A)"), label, false);
  std::string_view s = path;
  const std::size_t room = static_cast<std::size_t>(std::max(80 - itab, 1));
  while (len_trim(s) > 0) {
    const std::size_t lt = len_trim(s);
    if (lt < room) {
      both(units, unit, cont, s.substr(0, lt));
      return;
    }
    std::size_t k = last_break(s, room);
    if (k == 0) k = room;
    both(units, unit, cont, s.substr(0, k));
    s.remove_prefix(k);
  }
}

void WRTPT2(Units& units, int unit, std::string& text, int itab, int iwidth) {
  const Layout& cont = tab_layout(itab);
  const std::size_t size = text.size();
  const std::size_t later = static_cast<std::size_t>(std::max(iwidth - itab, 1));
  bool first = true;
  std::string_view s = text;
  while (len_trim(s) > 0) {
    const std::size_t lt = len_trim(s);
    const std::size_t limit = first ? static_cast<std::size_t>(iwidth) : later;
    std::size_t k = lt;
    if (lt > limit) {
      k = last_break(s, limit);
      if (k == 0) k = later;
    }
    both(units, unit, first ? Layout::get("(A)") : cont, s.substr(0, k));
    s.remove_prefix(k);
    first = false;
  }
  text.assign(size, ' ');
}

}  // namespace kvq::common
