// Reading records: the path field, line ends, fixed fields and free format.
#include <array>
#include <cstring>

#include "core/plot_records.h"
#include "support/plot_files.h"

namespace kvq::plotdata {
namespace {

using testing::PlotFolder;

// Two rules end a name: the first NUL, or the last character that is not blank. The second case
// needs both, since blanks stand before the NUL fill, while the blank inside "job folder" has to
// survive.
TEST(PathField, NameEndsAtNulOrLastNonBlank) {
  struct Case {
    std::string field;
    bool nul_filled;
    std::string name;
  };
  const Case cases[] = {
      {"/tmp/job folder/kqxicc_file", true, "/tmp/job folder/kqxicc_file"},
      {"/tmp/job folder/kqxicc_file   ", true, "/tmp/job folder/kqxicc_file"},
      {"/tmp/job folder/kqxicc_file", false, "/tmp/job folder/kqxicc_file"},
      {"", false, ""},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    std::array<char, kPathFieldLength> f;
    f.fill(c.nul_filled ? '\0' : ' ');
    // Only the given characters are laid over the fill, so an empty field stays all blanks or all
    // NULs.
    std::memcpy(f.data(), c.field.data(), c.field.size());
    EXPECT_EQ(path_from_field(f.data()), c.name) << c.field;
  }
}

class Records : public PlotFolder {};

TEST_F(Records, LineEndsAndCtrlZ) {
  const auto crlf = write("crlf", {"one", "two"}, "\r\n");
  auto r = PlotRecords::load(crlf);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(*r->next(), "one");

  // The last line has no line feed and must still count as a record.
  std::ofstream(path("nolf"), std::ios::binary) << "a\nlast";
  EXPECT_EQ(PlotRecords::load(path("nolf"))->size(), 2u);
  // Ctrl-Z ends the data: "a" and "b" count, the "c" behind it does not.
  std::ofstream(path("ctrlz"), std::ios::binary) << "a\nb\n\x1a\nc\n";
  EXPECT_EQ(PlotRecords::load(path("ctrlz"))->size(), 2u);
  EXPECT_FALSE(PlotRecords::load(path("missing")));
}

TEST(FreeFormat, GoesOnToNextRecordsAndPassesOverTheRest) {
  // Four values take two from the first record and two from the second. The next read starts on a
  // fresh record and finds 7, and the third has no record left.
  PlotRecords r({"  1.5 2", " -3.25E1, 4.5D0  99 98", "7"});
  std::array<float, 4> v{};
  EXPECT_EQ(r.free_reals(v), FreeStatus::Ok);
  EXPECT_EQ(v, (std::array<float, 4>{1.5f, 2.0f, -32.5f, 4.5f}));
  std::array<float, 1> w{};
  EXPECT_EQ(r.free_reals(w), FreeStatus::Ok);  // 99 and 98 were passed over
  EXPECT_EQ(w[0], 7.0f);
  EXPECT_EQ(r.free_reals(w), FreeStatus::End);
}

TEST(FreeFormat, NullsSlashRepeatsAndBadValues) {
  struct Case {
    std::string text;
    FreeStatus status;
    std::array<float, 4> values;
  };
  const Case cases[] = {
      {"1,,3,4", FreeStatus::Ok, {1, -9, 3, 4}},
      {"1 2 /", FreeStatus::Ok, {1, 2, -9, -9}},
      {"3*0.5 6", FreeStatus::Ok, {0.5f, 0.5f, 0.5f, 6}},
      {"1 2 x 4", FreeStatus::Bad, {1, 2, -9, -9}},
      {"1 2 ****** 4", FreeStatus::Bad, {1, 2, -9, -9}},
      {"1 2", FreeStatus::End, {1, 2, -9, -9}},
      {"+1 .5 5. 1.0+1", FreeStatus::Ok, {1, 0.5f, 5, 10}},
  };
  for (const auto& c : cases) {
    // -9 marks the elements a read leaves alone: in "1,,3,4" the null value keeps the second one.
    // "1.0+1" is an exponent without its letter, so 10.
    std::array<float, 4> v{-9, -9, -9, -9};
    EXPECT_EQ(free_reals_in(c.text, v), c.status) << c.text;
    EXPECT_EQ(v, c.values) << c.text;
  }
  int n = -1;
  EXPECT_EQ(free_int_in("  12  ", n), FreeStatus::Ok);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(free_int_in(" Chisq", n), FreeStatus::Bad);
}

TEST(FixedFields, BlanksImpliedDecimalsAndStrayCharacters) {
  // Columns count from 1 and include the last: columns 1 to 3 hold "  7", and the 12 lies outside.
  EXPECT_EQ(fixed_int("  7 12", 1, 3), 7);
  EXPECT_EQ(fixed_int("     ", 1, 3), 0);
  EXPECT_EQ(fixed_int("-1 ", 1, 3), -1);
  EXPECT_FALSE(fixed_int(" x1", 1, 3));
  EXPECT_DOUBLE_EQ(*fixed_real("12", 1, 5, 2), 0.12);  // short record, implied point
  // A written point overrides the implied decimals.
  EXPECT_DOUBLE_EQ(*fixed_real("  1.25", 1, 6, 2), 1.25);
  EXPECT_DOUBLE_EQ(*fixed_real("", 1, 6, 2), 0.0);
  EXPECT_DOUBLE_EQ(*fixed_real(" 1.5E2", 1, 6, 2), 150.0);
  EXPECT_FALSE(fixed_real(" 1.2a ", 1, 6, 2));
  // Columns past the end of the text come back as blanks, so the width stays 4.
  EXPECT_EQ(columns("abc", 2, 5), "bc  ");
}

}  // namespace
}  // namespace kvq::plotdata
