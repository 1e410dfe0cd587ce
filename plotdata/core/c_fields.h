// Moving fixed-length text fields between the caller's buffers and the
// core's fields, for the exported routines.
#pragma once

#include <algorithm>

#include "core/text_field.h"

namespace kvq::plotdata {

template <std::size_t N>
Text<N> field_from(const char* p) {
  Text<N> t;
  std::copy_n(p, N, t.begin());
  return t;
}

template <std::size_t N>
void field_to(const Text<N>& t, char* p) {
  std::copy_n(t.begin(), N, p);
}

}  // namespace kvq::plotdata
