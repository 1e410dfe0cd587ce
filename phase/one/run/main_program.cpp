#include "main_program.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "common/files/command_line.h"
#include "common/files/file_names.h"
#include "common/files/job_lock.h"
#include "common/frame/phase_main.h"
#include "common/text/stop.h"
#include "driver.h"
#include "one/commands/run_context.h"

namespace kvq::p1 {

using namespace common;

namespace {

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
  std::string prefix(cut == std::string_view::npos ? std::string_view() : arg.substr(0, cut + 1));
  for (const PlotFile& f : kPlotFiles) {
    units.open_text(f.unit, prefix + std::string(f.name), How::OpenOrCreate);
    units.text(f.unit).put_line(" " + std::string(f.title));  // a free-form line
    units.close(f.unit);
  }
}

}  // namespace

PhaseCommandLine read_command_line(std::span<const std::string> args, ConsoleOut& console) {
  // Argument 1 is kept whole: the driver refuses a name too long for the
  // files' name fields rather than cut it.
  return read_phase_command_line(args, console, false);
}

void MAIN1(std::span<const std::string> args, std::ostream& console) {
  JobLock lock;  // let go after the files are closed or dropped
  RunContext cx(console);
  ConsoleOut& con = cx.units.console();
  con.put_line(" RUNNING PHASE 1: PLEASE WAIT... ");
  const PhaseCommandLine cl = read_command_line(args, con);
  cx.argument = cl.argument;
  start_job(cx.units, lock, cx.argument);

  reset_plot_files(cx.units, cx.argument);

  std::int32_t numsize = 0, charsize = 0;
  if (!phase_workspace_sizes(cl, numsize, charsize) || !cx.ws.create(numsize, charsize)) {
    con.put_line(" *** Unable to allocate requested memory *** ");
    con.put_line(" ***   Decrease CHAR and/or NUM space    *** ");
    stop_phase("");
  }
  cx.ws.NUMNEXT = Workspace::kStart;
  cx.ws.CHARNEXT = Workspace::kStart;
  stop_on_exception(cx.units, [&] { DRIVE1(cx); });
  // Every file written out and closed, the listing last: a write that fails
  // (a full device) stops the run here.
  cx.units.close_all();
}

int run_kvq1(std::span<const std::string> args, std::ostream& console) {
  return run_phase(console, "NORMAL TERMINATION OF PHASE 1", [&] { MAIN1(args, console); });
}

}  // namespace kvq::p1
