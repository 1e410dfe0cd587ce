// The first number of a list that an earlier one repeats: how the readers of
// item lists (a subtest, a form, a group) find an item listed twice.  A list
// may hold every item of the largest job, in any order, so the search sorts
// once instead of looking back from each place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kvq::common {

// The place (from 0) of the first number of `numbers` that an earlier one
// repeats, or -1 when all differ.  Numbers equal to `skip` (a name not
// found, say) are passed over.
inline std::ptrdiff_t first_repeat(std::span<const std::int32_t> numbers,
                                   std::optional<std::int32_t> skip = std::nullopt) {
  std::vector<std::pair<std::int32_t, std::size_t>> sorted;
  sorted.reserve(numbers.size());
  for (std::size_t k = 0; k < numbers.size(); ++k)
    if (!skip || numbers[k] != *skip) sorted.emplace_back(numbers[k], k);
  std::sort(sorted.begin(), sorted.end());
  // Within one number the places ascend: the second is where it repeats.
  std::ptrdiff_t first = -1;
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i].first == sorted[i - 1].first &&
        (first < 0 || sorted[i].second < static_cast<std::size_t>(first)))
      first = static_cast<std::ptrdiff_t>(sorted[i].second);
  return first;
}

}  // namespace kvq::common
