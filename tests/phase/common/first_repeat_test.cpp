#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "common/kernels/first_repeat.h"

namespace kvq::common {
namespace {

// Looking back from every place: the plain definition.
std::ptrdiff_t looked_back(const std::vector<std::int32_t>& v, std::optional<std::int32_t> skip) {
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (skip && v[k] == *skip) continue;
    for (std::size_t j = 0; j < k; ++j)
      if (v[j] == v[k]) return static_cast<std::ptrdiff_t>(k);
  }
  return -1;
}

TEST(FirstRepeat, IsThePlaceWhereANumberComesTheSecondTime) {
  struct Case {
    std::vector<std::int32_t> numbers;
    std::optional<std::int32_t> skip;
    std::ptrdiff_t at;
  };
  const std::vector<Case> cases = {
      {{}, {}, -1},           {{7}, {}, -1},         {{1, 2, 3}, {}, -1},
      {{3, 1, 3}, {}, 2},     {{2, 2, 1, 1}, {}, 1}, {{1, 2, 1, 2}, {}, 2},
      {{5, 4, 4, 5}, {}, 2},  {{0, 0, 1}, 0, -1},    {{0, 0, 1}, {}, 1},
      {{-3, 9, -3}, {}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(first_repeat(c.numbers, c.skip), c.at);

  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::int32_t> v(rng() % 40);
    for (auto& x : v) x = static_cast<std::int32_t>(rng() % 30);
    const std::optional<std::int32_t> skip =
        trial % 2 ? std::optional<std::int32_t>(0) : std::nullopt;
    EXPECT_EQ(first_repeat(v, skip), looked_back(v, skip));
  }
}

// The largest list a job may hold, in falling order, with its one repeat at
// the end: looking back from each place took hours.
TEST(FirstRepeat, ALongListInAnyOrderIsSearchedOnce) {
  std::vector<std::int32_t> v(1000000);
  std::iota(v.rbegin(), v.rend(), 1);
  EXPECT_EQ(first_repeat(v), -1);
  v.push_back(500000);
  EXPECT_EQ(first_repeat(v), 1000000);
}

}  // namespace
}  // namespace kvq::common
