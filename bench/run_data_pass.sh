#!/bin/sh
# The data pass timed as a whole KVQ1 run: generated responses of N
# examinees to 100 items (one-character responses, one form, one group,
# answer key "1"), read from a data file, scored, written to the master data
# file, sampled (3000 examinees) and summarised in the item statistics.
# Wall time and peak memory come from /usr/bin/time -v; two sizes show
# whether memory grows with the number of examinees.
#   bench/run_data_pass.sh [build folder] [work folder]
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
WORK="${2:-$BUILD/bench-data-pass}"
ITEMS=100
mkdir -p "$WORK"
cd "$WORK"

job() {  # job N: the command file bench_N.KVQ
  cat > "bench_$1.KVQ" <<JOB
DATA-PASS BENCHMARK: $1 EXAMINEES, $ITEMS ITEMS
GENERATED TWO-PARAMETER LOGISTIC RESPONSES
>GLOBAL DFName = 'bench_$1.dat', NPArm = 2, NIDchar = 8;
>LENGTH NITems = ($ITEMS);
>INPUT NTOtal = $ITEMS, SAMple = 3000;
>ITEMS;
>TEST TNAme = 'BENCH';
(8A1,1X,${ITEMS}A1)
JOB
}

for N in 200000 1000000; do
  [ -s "bench_$N.dat" ] || "$BUILD/bin/gen_responses" "$N" "$ITEMS" > "bench_$N.dat"
  job "$N"
  /usr/bin/time -v "$BUILD/bin/KVQ1" "bench_$N" CHAR=2000 NUM=8000 > "bench_$N.out" 2> "bench_$N.time"
  tail -1 "bench_$N.out"
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "bench_$N.time")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "bench_$N.time")
  user=$(sed -n 's/.*User time (seconds): //p' "bench_$N.time")
  sys=$(sed -n 's/.*System time (seconds): //p' "bench_$N.time")
  echo "examinees $N: wall $wall, user ${user}s, system ${sys}s, peak memory ${rss} kB"
  rm -f mf.dat cf.dat
done
