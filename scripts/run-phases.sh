#!/bin/sh
# Runs the phase programs of the folder BIN on the command file STEM.KVQ in
# FOLDER, as ./run does, with its short summary after each phase:
#   scripts/run-phases.sh BIN FOLDER STEM [options]
# (CHAR=n and NUM=n, the workspace sizes, go to every phase in place of the
# defaults CHAR=500 NUM=2000).  Stops at the first phase
# that does not end normally, with exit status 1.  A job under the DIF or the
# DRIFT model ends after phase 2, with success: phase 3 scores neither.
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="$1"; DIR="$2"; STEM="$3"; shift 3
cd "$DIR"
[ -f "$STEM.KVQ" ] || { echo "No command file $DIR/$STEM.KVQ"; exit 1; }

# The workspace sizes, in units of 1024 four-byte locations: the user's
# CHAR=n and NUM=n, else 500 and 2000 (as KVQWin passes).  A phase reads its
# second and third arguments only, so each size is passed once, the user's
# value in place of the default.
CHAR="CHAR=500"; NUM="NUM=2000"
for arg in "$@"; do
  case $arg in
    CHAR=*) CHAR="$arg" ;;
    NUM=*) NUM="$arg" ;;
    *) echo "\"$arg\" is not an option of the phases: they take CHAR=n and NUM=n,"
       echo "the workspace sizes in units of 1024 four-byte locations (e.g. NUM=4000)."
       exit 1 ;;
  esac
done

# The job's lock, held over the three phases and handed to them, so that no
# other run of the job (a shell, KVQWin) starts between them; each phase
# takes it itself too (where flock is missing the phases alone hold it).
if command -v flock > /dev/null 2>&1; then
  tries=0
  while :; do
    exec 9>> "$STEM.LCK"
    if ! flock -n 9; then
      echo "The job $STEM is running already: another run holds $DIR/$STEM.LCK."
      echo "This run is refused and leaves the job's files as they are."
      exit 1
    fi
    # A run that held the lock removes the file before it lets go: the
    # lock counts when the name is still the file locked.
    [ "$(stat -L -c %d:%i /dev/fd/9)" = "$(stat -c %d:%i "$STEM.LCK" 2>/dev/null)" ] && break
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || exit 1
  done
  trap 'rm -f "$STEM.LCK"' EXIT
  export KVQ_JOB_LOCK_FD=9
fi

complete() {  # the listing ends with the two workspace-use lines
  tail -c 320 "$1" 2>/dev/null | grep -q "BYTES OF CHARACTER WORKSPACE USED OF"
}

# Phase 2 of a job whose model phase 3 does not score (DIF or DRIFT) ends the
# job, normally, and removes the interface file that phase 3 would read (the
# programs decide it from the model that the interface file hands on): a
# phase 2 that ended normally and left no interface file ended the job.
for phase in 1 2 3; do
  echo "===== KVQ$phase $STEM"
  # The console goes to STEM.console<phase> (its last lines are shown when
  # the phase stops), and its progress lines (the start, each calibration
  # cycle) to the terminal as the phase prints them.
  { "$BIN/KVQ$phase" "$STEM" "$CHAR" "$NUM" 2>&1; echo "$?" > "$STEM.status$phase"; } |
    tee "$STEM.console$phase" |
    { grep --line-buffered -E '^ *(RUNNING PHASE|CYCLE +[0-9]+;)' | sed -u 's/^ */   /' || :; }
  status=$(cat "$STEM.status$phase" 2>/dev/null || echo 1)
  rm -f "$STEM.status$phase"
  listing="$DIR/$STEM.PH$phase"
  if [ "$status" -ne 0 ] || ! complete "$listing"; then
    echo "Phase $phase did not end normally (exit status $status). Its last lines:"
    tail -n 25 "$STEM.console$phase"
    echo "Listing: $listing"
    exit 1
  fi
  "$ROOT/scripts/run-summary.sh" "$phase" "$DIR" "$STEM"
  echo "   listing: $listing"
  if [ "$phase" -eq 2 ] && [ ! -e "$STEM.T99" ]; then
    echo "===== KVQ3 $STEM: scoring does not apply"
    echo "   Phase 2 ended the job: phase 3 scores neither the DIF nor the DRIFT model. The item"
    echo "   parameters, the model's report and the plots of each group come from phase 2."
    break
  fi
done
rm -f "$STEM".console?
