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
// line "<kUnfinishedMark><NAME>", which the desktop looks for; a file that
// the phase had already put in place once (handed over to the next phase,
// or closed and opened again) and then went on writing holds what the phase
// put there last, and is named in a line "<kHandedOverMark><NAME>".  A stop
// of the phase (a failure, a full disk) names them the same way.
#pragma once

#include <string>
#include <string_view>

namespace kvq::common {

inline constexpr std::string_view kUnfinishedMark = " NOT COMPLETED, LEFT AS IT WAS: ";
inline constexpr std::string_view kHandedOverMark =
    " NOT COMPLETED, LEFT AS THIS PHASE LAST PUT IT IN PLACE: ";
inline constexpr std::string_view kPartInfix = ".kvq-part-";

// A new temporary name beside `target`, unique in this process.
std::string part_name(const std::string& target);
// Removes temporaries of `target` that a killed run left: those of a
// process that no longer runs, those of this process's id that are not its
// own (an earlier process had the id), and, in the folder whose lock this
// run holds (see hold_folder), every one that is not this process's.
void remove_stale_parts(const std::string& target);
// The folder whose lock (lock_file.h) this run holds: no other run writes
// there, so every temporary there that is not this run's is stale.
void hold_folder(const std::string& folder);

// Makes the folder entry of a rename or a new file reach the disk.
void sync_folder_of(const std::string& path);

// A result file open in this process: `shown` is the name the phase was
// given (printed when the file is left unfinished).  Slot -1: the registry
// is full, the file is then only not named on a signal.
int register_result(std::string_view shown);
// The temporary now holds the file's new contents (empty: none yet).  It
// is named before it is made (`made` false), so that a signal that comes
// meanwhile removes it too.  A signal finds a temporary gone when it was
// just renamed over the name: the file is then whole and not named.
void set_result_part(int slot, const std::string& part, bool made = true);
// The file was put in place and stays open (a hand-over to the next phase):
// a signal now leaves it as it is, and names it no more as left as it was;
// a later temporary of it (set_result_part) names it as handed over.
void set_result_handed_over(int slot);
// A new run in this process: no file was put in place by it yet.
void forget_put_in_place();
// The file `path` was put in place by this process (its unit closed): when
// it is opened again, a stop names it as put in place, not as left as it was.
void note_put_in_place(const std::string& path);
// The console line that a stop prints for the file in `slot`: empty when it
// needs none (not registered, not written to, or put in place since its
// last write).
std::string result_line(int slot);
// The file was put in place, or dropped with its temporary.
void release_result(int slot);

// What a phase changed, undone when a signal stops it.
//
// Between begin_phase_changes() and end_phase_changes() every file the
// phase changes is noted before its first change (written where it stands,
// cut, deleted, or replaced by a new file renamed over its name): one that
// was not there is removed by a signal; one that was there is first kept
// under a new name beside it (a part file, NAME.kvq-part-PID-N: by a second
// link to it when the change replaces or deletes it, by moving it aside when
// it is to be cut to nothing, by a copy of its bytes when it is to be
// written where it stands), and a signal puts it back.  So a signal leaves
// the folder as the phase found it, but for the phase's own listing
// (own_listing): that stays, ended by a line that says the phase stopped
// there.  The end of the phase (normal, or a stop of its own) drops the kept
// files: a stop leaves what it says it leaves.
enum class KeepBy { Link, Move, Copy };
void begin_phase_changes();
// Notes `path` before the phase first changes it (nothing when the phase
// changed it before, or outside a phase).
void note_change(const std::string& path, KeepBy how);
// The phase's listing: kept as the phase writes it, and ended on a signal by
// a line that says so.
void own_listing(const std::string& path);
void end_phase_changes();

// On SIGTERM, SIGINT, SIGHUP and SIGPIPE the temporaries go, the files left
// unfinished are named on the console, every file the phase changed is put
// back as the phase found it (begin_phase_changes), the lock files the
// process holds go (lock_file.h), and the process ends by the signal.
void remove_parts_on_signals();

}  // namespace kvq::common
