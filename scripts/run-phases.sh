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

# The folder takes the phases' listings and files: one that cannot be
# written is told before anything runs, in the system's own words.
probe="$(mktemp "./.kvq-run-XXXXXX" 2>&1)" && rm -f "$probe" || {
  echo "The phases write their listings and files in the folder of the command file:"
  echo "     \"$DIR\""
  echo "That folder cannot be written: ${probe##*: }."
  echo "The run is not performed."
  exit 1
}

# The job's lock and the folder's, held over the three phases and handed to
# them, so that no other run of the job, and no run of another job of the
# folder (whose plot files have the same names), starts between them (a
# shell, KVQWin); each phase takes them itself too (where flock is missing
# the phases alone hold them).  The folder's lock names the job that holds it.
take_lock() {  # fd, file: 0 when this run holds it, 1 when another run does
  tries=0
  while :; do
    if [ -L "$2" ] || { [ -e "$2" ] && [ ! -f "$2" ]; }; then
      echo "The lock file $DIR/$2 is not a file (a folder or a link): no run could hold"
      echo "the job's files with it. Remove it; this run is refused."
      exit 1
    fi
    eval "exec $1>> \"\$2\""
    flock -n "$1" || return 1
    # A run that held the lock removes the file before it lets go: the
    # lock counts when the name is still the file locked.
    [ "$(stat -L -c %d:%i "/dev/fd/$1")" = "$(stat -c %d:%i "$2" 2>/dev/null)" ] && return 0
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || return 1
  done
}
# Phase 1 makes the later phases' listings anew (empty): the earlier run's
# are kept on the disk beside them ("job.PH2.kvq-keep") while the run goes,
# and those of the phases after the one that does not end normally, or runs
# when this script is ended by a signal, are put back, so that a run that
# stops leaves them as they were (as KVQWin does); a kill -9 of this script
# leaves the copies beside the listings.
kept=""
running=0  # the phase that runs now
keep_later() {  # copies of the listings of phases 2 and 3, before phase 1
  for later in 2 3; do
    # A copy left by a run killed outright (KVQWin or this script) beside
    # the listing it emptied comes back first.
    if [ -f "$STEM.PH$later.kvq-keep" ] && [ ! -s "$STEM.PH$later" ]; then
      mv -f "$STEM.PH$later.kvq-keep" "$STEM.PH$later"
    fi
    rm -f "$STEM.PH$later.kvq-keep"
    if [ -s "$STEM.PH$later" ]; then
      cp -p "$STEM.PH$later" "$STEM.PH$later.kvq-keep" && kept=1
    fi
  done
  return 0
}
put_back_later() {  # the copies back over the listings emptied after the phase that stopped
  [ -n "$kept" ] || return 0
  kept=""
  for later in 2 3; do
    [ -f "$STEM.PH$later.kvq-keep" ] || continue
    if [ "$later" -gt "$running" ] && [ ! -s "$STEM.PH$later" ]; then
      mv -f "$STEM.PH$later.kvq-keep" "$STEM.PH$later"
      echo "The listing $STEM.PH$later of the earlier run is put back."
    fi
  done
  rm -f "$STEM.PH2.kvq-keep" "$STEM.PH3.kvq-keep"
}
drop_kept() {  # the run has ended normally: the copies go
  kept=""
  rm -f "$STEM.PH2.kvq-keep" "$STEM.PH3.kvq-keep"
}

job_locked=""; folder_locked=""
# However the script ends (a signal too), the listings go back and the locks
# it holds go.
trap 'put_back_later; [ -z "$job_locked" ] || rm -f "$STEM.LCK"; [ -z "$folder_locked" ] || rm -f kqxrun.lock' EXIT
trap 'exit 1' HUP INT TERM
if command -v flock > /dev/null 2>&1; then
  if ! take_lock 9 "$STEM.LCK"; then
    echo "The job $STEM is running already: another run holds $DIR/$STEM.LCK."
    echo "This run is refused and leaves the job's files as they are."
    exit 1
  fi
  job_locked=1
  if ! take_lock 8 kqxrun.lock; then
    other="$(head -n 1 kqxrun.lock 2>/dev/null)"
    echo "Another job runs in this folder (${other:-another run}): it holds $DIR/kqxrun.lock,"
    echo "the folder's plot files and its result files. This run is refused and leaves"
    echo "the job's files as they are."
    exit 1
  fi
  folder_locked=1
  printf '%s\n%s\n' "$(pwd)/$STEM.KVQ" "$$" > kqxrun.lock
  export KVQ_JOB_LOCK_FD=9 KVQ_FOLDER_LOCK_FD=8
fi

complete() {  # the listing ends with the two workspace-use lines
  tail -c 320 "$1" 2>/dev/null | grep -q "BYTES OF CHARACTER WORKSPACE USED OF"
}

# Phase 2 of a job whose model phase 3 does not score (DIF or DRIFT) ends the
# job, normally, and removes the interface file that phase 3 would read (the
# programs decide it from the model that the interface file hands on): a
# phase 2 that ended normally and left no interface file ended the job.
keep_later
for phase in 1 2 3; do
  echo "===== KVQ$phase $STEM"
  running=$phase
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
    put_back_later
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
drop_kept
rm -f "$STEM".console?
