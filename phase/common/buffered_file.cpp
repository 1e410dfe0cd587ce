/*
 * Reads and writes a file through one descriptor and one position, pos_, with a read window and a
 * buffer that gathers writes. writing_ tells which of the two is in use: write() drops the window,
 * and fill() and seek() flush before reading resumes. size_ counts bytes still waiting in the
 * buffer. Failures are raised through fault(), but the destructor ignores a failed last write, so
 * call close() to learn of one.
 */
#include "common/buffered_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvq::common {

namespace {
constexpr std::size_t kBufSize = 1 << 16;
}

std::string_view fault_text(Fault f) {
  switch (f) {
    case Fault::Open: return "CANNOT OPEN";
    case Fault::Create: return "CANNOT CREATE";
    case Fault::Exists: return "CANNOT CREATE, THE FILE EXISTS";
    case Fault::Read: return "CANNOT READ";
    case Fault::Write: return "CANNOT WRITE";
    case Fault::Delete: return "CANNOT DELETE";
    case Fault::Damaged: return "DAMAGED OR TRUNCATED RECORD";
    case Fault::Short: return "RECORD SHORTER THAN ITS READ LIST";
    case Fault::NotConnected: return "UNIT NOT CONNECTED";
  }
  return "FAILED";
}

// The base class is built before the members, so the message copies path before it is moved from.
// An err of 0 leaves out the system's text.
FileFault::FileFault(Fault what, std::string path, int err)
    : std::runtime_error(std::string(fault_text(what)) + ": " + path +
                         (err ? std::string(": ") + std::strerror(err) : std::string())),
      what_failed(what),
      path(std::move(path)),
      err(err) {}

BufferedFile::BufferedFile(std::string path, How how, FaultHandler on_fault)
    : path_(std::move(path)), on_fault_(std::move(on_fault)) {
  int flags = O_RDWR | O_CLOEXEC;
  Fault f = Fault::Open;
  switch (how) {
    case How::Existing: break;
    case How::OpenOrCreate: flags |= O_CREAT; break;
    case How::Replace: flags |= O_CREAT | O_TRUNC; f = Fault::Create; break;
    case How::CreateNew: flags |= O_CREAT | O_EXCL; f = Fault::Create; break;
  }
  fd_ = ::open(path_.c_str(), flags, 0666);
  // Only an existing file is retried for reading alone; a later write to it then fails in
  // ftruncate or pwrite.
  if (fd_ < 0 && errno == EACCES && how == How::Existing) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // a read-only input file
  }
  if (fd_ < 0) fault(errno == EEXIST ? Fault::Exists : f, errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fault(Fault::Open, errno);
  if (S_ISDIR(st.st_mode)) fault(Fault::Open, EISDIR);
  size_ = st.st_size;
  rbuf_.resize(kBufSize);
}

// A destructor must not throw, so the leftover bytes are written without a check. After close()
// fd_ is -1 and nothing is done.
BufferedFile::~BufferedFile() {
  if (fd_ < 0) return;
  if (!wbuf_.empty()) {
    (void)::pwrite(fd_, wbuf_.data(), wbuf_.size(), wbeg_);
  }
  ::close(fd_);
}

// Never returns: the handler is told first, then the exception is thrown. Callers rely on this and
// have no code for going on after a fault.
void BufferedFile::fault(Fault f, int err) {
  if (on_fault_) on_fault_(f, err);
  throw FileFault(f, path_, err);
}

// Moves the window to start at pos_. Pending writes go out first, since pread sees only what is in
// the file. False means end of file.
bool BufferedFile::fill() {
  if (writing_) {
    flush();
    writing_ = false;
  }
  rbeg_ = pos_;
  rlen_ = 0;
  for (;;) {
    ssize_t got = ::pread(fd_, rbuf_.data(), rbuf_.size(), pos_);
    if (got < 0) {
      if (errno == EINTR) continue;
      fault(Fault::Read, errno);
    }
    rlen_ = static_cast<std::size_t>(got);
    return got > 0;
  }
}

std::size_t BufferedFile::read(void* dst, std::size_t n) {
  char* out = static_cast<char*>(dst);
  std::size_t done = 0;
  while (done < n) {
    // Refills when pos_ lies outside the window. With a window of bytes 0 to 65535, reading 100
    // bytes at 65500 takes 36 from it and 64 from the next; a short count means end of file.
    if (writing_ || pos_ < rbeg_ || pos_ >= rbeg_ + static_cast<std::int64_t>(rlen_)) {
      if (!fill()) break;
    }
    std::size_t off = static_cast<std::size_t>(pos_ - rbeg_);
    std::size_t take = std::min(n - done, rlen_ - off);
    std::memcpy(out + done, rbuf_.data() + off, take);
    done += take;
    pos_ += static_cast<std::int64_t>(take);
  }
  return done;
}

// Appends to out without clearing it and drops the line feed. "AB\nC" gives AB, then C, then
// false: a last line without a line feed still counts, and an empty line returns true.
bool BufferedFile::read_line(std::string& out) {
  bool any = false;
  for (;;) {
    if (writing_ || pos_ < rbeg_ || pos_ >= rbeg_ + static_cast<std::int64_t>(rlen_)) {
      if (!fill()) return any;
    }
    std::size_t off = static_cast<std::size_t>(pos_ - rbeg_);
    const char* p = rbuf_.data() + off;
    std::size_t avail = rlen_ - off;
    any = true;
    if (const void* lf = std::memchr(p, '\n', avail)) {
      std::size_t k = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
      out.append(p, k);
      pos_ += static_cast<std::int64_t>(k + 1);
      return true;
    }
    out.append(p, avail);
    pos_ += static_cast<std::int64_t>(avail);
  }
}

void BufferedFile::write(const void* src, std::size_t n) {
  if (!writing_) {
    // Sequential rule: a write makes this record the file's last.
    if (pos_ < size_) {
      // Cuts off the old tail once, on the change to writing. In a 300-byte file at position 100,
      // writing 50 bytes leaves 150.
      if (::ftruncate(fd_, pos_) != 0) fault(Fault::Write, errno);
      size_ = pos_;
    }
    writing_ = true;
    wbeg_ = pos_;
    // The window may hold bytes just cut off, so it is emptied.
    rlen_ = 0;
  }
  wbuf_.append(static_cast<const char*>(src), n);
  pos_ += static_cast<std::int64_t>(n);
  size_ = std::max(size_, pos_);
  if (wbuf_.size() >= kBufSize) flush();
}

void BufferedFile::flush() {
  std::size_t done = 0;
  while (done < wbuf_.size()) {
    ssize_t put = ::pwrite(fd_, wbuf_.data() + done, wbuf_.size() - done,
                           wbeg_ + static_cast<std::int64_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      // The buffer is emptied before the fault so that close() or the destructor does not try the
      // same bytes again; err was saved first because later calls may change errno.
      wbuf_.clear();
      fault(Fault::Write, err);
    }
    done += static_cast<std::size_t>(put);
  }
  wbeg_ += static_cast<std::int64_t>(wbuf_.size());
  wbuf_.clear();
}

void BufferedFile::seek(std::int64_t pos) {
  if (writing_) flush();
  writing_ = false;
  // A position outside the file is pulled to its nearest end: 500 in a 300-byte file becomes 300.
  pos_ = std::clamp<std::int64_t>(pos, 0, size_);
}

// Leaves pos_, the window and writing_ alone, so sequential work goes on where it was. The flush
// makes buffered bytes readable.
std::size_t BufferedFile::read_at(std::int64_t pos, void* dst, std::size_t n) {
  if (writing_) flush();
  char* out = static_cast<char*>(dst);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, out + done, n - done, pos + static_cast<std::int64_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      fault(Fault::Read, errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void BufferedFile::close(bool remove) {
  // A second call does nothing, so close(true) after close(false) does not delete the file.
  if (fd_ < 0) return;
  if (!remove) flush();
  wbuf_.clear();
  int fd = fd_;
  // Cleared before the system call, so that a fault below cannot lead the destructor to close the
  // descriptor twice.
  fd_ = -1;
  if (::close(fd) != 0 && !remove) fault(Fault::Write, errno);
  // A file that is already gone counts as deleted.
  if (remove && ::unlink(path_.c_str()) != 0 && errno != ENOENT) fault(Fault::Delete, errno);
}

}  // namespace kvq::common
