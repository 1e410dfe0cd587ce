#!/bin/sh
# The scale runs: a generated 3PL job (bench/gen_3pl.cc) of EXAMINEES x ITEMS
# read by KVQ1 and calibrated by KVQ2, each timed by /usr/bin/time -v (wall
# time, peak memory) on $KVQ_BENCH_THREADS threads (default 8), with the
# figures per examinee.  Past 999,999 examinees the job takes them all in
# phase 1 (>INPUT TAKE) while phase 2 reads its first 999,999 and says how
# many more it left.  The data (about 110 bytes per examinee of 100 items, and
# about 900 more in the master data file) stay in the work folder, under the
# build folder: never commit them.
#   bench/run_scale.sh [build folder] [examinees] [items] [work folder]
#   e.g. bench/run_scale.sh build 1000000 100; bench/run_scale.sh build 10000000 100
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
N="${2:-1000000}"
ITEMS="${3:-100}"
WORK="${4:-$BUILD/bench-scale-$N-$ITEMS}"
[ ! -f "$BUILD/build.ninja" ] || cmake --build "$BUILD" --target KVQ1 KVQ2 gen_3pl > /dev/null
BUILD="$(cd "$BUILD" && pwd)"
mkdir -p "$WORK"
cd "$WORK"
[ -s scale.dat ] && [ -s scale.KVQ ] || "$BUILD/bin/gen_3pl" scale "$N" "$ITEMS"
if [ "$N" -gt 999999 ]; then
  sed -i "s/^>INPUT NTOtal = \([0-9]*\);/>INPUT NTOtal = \1, TAKe = $N;/" scale.KVQ
fi
T="${KVQ_BENCH_THREADS:-8}"
field() {  # field FILE LABEL: the value after LABEL in a time -v report
  sed -n "s/.*$2: //p" "$1"
}
report() {  # report PHASE EXAMINEES-READ
  t="scale.$1.time"
  wall=$(field "$t" 'Elapsed (wall clock) time (h:mm:ss or m:ss)')
  secs=$(echo "$wall" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  kb=$(field "$t" 'Maximum resident set size (kbytes)')
  echo "$1, KVQ_THREADS=$T, $N x $ITEMS: wall $wall, user $(field "$t" 'User time (seconds)') s," \
    "peak memory $kb kB; per examinee read: $(awk -v s="$secs" -v n="$2" 'BEGIN { printf "%.2f us", 1e6 * s / n }')," \
    "$(awk -v k="$kb" -v n="$2" 'BEGIN { printf "%.0f bytes", 1024 * k / n }')"
}
rm -f mf.dat cf.dat IF.DAT scale.T* scale.PH* scale.PAR
KVQ_THREADS=$T /usr/bin/time -v "$BUILD/bin/KVQ1" scale > scale.KVQ1.out 2> scale.KVQ1.time
tail -1 scale.KVQ1.out
report KVQ1 "$N"
KVQ_THREADS=$T /usr/bin/time -v "$BUILD/bin/KVQ2" scale > scale.KVQ2.out 2> scale.KVQ2.time
tail -1 scale.KVQ2.out
read2=$N
[ "$N" -gt 999999 ] && read2=999999
report KVQ2 "$read2"
grep -A1 'EXAMINEES OF THE CALIBRATION DATA ARE READ' scale.PH2 | head -2 || true
