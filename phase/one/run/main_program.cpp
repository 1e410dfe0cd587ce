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
