// The one writer of the files a user owns: command files, raw data, keys,
// labels, parameter files, texts and pictures saved from the desktop. Plain
// C++ and POSIX, so that the command-file model and the desktop's libraries
// both write through it.
//
// Before it writes, it refuses (with a message that names the file and the
// reason) to write over
// - a file the job or an open window claims, from a writer that does not own
//   it (the labels over the command file, a picture over the raw data);
// - a file whose bytes were not read to the end (a data file read up to a
//   Ctrl-Z in its middle), or not read at all when the writer meant to edit it;
// - a file the user may not write (write-protected, on a read-only disk);
// - a name the programs keep for themselves (common/owned_names.h: a lock, a
//   listing, a work or plot file, one of ./run's), as written or at the end
//   of its links, but for a window saving the listing it shows;
// and it asks before it writes over a file whose bytes changed since they
// were read (another program, another window).
//
// The name asked about is the name written: no name is matched ignoring case
// here. The bytes go to a new file in the same folder, flushed to the disk,
// with the old file's mode, owner and group, which then replaces the old one.
// A symbolic link is followed (its target is written, the link stays). A file
// with several hard links, or one whose owner the writer may not keep, is
// written in place once the new file proved that the bytes fit on the disk, so
// that the links and the owner stay. A named pipe, a device or a socket is
// neither written nor read (reading one could wait for ever).
//
// Each save in progress leaves a note (SetSaveNotesFolder) that names the file
// and its new file, so that a save killed part way is found at the next start
// (FindLeftoverSaves): its new file is kept or removed at the user's word,
// and a file written in place gets its new bytes whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::common {

// What was known of a file when its bytes were read.
struct FileStamp {
  std::string path;        // the name read (empty: nothing was read)
  bool exists = false;     // the file was there
  bool whole = false;      // every byte was read
  std::uint64_t dev = 0, ino = 0, size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t hash = 0;  // of the bytes read
  std::uint64_t read = 0;  // how many bytes were read
  std::string stop;        // where the reading stopped when not whole ("a Ctrl-Z at byte 120")
};

// The stamp of a file whose first `bytes` were read (all of them when
// `whole`); `stop` says where the reading stopped otherwise.
FileStamp StampOfRead(const std::string& path, std::string_view bytes, bool whole,
                      std::string stop = {});
// What a name stands for when it is no file kept on the disk: "a named pipe",
// "a device" or "a socket"; empty for a file, a folder or a missing name.
std::string SpecialFileKind(const std::string& path);
// Opens a user's file to read it without ever waiting: a named pipe, a device
// or a socket is refused (err kErrNotAFile). -1 with errno's value in err on
// failure.
int OpenUserFileToRead(const std::string& path, int& err);
// Reads a whole file; false with errno's value in err on failure.
bool ReadUserFile(const std::string& path, std::string& bytes, FileStamp& stamp, int& err);
// Reads a file kept on the disk, opened as OpenUserFileToRead opens it (a
// named pipe, a device, a socket or a folder is refused at once): at most
// `most` bytes from byte `from` (a negative `from` counts back from its
// end).  False with errno's value (or kErrNotAFile) in err on failure.
bool ReadFileBytes(const std::string& path, std::string& bytes, int& err,
                   std::size_t most = static_cast<std::size_t>(-1), long long from = 0);
// The same, where the cause does not matter: empty when it does not read.
std::string FileBytes(const std::string& path, std::size_t most = static_cast<std::size_t>(-1));

// A file the job or an open window holds: only its owner writes it.
// `owner` is "<command file or window path>|<role>".
// A window's claim on the file it shows (`window`) comes first: the window
// writes its own file whatever a job says of it, and no sheet writes a file
// open in a window.
struct FileClaim {
  std::string path;
  std::string what;   // "the raw data file of the job /a/lsat7.KVQ"
  std::string owner;
  bool window = false;
};
std::string ClaimOwner(std::string_view document, std::string_view role);

struct WriteRequest {
  std::string path;              // as the user was asked about it
  std::string_view bytes;
  std::string what;              // what is written: "the item labels"
  std::string owner;             // ClaimOwner of the writer
  bool window = false;           // a window saving the file it shows
  const FileStamp* read = nullptr;  // the bytes edited were read so
  // The user agreed to replace an existing file that was not read (a name
  // chosen in a save box): allowed only for a file no one else claims.
  bool replace = false;
  std::vector<FileClaim> claims;
};

enum class WriteVerdict { Write, Refuse, AskChanged };
struct WriteCheck {
  WriteVerdict verdict = WriteVerdict::Write;
  std::string title;
  std::string message;
};
// The checks, without writing.
WriteCheck CheckUserFileWrite(const WriteRequest& request);

struct WriteOutcome {
  bool written = false;
  bool refused = false;  // by a check or by the user's answer (message set by a check)
  int err = 0;           // errno of a failed write
  std::string title, message;
  FileStamp stamp;       // of the file as written
};
// Checks, asks `ask_changed` (title, message; true: write) when the file
// changed since it was read (no callback: refused), then writes.
WriteOutcome WriteUserFile(const WriteRequest& request,
                           const std::function<bool(const std::string&, const std::string&)>&
                               ask_changed = {});

// The writing alone, without the checks (files of the programs' own, such as
// settings): 0 or errno's value.
int WriteFileBytes(const std::string& path, std::string_view bytes);

// The file a name stands for when it is written: a symbolic link's final
// target (through every link on the way, the links stay), else the name
// itself. The phases' result files are written through links by the same
// rule (common/units.h).
std::string FinalTarget(const std::string& path);

// The name as written: "\" read as "/", a relative name taken in `folder`;
// no match ignoring case.
std::string WrittenFileName(const std::string& path, const std::string& folder = {});

// The name of the new file a save writes first, beside the file: hidden, and
// short enough for the folder however long the file's own name is.
std::string NewFileNameFor(const std::string& target, std::string_view suffix);

// The folder where every save notes what it is doing until it is done (one
// small file per save, locked while it runs); empty: no notes. The desktop
// programs set it at their start.
void SetSaveNotesFolder(std::string folder);
const std::string& SaveNotesFolder();

// A save that stopped part way (its program was killed): its new file is
// still there. The note stays locked while this object lives, so that no
// other program asks about it at the same time.
class LeftoverSave {
 public:
  LeftoverSave() = default;
  LeftoverSave(LeftoverSave&& other) noexcept;
  LeftoverSave& operator=(LeftoverSave&& other) noexcept;
  LeftoverSave(const LeftoverSave&) = delete;
  LeftoverSave& operator=(const LeftoverSave&) = delete;
  ~LeftoverSave();

  std::string target;           // the file being saved
  std::string temp;             // its new file, left behind
  std::uint64_t temp_size = 0;
  // The file was being written in place (hard links): it may hold part of
  // the new bytes; `temp` holds them whole.
  bool in_place = false;

  // Removes the new file (the file stays as it is).
  int Remove();
  // Keeps the new file where it is; it is not asked about again.
  int Keep();
  // Writes the new file's bytes into the file and removes the new file.
  int Complete();

 private:
  friend std::vector<LeftoverSave> FindLeftoverSaves();
  void Drop();
  int fd_ = -1;
  std::string note_;
};
// The saves of the notes folder that were stopped part way. A note whose new
// file is gone is removed; one whose in-place write had ended (the file holds
// the new bytes) is removed with its new file.
std::vector<LeftoverSave> FindLeftoverSaves();

// For the tests of a killed save: the writing process ends (_exit) at this
// step of its next save: 1 after the new file was written, 2 half way
// through a write in place. 0: never.
void EndProcessDuringSaveForTests(int step);

}  // namespace kvq::common
