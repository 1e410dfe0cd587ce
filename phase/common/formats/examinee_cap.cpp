/*
 * Keeps one process-wide limit on the examinees a pass reads, and words the warning for a pass
 * that stopped at it.
 */
#include "common/formats/examinee_cap.h"

#include <atomic>
#include <string>

namespace kvq::common {

namespace {
std::atomic<std::int64_t> cap{kExamineeCap};
}

std::int64_t examinee_cap() { return cap.load(std::memory_order_relaxed); }

void set_examinee_cap(std::int64_t n) { cap.store(n > 0 ? n : kExamineeCap, std::memory_order_relaxed); }

// The parameter `cap` hides the atomic of the same name, so the caller's figure is printed.
void warn_examinees_left(Report& out, std::string_view data, std::int64_t cap, std::int64_t left,
                         std::string_view file) {
  if (left <= 0) return;
  out.say(Route::ListingThenConsole,
          "(/,' **** WARNING  ONLY THE FIRST ',A,' EXAMINEES OF THE ',A,' ARE READ:',/,"
          "'      ',A,' MORE ON ',A,' ARE NOT USED ****')",
          {std::to_string(cap), std::string(data), std::to_string(left), std::string(file)});
}

}  // namespace kvq::common
