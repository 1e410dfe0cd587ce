// File services of the front end: file tests and times, paths split into
// their parts, opening text files with one uniform report of file errors, the
// check before a new command file is created, and the column services of
// fixed-column data lines.
#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "common/files/file_error.h"
#include "common/files/user_file.h"

class QFile;
class QWidget;

namespace kvq::platform {

// True when the path names an entry that is not a folder.
bool FileExists(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);
// A program is a regular file with an execute bit.
bool ProgramExists(const std::filesystem::path& path);
// Both names resolve to the same file (symbolic links and "." / ".." resolved).
bool IsSamePath(const std::filesystem::path& a, const std::filesystem::path& b);
// -1 when a was last written before b, 0 at the same time, 1 after (to the
// nanosecond). A missing a: 1 when b exists, 0 when b is missing too; a
// missing b (a existing): -1.
int CompareFileTimes(const std::filesystem::path& a, const std::filesystem::path& b);

// A command file's path in its parts: drive (always empty here), folder
// (ending with "/"), name without extension, extension with its dot.
void SplitPath(const std::filesystem::path& path, std::string& drive, std::string& folder,
               std::string& name, std::string& extension);

struct CKVQPathInfo {
  CKVQPathInfo() = default;
  explicit CKVQPathInfo(const std::filesystem::path& path);
  std::filesystem::path full;
  std::string drive;
  std::string folder;     // ends with "/"
  std::string name;       // without extension
  std::string extension;  // with its dot
  // The file of the same folder and name with another extension (".PH1").
  std::filesystem::path WithExtension(std::string_view ext) const;
};

// The box of a file error: warning icon, the cause's title and text
// (common/file_error.h); None (and any value out of range) shows nothing.
void ReportFileException(QWidget* owner, common::FileError cause,
                         const std::filesystem::path& path);

// Opens a user's file for reading without ever waiting: a named pipe, a
// device or a socket is refused (common::OpenUserFileToRead). False with
// errno's value, or common::kErrNotAFile, in err; nothing is shown.
bool OpenToRead(QFile& file, const QString& path, int& err);
// The same, a failure shown in the box of its cause (common::FileError).
bool OpenToRead(QWidget* owner, QFile& file, const QString& path);

// Reads a file as bytes into `file`, without waiting (a named pipe, a device
// or a socket is refused). An empty path gives false without a message; a
// failure is reported and gives false. With create a missing file is created
// empty first.
bool OpenFileForRead(QWidget* owner, const std::filesystem::path& path, std::istringstream& file,
                     bool create = false);

// The box of a failed write: the cause of the errno value (no write access,
// no space on the disk, ...), never a read error.
void ReportWriteError(QWidget* owner, int err, const std::filesystem::path& path);

// The files this program's open windows and their jobs hold
// (common::FileClaim); each program installs its provider (none: no claims
// of its own).
using FileClaimsProvider = std::function<std::vector<common::FileClaim>()>;
FileClaimsProvider SetFileClaimsProvider(FileClaimsProvider provider);
// Every claim a write of `target` keeps to: the provider's, the files open in
// the windows of our other programs, and the jobs of the folders concerned
// (platform/file_claims.h).
std::vector<common::FileClaim> CurrentFileClaims(const std::string& target = {});
// The question of a write over a file changed on the disk since it was read
// (Prompts, Yes and No, No the default): true to write.
std::function<bool(const std::string&, const std::string&)> AskReplaceChanged(QWidget* owner);

// Writes a user's file through the one checked writer (common/user_file.h),
// with the current claims added to the request's: a refusal is shown in a
// box that names the file and the reason, a file changed since it was read
// is asked about (Prompts, default No), a failed write is reported with its
// cause. `written` gets the stamp of the file as written. A file a run holds
// now is written only after the question of AskWriteWhileRunHolds.
bool WriteUserFile(QWidget* owner, common::WriteRequest request,
                   common::FileStamp* written = nullptr);
// The checks alone, before a question of the caller's: a refusal is shown
// and gives false; a changed file is left to the write, which asks.
bool UserFileWritable(QWidget* owner, common::WriteRequest request);
// A file that a run holds now (its command file, a file it reads or writes;
// RunHoldingFile) is written only when the user says so: the question names
// the run, No is its default. True to write (also when no run holds it).
bool AskWriteWhileRunHolds(QWidget* owner, const std::string& target);

// Writes the bytes as a whole new file that the user chose to write or to
// replace (WriteUserFile: a file held by an open window or its job is
// refused); a failure is reported with its cause and leaves the old file as
// it was.
bool WriteWholeFile(QWidget* owner, const std::filesystem::path& path, std::string_view bytes,
                    const std::string& what = "the new file");

// A file being written: the bytes are kept until Commit writes them whole
// (WriteWholeFile). Dropped without Commit, nothing changes.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return open_; }
  void Write(std::string_view bytes) { buffer_.append(bytes); }
  // Writes the bytes and renames the new file over the old one; a failure is
  // reported (the old file stays) and gives false.
  bool Commit(QWidget* owner);
  const std::filesystem::path& Path() const { return path_; }

 private:
  friend bool OpenFileForWrite(QWidget*, const std::filesystem::path&, OutputFile&, bool);
  bool open_ = false;
  std::filesystem::path path_;
  std::string buffer_;
};

// Opens a file for writing. An empty path gives false without a message; a
// folder that cannot take the file is reported and gives false. The file is
// always written whole (create is kept for the callers' sake).
bool OpenFileForWrite(QWidget* owner, const std::filesystem::path& path, OutputFile& file,
                      bool create = true);
// Creates the file or empties an existing one; a failure is reported.
bool CreateEmptyFile(QWidget* owner, const std::filesystem::path& path);
// The checks before File New names a command file: a file an open window or
// a job holds is refused, an existing file may be replaced after a question,
// a folder of that name and a folder that cannot take the file are refused.
// Nothing is written: the file is made, or replaced, by the first save.
bool CheckNewFileName(QWidget* owner, const std::filesystem::path& path);

// At a program's start: each save that a killed program left part way
// (common::FindLeftoverSaves) is named in a question. A new file left beside
// its file is removed, or kept where it is; a file that was being written in
// place gets the new bytes whole, or stays as it is with the new file kept.
void AskAboutLeftoverSaves(QWidget* owner);

// Columns first to last (1-based) of a fixed-column line, as far as the line
// reaches; empty unless 0 < first <= last and the line is not empty.
std::string GetColumns(std::string_view line, int first, int last);
// Puts text into columns first to last, padding a short line with blanks; the
// text may be shorter or longer than the columns it replaces.
void ReplaceColumns(std::string& line, int first, int last, std::string_view text);

}  // namespace kvq::platform
