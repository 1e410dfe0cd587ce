// Unformatted sequential record files: the interface file, the master and
// calibration data files and the scratch files.
//
// On disk each record is its byte length as a 4-byte little-endian integer,
// the record's bytes, and the same length again.  Items are stored in place
// without padding: 4-byte integers, 4-byte IEEE floats, 8-byte doubles,
// logicals as 4-byte integers (true -1, false 0; any non-zero reads as true)
// and text fields at their fixed length.  A reader takes the leading items of
// a record; the rest of the record is passed over.
//
// A sealed file (the interface and scratch files that carry a run from one
// phase to the next) ends each record's bytes with four more: a sum over
// the record's place in the file and its bytes (file_sum.h).  Its reader
// checks the sum and hands on the record without it; a record whose bytes
// or place changed since they were written reads as damaged, and
// damaged_record() says which.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/files/buffered_file.h"

namespace kvq::common {

static_assert(std::endian::native == std::endian::little,
              "record files are written in the machine's byte order");

// The bytes of one record being written.
class RecordOut {
 public:
  RecordOut& i4(std::int32_t v) { return raw(&v, 4); }
  RecordOut& r4(float v) { return raw(&v, 4); }
  RecordOut& r8(double v) { return raw(&v, 8); }
  RecordOut& logical(bool v) { return i4(v ? -1 : 0); }
  // A text field of `len` characters: blank-padded or cut to fit.
  RecordOut& chars(std::string_view s, std::size_t len);
  RecordOut& i4s(std::span<const std::int32_t> v) { return raw(v.data(), v.size_bytes()); }
  RecordOut& r4s(std::span<const float> v) { return raw(v.data(), v.size_bytes()); }
  RecordOut& r8s(std::span<const double> v) { return raw(v.data(), v.size_bytes()); }
  // Logicals held as 4-byte integers (workspace view LW): written as -1/0.
  RecordOut& logicals(std::span<const std::int32_t> v);
  RecordOut& raw(const void* p, std::size_t n) {
    if (n == 0) return *this;
    bytes_.append(static_cast<const char*>(p), n);
    return *this;
  }
  void clear() { bytes_.clear(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The bytes of the record last read, taken item by item from its start.
// Taking more than the record holds marks it short: the item is left as it
// was and ok() turns false.
class RecordIn {
 public:
  RecordIn& i4(std::int32_t& v) { return raw(&v, 4); }
  RecordIn& r4(float& v) { return raw(&v, 4); }
  RecordIn& r8(double& v) { return raw(&v, 8); }
  RecordIn& logical(bool& v);
  RecordIn& chars(char* dst, std::size_t len) { return raw(dst, len); }
  RecordIn& chars(std::string& dst, std::size_t len);
  RecordIn& i4s(std::span<std::int32_t> v) { return raw(v.data(), v.size_bytes()); }
  RecordIn& r4s(std::span<float> v) { return raw(v.data(), v.size_bytes()); }
  RecordIn& r8s(std::span<double> v) { return raw(v.data(), v.size_bytes()); }
  // Logicals into 4-byte integers: any non-zero becomes -1.
  RecordIn& logicals(std::span<std::int32_t> v);
  RecordIn& raw(void* p, std::size_t n) {
    if (n > bytes_.size() - at_) {
      short_ = true;
      return *this;
    }
    if (n == 0) return *this;  // an empty table may have no storage at all
    std::memcpy(p, bytes_.data() + at_, n);
    at_ += n;
    return *this;
  }
  // How many entries of `each` bytes a table of `n` entries read from here
  // gets: n (0 when negative) when the rest of the record holds them, else
  // 0 with the record marked short, so that a damaged count never sizes a
  // table beyond what the file holds.
  std::size_t entries(std::int64_t n, std::size_t each) {
    if (n <= 0) return 0;
    if (static_cast<std::uint64_t>(n) > left() / each) {
      short_ = true;
      return 0;
    }
    return static_cast<std::size_t>(n);
  }
  bool ok() const { return !short_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t left() const { return bytes_.size() - at_; }
  // The record's bytes, all of them.
  const char* data() const { return bytes_.data(); }

 private:
  friend class RecordFile;
  std::string bytes_;
  std::size_t at_ = 0;
  bool short_ = false;
};

enum class RecStatus {
  Ok,
  End,      // the end of the file, at a record boundary
  Damaged,  // a frame cut short or not matching, or a sealed record whose sum
            // does not match: a truncated, changed or foreign file
};

enum class Seal { None, Records };

class RecordFile {
 public:
  RecordFile(std::string path, How how, FaultHandler on_fault = {}, bool staged = false,
             std::string through = {})
      : file_(std::move(path), how, std::move(on_fault), staged, std::move(through)) {}

  const std::string& path() const { return file_.path(); }

  // Seal::Records: each record carries its sum (see above).  Set before the
  // first record is read or written.
  void set_seal(Seal seal) { seal_ = seal; }
  bool sealed() const { return seal_ == Seal::Records; }
  // The records before the position, counted from the start of the file.
  std::int64_t position() const { return record_; }
  // The number, from 1, of the record last found damaged (the one at the
  // position after a Damaged read or skip).
  std::int64_t damaged_record() const { return record_ + 1; }

  void write(const RecordOut& rec);
  // Reads the whole next record into `rec` and starts its item cursor.
  // On Damaged the position stays at the start of the bad record.
  RecStatus read(RecordIn& rec);
  RecStatus skip();
  // Back over the record before the position; false at the start or when the
  // frame there does not match.
  bool backspace();
  void rewind() {
    file_.seek(0);
    record_ = 0;
  }
  void flush() { file_.flush(); }
  void close(bool remove = false) { file_.close(remove); }
  BufferedFile& file() { return file_; }

 private:
  // Reads and checks the leading length; End/Damaged/Ok.
  RecStatus head(std::int64_t start, std::uint32_t& len);
  // The sum a sealed record `k` (from 0) with `bytes` carries.
  static std::int32_t record_sum(std::int64_t k, const char* bytes, std::size_t n);

  BufferedFile file_;
  Seal seal_ = Seal::None;
  std::int64_t record_ = 0;
};

}  // namespace kvq::common
