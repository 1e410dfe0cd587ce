/*
 * Takes an item's covariance record through a full write and read. The values choose a layout, the
 * values are formatted with it, and the resulting lines go back through the reader under the fixed
 * layout constant, not the chosen one. A widened record therefore passes only if a reader that
 * knows nothing of the widening still recovers the numbers. One test forces a changed layout; the
 * other shows that four-digit form and test numbers need none.
 */
#include "common/formats/cov_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvq::common {
namespace {

// Feeds formatted lines to the reader from memory, in order; once they run out it returns false
// and leaves rec as it was.
class Lines : public RecordSource {
 public:
  explicit Lines(std::vector<std::string> l) : lines_(std::move(l)) {}
  bool next_record(std::string& rec) override {
    if (at_ >= lines_.size()) return false;
    rec = lines_[at_++];
    return true;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t at_ = 0;
};

// A poorly determined item has covariance elements too large for F12.6: the
// record is written so that the reader's own F12.6 edits give them back.
TEST(CovRecord, ValuesTooWideForTheirFieldReadBackThroughTheSameLayout) {
  // In F12.6, big would need 14 columns (sign, six digits, point, six decimals) and huge 20, so
  // neither fits in 12.
  const double big = -142965.302, huge = 3.5e12;
  const std::vector<Arg> args = {4,   "SP04", "SPELL", 1.258794, -1.527673, 0.0,
                                 0.398323, 0.308240, big, 0.0, huge, 0.0, 0};
  const std::string layout = cov_record_layout(args, false);
  EXPECT_NE(layout, kCovLayout);
  const std::vector<Arg> plain = {4, "SP04", "SPELL", 1.0, 2.0, 0.0, 0.1, 0.2, 0.3, 0.0, 0.0, 0.0, 0};
  EXPECT_EQ(cov_record_layout(plain, false), kCovLayout);

  std::vector<std::string> lines =
      format_lines(runtime_layout(layout), {4, "SP04", "SPELL", 1.258794, -1.527673, 0.0, 0.398323,
                                            0.308240, big, 0.0, huge, 0.0, 0});
  ASSERT_EQ(lines.size(), 2u);
  // A Fortran-style edit fills a field with asterisks when its value does not fit.
  EXPECT_EQ(lines[1].find('*'), std::string::npos) << lines[1];

  std::int32_t number = 0, variant = 0;
  char names[16];
  double v[9] = {};
  // The nine reals follow the two names in argument order, so big lands in v[5] and huge in v[7].
  const Target t[] = {Target::of(number), Target::chars(names, 8, 2), Target::reals(v, 9),
                      Target::of(variant)};
  Lines src(lines);
  ASSERT_TRUE(read_formatted(Layout::get(kCovLayout), t, src).ok());
  EXPECT_EQ(number, 4);
  EXPECT_NEAR(v[0], 1.258794, 1e-6);
  // The tolerance is relative, about 14.3 here, because fitting the field may cost low digits; big
  // is negative, hence the minus sign.
  EXPECT_NEAR(v[5], big, 1e-4 * -big);
  EXPECT_NEAR(v[7], huge, 1e-4 * huge);
  EXPECT_EQ(v[6], 0.0);
}

// Phase 3's per-form copy holds the largest form (9999) and main test
// (9999 items, one per test at most) a job may have, and reads them back.
TEST(CovRecord, PerFormCopyHoldsTheLargestFormAndMainTest) {
  const std::vector<Arg> args = {9999, "IT9999", "T", 1.0, 2.0, 0.0, 0.1, 0.2, 0.3, 0.0, 0.0, 0.0,
                                 0, 9999, 9999};
  const std::string layout = cov_record_layout(args, true);
  EXPECT_EQ(layout, kFormCovLayout);
  const std::vector<std::string> lines =
      format_lines(runtime_layout(layout), {9999, "IT9999", "T", 1.0, 2.0, 0.0, 0.1, 0.2, 0.3, 0.0,
                                            0.0, 0.0, 0, 9999, 9999});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].find('*'), std::string::npos) << lines[1];
  std::int32_t number = 0, variant = 0, form = 0, main_test = 0;
  char names[16];
  double v[9] = {};
  const Target t[] = {Target::of(number), Target::chars(names, 8, 2), Target::reals(v, 9),
                      Target::of(variant), Target::of(form), Target::of(main_test)};
  Lines src(lines);
  ASSERT_TRUE(read_formatted(Layout::get(kFormCovLayout), t, src).ok());
  EXPECT_EQ(number, 9999);
  EXPECT_EQ(form, 9999);
  EXPECT_EQ(main_test, 9999);
}

}  // namespace
}  // namespace kvq::common
