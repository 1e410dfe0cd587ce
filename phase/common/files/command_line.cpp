/*
 * Turns a phase's arguments into a leading argument and two optional sizes, CHAR and NUM, then
 * derives workspace sizes and a folder from them. A size that does not read ends the phase with a
 * usage message, while sizes too large for 32 bits are reported to the caller by a false result.
 */
#include "common/files/command_line.h"

#include <charconv>
#include <limits>
#include <optional>

#include "common/files/file_names.h"
#include "common/text/stop.h"

namespace kvq::common {

namespace {

// A whole number read in free form: leading blanks skipped, the number
// ending at a blank, a comma or the end; nothing when it does not read.
std::optional<std::int32_t> whole_number(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::nullopt;
  s.remove_prefix(b);
  // "500,7" gives 500, but "12x" gives nothing, since from_chars must use up the whole piece.
  s = s.substr(0, s.find_first_of(" ,"));
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

[[noreturn]] void usage_stop(ConsoleOut& console, std::string_view field, std::string_view word) {
  const std::size_t e = field.find_last_not_of(' ');
  field = e == std::string_view::npos ? std::string_view() : field.substr(0, e + 1);
  for (std::string line : {std::string(" You have entered:"), "   \"" + std::string(field) + "\"",
                           std::string(), std::string(" Usage:"), " " + std::string(word) + "=n",
                           std::string(" Where n is a positive number"),
                           std::string(" Note: NO spaces")}) {
    console.put_line(line);
  }
  stop_phase("");
}

}  // namespace

PhaseCommandLine read_phase_command_line(std::span<const std::string> args, ConsoleOut& console,
                                         bool require_equals) {
  PhaseCommandLine cl;
  cl.argument = args.empty() ? std::string() : args[0];
  // Only the two arguments after the first are looked at, in either order; if both give the same
  // word, the later one wins.
  for (std::size_t i = 1; i <= 2 && i < args.size(); ++i) {
    const std::string_view f = std::string_view(args[i]).substr(0, 128);
    const bool is_char = f.starts_with("CHAR");
    if (!is_char && !f.starts_with("NUM")) continue;
    // The offset just past the "=": "CHAR=500" is read from 5, "NUM=500" from 4.
    const std::size_t from = is_char ? 5 : 4;
    // The word must go on with "=": "CHAR:500" or "CHARS=500" is no size.
    // Phase 1 passes over the character after the word unread.
    const bool eq = f.size() >= from && (!require_equals || f[from - 1] == '=');
    auto v = eq ? whole_number(f.substr(from)) : std::nullopt;
    // usage_stop does not return, so v holds a number below.
    if (!v) usage_stop(console, f, is_char ? "CHAR" : "NUM");
    (is_char ? cl.CHAR : cl.NUM) = *v;
  }
  return cl;
}

bool phase_workspace_sizes(const PhaseCommandLine& cl, std::int32_t& numsize,
                           std::int32_t& charsize) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // Multiplied in 64 bits so that the limit test sees the true product: 2097151 passes, 2097152
  // gives 2147483648 and fails. Smaller values, negative ones too, are raised to the minimum
  // first.
  const std::int64_t num = std::int64_t{std::max<std::int32_t>(cl.NUM, 500)} * 1024;
  const std::int64_t chr = std::int64_t{std::max<std::int32_t>(cl.CHAR, 100)} * 1024;
  if (num > kMax || chr > kMax) return false;
  numsize = static_cast<std::int32_t>(num);
  charsize = static_cast<std::int32_t>(chr);
  return true;
}

std::string plot_folder(std::string_view argument) {
  const std::string_view arg = trim_blanks(argument);
  // The separator is kept at the end of the result; without one the folder is empty.
  const std::size_t cut = last_separator(arg);
  return cut == std::string_view::npos ? std::string() : std::string(arg.substr(0, cut + 1));
}

}  // namespace kvq::common
