// The frame of a phase program's main: run the phase, then show its normal
// termination text, or the text of the stop that ended it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace kvq::common {

class Units;
class JobLock;

// The start of a phase's work on its job, before it opens any file: the
// job's lock taken (a run already going stops this one), every output but
// the listings, the scratch files and the interface file made a result
// file put in place whole (Units::stage_outputs), and the new files of
// those removed when a signal stops the phase.
void start_job(Units& units, JobLock& lock, std::string_view argument);

// Phases 2 and 3 run on the command text that phase 1 read (its sum
// `sum`, 0: none recorded): a command file changed since is refused on the
// console before any file is written ("Job aborted.").
void refuse_changed_command_file(Units& units, const std::string& command, std::int32_t sum);

// A file of the job as the interface file names it: its name and its role
// in the listings' words ("CASE SCALE-SCORE FILE").
struct NamedFile {
  std::string_view name;
  std::string_view role;
};
// Phases 2 and 3 open no file that is, or is a symbolic link that leads to,
// a name the programs keep for themselves (common/owned_names.h): phase 1
// refused such a name, so a link made or moved since would have the run
// write over that file or see it deleted. Refused on the console before any
// file is written, naming the file, its role and where it leads ("Job
// aborted."). Names left empty are passed over.
void refuse_owned_file_names(Units& units, std::initializer_list<NamedFile> files);

// Runs `body`; returns the exit status: 0 after the normal termination text,
// 1 after a stop (its text shown when it has one).  Texts go to `console`.
// Any other exception ends the run as a stop too: its message, then the stop
// text "RUN ABORTED", on the console, and status 1.
int run_phase(std::ostream& console, std::string_view normal_text,
              const std::function<void()>& body);

// Runs `body` with the run's units open: an exception that is not a stop is
// turned into one, its message written to the listing (when it is open) and
// the console, the listing flushed.  A phase's main runs its work through it
// once the units exist, so that a listing never ends without a word.
void stop_on_exception(Units& units, const std::function<void()>& body);

// The message lines for an exception that is not a stop: the one being
// handled (call it inside a catch block).
std::string exception_message();

}  // namespace kvq::common
