// The item covariance record that phase 2 writes (scratch .T97 and the saved
// covariance file) and phase 3 reads back, per form, into .T97 again.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/text/layout.h"

namespace kvq::common {

// Item number, item and subtest names, slope, threshold, asymptote and six
// covariance elements, the variant flag; the per-form copy (phase 3's own
// scratch file) adds the form and the main test, six columns each: wide
// enough for every form and main test a job may have.
inline constexpr std::string_view kCovLayout = "(I4,1X,A8,A8,5F12.6,/,17X,4F12.6,2X,I1)";
inline constexpr std::string_view kFormCovLayout =
    "(I4,1X,A8,A8,5F12.6,/,17X,4F12.6,2X,I1,2I6)";

// The layout to write one record with: the record's own layout, except that a
// real too large for its F12.6 field (a poorly determined item) is written as
// E12.5, which the same F12.6 edit reads back, rather than as asterisks.
// `args` are the record's values in layout order.
std::string cov_record_layout(std::span<const Arg> args, bool per_form);

}  // namespace kvq::common
