// The interface file's records A1 to A5: their sizes, and what the reader
// takes back from what the writer put.
#include "common/formats/interface_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "common/files/file_sum.h"
#include "support/temp_dir.h"

using namespace kvq::common;
using kvq::testing::TempDir;

namespace {

// A record's bytes as the reader sees them.
std::string written(const auto& r) {
  RecordOut out;
  t99::put(out, r);
  return out.bytes();
}

}  // namespace

TEST(InterfaceFile, RecordSizes) {
  EXPECT_EQ(written(t99::RecordA1{}).size(), 2960u);
  EXPECT_EQ(written(t99::RecordA2{}).size(), 952u);
  EXPECT_EQ(written(t99::RecordA4{}).size(), 28u);
  EXPECT_EQ(written(t99::RecordA5{}).size(), 44u);  // with the command file's sum
  // Two subtests: 8 + 20 x 2 bytes.
  t99::RecordA3 a3{12, 15, {10, 10}, {0, 0}, {"FIRST", "SECOND"}, {0, 0}};
  EXPECT_EQ(written(a3).size(), 48u);
  EXPECT_EQ(t99::RecordA3::bytes(2), 48u);
}

TEST(InterfaceFile, UnsetNamesAreNulsAndReadAsAbsent) {
  t99::RecordA2 a2;
  a2.COV = {"cov.out", 2, 9};
  const std::string b = written(a2);
  EXPECT_EQ(b.substr(0, 7), "cov.out");
  EXPECT_EQ(b.substr(7, 121), std::string(121, ' '));
  EXPECT_EQ(b.substr(128, 128), std::string(128, '\0'));  // EXP never set
  EXPECT_FALSE(t99::name_given(b.substr(128, 128)));
  EXPECT_FALSE(t99::name_given(std::string(128, ' ')));
  EXPECT_TRUE(t99::name_given(b.substr(0, 128)));
}

TEST(InterfaceFile, RoundTrip) {
  t99::InterfaceHead h;
  h.a1.DFUNIT = 15;
  h.a1.POSUNIT = 13;
  h.a1.scratch[10] = "job.T99";
  h.a1.NTEST = 2;
  h.a1.NFORM = 3;
  h.a1.TITLE = std::string(80, 'A') + std::string(80, '\0');
  h.a1.PH3NAME = "job.PH3";
  h.a2.DRI = {"dr.out", 2, 25};
  h.a2.DIF = {"di.out", 2, 26};
  h.a3 = {12, 15, {3, 4}, {1, 1}, {"T1", "T2"}, {1, 0}};
  h.a4 = {4, 500, false, true, 0.0f, 0.0f, true};
  h.a5 = {2, 1, 1, 50, true, false, true};

  // Through a real file, as phase 2 reads it.
  const std::string path = ::testing::TempDir() + "t99_round_trip.T99";
  {
    RecordFile f(path, How::Replace);
    auto write = [&](const auto& rec) {
      RecordOut o;
      t99::put(o, rec);
      f.write(o);
    };
    write(h.a1);
    write(h.a2);
    write(h.a3);
    write(h.a4);
    write(h.a5);
    f.close();
  }
  RecordIn in;
  t99::InterfaceHead back;
  RecordFile f(path, How::Existing);
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  t99::take(in, back.a1);
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  t99::take(in, back.a2);
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  t99::take(in, back.a3, back.a1.NTEST);
  EXPECT_EQ(in.left(), 0u);
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  t99::take(in, back.a4);
  ASSERT_EQ(f.read(in), RecStatus::Ok);
  t99::take(in, back.a5);
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(f.read(in), RecStatus::End);
  f.close(true);

  EXPECT_EQ(back.a1.DFUNIT, 15);
  EXPECT_EQ(back.a1.POSUNIT, 13);
  EXPECT_EQ(back.a1.scratch[10], "job.T99" + std::string(121, ' '));
  EXPECT_EQ(back.a1.NFORM, 3);
  EXPECT_EQ(back.a1.TITLE, h.a1.TITLE);
  EXPECT_EQ(back.a1.PH3NAME.substr(0, 7), "job.PH3");
  EXPECT_EQ(back.a1.DFNAME, std::string(128, '\0'));
  EXPECT_EQ(back.a2.DRI.unit, 25);
  EXPECT_EQ(back.a2.DIF.unit, 26);
  EXPECT_EQ(back.a2.DRI.name.substr(0, 6), "dr.out");
  EXPECT_EQ(back.a3.TESTLEN, (std::vector<std::int32_t>{3, 4}));
  EXPECT_EQ(back.a3.TESTNAME, (std::vector<std::string>{"T1      ", "T2      "}));
  EXPECT_EQ(back.a3.VARFLAG, (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(back.a4.NCALIB, 500);
  EXPECT_FALSE(back.a4.NORMET);
  EXPECT_TRUE(back.a4.OMITRECIP);
  EXPECT_TRUE(back.a4.VARTEST);
  EXPECT_EQ(back.a5.MODEL, 2);
  EXPECT_EQ(back.a5.NITEMS, 50);
  EXPECT_TRUE(back.a5.PERSONAL);
  EXPECT_TRUE(back.a5.OMITASYMP);
}

// The stamp of a data file: the same bytes give the same sum, never 0; a
// byte changed anywhere (either side of a read's end, in the bytes after
// the last whole word), two words exchanged (next to each other or apart),
// a byte cut or added changes it; a file that is not there gives 0.
TEST(FileSum, AnyChangeOfTheBytesChangesTheSum) {
  TempDir dir;
  std::string bytes((1 << 20) + 45, '\0');
  std::mt19937 rng(7);
  for (char& c : bytes) c = static_cast<char>(rng());
  const std::string path = dir / "data";
  kvq::testing::put_file(path, bytes);
  const std::int32_t sum = t99::file_sum(path);
  EXPECT_NE(sum, 0);
  EXPECT_EQ(t99::file_sum(path), sum);
  EXPECT_EQ(t99::file_sum(dir / "absent"), 0);
  const std::size_t n = bytes.size();
  std::vector<std::pair<const char*, std::string>> changed;
  for (std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{16}, std::size_t{31},
                         std::size_t{1} << 20, (std::size_t{1} << 20) - 1, n - 6, n - 1}) {
    std::string b = bytes;
    b[at] = static_cast<char>(b[at] ^ 0x10);
    changed.emplace_back("byte changed", b);
  }
  for (std::size_t w : {std::size_t{1}, std::size_t{4}}) {
    std::string b = bytes;
    std::swap_ranges(b.begin(), b.begin() + 8, b.begin() + static_cast<std::ptrdiff_t>(8 * w));
    changed.emplace_back("words exchanged", b);
  }
  changed.emplace_back("byte cut", bytes.substr(0, n - 1));
  changed.emplace_back("byte added", bytes + '\0');
  changed.emplace_back("empty", "");
  for (const auto& [what, b] : changed) {
    kvq::testing::put_file(path, b);
    EXPECT_NE(t99::file_sum(path), sum) << what;
  }
}

// The stamp is the one the data files already written carry (values of
// fixed contents), and the same whether the bytes come whole or in pieces
// of any size.
TEST(FileSum, KeepsItsValuesAndTakesBytesInPieces) {
  TempDir dir;
  const std::string path = dir / "data";
  const std::pair<std::size_t, std::int32_t> fixed[] = {
      {0, -511900244}, {5, 1710997105}, {8, 1536814193}, {65539, 156358826}, {200001, -2076377547}};
  for (const auto& [n, want] : fixed) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    kvq::testing::put_file(path, bytes);
    EXPECT_EQ(t99::file_sum(path), want) << n;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{70001}}) {
      FileSum sum;
      for (std::size_t at = 0; at < n; at += piece) sum.add(bytes.data() + at, std::min(piece, n - at));
      EXPECT_EQ(sum.value(), want) << n << ' ' << piece;
    }
  }
}
