#include "common/frame/phase_main.h"

#include <exception>
#include <filesystem>
#include <iterator>
#include <new>
#include <vector>

#include "common/files/command_line.h"
#include "common/files/file_names.h"
#include "common/formats/interface_file.h"
#include "common/files/job_lock.h"
#include "common/files/run_names.h"
#include "common/files/staged_files.h"
#include "common/text/stop.h"
#include "common/files/units.h"
#include "common/files/user_file.h"

namespace kvq::common {

namespace {

constexpr std::string_view kAborted = "RUN ABORTED";

// A command file larger than this names too much to be looked through for
// the files it reads: no result file of its run is written through a link.
constexpr std::uintmax_t kMostCommandBytes = std::uintmax_t{16} << 20;

// Every text the command file holds in quotes, as a file name: a name may
// go on over a line's end, as the scanner reads it.
std::vector<std::string> quoted_names(const std::string& text) {
  std::vector<std::string> out;
  std::string name;
  bool open = false;
  for (const char c : text) {
    if (c == '\'') {
      if (open) out.push_back(native_name(trim_blanks(name)));
      open = !open;
      name.clear();
    } else if (open && c != '\n' && c != '\r') {
      name += c;
    }
  }
  return out;
}

// The names a result file written through a symbolic link must never
// reach (Units::write_links_through): the command file and every name it
// holds in quotes (the files it reads, taken from the working folder and
// from the command file's), the listings, the scratch files and the plot
// files.  False when the command file cannot be looked through.
bool names_kept_off(const RunFileNames& names, std::string_view argument,
                    std::vector<std::string>& out) {
  out.assign(names.scratch.begin(), names.scratch.end());
  for (const std::string* own : {&names.CMDNAME, &names.PH1NAME, &names.PH2NAME, &names.PH3NAME}) {
    out.push_back(*own);
  }
  const std::string folder = plot_folder(argument);
  for (const std::string_view plot : kPlotFileNames) out.push_back(folder + std::string(plot));
  const std::string command = resolve_existing(names.CMDNAME);
  std::error_code ec;
  if (command.empty() || std::filesystem::file_size(command, ec) > kMostCommandBytes || ec) {
    return false;
  }
  std::string text;
  if (int err = 0; !ReadFileBytes(command, text, err, kMostCommandBytes)) return false;
  for (const std::string& name : quoted_names(text)) {
    if (name.empty()) continue;
    out.push_back(name);
    if (name[0] != '/' && !folder.empty()) out.push_back(folder + name);
  }
  return true;
}

}  // namespace

void start_job(Units& units, JobLock& lock, std::string_view argument) {
  // The handlers first: a signal that ends the phase once it holds the
  // locks removes their files.
  remove_parts_on_signals();
  lock.take(argument, units.console());
  // From here a signal puts back every file the phase changed; the lock's
  // end drops what was kept for it (JobLock).
  begin_phase_changes();
  forget_put_in_place();
  const RunFileNames names = form_run_names(command_stem(argument));
  std::vector<std::string> in_place(names.scratch.begin(), names.scratch.end());
  for (const std::string* listing : {&names.PH1NAME, &names.PH2NAME, &names.PH3NAME}) {
    in_place.push_back(*listing);
  }
  units.stage_outputs(in_place);
  if (std::vector<std::string> kept_off; names_kept_off(names, argument, kept_off)) {
    units.write_links_through(std::move(kept_off));
  }
}

void refuse_changed_command_file(Units& units, const std::string& command, std::int32_t sum) {
  const std::string path = resolve_existing(command);
  if (sum == 0 || (!path.empty() && t99::file_sum(path) == sum)) return;
  ConsoleOut& con = units.console();
  con.put_line("");
  con.put_line(" ***** THE COMMAND FILE " + std::string(trim_blanks(command)) +
               " HAS CHANGED SINCE PHASE 1 READ IT:");
  con.put_line("       THIS PHASE RUNS ONLY ON THE COMMANDS PHASE 1 READ; IT IS REFUSED AND");
  con.put_line("       LEAVES THE JOB'S FILES AS THEY ARE: RUN PHASE 1 AGAIN *****");
  con.put_line("");
  stop_phase("Job aborted.");
}

void refuse_owned_file_names(Units& units, std::initializer_list<NamedFile> files) {
  for (const NamedFile& f : files) {
    const std::string name(trim_blanks(f.name));
    if (name.empty()) continue;
    std::string target;
    const OwnedRole& owned = owned_reach(name, target);
    if (owned.kind == OwnedKind::None) continue;
    ConsoleOut& con = units.console();
    con.put_line("");
    con.put_line(" ***** FILE " + name + " NAMED AS " + std::string(f.role));
    if (!target.empty()) con.put_line("       IS A LINK TO " + target + ",");
    con.put_line("       " + std::string(target.empty() ? "IS " : "") + std::string(owned.label) + ",");
    con.put_line("       A NAME THE KAVRO-QX PROGRAMS KEEP FOR THEMSELVES: THIS PHASE IS REFUSED");
    con.put_line("       AND LEAVES THE JOB'S FILES AS THEY ARE *****");
    con.put_line("");
    stop_phase("Job aborted.");
  }
}

std::string exception_message() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return " ***** THE RUN NEEDS MORE MEMORY THAN THE SYSTEM CAN GIVE *****";
  } catch (const std::exception& e) {
    return " ***** THE RUN STOPPED ON AN UNEXPECTED ERROR: " + std::string(e.what()) + " *****";
  } catch (...) {
    return " ***** THE RUN STOPPED ON AN UNEXPECTED ERROR *****";
  }
}

void stop_on_exception(Units& units, const std::function<void()>& body) {
  std::string text;
  try {
    body();
    return;
  } catch (const PhaseStop&) {
    throw;
  } catch (...) {
    text = exception_message();
  }
  // The listing takes the message when it can; a fault while writing it
  // leaves the console alone to show it.
  try {
    if (OutUnit* listing = units.listing_out()) {
      listing->end_open_line();
      listing->put_line("");
      listing->put_line(text);
      listing->put_line("");
      units.text(units.listing()).flush();
    }
  } catch (...) {
  }
  ConsoleOut& con = units.console();
  con.put_line("");
  con.put_line(text);
  con.put_line("");
  con.flush();
  throw PhaseStop(kAborted);
}

int run_phase(std::ostream& console, std::string_view normal_text,
              const std::function<void()>& body) {
  try {
    body();
  } catch (const PhaseStop& stop) {
    if (!stop.text.empty()) console << stop.text << '\n';
    console.flush();
    return 1;
  } catch (...) {
    // Met before the run's units existed, or after they were gone.
    try {
      console << '\n' << exception_message() << "\n\n" << kAborted << '\n';
      console.flush();
    } catch (...) {
    }
    return 1;
  }
  console << normal_text << '\n';
  console.flush();
  return 0;
}

}  // namespace kvq::common
