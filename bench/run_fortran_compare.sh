#!/bin/sh
# Times gfortran's formatted I/O on the layout benchmark's work and, when the
# C++ benchmark is built, runs ours beside it.
#   bench/run_fortran_compare.sh [build-dir]     (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
gfortran -O2 -o "$out/layout_bench_f" "$here/layout_bench.f90"
echo "== gfortran -O2"
"$out/layout_bench_f"
rm -f /tmp/kvq_bench_responses_f.dat
if [ -x "$build/bin/bench_layout_bench" ]; then
  echo "== ours"
  "$build/bin/bench_layout_bench" --benchmark_min_time=1
else
  echo "(build the C++ benchmark first: $build/bin/bench_layout_bench not found)"
fi
