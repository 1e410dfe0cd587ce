#!/bin/sh
# Writes the generated calibration jobs (bench/gen_calib_jobs.py) into OUT
# (default /work/gen-jobs), afresh; with a BIN_DIR also runs the calibration
# matrix over them: make_calib_jobs.sh [OUT [BIN_DIR MATRIX_TOOL]] > rows.tsv
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-/work/gen-jobs}
rm -rf "$out"
python3 "$here/gen_calib_jobs.py" "$out"
if [ -n "$2" ]; then
  "${3:-/work/shared/tools/calib-matrix}" run "$2" "$out"
fi
