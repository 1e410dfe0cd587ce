// The names of a folder that the Kavro-QX programs own: the files they make,
// write and remove there by themselves (standard C++ only, for the phases,
// the command-file model and the desktop alike).
//
// A run writes these names in the folder of its command file and removes
// most of them again: a user's file under one of them would be written over
// or deleted by a run, so no reader or writer takes a user's file under one
// of them.  The phases refuse a file name of the command file that is one of
// them (a >SAVE file, a data, key or parameter file), naming its role; the
// desktop refuses to save under one; ./run makes its own names here.
//
//   kind          names                              made and removed by
//   JobLock       "job.LCK"                          every run of a job (lock_file.h)
//   FolderLock    "kqxrun.lock"                      every run in the folder
//   PartFile      "NAME.kvq-part-PID-N",             a phase writing NAME (staged_files.h),
//                 "NAME.kvq-PID"                     a phase making a link a file of its own
//   KeptListing   "NAME.kvq-keep": "job.PH2.kvq-keep", ./run and KVQWin over a run
//                 "job.KVQ.kvq-keep" (the list of them),  (model/run_keep.h)
//                 "kqxscore_file.kvq-keep" ...
//   Console       "job.console1" ... "job.console3"  ./run, while a phase runs
//   RunStatus     "job.status1" ... "job.status3"    ./run, when a phase ends
//   RunProbe      ".kvq-run-XXXXXX"                  ./run and KVQWin, probing the folder
//   Listing       "job.PH1", "job.PH2", "job.PH3"    the phases (phase 1 empties all three)
//   Scratch       "job.T02" ... "job.T98"            the phases, removed at the job's end
//   Interface     "job.T99"                          the phases, removed at the job's end
//   PlotFile      "kqxtotinfo_file", "kqxinfo_file", every job of the folder
//                 "kqxtmp_file", "kqxicc_file",
//                 "kqxscore_file"
//
// ("job" stands for any name: the names of every job of a folder are kept,
// not only those of the job that runs.)  Names are compared as bytes, but
// letters A to Z in any case, as the phases find an existing file by its
// name in any case: "LSAT7.lck" is the job's lock file as well.  The folder
// part of a path does not count; a name with a folder separator at its end
// names a folder, not one of these.
//
// The master and calibration data files that phase 1 makes when >GLOBAL
// names none ("mf.dat", "cf.dat", removed at the job's end) are the run's
// only while it makes them: the phases' file table refuses them then
// (phase/one/file_table.h), and they are no name of this table.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kvq::common {

// The extensions of the scratch files, in the order the interface file
// lists their names; the last is the interface file itself.
inline constexpr std::array<std::string_view, 11> kScratchExtensions = {
    "T02", "T03", "T13", "T14", "T88", "T94", "T95", "T96", "T97", "T98", "T99"};

// The plot files, beside the command file: every phase writes them under
// these names.
inline constexpr std::array<std::string_view, 5> kPlotFileNames = {
    "kqxtotinfo_file", "kqxinfo_file", "kqxtmp_file", "kqxicc_file", "kqxscore_file"};

enum class OwnedKind {
  None,  // a user's name
  JobLock,
  FolderLock,
  PartFile,
  KeptListing,
  Console,
  RunStatus,
  RunProbe,
  Listing,
  Scratch,
  Interface,
  PlotFile,
};

// What a name the programs own is, in the words of the desktop's boxes
// ("the lock file of a job") and of the phases' listings ("THE LOCK FILE OF
// A JOB").
struct OwnedRole {
  OwnedKind kind = OwnedKind::None;
  std::string_view role;   // lower case; empty for OwnedKind::None
  std::string_view label;  // upper case; empty for OwnedKind::None
};

// Every kind with its words, in the order of OwnedKind (None first).
extern const std::array<OwnedRole, 12> kOwnedRoles;

// The kind of the last part of `path` ("/" or "\" separate folders;
// trailing blanks and NULs of a name field are dropped first).
OwnedKind owned_kind(std::string_view path);
// Its role and label (kind None: a user's name, empty words).
const OwnedRole& owned_role(std::string_view path);
inline bool is_owned_name(std::string_view path) { return owned_kind(path) != OwnedKind::None; }

// One name of each kind for the job `stem` (for tests and the desktop's
// checks): "stem.LCK", "kqxrun.lock", ... in the order of OwnedKind.
std::array<std::string, 11> owned_name_samples(std::string_view stem);

}  // namespace kvq::common
