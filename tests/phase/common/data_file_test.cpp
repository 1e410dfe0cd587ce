#include "common/formats/data_file.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace kvq::common;
using kvq::testing::get_file;
using kvq::testing::put_file;
using kvq::testing::TempDir;

namespace {

// A value's bytes as stored (record files are in the machine's order, which
// record_file.h holds to be little-endian).
template <class T>
std::string bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
std::string le32(std::uint32_t v) { return bytes(v); }
std::string f32(float x) { return bytes(x); }
std::string framed(const std::string& body) {
  return le32(static_cast<std::uint32_t>(body.size())) + body +
         le32(static_cast<std::uint32_t>(body.size()));
}

// Two subtests of 2 and 3 items, two identification cells.
DataFileHeader two_tests() {
  DataFileHeader h;
  h.title = "SAMPLE RUN";
  h.nid = 2;
  h.subtests = {{"MATH", 2}, {"READING", 3}};
  return h;
}

Examinee examinee(const ExamineeShape& s, int k) {
  Examinee e;
  e.reset(s);
  e.id.replace(0, 2, std::to_string(10 + k));
  e.id[4] = static_cast<char>('A' + k);
  for (int t = 0; t < s.ntest; ++t) {
    e.group[t] = 1 + (k + t) % 3;
    e.value[t] = 0.25f * k - t;
    if (s.ext_post) e.post_sd[t] = 0.5f + t;
    e.test_tried[t] = 2.0f + t;
    e.test_right[t] = 1.0f;
  }
  e.weight = 1.5f + k;
  for (int j = 0; j < s.ntotal; ++j) {
    e.tried[j] = (j + k) % 4 == 0 ? 0.0f : 1.0f;
    e.right[j] = j == 1 ? -1.0f : static_cast<float>((j + k) % 2);
  }
  return e;
}

void expect_same(const Examinee& a, const Examinee& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.group, b.group);
  EXPECT_EQ(a.weight, b.weight);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.post_sd, b.post_sd);
  EXPECT_EQ(a.test_tried, b.test_tried);
  EXPECT_EQ(a.test_right, b.test_right);
  EXPECT_EQ(a.tried, b.tried);
  EXPECT_EQ(a.right, b.right);
}

// Writes the two-subtest header and `n` examinees.
void write_file(const std::string& path, bool ext_post, int n) {
  RecordFile f(path, How::Replace);
  DataFileWriter w(f, ext_post);
  w.write_header(two_tests());
  for (int k = 0; k < n; ++k) w.write_examinee(examinee(w.shape(), k));
}

// The first examinee of a data file after its header, as the reader takes
// it (with its error) and whether a block of him reads.
struct FirstRead {
  DataRead read;
  DataFileError error;
  bool block;
};
FirstRead read_first(const std::string& path) {
  RecordFile f(path, How::Existing);
  DataFileReader r(f, false);
  DataFileHeader h;
  EXPECT_EQ(r.read_header(h), DataRead::Ok);
  const std::int64_t start = f.file().tell();
  Examinee back;
  const DataRead read = r.read_examinee(back);
  ExamineeBlock block;
  return {read, r.error(), block.read(f.file(), start, r.shape(), 0, 1)};
}

}  // namespace

TEST(DataFile, SmallestFileByteForByte) {
  // One subtest of one item, one identification cell, one examinee.
  TempDir dir;
  {
    RecordFile f(dir / "mf.dat", How::Replace);
    DataFileWriter w(f, false);
    w.write_header({"T", 1, {{"S1", 1}}});
    Examinee e;
    e.reset(w.shape());
    e.id = "X";
    e.id.resize(4, ' ');
    e.group = {2};
    e.weight = 0.5f;
    e.value = {-1.25f};
    e.test_tried = {1.0f};
    e.test_right = {0.0f};
    e.tried = {1.0f};
    e.right = {-1.0f};
    w.write_examinee(e);
    EXPECT_EQ(w.examinees_written(), 1);
  }
  std::string want = framed("T" + std::string(159, ' ') + le32(1) + le32(1)) +
                     framed("S1      " + le32(1)) +
                     framed("X   " + le32(2) + f32(0.5f) + f32(-1.25f) + f32(1.0f) + f32(0.0f)) +
                     framed(f32(1.0f) + f32(-1.0f));
  EXPECT_EQ(get_file(dir / "mf.dat"), want);
}

TEST(DataFile, RoundTripWithAndWithoutPosteriors) {
  for (bool ext : {false, true}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    write_file(dir / "cf.dat", ext, 3);
    RecordFile f(dir / "cf.dat", How::Existing);
    DataFileReader r(f, ext);
    DataFileHeader h;
    ASSERT_EQ(r.read_header(h), DataRead::Ok);
    EXPECT_EQ(h.title, "SAMPLE RUN" + std::string(150, ' '));
    EXPECT_EQ(h.nid, 2);
    ASSERT_EQ(h.ntest(), 2);
    EXPECT_EQ(h.subtests[0].name, "MATH    ");
    EXPECT_EQ(h.subtests[1].name, "READING ");
    EXPECT_EQ(h.subtests[1].length, 3);
    EXPECT_EQ(r.shape().ntotal, 5);
    EXPECT_EQ(r.shape().first_bytes(), 8 + 4 + (ext ? 5 : 4) * 8);

    Examinee e;
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(r.read_examinee(e), DataRead::Ok);
      expect_same(e, examinee(r.shape(), k));
    }
    EXPECT_EQ(e.id_cell(1), "C   ");
    EXPECT_EQ(r.read_examinee(e), DataRead::End);
    EXPECT_EQ(r.examinees_read(), 3);
  }
}

TEST(DataFile, PartialReadsAndRereads) {
  TempDir dir;
  write_file(dir / "mf.dat", false, 4);
  RecordFile f(dir / "mf.dat", How::Existing);
  DataFileReader r(f, false);
  DataFileHeader h;
  Examinee e;

  // Only as many examinees as a reader knows of, then from the start again.
  ASSERT_EQ(r.read_header(h), DataRead::Ok);
  ASSERT_EQ(r.read_examinee(e), DataRead::Ok);
  ASSERT_EQ(r.read_header(h), DataRead::Ok);
  EXPECT_EQ(r.examinees_read(), 0);
  ASSERT_EQ(r.read_examinee(e), DataRead::Ok);
  expect_same(e, examinee(r.shape(), 0));

  // A counting pass skips examinees; the reads after it go on from there.
  ASSERT_EQ(r.skip_examinee(), DataRead::Ok);
  ASSERT_EQ(r.skip_examinee(), DataRead::Ok);
  ASSERT_EQ(r.read_examinee(e), DataRead::Ok);
  expect_same(e, examinee(r.shape(), 3));
  EXPECT_EQ(r.skip_examinee(), DataRead::End);
  EXPECT_EQ(r.examinees_read(), 4);
}

TEST(DataFile, EmptyAndHeaderOnlyFiles) {
  TempDir dir;
  put_file(dir / "empty.dat", "");
  RecordFile empty(dir / "empty.dat", How::Existing);
  DataFileReader r0(empty, false);
  DataFileHeader h;
  EXPECT_EQ(r0.read_header(h), DataRead::End);

  // A data pass that found no valid examinee leaves the header records only.
  write_file(dir / "mf.dat", false, 0);
  RecordFile f(dir / "mf.dat", How::Existing);
  DataFileReader r(f, false);
  Examinee e;
  ASSERT_EQ(r.read_header(h), DataRead::Ok);
  EXPECT_EQ(r.read_examinee(e), DataRead::End);
}

TEST(DataFile, TruncatedFilesAreErrorsWithTheirRecord) {
  TempDir dir;
  write_file(dir / "full.dat", false, 2);
  const std::string full = get_file(dir / "full.dat");
  const std::size_t header = 176, subtest = 20, first = 8 + 44, second = 8 + 40;
  const std::size_t pair = first + second;
  struct Case {
    std::size_t keep;
    DataRead at;         // where the reading stops
    int examinees;       // examinees read before that
    DataFileError::Kind kind;
    int record;
    int examinee;
  };
  const Case cases[] = {
      {10, DataRead::Error, 0, DataFileError::Kind::Damaged, 1, 0},
      {header, DataRead::Error, 0, DataFileError::Kind::Truncated, 2, 0},
      {header + subtest + 7, DataRead::Error, 0, DataFileError::Kind::Damaged, 3, 0},
      {header + 2 * subtest, DataRead::End, 0, {}, 0, 0},
      {header + 2 * subtest + first, DataRead::Error, 0, DataFileError::Kind::Truncated, 5, 1},
      {header + 2 * subtest + first + 20, DataRead::Error, 0, DataFileError::Kind::Damaged, 5, 1},
      {header + 2 * subtest + pair + first - 1, DataRead::Error, 1, DataFileError::Kind::Damaged,
       6, 2},
      {header + 2 * subtest + 2 * pair, DataRead::End, 2, {}, 0, 0},
  };
  ASSERT_EQ(full.size(), header + 2 * subtest + 2 * pair);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    put_file(dir / "cut.dat", full.substr(0, c.keep));
    RecordFile f(dir / "cut.dat", How::Existing);
    DataFileReader r(f, false);
    DataFileHeader h;
    Examinee e;
    DataRead st = r.read_header(h);
    while (st == DataRead::Ok) st = r.read_examinee(e);
    EXPECT_EQ(st, c.at);
    EXPECT_EQ(r.examinees_read(), c.examinees);
    if (c.at == DataRead::Error) {
      EXPECT_EQ(r.error().kind, c.kind);
      EXPECT_EQ(r.error().record, c.record);
      EXPECT_EQ(r.error().examinee, c.examinee);
    }
  }
}

TEST(DataFile, RecordsOfAnotherLayoutAreRefused) {
  TempDir dir;
  // Written with posterior S.D.s, read by a run without them, and the other
  // way round: the first examinee record is refused with both lengths.
  for (bool ext : {false, true}) {
    SCOPED_TRACE(ext);
    write_file(dir / "mf.dat", ext, 1);
    RecordFile f(dir / "mf.dat", How::Existing);
    DataFileReader r(f, !ext);
    DataFileHeader h;
    Examinee e;
    ASSERT_EQ(r.read_header(h), DataRead::Ok);
    ASSERT_EQ(r.read_examinee(e), DataRead::Error);
    const DataFileError& err = r.error();
    EXPECT_EQ(err.kind, DataFileError::Kind::WrongLength);
    EXPECT_EQ(err.record, 4);
    EXPECT_EQ(err.examinee, 1);
    EXPECT_EQ(err.got, ext ? 52 : 44);
    EXPECT_EQ(err.want, ext ? 44 : 52);
    EXPECT_EQ(err.text(), "DATA FILE " + (dir / "mf.dat") + ", RECORD 4 (EXAMINEE 1): " +
                              std::to_string(err.got) + " BYTES WHERE THIS RUN EXPECTS " +
                              std::to_string(err.want));
  }

  // Headers that do not describe a data file, and a header whose subtest
  // count runs into the examinee records.
  const std::string title(160, ' ');
  struct Case {
    std::string bytes;
    DataFileError::Kind kind;
    int record;
  };
  const Case cases[] = {
      {framed(title + le32(0xffffffffu) + le32(1)), DataFileError::Kind::BadHeader, 1},
      {framed(title + le32(1) + le32(0xfffffffeu)), DataFileError::Kind::BadHeader, 1},
      {framed(title + le32(1) + le32(1)) + framed("S1      " + le32(0x80000000u)),
       DataFileError::Kind::BadHeader, 2},
      {framed(title + le32(2) + le32(1)) + framed("S1      " + le32(0x7fffffffu)) +
           framed("S2      " + le32(0x7fffffffu)),
       DataFileError::Kind::BadHeader, 1},
      {framed(title + le32(2) + le32(1)) + framed("S1      " + le32(1)) +
           framed("X   " + le32(1) + f32(1) + f32(0) + f32(1) + f32(1)),
       DataFileError::Kind::WrongLength, 3},
      {framed(title + le32(1)), DataFileError::Kind::WrongLength, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    put_file(dir / "bad.dat", c.bytes);
    RecordFile f(dir / "bad.dat", How::Existing);
    DataFileReader r(f, false);
    DataFileHeader h;
    ASSERT_EQ(r.read_header(h), DataRead::Error);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().record, c.record);
    EXPECT_EQ(r.error().examinee, 0);
  }
}

TEST(DataFile, WriterRefusesWhatTheLayoutCannotHold) {
  TempDir dir;
  RecordFile f(dir / "mf.dat", How::Replace);
  DataFileWriter w(f, false);
  Examinee e;
  EXPECT_THROW(w.write_examinee(e), std::invalid_argument);  // no header yet
  EXPECT_THROW(w.write_header({std::string(161, 'T'), 1, {}}), std::invalid_argument);
  EXPECT_THROW(w.write_header({"T", 1, {{"TOOLONGNAME", 1}}}), std::invalid_argument);
  EXPECT_THROW(w.write_header({"T", 1, {{"S", -1}}}), std::invalid_argument);
  EXPECT_EQ(get_file(dir / "mf.dat"), "");

  w.write_header(two_tests());
  e = examinee(w.shape(), 0);
  e.tried.pop_back();
  EXPECT_THROW(w.write_examinee(e), std::invalid_argument);
  e = examinee(w.shape(), 0);
  e.post_sd.assign(2, 0.0f);  // S.D.s in a file without them
  EXPECT_THROW(w.write_examinee(e), std::invalid_argument);
  EXPECT_EQ(w.examinees_written(), 0);
}

// A block of examinees read from their fixed places gives each as the
// reader in order does; a frame that does not give its record's length, or
// a file that ends inside the block, is refused.
TEST(DataFile, BlocksGiveTheExamineesTheReaderGives) {
  for (bool ext : {false, true}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    write_file(dir / "cf.dat", ext, 5);
    RecordFile f(dir / "cf.dat", How::Existing);
    DataFileReader r(f, ext);
    DataFileHeader h;
    ASSERT_EQ(r.read_header(h), DataRead::Ok);
    const std::int64_t start = f.file().tell();
    EXPECT_EQ(start + 5 * ExamineeBlock::stride(r.shape()), f.file().size());
    ExamineeBlock block;
    ASSERT_TRUE(block.read(f.file(), start, r.shape(), 1, 4));
    EXPECT_EQ(block.count(), 4);
    Examinee e;
    for (int k = 0; k < 4; ++k) {
      block.take(k, e);
      expect_same(e, examinee(r.shape(), k + 1));
    }
    EXPECT_FALSE(block.read(f.file(), start, r.shape(), 2, 4));  // past the end
    EXPECT_EQ(block.count(), 0);
  }
  // The second examinee's second record one byte longer than the layout's.
  TempDir dir;
  write_file(dir / "cf.dat", false, 3);
  std::string b = get_file(dir / "cf.dat");
  RecordFile probe(dir / "cf.dat", How::Existing);
  DataFileReader r(probe, false);
  DataFileHeader h;
  ASSERT_EQ(r.read_header(h), DataRead::Ok);
  const std::int64_t start = probe.file().tell(), each = ExamineeBlock::stride(r.shape());
  const std::size_t at = static_cast<std::size_t>(start + each + 8 + r.shape().first_bytes());
  b[at] = static_cast<char>(b[at] + 1);
  put_file(dir / "bad.dat", b);
  RecordFile bad(dir / "bad.dat", How::Existing);
  ExamineeBlock block;
  EXPECT_TRUE(block.read(bad.file(), start, r.shape(), 0, 1));
  EXPECT_FALSE(block.read(bad.file(), start, r.shape(), 0, 3));
}

// An examinee's records framed apart (on another thread) and written as
// they stand make the same file as the writer's own records.
TEST(DataFile, FramedExamineesWriteTheSameBytes) {
  for (bool ext : {false, true}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    write_file(dir / "a.dat", ext, 3);
    {
      RecordFile f(dir / "b.dat", How::Replace);
      DataFileWriter w(f, ext);
      w.write_header(two_tests());
      std::string bytes;
      for (int k = 0; k < 3; ++k) {
        w.frame_examinee(examinee(w.shape(), k), bytes);
        w.write_framed(bytes);
      }
      EXPECT_EQ(w.examinees_written(), 3);
      Examinee bad = examinee(w.shape(), 0);
      bad.tried.pop_back();
      EXPECT_THROW(w.frame_examinee(bad, bytes), std::invalid_argument);
    }
    EXPECT_EQ(get_file(dir / "b.dat"), get_file(dir / "a.dat"));
  }
}

// A compact file (the run's own, for its later phases): the header record
// carries the layout word 1, every item one byte; each of the six pairs of
// single-subject data comes back as it went, by the reader, by blocks and
// from framed records alike.
TEST(DataFile, CompactFilesByteForByteAndBack) {
  TempDir dir;
  const std::vector<std::pair<float, float>> pairs{{0, 0}, {1, 1}, {1, 0}, {1, -1}, {0, 1}, {0, -1}};
  DataFileHeader h{"T", 1, {{"S1", 6}}, true};
  Examinee e;
  {
    RecordFile f(dir / "mf.dat", How::Replace);
    DataFileWriter w(f, false);
    w.write_header(h);
    e.reset(w.shape());
    e.id = "X   ";
    e.group = {2};
    e.weight = 0.5f;
    e.value = {-1.25f};
    e.test_tried = {4.0f};
    e.test_right = {1.0f};
    for (std::size_t j = 0; j < pairs.size(); ++j) {
      e.tried[j] = pairs[j].first;
      e.right[j] = pairs[j].second;
    }
    w.write_examinee(e);
    std::string framed_bytes;
    w.frame_examinee(e, framed_bytes);
    w.write_framed(framed_bytes);
    f.flush();
  }
  const std::string first = framed("X   " + le32(2) + f32(0.5f) + f32(-1.25f) + f32(4.0f) + f32(1.0f));
  const std::string second = framed(std::string("\0\1\2\3\4\5", 6));
  EXPECT_EQ(get_file(dir / "mf.dat"), framed("T" + std::string(159, ' ') + le32(1) + le32(1) + le32(1)) +
                                          framed("S1      " + le32(6)) + first + second + first + second);
  RecordFile f(dir / "mf.dat", How::Existing);
  DataFileReader r(f, false);
  DataFileHeader got;
  ASSERT_EQ(r.read_header(got), DataRead::Ok);
  EXPECT_TRUE(got.compact);
  EXPECT_EQ(r.shape().second_bytes(), 6);
  const ExamineeShape shape = r.shape();
  const std::int64_t start = f.file().tell();
  Examinee back;
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(r.read_examinee(back), DataRead::Ok);
    expect_same(back, e);
  }
  EXPECT_EQ(r.read_examinee(back), DataRead::End);
  ExamineeBlock block;
  ASSERT_TRUE(block.read(f.file(), start, shape, 0, 2));
  block.take(1, back);
  expect_same(back, e);
  EXPECT_EQ(std::string(block.second_record(1), 6), std::string("\0\1\2\3\4\5", 6));
}

// Every byte of a compact second record is checked, wherever it stands
// (in the record's whole words of eight or after them): one that is no code
// is a damaged record to the reader and to a block; the six codes anywhere
// are read.
TEST(DataFile, CompactBytesAreCheckedEverywhere) {
  constexpr int kItems = 21;
  TempDir dir;
  {
    RecordFile f(dir / "mf.dat", How::Replace);
    DataFileWriter w(f, false);
    w.write_header({"T", 1, {{"S1", kItems}}, true});
    Examinee e;
    e.reset(w.shape());
    w.write_examinee(e);
    f.flush();
  }
  const std::string good = get_file(dir / "mf.dat");
  const std::size_t codes = good.size() - 4 - kItems;  // the second record's body
  struct Case {
    int value;
    bool sound;
  };
  for (int j = 0; j < kItems; ++j) {
    for (const Case c : {Case{0, true}, Case{3, true}, Case{5, true}, Case{6, false}, Case{7, false},
                         Case{0x7a, false}, Case{0x7f, false}, Case{0x80, false}, Case{0x86, false},
                         Case{0xff, false}}) {
      std::string bytes = good;
      bytes[codes + static_cast<std::size_t>(j)] = static_cast<char>(c.value);
      put_file(dir / "one.dat", bytes);
      RecordFile g(dir / "one.dat", How::Existing);
      DataFileReader r(g, false);
      DataFileHeader h;
      ASSERT_EQ(r.read_header(h), DataRead::Ok);
      const std::int64_t start = g.file().tell();
      ExamineeBlock block;
      EXPECT_EQ(block.read(g.file(), start, r.shape(), 0, 1), c.sound) << j << ' ' << c.value;
      Examinee back;
      EXPECT_EQ(r.read_examinee(back), c.sound ? DataRead::Ok : DataRead::Error) << j << ' ' << c.value;
    }
  }
}

// What a compact file cannot hold, and bytes that are no code.
TEST(DataFile, CompactFilesRefuseWhatTheyCannotHold) {
  TempDir dir;
  RecordFile f(dir / "mf.dat", How::Replace);
  DataFileWriter w(f, false);
  w.write_header({"T", 1, {{"S1", 2}}, true});
  for (const auto& p : std::initializer_list<std::pair<float, float>>{std::pair{0.5f, 0.0f}, {1.0f, 0.5f}, {2.0f, 1.0f}, {1.0f, -2.0f}}) {
    Examinee e;
    e.reset(w.shape());
    e.tried = {1.0f, p.first};
    e.right = {1.0f, p.second};
    EXPECT_THROW(w.write_examinee(e), std::invalid_argument) << p.first << ' ' << p.second;
    std::string b;
    EXPECT_THROW(w.frame_examinee(e, b), std::invalid_argument) << p.first << ' ' << p.second;
  }
  EXPECT_EQ(w.examinees_written(), 0);
  Examinee e;
  e.reset(w.shape());
  w.write_examinee(e);
  f.flush();
  // A byte beyond the six codes is a damaged record.
  std::string bytes = get_file(dir / "mf.dat");
  bytes[bytes.size() - 5] = 6;
  put_file(dir / "bad.dat", bytes);
  const FirstRead first = read_first(dir / "bad.dat");
  ASSERT_EQ(first.read, DataRead::Error);
  EXPECT_EQ(first.error.kind, DataFileError::Kind::Damaged);
  EXPECT_EQ(first.error.record, 4);
  EXPECT_FALSE(first.block);
  // A header whose layout word is not one this system writes.
  DataFileHeader h;
  bytes = get_file(dir / "mf.dat");
  bytes[4 + 168] = 2;
  put_file(dir / "bad.dat", bytes);
  RecordFile k(dir / "bad.dat", How::Existing);
  DataFileReader rk(k, false);
  ASSERT_EQ(rk.read_header(h), DataRead::Error);
  EXPECT_EQ(rk.error().kind, DataFileError::Kind::BadHeader);
}

// The coding of pairs into one byte each, against its definition pair by
// pair (a code only for tried 0 or 1 with right -1, 0 or 1; -0 counts as 0):
// runs of every length up to 40 (the vector lanes and the rest after them),
// each pair of a table of sound and unsound values at each place.
TEST(DataFile, ItemCodesFollowTheirDefinition) {
  auto defined = [](float t, float r) -> int {  // the code, or -1
    const int tried = t == 1.0f ? 1 : t == 0.0f ? 0 : -1;
    const int right = r == 1.0f ? 1 : r == 0.0f ? 0 : r == -1.0f ? -1 : 2;
    if (tried < 0 || right == 2) return -1;
    static constexpr int kCodes[2][3] = {{kCodeOmitUntried, kCodeNotTried, kCodeRightUntried},
                                         {kCodeOmitted, kCodeWrong, kCodeRight}};
    return kCodes[tried][right + 1];
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values{0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -2.0f, nan, -nan, inf, -inf,
                                  1e-45f, std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, 0.0f), 255.0f, 3.0f};
  std::vector<std::pair<float, float>> pairs;
  for (float t : values) {
    for (float r : values) pairs.emplace_back(t, r);
  }
  int unsound = 0;
  for (const auto& [t, r] : pairs) {
    for (std::size_t n = 1; n <= 40; ++n) {
      for (std::size_t at = 0; at < n; at += (n > 20 ? 7 : 1)) {
        std::vector<float> tried(n), right(n);
        for (std::size_t i = 0; i < n; ++i) {
          tried[i] = static_cast<float>((i * 7 + n) % 3 != 0);
          right[i] = static_cast<float>(static_cast<int>((i * 5 + n) % 3) - 1);
        }
        tried[at] = t;
        right[at] = r;
        std::string out(n + 1, '\x7f');
        const bool sound = item_codes(tried.data(), right.data(), n, out.data());
        EXPECT_EQ(out[n], '\x7f');  // nothing beyond the n bytes
        EXPECT_EQ(sound, defined(t, r) >= 0) << t << ' ' << r << " n " << n << " at " << at;
        if (!sound) {
          ++unsound;
          continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(static_cast<int>(out[i]), defined(tried[i], right[i])) << t << ' ' << r << " n " << n << " i " << i;
        }
      }
    }
  }
  EXPECT_GT(unsound, 0);
  EXPECT_EQ(item_codes(nullptr, nullptr, 0, nullptr), true);
}

// A compact record is refused for a byte that is no code wherever it
// stands: records of lengths about the vector lanes, each byte in turn made
// 6, 128 or 255, by the reader and by blocks alike.
TEST(DataFile, CompactRecordsRefuseABadByteAnywhere) {
  TempDir dir;
  for (const int n : {1, 15, 16, 17, 31, 32, 33, 47}) {
    {
      RecordFile f(dir / "mf.dat", How::Replace);
      DataFileWriter w(f, false);
      w.write_header({"T", 1, {{"S1", n}}, true});
      Examinee e;
      e.reset(w.shape());
      const std::pair<float, float> pairs[] = {{0, 0}, {1, 1}, {1, 0}, {1, -1}, {0, 1}, {0, -1}};
      for (int j = 0; j < n; ++j) {
        e.tried[j] = pairs[j % 6].first;
        e.right[j] = pairs[j % 6].second;
      }
      w.write_examinee(e);
      f.flush();
    }
    const std::string good = get_file(dir / "mf.dat");
    const std::size_t codes_at = good.size() - 4 - static_cast<std::size_t>(n);
    for (int at = -1; at < n; ++at) {
      for (const unsigned char bad : {6, 128, 255}) {
        std::string bytes = good;
        if (at >= 0) bytes[codes_at + static_cast<std::size_t>(at)] = static_cast<char>(bad);
        put_file(dir / "bad.dat", bytes);
        const FirstRead first = read_first(dir / "bad.dat");
        EXPECT_EQ(first.read, at < 0 ? DataRead::Ok : DataRead::Error) << n << ' ' << at;
        EXPECT_EQ(first.block, at < 0) << n << ' ' << at;
      }
    }
  }
}
