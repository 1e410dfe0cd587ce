#!/bin/sh
# The scoring pass timed as a whole KVQ3 run: generated responses of N
# examinees to 60 items (two-parameter logistic), taken through KVQ1 (master
# data file) and KVQ2 (calibration on a sample of 3000), then scored by KVQ3
# by ML, EAP and MAP (METHODS, default "1 2 3").  Only the KVQ3 runs are
# timed (/usr/bin/time -v: wall, user and system time, peak memory).  Two
# jobs: "sta" keeps no score file (statistics only: every examinee scored
# and summed, nothing written per examinee), "sco" writes the case
# scale-score file and kqxscore_file.
# THREADS (environment; default all cores) goes to KVQ3 as KVQ_SCORE_THREADS;
# KINDS (default "sta sco") picks the jobs.
#   bench/scoring_run.sh [build folder] [work folder] [examinees]
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
WORK="${2:-$BUILD/bench-scoring}"
N="${3:-1000000}"
ITEMS=60
mkdir -p "$WORK"
cd "$WORK"

job() {  # job NAME SAVE-EXTRA SCORE-OPTIONS
  cat > "$1.KVQ" <<JOB
SCORING BENCHMARK: $N EXAMINEES, $ITEMS ITEMS
GENERATED TWO-PARAMETER LOGISTIC RESPONSES
>GLOBAL DFName = 'resp_$N.dat', NPArm = 2, SAVe;
>SAVE MAS = '$1$N.mf', PAR = '$1$N.par'$2;
>LENGTH NITems = ($ITEMS);
>INPUT NTOtal = $ITEMS, NIDchar = 8, SAMple = 3000;
>ITEMS;
>TEST TNAme = 'BENCH';
(8A1,1X,${ITEMS}A1)
>CALIB NQPt = 15, CYCles = 20, NEWton = 2, CRIt = 0.001;
>SCORE $3;
JOB
}

[ -s "resp_$N.dat" ] || "$BUILD/bin/gen_responses" "$N" "$ITEMS" > "resp_$N.dat"

for kind in ${KINDS:-sta sco}; do
  extra=""
  if [ "$kind" = sco ]; then extra=", SCO = 'sco$N.sco'"; fi
  job "$kind" "$extra" "METhod = 1, NOPrint, STAtistics"
  if [ ! -s "$kind$N.mf" ] || [ ! -s "keep/$kind.T99" ] || [ "$(cat keep/$kind.n 2>/dev/null)" != "$N" ]; then
    "$BUILD/bin/KVQ1" "$kind" CHAR=2000 NUM=8000 > "$kind.out1"
    "$BUILD/bin/KVQ2" "$kind" CHAR=2000 NUM=8000 > "$kind.out2"
    tail -1 "$kind.out2"
    # KVQ3 deletes the scratch and interface files at its end: keep copies.
    mkdir -p keep && cp "$kind".T* keep/ && echo "$N" > "keep/$kind.n"
  fi
  for method in ${METHODS:-1 2 3}; do
    cp keep/"$kind".T* .
    job "$kind" "$extra" "METhod = $method, NQPt = 21, NOPrint, STAtistics"
    /usr/bin/time -v env KVQ_SCORE_THREADS="${THREADS:-0}" "$BUILD/bin/KVQ3" "$kind" CHAR=2000 NUM=8000 \
      > "$kind.m$method.out" 2> "$kind.m$method.time" || { tail -5 "$kind.m$method.out"; exit 1; }
    tail -1 "$kind.m$method.out"
    awk -v what="KVQ3 $kind METHOD=$method ($N examinees, $ITEMS items, threads ${THREADS:-all})" -F': ' '
      /Elapsed \(wall clock\)/ { wall = $2 }
      /User time/ { user = $2 }
      /System time/ { sys = $2 }
      /Maximum resident set size/ { rss = $2 }
      END { printf "%s: wall %s, user %ss, system %ss, peak memory %s kB\n", what, wall, user, sys, rss }
    ' "$kind.m$method.time"
  done
done
