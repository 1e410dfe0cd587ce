/*
 * Keeps one process-wide number that starts at kExamineeCap and returns to it when set to zero or
 * less.
 */
#include "common/examinee_cap.h"

#include <atomic>

namespace kvq::common {

namespace {
std::atomic<std::int64_t> cap{kExamineeCap};
}

std::int64_t examinee_cap() { return cap.load(std::memory_order_relaxed); }

void set_examinee_cap(std::int64_t n) { cap.store(n > 0 ? n : kExamineeCap, std::memory_order_relaxed); }

}  // namespace kvq::common
