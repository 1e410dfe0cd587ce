#!/bin/sh
# The calibration timed as whole runs: a generated 3PL job (bench/gen_3pl.cc:
# 100,000 examinees, 60 items, normal metric, abilities N(0,1), fixed seed)
# read and scored by KVQ1, calibrated by KVQ2 (20 points, criterion 0.001,
# EM and Newton cycles) and scored by KVQ3 (EAP on 61 points, the scores
# saved), once on one thread (KVQ_THREADS=1, KVQ_SCORE_THREADS=1) and once
# on eight (or $KVQ_BENCH_THREADS).
# /usr/bin/time -v gives the wall time and the peak memory of each phase;
# the one-thread run also prints the split of KVQ1 + KVQ2 by stage (phase 1,
# KVQ2's set-up and data, the EM cycles, the Newton cycles, the reports and
# the rest; KVQ_STAGES, common/stage_clock.h) with the cycles' counts, and,
# where perf runs, the processor cycles and instructions of each phase.
# The two KVQ2 runs must write the same item parameter file (the sums do
# not depend on the thread count), the two KVQ3 runs the same score file,
# and the estimates are compared with the
# generating values (root mean square errors).  Last, calib_bench times one
# Newton pass of the same shape (item blocks and joint matrix) per examinee.
#   bench/run_kvq12.sh [build folder] [work folder] [examinees] [items]
#
# Two builds side by side: KVQ1 + KVQ2 of each on the same job, one thread,
# on one core (KVQ_BENCH_CORE, by default the last), the two alternating
# round by round (which goes first alternates too), so that a gain is a ratio
# measured in one run rather than two times taken on a shared machine.  A
# build is a build folder (bin/KVQ1) or a folder holding KVQ1 and KVQ2.
# Prints each round, then per stage the median processor seconds of each
# build and their ratio (new / old), and checks that both write the same
# item parameter file and listing (less its date lines).  A build from
# before the stage marks gives the times of its two programs alone.
#   bench/run_kvq12.sh --compare OLD NEW [rounds] [work folder] [examinees] [items]
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

program() {  # program BUILD NAME: the program's path in a build
  if [ -x "$1/bin/$2" ]; then echo "$1/bin/$2"; else echo "$1/$2"; fi
}

# stages FILE [KVQ1 KVQ2]: the stage lines of one run's KVQ_STAGES file, one
# line "phase1 setup em newton reports rest total em-cycles em-esteps
# newton-cycles" of processor seconds and counts; a build without the stage
# marks gives its programs' processor times alone (KVQ1 and KVQ2, given),
# KVQ2's as its rest.
stages() {
  awk -v k1="${2:-0}" -v k2="${3:-0}" '$1 == "kvq1" { p1 = $3 } $1 == "kvq2-setup-data" { su = $3 } $1 == "em" { em = $3 }
       $1 == "newton" { nw = $3 } $1 == "reports" { rp = $3 } $1 == "kvq2-rest" { rs = $3; marked = 1 }
       NF == 2 { c[$1] = $2 }
       END { if (!marked) { p1 = k1; rs = k2 }
             printf "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %d %d %d\n", p1, su, em, nw, rp, rs,
             p1 + su + em + nw + rp + rs, c["em-cycles"], c["em-esteps"], c["newton-cycles"] }' "$1"
}

if [ "$1" = "--compare" ]; then
  OLD="$(cd "$2" && pwd)"
  NEW="$(cd "$3" && pwd)"
  ROUNDS="${4:-5}"
  WORK="${5:-$ROOT/build/bench-kvq12-compare}"
  N="${6:-100000}"
  ITEMS="${7:-60}"
  CORE="${KVQ_BENCH_CORE:-$(($(nproc) - 1))}"
  mkdir -p "$WORK/old" "$WORK/new"
  GEN="$(program "$NEW" gen_3pl)"
  [ -x "$GEN" ] || GEN="$(program "$OLD" gen_3pl)"
  (cd "$WORK/old" && "$GEN" bench3pl "$N" "$ITEMS")
  cp "$WORK/old/bench3pl.KVQ" "$WORK/old/bench3pl.dat" "$WORK/new/"
  rm -f "$WORK/old.times" "$WORK/new.times"
  one() {  # one WHICH BUILD: KVQ1 and KVQ2 of the build, its stages appended
    (cd "$WORK/$1" && rm -f mf.dat cf.dat bench3pl.T* bench3pl.PH* bench3pl.PAR stages && touch stages &&
      KVQ_THREADS=1 KVQ_STAGES="$WORK/$1/stages" /usr/bin/time -f '%U %S' -o kvq1.time \
        taskset -c "$CORE" "$(program "$2" KVQ1)" bench3pl > /dev/null &&
      KVQ_THREADS=1 KVQ_STAGES="$WORK/$1/stages" /usr/bin/time -f '%U %S' -o kvq2.time \
        taskset -c "$CORE" "$(program "$2" KVQ2)" bench3pl > /dev/null)
    stages "$WORK/$1/stages" "$(awk '{ print $1 + $2 }' "$WORK/$1/kvq1.time")" \
      "$(awk '{ print $1 + $2 }' "$WORK/$1/kvq2.time")" >> "$WORK/$1.times"
  }
  echo "round: phase1 kvq2-setup+data em newton reports rest total (processor seconds, core $CORE)"
  r=1
  while [ "$r" -le "$ROUNDS" ]; do
    if [ $((r % 2)) -eq 1 ]; then one old "$OLD"; one new "$NEW"; else one new "$NEW"; one old "$OLD"; fi
    echo "$r old: $(tail -1 "$WORK/old.times")"
    echo "$r new: $(tail -1 "$WORK/new.times")"
    r=$((r + 1))
  done
  median() {  # median FILE COLUMN
    cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
  }
  echo "medians over $ROUNDS rounds:   old      new    new/old"
  c=1
  for s in "phase 1" "KVQ2 set-up+data" "EM cycles" "Newton cycles" "reports" "rest of KVQ2" "KVQ1 + KVQ2"; do
    o=$(median "$WORK/old.times" $c)
    n=$(median "$WORK/new.times" $c)
    awk -v s="$s" -v o="$o" -v n="$n" 'BEGIN { printf "  %-20s %8.4f %8.4f %8.3f\n", s, o, n, (o > 0 ? n / o : 0) }'
    c=$((c + 1))
  done
  echo "cycles (EM, E-steps, Newton): old $(tail -1 "$WORK/old.times" | cut -d' ' -f8-10)," \
       "new $(tail -1 "$WORK/new.times" | cut -d' ' -f8-10)"
  if cmp -s "$WORK/old/bench3pl.PAR" "$WORK/new/bench3pl.PAR"; then
    echo "item parameter files: the same"
  else
    echo "item parameter files DIFFER"
    exit 1
  fi
  # The listings less their date lines.
  for w in old new; do
    grep -Ev '^ +[0-9]{2}/[0-9]{2}/[0-9]{4} +[0-9:]+ *$' "$WORK/$w/bench3pl.PH2" > "$WORK/$w.PH2.undated"
  done
  if cmp -s "$WORK/old.PH2.undated" "$WORK/new.PH2.undated"; then
    echo "phase-2 listings: the same but for their dates"
  else
    echo "phase-2 listings DIFFER"
    exit 1
  fi
  exit 0
fi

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
# counted PHASE THREADS: processor cycles and instructions of the phase's
# run, where perf runs.
PERF=""
if perf stat -x, -e cycles,instructions true 2>&1 | grep -q '^[0-9]'; then PERF=yes; fi
counted() {
  [ -n "$PERF" ] || return 0
  awk -F, -v p="$1" -v t="$2" '$3 == "cycles" { c = $1 } $3 == "instructions" { i = $1 }
    END { printf "%s, KVQ_THREADS=%s: %.0f M cycles, %.0f M instructions\n", p, t, c / 1e6, i / 1e6 }' \
    "bench3pl.$1.$2.perf"
}
run() {  # run PHASE THREADS: the phase timed (and counted)
  if [ -n "$PERF" ]; then
    KVQ_THREADS=$2 KVQ_SCORE_THREADS=$2 /usr/bin/time -v -o "bench3pl.$1.$2.time" \
      perf stat -x, -o "bench3pl.$1.$2.perf" -e cycles,instructions "$BUILD/bin/$1" bench3pl > "bench3pl.$1.$2.out"
  else
    KVQ_THREADS=$2 KVQ_SCORE_THREADS=$2 /usr/bin/time -v -o "bench3pl.$1.$2.time" \
      "$BUILD/bin/$1" bench3pl > "bench3pl.$1.$2.out"
  fi
}

ALL="${KVQ_BENCH_THREADS:-8}"
for T in 1 "$ALL"; do
  # Phase 2 takes the files phase 1 leaves, so every run starts with phase 1.
  rm -f mf.dat cf.dat IF.DAT bench3pl.T* bench3pl.PH* bench3pl.PAR bench3pl.SCO "bench3pl.stages.$T"
  export KVQ_STAGES="$WORK/bench3pl.stages.$T"
  run KVQ1 "$T"
  run KVQ2 "$T"
  unset KVQ_STAGES
  tail -1 bench3pl.KVQ2.$T.out
  run KVQ3 "$T"
  tail -1 bench3pl.KVQ3.$T.out
  report KVQ1 "$T"
  report KVQ2 "$T"
  report KVQ3 "$T"
  counted KVQ1 "$T"
  counted KVQ2 "$T"
  counted KVQ3 "$T"
  cycles=$(grep -c '^ CYCLE ' bench3pl.PH2 || true)
  m2ll=$(grep -E 'LOG LIKELIHOOD *[=:]' bench3pl.PH2 | tail -1 | sed 's/.*[=:] *//')
  echo "KVQ2, KVQ_THREADS=$T: $cycles cycles (EM and Newton), last -2 log L $m2ll"
  stages "bench3pl.stages.$T" | awk -v t="$T" '{
    printf "KVQ1 + KVQ2, KVQ_THREADS=%s, processor seconds: phase 1 %.3f, KVQ2 set-up and data %.3f,", t, $1, $2
    printf " EM %.3f (%d cycles, %d E-steps, %.1f ms a cycle), Newton %.3f (%d cycles), reports %.3f,", $3, $8, $9,
      ($8 > 0 ? 1000 * $3 / $8 : 0), $4, $10, $5
    printf " rest %.3f; total %.3f\n", $6, $7 }'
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
