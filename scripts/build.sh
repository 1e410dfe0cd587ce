#!/bin/sh
# Configures and builds the project in Release into ./build (or $KVQ_BUILD_DIR).
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KVQ_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
