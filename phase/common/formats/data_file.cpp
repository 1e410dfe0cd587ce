/*
 * Stores examinees as pairs of framed records and reads them back, either one by one in sequence
 * or a block at a time by computed position. The header fixes an ExamineeShape, and its two record
 * lengths govern what follows: the writer tests each examinee it encodes against the shape, the
 * reader tests each record's length, and ExamineeBlock derives offsets from it. The header must
 * therefore be written or read before any examinee. In a compact file item_codes packs each tried
 * and right pair into a byte, and take_codes unpacks it once codes_sound has passed the bytes.
 */
#include "common/formats/data_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvq::common {

namespace {

constexpr std::int64_t kHeaderBytes = kDataTitleLength + 4 + 4;
// A compact file's header record: one more word, the layout.
constexpr std::int64_t kCompactHeaderBytes = kHeaderBytes + 4;
constexpr std::int32_t kCompactLayout = 1;
constexpr std::int64_t kSubtestBytes = kDataNameLength + 4;
// The largest record body a 4-byte frame holds (see RecordFile::write).
constexpr std::int64_t kMaxRecord = std::numeric_limits<std::int32_t>::max() - 8;

template <class T>
bool sized(const std::vector<T>& v, int n) {
  return v.size() == static_cast<std::size_t>(n);
}

// True when every one of the n bytes is a code.  Eight bytes at a time: a
// byte of 0x80 or more has its top bit, and one of 6 to 0x7f reaches it
// when 0x80 - 6 is added (which carries out of no byte below 0x80).
bool codes_sound(const char* p, std::size_t n) {
  // kUp is 0x80 - 6 in every byte, so a change in the number of codes needs a new kUp as well.
  static_assert(kCodeCount == 6);
  constexpr std::uint64_t kTops = 0x8080808080808080u, kUp = 0x7a7a7a7a7a7a7a7au;
  std::uint64_t bad = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    // A byte of 5 gives 0x7f and passes; 6 gives 0x80 and is caught. A byte of 0x86 or more
    // carries into its neighbour, but its own top bit has already condemned the word, so a false
    // mark there changes nothing.
    bad |= (x | (x + kUp)) & kTops;
  }
  unsigned char most = 0;
  for (; i < n; ++i) most = std::max(most, static_cast<unsigned char>(p[i]));
  return bad == 0 && most < kCodeCount;
}

// The pairs of n sound codes.
void take_codes(const char* p, std::size_t n, float* t, float* r) {
  // The code indexes six-entry tables without a check, so codes_sound must have accepted the bytes
  // first.
  for (std::size_t i = 0; i < n; ++i) item_values(static_cast<std::uint8_t>(p[i]), t[i], r[i]);
}

}  // namespace

// Without a branch on the values, four pairs at a time in vector lanes where
// the machine has them: every pair is coded, and a pair without a code only
// clears `sound`.  Compared as reals, -0 is 0 and a NaN equals nothing.
// Tried: 1 right, 2 wrong, 3 omitted; untried: 0, 4 right, 5 omitted.
bool item_codes(const float* t, const float* r, std::size_t n, char* out) {
  std::size_t i = 0;
  int sound = 1;
#if defined(__SSE2__)
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), minus = _mm_set1_ps(-1.0f);
  const __m128i two = _mm_set1_epi32(2), four = _mm_set1_epi32(4), five = _mm_set1_epi32(5);
  // Starts with every bit set, so that fewer than four pairs leave the verdict to the loop at the
  // end, and no pairs at all count as sound.
  __m128i all = _mm_set1_epi32(-1);
  for (; i + 4 <= n; i += 4) {
    const __m128 tv = _mm_loadu_ps(t + i), rv = _mm_loadu_ps(r + i);
    const __m128i t1 = _mm_castps_si128(_mm_cmpeq_ps(tv, one));
    const __m128i t0 = _mm_castps_si128(_mm_cmpeq_ps(tv, zero));
    const __m128i r1 = _mm_castps_si128(_mm_cmpeq_ps(rv, one));
    const __m128i r0 = _mm_castps_si128(_mm_cmpeq_ps(rv, zero));
    const __m128i rm = _mm_castps_si128(_mm_cmpeq_ps(rv, minus));
    all = _mm_and_si128(all, _mm_and_si128(_mm_or_si128(t1, t0), _mm_or_si128(_mm_or_si128(r1, r0), rm)));
    // The lanes are -1 where true: 2 - r1 + rm is 2 + r1 - rm.
    const __m128i tried = _mm_sub_epi32(_mm_add_epi32(two, r1), rm);
    const __m128i untried = _mm_or_si128(_mm_and_si128(r1, four), _mm_and_si128(rm, five));
    const __m128i code = _mm_or_si128(_mm_and_si128(t1, tried), _mm_andnot_si128(t1, untried));
    // Narrows four 32-bit codes to four bytes in the low lane. The saturation of the packs alters
    // nothing, since even a pair without a code yields a value from 0 to 5.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(code, code), code);
    const std::int32_t four_codes = _mm_cvtsi128_si32(bytes);
    std::memcpy(out + i, &four_codes, 4);
  }
  sound = _mm_movemask_ps(_mm_castsi128_ps(all)) == 0xf;
#endif
  for (; i < n; ++i) {
    const int t1 = t[i] == 1.0f, t0 = t[i] == 0.0f;
    const int r1 = r[i] == 1.0f, r0 = r[i] == 0.0f, rm = r[i] == -1.0f;
    sound &= (t1 | t0) & (r1 | r0 | rm);
    // Comparisons are 1 here, not -1 as in the lanes, so the signs are reversed: tried and omitted
    // is 2 + 1 = 3, untried and omitted is 5.
    out[i] = static_cast<char>(t1 * (2 - r1 + rm) + (1 - t1) * (4 * r1 + 5 * rm));
  }
  return sound != 0;
}

std::int64_t DataFileHeader::ntotal() const {
  std::int64_t n = 0;
  for (const DataSubtest& t : subtests) n += t.length;
  return n;
}

std::optional<ExamineeShape> shape_of(const DataFileHeader& h, bool ext_post) {
  const std::int64_t ntotal = h.ntotal();
  // The sum is tested in 64 bits before it is narrowed to int. A single negative length can hide
  // in a positive sum, so callers test the lengths themselves.
  if (h.nid < 0 || ntotal < 0 || ntotal > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  ExamineeShape s{h.nid, h.ntest(), static_cast<int>(ntotal), ext_post, h.compact};
  if (s.first_bytes() > kMaxRecord || s.second_bytes() > kMaxRecord) return std::nullopt;
  return s;
}

// The lone 4 is the case weight. With 2 identification cells and 3 subtests this is 8 + 4 + 48 =
// 60 bytes, or 72 with the posterior S.D.s.
std::int64_t ExamineeShape::first_bytes() const {
  const std::int64_t per_test = ext_post ? 5 : 4;  // group, value, [S.D.,] tried, right
  return 4 * static_cast<std::int64_t>(nid) + 4 + per_test * 4 * ntest;
}

std::int64_t ExamineeShape::second_bytes() const {
  return (compact ? 1 : 8) * static_cast<std::int64_t>(ntotal);
}


void Examinee::reset(const ExamineeShape& s) {
  id.assign(kDataIdCell * s.nid, ' ');
  group.assign(s.ntest, 1);
  weight = 1.0f;
  value.assign(s.ntest, 0.0f);
  post_sd.assign(s.ext_post ? s.ntest : 0, 0.0f);
  test_tried.assign(s.ntest, 0.0f);
  test_right.assign(s.ntest, 0.0f);
  tried.assign(s.ntotal, 0.0f);
  right.assign(s.ntotal, 0.0f);
}

// The compact flag plays no part: in memory the item values are reals whichever layout the file
// has.
bool Examinee::fits(const ExamineeShape& s) const {
  return id.size() == kDataIdCell * s.nid && sized(group, s.ntest) && sized(value, s.ntest) &&
         sized(post_sd, s.ext_post ? s.ntest : 0) && sized(test_tried, s.ntest) &&
         sized(test_right, s.ntest) && sized(tried, s.ntotal) && sized(right, s.ntotal);
}

// ---- writing -----------------------------------------------------------

void DataFileWriter::write_header(const DataFileHeader& h) {
  if (h.title.size() > kDataTitleLength) throw std::invalid_argument("data file title too long");
  if (h.nid < 0) throw std::invalid_argument("negative identification count");
  for (const DataSubtest& t : h.subtests) {
    if (t.name.size() > kDataNameLength) throw std::invalid_argument("subtest name too long");
    if (t.length < 0) throw std::invalid_argument("negative subtest length");
  }
  // The last of the checks, made before the first record goes out, so that a refused header leaves
  // the file untouched.
  const std::optional<ExamineeShape> shape = shape_of(h, ext_post_);
  if (!shape) throw std::invalid_argument("examinee records too long for a data file");

  rec_.clear();
  rec_.chars(h.title, kDataTitleLength).i4(h.ntest()).i4(h.nid);
  if (h.compact) rec_.i4(kCompactLayout);
  file_.write(rec_);
  for (const DataSubtest& t : h.subtests) {
    rec_.clear();
    rec_.chars(t.name, kDataNameLength).i4(t.length);
    file_.write(rec_);
  }
  shape_ = *shape;
  have_header_ = true;
}

void DataFileWriter::write_examinee(const Examinee& e) {
  if (!have_header_ || !e.fits(shape_))
    throw std::invalid_argument("examinee does not fit the data file's layout");
  // Coding comes before either record is written, so a pair without a code leaves no half examinee
  // behind. In the full layout codes_ is empty and item_codes accepts zero pairs.
  codes_.resize(shape_.compact ? e.tried.size() : 0);
  if (!item_codes(e.tried.data(), e.right.data(), codes_.size(), codes_.data()))
    throw std::invalid_argument("examinee does not fit the data file's layout");
  rec_.clear();
  rec_.raw(e.id.data(), e.id.size()).i4s(e.group).r4(e.weight).r4s(e.value);
  if (ext_post_) rec_.r4s(e.post_sd);
  rec_.r4s(e.test_tried).r4s(e.test_right);
  file_.write(rec_);
  rec_.clear();
  if (shape_.compact) {
    rec_.raw(codes_.data(), codes_.size());
  } else {
    rec_.r4s(e.tried).r4s(e.right);
  }
  file_.write(rec_);
  ++written_;
}

void DataFileWriter::frame_examinee(const Examinee& e, std::string& bytes) const {
  bytes.resize(static_cast<std::size_t>(ExamineeBlock::stride(shape_)));
  frame_examinee(e, bytes.data());
}

// Reads only the writer's flags and shape and changes none of its state, so several threads may
// frame examinees at once, each into its own buffer. The field order has to match write_examinee
// and the two readers.
void DataFileWriter::frame_examinee(const Examinee& e, char* bytes) const {
  if (!have_header_ || !e.fits(shape_))
    throw std::invalid_argument("examinee does not fit the data file's layout");
  const auto a = static_cast<std::uint32_t>(shape_.first_bytes());
  const auto b = static_cast<std::uint32_t>(shape_.second_bytes());
  char* p = bytes;
  auto put = [&p](const void* src, std::size_t n) {
    // An empty vector may give a null pointer, which memcpy must not be handed even for zero
    // bytes.
    if (n == 0) return;
    std::memcpy(p, src, n);
    p += n;
  };
  // These are byte counts, unlike the variables of the same names in ExamineeBlock, which count
  // elements.
  const std::size_t nt = e.group.size() * 4, ni = e.tried.size() * 4;
  // The codes go straight to their final place, past three frame words and the first body: with a
  // first record of 60 bytes, offset 72. On a throw the buffer may already be partly filled.
  if (shape_.compact && !item_codes(e.tried.data(), e.right.data(), e.tried.size(), p + 12 + a))
    throw std::invalid_argument("examinee does not fit the data file's layout");
  put(&a, 4);
  put(e.id.data(), e.id.size());
  put(e.group.data(), nt);
  put(&e.weight, 4);
  put(e.value.data(), nt);
  if (ext_post_) put(e.post_sd.data(), nt);
  put(e.test_tried.data(), nt);
  put(e.test_right.data(), nt);
  put(&a, 4);
  put(&b, 4);
  if (shape_.compact) {
    p += b;  // the codes, put above
  } else {
    put(e.tried.data(), ni);
    put(e.right.data(), ni);
  }
  put(&b, 4);
}

// The bytes already carry their frames, so they go to the underlying file and not through the
// record layer. Each call counts as one examinee, whatever its length.
void DataFileWriter::write_framed(std::string_view bytes) {
  file_.file().write(bytes.data(), bytes.size());
  ++written_;
}

// ---- reading -----------------------------------------------------------

std::string DataFileError::text() const {
  std::string s = "DATA FILE " + path + ", RECORD " + std::to_string(record);
  if (examinee > 0) s += " (EXAMINEE " + std::to_string(examinee) + ")";
  s += ": ";
  switch (kind) {
    case Kind::Damaged:
      return s + "DAMAGED RECORD";
    case Kind::WrongLength:
      return s + std::to_string(got) + " BYTES WHERE THIS RUN EXPECTS " + std::to_string(want);
    case Kind::Truncated:
      return s + "THE FILE ENDS HERE";
    case Kind::BadHeader:
      return s + "THE HEADER DOES NOT DESCRIBE A DATA FILE";
  }
  return s;
}

DataRead DataFileReader::fail(DataFileError::Kind kind, std::int64_t got, std::int64_t want) {
  // record_ counts the records already accepted, so the one that failed is the next. Faults found
  // in the contents of an accepted record go to fail_at with record_ itself.
  return fail_at(record_ + 1, kind, got, want);
}

DataRead DataFileReader::fail_at(std::int64_t record, DataFileError::Kind kind, std::int64_t got,
                                 std::int64_t want) {
  error_ = DataFileError{kind, file_.path(), record, 0, got, want};
  // read_header keeps the flag down while it works, so its errors name no examinee. Afterwards
  // examinees_ counts complete ones: a fault in either record of the third finds 2 and reports 3.
  if (have_header_) error_.examinee = examinees_ + 1;
  return DataRead::Error;
}

DataRead DataFileReader::next(DataRead at_end) {
  switch (file_.read(rec_)) {
    case RecStatus::Ok:
      return DataRead::Ok;
    case RecStatus::End:
      // The caller decides what an end means here: passing Error turns it into a Truncated report,
      // passing End lets it through as a normal finish.
      return at_end == DataRead::Error ? fail(DataFileError::Kind::Truncated) : at_end;
    case RecStatus::Damaged:
      break;
  }
  return fail(DataFileError::Kind::Damaged);
}

DataRead DataFileReader::next_of_length(std::int64_t want, DataRead at_end) {
  DataRead st = next(at_end);
  if (st != DataRead::Ok) return st;
  const auto got = static_cast<std::int64_t>(rec_.size());
  if (got != want) return fail(DataFileError::Kind::WrongLength, got, want);
  // Counted only once the length is right, so that fail above still gives this record's number.
  ++record_;
  return DataRead::Ok;
}

DataRead DataFileReader::read_header(DataFileHeader& h) {
  file_.rewind();
  record_ = 0;
  examinees_ = 0;
  // Dropped before anything is read, so after a failed header the examinee calls throw instead of
  // using the shape of an earlier one.
  have_header_ = false;
  h = DataFileHeader{};
  if (DataRead st = next(DataRead::End); st != DataRead::Ok) return st;
  const auto got = static_cast<std::int64_t>(rec_.size());
  if (got != kHeaderBytes && got != kCompactHeaderBytes) {
    // Both 168 and 172 bytes are accepted, but the message names only the full layout's 168.
    return fail(DataFileError::Kind::WrongLength, got, kHeaderBytes);
  }
  ++record_;
  // layout starts at the accepted value, so a header without the fourth word passes the same test
  // below.
  std::int32_t ntest = 0, layout = kCompactLayout;
  rec_.chars(h.title, kDataTitleLength).i4(ntest).i4(h.nid);
  if (got == kCompactHeaderBytes) rec_.i4(layout);
  h.compact = got == kCompactHeaderBytes;
  if (ntest < 0 || h.nid < 0 || layout != kCompactLayout) return fail_at(record_, DataFileError::Kind::BadHeader);
  for (std::int32_t t = 0; t < ntest; ++t) {
    if (DataRead st = next_of_length(kSubtestBytes, DataRead::Error); st != DataRead::Ok)
      return st;
    DataSubtest sub;
    rec_.chars(sub.name, kDataNameLength).i4(sub.length);
    if (sub.length < 0) return fail_at(record_, DataFileError::Kind::BadHeader);
    // The list grows as records arrive and is not sized from ntest, so a senseless count ends in a
    // length or truncation error before it can claim much memory.
    h.subtests.push_back(std::move(sub));
  }
  const std::optional<ExamineeShape> shape = shape_of(h, ext_post_);
  // The fault lies in the header taken as a whole, so it is reported against record 1.
  if (!shape) return fail_at(1, DataFileError::Kind::BadHeader);
  shape_ = *shape;
  have_header_ = true;
  // The file now stands at the first examinee, the origin for go_to_examinee and the start that
  // ExamineeBlock::read expects.
  first_examinee_at_ = file_.file().tell();
  header_records_ = record_;
  return DataRead::Ok;
}

void DataFileReader::go_to_examinee(std::int64_t k) {
  if (!have_header_) throw std::logic_error("data file examinee sought before its header");
  file_.file().seek(first_examinee_at_ + k * ExamineeBlock::stride(shape_));
  // Two records per examinee: with 4 header records and k = 5 this gives 14, and the next record
  // read is number 15.
  record_ = header_records_ + 2 * k;
  examinees_ = k;
}

std::int64_t DataFileReader::examinees_left() const {
  const std::int64_t each = ExamineeBlock::stride(shape_);
  const std::int64_t rest = file_.file().size() - file_.file().tell();
  // Rounds up, so a cut-off piece counts: 250 bytes left at 100 each give 3.
  return rest > 0 ? (rest + each - 1) / each : 0;
}

DataRead DataFileReader::skip_examinee() {
  if (!have_header_) throw std::logic_error("data file examinee read before its header");
  if (DataRead st = next_of_length(shape_.first_bytes(), DataRead::End); st != DataRead::Ok)
    return st;
  // An end is normal before the first record but an error here, between the two.
  if (DataRead st = next_of_length(shape_.second_bytes(), DataRead::Error); st != DataRead::Ok)
    return st;
  if (shape_.compact && !codes_sound(rec_.data(), rec_.size())) return fail_at(record_, DataFileError::Kind::Damaged);
  ++examinees_;
  return DataRead::Ok;
}

DataRead DataFileReader::read_examinee(Examinee& e) {
  if (!have_header_) throw std::logic_error("data file examinee read before its header");
  // Resized only when the shape differs, so a loop that passes the same Examinee reuses its
  // storage.
  if (!e.fits(shape_)) e.reset(shape_);
  if (DataRead st = next_of_length(shape_.first_bytes(), DataRead::End); st != DataRead::Ok)
    return st;
  // The first record must be emptied before the next call, which reads the second into the same
  // rec_.
  rec_.raw(e.id.data(), e.id.size()).i4s(e.group).r4(e.weight).r4s(e.value);
  if (ext_post_) rec_.r4s(e.post_sd);
  rec_.r4s(e.test_tried).r4s(e.test_right);
  if (DataRead st = next_of_length(shape_.second_bytes(), DataRead::Error); st != DataRead::Ok)
    return st;
  if (shape_.compact) {
    if (!codes_sound(rec_.data(), rec_.size())) return fail_at(record_, DataFileError::Kind::Damaged);
    take_codes(rec_.data(), rec_.size(), e.tried.data(), e.right.data());
  } else {
    rec_.r4s(e.tried).r4s(e.right);
  }
  ++examinees_;
  return DataRead::Ok;
}

// ---- reading blocks of examinees -----------------------------------------

bool ExamineeBlock::read(BufferedFile& file, std::int64_t start, const ExamineeShape& shape,
                         std::int64_t first, std::int64_t n) {
  shape_ = shape;
  // A failed read thus leaves count() at 0; the real count is set only after every frame has
  // passed.
  n_ = 0;
  if (n < 0) return false;
  const std::int64_t each = stride(shape);
  each_ = each;
  first_ = shape.first_bytes();
  const auto size = static_cast<std::size_t>(each * n);
  // The buffer grows but never shrinks, so one block object can be reused for many reads without
  // allocating again.
  if (size > room_) {  // the bytes are read over, never used as they were
    bytes_.reset(new char[size]);
    room_ = size;
  }
  if (file.read_at(start + first * each, bytes_.get(), size) < size) return false;
  const std::uint32_t a = static_cast<std::uint32_t>(shape.first_bytes());
  const std::uint32_t b = static_cast<std::uint32_t>(shape.second_bytes());
  for (std::int64_t k = 0; k < n; ++k) {
    const char* p = bytes_.get() + k * each;
    std::uint32_t f[4];
    // The four frame words enclose the two bodies. With bodies of 60 and 80 bytes they stand at 0,
    // 64, 68 and 152, and the next examinee starts at 156.
    std::memcpy(&f[0], p, 4);
    std::memcpy(&f[1], p + 4 + a, 4);
    std::memcpy(&f[2], p + 8 + a, 4);
    std::memcpy(&f[3], p + 12 + a + b, 4);
    if (f[0] != a || f[1] != a || f[2] != b || f[3] != b) return false;
    // Checked here for the whole block, because take decodes without looking again.
    if (shape.compact && !codes_sound(p + 12 + a, b)) return false;
  }
  n_ = n;
  return true;
}

void ExamineeBlock::take(std::int64_t k, Examinee& e) const {
  // Must come first, as it gives the item vectors their size. k is not checked and has to be below
  // count().
  take_first(k, e);
  const std::size_t ni = static_cast<std::size_t>(shape_.ntotal);
  const char* p = second_record(k);
  if (ni == 0) return;
  if (shape_.compact) {
    take_codes(p, ni, e.tried.data(), e.right.data());
    return;
  }
  std::memcpy(e.tried.data(), p, 4 * ni);
  // The right values follow all the tried values, not interleaved with them.
  std::memcpy(e.right.data(), p + 4 * ni, 4 * ni);
}

void ExamineeBlock::take_first(std::int64_t k, Examinee& e) const {
  // An Examinee of another shape is reset entirely, item values included; one that fits keeps
  // them.
  if (!e.fits(shape_)) e.reset(shape_);
  const char* p = first_record(k);
  auto put = [&p](void* dst, std::size_t n) {
    if (n == 0) return;
    std::memcpy(dst, p, n);
    p += n;
  };
  const std::size_t nt = static_cast<std::size_t>(shape_.ntest);
  put(e.id.data(), e.id.size());
  put(e.group.data(), 4 * nt);
  put(&e.weight, 4);
  put(e.value.data(), 4 * nt);
  if (shape_.ext_post) put(e.post_sd.data(), 4 * nt);
  put(e.test_tried.data(), 4 * nt);
  put(e.test_right.data(), 4 * nt);
}

}  // namespace kvq::common
