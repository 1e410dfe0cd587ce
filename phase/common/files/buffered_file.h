// A file reached by byte position, with one read buffer and one write
// buffer, under the sequential rules of our units: a file opened on a unit
// keeps its contents until the first write after a positioning, which cuts
// the file there (whatever followed the written records is gone).
//
// Text units and unformatted record files are both built on it.  Every
// failed system call goes to the fault handler given at construction, which
// must not return (the unit registry's handler writes the message and stops
// the phase); without a handler a FileFault is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_sum.h"

namespace kvq::common {

// How a file is connected.
enum class How {
  Existing,      // must exist; contents kept until the first write
  OpenOrCreate,  // created empty when missing; contents kept until the first write
  Replace,       // created empty, or cut to empty when it exists
  CreateNew,     // created; fails when the file exists
  Update,        // must exist, and is written: kept until the first write
};

// An output writes through a symbolic link at its name only when it is
// staged and given the link's final target (`through`, chosen by the unit
// registry, units.h): its new file is made beside the target and renamed
// onto it, the link stays.  Any other link at an output's name (a symbolic
// link not written through, or a file that has other names: hard links) is
// first replaced by a file of its own, renamed over the name (with the old
// contents copied in where the connection keeps them).  Every How but
// Existing connects an output.
inline bool is_output(How how) { return how != How::Existing; }

// A file as the system knows it, whatever its name: device and inode.
struct FileId {
  unsigned long long dev = 0, ino = 0;
  bool operator==(const FileId&) const = default;
};

// What failed, for the fault handler and FileFault.
enum class Fault {
  Open, Create, Exists, Read, Write, Delete, Damaged, Short, NotConnected, TooLong, NotAFile
};

// No text record of a real file reaches this length: a longer one (a file of
// no line ends, a device that never ends) is refused, not read into memory.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

std::string_view fault_text(Fault f);

class FileFault : public std::runtime_error {
 public:
  FileFault(Fault what, std::string path, int err);
  Fault what_failed;
  std::string path;
  int err;  // errno, 0 when none
};

using FaultHandler = std::function<void(Fault, int err)>;  // must not return

// Opens `path` as every file of a run is opened: without waiting (a named
// pipe with no other end would hold the open, and then every read or
// write), and only a file kept on the disk or a device (a link is followed
// unless `flags` says O_NOFOLLOW).  A named pipe or a socket at the name is
// refused: -1 with `not_a_file` set.  Else -1 with errno set on a failure.
// The descriptor it gives waits again as usual.
int open_without_waiting(const std::string& path, int flags, bool& not_a_file, int mode = 0666);
// A named pipe or a socket stands at `path` (followed through links): no
// file a run reads or writes.
bool pipe_or_socket(const std::string& path);

// A staged output (`staged`) leaves the file at its name as it is: what
// is written goes to a new file beside it (staged_files.h), made at the
// first write (at once for Replace and CreateNew, and for a file that is
// not there yet) from the bytes before the position, and renamed over the
// name by close().  The destructor, or discard(), drops the new file.
class BufferedFile {
 public:
  BufferedFile(std::string path, How how, FaultHandler on_fault = {}, bool staged = false,
               std::string through = {});
  // Flushes; errors there are dropped (call close() to see them).  A staged
  // output not closed is discarded.
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  const std::string& path() const { return path_; }
  // The file that a staged output's new file replaces: the path, or the
  // final target of a symbolic link written through.
  const std::string& target() const { return target_; }
  // Where the bytes written so far are: the new file of a staged output,
  // else the path.
  const std::string& current_path() const { return part_.empty() ? path_ : part_; }
  FileId id() const { return id_; }
  std::int64_t tell() const { return pos_; }
  std::int64_t size() const { return size_; }
  // True while writes continue one another (no positioning or read since).
  bool writing() const { return writing_; }

  // Up to `n` bytes from the position; fewer only at the end of the file.
  std::size_t read(void* dst, std::size_t n);
  // The bytes up to the next LF (the LF is consumed, not stored) appended to
  // `out`; false when the position is at the end of the file.  A record
  // longer than kMaxRecordBytes sets `too_long` and stops there.
  bool read_line(std::string& out, bool* too_long = nullptr);
  void write(const void* src, std::size_t n);
  // Writes `n` bytes as write does, straight to the file, and gives back
  // the error number of a failure (0: none) rather than faulting: for a
  // write made on a thread of its own, whose failure the owner reports
  // (fault) once that thread is done.  After a failure the file holds the
  // bytes before the piece, perhaps some of it.
  int write_piece(const void* src, std::size_t n) noexcept;
  void flush();
  // Moves the position; the next write cuts the file there.
  void seek(std::int64_t pos);
  // Bytes [pos, pos + n) without moving the position; fewer at the end.
  std::size_t read_at(std::int64_t pos, void* dst, std::size_t n);
  // Closes the file, deleting it when `remove` is true.  A staged output
  // is put in place (after its bytes reach the disk), or deleted with the
  // file at its name.
  void close(bool remove = false);
  // Puts a staged output in place as it stands and keeps it connected; a
  // later write makes a new file again, from the bytes before it.
  void put_in_place_now();
  // Closes a staged output without putting it in place: the file at its
  // name keeps what it held.  Any other file is closed.
  void discard() noexcept;
  bool staged() const { return staged_; }
  // Its entry in the registry of result files (staged_files.h), -1 when none.
  int slot() const { return slot_; }
  // Sums the bytes written from here on, at the start of the file (a file
  // rewound to be written anew), as they go to the file.
  void sum_from_start();
  // That sum (FileSum), after flushing, while the file holds those bytes and
  // no others: no write elsewhere, nothing cut or left after them.
  std::optional<std::int32_t> written_sum();

  [[noreturn]] void fault(Fault f, int err);

 private:
  bool fill();  // refills the read buffer at pos_; false at end of file
  // Starts a run of writes at the position: the error number of a failure.
  int start_writing() noexcept;
  // Writes `n` bytes at `at`; the error number of a failure, else 0.
  int put_at(const char* src, std::size_t n, std::int64_t at) noexcept;

  // Replaces a link at the output name `path_` by a file of its own.
  void own_the_name(bool keep_contents);
  // Connects a staged output: the file at the name, read only, when there
  // is one and its contents count; else the new file at once.
  void open_staged(How how);
  // Makes the new file of a staged output from the first `keep` bytes of
  // the file at the name: the error number of a failure, else 0.
  int make_part(std::int64_t keep) noexcept;
  // Puts the new file of a staged output in place of the name.
  void put_in_place();

  std::string path_;
  std::string target_;  // see target()
  FaultHandler on_fault_;
  FileId id_;
  int fd_ = -1;
  std::int64_t pos_ = 0;
  std::int64_t size_ = 0;
  // The read buffer (kept, once a read needs it: most files of a run are
  // only written).
  std::unique_ptr<char[]> rbuf_;
  std::int64_t rbeg_ = 0;  // file position of rbuf_[0]
  std::size_t rlen_ = 0;   // valid bytes in rbuf_
  std::string wbuf_;
  std::int64_t wbeg_ = 0;  // file position of wbuf_[0]
  bool writing_ = false;
  std::optional<FileSum> sum_;  // of the bytes [0, sum_end_)
  std::int64_t sum_end_ = 0;
  bool staged_ = false;
  std::string part_;   // the new file of a staged output, once made
  int slot_ = -1;      // its entry in the registry of result files
  unsigned mode_ = 0666;  // the permissions of the file at the name
  bool keep_mode_ = false;  // the new file takes them
  // A file written where it stands that was there: its bytes are kept at
  // the first write (note_change), for a signal to put back.
  bool keep_at_write_ = false;
};

// The bytes of a file made in memory in file order, piece after piece, and
// written in runs: a piece that follows the run in memory joins it, any
// other ends it.  A run may be left to be written on another thread while
// the next pieces are made (defer), its failure reported afterwards on the
// owner's thread (check_deferred).  The pieces must stay in place until
// they are written.
class RunWriter {
 public:
  explicit RunWriter(BufferedFile& file) : file_(file) {}

  void add(const char* piece, std::size_t n) {
    if (piece != run_ + bytes_) write();
    if (bytes_ == 0) run_ = piece;
    bytes_ += n;
  }
  // The run onto the file now.
  void write() {
    if (bytes_ > 0) file_.write(run_, bytes_);
    bytes_ = 0;
  }
  // The run left to write_deferred; a run left before must have been
  // checked.
  void defer() {
    later_ = run_;
    later_bytes_ = bytes_;
    bytes_ = 0;
  }
  bool deferred() const { return later_bytes_ > 0; }
  // On any thread, while nothing else uses the file.
  void write_deferred() noexcept { error_ = file_.write_piece(later_, later_bytes_); }
  // After write_deferred: a failure faults.
  void check_deferred() {
    later_bytes_ = 0;
    if (error_ != 0) file_.fault(Fault::Write, error_);
  }

 private:
  BufferedFile& file_;
  const char* run_ = nullptr;
  std::size_t bytes_ = 0;
  const char* later_ = nullptr;
  std::size_t later_bytes_ = 0;
  int error_ = 0;
};

}  // namespace kvq::common
