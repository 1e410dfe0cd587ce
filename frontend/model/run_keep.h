// What a run of a job keeps and puts back: the one description that both
// runners (./run through KVQKEEP, and KVQWin's Run menu) follow, so that a
// run that stops leaves the job's files as the last complete run left them.
//
// Before its first phase a run keeps, beside each file of the job that its
// phases replace or remove, the file as it is ("NAME.kvq-keep"): the
// listings, the plot files of the folder, the work files and the interface
// file, the data files "mf.dat" and "cf.dat", the item parameter and score
// files of the default names, and every file >SAVE names (a link is kept
// and put back at its target).  A list of what it kept, and of what was not
// there, stands beside the command file while the run goes
// ("job.KVQ.kvq-keep"), so that a runner in another process, or the next
// run after a runner killed outright, knows it.
//
// A run that completes drops the copies.  A run that stops (a phase that
// does not end normally, a signal, Stop, a window closed during the run)
// puts back every file it changed: a kept file takes its earlier bytes, a
// file that was not there before the run goes.  Only the listing of the
// phase that stopped by itself stays, when it wrote one: it tells why.  So
// the folder holds one run's results, the last complete run's, and never
// this run's item parameters beside an earlier run's scores.
//
// The phases run by hand keep nothing: KVQ2 alone writes its item
// parameter file as it always has.
#pragma once

#include <string>
#include <vector>

namespace kvq::model {

class CKVQDef;

// A file a run may change, and the last phase that writes or removes it.
struct RunFile {
  std::string path;
  int last_phase = 3;
  int listing = 0;  // 1 to 3 for the listing of that phase, else 0
  // Phase 1 makes it anew without reading it (a listing, a plot file): a
  // run that starts with phase 1 sets it aside whole instead of copying it.
  bool made_anew = false;
};

// The files of the job of `command_file` (a path) that a run's phases
// change, as `def` names them; the same of the command file on the disk.
std::vector<RunFile> RunFiles(const CKVQDef& def, const std::string& command_file);
std::vector<RunFile> RunFilesOnDisk(const std::string& command_file);

// What a put back did, for the runner to tell.
struct PutBackReport {
  std::vector<std::string> put_back;  // files that have their earlier bytes again
  std::vector<std::string> removed;   // files this run made, gone
  std::string stop_listing;           // the listing that tells the stop, kept ("" if none)
  std::vector<std::string> failed;    // "NAME: reason" of what could not be put back
  bool own_listing_put_back = false;  // the stopping phase's listing is the earlier one again
};

// Keeps the files of a run of `command_file` that starts with phase
// `first`: first settles what a run killed outright left kept (its copies
// come back where their file is empty or gone, the rest go).  True when
// every file was kept; false with `error` naming the file and the reason
// (a full disk), and then nothing is left kept and the run must not start.
bool KeepRunFiles(const std::string& command_file, int first, std::string& error);
bool KeepRunFiles(const std::string& command_file, int first, const std::vector<RunFile>& files,
                  std::string& error);
// The run stopped in phase `stopped` (0: before any phase ran); `signal`
// when a signal, Stop or the end of the runner ended it (the phase's own
// listing is cut, and goes back too).  Nothing kept: an empty report.
PutBackReport PutBackRunFiles(const std::string& command_file, int stopped, bool signal);
// The run completed: the copies and the list go.
void DropRunFiles(const std::string& command_file);
// The list of a run's kept files beside `command_file`.
std::string RunKeepList(const std::string& command_file);
// The report in a few lines for a console or a box (file names without
// their folder when they are in the command file's); `with_listing` names
// the listing that tells the stop too.
std::string DescribePutBack(const PutBackReport& report, const std::string& command_file,
                            bool with_listing = true);

}  // namespace kvq::model
