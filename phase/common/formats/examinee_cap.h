// The most examinee records one pass over the data reads: 999999.  A pass
// that stops there with records left says how many it did not use.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text/report.h"

namespace kvq::common {

inline constexpr std::int64_t kExamineeCap = 999999;

// kExamineeCap, unless set_examinee_cap lowered it.
std::int64_t examinee_cap();
// Sets the cap of every later pass (tests use a small one so that a small
// file passes it); 0 or less restores kExamineeCap.
void set_examinee_cap(std::int64_t n);

// What a pass that stopped at the cap says when `left` examinees of the file
// were not read (nothing when none were): to the listing and then the
// console, that only the first `cap` examinees of `data` (for example
// "CALIBRATION DATA") are read and `left` more on `file` are not used.
void warn_examinees_left(Report& out, std::string_view data, std::int64_t cap, std::int64_t left,
                         std::string_view file);

// Lowers the cap while it lives (tests).
class ScopedExamineeCap {
 public:
  explicit ScopedExamineeCap(std::int64_t n) { set_examinee_cap(n); }
  ~ScopedExamineeCap() { set_examinee_cap(0); }
  ScopedExamineeCap(const ScopedExamineeCap&) = delete;
  ScopedExamineeCap& operator=(const ScopedExamineeCap&) = delete;
};

}  // namespace kvq::common
