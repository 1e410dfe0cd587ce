// The times of a phase's stages, for bench/run_kvq12.sh: when the
// environment variable KVQ_STAGES names a file, each mark appends a line
// "NAME WALL CPU" to it, the wall and processor seconds since the mark before
// (the first since the process began), and each count "NAME N".  Without
// the variable the marks do nothing; nothing else of a run depends on them.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvq::common {

void stage_mark(std::string_view name);
void stage_count(std::string_view name, std::int64_t n);

}  // namespace kvq::common
