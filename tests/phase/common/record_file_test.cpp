#include "common/files/record_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "common/formats/interface_file.h"
#include "support/temp_dir.h"

using namespace kvq::common;
using kvq::testing::get_file;
using kvq::testing::put_file;
using kvq::testing::TempDir;

namespace {

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// Two records: (7, 2.5f, 0.125, true, "AB" in 4) and (-1).
void write_sample(RecordFile& f) {
  RecordOut r;
  r.i4(7).r4(2.5f).r8(0.125).logical(true).chars("AB", 4);
  f.write(r);
  r.clear();
  r.i4(-1);
  f.write(r);
}

}  // namespace

TEST(RecordFile, BytesOnDiskAreFramedLittleEndian) {
  TempDir dir;
  {
    RecordFile f(dir / "a.bin", How::Replace);
    write_sample(f);
  }
  // Built by hand: length, items, length.
  float r4 = 2.5f;
  double r8 = 0.125;
  std::string body = le32(7) + std::string(reinterpret_cast<char*>(&r4), 4) +
                     std::string(reinterpret_cast<char*>(&r8), 8) + le32(0xffffffffu) + "AB  ";
  std::string want = le32(24) + body + le32(24) + le32(4) + le32(0xffffffffu) + le32(4);
  EXPECT_EQ(get_file(dir / "a.bin"), want);
}

TEST(RecordFile, RoundTripPartialReadsSkipBackspaceAndEnd) {
  TempDir dir;
  RecordFile f(dir / "a.bin", How::Replace);
  write_sample(f);
  f.rewind();

  RecordIn in;
  std::int32_t i = 0;
  float x = 0;
  double d = 0;
  bool l = false;
  std::string s;
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  in.i4(i).r4(x).r8(d).logical(l).chars(s, 4);
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(i, 7);
  EXPECT_EQ(x, 2.5f);
  EXPECT_EQ(d, 0.125);
  EXPECT_TRUE(l);
  EXPECT_EQ(s, "AB  ");

  // Reading more than the second record holds marks the read short.
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  in.i4(i).i4(i);
  EXPECT_FALSE(in.ok());
  EXPECT_EQ(i, -1);
  EXPECT_EQ(f.read(in), RecStatus::End);
  EXPECT_EQ(f.read(in), RecStatus::End);

  // Backspace twice, then only the leading item of the long record: the rest
  // of that record is passed over.
  ASSERT_TRUE(f.backspace());
  ASSERT_TRUE(f.backspace());
  EXPECT_FALSE(f.backspace());
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  in.i4(i);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(in.left(), 20u);
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  in.i4(i);
  EXPECT_EQ(i, -1);

  f.rewind();
  EXPECT_EQ(f.skip(), RecStatus::Ok);
  EXPECT_EQ(f.skip(), RecStatus::Ok);
  EXPECT_EQ(f.skip(), RecStatus::End);
}

TEST(RecordFile, LogicalsReadAnyNonZeroAsTrue) {
  TempDir dir;
  put_file(dir / "l.bin", le32(12) + le32(1) + le32(0) + le32(0x80000000u) + le32(12));
  RecordFile f(dir / "l.bin", How::Existing);
  RecordIn in;
  std::int32_t v[3] = {};
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  in.logicals(v);
  EXPECT_EQ(v[0], -1);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], -1);
}

// A file cut anywhere inside a record is damaged, never a clean end; a cut
// at the record boundary is the end.
TEST(RecordFile, TruncatedRecordIsDamagedNotEnd) {
  TempDir dir;
  const std::string whole = le32(8) + le32(1) + le32(2) + le32(8);  // 16 bytes
  struct Case {
    std::size_t keep;
    RecStatus first;
  };
  const Case cases[] = {
      {0, RecStatus::End},      {2, RecStatus::Damaged}, {4, RecStatus::Damaged},
      {10, RecStatus::Damaged}, {12, RecStatus::Damaged}, {15, RecStatus::Damaged},
      {16, RecStatus::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    put_file(dir / "t.bin", whole.substr(0, c.keep));
    RecordFile f(dir / "t.bin", How::Existing);
    RecordIn in;
    EXPECT_EQ(f.read(in), c.first);
    f.rewind();
    EXPECT_EQ(f.skip(), c.first);
  }
  // A trailer that does not match its header, and an absurd length.
  for (const std::string& bad : {le32(8) + le32(1) + le32(2) + le32(9),
                                 le32(0x7ffffff0u) + le32(1) + le32(2) + le32(8)}) {
    put_file(dir / "t.bin", bad);
    RecordFile f(dir / "t.bin", How::Existing);
    RecordIn in;
    EXPECT_EQ(f.read(in), RecStatus::Damaged);
    EXPECT_EQ(f.file().tell(), 0);
  }
}

// Writing after a positioning makes the written record the last one.
TEST(RecordFile, WriteAfterReadCutsTheFile) {
  TempDir dir;
  {
    RecordFile f(dir / "s.bin", How::Replace);
    RecordOut r;
    for (int k = 1; k <= 3; ++k) {
      r.clear();
      f.write(r.i4(k));
    }
  }
  RecordFile f(dir / "s.bin", How::OpenOrCreate);
  RecordIn in;
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  RecordOut r;
  f.write(r.i4(9).i4(9));
  f.rewind();
  std::int32_t a = 0, b = 0;
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  in.i4(a).i4(b);
  EXPECT_EQ(a + b, 18);
  EXPECT_EQ(f.read(in), RecStatus::End);
  f.close(true);
  EXPECT_FALSE(std::filesystem::exists(dir / "s.bin"));
}

TEST(RecordFile, ManyRecordsThroughTheBuffers) {
  TempDir dir;
  RecordFile f(dir / "m.bin", How::Replace);
  RecordOut r;
  std::vector<double> big(5000);
  for (int k = 0; k < 20000; ++k) {
    r.clear();
    r.i4(k);
    if (k % 1000 == 0) r.r8s(big);
    f.write(r);
  }
  f.rewind();
  RecordIn in;
  int k = 0;
  for (std::int32_t v = 0; f.read(in) == RecStatus::Ok; ++k) {
    in.i4(v);
    ASSERT_EQ(v, k);
  }
  EXPECT_EQ(k, 20000);
}

// Pieces as large as the buffer go to the file straight, in their place
// among the buffered ones; after a read, such a piece cuts the file there
// as any write does.  A piece written without faulting gives back the error
// of a failure.
TEST(RecordFile, LargePiecesKeepTheirPlace) {
  TempDir dir;
  std::string want;
  {
    BufferedFile f(dir / "p.bin", How::Replace);
    for (const std::size_t n : {std::size_t{10}, std::size_t{200000}, std::size_t{3}, std::size_t{65536}}) {
      const std::string piece(n, static_cast<char>('a' + want.size() % 26));
      f.write(piece.data(), n);
      want += piece;
      EXPECT_EQ(f.tell(), static_cast<std::int64_t>(want.size()));
    }
    const std::string last(70000, 'z');
    EXPECT_EQ(f.write_piece(last.data(), last.size()), 0);
    want += last;
    EXPECT_EQ(f.size(), static_cast<std::int64_t>(want.size()));
    f.flush();
    EXPECT_EQ(get_file(dir / "p.bin"), want);
    f.seek(5);
    char head[5];
    ASSERT_EQ(f.read(head, 5), 5u);
    f.write(last.data(), last.size());
    f.flush();
    EXPECT_EQ(get_file(dir / "p.bin"), want.substr(0, 10) + last);
  }
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  BufferedFile f("/dev/full", How::Existing);
  const std::string piece(70000, 'y');
  EXPECT_EQ(f.write_piece(piece.data(), piece.size()), ENOSPC);
}

// The sum of the bytes written from the start of a file is its stamp while
// the file holds those bytes alone: not after a write elsewhere, nor when
// the file is cut, nor when the sum was started past the start.
TEST(RecordFile, WrittenSumIsTheFilesStamp) {
  TempDir dir;
  const std::string path = dir / "s.bin";
  BufferedFile f(path, How::Replace);
  f.sum_from_start();
  const std::string small(1000, 'a'), large(100000, 'b');
  for (int k = 0; k < 3; ++k) {
    f.write(small.data(), small.size() - static_cast<std::size_t>(k));
    f.write(large.data(), large.size());
  }
  EXPECT_EQ(f.write_piece(small.data(), 5), 0);
  f.write(small.data(), 7);
  const std::optional<std::int32_t> sum = f.written_sum();
  EXPECT_EQ(sum, kvq::common::t99::file_sum(path));
  f.seek(10);
  f.write(small.data(), 1);  // cuts the file there
  EXPECT_EQ(f.written_sum(), std::nullopt);
  f.seek(0);
  f.sum_from_start();
  f.write(large.data(), large.size());
  EXPECT_EQ(f.written_sum(), kvq::common::t99::file_sum(path));
  f.seek(50);
  f.write(small.data(), 10);  // a write elsewhere
  f.seek(f.size());
  f.write(small.data(), 10);
  EXPECT_EQ(f.written_sum(), std::nullopt);
  f.sum_from_start();  // not at the start
  f.write(small.data(), 10);
  EXPECT_EQ(f.written_sum(), std::nullopt);
}

namespace {

// Three sealed records of equal length (the second may be swapped with the
// third) and a longer fourth.
void write_sealed(const std::string& path) {
  RecordFile f(path, How::Replace);
  f.set_seal(Seal::Records);
  for (std::int32_t v : {11, 22, 33}) {
    RecordOut r;
    r.i4(v).i4(-v);
    f.write(r);
  }
  RecordOut r;
  r.chars("FOURTH RECORD", 16);
  f.write(r);
  f.flush();
}

}  // namespace

// A sealed file gives each record as written, without its sum; a record
// whose bytes, length or place changed reads as damaged, and the file says
// which record, on read and on skip alike.
TEST(RecordFile, SealedRecordsNameTheRecordDamaged) {
  TempDir dir;
  const std::string path = dir / "a.T99";
  write_sealed(path);
  const std::string good = get_file(path);
  ASSERT_EQ(good.size(), 3 * (8 + 12) + 8 + 20u);
  {
    RecordFile f(path, How::Existing);
    f.set_seal(Seal::Records);
    RecordIn in;
    for (std::int32_t v : {11, 22, 33}) {
      ASSERT_EQ(f.read(in), RecStatus::Ok);
      EXPECT_EQ(in.size(), 8u);
      std::int32_t a = 0, b = 0;
      in.i4(a).i4(b);
      EXPECT_EQ(a, v);
      EXPECT_EQ(b, -v);
    }
    ASSERT_EQ(f.read(in), RecStatus::Ok);
    EXPECT_EQ(std::string(in.data(), in.size()), "FOURTH RECORD   ");
    EXPECT_EQ(f.read(in), RecStatus::End);
    EXPECT_EQ(f.position(), 4);
  }
  const struct {
    const char* label;
    void (*spoil)(std::string&);
    std::int64_t record;
  } cases[] = {
      {"a byte of the first record", [](std::string& b) { b[4] ^= 0x01; }, 1},
      {"four 0xff bytes in the second", [](std::string& b) { b.replace(24, 4, 4, '\xff'); }, 2},
      {"the sum of the third", [](std::string& b) { b[40 + 4 + 8] ^= 0x80; }, 3},
      {"the second and third swapped",
       [](std::string& b) {
         const std::string second = b.substr(20, 20);
         b.replace(20, 20, b.substr(40, 20));
         b.replace(40, 20, second);
       },
       2},
      {"the fourth cut short", [](std::string& b) { b.resize(b.size() - 6); }, 4},
      {"a byte of the fourth", [](std::string& b) { b[64] = 'X'; }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = good;
    c.spoil(bytes);
    put_file(path, bytes);
    for (bool skipping : {false, true}) {
      RecordFile f(path, How::Existing);
      f.set_seal(Seal::Records);
      RecordIn in;
      RecStatus st = RecStatus::Ok;
      while ((st = skipping ? f.skip() : f.read(in)) == RecStatus::Ok) {
      }
      EXPECT_EQ(st, RecStatus::Damaged) << skipping;
      EXPECT_EQ(f.damaged_record(), c.record) << skipping;
    }
  }
  // Without its seal the same bytes read as records four bytes longer: a
  // reader must know the file it reads.
  put_file(path, good);
  RecordFile plain(path, How::Existing);
  RecordIn in;
  ASSERT_EQ(plain.read(in), RecStatus::Ok);
  EXPECT_EQ(in.size(), 12u);
}

// Rewinding and backspacing keep the count of the records before the
// position, which each record's sum takes in.
TEST(RecordFile, SealedRecordsReadAgainAfterRewindAndBackspace) {
  TempDir dir;
  const std::string path = dir / "a.T03";
  write_sealed(path);
  RecordFile f(path, How::Existing);
  f.set_seal(Seal::Records);
  RecordIn in;
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  ASSERT_TRUE(f.backspace());
  EXPECT_EQ(f.position(), 1);
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  std::int32_t v = 0;
  in.i4(v);
  EXPECT_EQ(v, 22);
  f.rewind();
  EXPECT_EQ(f.position(), 0);
  ASSERT_EQ(f.skip(), RecStatus::Ok);
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  in.i4(v);
  EXPECT_EQ(v, 22);
}
