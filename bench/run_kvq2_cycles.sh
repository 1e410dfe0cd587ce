#!/bin/sh
# The calibration's cost per cycle in instructions, which a busy machine
# does not blur: bench/run_kvq12.sh's generated 3PL job (bench/gen_3pl.cc,
# fixed seed; 20,000 examinees and 60 items unless given), read by KVQ1,
# then KVQ2 on one thread under Valgrind's callgrind.  Prints the
# instructions of the whole phase, the cycles (EM and Newton) and their
# quotient, and per call the instructions of the E-step (ESTEP), of the
# Newton step (NWTSTP) and of the guards' likelihood passes (newton_m2ll),
# with the number of calls, so that a change of the cycles' count and a
# change of a cycle's cost can be told apart.  The calls run on the
# 256-bit path (Valgrind has no 512-bit vectors).
# Run it on the build of an earlier commit too for a before and after.
# scripts/install-deps.sh --bench installs Valgrind.
#   bench/run_kvq2_cycles.sh [build folder] [work folder] [examinees] [items]
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
WORK="${2:-$BUILD/bench-kvq2-cycles}"
N="${3:-20000}"
ITEMS="${4:-60}"
command -v valgrind > /dev/null || { echo "valgrind is missing: scripts/install-deps.sh --bench"; exit 1; }
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$BUILD" --target KVQ1 KVQ2 gen_3pl > /dev/null
BUILD="$(cd "$BUILD" && pwd)"
mkdir -p "$WORK"
cd "$WORK"
rm -f ./*
"$BUILD/bin/gen_3pl" bench3pl "$N" "$ITEMS"
KVQ_THREADS=1 "$BUILD/bin/KVQ1" bench3pl > bench3pl.KVQ1.out
KVQ_THREADS=1 valgrind --tool=callgrind --compress-strings=no --callgrind-out-file=callgrind.out "$BUILD/bin/KVQ2" bench3pl \
  > bench3pl.KVQ2.out 2> callgrind.err
total=$(sed -n 's/^summary: //p' callgrind.out)
cycles=$(grep -c '^ CYCLE ' bench3pl.PH2 || true)
echo "KVQ2: $total instructions, $cycles cycles (EM and Newton), $((total / cycles)) a cycle"
echo "last -2 log L: $(grep -E 'LOG LIKELIHOOD *[=:]' bench3pl.PH2 | tail -1 | sed 's/.*[=:] *//')"
# Inclusive instructions and calls of the passes.
for f in ESTEP NWTSTP newton_m2ll; do
  ir=$(callgrind_annotate --inclusive=yes callgrind.out 2> /dev/null |
    sed -n "s/^ *\([0-9,]*\) .*kvq::p2::$f(.*/\1/p" | head -1 | tr -d ,)
  calls=$(awk -v f="kvq::p2::$f(" 'index($0, "cfn=") == 1 { on = index($0, f) > 0 } on && /^calls=/ { split($0, c, "[= ]"); n += c[2] } END { print n + 0 }' callgrind.out)
  if [ -n "$ir" ] && [ "$calls" -gt 0 ]; then echo "$f: $calls calls, $((ir / calls)) instructions a call"; fi
done
