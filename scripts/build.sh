#!/bin/sh
# Configures and builds the project in Release into ./build (or $KVQ_BUILD_DIR).
#   scripts/build.sh              everything: programs, libraries, tests, benchmarks
#   scripts/build.sh --programs   what an install lays out (target `installable`):
#                                 KVQ1, KVQ2, KVQ3 and the plot-data libraries
#                                 (with the desktop programs when the folder was
#                                 configured with them); a fresh build folder is
#                                 configured without the tests, benchmarks and
#                                 desktop parts, an existing one keeps its settings
# Further arguments go to the configure step.
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KVQ_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"
if [ "$1" = "--programs" ]; then
  shift
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    set -- -DKVQ_TESTS=OFF -DKVQ_BENCH=OFF -DKVQ_DESKTOP=OFF "$@"
  fi
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$BUILD" -j "$JOBS" --target installable
else
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKVQ_TESTS=ON -DKVQ_BENCH=ON "$@" >/dev/null
  cmake --build "$BUILD" -j "$JOBS"
fi
