// The lane-count kernels: every path gives the bytes of the plain loops,
// and the counts are the sums of the examinees' posteriors over the items
// they got right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/kernels/lane_counts.h"
#include "support/simd_paths.h"

namespace kvq::common {
namespace {

bool same_bytes(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A run of batches: each lane's examinee has a range of points of his own
// (posterior 0 outside it), the last batch has `dead` lanes without an
// examinee (posterior `dead_value`, mask bits clear).  Dyadic posteriors
// (multiples of 1/64 below 4) are summed exactly in any order; the others
// span many sizes, so that the order of the additions shows.  Some items are
// right for every lane and some for none.
struct Batches {
  int nb, nitems, nq;
  std::vector<double> store;
  std::vector<std::vector<uint8_t>> mask_store;
  std::vector<const double*> post;
  std::vector<const uint8_t*> masks;

  Batches(int nb_, int nitems_, int nq_, int dead, bool dyadic, unsigned seed, double dead_value = 0.0)
      : nb(nb_), nitems(nitems_), nq(nq_) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::size_t per = 8 * static_cast<std::size_t>(nq);
    store.assign(per * static_cast<std::size_t>(nb) + 8, 0.0);
    const std::size_t skew = (64 - reinterpret_cast<std::uintptr_t>(store.data()) % 64) % 64 / sizeof(double);
    for (int b = 0; b < nb; ++b) {
      double* p = store.data() + skew + per * static_cast<std::size_t>(b);
      std::vector<uint8_t> m(static_cast<std::size_t>(nitems));
      const int live = b == nb - 1 ? 8 - dead : 8;
      for (int lane = 0; lane < 8; ++lane) {
        const int lo = static_cast<int>(u(rng) * nq / 3), hi = nq - static_cast<int>(u(rng) * nq / 3);
        for (int k = 0; k < nq; ++k) {
          const double x = dyadic ? std::floor(u(rng) * 256.0) / 64.0 : u(rng) * std::pow(10.0, -8.0 * u(rng));
          p[8 * k + lane] = lane >= live ? dead_value : (k >= lo && k < hi ? x : 0.0);
        }
      }
      for (int i = 0; i < nitems; ++i) {
        unsigned bits = 0;
        for (int lane = 0; lane < live; ++lane) bits |= (u(rng) < 0.5 ? 1u : 0u) << lane;
        if (i % 7 == 3) bits = (1u << live) - 1u;
        if (i % 7 == 5) bits = 0;
        m[static_cast<std::size_t>(i)] = static_cast<uint8_t>(bits);
      }
      post.push_back(p);
      mask_store.push_back(std::move(m));
    }
    for (const auto& m : mask_store) masks.push_back(m.data());
  }
};

// The counts as an examinee-by-examinee sum: row i at point k is the sum
// of the posteriors of the lanes that have item i right (with `total`, one
// row of every lane).
std::vector<double> straight_sums(const Batches& r, int stride, bool total) {
  const int rows = total ? 1 : r.nitems;
  std::vector<double> out(static_cast<std::size_t>(rows * stride), 0.0);
  for (int b = 0; b < r.nb; ++b)
    for (int lane = 0; lane < 8; ++lane)
      for (int i = 0; i < rows; ++i) {
        if (!total && !((r.masks[b][i] >> lane) & 1)) continue;
        for (int k = 0; k < r.nq; ++k) out[static_cast<std::size_t>(i * stride + k)] += r.post[b][8 * k + lane];
      }
  return out;
}

// The counts and the posterior total on one path, apart, at once and with
// the run in two calls, onto rows that hold values already and have room
// past the points that must stay as it was.
struct Forms {
  std::vector<double> rows, total;
};

Forms both_forms(Simd s, const Batches& r, int stride) {
  Forms f;
  f.rows.assign(static_cast<std::size_t>(r.nitems * stride), -7.25);
  for (int i = 0; i < r.nitems; ++i)
    for (int k = 0; k < r.nq; ++k) f.rows[static_cast<std::size_t>(i * stride + k)] = 0.001 * ((i * 31 + k) % 97);
  f.total.assign(static_cast<std::size_t>(stride), -7.25);
  for (int k = 0; k < r.nq; ++k) f.total[static_cast<std::size_t>(k)] = 0.5;
  const std::vector<double> f0_rows = f.rows, f0_total = f.total;
  std::vector<double> rows = f.rows, total = f.total;
  add_lane_counts(s, r.post.data(), r.masks.data(), r.nb, r.nitems, r.nq, f.rows.data(),
                  static_cast<std::size_t>(stride));
  add_lane_posteriors(s, r.post.data(), r.nb, r.nq, f.total.data());
  // Both at once: the same bytes.
  add_lane_counts(s, r.post.data(), r.masks.data(), r.nb, r.nitems, r.nq, rows.data(),
                  static_cast<std::size_t>(stride), total.data());
  EXPECT_TRUE(same_bytes(rows, f.rows));
  EXPECT_TRUE(same_bytes(total, f.total));
  // The run in two calls: the same bytes.
  const int half = std::max(1, r.nb / 2);
  std::vector<double> split_rows = f0_rows, split_total = f0_total;
  for (const int b0 : {0, half})
    add_lane_counts(s, r.post.data() + b0, r.masks.data() + b0, b0 == 0 ? half : r.nb - half, r.nitems, r.nq,
                    split_rows.data(), static_cast<std::size_t>(stride), split_total.data());
  EXPECT_TRUE(same_bytes(split_rows, f.rows));
  EXPECT_TRUE(same_bytes(split_total, f.total));
  return f;
}

// Cases: points (one, fewer than a vector, not a multiple of 8, past every
// block size, the most the calibration takes), items, batches (beyond a
// piece of the run), dead lanes in the last batch.
struct Case {
  int nq, nitems, nb, dead;
};
constexpr Case kCases[] = {{1, 1, 1, 7}, {20, 60, 37, 3}, {7, 3, 5, 0}, {33, 5, 70, 1},
                           {150, 4, 9, 5}, {25, 2, 3, 0}, {13, 300, 2, 0}};

TEST(LaneCounts, EveryPathGivesTheBytesOfThePlainLoops) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "nq " << c.nq << " items " << c.nitems << " batches " << c.nb);
    const Batches r(c.nb, c.nitems, c.nq, c.dead, false, 17u + static_cast<unsigned>(c.nq));
    const int stride = c.nq + 3;
    const Forms plain = both_forms(Simd::Plain, r, stride);
    for (Simd s : simd_paths()) {
      SCOPED_TRACE(static_cast<int>(s));
      const Forms f = both_forms(s, r, stride);
      EXPECT_TRUE(same_bytes(f.rows, plain.rows));
      EXPECT_TRUE(same_bytes(f.total, plain.total));
    }
    for (int i = 0; i < c.nitems; ++i)
      for (int k = c.nq; k < stride; ++k) ASSERT_EQ(plain.rows[static_cast<std::size_t>(i * stride + k)], -7.25);
    for (int k = c.nq; k < stride; ++k) ASSERT_EQ(plain.total[static_cast<std::size_t>(k)], -7.25);
  }
}

TEST(LaneCounts, CountsAreTheSumsOfTheRightExamineesPosteriors) {
  for (const Case& c : kCases)
    for (bool dyadic : {true, false}) {
      SCOPED_TRACE(testing::Message() << "nq " << c.nq << " items " << c.nitems << " dyadic " << dyadic);
      const Batches r(c.nb, c.nitems, c.nq, c.dead, dyadic, 5u + static_cast<unsigned>(c.nitems));
      const int stride = c.nq;
      const auto want = straight_sums(r, stride, false), want_total = straight_sums(r, stride, true);
      for (Simd s : simd_paths()) {
        std::vector<double> got(want.size(), 0.0), got_total(want_total.size(), 0.0);
        add_lane_counts(s, r.post.data(), r.masks.data(), r.nb, r.nitems, r.nq, got.data(),
                        static_cast<std::size_t>(stride));
        add_lane_posteriors(s, r.post.data(), r.nb, r.nq, got_total.data());
        for (std::size_t q = 0; q < want.size(); ++q)
          if (dyadic)
            ASSERT_EQ(got[q], want[q]) << q;
          else
            ASSERT_NEAR(got[q], want[q], 1e-13 * want[q]) << q;
        for (std::size_t q = 0; q < want_total.size(); ++q)
          if (dyadic)
            ASSERT_EQ(got_total[q], want_total[q]) << q;
          else
            ASSERT_NEAR(got_total[q], want_total[q], 1e-13 * want_total[q]) << q;
      }
    }
}

// A lane whose bit is clear is left out, not weighed by 0: what a lane
// without an examinee holds (here NaN) never reaches the counts.
TEST(LaneCounts, LanesWithoutTheirBitAreNotRead) {
  const Batches clean(4, 9, 20, 3, false, 3u), dirty(4, 9, 20, 3, false, 3u, std::numeric_limits<double>::quiet_NaN());
  for (Simd s : simd_paths()) {
    std::vector<double> a(9 * 20, 0.0), b(9 * 20, 0.0);
    add_lane_counts(s, clean.post.data(), clean.masks.data(), 4, 9, 20, a.data(), 20);
    add_lane_counts(s, dirty.post.data(), dirty.masks.data(), 4, 9, 20, b.data(), 20);
    EXPECT_TRUE(same_bytes(a, b));
  }
}

// The lanes of a batch are summed in pairs, ((0 + 1) + (2 + 3)) + ((4 + 5) +
// (6 + 7)): here each point's pairs give 1, where lane after lane would
// lose it to rounding.
TEST(LaneCounts, LanesAreSummedInPairsOfPairs) {
  const double big = 0x1p53;
  alignas(64) const double post[3][8] = {{big, 1, 1, -big, 0, 0, 0, 0},
                                         {0, 0, 0, 0, big, 1, 1, -big},
                                         {big, 0, 1, 0, 1, 0, -big, 0}};
  const double* batch = &post[0][0];
  const uint8_t every = 0xFF;
  const uint8_t* mask = &every;
  for (Simd s : simd_paths()) {
    std::vector<double> total(3, 0.0), row(3, 0.0);
    add_lane_posteriors(s, &batch, 1, 3, total.data());
    add_lane_counts(s, &batch, &mask, 1, 1, 3, row.data(), 3);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(total[static_cast<std::size_t>(k)], 1.0);
      EXPECT_EQ(row[static_cast<std::size_t>(k)], 1.0);
    }
  }
}

}  // namespace
}  // namespace kvq::common
