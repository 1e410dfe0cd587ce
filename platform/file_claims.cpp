#include "platform/file_claims.h"

#include "platform/file_services.h"

#include "common/files/file_names.h"
#include "common/files/lock_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvq::platform {

namespace fs = std::filesystem;

namespace {

FileClaimsProvider& claims_provider() {
  static FileClaimsProvider provider;
  return provider;
}

JobClaimsReader& job_reader() {
  static JobClaimsReader reader;
  return reader;
}

std::vector<std::string>& claimed_folders() {
  static std::vector<std::string> folders;
  return folders;
}

// A name as a full path without "." and "..", for comparing folders.
std::string full_name(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  return (ec ? fs::path(path) : p).lexically_normal().string();
}

std::string folder_of(const std::string& path) {
  const fs::path p(full_name(path));
  return p.has_parent_path() ? p.parent_path().string() : std::string("/");
}

bool is_command_file(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext == ".KVQ";
}

// ---------------------------------------------------------------------------
// The lists of the programs' windows

// The user's folder of the lists: made private to the user, and used only
// when it is a folder of the user's own that no one else may write.
std::string registry_folder() {
  std::string base;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
    base = std::string(run) + "/kavro-qx";
  else
    base = "/tmp/kavro-qx-" + std::to_string(::geteuid());
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 022) != 0)
    return {};
  return base;
}

const std::string kListPrefix = "open-";

// This program's list: made on the first publish, locked for the life of
// the program, removed at its end.
class OwnList {
 public:
  ~OwnList() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
  }
  bool Write(std::string_view bytes) {
    if (fd_ < 0 && !Open()) return false;
    if (::ftruncate(fd_, 0) != 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  const std::string& Path() const { return path_; }

 private:
  bool Open() {
    const std::string folder = registry_folder();
    if (folder.empty()) return false;
    path_ = folder + "/" + kListPrefix + std::to_string(::getpid());
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    if (struct stat st {}; ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    if (::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    return true;
  }
  int fd_ = -1;
  std::string path_;
};

OwnList& own_list() {
  static OwnList list;
  return list;
}

void put_field(std::string& out, std::string_view field) {
  out.append(field);
  out.push_back('\0');
}

// The fields of a list, four to a file: path, what, owner, window.
std::vector<common::FileClaim> parse_list(const std::string& bytes) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(bytes.substr(start, end - start));
  std::vector<common::FileClaim> claims;
  for (std::size_t i = 0; i + 4 <= fields.size(); i += 4)
    claims.push_back({fields[i], fields[i + 1], fields[i + 2], fields[i + 3] == "1"});
  return claims;
}

// The list of another program, when that program still runs (it holds the
// list's lock); a list left by a program that ended is removed.
bool read_other_list(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (struct stat st {}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);  // no list: a pipe or the like is never read
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(path.c_str());
    ::close(fd);
    return false;
  }
  bytes.clear();
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

FileClaimsProvider SetFileClaimsProvider(FileClaimsProvider provider) {
  return std::exchange(claims_provider(), std::move(provider));
}

JobClaimsReader SetJobClaimsReader(JobClaimsReader reader) {
  return std::exchange(job_reader(), std::move(reader));
}

void AddClaimedFolder(const std::string& folder) {
  const std::string full = full_name(folder.empty() ? std::string(".") : folder);
  auto& folders = claimed_folders();
  if (std::find(folders.begin(), folders.end(), full) == folders.end()) folders.push_back(full);
}

void ClearClaimedFolders() { claimed_folders().clear(); }

void PublishOpenFiles(const std::string& program) {
  std::string bytes;
  if (claims_provider())
    for (const common::FileClaim& c : claims_provider()()) {
      if (!c.window || c.path.empty()) continue;
      put_field(bytes, full_name(c.path));
      put_field(bytes, "open in a window of " + program);
      // Owned by no writer of another program: only that window writes it.
      put_field(bytes, common::ClaimOwner(program + " " + std::to_string(::getpid()), "text"));
      put_field(bytes, "1");
    }
  own_list().Write(bytes);
}

std::vector<common::FileClaim> OtherProgramsOpenFiles() {
  std::vector<common::FileClaim> claims;
  const std::string folder = registry_folder();
  if (folder.empty()) return claims;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kListPrefix, 0) != 0 || e.path().string() == own_list().Path()) continue;
    if (name == kListPrefix + std::to_string(::getpid())) continue;
    std::string bytes;
    if (!read_other_list(e.path().string(), bytes)) continue;
    for (common::FileClaim& c : parse_list(bytes)) claims.push_back(std::move(c));
  }
  return claims;
}

std::vector<common::FileClaim> FolderJobClaims(const std::string& folder,
                                               const std::vector<std::string>& skip) {
  std::vector<common::FileClaim> claims;
  if (!job_reader()) return claims;
  // The command files to skip that exist (a name of none is no file of
  // the folder).
  std::vector<std::string> skipped;
  for (const std::string& s : skip)
    if (struct stat st {}; ::stat(s.c_str(), &st) == 0) skipped.push_back(s);
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(full_name(folder), ec)) {
    std::error_code fe;
    if (!is_command_file(e.path()) || !e.is_regular_file(fe)) continue;
    const std::string path = e.path().string();
    if (std::any_of(skipped.begin(), skipped.end(),
                    [&](const std::string& s) { return common::same_file(path, s); }))
      continue;
    for (common::FileClaim& c : job_reader()(path)) claims.push_back(std::move(c));
  }
  return claims;
}

namespace {
// The run that holds `folder` now, when it holds the file `target`
// (`exists`: a file stands at that name): that run's command file, else
// empty.
std::string run_of_folder_holding(const std::string& folder, const std::string& target,
                                  bool exists) {
  const std::string holder =
      common::folder_lock_holder((fs::path(folder) / common::kFolderLockName).string());
  if (holder.empty()) return {};
  std::vector<std::string> jobs;
  std::error_code ec;
  if (holder != "?") {
    const fs::path named(holder);
    jobs.push_back(named.is_absolute() ? holder : (fs::path(folder) / named).string());
  } else {
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
      if (is_command_file(e.path())) jobs.push_back(e.path().string());
  }
  const std::string full = full_name(target);
  const auto is_target = [&](const std::string& path) {
    return exists ? common::same_file(path, target) : full_name(path) == full;
  };
  for (const std::string& job : jobs) {
    if (is_target(job)) return job;
    if (!job_reader()) continue;
    for (const common::FileClaim& c : job_reader()(job))
      if (is_target(c.path)) return job;
  }
  return {};
}
}  // namespace

std::string RunHoldingFile(const std::string& target) {
  if (target.empty()) return {};
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // The target's folder first; then the folders of the command files open
  // in a window of this or another of our programs, and those this program
  // works in: a run there may read a file of another folder (a data file
  // kept apart from its jobs).
  std::vector<std::string> folders{folder_of(target)};
  const auto add = [&folders](const std::string& folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  };
  std::vector<common::FileClaim> open =
      claims_provider() ? claims_provider()() : std::vector<common::FileClaim>{};
  for (common::FileClaim& c : OtherProgramsOpenFiles()) open.push_back(std::move(c));
  for (const common::FileClaim& c : open)
    if (!c.path.empty() && is_command_file(c.path)) add(folder_of(c.path));
  for (const std::string& f : claimed_folders()) add(f);
  for (const std::string& folder : folders)
    if (std::string job = run_of_folder_holding(folder, target, exists);
        !job.empty())
      return job;
  return {};
}

std::vector<common::FileClaim> CurrentFileClaims(const std::string& target) {
  std::vector<common::FileClaim> claims =
      claims_provider() ? claims_provider()() : std::vector<common::FileClaim>{};
  // The command files this program has open: their jobs as their windows
  // read them.
  std::vector<std::string> open_jobs;
  for (const common::FileClaim& c : claims) {
    const std::size_t bar = c.owner.rfind('|');
    if (!c.window && bar != std::string::npos && c.owner.substr(bar + 1) == "command")
      open_jobs.push_back(c.path);
  }
  for (common::FileClaim& c : OtherProgramsOpenFiles()) claims.push_back(std::move(c));
  std::set<std::string> folders;
  if (!target.empty()) folders.insert(folder_of(target));
  for (const common::FileClaim& c : claims)
    if (c.window && !c.path.empty()) folders.insert(folder_of(c.path));
  for (const std::string& f : claimed_folders()) folders.insert(f);
  for (const std::string& f : folders)
    for (common::FileClaim& c : FolderJobClaims(f, open_jobs)) claims.push_back(std::move(c));
  return claims;
}

}  // namespace kvq::platform
