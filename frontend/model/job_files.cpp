#include "model/job_files.h"

#include <cctype>
#include <filesystem>
#include <iterator>

#include "common/files/run_names.h"
#include "common/files/user_file.h"
#include "model/kvq_def.h"
#include "model/ui_services.h"

namespace kvq::model {

namespace fs = std::filesystem;

namespace {

// The command file's name without its last extension, in its folder: the
// stem the phases form their names from.
std::string stem_of(const std::string& command_file) {
  const fs::path p(command_file);
  return (p.parent_path() / p.stem()).string();
}

struct Output {
  std::string path;
  std::string what;
};

// What the phases write from the command file's own name and in its folder.
std::vector<Output> phase_outputs(const std::string& command_file) {
  const std::string stem = stem_of(command_file);
  std::vector<Output> out;
  for (int phase = 1; phase <= 3; ++phase)
    out.push_back({stem + ".PH" + std::to_string(phase),
                   "the phase-" + std::to_string(phase) + " listing"});
  for (std::string_view ext : common::kScratchExtensions)
    out.push_back({stem + "." + std::string(ext),
                   ext == "T99" ? "the interface file" : "a work file"});
  out.push_back({stem + ".LCK", "the lock file"});
  const std::string folder = JobFolder(command_file);
  for (std::string_view name : common::kPlotFileNames)
    out.push_back({folder + std::string(name), "a plot file"});
  return out;
}

// The >SAVE files by their entry, as the dialog names them.
constexpr const char* kSaved[] = {"master data",
                                  "calibration data",
                                  "item parameter",
                                  "score",
                                  "item parameter covariance",
                                  "test information statistics",
                                  "case weight and marginal probability",
                                  "expected frequencies",
                                  "classical item statistics",
                                  "DIF parameter",
                                  "DRIFT parameter",
                                  "population posterior distribution"};
static_assert(std::size(kSaved) == CCmdSave::kEntries);

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string JobFolder(const std::string& command_file) {
  const fs::path p(command_file);
  if (!p.has_parent_path()) return {};
  std::string folder = p.parent_path().string();
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string SavedFileKind(int entry) {
  return entry >= 0 && entry < CCmdSave::kEntries ? kSaved[entry] : "";
}

std::vector<common::FileClaim> JobFileClaims(const CKVQDef& def, const std::string& command_file) {
  std::vector<common::FileClaim> claims;
  if (command_file.empty()) return claims;
  const std::string folder = JobFolder(command_file);
  const std::string job = " of the job " + command_file;
  // A file the phases read or write: the one they find, and the one of the
  // very name given.
  auto add = [&](const std::string& name, const std::string& what, std::string_view role) {
    if (name.empty()) return;
    const std::string owner = common::ClaimOwner(command_file, role);
    const std::string found = ResolveFileName(name, folder);
    claims.push_back({found, what, owner});
    const std::string exact = common::WrittenFileName(name, folder);
    if (exact != found) claims.push_back({exact, what, owner});
  };
  claims.push_back({command_file, "the command file" + job,
                    common::ClaimOwner(command_file, file_role::kCommand)});
  const auto& g = def.cmdGlobal;
  const auto& in = def.cmdInput;
  add(g.strDFName, "the raw data file" + job, file_role::kData);
  add(in.strKFName, "the answer key file" + job, file_role::kKeys[0]);
  add(in.strNFName, "the not-presented key file" + job, file_role::kKeys[1]);
  add(in.strOFName, "the omit key file" + job, file_role::kKeys[2]);
  add(g.strMFName, "the master data file" + job, file_role::kMaster);
  add(g.strCFName, "the calibration data file" + job, file_role::kCalibration);
  add(g.strIFName, "the item parameter file" + job, file_role::kItems);
  add(g.strPRName, "the user parameter file" + job, file_role::kUserParams);
  if (def.cmdScore.bDomainGiven) add(def.cmdScore.strFile, "the domain file" + job, file_role::kDomain);
  const std::string phases = " that the phases write for the job " + command_file;
  for (int i = 0; i < CCmdSave::kEntries; ++i) {
    const auto e = static_cast<std::size_t>(i);
    if (!def.cmdSave.arrSaved[e] || def.cmdSave.arrName[e].empty()) continue;
    add(def.cmdSave.arrName[e], std::string("the ") + kSaved[i] + " file" + phases,
        file_role::kPhaseOutput);
  }
  for (const Output& o : phase_outputs(command_file))
    add(o.path, o.what + phases, file_role::kPhaseOutput);
  return claims;
}

std::vector<common::FileClaim> JobFileClaimsOnDisk(const std::string& command_file) {
  std::string text;
  // Without waiting: a named pipe at the name is no command file.
  if (int err = 0; !common::ReadFileBytes(command_file, text, err)) return {};
  // A command file that does not read is no one's to complain about here:
  // its own name and the names the phases form from it are claimed all the
  // same.
  ScopedMessageRecorder quiet;
  CKVQDef def;
  def.SetFolder(JobFolder(command_file));
  def.SetFileName(fs::path(command_file).filename().string());
  (void)def.Parse(text);
  return JobFileClaims(def, command_file);
}

std::string PhaseOutputOf(const std::string& command_file, const std::string& path) {
  const std::string name = common::WrittenFileName(path);
  for (const Output& o : phase_outputs(command_file)) {
    if (o.path == name) return o.what;
    // A listing or work file under another case of its extension is taken
    // for it all the same: it is no name for a command file.
    const fs::path a(o.path), b(name);
    if (a.parent_path() == b.parent_path() && a.stem() == b.stem() &&
        !a.extension().empty() && upper(a.extension().string()) == upper(b.extension().string()))
      return o.what;
  }
  return {};
}

}  // namespace kvq::model
