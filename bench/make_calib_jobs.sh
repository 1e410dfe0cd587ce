#!/bin/sh
# Writes the generated calibration jobs (bench/gen_calib_jobs.py) into OUT
# (default /work/gen-jobs), afresh; with a BIN_DIR also runs the calibration
# matrix over them: make_calib_jobs.sh [OUT [BIN_DIR MATRIX_TOOL]] > rows.tsv
# FAMILY=wide writes the generator's wide family instead (default OUT
# /work/gen-jobs-wide); DATA_SET=n, other data from the same designs.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-/work/gen-jobs${FAMILY:+-$FAMILY}}
rm -rf "$out"
python3 "$here/gen_calib_jobs.py" "$out" "${DATA_SET:-0}" ${FAMILY:+"$FAMILY"}
if [ -n "$2" ]; then
  "${3:-/work/shared/tools/calib-matrix}" run "$2" "$out"
fi
