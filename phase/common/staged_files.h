// Result files written under a temporary name and put in place whole.
//
// A phase writes each of its result files (item parameters, scores, saved
// files, plot files) to a new file beside it, named "NAME.kvq-part-PID-N",
// and renames that over NAME once the file is complete.  A phase that
// stops on the way (a failure, a full disk, a signal) removes its new files
// and leaves every earlier file as it was; one killed outright (SIGKILL)
// leaves at most such a new file, never a cut NAME, and the next run that
// writes NAME removes it.
//
// The registry below knows the result files a phase has open, so that a
// signal that stops it can name them: each is printed on the console as a
// line "<kUnfinishedMark><NAME>", which the desktop looks for.
#pragma once

#include <string>
#include <string_view>

namespace kvq::common {

inline constexpr std::string_view kUnfinishedMark = " NOT COMPLETED, LEFT AS IT WAS: ";
inline constexpr std::string_view kPartInfix = ".kvq-part-";

// A new temporary name beside `target`, unique in this process.
std::string part_name(const std::string& target);
// Removes temporaries of `target` that a killed run left: those of a
// process that no longer runs.
void remove_stale_parts(const std::string& target);

// A result file open in this process: `shown` is the name the phase was
// given (printed when the file is left unfinished).  Slot -1: the registry
// is full, the file is then only not named on a signal.
int register_result(std::string_view shown);
// The temporary now holds the file's new contents (empty: none yet).
void set_result_part(int slot, const std::string& part);
// The file was put in place, or dropped with its temporary.
void release_result(int slot);

// On SIGTERM, SIGINT, SIGHUP and SIGPIPE the temporaries go, the files left
// unfinished are named on the console, and the process ends by the signal.
void remove_parts_on_signals();

}  // namespace kvq::common
