// The reports keep their counts as int, as the listings show them; tables
// are indexed from those counts.
#pragma once

#include <cstddef>

namespace kvq::p2::reports {

inline std::size_t at(int i) { return static_cast<std::size_t>(i); }

}  // namespace kvq::p2::reports
