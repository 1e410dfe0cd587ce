/*
 * Takes phase 1 from its command line to the driver: reads the arguments, resets the plot files,
 * creates the workspace and calls DRIVE1. One RunContext, made in MAIN1, carries units, names and
 * workspace through these steps. Their order matters, because DRIVE1 relies on the argument and
 * the workspace positions stored before it. Failures leave through stop_phase, and run_kvq1 wraps
 * the whole to give the exit code.
 */
#include "main_program.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "common/file_names.h"
#include "common/phase_main.h"
#include "common/stop.h"
#include "driver.h"
#include "run_context.h"

namespace kvq::p1 {

using namespace common;

namespace {

// A whole number read in free form from `s`: leading blanks skipped, the
// number ending at a blank, a comma or the end.  Nothing when it does not
// read (no digits, another character, a value beyond 32 bits).
std::optional<std::int32_t> free_form_int(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::nullopt;
  s.remove_prefix(b);
  s = s.substr(0, s.find_first_of(" ,"));
  // std::from_chars accepts no plus sign, so one is removed here; a second one is refused below.
  // Thus " +12,7" reads as 12 and "++12" does not read.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end test refuses a number followed by other characters, such as "12x", which from_chars
  // alone would read as 12.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

[[noreturn]] void usage(ConsoleOut& console, std::string_view field, std::string_view word) {
  std::size_t e = field.find_last_not_of(' ');
  field = e == std::string_view::npos ? std::string_view() : field.substr(0, e + 1);
  console.put_line(" You have entered:");
  console.put_line("   \"" + std::string(field) + "\"");
  console.put_line("");
  console.put_line(" Usage:");
  console.put_line(" " + std::string(word) + "=n");
  console.put_line(" Where n is a positive number");
  console.put_line(" Note: NO spaces");
  stop_phase("");
}

struct PlotFile {
  std::string_view name;
  int unit;
  std::string_view title;
};

constexpr std::array<PlotFile, 5> kPlotFiles = {{
    {"kqxtotinfo_file", 131, " TOTAL INFORMATION FILE"},
    {"kqxinfo_file", 133, " ITEM INFORMATION FILE"},
    {"kqxtmp_file", 134, " TEMP ICC FILE"},
    {"kqxicc_file", 135, " ITEM ICC FILE"},
    {"kqxscore_file", 136, " SCORE FILE"},
}};

// Empties the plot files beside the command file: each keeps one title line.
void reset_plot_files(Units& units, std::string_view argument) {
  std::string_view arg = trim_blanks(argument);
  std::size_t cut = last_separator(arg);
  // The separator is kept in the prefix; an argument without one leaves it empty, and the files go
  // to the current directory.
  std::string prefix(cut == std::string_view::npos ? std::string_view() : arg.substr(0, cut + 1));
  for (const PlotFile& f : kPlotFiles) {
    units.open_text(f.unit, prefix + std::string(f.name), How::OpenOrCreate);
    units.text(f.unit).put_line(" " + std::string(f.title));  // a free-form line
    units.close(f.unit);
  }
}

}  // namespace

CommandLine read_command_line(std::span<const std::string> args, ConsoleOut& console) {
  CommandLine cl;
  auto field = [&](std::size_t i) {
    return i < args.size() ? std::string_view(args[i]).substr(0, 128) : std::string_view();
  };
  // Argument 1 is kept whole: the driver refuses a name too long for the
  // files' name fields rather than cut it.
  cl.argument = args.empty() ? std::string() : args[0];
  for (std::size_t i = 1; i <= 2; ++i) {
    std::string_view f = field(i);
    if (f.starts_with("CHAR")) {
      // For "CHAR=200" the number starts at index 5. A bare "CHAR" gives an empty text, which does
      // not read and leads to the usage lines.
      auto v = free_form_int(f.size() > 5 ? f.substr(5) : std::string_view());
      if (!v) usage(console, f, "CHAR");
      cl.CHAR = *v;
    } else if (f.starts_with("NUM")) {
      auto v = free_form_int(f.size() > 4 ? f.substr(4) : std::string_view());
      if (!v) usage(console, f, "NUM");
      cl.NUM = *v;
    }
  }
  return cl;
}

WorkspaceSizes workspace_sizes(const CommandLine& cl) {
  // Widening comes before multiplying, so a large n cannot overflow: NUM = 2097152 gives
  // 2147483648, which MAIN1 then refuses. NUM = 300 is raised to 500 and gives 512000.
  return {std::int64_t{std::max<std::int32_t>(cl.NUM, 500)} * 1024,
          std::int64_t{std::max<std::int32_t>(cl.CHAR, 100)} * 1024};
}

void MAIN1(std::span<const std::string> args, std::ostream& console) {
  RunContext cx(console);
  ConsoleOut& con = cx.units.console();
  con.put_line(" RUNNING PHASE 1: PLEASE WAIT... ");
  CommandLine cl = read_command_line(args, con);
  cx.argument = cl.argument;
  const WorkspaceSizes size = workspace_sizes(cl);

  // This precedes the workspace and the driver's check for a blank name, so a run that stops at
  // either has already reset the plot files.
  reset_plot_files(cx.units, cx.argument);

  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // The limits are tested first, and the short-circuit keeps an oversized value from reaching the
  // narrowing casts.
  if (size.NUMSIZE > kMax || size.CHARSIZE > kMax ||
      !cx.ws.create(static_cast<std::int32_t>(size.NUMSIZE),
                    static_cast<std::int32_t>(size.CHARSIZE))) {
    con.put_line(" *** Unable to allocate requested memory *** ");
    con.put_line(" ***   Decrease CHAR and/or NUM space    *** ");
    stop_phase("");
  }
  // Set before DRIVE1, which copies both positions into its high marks.
  cx.ws.NUMNEXT = Workspace::kStart;
  cx.ws.CHARNEXT = Workspace::kStart;
  DRIVE1(cx);
}

int run_kvq1(std::span<const std::string> args, std::ostream& console) {
  return run_phase(console, "NORMAL TERMINATION OF PHASE 1", [&] { MAIN1(args, console); });
}

}  // namespace kvq::p1
