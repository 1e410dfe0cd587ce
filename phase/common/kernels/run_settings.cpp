/*
 * Turns environment settings that were set but not used into console lines, and separately tunes
 * glibc's allocator. The caller passes in the thread count in force, while the vector path in use
 * is asked from simd_in_use; nothing is printed here, and an unset variable yields no line.
 */
#include "common/kernels/run_settings.h"

#include <malloc.h>

#include <cstdlib>

#include "common/kernels/chunk_pool.h"
#include "common/kernels/point_sums.h"

namespace kvq::common {

std::vector<std::string> settings_not_taken(std::initializer_list<const char*> thread_names, int threads_used) {
  std::vector<std::string> lines;
  for (const char* name : thread_names) {
    const char* v = std::getenv(name);
    if (v == nullptr) continue;
    if (!threads_named(v)) {
      lines.push_back(" NOTE: " + std::string(name) + "=" + v + " is not a whole number from 1 to 256: " +
                      std::to_string(threads_used) + " threads are used");
    }
    // Names after the first one set are not looked at, even when that first value is refused.
    break;
  }
  if (const char* v = std::getenv("KVQ_SIMD")) {
    const Simd used = simd_in_use();
    const std::optional<Simd> named = simd_named(v);
    if (!named) {
      lines.push_back(" NOTE: KVQ_SIMD=" + std::string(v) + " is not plain, avx2 or avx512: the path " +
                      simd_name(used) + " is used");
    } else if (!simd_runs(*named)) {
      lines.push_back(" NOTE: KVQ_SIMD=" + std::string(v) + ": this processor does not run that path; " +
                      simd_name(used) + " is used");
    }
  }
  return lines;
}

void keep_freed_memory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace kvq::common
