#include "common/files/buffered_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/files/staged_files.h"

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
    case Fault::TooLong: return "RECORD LONGER THAN 1048576 CHARACTERS";
    case Fault::NotAFile: return "CANNOT OPEN, NOT A FILE KEPT ON THE DISK (A NAMED PIPE OR A SOCKET)";
  }
  return "FAILED";
}

FileFault::FileFault(Fault what, std::string path, int err)
    : std::runtime_error(std::string(fault_text(what)) + ": " + path +
                         (what == Fault::TooLong ? ": AT RECORD " + std::to_string(err)
                          : err ? std::string(": ") + std::strerror(err)
                                : std::string())),
      what_failed(what),
      path(std::move(path)),
      err(err) {}

bool pipe_or_socket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

int open_without_waiting(const std::string& path, int flags, bool& not_a_file, int mode) {
  not_a_file = false;
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    // A socket does not open at all; a pipe opened for writing alone fails
    // without a reader.
    if (pipe_or_socket(path) && (flags & O_NOFOLLOW) == 0) not_a_file = true;
    errno = err;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    ::close(fd);
    not_a_file = true;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void BufferedFile::own_the_name(bool keep_contents) {
  struct stat ls {};
  if (::lstat(path_.c_str(), &ls) != 0) return;  // no file: it is created new
  if (!S_ISLNK(ls.st_mode) && !(S_ISREG(ls.st_mode) && ls.st_nlink > 1)) return;
  // The new file beside the name, in the same folder, so that it can be
  // renamed over the name.
  const std::string fresh = path_ + ".kvq-" + std::to_string(::getpid());
  ::unlink(fresh.c_str());  // left by an earlier process of this id, killed
  // Named before it is made: a signal meanwhile removes it too.
  const int slot = register_result(path_);
  set_result_part(slot, fresh, false);
  const int out = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    release_result(slot);
    fault(Fault::Create, err);
  }
  set_result_part(slot, fresh);
  int err = 0;
  if (keep_contents) {
    // What the link reaches, when it reaches a file we may read.
    bool pipe = false;
    const int in = open_without_waiting(path_, O_RDONLY, pipe);
    struct stat st {};
    if (in >= 0 && ::fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
      std::vector<char> buf(kBufSize);
      for (;;) {
        ssize_t got = ::read(in, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) err = errno;
        if (got <= 0) break;
        for (ssize_t done = 0; done < got && err == 0;) {
          ssize_t put = ::write(out, buf.data() + done, static_cast<std::size_t>(got - done));
          if (put < 0 && errno != EINTR) err = errno;
          if (put > 0) done += put;
        }
        if (err != 0) break;
      }
    }
    if (in >= 0) ::close(in);
  }
  if (::close(out) != 0 && err == 0) err = errno;
  if (err == 0) note_change(path_, KeepBy::Link);  // the link, put back by a signal
  if (err == 0 && ::rename(fresh.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(fresh.c_str());
  release_result(slot);
  if (err != 0) fault(Fault::Create, err);
  sync_folder_of(path_);
}

BufferedFile::BufferedFile(std::string path, How how, FaultHandler on_fault, bool staged,
                           std::string through)
    : path_(std::move(path)), on_fault_(std::move(on_fault)), staged_(staged && is_output(how)) {
  // A named pipe or a socket (at the name, or where a link there leads)
  // is neither read nor written: its open, and then every read or write,
  // could wait for ever.
  if (pipe_or_socket(path_)) fault(Fault::NotAFile, 0);
  // Only a regular file is replaced by a new one: a device or the like at
  // the name is written as it stands.
  struct stat there {};
  if (staged_ && ::stat(path_.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) staged_ = false;
  target_ = staged_ && !through.empty() ? std::move(through) : path_;
  if (staged_) {
    open_staged(how);
    return;
  }
  // A file the phase only reads is opened for reading alone: one on a disk
  // mounted read-only, or that the user may not write, reads all the same,
  // and no reader can write it by a slip.
  int flags = how == How::Existing ? O_RDONLY : O_RDWR | O_CLOEXEC;
  Fault f = Fault::Open;
  switch (how) {
    case How::Existing: break;
    case How::Update: break;
    case How::OpenOrCreate: flags |= O_CREAT; break;
    case How::Replace: flags |= O_CREAT | O_TRUNC; f = Fault::Create; break;
    case How::CreateNew: flags |= O_CREAT | O_EXCL; f = Fault::Create; break;
  }
  // What the file held before the phase, for a signal to put back
  // (staged_files.h): one cut to nothing is moved aside, one written where
  // it stands is copied at the first write.
  struct stat before {};
  bool moved = false;
  if (is_output(how)) {
    own_the_name(how == How::OpenOrCreate || how == How::Update);
    flags |= O_NOFOLLOW;
    const bool there = ::lstat(path_.c_str(), &before) == 0;
    if (!there) {
      note_change(path_, KeepBy::Copy);  // made here
    } else if (how == How::Replace) {
      note_change(path_, KeepBy::Move);
      struct stat now {};
      moved = S_ISREG(before.st_mode) && ::lstat(path_.c_str(), &now) != 0;
    } else if (how != How::CreateNew) {
      keep_at_write_ = true;
    }
  }
  bool pipe = false;
  fd_ = open_without_waiting(path_, flags & ~O_CLOEXEC, pipe);
  if (pipe) fault(Fault::NotAFile, 0);
  if (fd_ < 0) fault(errno == EEXIST ? Fault::Exists : f, errno);
  // A file made anew in place of one moved aside takes its mode.
  if (moved) (void)::fchmod(fd_, before.st_mode & 07777);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fault(Fault::Open, errno);
  if (S_ISDIR(st.st_mode)) fault(Fault::Open, EISDIR);
  id_ = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  size_ = st.st_size;
}

void BufferedFile::open_staged(How how) {
  // A link at the name that is not written through is first replaced by a
  // file of its own, as for any output: what it reaches is not written.
  if (how != How::CreateNew && target_ == path_) {
    own_the_name(how == How::OpenOrCreate || how == How::Update);
  }
  struct stat st {};
  const bool there = ::stat(path_.c_str(), &st) == 0;
  struct stat ls {};
  if (how == How::CreateNew && (there || ::lstat(path_.c_str(), &ls) == 0)) fault(Fault::Exists, EEXIST);
  if (!there && how == How::Update) fault(Fault::Open, ENOENT);
  // A file the user may not write stays as it is, as it would if it were
  // written in place.
  if (there && ::access(path_.c_str(), W_OK) != 0) fault(Fault::Open, errno);
  // Nor is one written through a link whose target's folder takes no new
  // file: that is told now, not at the first write.
  if (target_ != path_) {
    const std::string folder = std::filesystem::path(target_).parent_path().string();
    if (::access(folder.c_str(), W_OK | X_OK) != 0) fault(Fault::Open, errno);
  }
  // The new file goes beside the file it replaces (the link's target: in
  // its folder the rename is atomic, whatever disk the link is on).
  remove_stale_parts(target_);
  slot_ = register_result(path_);
  if (there) {
    mode_ = st.st_mode & 07777;
    keep_mode_ = true;
  }
  if (there && (how == How::OpenOrCreate || how == How::Update)) {
    bool pipe = false;
    fd_ = open_without_waiting(path_, O_RDONLY, pipe);
    if (pipe) fault(Fault::NotAFile, 0);
    if (fd_ < 0) fault(Fault::Open, errno);
    size_ = st.st_size;
    id_ = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    return;
  }
  if (const int err = make_part(0)) fault(Fault::Create, err);
}

int BufferedFile::make_part(std::int64_t keep) noexcept {
  std::string part;
  int out = -1;
  // The name is registered before the file is made, so that a signal that
  // comes between removes it; a name that is taken (a file left by another
  // process of the same id) is passed over for the next.
  for (int tries = 0; out < 0 && tries < 1000; ++tries) {
    try {
      part = part_name(target_);
    } catch (...) {
      return ENOMEM;
    }
    set_result_part(slot_, part, false);
    out = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, keep_mode_ ? mode_ : 0666);
    if (out >= 0) set_result_part(slot_, part);
    if (out < 0) {
      const int err = errno;
      set_result_part(slot_, {});
      if (err != EEXIST) return err;
    }
  }
  if (out < 0) return EEXIST;
  int err = 0;
  // The earlier file's mode, where the file system keeps modes: one that
  // does not (a FAT disk: EPERM, ENOSYS or ENOTSUP) takes the file all the
  // same, with the mode it gives every file.
  if (keep_mode_) (void)::fchmod(out, mode_);
  std::vector<char> buf;
  for (std::int64_t at = 0; err == 0 && at < keep;) {
    if (buf.empty()) buf.resize(kBufSize);
    const ssize_t got = ::pread(fd_, buf.data(), static_cast<std::size_t>(std::min<std::int64_t>(
                                                     keep - at, static_cast<std::int64_t>(buf.size()))),
                                at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      err = got < 0 ? errno : EIO;
      break;
    }
    for (ssize_t done = 0; done < got && err == 0;) {
      const ssize_t put = ::pwrite(out, buf.data() + done, static_cast<std::size_t>(got - done),
                                   at + done);
      if (put < 0 && errno != EINTR) err = errno;
      if (put > 0) done += put;
    }
    at += got;
  }
  struct stat st {};
  if (err == 0 && ::fstat(out, &st) != 0) err = errno;
  if (err != 0) {
    ::close(out);
    ::unlink(part.c_str());
    set_result_part(slot_, {});
    return err;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = out;
  part_ = std::move(part);
  if (id_ == FileId{}) {
    id_ = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  }
  size_ = keep;
  rlen_ = 0;
  return 0;
}

void BufferedFile::put_in_place() {
  if (part_.empty()) {
    release_result(slot_);  // never written: the file at the name stays
    slot_ = -1;
    return;
  }
  note_change(target_, KeepBy::Link);
  if (::rename(part_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    discard();
    fault(Fault::Write, err);
  }
  part_.clear();
  release_result(slot_);
  slot_ = -1;
  note_put_in_place(path_);
  sync_folder_of(target_);
}

void BufferedFile::put_in_place_now() {
  if (!staged_ || fd_ < 0 || part_.empty()) return;
  flush();
  if (::fdatasync(fd_) != 0) fault(Fault::Write, errno);
  note_change(target_, KeepBy::Link);
  if (::rename(part_.c_str(), target_.c_str()) != 0) fault(Fault::Write, errno);
  part_.clear();
  set_result_handed_over(slot_);
  sync_folder_of(target_);
  writing_ = false;  // the next write starts a new file
}

void BufferedFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  wbuf_.clear();
  if (!staged_) return;
  if (!part_.empty()) ::unlink(part_.c_str());
  part_.clear();
  if (slot_ >= 0) release_result(slot_);
  slot_ = -1;
}

BufferedFile::~BufferedFile() {
  if (staged_) {
    discard();
    return;
  }
  if (fd_ < 0) return;
  if (!wbuf_.empty()) {
    (void)::pwrite(fd_, wbuf_.data(), wbuf_.size(), wbeg_);
  }
  ::close(fd_);
}

void BufferedFile::fault(Fault f, int err) {
  if (on_fault_) on_fault_(f, err);
  throw FileFault(f, path_, err);
}

bool BufferedFile::fill() {
  if (writing_) {
    flush();
    writing_ = false;
  }
  rbeg_ = pos_;
  rlen_ = 0;
  if (!rbuf_) rbuf_.reset(new char[kBufSize]);
  for (;;) {
    ssize_t got = ::pread(fd_, rbuf_.get(), kBufSize, pos_);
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
    if (writing_ || pos_ < rbeg_ || pos_ >= rbeg_ + static_cast<std::int64_t>(rlen_)) {
      if (!fill()) break;
    }
    std::size_t off = static_cast<std::size_t>(pos_ - rbeg_);
    std::size_t take = std::min(n - done, rlen_ - off);
    std::memcpy(out + done, rbuf_.get() + off, take);
    done += take;
    pos_ += static_cast<std::int64_t>(take);
  }
  return done;
}

bool BufferedFile::read_line(std::string& out, bool* too_long) {
  bool any = false;
  const std::size_t start = out.size();
  for (;;) {
    if (out.size() - start > kMaxRecordBytes) {
      if (too_long != nullptr) *too_long = true;
      return true;
    }
    if (writing_ || pos_ < rbeg_ || pos_ >= rbeg_ + static_cast<std::int64_t>(rlen_)) {
      if (!fill()) return any;
    }
    std::size_t off = static_cast<std::size_t>(pos_ - rbeg_);
    const char* p = rbuf_.get() + off;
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

int BufferedFile::start_writing() noexcept {
  if (writing_) return 0;
  if (keep_at_write_) {
    keep_at_write_ = false;
    note_change(path_, KeepBy::Copy);
  }
  if (staged_ && part_.empty()) {
    if (const int err = make_part(pos_)) return err;
  }
  if (!staged_ && (::fcntl(fd_, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    // A file the run read and now writes on the same unit (an input it is
    // told to replace) is opened to write at its first write, as the same
    // file.
    bool pipe = false;
    const int fd = open_without_waiting(path_, O_RDWR, pipe);
    if (fd < 0) return pipe ? EINVAL : errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        FileId{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)} !=
            id_) {
      ::close(fd);
      return ESTALE;
    }
    ::close(fd_);
    fd_ = fd;
  }
  // Sequential rule: a write makes this record the file's last.
  if (pos_ < size_) {
    if (::ftruncate(fd_, pos_) != 0) return errno;
    size_ = pos_;
  }
  writing_ = true;
  wbeg_ = pos_;
  rlen_ = 0;
  return 0;
}

void BufferedFile::write(const void* src, std::size_t n) {
  if (n >= kBufSize) {
    // A piece as large as the buffer goes to the file as it is, after what
    // the buffer holds.
    if (const int err = write_piece(src, n)) fault(Fault::Write, err);
    return;
  }
  if (const int err = start_writing()) fault(Fault::Write, err);
  wbuf_.append(static_cast<const char*>(src), n);
  pos_ += static_cast<std::int64_t>(n);
  size_ = std::max(size_, pos_);
  if (wbuf_.size() >= kBufSize) flush();
}

int BufferedFile::write_piece(const void* src, std::size_t n) noexcept {
  int err = start_writing();
  if (err == 0) err = put_at(wbuf_.data(), wbuf_.size(), wbeg_);
  if (err == 0) wbeg_ += static_cast<std::int64_t>(wbuf_.size());
  wbuf_.clear();
  if (err == 0) err = put_at(static_cast<const char*>(src), n, wbeg_);
  if (err != 0) return err;
  wbeg_ += static_cast<std::int64_t>(n);
  pos_ += static_cast<std::int64_t>(n);
  size_ = std::max(size_, pos_);
  return 0;
}

int BufferedFile::put_at(const char* src, std::size_t n, std::int64_t at) noexcept {
  if (sum_ && at != sum_end_ && n > 0) sum_.reset();  // a write elsewhere
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(fd_, src + done, n - done, at + static_cast<std::int64_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(put);
  }
  if (sum_) {
    sum_->add(src, n);
    sum_end_ += static_cast<std::int64_t>(n);
  }
  return 0;
}

void BufferedFile::flush() {
  if (const int err = put_at(wbuf_.data(), wbuf_.size(), wbeg_)) {
    wbuf_.clear();
    fault(Fault::Write, err);
  }
  wbeg_ += static_cast<std::int64_t>(wbuf_.size());
  wbuf_.clear();
}

void BufferedFile::sum_from_start() {
  if (writing_) flush();
  sum_.reset();
  if (pos_ == 0) sum_.emplace();
  sum_end_ = 0;
}

std::optional<std::int32_t> BufferedFile::written_sum() {
  if (writing_) flush();
  if (!sum_ || sum_end_ != size_) return std::nullopt;
  return sum_->value();
}

void BufferedFile::seek(std::int64_t pos) {
  if (writing_) flush();
  writing_ = false;
  pos_ = std::clamp<std::int64_t>(pos, 0, size_);
}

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
  if (fd_ < 0) return;
  if (!remove) flush();
  wbuf_.clear();
  if (staged_ && !remove) {
    // The new file's bytes reach the disk before its name replaces the old.
    if (!part_.empty() && ::fdatasync(fd_) != 0) {
      const int err = errno;
      discard();
      fault(Fault::Write, err);
    }
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && !remove) {
    const int err = errno;
    discard();
    fault(Fault::Write, err);
  }
  if (staged_ && !remove) put_in_place();
  if (staged_ && remove) {
    if (!part_.empty()) ::unlink(part_.c_str());
    part_.clear();
    release_result(slot_);
    slot_ = -1;
  }
  if (remove) note_change(path_, KeepBy::Link);
  if (remove && ::unlink(path_.c_str()) != 0 && errno != ENOENT) fault(Fault::Delete, errno);
}

}  // namespace kvq::common
