// Every file of a job, as the claims of the writer of the user's files
// (common/user_file.h) name them: the command file, the files its commands
// name for the phases to read, and every file the phases write for it (the
// listings, the work and interface files, the lock, the >SAVE files, the
// plot files of its folder). No writer of the desktop writes over one of
// them unless it owns the file's role; every program learns them from the
// command files themselves, so that what KVQWin, the plot viewer and the
// editor's host keep off is the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/files/user_file.h"

namespace kvq::model {

class CKVQDef;

// The roles of a job's files in the claims: a sheet writes as one of the
// input roles, and owns the file of that role; the phases' outputs are no
// writer's of the desktop.
namespace file_role {
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kData = "data";
inline constexpr std::string_view kKeys[3] = {"key", "not-presented key", "omit key"};
inline constexpr std::string_view kMaster = "master";
inline constexpr std::string_view kCalibration = "calibration";
inline constexpr std::string_view kItems = "item parameters";
inline constexpr std::string_view kUserParams = "user parameters";
inline constexpr std::string_view kDomain = "domain";
inline constexpr std::string_view kPhaseOutput = "phase output";
}  // namespace file_role

// The folder of a command file with a trailing "/" (empty: the current
// one): where the phases form the names of its job.
std::string JobFolder(const std::string& command_file);

// What an entry of >SAVE (CCmdSave::Entry) holds: "item parameter", ...
std::string SavedFileKind(int entry);

// The claims of the job whose command file is `command_file` (its path as
// the document names it; the claims' owners name it so), as `def` reads it.
std::vector<common::FileClaim> JobFileClaims(const CKVQDef& def, const std::string& command_file);
// The same of a command file on the disk; nothing when it cannot be read.
std::vector<common::FileClaim> JobFileClaimsOnDisk(const std::string& command_file);

// What the phases write under `path` for the job whose command file is
// `command_file`, whatever the command file says ("the phase-1 listing",
// "the interface file", "a plot file", ...); empty when they write nothing
// of that name. Only names formed from the command file's own name, and the
// plot files of its folder. A listing's extension counts in any case.
std::string PhaseOutputOf(const std::string& command_file, const std::string& path);

}  // namespace kvq::model
