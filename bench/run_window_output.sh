#!/bin/sh
# A phase that prints a great deal, run from the shell and from KVQWin: how
# long KVQ3 takes and how much memory the front end holds. The job scores N
# generated examinees (60 items, two-parameter logistic) by EAP and prints
# every examinee's score, about 140 bytes each (1,000,000 examinees: some
# 140 MB of output). KVQ1 and KVQ2 run once from the shell; then KVQ3 runs
#   - from the shell, its output to /dev/null and to a file;
#   - from KVQWin (Run > Scoring Only, typed with xdotool), with the run
#     window shown and hidden.
# KVQWin runs as a copy in a folder of its own, beside a KVQ3 that times the
# real one; its settings file there hides the run window or not. Its peak
# memory (VmHWM) and the CPU time it used during the run are read once the
# run has ended (wall times vary with what else the machine does).
#   DISPLAY=:64 bench/run_window_output.sh [build folder] [work folder] [examinees]
# KVQWIN names another front end to measure (default: the build's), with
# KVQWIN_LIBS the folder of its libraries (LD_LIBRARY_PATH).
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
WORK="${2:-$BUILD/bench-run-window}"
N="${3:-1000000}"
ITEMS=60
FRONT="${KVQWIN:-$BUILD/bin/KVQWin}"
mkdir -p "$WORK/bin" "$WORK/keep"
cd "$WORK"

# The command file stays older than the listings of phases 1 and 2, so that
# Scoring Only is offered.
[ -s out.KVQ ] || cat > out.KVQ <<JOB
RUN WINDOW BENCHMARK: $N EXAMINEES, $ITEMS ITEMS
GENERATED TWO-PARAMETER LOGISTIC RESPONSES, EVERY SCORE PRINTED
>GLOBAL DFName = 'resp.dat', NPArm = 2, SAVe;
>SAVE MAS = 'out.mf', PAR = 'out.par', SCO = 'out.sco';
>LENGTH NITems = ($ITEMS);
>INPUT NTOtal = $ITEMS, NIDchar = 8, SAMple = 3000;
>ITEMS;
>TEST TNAme = 'BENCH';
(8A1,1X,${ITEMS}A1)
>CALIB NQPt = 15, CYCles = 20, NEWton = 2, CRIt = 0.001;
>SCORE METhod = 2;
JOB

if [ "$(cat keep/n 2>/dev/null)" != "$N" ]; then
  "$BUILD/bin/gen_responses" "$N" "$ITEMS" > resp.dat
  "$BUILD/bin/KVQ1" out CHAR=2000 NUM=8000 > /dev/null
  "$BUILD/bin/KVQ2" out CHAR=2000 NUM=8000 > /dev/null
  # KVQ3 removes the scratch and interface files at its end: keep copies.
  cp out.T* keep/ && echo "$N" > keep/n
fi

report() {  # what wall peak start [cpu]
  printf '%-34s KVQ3 %6.1f s   front end peak %4s MB (at start %s MB)%s\n' "$1" "$2" "$3" "$4" \
    "${5:+   front end CPU $5 s}"
}

for to in /dev/null out.console; do
  cp keep/out.T* .
  /usr/bin/time -f %e -o wall "$BUILD/bin/KVQ3" out CHAR=2000 NUM=8000 > "$to"
  report "shell, output to $to" "$(cat wall)" - -
done
printf 'printed: %s bytes\n' "$(wc -c < out.console)"
rm -f out.console

# The front end's copy, and a KVQ3 beside it that times the real one.
cp "$FRONT" bin/KVQWin
printf '#!/bin/sh\nexec /usr/bin/time -f %%e -o "%s/wall" "%s/bin/KVQ3" "$@"\n' "$WORK" "$BUILD" > bin/KVQ3
chmod +x bin/KVQ3
rm -f bin/KVQWin.INI

mb() { awk -v k="$2:" '$1 == k { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
# The CPU time a process has used, in clock ticks (user and system).
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
HZ=$(getconf CLK_TCK)

for hide in 0 1; do
  cp keep/out.T* .
  rm -f wall
  printf '[Application]\nHideConsole3=%s\n' "$hide" > bin/KVQWin.INI
  LD_LIBRARY_PATH="${KVQWIN_LIBS:-}" bin/KVQWin "$WORK/out.KVQ" > /dev/null 2>&1 &
  pid=$!
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --pid "$pid" --name 'KAVRO-QX' 2>/dev/null | head -1) && [ -n "$win" ] && break
    sleep 0.2
  done
  sleep 1
  start=$(mb "$pid" VmRSS)
  cpu=$(ticks "$pid")
  xdotool windowactivate --sync "$win" key --clearmodifiers alt+r
  sleep 0.5
  xdotool key o
  while [ ! -s wall ]; do sleep 0.5; done
  sleep 1
  report "KVQWin, run window $( [ "$hide" = 1 ] && echo hidden || echo shown)" \
    "$(cat wall)" "$(mb "$pid" VmHWM)" "$start" \
    "$(awk -v a="$cpu" -v b="$(ticks "$pid")" -v hz="$HZ" 'BEGIN { printf "%.1f", (b - a) / hz }')"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
