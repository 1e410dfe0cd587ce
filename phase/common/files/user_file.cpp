#include "common/files/user_file.h"

#include "common/files/file_error.h"
#include "common/files/file_names.h"
#include "common/files/owned_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvq::common {

namespace fs = std::filesystem;

namespace {

std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t h = 1469598103934665603ull) {
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::int64_t mtime_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void stamp_stat(FileStamp& stamp, const struct stat& st) {
  stamp.exists = true;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.mtime_ns = mtime_of(st);
}

// Reads what is left of an open file; false on a read error (errno set).
bool read_rest(int fd, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

bool write_all(int fd, std::string_view bytes, off_t at = -1) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = at < 0 ? ::write(fd, p, left) : ::pwrite(fd, p, left, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    if (at >= 0) at += n;
  }
  return true;
}

bool in_groups(gid_t gid) {
  if (gid == ::getegid()) return true;
  gid_t groups[256];
  const int n = ::getgroups(256, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == gid) return true;
  return false;
}

// The user may write the file: its write bit for the user (owner, group or
// others), and the system agrees (a read-only disk). The administrator too
// keeps to a file that no one may write.
bool may_write(const std::string& path, const struct stat& st) {
  const uid_t me = ::geteuid();
  mode_t bit = S_IWOTH;
  if (me == st.st_uid) bit = S_IWUSR;
  else if (in_groups(st.st_gid)) bit = S_IWGRP;
  else if (me == 0) bit = S_IWUSR | S_IWGRP | S_IWOTH;
  if ((st.st_mode & bit) == 0) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string capital(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

std::string document_of(const std::string& owner) { return owner.substr(0, owner.rfind('|')); }
std::string role_of(const std::string& owner) {
  const std::size_t bar = owner.rfind('|');
  return bar == std::string::npos ? std::string() : owner.substr(bar + 1);
}

WriteCheck refuse(std::string message) {
  return {WriteVerdict::Refuse, "File Not Written", std::move(message)};
}

// A claim on the file that the writer does not own refuses the write: a
// window's own file is its to write; a file open in another window is no
// one else's; a job's file is its sheets' (of that job) to write. A file
// that another job reads in the very role the writer owns it in (two jobs
// of one raw data file) is the writer's to write all the same, and a job's
// command file (the role "command") is a command window's to replace.
bool claimed_by_other(const WriteRequest& r, WriteCheck& check) {
  const FileClaim* window = nullptr;
  const FileClaim* other = nullptr;
  bool own = false;
  for (const FileClaim& c : r.claims)
    if (c.owner == r.owner && !c.path.empty() && same_file(c.path, r.path)) own = true;
  for (const FileClaim& c : r.claims) {
    if (c.path.empty() || c.owner == r.owner || !same_file(c.path, r.path)) continue;
    if (c.window) window = &c;
    else if (own && !r.window && role_of(c.owner) == role_of(r.owner)) continue;
    // A command file that a command window saves over, or File New names,
    // after the user was asked: a job's command file is replaced by another.
    else if (role_of(c.owner) == "command" && role_of(r.owner) == "command") continue;
    else if (!other || document_of(c.owner) != document_of(r.owner)) other = &c;
  }
  if (own && r.window) return false;
  if (!window && (!other || (own && document_of(other->owner) == document_of(r.owner))))
    return false;
  const FileClaim& held = window ? *window : *other;
  check = refuse("The file " + quoted(r.path) + " is " + held.what + ".\n\n" + capital(r.what) +
                 " would replace it, so the file is not written. Choose another file name.");
  return true;
}

// The file's bytes now differ from those read.
bool changed_since(const FileStamp& read, const std::string& path, const struct stat& now) {
  if (read.dev == now.st_dev && read.ino == now.st_ino &&
      read.size == static_cast<std::uint64_t>(now.st_size) && read.mtime_ns == mtime_of(now))
    return false;
  std::string bytes;
  FileStamp stamp;
  int err = 0;
  if (!ReadUserFile(path, bytes, stamp, err)) return true;
  return stamp.size != read.size || stamp.hash != read.hash;
}

std::string byte_count(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

const char* special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "";
}

}  // namespace

std::string SpecialFileKind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return special_kind(st.st_mode);
}

int OpenUserFileToRead(const std::string& path, int& err) {
  // Without waiting: a named pipe with no writer would block the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    err = errno;
    if (fd >= 0) ::close(fd);
    if (!SpecialFileKind(path).empty()) err = kErrNotAFile;  // a socket does not open
    return -1;
  }
  if (*special_kind(st.st_mode) || S_ISDIR(st.st_mode)) {
    ::close(fd);
    err = S_ISDIR(st.st_mode) ? EISDIR : kErrNotAFile;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  err = 0;
  return fd;
}

FileStamp StampOfRead(const std::string& path, std::string_view bytes, bool whole,
                      std::string stop) {
  FileStamp stamp;
  stamp.path = path;
  stamp.whole = whole;
  stamp.read = bytes.size();
  stamp.hash = hash_bytes(bytes);
  stamp.stop = std::move(stop);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) stamp_stat(stamp, st);
  return stamp;
}

bool ReadUserFile(const std::string& path, std::string& bytes, FileStamp& stamp, int& err) {
  bytes.clear();
  stamp = FileStamp{};
  stamp.path = path;
  const int fd = OpenUserFileToRead(path, err);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !read_rest(fd, bytes)) {
    err = errno;
    ::close(fd);
    return false;
  }
  ::close(fd);
  stamp_stat(stamp, st);
  stamp.whole = true;
  stamp.read = bytes.size();
  stamp.size = bytes.size();
  stamp.hash = hash_bytes(bytes);
  err = 0;
  return true;
}

bool ReadFileBytes(const std::string& path, std::string& bytes, int& err, std::size_t most,
                   long long from) {
  bytes.clear();
  const int fd = OpenUserFileToRead(path, err);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return false;
  }
  off_t at = from >= 0 ? static_cast<off_t>(from) : std::max<off_t>(0, st.st_size + from);
  char chunk[65536];
  while (bytes.size() < most) {
    const ssize_t n = ::pread(fd, chunk, std::min(sizeof chunk, most - bytes.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  ::close(fd);
  err = 0;
  return true;
}

std::string FileBytes(const std::string& path, std::size_t most) {
  std::string bytes;
  int err = 0;
  if (!ReadFileBytes(path, bytes, err, most)) bytes.clear();
  return bytes;
}

std::string ClaimOwner(std::string_view document, std::string_view role) {
  return std::string(document) + "|" + std::string(role);
}

std::string WrittenFileName(const std::string& path, const std::string& folder) {
  std::string name = path;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (!name.empty() && name[0] != '/' && !folder.empty()) name = (fs::path(folder) / name).string();
  return name;
}

// A name the programs keep for themselves (a lock, a listing, a work or plot
// file, one of ./run's), as written or at the end of its links: a run would
// write over the file or delete it. The way through is a window saving the
// listing it shows: the listing stays the phase's, edited by its reader.
namespace {
std::string owned_name_refusal(const WriteRequest& r) {
  // The end of its links too, there or not yet (a link to the lock file the
  // next run makes).
  std::string target;
  const OwnedRole& owned = owned_reach(r.path, target);
  if (owned.kind == OwnedKind::None) return {};
  if (owned.kind == OwnedKind::Listing && r.window && !r.replace && r.read &&
      !r.read->path.empty() && same_file(r.read->path, r.path))
    return {};
  const std::string& end = target;
  const std::string link = end.empty() ? "" : " leads to " + quoted(end) + ", which";
  return "The name " + quoted(r.path) + link + " is " + std::string(owned.role) +
         ", a name the Kavro-QX programs keep for themselves: a run would write over " + r.what +
         " there or delete it, so nothing is written.\n\nChoose another file name.";
}
}  // namespace

WriteCheck CheckUserFileWrite(const WriteRequest& r) {
  if (r.path.empty()) return refuse(capital(r.what) + " has no file name, so it is not written.");
  WriteCheck check;
  // A file of a job is named with its job; any other name the programs keep
  // by its role.
  if (claimed_by_other(r, check)) return check;
  if (std::string why = owned_name_refusal(r); !why.empty()) return refuse(std::move(why));
  struct stat st {};
  if (::stat(r.path.c_str(), &st) != 0) return check;  // a new file; the write tells its errors
  if (S_ISDIR(st.st_mode)) return check;  // the write fails and tells why
  if (const char* kind = special_kind(st.st_mode); *kind)
    return refuse("The name " + quoted(r.path) + " stands for " + kind +
                  ", not a file kept on the disk: " + r.what +
                  " would take its place, so nothing is written.\n\nChoose another file name.");
  // Write-protected (for this user, or on a read-only disk): the box of a
  // write refused for want of access.
  if (!may_write(r.path, st))
    return {WriteVerdict::Refuse, file_error_title(FileError::WriteAccessDenied),
            file_error_text(FileError::WriteAccessDenied, r.path)};
  const FileStamp* read = r.read;
  const bool read_this = read && !read->path.empty() && read->exists &&
                         ((read->dev == st.st_dev && read->ino == st.st_ino) ||
                          normal_path(read->path) == normal_path(r.path));
  if (read_this && !read->whole) {
    const std::uint64_t left = read->size > read->read ? read->size - read->read : 0;
    return refuse("The file " + quoted(r.path) + " was read only up to " + read->stop + ": the " +
                  byte_count(left) + (left == 1 ? " after it was" : " after it were") +
                  " not read.\n\nSaving would lose " + (left == 1 ? "it" : "them") +
                  ", so the file is not written.");
  }
  if (read_this) {
    if (changed_since(*read, r.path, st))
      return {WriteVerdict::AskChanged, "File Changed",
              "The file " + quoted(r.path) + " has been changed on the disk since it was read "
              "(by another program or another window).\n\nDo you want to replace it with " +
                  r.what + "? The changes made to the file would be lost."};
    return check;
  }
  if (!r.replace)
    return refuse("The file " + quoted(r.path) + " exists and its " +
                  byte_count(static_cast<std::uint64_t>(st.st_size)) +
                  " were not read here: " + r.what + " would replace them, so the file is not "
                  "written.\n\nOpen the file first, or save under another name.");
  return check;
}

namespace {

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

int g_end_at_step = 0;

void end_here_for_tests(int step) {
  if (g_end_at_step == step) ::_exit(9);
}

// Writes the bytes into the old file itself (hard links and the owner stay);
// on a failure its old bytes go back.
int write_in_place(const fs::path& target, std::string_view bytes) {
  // Without waiting, and only a file kept on the disk (what stands at the
  // name may have changed since it was checked).
  const int fd = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (struct stat st {}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kErrNotAFile;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string old;
  if (!read_rest(fd, old)) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  int e = 0;
  const std::size_t half = g_end_at_step == 2 ? bytes.size() / 2 : bytes.size();
  if (!write_all(fd, bytes.substr(0, half), 0)) e = errno;
  end_here_for_tests(2);
  if (e == 0 && (!write_all(fd, bytes.substr(half), static_cast<off_t>(half)) ||
                 ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0))
    e = errno;
  if (e != 0) {
    if (write_all(fd, old, 0)) (void)!::ftruncate(fd, static_cast<off_t>(old.size()));
    ::fsync(fd);
  }
  if (::close(fd) != 0 && e == 0) e = errno;
  return e;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string random_letters(std::size_t n) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[16] = {};
  if (::getrandom(raw, sizeof raw, 0) < 0) {
    static std::uint64_t count = 0;
    const std::uint64_t t = hash_bytes(std::to_string(::getpid()) + "/" + std::to_string(++count) +
                                       "/" + std::to_string(::time(nullptr)));
    for (std::size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(t >> (i % 8 * 8));
  }
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += kLetters[raw[i % sizeof raw] % (sizeof kLetters - 1)];
  return out;
}

// What a note holds: a tag, the step ('R' new file written to replace the
// file, 'P' the file being written in place), the file and the new file,
// each name ended by a zero byte.
constexpr std::string_view kNoteTag = "KVQSAVE1";
constexpr off_t kNoteStepAt = 8;

std::string g_notes_folder;

// The note of one save: written and locked before its new file is made,
// removed when the save is done.
class SaveNote {
 public:
  SaveNote(const fs::path& target, const fs::path& temp) {
    if (g_notes_folder.empty()) return;
    std::error_code ec;
    fs::create_directories(g_notes_folder, ec);
    for (int tries = 0; tries < 8 && fd_ < 0; ++tries) {
      path_ = (fs::path(g_notes_folder) / (std::to_string(::getpid()) + "-" + random_letters(8) +
                                           ".save")).string();
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) return;
    std::string text(kNoteTag);
    text += 'R';
    text += target.string();
    text += '\0';
    text += temp.string();
    text += '\0';
    if (::flock(fd_, LOCK_EX) != 0 || !write_all(fd_, text) || ::fsync(fd_) != 0) {
      Done();
      return;
    }
    sync_folder(g_notes_folder);
  }
  ~SaveNote() { Done(); }
  SaveNote(const SaveNote&) = delete;
  SaveNote& operator=(const SaveNote&) = delete;

  // The file is now written in place: the new file holds the bytes whole.
  void InPlace() {
    if (fd_ >= 0 && write_all(fd_, "P", kNoteStepAt)) ::fsync(fd_);
  }
  void Done() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Makes the new file beside the target (its note written first): its
// descriptor, or -1 with errno set.
int make_new_file(const fs::path& target, std::unique_ptr<SaveNote>& note, fs::path& temp) {
  for (int tries = 0; tries < 16; ++tries) {
    temp = NewFileNameFor(target.string(), random_letters(6));
    note = std::make_unique<SaveNote>(target, temp);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string FinalTarget(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  const fs::path target = fs::weakly_canonical(path, ec);
  return ec ? path : target.string();
}

std::string NewFileNameFor(const std::string& target, std::string_view suffix) {
  const fs::path file(target);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (most <= 0) most = 255;
  // "." + name + "." + suffix within the folder's limit: a long name is cut,
  // at the start of a character.
  std::string name = file.filename().string();
  const std::size_t room = static_cast<std::size_t>(most) - 2 - suffix.size();
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return (folder / ("." + name + "." + std::string(suffix))).string();
}

void SetSaveNotesFolder(std::string folder) { g_notes_folder = std::move(folder); }
const std::string& SaveNotesFolder() { return g_notes_folder; }
void EndProcessDuringSaveForTests(int step) { g_end_at_step = step; }

int WriteFileBytes(const std::string& path, std::string_view bytes) {
  if (path.empty()) return ENOENT;
  const fs::path target = FinalTarget(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return EISDIR;
  if (existed && *special_kind(old.st_mode)) return kErrNotAFile;
  if (!existed && errno != ENOENT) return errno;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::unique_ptr<SaveNote> note;
  fs::path temp;
  const int fd = make_new_file(target, note, temp);
  if (fd < 0) return errno;
  auto fail = [&](int e, bool open) {
    if (open) ::close(fd);
    ::unlink(temp.c_str());
    return e;
  };
  // The owner and the group stay where the writer may keep them; the mode
  // is set after them (a change of owner clears the set-id bits).
  bool owner_kept = true;
  if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0)
    owner_kept = false;
  // A file system that sets no mode (a FAT disk: EPERM, ENOSYS or ENOTSUP)
  // takes the file all the same, with the mode it gives every file.
  (void)::fchmod(fd, existed ? (old.st_mode & 07777) : new_file_mode());
  // A full disk may show only at the flush: every step is checked before
  // the new file may replace the old one.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) return fail(errno, true);
  if (::close(fd) != 0) return fail(errno, false);
  end_here_for_tests(1);
  if (existed && (old.st_nlink > 1 || !owner_kept)) {
    // The new file showed that the bytes fit; the old one takes them itself.
    // Stopped part way, the new file and its note stay for the next start.
    note->InPlace();
    const int e = write_in_place(target, bytes);
    ::unlink(temp.c_str());
    return e;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno, false);
  sync_folder(folder);
  return 0;
}

LeftoverSave::LeftoverSave(LeftoverSave&& other) noexcept { *this = std::move(other); }

LeftoverSave& LeftoverSave::operator=(LeftoverSave&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  target = std::move(other.target);
  temp = std::move(other.temp);
  temp_size = other.temp_size;
  in_place = other.in_place;
  fd_ = std::exchange(other.fd_, -1);
  note_ = std::move(other.note_);
  return *this;
}

LeftoverSave::~LeftoverSave() {
  if (fd_ >= 0) ::close(fd_);
}

void LeftoverSave::Drop() {
  if (fd_ < 0) return;
  ::unlink(note_.c_str());
  ::close(fd_);
  fd_ = -1;
}

int LeftoverSave::Remove() {
  const int e = ::unlink(temp.c_str()) == 0 || errno == ENOENT ? 0 : errno;
  if (e == 0) Drop();
  return e;
}

int LeftoverSave::Keep() {
  Drop();
  return 0;
}

int LeftoverSave::Complete() {
  std::string bytes;
  FileStamp stamp;
  int err = 0;
  if (!ReadUserFile(temp, bytes, stamp, err)) return err;
  if (const int e = WriteFileBytes(target, bytes)) return e;
  return Remove();
}

std::vector<LeftoverSave> FindLeftoverSaves() {
  std::vector<LeftoverSave> found;
  if (g_notes_folder.empty()) return found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(g_notes_folder, ec)) {
    if (entry.path().extension() != ".save") continue;
    LeftoverSave save;
    save.note_ = entry.path().string();
    save.fd_ = ::open(save.note_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // A note still locked is a save going on in a running program.
    if (save.fd_ < 0 || ::flock(save.fd_, LOCK_EX | LOCK_NB) != 0) continue;
    std::string text;
    if (!read_rest(save.fd_, text)) continue;
    const std::size_t end1 = text.find('\0', kNoteTag.size() + 1);
    const std::size_t end2 = end1 == std::string::npos ? end1 : text.find('\0', end1 + 1);
    if (text.compare(0, kNoteTag.size(), kNoteTag) != 0 || end2 == std::string::npos) {
      save.Drop();  // a note cut short: written before its new file existed
      continue;
    }
    save.in_place = text[kNoteStepAt] == 'P';
    save.target = text.substr(kNoteTag.size() + 1, end1 - kNoteTag.size() - 1);
    save.temp = text.substr(end1 + 1, end2 - end1 - 1);
    struct stat st {};
    if (::lstat(save.temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      save.Drop();  // nothing left behind
      continue;
    }
    save.temp_size = static_cast<std::uint64_t>(st.st_size);
    if (save.in_place) {
      // The write in place ended before the stop: the file has the bytes.
      std::string now, whole;
      FileStamp a, b;
      int err = 0;
      if (ReadUserFile(save.target, now, a, err) && ReadUserFile(save.temp, whole, b, err) &&
          now == whole) {
        save.Remove();
        continue;
      }
    }
    found.push_back(std::move(save));
  }
  return found;
}

WriteOutcome WriteUserFile(const WriteRequest& request,
                           const std::function<bool(const std::string&, const std::string&)>&
                               ask_changed) {
  WriteOutcome out;
  const WriteCheck check = CheckUserFileWrite(request);
  out.title = check.title;
  out.message = check.message;
  if (check.verdict == WriteVerdict::Refuse ||
      (check.verdict == WriteVerdict::AskChanged &&
       !(ask_changed && ask_changed(check.title, check.message)))) {
    out.refused = true;
    if (check.verdict == WriteVerdict::AskChanged) out.message.clear();  // the user said no
    return out;
  }
  out.title.clear();
  out.message.clear();
  out.err = WriteFileBytes(request.path, request.bytes);
  out.written = out.err == 0;
  if (out.written) out.stamp = StampOfRead(request.path, request.bytes, true);
  return out;
}

}  // namespace kvq::common
