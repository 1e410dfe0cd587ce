#!/bin/sh
# The calibration timed as whole runs: a generated 3PL job (bench/gen_3pl.cc:
# 100,000 examinees, 60 items, normal metric, abilities N(0,1), fixed seed)
# read and scored by KVQ1, calibrated by KVQ2 (20 points, criterion 0.001,
# EM and Newton cycles) and scored by KVQ3 (EAP on 61 points, the scores
# saved), once on one thread (KVQ_THREADS=1, KVQ_SCORE_THREADS=1) and once
# on eight (or $KVQ_BENCH_THREADS).
# /usr/bin/time -v gives the wall time and the peak memory of each phase;
# the two KVQ2 runs must write the same item parameter file (the sums do
# not depend on the thread count), the two KVQ3 runs the same score file,
# and the estimates are compared with the
# generating values (root mean square errors).  Last, calib_bench times one
# Newton pass of the same shape (item blocks and joint matrix) per examinee.
# Run it on the build of an earlier commit too for a before and after.
#   bench/run_kvq12.sh [build folder] [work folder] [examinees] [items]
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
WORK="${2:-$BUILD/bench-kvq12}"
N="${3:-100000}"
ITEMS="${4:-60}"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$BUILD" --target KVQ1 KVQ2 KVQ3 gen_3pl bench_calib_bench > /dev/null
BUILD="$(cd "$BUILD" && pwd)"
mkdir -p "$WORK"
cd "$WORK"
"$BUILD/bin/gen_3pl" bench3pl "$N" "$ITEMS"

field() {  # field FILE LABEL: the value after LABEL in a time -v report
  sed -n "s/.*$2: //p" "$1"
}
report() {  # report PHASE THREADS
  t="bench3pl.$1.$2.time"
  echo "$1, KVQ_THREADS=$2: wall $(field "$t" 'Elapsed (wall clock) time (h:mm:ss or m:ss)'),"\
    "user $(field "$t" 'User time (seconds)') s, system $(field "$t" 'System time (seconds)') s,"\
    "peak memory $(field "$t" 'Maximum resident set size (kbytes)') kB"
}

ALL="${KVQ_BENCH_THREADS:-8}"
for T in 1 "$ALL"; do
  # Phase 2 takes the files phase 1 leaves, so every run starts with phase 1.
  rm -f mf.dat cf.dat IF.DAT bench3pl.T* bench3pl.PH* bench3pl.PAR bench3pl.SCO
  KVQ_THREADS=$T /usr/bin/time -v "$BUILD/bin/KVQ1" bench3pl > bench3pl.KVQ1.$T.out 2> bench3pl.KVQ1.$T.time
  KVQ_THREADS=$T /usr/bin/time -v "$BUILD/bin/KVQ2" bench3pl > bench3pl.KVQ2.$T.out 2> bench3pl.KVQ2.$T.time
  tail -1 bench3pl.KVQ2.$T.out
  KVQ_SCORE_THREADS=$T /usr/bin/time -v "$BUILD/bin/KVQ3" bench3pl > bench3pl.KVQ3.$T.out 2> bench3pl.KVQ3.$T.time
  tail -1 bench3pl.KVQ3.$T.out
  report KVQ1 "$T"
  report KVQ2 "$T"
  report KVQ3 "$T"
  cycles=$(grep -c '^ CYCLE ' bench3pl.PH2 || true)
  m2ll=$(grep 'LOG LIKELIHOOD' bench3pl.PH2 | tail -1 | sed 's/.*[=:] *//')
  echo "KVQ2, KVQ_THREADS=$T: $cycles cycles (EM and Newton), last -2 log L $m2ll"
  cp bench3pl.PAR "bench3pl.$T.PAR"
  cp bench3pl.SCO "bench3pl.$T.SCO"
done
if cmp -s bench3pl.1.PAR "bench3pl.$ALL.PAR"; then
  echo "item parameter files: the same on 1 and $ALL threads"
else
  echo "item parameter files DIFFER between 1 and $ALL threads"
  exit 1
fi
if cmp -s bench3pl.1.SCO "bench3pl.$ALL.SCO"; then
  echo "score files: the same on 1 and $ALL threads"
else
  echo "score files DIFFER between 1 and $ALL threads"
  exit 1
fi
# Recovery: slopes, thresholds and asymptotes against the generating values.
grep '^ITEM' bench3pl.1.PAR | awk 'NR == FNR { a[NR] = $2; b[NR] = $3; c[NR] = $4; next }
  { i++; sa += ($4 - a[i])^2; sb += ($6 - b[i])^2; sc += ($10 - c[i])^2 }
  END { printf "RMSE over %d items: slopes %.4f, thresholds %.4f, asymptotes %.4f\n",
        i, sqrt(sa / i), sqrt(sb / i), sqrt(sc / i) }' bench3pl.gen -
# One Newton pass per examinee, on 1 and 8 threads.
"$BUILD/bin/bench_calib_bench" --benchmark_filter='BM_NewtonPass(Joint)?3PL' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_(mean|median) |^Benchmark' || true
