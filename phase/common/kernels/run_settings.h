// The environment settings of the phase programs (KVQ_THREADS,
// KVQ_SCORE_THREADS, KVQ_SIMD) that a program cannot take as given: a value
// that does not read, or a vector path this processor does not run.  The
// program then goes on as without the setting; these lines say so on the
// console, so that a setting is never dropped without a word.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace kvq::common {

// One line per setting not taken: the first of `thread_names` that is set
// (the one the program reads) and KVQ_SIMD.  `threads_used` is the count
// taken in its place.
std::vector<std::string> settings_not_taken(std::initializer_list<const char*> thread_names, int threads_used);

// Memory a phase program frees stays with it for its next blocks: the
// passes over the examinees take and give back blocks of megabytes, pass
// after pass, and memory fresh from the system costs a fault per page
// every time (a tenth of phase 2's time on a virtual machine).  Blocks
// below 64 MB come from the program's heap, whose top is given back only
// above 256 MB.  Called first by each program's main.
void keep_freed_memory();

}  // namespace kvq::common
