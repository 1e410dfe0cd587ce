// Where the claims of a checked write come from (common::FileClaim), in every
// desktop program alike:
// - the program's own windows and the jobs of its open command files (the
//   provider the program installs, platform::SetFileClaimsProvider);
// - the files open in a window of any other of our programs of this user:
//   each program lists its windows' files in a folder of its own in the
//   user's runtime folder, under a lock it holds while it runs (a program
//   that ended, or was killed, holds none: its list is passed over and
//   removed);
// - every job whose command file (*.KVQ, in any case) lies in the folder of
//   the file written, in the folder of a file open in a window, or in a
//   folder the program works in (the viewer's): its command file, the files
//   it names and every file the phases write for it, read from the command
//   file on the disk by the reader the program installs (the command-file
//   model's). A command file the program has open itself is left to its
//   provider, which knows the text in its window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/files/user_file.h"

namespace kvq::platform {

// The claims of the job of a command file on the disk.
using JobClaimsReader = std::function<std::vector<common::FileClaim>(const std::string&)>;
JobClaimsReader SetJobClaimsReader(JobClaimsReader reader);

// A folder whose jobs are claimed at every write of this program.
void AddClaimedFolder(const std::string& folder);
void ClearClaimedFolders();

// Lists the files open in this program's windows (the provider's window
// claims) for the other programs, as "open in a window of <program>";
// called whenever a window opens, closes or takes another name.
void PublishOpenFiles(const std::string& program);
// The files open in the windows of the other running programs.
std::vector<common::FileClaim> OtherProgramsOpenFiles();
// The run that holds the file `target` now: a run (from any program or a
// shell) holds its folder's lock, and the file is its command file or one
// its command file names or its phases write. The run's command file; empty
// when no run holds the file. A lock that names no command file holds the
// files of every job of the folder ("?" then). The runs looked at: those of
// the target's folder, and of the folders of the command files open in a
// window of any of our programs or that this program works in.
std::string RunHoldingFile(const std::string& target);

// The claims of the jobs of a folder's command files, leaving out the
// command files listed in `skip`.
std::vector<common::FileClaim> FolderJobClaims(const std::string& folder,
                                               const std::vector<std::string>& skip = {});

}  // namespace kvq::platform
