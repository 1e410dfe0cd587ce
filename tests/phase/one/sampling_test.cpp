#include "one/data/sampling.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvq::p1;

namespace {

// 13 s reduced to [0, 2^21) in plain 64-bit arithmetic.  Since 2^21 divides
// 2^32, a 32-bit wrap of the product does not change this remainder.
std::int64_t plain_step(std::int64_t s) {
  std::int64_t r = (13 * s) % 2097152;
  return r < 0 ? r + 2097152 : r;
}

// The low 32 bits of a 64-bit value as a signed number.
std::int64_t low32(std::int64_t v) {
  std::int64_t r = ((v % 4294967296LL) + 4294967296LL) % 4294967296LL;
  return r >= 2147483648LL ? r - 4294967296LL : r;
}

}  // namespace

TEST(Sampling, SeedFromTheCommandFile) {
  EXPECT_EQ(initial_seed(0), 1048593);
  EXPECT_EQ(initial_seed(1), 1048595);  // the default ISE
  for (std::int64_t ise : {-524296LL, -524297LL, 1000000000LL, 1073741824LL, 2147483647LL,
                           -2147483648LL}) {
    SCOPED_TRACE(ise);
    EXPECT_EQ(initial_seed(static_cast<std::int32_t>(ise)), low32(2 * ise + 1048593));
  }
  EXPECT_EQ(initial_seed(-524297), -1);
}

TEST(Sampling, GeneratorSteps) {
  // By hand: 13 × 1048593 = 13631709 = 6 × 2^21 + 1048797.
  EXPECT_EQ(next_seed(1048593), 1048797);
  EXPECT_FLOAT_EQ(seed_uniform(1048797), 1048797.0f / 2097152.0f);
  EXPECT_EQ(seed_uniform(1048797), static_cast<float>(1048797.0 / 2097152.0));  // exact

  // The first values from seed 0 and from the default seed.
  for (std::int32_t ise : {0, 1, 12345}) {
    std::int64_t want = 2 * ise + 1048593;
    std::int32_t s = initial_seed(ise);
    for (int k = 0; k < 20; ++k) {
      want = plain_step(want);
      s = next_seed(s);
      ASSERT_EQ(s, want) << "ISE " << ise << " step " << k;
      const float u = seed_uniform(s);
      EXPECT_GT(u, 0.0f);
      EXPECT_LT(u, 1.0f);
    }
  }
}

TEST(Sampling, GeneratorWrapsIn32Bits) {
  // States whose product with 13 passes 2^31: it wraps to a positive or a
  // negative 32-bit number.  The remainder of a negative product taken with
  // its sign would be negative; the state is carried up into [0, 2^21).
  struct Case {
    std::int64_t s;
    bool product_wraps_negative;
  };
  for (Case c : {Case{200000001, true}, Case{400000001, false}, Case{2147483647, false},
                 Case{-2147483647, true}, Case{-951407, true}, Case{-1, true}}) {
    SCOPED_TRACE(c.s);
    const std::int64_t product = low32(13 * c.s);
    EXPECT_EQ(product < 0, c.product_wraps_negative);
    const std::int64_t signed_remainder = product % 2097152;
    const std::int32_t got = next_seed(static_cast<std::int32_t>(c.s));
    EXPECT_EQ(got, plain_step(c.s));
    EXPECT_EQ(got, signed_remainder < 0 ? signed_remainder + 2097152 : signed_remainder);
    EXPECT_GE(got, 0);
    EXPECT_LT(got, 2097152);
  }
  EXPECT_EQ(next_seed(200000001), 1628685);  // 2600000013 = 1239 × 2^21 + 1628685
  EXPECT_EQ(next_seed(400000001), 1160205);  // 5200000013 = 2479 × 2^21 + 1160205
}

TEST(Sampling, Level) {
  EXPECT_EQ(sampling_level(500, 1000), 0.5f);
  EXPECT_EQ(sampling_level(1, 3), 1.0f / 3.0f);
  EXPECT_EQ(sampling_level(10000000, 1000), 10000.0f);
  EXPECT_EQ(sampling_level(5, 0), 1.0f);   // no level of its own: the whole file
  EXPECT_EQ(sampling_level(5, -1), 1.0f);
  EXPECT_TRUE(SubjectSampler(1000, 1000, 1048593).whole_file());
  EXPECT_TRUE(SubjectSampler(1001, 1000, 1048593).whole_file());
  EXPECT_FALSE(SubjectSampler(999, 1000, 1048593).whole_file());
}

TEST(Sampling, DecisionsByHand) {
  // Four examinees, two wanted, level 0.5, seed 0.  Examinee 1: draw
  // 1048797 / 2^21 = 0.50010 > 0.5, passed over.  Examinee 2: draw
  // 13 × 1048797 mod 2^21 = 1051449, 0.50137, passed over.  Examinees 3 and 4
  // are just enough for the two places: taken without a draw.
  SubjectSampler s(2, 4, initial_seed(0));
  std::vector<bool> got;
  for (int k = 0; k < 4; ++k) got.push_back(s.take());
  EXPECT_EQ(got, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(s.seed(), 1051449);
  EXPECT_EQ(s.read(), 4);
  EXPECT_EQ(s.written(), 2);
}

TEST(Sampling, QuotaAndCounts) {
  struct Case {
    std::int32_t sample, count, examinees, want_written;  // -1: fewer than the sample
  };
  for (Case c : {Case{0, 50, 50, 0},        // sample size 0: nobody
                 Case{10, 50, 50, 10},      // the count is right: never short
                 Case{10, 50, 30, -1},      // fewer examinees than counted: may fall short
                 Case{10, 30, 40, 10},      // more examinees than counted
                 Case{49, 50, 50, 49}}) {
    SCOPED_TRACE(c.count);
    SubjectSampler s(c.sample, c.count, initial_seed(7));
    int written = 0;
    for (int k = 0; k < c.examinees; ++k) written += s.take();
    if (c.want_written >= 0) {
      EXPECT_EQ(written, c.want_written);
    } else {
      EXPECT_LT(written, c.sample);
    }
    EXPECT_EQ(s.written(), written);
  }
  // More examinees than counted (level 0.5, seed 0): the three draws
  // 0.50010, 0.50137 and 0.51781 pass over examinees 1 to 3, the last three
  // of the count fill the quota without a draw, and the examinees beyond the
  // count find it full.
  SubjectSampler s(3, 6, initial_seed(0));
  std::vector<bool> got;
  for (int k = 0; k < 10; ++k) got.push_back(s.take());
  EXPECT_EQ(got, (std::vector<bool>{false, false, false, true, true, true, false, false, false,
                                    false}));
  EXPECT_EQ(s.seed(), 1085925);
}

TEST(Sampling, SameSeedSameSampleAndASpreadSample) {
  // Large seeds included: a state that turns negative must not take the
  // first examinees of the file.
  for (std::int32_t ise : {0, 1, 99, 1000000000, -2000000}) {
    SCOPED_TRACE(ise);
    SubjectSampler a(1000, 100000, initial_seed(ise)), b(1000, 100000, initial_seed(ise));
    std::int64_t taken = 0, first_half = 0, in_first_thousand = 0;
    for (int k = 0; k < 100000; ++k) {
      const bool t = a.take();
      ASSERT_EQ(t, b.take());
      taken += t;
      first_half += t && k < 50000;
      in_first_thousand += t && k < 1000;
    }
    EXPECT_EQ(taken, 1000);
    EXPECT_EQ(a.seed(), b.seed());
    EXPECT_NEAR(first_half, 500, 100);
    EXPECT_LT(in_first_thousand, 40);
  }
}
