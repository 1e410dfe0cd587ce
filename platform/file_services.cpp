/*
 * Tests paths, opens and writes the user's files, and shows the boxes that report a failure or ask
 * before a write. Writes that reach the disk meet in WriteUserFile: it asks about a run that holds
 * the file, gathers the claims of windows and jobs, then hands the request to the common writer
 * and shows what went wrong. An OutputFile is only a buffer in memory: OpenFileForWrite readies
 * it, and Commit sends its bytes down that same path. Errors travel as errno values until a report
 * function turns them into a FileError and its text.
 */
#include "platform/file_services.h"

#include "platform/file_claims.h"
#include "platform/path_text.h"
#include "platform/prompts.h"
#include "platform/save_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvq::platform {

namespace fs = std::filesystem;
using common::FileError;

// Links are followed, so a dangling link is no file. Anything that is not a folder counts, pipes
// and devices too; a status that cannot be read counts as absent.
bool FileExists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status s = fs::status(path, ec);
  return !ec && fs::exists(s) && !fs::is_directory(s);
}

bool IsDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// One execute bit of any class is enough, so true does not promise that this user may run the
// file.
bool ProgramExists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// Links are resolved as far as the path exists, so a file not yet made can be compared too. Two
// hard links to one file still differ, since paths are compared and not inodes.
bool IsSamePath(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  // When a path cannot be resolved, both are compared as text only, with "." and ".." folded and
  // links not followed.
  if (ea || eb) return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
  return ca == cb;
}

// Gives -1 when `a` is older, 1 when it is newer, 0 when the times are equal. A file that is
// missing or has no readable time ranks as the newer one: with only `a` there the result is -1,
// with only `b` there it is 1, with neither 0.
int CompareFileTimes(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const bool hasA = FileExists(a);
  const bool hasB = FileExists(b);
  const fs::file_time_type ta = hasA ? fs::last_write_time(a, ea) : fs::file_time_type{};
  const fs::file_time_type tb = hasB ? fs::last_write_time(b, eb) : fs::file_time_type{};
  if (!hasA || ea) return (hasB && !eb) ? 1 : 0;
  if (!hasB || eb) return -1;
  return ta < tb ? -1 : (ta == tb ? 0 : 1);
}

// "/a/b/job.KVQ" gives folder "/a/b/", name "job" and extension ".KVQ", dot included; the drive
// comes back empty. A bare name has an empty folder, and ".profile" is all name without extension.
void SplitPath(const fs::path& path, std::string& drive, std::string& folder, std::string& name,
               std::string& extension) {
  drive.clear();
  folder = path.has_parent_path() ? path.parent_path().string() : std::string();
  // The root folder already ends in a slash and must not get a second one.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  name = path.stem().string();
  extension = path.extension().string();
}

CKVQPathInfo::CKVQPathInfo(const fs::path& path) : full(path) {
  SplitPath(path, drive, folder, name, extension);
}

// `ext` brings its own dot and is simply appended, so "a.b.KVQ" with ".TXT" becomes "a.b.TXT":
// only the last extension was split off.
fs::path CKVQPathInfo::WithExtension(std::string_view ext) const {
  return fs::path(folder) / (name + std::string(ext));
}

// ---------------------------------------------------------------------------
// File errors

namespace {
QString pathText(const fs::path& path) { return ShownPath(PathText(path.c_str())); }
}  // namespace

void ReportFileException(QWidget* owner, FileError cause, const fs::path& path) {
  // Some causes are not for the user to see; they end here without a box.
  if (!common::file_error_shown(cause)) return;
  // The path's bytes are in the local 8-bit encoding; the texts are ASCII.
  const std::string text = common::file_error_text(cause, path.native());
  prompts().inform(owner, QString::fromStdString(common::file_error_title(cause)),
                   ShownPath(PathText(text)), Icon::Warning);
}

// ---------------------------------------------------------------------------
// Opening files

bool OpenToRead(QFile& file, const QString& path, int& err) {
  // A QFile must be closed before it takes another name, so a caller may pass one that is still
  // open.
  file.close();
  file.setFileName(path);
  // The file is opened by the path's own bytes, not through Qt's conversion of the name, so names
  // that are not UTF-8 can be opened.
  const int fd = common::OpenUserFileToRead(platform::PathBytes(path).toStdString(), err);
  if (fd < 0) return false;
  // With AutoCloseHandle the QFile owns the descriptor once this succeeds. On failure it is still
  // ours and has to be closed here.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    err = EIO;
    return false;
  }
  return true;
}

bool OpenToRead(QWidget* owner, QFile& file, const QString& path) {
  int err = 0;
  if (OpenToRead(file, path, err)) return true;
  ReportFileException(owner, common::file_error_from_errno(err),
                      fs::path(platform::PathBytes(path).toStdString()));
  return false;
}

bool OpenFileForRead(QWidget* owner, const fs::path& path, std::istringstream& file, bool create) {
  if (path.empty()) return false;
  // CreateEmptyFile shows its own failure, so no second box follows.
  if (create && !FileExists(path) && !IsDirectory(path) && !CreateEmptyFile(owner, path)) {
    return false;
  }
  errno = 0;
  // A folder is told as denied access before any read is tried.
  if (IsDirectory(path)) {
    ReportFileException(owner, FileError::AccessDenied, path);
    return false;
  }
  // A named pipe would keep the open waiting: it is refused.
  int err = 0;
  // The whole file is read into memory, so the stream holds no descriptor and does not see later
  // changes on the disk.
  if (std::string bytes; common::ReadFileBytes(path.string(), bytes, err)) {
    file.str(std::move(bytes));
    // Setting the string leaves the old state flags standing; a stream once read to its end would
    // otherwise fail at the first read.
    file.clear();
    return true;
  }
  ReportFileException(owner, err ? common::file_error_from_errno(err) : FileError::Generic, path);
  return false;
}

void ReportWriteError(QWidget* owner, int err, const fs::path& path) {
  const FileError cause = common::file_write_error_from_errno(err);
  if (!common::file_error_shown(cause)) return;
  // The box names the cause as the system gives it.
  const std::string text = common::file_write_error_text(err, path.native());
  prompts().inform(owner, QString::fromStdString(common::file_error_title(cause)),
                   ShownPath(PathText(text)), Icon::Warning);
}

namespace {
// Adds to the claims the caller may have set already. It has to run before the request is checked
// or written, or the files of other windows and jobs go unnoticed.
void add_claims(common::WriteRequest& request) {
  for (common::FileClaim& c : CurrentFileClaims(request.path)) request.claims.push_back(std::move(c));
}

void show_refusal(QWidget* owner, const std::string& title, const std::string& message) {
  prompts().inform(owner, QString::fromStdString(title),
                   ShownPath(PathText(message)), Icon::Warning);
}
}  // namespace

// The returned function keeps the `owner` pointer, so it must not be called after that widget is
// gone. Any answer but Yes, a closed box included, counts as No.
std::function<bool(const std::string&, const std::string&)> AskReplaceChanged(QWidget* owner) {
  return [owner](const std::string& title, const std::string& text) {
    MessageRequest box;
    box.owner = owner;
    box.title = QString::fromStdString(title);
    box.text = ShownPath(PathText(text));
    box.icon = Icon::Warning;
    box.buttons = Buttons::YesNo;
    box.defaultButton = Answer::No;
    return prompts().message(box) == Answer::Yes;
  };
}

// Only a refusal stops here; a verdict of any other kind passes without a question. The request is
// a copy, so the claims added do not reach the caller's own.
bool UserFileWritable(QWidget* owner, common::WriteRequest request) {
  add_claims(request);
  const common::WriteCheck check = common::CheckUserFileWrite(request);
  if (check.verdict != common::WriteVerdict::Refuse) return true;
  show_refusal(owner, check.title, check.message);
  return false;
}

bool AskWriteWhileRunHolds(QWidget* owner, const std::string& target) {
  // The lock is looked up for the file the name finally leads to, while the box below shows the
  // name the caller gave.
  const std::string job = RunHoldingFile(common::FinalTarget(target));
  if (job.empty()) return true;
  MessageRequest box;
  box.owner = owner;
  box.title = QStringLiteral("Job Running");
  // Both texts go in through one arg call, which fills the places in a single pass. With chained
  // calls, a "%2" inside a file's name would be taken for a place.
  box.text =
      QStringLiteral("The file:\n\n    \"%1\"\n\nbelongs to a run that goes now: %2 holds "
                     "the lock of its folder (from this or another program, or from a shell). "
                     "The run reads the file, or writes it.\n\nWritten now, it may stop the run "
                     "or mix the run's results with the new file.\n\nDo you want to write it "
                     "now anyway? No writes nothing; write it when the run has ended.")
          .arg(ShownPath(PathText(target)),
               job == "?" ? QStringLiteral("a run of a job of that folder")
                          : QStringLiteral("the run of \"%1\"").arg(ShownPath(PathText(job))));
  box.icon = Icon::Warning;
  box.buttons = Buttons::YesNo;
  box.defaultButton = Answer::No;
  return prompts().message(box) == Answer::Yes;
}

// `written` is set only when the bytes were written; after a refusal, an error or a No it keeps
// its old value.
bool WriteUserFile(QWidget* owner, common::WriteRequest request, common::FileStamp* written) {
  if (!AskWriteWhileRunHolds(owner, request.path)) return false;
  // Gathered after the question, since windows may have opened or closed while its box stood open.
  add_claims(request);
  const common::WriteOutcome out = common::WriteUserFile(request, AskReplaceChanged(owner));
  if (out.refused) {
    // A refusal without a message ends silently.
    if (!out.message.empty()) show_refusal(owner, out.title, out.message);
    return false;
  }
  if (!out.written) {
    ReportWriteError(owner, out.err, request.path);
    return false;
  }
  if (written) *written = out.stamp;
  return true;
}

bool WriteWholeFile(QWidget* owner, const fs::path& path, std::string_view bytes,
                    const std::string& what) {
  common::WriteRequest request;
  request.path = path.string();
  request.bytes = bytes;
  request.what = what;
  request.replace = true;
  return WriteUserFile(owner, std::move(request));
}

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() = default;

// Works once for each OpenFileForWrite: the buffer is emptied and closed even when the write
// fails, so a second Commit returns false and writes nothing.
bool OutputFile::Commit(QWidget* owner) {
  if (!open_) return false;
  const bool ok = WriteWholeFile(owner, path_, buffer_);
  open_ = false;
  buffer_.clear();
  return ok;
}

bool OpenFileForWrite(QWidget* owner, const fs::path& path, OutputFile& file, bool /*create*/) {
  if (path.empty()) return false;
  // Reset before the checks, so that after a failure below the object is closed and Commit does
  // nothing.
  file.open_ = false;
  file.buffer_.clear();
  file.path_ = path;
  if (IsDirectory(path)) {
    ReportFileException(owner, FileError::AccessDenied, path);
    return false;
  }
  // A folder that cannot take the file is told at once; a disk without room
  // shows when the bytes are written, and that write says so.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  struct stat st {};
  int err = 0;
  // Making an entry in a folder needs both write and search rights. AT_EACCESS asks for the
  // effective user, the one the later write runs as.
  if (::stat(folder.c_str(), &st) != 0) err = errno;
  else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
  else if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) err = errno;
  if (err != 0) {
    // A missing folder is told in the words for opening a file, other causes in those for writing.
    if (err == ENOENT || err == ENOTDIR)
      ReportFileException(owner, common::file_error_from_errno(err), path);
    else
      ReportWriteError(owner, err, path);
    return false;
  }
  file.open_ = true;
  return true;
}

// Does not look whether a file of that name exists, and the write may replace one, so the caller
// checks first, as OpenFileForRead does.
bool CreateEmptyFile(QWidget* owner, const fs::path& path) {
  OutputFile out;
  return OpenFileForWrite(owner, path, out, true) && out.Commit(owner);
}

namespace {
// The question about a save left part way: %1 the file, %2 the new file's
// size, %3 the new file.
const char* const kLeftInPlace =
    "The save of the file:\n\n    \"%1\"\n\nwas stopped part way, while the file was being "
    "written in place (it has other names, hard links): it may hold part of the new bytes and "
    "part of the old ones.\n\nThe new bytes are whole (%2) in the hidden file:\n\n    \"%3\"\n\n"
    "Do you want to write them into the file now? No leaves the file as it is and keeps the "
    "hidden file.";
const char* const kLeftBeside =
    "The save of the file:\n\n    \"%1\"\n\nwas stopped part way: its program ended before "
    "the save was done. The file was left as it was before that save.\n\nThe bytes being saved "
    "(%2, perhaps not all of them) are in the hidden file:\n\n    \"%3\"\n\nDo you want to "
    "remove the hidden file? No keeps it where it is.";
}  // namespace

void AskAboutLeftoverSaves(QWidget* owner) {
  for (common::LeftoverSave& save : common::FindLeftoverSaves()) {
    const QString size = QString::number(save.temp_size) +
                         (save.temp_size == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    MessageRequest box;
    box.owner = owner;
    box.title = QStringLiteral("Save Not Finished");
    box.icon = Icon::Warning;
    box.buttons = Buttons::YesNo;
    box.text = QString::fromLatin1(save.in_place ? kLeftInPlace : kLeftBeside)
                   .arg(pathText(save.target), size, pathText(save.temp));
    // Yes writes the whole new bytes in place, or removes a new file the
    // file never took; No keeps everything as it is.
    box.defaultButton = save.in_place ? Answer::Yes : Answer::No;
    const bool yes = prompts().message(box) == Answer::Yes;
    // No is passed on to the save as well, through Keep, and a failure there is reported like the
    // others.
    const int err = !yes ? save.Keep() : save.in_place ? save.Complete() : save.Remove();
    if (err != 0) ReportWriteError(owner, err, save.in_place ? save.target : save.temp);
  }
}

bool CheckNewFileName(QWidget* owner, const fs::path& path) {
  const QString shown = pathText(path);
  // A file an open window or its job holds, or a write-protected one, is
  // refused before anything is asked.
  common::WriteRequest check;
  check.path = path.string();
  check.what = "the new file";
  // Written as a command file: a job's command file of that name is
  // replaced after the question, as the save box would.
  check.owner = common::ClaimOwner({}, "command");
  check.replace = true;
  // The claims are checked only for a file that exists; for a new name nothing is refused here.
  if (FileExists(path) && !UserFileWritable(owner, check)) return false;
  if (FileExists(path)) {
    if (!prompts().askYesNo(owner, "File Exists - Overwrite?",
                            QString("The file:\n\n    %1\n\nalready exists,\n\nDo you want to "
                                    "overwrite this file?")
                                .arg(shown))) {
      return false;
    }
  }
  // FileExists is false for a folder, so a folder of that name gets past the questions above and
  // is caught here.
  if (IsDirectory(path)) {
    prompts().inform(owner, "Name Conflict",
                     QString("There is already a folder with the name:\n\n    %1\n\n").arg(shown),
                     Icon::Information);
    return false;
  }
  // Nothing is made or emptied now: the file is written when the user saves.
  // A folder that cannot take it is told at once.
  OutputFile probe;
  return OpenFileForWrite(owner, path, probe, true);
}

// ---------------------------------------------------------------------------
// Columns

std::string GetColumns(std::string_view line, int first, int last) {
  // Columns count from 1 and both ends are included. Bad ranges and columns past the end give an
  // empty string.
  if (first <= 0 || last <= 0 || last < first || line.empty()) return {};
  const auto from = static_cast<std::size_t>(first - 1);
  if (from >= line.size()) return {};
  // Cut short at the line's end, not padded: of "ABCDEF", columns 2 to 4 give "BCD" and columns 5
  // to 9 give "EF".
  return std::string(line.substr(from, static_cast<std::size_t>(last - first + 1)));
}

void ReplaceColumns(std::string& line, int first, int last, std::string_view text) {
  // `last` may be first - 1, which replaces nothing and inserts: "ABCD" with 3, 2 and "xy" becomes
  // "ABxyCD".
  if (first < 1 || last < first - 1) return;
  const auto end = static_cast<std::size_t>(last);
  // Blanks fill the gap before a field beyond the end: "AB" with 5, 6 and "xy" becomes "AB", two
  // blanks and "xy".
  if (line.size() + 1 < end) line.resize(end, ' ');
  const std::size_t head = std::min(line.size(), static_cast<std::size_t>(first - 1));
  const std::string tail = end < line.size() ? line.substr(end) : std::string();
  // The text is not fitted to the field, so a shorter or longer one moves the rest of the line:
  // "ABCDEF" with 2, 4 and "x" becomes "AxEF". Callers that need fixed columns must pass exactly
  // last - first + 1 characters.
  line = line.substr(0, head) + std::string(text) + tail;
}

}  // namespace kvq::platform
