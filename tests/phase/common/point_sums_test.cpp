// The point-sum kernels: on every path this processor runs, the sums are the
// bytes of the plain point-by-point loop, over ranges that start and end
// anywhere in the vectors, and no point outside the range is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "common/kernels/point_sums.h"
#include "support/simd_paths.h"

namespace kvq::common {
namespace {

constexpr int kPoints = 75;  // more than one block of every width, and a tail
// Fills places a kernel must not write. It is exact in binary, so a byte comparison finds it
// unchanged.
constexpr double kUntouched = -7.25;

// Columns of values of every size and sign, so that the order of the
// additions shows in the last bits.
std::vector<std::vector<double>> columns(int n, unsigned seed) {
  // A fixed seed per call makes a failing case repeat on the next run.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<double>> c(static_cast<std::size_t>(n), std::vector<double>(kPoints));
  // The power of ten is cut toward zero to a whole number between -12 and 11, so columns mix
  // values whose sums round differently when added in another order.
  for (auto& col : c)
    for (double& x : col) x = u(rng) * std::pow(10.0, static_cast<int>(u(rng) * 12.0));
  return c;
}

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN equals another NaN with the same bits.
bool same_bytes(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PointSums, PlainPathAlwaysRuns) {
  EXPECT_TRUE(simd_runs(Simd::Plain));
  // Both the best path and the one in use must be able to run on this processor, since the kernels
  // are called on them.
  EXPECT_TRUE(simd_runs(simd_best()));
  EXPECT_TRUE(simd_runs(simd_in_use()));
}

TEST(PointSums, ColumnSumsAreTheBytesOfThePlainLoopOnEveryPath) {
  const auto cols = columns(23, 7u);
  std::vector<const double*> tabs;
  for (const auto& c : cols) tabs.push_back(c.data());
  // Half-open ranges: single points, an empty one at {5, 5}, and starts and ends on and off
  // multiples of the vector widths.
  const int ranges[][2] = {{0, kPoints}, {0, 1}, {3, 4}, {5, 5}, {1, 8}, {7, 24},
                           {9, 41}, {2, 35}, {13, 45}, {0, 64}, {3, 70}};
  for (Simd s : simd_paths())
    for (int n : {0, 1, 2, 23})
      for (const auto& r : ranges) {
        std::vector<double> got(kPoints, kUntouched);
        sum_columns(s, tabs.data(), n, r[0], r[1], got.data());
        for (int k = 0; k < kPoints; ++k) {
          double want = kUntouched;
          // Inside the range the kernel overwrites rather than adds, so with n = 0 the points
          // become 0.0 instead of keeping their old value. The columns are added in index order
          // starting from 0.0, the order the kernel has to reproduce to match in the last bit.
          if (k >= r[0] && k < r[1]) {
            want = 0.0;
            for (int i = 0; i < n; ++i) want += tabs[static_cast<std::size_t>(i)][k];
          }
          EXPECT_TRUE(same_bytes(got[static_cast<std::size_t>(k)], want))
              << "path " << static_cast<int>(s) << ", " << n << " columns, [" << r[0] << ", " << r[1]
              << "), point " << k;
        }
      }
}

TEST(PointSums, RowAdditionsAreTheBytesOfThePlainLoopOnEveryPath) {
  const auto start = columns(6, 11u);
  const auto add = columns(1, 12u)[0];
  // Row 4 is listed twice and must receive the addition twice. Rows 1 and 3 are not listed and
  // must stay as they were.
  const int rows[] = {4, 0, 5, 4, 2};  // a row may come twice
  const int ranges[][2] = {{0, kPoints}, {0, 1}, {6, 7}, {8, 8}, {3, 12}, {17, 44}, {1, 33}};
  for (Simd s : simd_paths())
    for (const auto& r : ranges) {
      std::vector<double> got;
      // The rows are laid end to end, so point k of row r is at r * kPoints + k; the kernel gets
      // kPoints as that stride.
      for (const auto& c : start) got.insert(got.end(), c.begin(), c.end());
      std::vector<double> want = got;
      add_to_rows(s, got.data(), kPoints, rows, 5, r[0], r[1], add.data());
      for (int row : rows)
        for (int k = r[0]; k < r[1]; ++k) want[static_cast<std::size_t>(row * kPoints + k)] += add[static_cast<std::size_t>(k)];
      // The whole matrix is compared, not just the listed rows, so a write outside the range or
      // into another row shows.
      for (std::size_t x = 0; x < got.size(); ++x)
        EXPECT_TRUE(same_bytes(got[x], want[x])) << "path " << static_cast<int>(s) << ", [" << r[0] << ", " << r[1]
                                                 << "), place " << x;
    }
}

// Several examinees' chosen columns at once, the columns read past their
// ends from padded copies: each slot holds the bytes of the plain loop over
// its range, 0 to the room, and nothing past the room is touched.  The cases: slots of
// every length and start (more vectors than one pass takes on every path),
// and one to four examinees whose ranges lie within one vector, two, more,
// or are empty.
TEST(PointSums, ManyChosenSumsAreTheBytesOfThePlainLoopOnEveryPath) {
  constexpr int kItems = 19, kWays = 3, kPad = 8;
  const auto raw = columns(kItems * kWays, 21u);
  std::vector<std::vector<double>> padded;
  std::vector<const double*> cols;
  for (const auto& c : raw) {
    // The padding holds 99.0, not 0, so a point read past the end and wrongly added in changes a
    // sum. A slot's length rounded up to a multiple of 8 runs at most 7 points past its end, which
    // the 8 padding points cover.
    padded.push_back(c);
    padded.back().resize(kPoints + kPad, 99.0);
  }
  for (const auto& c : padded) cols.push_back(c.data());
  // Ascending with gaps; a run with n items uses the first n of these.
  const int items[] = {0, 3, 4, 7, 8, 9, 12, 15, 16, 18};
  // Each case: the slots' point ranges [lo, hi).
  std::vector<std::vector<std::pair<int, int>>> cases;
  std::vector<std::pair<int, int>> spread;
  // Thirteen slots with starts below 30 and lengths up to 16, except slot 4, which has 3 + 25 = 28
  // points, [14, 42). Slot 0 is empty.
  for (int s = 0; s < 13; ++s) {
    const int lo = (s * 11) % 30;
    spread.emplace_back(lo, lo + std::min(kPoints - lo, (s * 5) % 17 + (s == 4 ? 25 : 0)));
  }
  cases.push_back(spread);
  const std::vector<std::pair<int, int>> fours[] = {{{3, 8}, {0, 5}, {10, 13}, {40, 45}},
                                                    {{2, 14}, {7, 7}, {30, 41}, {0, 1}},
                                                    {{5, 30}, {1, 4}, {9, 11}, {20, 28}},
                                                    {{55, 75}, {60, 75}, {0, 16}, {67, 75}},
                                                    {{70, 75}, {67, 75}, {74, 75}, {75, 75}},
                                                    {{1, 4}, {9, 11}, {30, 34}, {74, 75}},
                                                    // Slots of one length in vectors, up to six.
                                                    {{0, 20}, {0, 20}, {0, 20}, {0, 20}},
                                                    {{3, 20}, {0, 17}, {50, 70}, {55, 75}},
                                                    {{0, 12}, {5, 17}, {60, 72}, {63, 75}},
                                                    {{0, 24}, {40, 64}, {51, 75}, {1, 22}},
                                                    {{0, 9}, {1, 24}, {2, 15}, {3, 20}}};
  // Each group of four also runs as its first one, two and three slots, so the handling of fewer
  // than four examinees sees the same ranges.
  for (const auto& f : fours)
    for (std::size_t m = 1; m <= f.size(); ++m) cases.emplace_back(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(m));
  for (const auto& slots : cases) {
    const int nslot = static_cast<int>(slots.size());
    std::vector<std::vector<uint8_t>> choice(slots.size(), std::vector<uint8_t>(kItems));
    std::vector<const uint8_t*> ch;
    std::vector<int> lo, len;
    // The smallest room allowed here: the longest slot rounded up to a multiple of 8, and at least
    // 8. For the 28 points of the spread case it is (28 + 7) / 8 * 8 = 32.
    int tight = 8;
    for (int s = 0; s < nslot; ++s) {
      for (int j = 0; j < kItems; ++j)
        choice[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)] = static_cast<uint8_t>((s * 7 + j * 5) % kWays);
      // choice got its full size before this loop, so the pointers kept in ch stay valid.
      ch.push_back(choice[static_cast<std::size_t>(s)].data());
      lo.push_back(slots[static_cast<std::size_t>(s)].first);
      len.push_back(slots[static_cast<std::size_t>(s)].second - lo.back());
      tight = std::max(tight, (len.back() + 7) / 8 * 8);
    }
    for (Simd path : simd_paths())
      for (int room : {tight, tight + 8})
        for (int n : {0, 1, 10}) {
          // Each slot gets one place more than the room, a guard that must still hold kUntouched
          // afterwards.
          std::vector<double> out(static_cast<std::size_t>(nslot * (room + 1)), kUntouched);
          std::vector<double*> outs;
          for (int s = 0; s < nslot; ++s) outs.push_back(out.data() + s * (room + 1));
          sum_chosen_columns_many(path, cols.data(), kWays, items, n, ch.data(), lo.data(), len.data(), nslot, room,
                                  outs.data());
          for (int s = 0; s < nslot; ++s) {
            const auto su = static_cast<std::size_t>(s);
            // Three zones: sums up to the slot's length, 0.0 from there to the room, and the guard
            // at t == room, which the loop includes on purpose.
            for (int t = 0; t <= room; ++t) {
              double want = t < room ? 0.0 : kUntouched;
              if (t < len[su])
                for (int i = 0; i < n; ++i) {
                  // The columns of an item lie together, one for each way. In slot 1, item 3 has
                  // choice (7 + 15) % 3 = 1, so column 3 * 3 + 1 = 10 is read, starting at the
                  // slot's lo.
                  const int j = items[i];
                  want += cols[static_cast<std::size_t>(kWays * j + ch[su][j])][lo[su] + t];
                }
              EXPECT_TRUE(same_bytes(outs[su][t], want)) << "path " << static_cast<int>(path) << ", " << nslot
                                                         << " slots, " << n << " items, slot " << s << ", place " << t;
            }
          }
        }
  }
}

// Rows picked by a byte, over more than 64 rows (the byte masks of several
// words and their tails), over whole vectors and ranges with ends anywhere.
TEST(PointSums, RowsPickedByAByteAreTheBytesOfThePlainLoopOnEveryPath) {
  constexpr int kRows = 150;
  const auto start = columns(kRows, 31u);
  const auto add = columns(1, 32u)[0];
  std::vector<uint8_t> bytes(kRows);
  // The j / 7 term shifts the pattern every seven rows; without it the picked rows would be
  // exactly every third one.
  for (int j = 0; j < kRows; ++j) bytes[static_cast<std::size_t>(j)] = static_cast<uint8_t>((j * 13 + j / 7) % 3);
  // With 64 rows to a mask word, {0, 64} fills one exactly, {3, 67} has one full word and no tail
  // when counted from its start, {64, 140} needs a second, and {9, 9} picks nothing.
  const int rows[][2] = {{0, kRows}, {5, 21}, {0, 64}, {3, 67}, {64, 140}, {70, 75}, {9, 9}, {17, 18}};
  const int ranges[][2] = {{0, kPoints}, {0, 8}, {8, 24}, {0, 32}, {3, 12}, {5, 6}, {17, 44}};
  for (Simd path : simd_paths())
    for (const auto& rr : rows)
      for (const auto& r : ranges) {
        std::vector<double> got;
        for (const auto& c : start) got.insert(got.end(), c.begin(), c.end());
        std::vector<double> want = got;
        // The 1 after the row range is the byte value that picks a row; rows holding 0 or 2 must
        // stay unchanged.
        add_to_rows_where(path, got.data(), kPoints, bytes.data(), rr[0], rr[1], 1, r[0], r[1], add.data());
        for (int j = rr[0]; j < rr[1]; ++j)
          if (bytes[static_cast<std::size_t>(j)] == 1)
            for (int k = r[0]; k < r[1]; ++k)
              want[static_cast<std::size_t>(j * kPoints + k)] += add[static_cast<std::size_t>(k)];
        // ASSERT ends the test at the first difference, as one case compares 150 * 75 = 11250
        // places.
        for (std::size_t x = 0; x < got.size(); ++x)
          ASSERT_TRUE(same_bytes(got[x], want[x])) << "path " << static_cast<int>(path) << ", rows [" << rr[0] << ", "
                                                   << rr[1] << "), points [" << r[0] << ", " << r[1] << "), place " << x;
      }
}

// The exponential: within two units in the last place of the library's, the
// same bytes on every path, 0 at or below the cut (and for NaN), and the
// points outside the range untouched.
TEST(PointSums, ExponentialIsCloseToTheLibrarysAndTheSameOnEveryPath) {
  std::vector<double> x;
  for (int i = 0; i <= 4000; ++i) x.push_back(-200.0 + 0.0537 * i);  // [-200, 14.8]
  // Edge values: both zeros, tiny arguments, points where x / ln 2 is halfway between integers,
  // both sides of the cut at -170, the upper limit 708 and beyond, NaN and the infinities.
  for (double v : std::initializer_list<double>{0.0, -0.0, 1e-300, -1e-17, 0.5 * std::log(2.0), -0.5 * std::log(2.0), -169.99, -170.0, -708.0,
                   -745.0, 708.0, 750.0, std::nan(""), -HUGE_VAL, HUGE_VAL})
    x.push_back(v);
  const int n = static_cast<int>(x.size());
  std::vector<double> plain = x;
  // One extra place after the n points, outside the range passed, shows a write past the end.
  plain.push_back(kUntouched);
  exp_above(Simd::Plain, plain.data(), 0, n, -170.0);
  EXPECT_EQ(plain.back(), kUntouched);
  for (int k = 0; k < n; ++k) {
    const double v = x[static_cast<std::size_t>(k)], got = plain[static_cast<std::size_t>(k)];
    // Written as a negation so that NaN, which fails every comparison, takes this branch along
    // with -170.0 itself. The result must be +0.0, not -0.0.
    if (!(v > -170.0)) {
      EXPECT_TRUE(same_bytes(got, 0.0)) << v;
      continue;
    }
    // Arguments above 708 are held there: 750 and infinity both give exp(708), which is finite,
    // where the library would return infinity.
    const double want = std::exp(std::min(v, 708.0));
    // The nextafter difference is one unit in the last place at want, so the tolerance scales with
    // the result.
    EXPECT_LE(std::fabs(got - want), 2.0 * (std::nextafter(want, INFINITY) - want)) << v;
  }
  // The reference is now the plain path's output, already checked against the library, because the
  // paths must agree to the byte and not just within the tolerance.
  for (Simd s : simd_paths())
    for (const auto& r : {std::pair{0, n}, std::pair{3, 4}, std::pair{5, 5}, std::pair{7, 30}}) {
      std::vector<double> got = x;
      exp_above(s, got.data(), r.first, r.second, -170.0);
      for (int k = 0; k < n; ++k) {
        const bool in = k >= r.first && k < r.second;
        const double want = in ? plain[static_cast<std::size_t>(k)] : x[static_cast<std::size_t>(k)];
        // A NaN outside the range only has to remain a NaN; its bits are not compared strictly.
        EXPECT_TRUE(same_bytes(got[static_cast<std::size_t>(k)], want) ||
                    (!in && std::isnan(want) && std::isnan(got[static_cast<std::size_t>(k)])))
            << "path " << static_cast<int>(s) << ", point " << k;
      }
    }
}

TEST(PointSums, LargestOnEveryPath) {
  const auto col = columns(1, 3u)[0];
  for (Simd s : simd_paths()) {
    for (const auto& r : {std::pair{0, kPoints}, std::pair{2, 3}, std::pair{4, 4}, std::pair{9, 30}}) {
      // The last argument of largest is the starting value. It comes back for the empty range {4,
      // 4} and, as with 1.0e300 below, whenever no point exceeds it.
      double want = -1.0e69;
      for (int k = r.first; k < r.second; ++k) want = std::max(want, col[static_cast<std::size_t>(k)]);
      EXPECT_EQ(largest(s, col.data(), r.first, r.second, -1.0e69), want) << static_cast<int>(s);
      EXPECT_EQ(largest(s, col.data(), r.first, r.second, 1.0e300), 1.0e300) << static_cast<int>(s);
    }
    std::vector<double> withnan = col;
    // A NaN inside the range must reach the result, though an ordinary maximum could drop it in a
    // comparison. Place 17 is in [10, 20) but not in [18, 40), so only the first call returns NaN.
    // A NaN starting value carries through too.
    withnan[17] = std::nan("");
    EXPECT_TRUE(std::isnan(largest(s, withnan.data(), 10, 20, 0.0))) << static_cast<int>(s);
    EXPECT_FALSE(std::isnan(largest(s, withnan.data(), 18, 40, 0.0))) << static_cast<int>(s);
    EXPECT_TRUE(std::isnan(largest(s, col.data(), 0, 5, std::nan("")))) << static_cast<int>(s);
  }
}

TEST(PointSums, PositionsOfAByte) {
  std::vector<uint8_t> b(70);
  for (std::size_t j = 0; j < b.size(); ++j) b[j] = static_cast<uint8_t>((j * 7 + j / 3) % 3);
  for (const auto& r : {std::pair{0, 70}, std::pair{5, 21}, std::pair{16, 48}, std::pair{9, 9}}) {
    // got has room for all 70 positions, the most a range here can yield. Positions count from the
    // start of the bytes, not of the range: for {5, 21} the first match is 8, since (56 + 2) % 3 =
    // 1.
    std::vector<int> got(70, -1), want;
    for (int j = r.first; j < r.second; ++j)
      if (b[static_cast<std::size_t>(j)] == 1) want.push_back(j);
    const int n = positions_of(b.data(), r.first, r.second, 1, got.data());
    // Only the first n entries are compared; what the kernel leaves after them is not checked.
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, want) << r.first << ' ' << r.second;
  }
}

}  // namespace
}  // namespace kvq::common
