/*
 * Writes and reads binary records framed by their length, four bytes before and four after, with a
 * sum behind the data when the file is sealed. RecordOut gathers the bytes that write frames; read
 * checks a whole record before its fields are taken from RecordIn. record_ goes into each sum, so
 * write, read, skip and backspace move it together with the file position. When read or skip finds
 * damage, the file goes back to the record's start and record_ stays.
 */
#include "common/files/record_file.h"

#include <limits>

#include "common/files/file_sum.h"

namespace kvq::common {

RecordOut& RecordOut::chars(std::string_view s, std::size_t len) {
  std::size_t k = std::min(s.size(), len);
  bytes_.append(s.data(), k);
  bytes_.append(len - k, ' ');
  return *this;
}

RecordOut& RecordOut::logicals(std::span<const std::int32_t> v) {
  for (std::int32_t x : v) logical(x != 0);
  return *this;
}

RecordIn& RecordIn::logical(bool& v) {
  std::int32_t x = 0;
  raw(&x, 4);
  if (ok()) v = x != 0;
  return *this;
}

// A field longer than what is left sets short_ and leaves both dst and the read position as they
// were.
RecordIn& RecordIn::chars(std::string& dst, std::size_t len) {
  if (len > left()) {
    short_ = true;
    return *this;
  }
  dst.assign(bytes_.data() + at_, len);
  at_ += len;
  return *this;
}

RecordIn& RecordIn::logicals(std::span<std::int32_t> v) {
  raw(v.data(), v.size_bytes());
  if (ok()) {
    for (std::int32_t& x : v) x = x != 0 ? -1 : 0;
  }
  return *this;
}

// The record's number is summed ahead of its bytes, so the sum depends on where the record stands
// as well as on what it holds.
std::int32_t RecordFile::record_sum(std::int64_t k, const char* bytes, std::size_t n) {
  FileSum sum;
  sum.add(reinterpret_cast<const char*>(&k), sizeof k);
  sum.add(bytes, n);
  return sum.value();
}

void RecordFile::write(const RecordOut& rec) {
  const std::string& b = rec.bytes();
  const std::size_t extra = sealed() ? 4 : 0;
  // The 8 bytes are the two length words: data, sum and frame together must fit a signed 32-bit
  // count.
  if (b.size() + extra > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - 8) {
    file_.fault(Fault::Write, EFBIG);
  }
  std::uint32_t len = static_cast<std::uint32_t>(b.size() + extra);
  file_.write(&len, 4);
  file_.write(b.data(), b.size());
  if (sealed()) {
    const std::int32_t sum = record_sum(record_, b.data(), b.size());
    file_.write(&sum, 4);
  }
  file_.write(&len, 4);
  ++record_;
}

RecStatus RecordFile::head(std::int64_t start, std::uint32_t& len) {
  // No byte at all is the regular end of the file; one to three bytes are a record cut short.
  std::size_t got = file_.read(&len, 4);
  if (got == 0) return RecStatus::End;
  // The length is held against the rest of the file before read allocates for it: a length of 100
  // needs 108 bytes from start.
  if (got < 4 || len > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      static_cast<std::int64_t>(len) + 8 > file_.size() - start) {
    file_.seek(start);
    return RecStatus::Damaged;
  }
  return RecStatus::Ok;
}

RecStatus RecordFile::read(RecordIn& rec) {
  rec.at_ = 0;
  rec.short_ = false;
  rec.bytes_.clear();
  const std::int64_t start = file_.tell();
  std::uint32_t len = 0;
  if (RecStatus st = head(start, len); st != RecStatus::Ok) return st;
  rec.bytes_.resize(len);
  std::uint32_t tail = 0;
  if (file_.read(rec.bytes_.data(), len) < len || file_.read(&tail, 4) < 4 || tail != len) {
    rec.bytes_.clear();
    file_.seek(start);
    return RecStatus::Damaged;
  }
  if (sealed()) {
    std::int32_t sum = 0;
    if (len < 4) {
      rec.bytes_.clear();
      file_.seek(start);
      return RecStatus::Damaged;
    }
    // The length counts the sum too: 100 bytes of data are framed as 104, and the sum is bytes 100
    // to 103.
    std::memcpy(&sum, rec.bytes_.data() + len - 4, 4);
    rec.bytes_.resize(len - 4);
    if (sum != record_sum(record_, rec.bytes_.data(), rec.bytes_.size())) {
      rec.bytes_.clear();
      file_.seek(start);
      return RecStatus::Damaged;
    }
  }
  ++record_;
  return RecStatus::Ok;
}

RecStatus RecordFile::skip() {
  if (sealed()) {
    // A record passed over is still checked: a later one must not be read
    // from a file damaged before it.
    RecordIn rec;
    return read(rec);
  }
  const std::int64_t start = file_.tell();
  std::uint32_t len = 0;
  if (RecStatus st = head(start, len); st != RecStatus::Ok) return st;
  std::uint32_t tail = 0;
  if (file_.read_at(start + 4 + len, &tail, 4) < 4 || tail != len) {
    file_.seek(start);
    return RecStatus::Damaged;
  }
  file_.seek(start + 8 + len);
  ++record_;
  return RecStatus::Ok;
}

bool RecordFile::backspace() {
  const std::int64_t end = file_.tell();
  std::uint32_t tail = 0, len = 0;
  if (end < 8 || file_.read_at(end - 4, &tail, 4) < 4) return false;
  // From position 208 a closing length of 100 puts the start at 208 - 8 - 100 = 100, where the
  // same length must stand.
  std::int64_t start = end - 8 - static_cast<std::int64_t>(tail);
  if (start < 0 || file_.read_at(start, &len, 4) < 4 || len != tail) return false;
  file_.seek(start);
  if (record_ > 0) --record_;
  return true;
}

}  // namespace kvq::common
