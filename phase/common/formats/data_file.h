// The master and calibration data files: every examinee of the run in scored
// form.  Phase 1 writes the master file from the response records and the
// calibration file as a sample of it; phase 1's item statistics and phase 2
// read the calibration file, phase 3 the master file.  Both have one layout,
// stored as unformatted records (common/record_file.h):
//
//   header record     title (160 characters), NTEST, NID            168 bytes
//   NTEST records     subtest name (8 characters), its item count    12 bytes
//   per examinee, two records:
//     first           NID identification cells of 4 characters,
//                     NTEST group numbers (4-byte integers),
//                     the case weight (4-byte real),
//                     NTEST values (provisional score or posterior mean),
//                     NTEST posterior S.D.s, only with external posteriors,
//                     NTEST subtest tried totals, NTEST subtest right totals
//     second          NTOTAL item tried values, NTOTAL item right values
//
// NTOTAL is the sum of the subtest item counts.  Reals are 4-byte IEEE
// floats.  Whether the S.D.s are present is not in the file: the reader is
// told by the run (its external-posterior flag).  There is no trailer; the
// examinees end with the file, at a first examinee record.
//
// A file that the run writes for its own phases alone (phase 3 deletes it at
// its end; not one the job saves) may be *compact*: its header record holds
// a fourth word, 1, after NID (172 bytes), and each examinee's second record
// holds NTOTAL bytes, one per item, each an `ItemCode` (the pair of tried
// and right values of single-subject data).  Every reader takes both
// layouts; a file the job saves, or gives, always has the first.
//
// The reader takes every record whole and checks its length against what the
// header and the run's flag make it: a record of another length (a file of
// another run, or written with the other posterior setting), a frame that is
// cut short or does not match, or a file that ends between the two records of
// an examinee is reported as an error with the record's number, never read
// into the wrong places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/record_file.h"

namespace kvq::common {

inline constexpr std::size_t kDataTitleLength = 160;  // 40 words of 4 characters
inline constexpr std::size_t kDataNameLength = 8;
inline constexpr std::size_t kDataIdCell = 4;

struct DataSubtest {
  std::string name;  // at most 8 characters (read: exactly 8)
  std::int32_t length = 0;
};

struct DataFileHeader {
  std::string title;     // at most 160 characters (read: exactly 160)
  std::int32_t nid = 0;  // identification cells per examinee
  std::vector<DataSubtest> subtests;
  bool compact = false;  // the items' values one byte each (see above)

  int ntest() const { return static_cast<int>(subtests.size()); }
  // The number of items over all subtests.
  std::int64_t ntotal() const;
};

// What the examinee records hold, from the header and the run's flag.
struct ExamineeShape {
  int nid = 0;
  int ntest = 0;
  int ntotal = 0;
  bool ext_post = false;  // the first record carries the posterior S.D.s
  bool compact = false;   // the second record holds an ItemCode per item

  std::int64_t first_bytes() const;
  std::int64_t second_bytes() const;
};

// The item values of a compact file, one byte per item: the six pairs of
// tried (0, 1) and right (-1 omitted, 0, 1) that single-subject data give.
// The first three are CalibData's bytes of the same pairs.
enum ItemCode : std::uint8_t {
  kCodeNotTried = 0,      // 0, 0
  kCodeRight = 1,         // 1, 1
  kCodeWrong = 2,         // 1, 0
  kCodeOmitted = 3,       // 1, -1
  kCodeRightUntried = 4,  // 0, 1
  kCodeOmitUntried = 5,   // 0, -1
  kCodeCount = 6
};
// The pair of a code below kCodeCount.
inline void item_values(std::uint8_t code, float& tried, float& right) {
  static constexpr float kTried[kCodeCount] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
  static constexpr float kRight[kCodeCount] = {0.0f, 1.0f, 0.0f, -1.0f, 1.0f, -1.0f};
  tried = kTried[code];
  right = kRight[code];
}
// The codes of n pairs of tried and right values into `out` (n bytes);
// false when a pair has none (its byte and the others are then of no use).
bool item_codes(const float* tried, const float* right, std::size_t n, char* out);
// The shape of a header's examinee records; none when a count is negative or
// a record would be too long for its frame.
std::optional<ExamineeShape> shape_of(const DataFileHeader& header, bool ext_post);

// One examinee's two records.
struct Examinee {
  std::string id;                  // nid cells of 4 characters, 4 * nid bytes
  std::vector<std::int32_t> group; // per subtest
  float weight = 1.0f;
  std::vector<float> value;        // per subtest: provisional score or posterior mean
  std::vector<float> post_sd;      // per subtest, with external posteriors only; else empty
  std::vector<float> test_tried;   // per subtest
  std::vector<float> test_right;   // per subtest
  std::vector<float> tried;        // per item of the item list
  std::vector<float> right;        // per item; -1.0 marks an omitted response

  // Sizes every part for `shape`; an id of blanks, group 1, weight 1 and
  // zeros elsewhere.
  void reset(const ExamineeShape& shape);
  // Identification cell k (from 0): 4 characters.
  std::string_view id_cell(int k) const { return std::string_view(id).substr(4 * k, 4); }
  // True when every part has the size that `shape` gives it.
  bool fits(const ExamineeShape& shape) const;
};

// ---- writing -----------------------------------------------------------

class DataFileWriter {
 public:
  // Writes at the file's position; `ext_post` as for the reader.
  DataFileWriter(RecordFile& file, bool ext_post) : file_(file), ext_post_(ext_post) {}

  // The header record and the subtest records.  Texts are blank-padded to
  // their fields; a longer title or name, a negative count or length, or
  // lengths whose sum or records whose size the file cannot hold are our own
  // bug: std::invalid_argument, nothing written.
  void write_header(const DataFileHeader& header);
  // The examinee's two records.  Parts not sized for the header given to
  // write_header (or an examinee before any header), or in a compact file
  // an item's pair without a code, are our own bug: std::invalid_argument,
  // nothing written.
  void write_examinee(const Examinee& e);
  // The examinee's two records as write_examinee writes them, frames and
  // all, into `bytes` (to be made on any thread, the writer left as it is),
  // and those bytes onto the file, in file order, counted as one examinee.
  // Parts not sized for the header: std::invalid_argument, as above.
  void frame_examinee(const Examinee& e, std::string& bytes) const;
  // The same into `bytes` (ExamineeBlock::stride(shape()) of them).
  void frame_examinee(const Examinee& e, char* bytes) const;
  void write_framed(std::string_view bytes);

  RecordFile& file() { return file_; }

  const ExamineeShape& shape() const { return shape_; }
  std::int64_t examinees_written() const { return written_; }

 private:
  RecordFile& file_;
  bool ext_post_;
  bool have_header_ = false;
  ExamineeShape shape_;
  RecordOut rec_;
  std::string codes_;  // a compact second record
  std::int64_t written_ = 0;
};

// ---- reading -----------------------------------------------------------

struct DataFileError {
  enum class Kind {
    Damaged,      // a record frame cut short or not matching its length
    WrongLength,  // a whole record of another length than the layout wants
    Truncated,    // the file ends inside the header records or between an examinee's records
    BadHeader,    // a negative count or length, or more items than a record can hold
  };
  Kind kind = Kind::Damaged;
  std::string path;
  std::int64_t record = 0;    // record of the file, from 1
  std::int64_t examinee = 0;  // examinee of the record, from 1; 0 in the header records
  std::int64_t got = 0;       // WrongLength: the record's bytes
  std::int64_t want = 0;      // WrongLength: the bytes the layout wants

  // For example "DATA FILE mf.dat, RECORD 9 (EXAMINEE 3): 44 BYTES WHERE
  // THIS RUN EXPECTS 40".
  std::string text() const;
};

enum class DataRead { Ok, End, Error };

class DataFileReader {
 public:
  // Reads from the file's position; `ext_post` tells whether the first
  // examinee record carries the posterior S.D.s.
  DataFileReader(RecordFile& file, bool ext_post) : file_(file), ext_post_(ext_post) {}

  // Rewinds the file and reads the header record and the subtest records.
  // End: the file is empty (no header record).
  DataRead read_header(DataFileHeader& header);
  // The next examinee's two records, after read_header.  End: the file ends
  // where the next examinee would start.  `e` is resized to the shape; on End
  // and Error it holds nothing of use.
  DataRead read_examinee(Examinee& e);
  // Passes over the next examinee's two records, checking their frames and
  // lengths as read_examinee does.
  DataRead skip_examinee();
  // Goes to examinee k (from 0) after read_header, as if the k before had
  // been read: a pass that took them in blocks (ExamineeBlock) goes on
  // reading, and reporting, from there.
  void go_to_examinee(std::int64_t k);

  const DataFileError& error() const { return error_; }
  const ExamineeShape& shape() const { return shape_; }
  std::int64_t examinees_read() const { return examinees_; }
  // The examinees of the file after the reader's place, by its bytes (every
  // examinee takes the same number; a piece shorter than one counts as
  // one): what a pass that stopped early left unread.
  std::int64_t examinees_left() const;

 private:
  DataRead fail(DataFileError::Kind kind, std::int64_t got = 0, std::int64_t want = 0);
  DataRead fail_at(std::int64_t record, DataFileError::Kind kind, std::int64_t got = 0,
                   std::int64_t want = 0);
  // Reads the next record whole; Error for a damaged frame, `at_end` for End.
  DataRead next(DataRead at_end);
  DataRead next_of_length(std::int64_t want, DataRead at_end);

  RecordFile& file_;
  bool ext_post_;
  bool have_header_ = false;
  ExamineeShape shape_;
  RecordIn rec_;
  std::int64_t record_ = 0;  // records read so far
  std::int64_t examinees_ = 0;
  std::int64_t first_examinee_at_ = 0, header_records_ = 0;  // after read_header
  DataFileError error_;
};

// ---- reading blocks of examinees -----------------------------------------

// After the header every examinee takes the same bytes (two framed records
// of the shape's lengths), so examinee k stands at a place of its own:
// passes that share the examinees among threads read them a block at a time
// from there, each block on its own thread (the file must not be written
// meanwhile).
class ExamineeBlock {
 public:
  // The bytes one examinee takes on the file, frames included.
  static std::int64_t stride(const ExamineeShape& shape) {
    return shape.first_bytes() + shape.second_bytes() + 16;
  }
  // Reads examinees [first, first + n) of the file whose first examinee
  // starts at byte `start`.  False when the file ends before the last of
  // them or a frame there does not give its record's length: a damaged
  // file, that the sequential reader (DataFileReader) reports.
  bool read(BufferedFile& file, std::int64_t start, const ExamineeShape& shape, std::int64_t first,
            std::int64_t n);
  std::int64_t count() const { return n_; }
  // Examinee k of the block into `e`, as DataFileReader::read_examinee
  // gives it.
  void take(std::int64_t k, Examinee& e) const;
  // Examinee k's first record alone into `e` (his item values left as
  // they are): a pass that reads the second record's bytes itself.
  void take_first(std::int64_t k, Examinee& e) const;
  // The bodies of examinee k's two records, as the file holds them.
  const char* first_record(std::int64_t k) const { return bytes_.get() + k * each_ + 4; }
  const char* second_record(std::int64_t k) const { return first_record(k) + first_ + 8; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t room_ = 0;  // bytes_ holds this many
  ExamineeShape shape_;
  std::int64_t n_ = 0;
  std::int64_t each_ = 0, first_ = 0;  // the shape's stride and first record's bytes
};

}  // namespace kvq::common
