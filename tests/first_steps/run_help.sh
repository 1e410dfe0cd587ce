#!/bin/sh
# ./run --help and ./run -h print ./run's usage and exit 0 without building
# or installing anything; an option ./run does not know is refused with the
# usage (exit 2), also before any build.
#   run_help.sh SOURCE_DIR WORK_DIR
set -u
ROOT=$1
WORK=$2
rm -rf "$WORK"
mkdir -p "$WORK"
fail() {
  echo "FAIL: $*"
  exit 1
}
for arg in --help -h --bogus; do
  status=0
  # A build folder that must not appear, and no apt-get on the PATH.
  KVQ_BUILD_DIR="$WORK/build" PATH="$WORK/nowhere:/usr/bin:/bin" sh "$ROOT/run" "$arg" > "$WORK/out" 2>&1 || status=$?
  want=0
  [ "$arg" = --bogus ] && want=2
  [ "$status" -eq "$want" ] || { cat "$WORK/out"; fail "./run $arg exited with $status, not $want"; }
  grep -q "^Usage: ./run \[path/to/job \[CHAR=n\] \[NUM=n\]\]$" "$WORK/out" || { cat "$WORK/out"; fail "./run $arg printed no usage"; }
  [ ! -e "$WORK/build" ] || fail "./run $arg made the build folder"
  ! grep -q "Building\|dirname\|basename" "$WORK/out" || { cat "$WORK/out"; fail "./run $arg went on past its options"; }
done
grep -q 'unknown option "--bogus"' "$WORK/out" || fail "./run --bogus did not name the option"
echo "./run --help, -h and an unknown option end before any build"
