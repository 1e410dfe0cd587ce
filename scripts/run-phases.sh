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
# The phases read the command file STEM.KVQ, its extension in capitals: a
# job named with the extension in another case ("./run job.kvq") names
# another file, or one the phases would not read in place of job.KVQ, so it
# is refused rather than run under a name that is not the file's.
case "$STEM" in
  *.[kK][vV][qQ])
    echo "The phases read a command file by its name with the extension .KVQ in capitals:"
    echo "     \"$DIR/${STEM%.*}.KVQ\""
    echo "\"$STEM\" is not that name: the run is not performed. Rename the file to that name."
    exit 1 ;;
esac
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

# The job's lock and the folder's, held over the three phases and handed to
# them, so that no other run of the job, and no run of another job of the
# folder (whose plot files have the same names), starts between them (a
# shell, KVQWin); each phase takes them itself too.  KVQLOCK takes them as
# the phases and KVQWin do (the folder's lock names this run's job from the
# moment it is taken), runs this script again under them, and removes them
# when it ends, however it ends: a SIGTERM, SIGINT or SIGHUP goes on to the
# script and its phase, and the locks go after them.  Another run holding
# one: KVQLOCK says so, and this run is refused.
if [ -z "$KVQ_RUN_LOCKED" ]; then
  DIR="$(pwd)"
  exec "$BIN/KVQLOCK" "$DIR/$STEM.KVQ" "$ROOT/scripts/run-phases.sh" "$BIN" "$DIR" "$STEM" "$@"
fi

# The folder takes the phases' listings and files: one that cannot be
# written is told before anything runs, in the system's own words (once the
# locks are held: a run refused changes nothing in the folder).
probe="$(mktemp "./.kvq-run-XXXXXX" 2>&1)" && rm -f "$probe" || {
  echo "The phases write their listings and files in the folder of the command file:"
  echo "     \"$DIR\""
  echo "That folder cannot be written: ${probe##*: }."
  echo "The run is not performed."
  exit 1
}

# What a run replaces or removes is kept beside it while the run goes
# ("NAME.kvq-keep", listed in "STEM.KVQ.kvq-keep"): the listings, the plot
# files, the work and interface files, "mf.dat" and "cf.dat", and every file
# >SAVE names.  KVQKEEP keeps them as KVQWin does (one description of what a
# run keeps, model/run_keep.h).  A run that stops (a phase that does not end
# normally, or a signal to this script) puts back every file it changed, so
# that the folder holds the last complete run's files and never this run's
# item parameters beside an earlier run's scores; only the listing of the
# phase that stopped by itself stays, as it tells why (a signal puts that
# one back too).  The phases' consoles go once their last lines are shown.
# A kill -9 of this script leaves the copies beside the files; the next run
# puts back those whose file is empty or gone first.
running=0  # the phase that runs now
# Puts back what the run replaced; $1 is "signal" when a signal ended it.
put_back() {
  if [ "$running" -gt 0 ]; then
    "$BIN/KVQKEEP" back "$DIR/$STEM.KVQ" "$running" $1 | sed 's/^/   /' || :
  else
    "$BIN/KVQKEEP" drop "$DIR/$STEM.KVQ" || :
  fi
  drop_consoles
  running=0
}
drop_consoles() { rm -f -- "$STEM".console[123] "$STEM".status[123]; }

# However the script ends (a signal too), what the run replaced goes back.
trap 'put_back' EXIT
trap 'put_back signal; trap - EXIT; exit 1' HUP INT TERM

complete() {  # the listing ends with the two workspace-use lines
  tail -c 320 "$1" 2>/dev/null | grep -q "BYTES OF CHARACTER WORKSPACE USED OF"
}

# Phase 2 of a job whose model phase 3 does not score (DIF or DRIFT) ends the
# job, normally, and removes the interface file that phase 3 would read (the
# programs decide it from the model that the interface file hands on): a
# phase 2 that ended normally and left no interface file ended the job.
"$BIN/KVQKEEP" keep "$DIR/$STEM.KVQ" 1 || { trap - EXIT; exit 1; }
for phase in 1 2 3; do
  echo "===== KVQ$phase $STEM"
  running=$phase
  # The console goes to STEM.console<phase> (its last lines are shown when
  # the phase stops), and its progress lines (the start, each calibration
  # cycle) to the terminal as the phase prints them.  Both names are this
  # script's own: whatever stands there (a pipe would hold the run) goes.
  rm -f "$STEM.console$phase" "$STEM.status$phase"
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
    if [ "$status" -gt 128 ]; then put_back signal; else put_back; fi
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
running=0
"$BIN/KVQKEEP" drop "$DIR/$STEM.KVQ"
drop_consoles
