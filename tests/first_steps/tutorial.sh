#!/bin/sh
# Runs docs/tutorial.md as it is written: every block marked
#   <!-- tutorial: file PATH -->   is written to ~/PATH,
#   <!-- tutorial: run -->         is run, in order, by sh,
# with HOME a new folder, `./run` the phases of the built programs (what
# ./run does once it has built them; no build here) and
# `build/bin/KVQWPlot` the built viewer on Qt's minimal platform, which
# draws its window into a picture (passed over where the desktop is not
# built). Then the job's results must be there.
#   tutorial.sh SOURCE_DIR BIN_DIR WORK_DIR
set -eu
ROOT=$(cd "$1" && pwd)
BIN=$(cd "$2" && pwd)
WORK=$3
doc="$ROOT/docs/tutorial.md"
rm -rf "$WORK"
mkdir -p "$WORK/home"
fail() {
  echo "FAIL: $*"
  exit 1
}

# The blocks: files written at once, the commands gathered in steps.sh.
awk -v home="$WORK/home" -v steps="$WORK/steps.sh" '
  /^<!-- tutorial: file .* -->$/ {
    kind = "file"; target = $4
    dir = home "/" target; sub(/\/[^\/]*$/, "", dir); system("mkdir -p \"" dir "\"")
    next
  }
  /^<!-- tutorial: run -->$/ { kind = "run"; next }
  /^```/ {
    if (inside) { inside = 0; if (kind == "file") close(home "/" target); kind = ""; next }
    if (kind != "") { inside = 1; if (kind == "file") { printf "" > (home "/" target); files++ } else runs++ }
    next
  }
  inside && kind == "file" { print > (home "/" target) }
  inside && kind == "run" { print >> steps }
  END { print files " files, " runs " command blocks" }
' "$doc" > "$WORK/blocks"
cat "$WORK/blocks"
grep -q "^3 files, 4 command blocks$" "$WORK/blocks" || fail "the tutorial's marked blocks are not 3 files and 4 command blocks"

# The commands as the tutorial writes them, run by sh -e after two
# functions that make its two programs the built ones.
cat > "$WORK/steps.run" <<'PROLOGUE'
fail() {
  echo "FAIL: $*"
  exit 1
}
tutorial_run() {  # tutorial_run path/to/job [options]
  job=$1
  shift
  sh "$ROOT/scripts/run-phases.sh" "$BIN" "$(dirname "$job")" "$(basename "$job" .KVQ)" "$@"
}
tutorial_plot() {  # tutorial_plot folder
  if [ ! -x "$BIN/KVQWPlot" ]; then
    echo "(the viewer is not built: its step is passed over)"
    return 0
  fi
  shots="$WORK/shots"
  mkdir -p "$shots"
  (cd "$shots" && exec env QT_QPA_PLATFORM=minimal QT_DEBUG_BACKINGSTORE=1 "$BIN/KVQWPlot" "$1" > "$WORK/plot.out" 2>&1) &
  pid=$!
  tries=0
  while [ ! -s "$shots/output0000.png" ] && [ $tries -lt 600 ] && kill -0 $pid 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
  done
  kill $pid 2>/dev/null || { cat "$WORK/plot.out"; fail "KVQWPlot ended before it drew its window"; }
  wait $pid 2>/dev/null || true
  [ -s "$shots/output0000.png" ] || { cat "$WORK/plot.out"; fail "KVQWPlot drew no window"; }
  echo "KVQWPlot drew its window"
}
PROLOGUE
sed -e 's|^\./run |tutorial_run |' -e 's|^build/bin/KVQWPlot |tutorial_plot |' "$WORK/steps.sh" >> "$WORK/steps.run"
if sed -n '/^tutorial_plot() {/,$p' "$WORK/steps.run" | sed '1,/^}$/d' | grep -n '\./run\|build/bin'; then
  fail "a command the test cannot run as written"
fi

cd "$WORK"
if ! HOME="$WORK/home" ROOT="$ROOT" BIN="$BIN" WORK="$WORK" sh -e "$WORK/steps.run" > "$WORK/run.out" 2>&1; then
  cat "$WORK/run.out"
  fail "a command of the tutorial failed"
fi
cat "$WORK/run.out"

q="$WORK/home/quiz"
grep -q "scores written to quiz.SCO: 120" "$WORK/run.out" || fail "phase 3 did not score the 120 students"
for f in quiz.PH1 quiz.PH2 quiz.PH3 quiz.PAR quiz.SCO kqxicc_file kqxinfo_file kqxtotinfo_file kqxscore_file; do
  [ -s "$q/$f" ] || fail "the job left no $f"
done
[ "$(wc -l < "$q/quiz.SCO")" -eq 242 ] || fail "quiz.SCO does not hold two lines for each of 120 students"
echo "the tutorial ran as written"
