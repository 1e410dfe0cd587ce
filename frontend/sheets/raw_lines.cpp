/*
 * Keeps a text as one byte string plus a list of line references, and moves it between disk and
 * the data editors. Reading collects bytes, builds a stamp of what was read, passes the text to
 * take_text or assign, and stores the stamp last, because both of those start with clear(), which
 * empties it. Edits touch the references and the separately held strings and leave base_ as it was
 * loaded. Writing joins the lines again and sends them with the stamp, so that the writer can
 * compare the file with what was read.
 */
#include "sheets/raw_lines.h"
#include "platform/path_text.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/file_services.h"
#include "sheets/doc_commands.h"

namespace kvq::sheets {

// The view points into base_ or own_, so it must not be kept across a call that changes the lines.
// An owned line takes its length from its string; the length in its Ref stays 0.
std::string_view RawLines::at(int i) const {
  if (i < 0 || i >= size()) return {};
  const Ref& r = refs_[static_cast<std::size_t>(i)];
  if (r.owned) return own_[r.offset];
  return std::string_view(base_).substr(r.offset, r.length);
}

void RawLines::clear() {
  base_.clear();
  base_.shrink_to_fit();
  refs_.clear();
  refs_.shrink_to_fit();
  own_.clear();
  free_.clear();
  stamp_ = {};
}

// Slots released by remove() are used again before own_ grows. The index returned goes into
// Ref::offset, so strings in own_ must never be moved to another place.
std::uint32_t RawLines::own_slot(std::string text) {
  if (!free_.empty()) {
    const std::uint32_t slot = free_.back();
    free_.pop_back();
    own_[slot] = std::move(text);
    return slot;
  }
  own_.push_back(std::move(text));
  return static_cast<std::uint32_t>(own_.size() - 1);
}

// The texts are joined without line ends and only the references separate them: "ab", "", "c"
// gives base_ "abc" with offset and length (0,2), (2,0), (2,1).
void RawLines::assign(const std::vector<std::string>& lines) {
  clear();
  std::size_t total = 0;
  for (const auto& l : lines) total += l.size();
  base_.reserve(total);
  refs_.reserve(lines.size());
  for (const auto& l : lines) {
    refs_.push_back(Ref{base_.size(), static_cast<std::uint32_t>(l.size()), false});
    base_ += l;
  }
}

std::vector<std::string> RawLines::to_vector() const {
  std::vector<std::string> out;
  out.reserve(refs_.size());
  for (int i = 0; i < size(); ++i) out.emplace_back(at(i));
  return out;
}

void RawLines::set(int i, std::string text) {
  if (i < 0 || i >= size()) return;
  Ref& r = refs_[static_cast<std::size_t>(i)];
  if (r.owned) {
    own_[r.offset] = std::move(text);
    return;
  }
  r = Ref{own_slot(std::move(text)), 0, true};
}

void RawLines::insert_empty(int i, int n) {
  if (n <= 0) return;
  i = std::clamp(i, 0, size());
  // An empty line needs no bytes: a view of length 0.
  refs_.insert(refs_.begin() + i, static_cast<std::size_t>(n), Ref{0, 0, false});
}

void RawLines::remove(int i, int n) {
  if (i < 0 || i >= size() || n <= 0) return;
  const int end = std::min(size(), i + n);
  for (int k = i; k < end; ++k) {
    const Ref& r = refs_[static_cast<std::size_t>(k)];
    if (r.owned) {
      own_[r.offset].clear();
      own_[r.offset].shrink_to_fit();
      free_.push_back(static_cast<std::uint32_t>(r.offset));
    }
  }
  refs_.erase(refs_.begin() + i, refs_.begin() + end);
}

void RawLines::take_text(std::string bytes) {
  clear();
  if (const auto z = bytes.find('\x1a'); z != std::string::npos) bytes.resize(z);
  base_ = std::move(bytes);
  // Taken after the move, because moving a string may put its bytes at another address.
  const char* data = base_.data();
  const std::size_t n = base_.size();
  std::size_t start = 0;
  // For "a\r\nb" the first LF is at 2, the CR before it is dropped and the line is (0,1); the next
  // starts at 3 and runs to the end as (3,1). A text that ends in LF gets no extra empty line,
  // since start then equals n.
  while (start < n) {
    const void* hit = std::memchr(data + start, '\n', n - start);
    const std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : n;
    std::size_t len = end - start;
    if (len > 0 && data[start + len - 1] == '\r') --len;
    refs_.push_back(Ref{start, static_cast<std::uint32_t>(len), false});
    start = end + 1;
  }
}

namespace {

std::filesystem::path fs_path(const QString& path) {
  return std::filesystem::path(platform::PathBytes(path).toStdString());
}

}  // namespace

bool RawLines::read_file(QWidget* owner, const QString& path) {
  return read_file_part(owner, path, 0, -1);
}

namespace {

// Where a Ctrl-Z ends the text early: npos when there is none, or when only
// Ctrl-Z's follow it (the end mark of a DOS file).
std::size_t early_end(std::string_view bytes) {
  const std::size_t z = bytes.find('\x1a');
  if (z == std::string_view::npos || bytes.find_first_not_of('\x1a', z) == std::string_view::npos)
    return std::string_view::npos;
  return z;
}

std::string ctrl_z_at(std::string_view bytes, std::size_t z) {
  const auto lines = std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(z), '\n');
  return "a Ctrl-Z (byte 0x1A) at byte " + std::to_string(z + 1) + ", in line " +
         std::to_string(lines + 1);
}

// The stamp of the bytes read from `path`; `whole` when the reading got to
// the end of the file; a Ctrl-Z with more after it ends what was read.
common::FileStamp stamp_of(const QString& path, std::string_view bytes, bool whole,
                           std::string stop) {
  const std::string name = platform::PathBytes(path).toStdString();
  if (const std::size_t z = early_end(bytes); z != std::string_view::npos)
    return common::StampOfRead(name, bytes.substr(0, z), false, ctrl_z_at(bytes, z));
  return common::StampOfRead(name, bytes, whole, std::move(stop));
}

}  // namespace

bool RawLines::read_file_part(QWidget* owner, const QString& path, int skip, int limit) {
  QFile file;
  if (path.isEmpty()) return false;
  if (!platform::OpenToRead(owner, file, path)) return false;
  std::string bytes;
  if (limit < 0) {
    const qint64 size = file.size();
    bytes.resize(static_cast<std::size_t>(std::max<qint64>(size, 0)));
    qint64 got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the size taken at the
    // start is reached.
    while (got < size) {
      const qint64 n = file.read(bytes.data() + got, size - got);
      if (n <= 0) break;  // a read error ends the reading; what was read stays
      got += n;
    }
    bytes.resize(static_cast<std::size_t>(got));
    // The stamp needs the bytes as read, so it is made before take_text receives them and cuts
    // them at a Ctrl-Z.
    common::FileStamp stamp = stamp_of(path, bytes, got == size && file.atEnd(), "a read error");
    take_text(std::move(bytes));
    stamp_ = std::move(stamp);
    return true;
  }
  // Only the lines wanted: read line by line.
  clear();
  std::vector<std::string> lines;
  int line_no = 0;
  bool ended = false;
  while (static_cast<int>(lines.size()) < limit) {
    QByteArray line = file.readLine();
    if (line.isEmpty()) break;
    // The bytes are kept with their line ends, and for skipped lines too, because the stamp covers
    // what was read and not just the lines delivered.
    bytes.append(line.constData(), static_cast<std::size_t>(line.size()));
    const int z = line.indexOf('\x1a');
    if (z >= 0) line.truncate(z);
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    if (line_no++ >= skip) lines.push_back(line.toStdString());
    if (z >= 0) {
      ended = true;
      break;
    }
  }
  // The rest is fetched so that stamp_of can tell a closing end mark from a Ctrl-Z with more text
  // behind it.
  if (ended) bytes += file.readAll().toStdString();  // only Ctrl-Z's may follow
  const bool at_end = file.atEnd() && file.error() == QFileDevice::NoError;
  common::FileStamp stamp =
      stamp_of(path, bytes, at_end && skip == 0,
               skip > 0 ? "line " + std::to_string(skip + 1) + " (the lines before it were passed over)"
                        : "line " + std::to_string(line_no));
  assign(lines);
  stamp_ = std::move(stamp);
  return true;
}

namespace {

// The line end an existing file uses: its first one (CR LF for a file that
// has none or is new).
const char* line_end_of(const QString& path) {
  QFile file;
  if (int err = 0; !platform::OpenToRead(file, path, err)) return "\r\n";
  // prev outlives the chunk, so a CR that ends one chunk and an LF that starts the next are still
  // seen as CR LF.
  char prev = 0;
  char chunk[4096];
  for (;;) {
    const qint64 n = file.read(chunk, sizeof chunk);
    if (n <= 0) return "\r\n";
    for (qint64 i = 0; i < n; ++i) {
      if (chunk[i] == '\n') return prev == '\r' ? "\r\n" : "\n";
      prev = chunk[i];
    }
  }
}

}  // namespace

bool RawLines::write_file(QWidget* owner, const QString& path, const std::string& what,
                          const std::string& writer, bool replace) {
  // Looked up before the write, while the old file is still there to be asked.
  const char* eol = line_end_of(path);
  std::string bytes;
  std::size_t total = 0;
  // Two bytes are the longest line end, so the reserve covers the text with either kind.
  for (int i = 0; i < size(); ++i) total += at(i).size() + 2;
  bytes.reserve(total);
  for (int i = 0; i < size(); ++i) {
    bytes += at(i);
    bytes += eol;
  }
  common::WriteRequest request = request_for(path, what, writer, replace);
  request.bytes = bytes;
  // The new stamp arrives in a local variable: the request may point at stamp_, which has to stay
  // unchanged until the writer is done and keeps its old value when the write fails.
  common::FileStamp written;
  if (!platform::WriteUserFile(owner, std::move(request), &written)) return false;
  stamp_ = std::move(written);
  return true;
}

common::WriteRequest RawLines::request_for(const QString& path, const std::string& what,
                                           const std::string& writer, bool replace) const {
  common::WriteRequest request;
  request.path = fs_path(path).string();
  request.what = what;
  request.owner = writer;
  // The request borrows stamp_ and does not copy it, so it must not outlive this object. A stamp
  // without a path means the lines came from no known file, and null says so.
  request.read = stamp_.path.empty() ? nullptr : &stamp_;
  request.replace = replace;
  return request;
}

bool RawLines::may_write(QWidget* owner, const QString& path, const std::string& what,
                         const std::string& writer, bool replace) const {
  return platform::UserFileWritable(owner, request_for(path, what, writer, replace));
}

bool SameFile(const CommandFile& file, const QString& a, const QString& b) {
  if (a.trimmed().isEmpty() || b.trimmed().isEmpty()) return false;
  const QString pa = file.Resolve(a), pb = file.Resolve(b);
  // Two existing files are compared by the platform. When one is missing, the absolute paths are
  // compared as text, so different spellings of one place then count as different.
  if (platform::PathExists(pa) && platform::PathExists(pb))
    return platform::IsSamePath(fs_path(pa), fs_path(pb));
  return QFileInfo(pa).absoluteFilePath() == QFileInfo(pb).absoluteFilePath();
}

}  // namespace kvq::sheets
