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

# However the script ends (a signal too), the listings go back.
trap 'put_back_later' EXIT
trap 'exit 1' HUP INT TERM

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
