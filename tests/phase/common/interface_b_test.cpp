// The interface file's layout B, records A6/A7 and the latent-distribution
// records: written and read back through the shared structs, the layouts
// told apart, damaged files refused.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/formats/interface_b.h"
#include "common/formats/latent_records.h"
#include "support/temp_dir.h"

namespace kvq::testing {
namespace {

using namespace common;

// Builds one small layout B file whose list lengths agree with its counts, since the writer throws
// on a scale table of the wrong length. TESTLEN {2, 1} adds up to NTOTAL 3, and TEST_GM and
// TEST_MB hold one entry for NMAIN 1. Change a count and its lists together.
t99::InterfaceB sample_b() {
  t99::InterfaceB f;
  f.b1.NTEST = 2;
  f.b1.NTOTAL = 3;
  f.b1.NMAIN = 1;
  f.b1.NFORM = 2;
  f.b1.NGROUP = 2;
  f.b1.MODEL = 1;
  f.b1.TITLE = "A TITLE";
  f.b1.IFNAME = "items.prm";
  f.b2.PDI = {"post.dis", 2, 26};
  f.b3.T03 = "job.T03";
  f.b4.NUMNEXT = 12;
  f.b4.CHARNEXT = 15;
  f.b4.TESTLEN = {2, 1};
  f.b4.P3FLAG = {0, 0};
  // Names are given at their full width of 8, blanks included, so the round trip can compare whole
  // lists.
  f.b4.TESTNAME = {"MAIN    ", "MAINV   "};
  f.b4.VARFLAG = {1, 0};
  f.b5 = {4, 100, true, false, -3.5f, 3.5f, 6, 2, true};
  t99::RecordB6& b6 = f.b6;
  b6.SEL = {1};
  b6.TAKEN = {-1, 0, -1, -1, 0, -1};
  b6.FORMPOS = {1, 2, 3, 3, 2, 1};
  b6.ITEMINT = {7, 8, 9};
  b6.COVCOUNT = {3, 0};
  b6.ITEMNUM = {4, 5};
  b6.ITEMNAME = {"I4      ", "I5      "};
  b6.GROUPNAME = {"BOYS    ", "GIRLS   "};
  b6.SELECTED = true;
  b6.REF = 2;
  b6.CALIBRATED = true;
  // 1.25 and -0.5 are exact in binary, so the tests can compare them with plain equality.
  b6.RASCH_DIVISOR = 1.25;
  b6.RASCH_SHIFT = -0.5;
  b6.RASCH = true;
  b6.TEST_GM = {1.25};
  b6.TEST_MB = {-0.5};
  return f;
}

TEST(InterfaceB, RoundTripThroughTheSharedReader) {
  TempDir dir;
  const t99::InterfaceB f = sample_b();
  {
    // The inner scope ends the writer's life before the same path is opened for reading.
    RecordFile file(dir / "job.T99", How::Replace);
    t99::write_interface_b(file, f);
  }
  RecordFile file(dir / "job.T99", How::Existing);
  t99::InterfaceB g;
  ASSERT_EQ(t99::read_interface_b(file, g), t99::InterfaceRead::Ok);
  EXPECT_EQ(g.b1.NGROUP, 2);
  EXPECT_EQ(g.b1.TITLE.substr(0, 7), "A TITLE");
  // The 7 characters set in the sample come back filled out to 160, which is why the text is
  // compared by its first 7 only.
  EXPECT_EQ(g.b1.TITLE.size(), 160u);
  EXPECT_EQ(g.b2.PDI.flag, 2);
  EXPECT_EQ(g.b2.PDI.unit, 26);
  EXPECT_EQ(g.b4.TESTNAME, f.b4.TESTNAME);
  EXPECT_EQ(g.b4.VARFLAG, f.b4.VARFLAG);
  EXPECT_EQ(g.b5.QLOW, -3.5f);
  EXPECT_TRUE(g.b5.OMITASYMP);
  EXPECT_EQ(g.b6.TAKEN, f.b6.TAKEN);
  EXPECT_EQ(g.b6.FORMPOS, f.b6.FORMPOS);
  EXPECT_EQ(g.b6.COVCOUNT, f.b6.COVCOUNT);
  EXPECT_EQ(g.b6.GROUPNAME, f.b6.GROUPNAME);
  EXPECT_EQ(g.b6.REF, 2);
  EXPECT_EQ(g.b6.RASCH_DIVISOR, 1.25);
  EXPECT_EQ(g.b6.RASCH_SHIFT, -0.5);
  EXPECT_TRUE(g.b6.RASCH);
  EXPECT_EQ(g.b6.TEST_GM, f.b6.TEST_GM);
  EXPECT_EQ(g.b6.TEST_MB, f.b6.TEST_MB);
  // A table of Rasch scales is one per main test or none.
  t99::InterfaceB two = f;
  // Two entries against NMAIN 1 are neither one per main test nor none, so the writer throws.
  two.b6.TEST_GM = {1.25, 1.0};
  two.b6.TEST_MB = {-0.5, 0.0};
  RecordFile bad(dir / "bad.T99", How::Replace);
  EXPECT_THROW(t99::write_interface_b(bad, two), std::invalid_argument);
}

TEST(InterfaceB, LayoutsAreToldApartAndDamageIsRefused) {
  TempDir dir;
  {
    // A file in phase 1's layout: its first record is record A1.
    RecordFile file(dir / "a.T99", How::Replace);
    RecordOut o;
    t99::put(o, t99::RecordA1{});
    EXPECT_EQ(o.bytes().size(), t99::RecordA1::kBytes);
    file.write(o);
  }
  RecordFile a(dir / "a.T99", How::Existing);
  t99::InterfaceB g;
  EXPECT_EQ(t99::read_interface_b(a, g), t99::InterfaceRead::WrongLayout);

  // Layout B cut after its third record.
  {
    RecordFile file(dir / "b.T99", How::Replace);
    t99::write_interface_b(file, sample_b());
  }
  std::string bytes = get_file(dir / "b.T99");
  RecordOut o;
  t99::put(o, sample_b().b1);
  EXPECT_EQ(o.bytes().size(), t99::RecordB1::kBytes);
  // The cut is taken at half the byte count, so where it falls moves with the sizes in sample_b.
  put_file(dir / "c.T99", bytes.substr(0, bytes.size() / 2));
  RecordFile c(dir / "c.T99", How::Existing);
  EXPECT_EQ(t99::read_interface_b(c, g), t99::InterfaceRead::Damaged);
  // A file that exists but holds no bytes counts as Missing, not as Damaged.
  put_file(dir / "d.T99", "");
  RecordFile d(dir / "d.T99", How::Existing);
  EXPECT_EQ(t99::read_interface_b(d, g), t99::InterfaceRead::Missing);
}

TEST(LatentRecords, PairsReadBackAndTheRaschScaleIsApplied) {
  LatentDistribution d{{-1.0, 0.0, 2.0}, {0.25, 0.5, 0.25}, 0.25, 1.0};
  // Thresholds b become GM (b - MB); the ability scale moves with them.
  const LatentDistribution s = on_scale(d, {true, 2.0, 0.5});
  // With GM 2 and MB 0.5, the point -1 becomes 2 x (-1 - 0.5) = -3, and the mean 0.25 becomes
  // -0.5. Weights stay as they are.
  EXPECT_EQ(s.points, (std::vector<double>{-3.0, -1.0, 3.0}));
  EXPECT_EQ(s.weights, d.weights);
  EXPECT_EQ(s.mean, -0.5);
  // The stored sd 1.0 is multiplied by GM. It is not worked out again from the points, whose own
  // spread is about 1.09 and would give about 2.18.
  EXPECT_EQ(s.sd, 2.0);
  // A default scale leaves the points unchanged.
  EXPECT_EQ(on_scale(d, {}).points, d.points);

  TempDir dir;
  {
    RecordFile t03(dir / "x.T03", How::Replace), t94(dir / "x.T94", How::Replace);
    // The head goes first and announces 2 and 3: two put_latent calls follow, each with three
    // points.
    put_t03_head(t03, 2, 3);
    put_latent(t03, t94, d);
    put_latent(t03, t94, s);
  }
  RecordFile t03(dir / "x.T03", How::Existing), t94(dir / "x.T94", How::Existing);
  std::int32_t ng = 0, np = 0;
  ASSERT_EQ(take_t03_head(t03, ng, np), LatentRead::Ok);
  EXPECT_EQ(ng, 2);
  EXPECT_EQ(np, 3);
  LatentDistribution r;
  // Reads are in file order, so this takes d, and the next call meets s, which has 3 points where
  // 4 are asked for.
  ASSERT_EQ(take_latent(t03, t94, np, r), LatentRead::Ok);
  EXPECT_EQ(r.points, d.points);
  EXPECT_EQ(r.mean, 0.25);
  // A pair of another length than the head announces is refused.
  EXPECT_EQ(take_latent(t03, t94, 4, r), LatentRead::Damaged);
}

}  // namespace
}  // namespace kvq::testing
