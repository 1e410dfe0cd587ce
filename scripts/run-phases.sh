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

# What a run replaces that a stop would leave half done is kept on the disk
# beside it while the run goes ("NAME.kvq-keep"): the three listings and the
# folder's plot files, which phase 1 empties and phases 2 and 3 write anew.
# A run that stops (a phase that does not end normally, or a signal to this
# script) puts back the listings of the phases after the one that stopped,
# that phase's own listing too when a signal ended it (what it wrote was cut
# short), and the plot files; the work files, the interface file and the
# data files "mf.dat" and "cf.dat" that this run made or changed go (they
# hold a run that did not end; a data file >SAVE names stays), and so do
# the phases' consoles once their last lines are shown.  So the folder holds
# the last complete run's listings and plot files, and this run's results
# only where a phase put them in place (the item parameter file of phase 2
# before phase 3 stopped).  A kill -9 of this script leaves the copies
# beside the files; the next run puts back those whose file is empty first.
running=0  # the phase that runs now
kept_names() {  # calls "$@" NAME for each file kept
  for name in "$STEM.PH1" "$STEM.PH2" "$STEM.PH3" \
              kqxicc_file kqxinfo_file kqxtotinfo_file kqxscore_file; do
    "$@" "$name"
  done
}
work_files() {  # the work files, the interface file and the data files phase 1 makes
  # (the extensions of the phases' work files alone: a "job.T50" is a user's file)
  for f in "$STEM".[Tt]02 "$STEM".[Tt]03 "$STEM".[Tt]13 "$STEM".[Tt]14 "$STEM".[Tt]88 \
           "$STEM".[Tt]9[4-9] mf.dat cf.dat; do
    if [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi
  done
}
file_state() {  # one line that changes when the file $1 does
  ls -ldn --time-style=+%s.%N -- "$1" 2>/dev/null || echo "$1"
}
scratch_before=""
scratch_state() {  # the work files as they stand
  work_files | while IFS= read -r f; do file_state "$f"; done
}
saved_as() {  # true when phase 1's listing names $1 among the files >SAVE writes
  [ -f "$STEM.PH1" ] || return 1  # only a file kept on the disk is read
  awk -v what="$1" '/\[OUTPUT FILES\]/ { on = 1; next } on && /^ >/ { exit }
    on && index($0, " " what) == 1 { found = 1 } END { exit !found }' "$STEM.PH1" 2>/dev/null
}
keep_one() {
  # A copy left by a run killed outright beside the file it emptied comes
  # back first.
  if [ -f "$1.kvq-keep" ] && [ ! -L "$1" ] && [ ! -s "$1" ]; then
    mv -f "$1.kvq-keep" "$1"
  fi
  rm -f "$1.kvq-keep"
  if [ -f "$1" ] && [ ! -L "$1" ] && [ -s "$1" ]; then
    cp -p "$1" "$1.kvq-keep"
  fi
}
keep_all() {  # copies of what the run replaces, before phase 1
  kept_names keep_one
  scratch_before="$(scratch_state)"
}
put_back_one() {  # $1: "signal" or ""; $2: the file
  [ -f "$2.kvq-keep" ] || return 0
  case $2 in
    "$STEM".PH[123])
      phase=${2##*PH}
      if [ "$phase" -gt "$running" ] || { [ "$phase" -eq "$running" ] && [ "$1" = signal ]; }; then
        mv -f "$2.kvq-keep" "$2"
        echo "The listing $2 of the earlier run is put back."
      fi ;;
    *) mv -f "$2.kvq-keep" "$2" ;;
  esac
}
# Puts back what the run replaced; $1 is "signal" when a signal ended it.
put_back() {
  if [ "$running" -gt 0 ]; then
    kept_names put_back_one "$1"
    # The temporary plot file, made by phase 1 and removed by phase 2.
    rm -f kqxtmp_file
    if [ "$(scratch_state)" != "$scratch_before" ]; then
      work_files | while IFS= read -r f; do
        case $f in
          mf.dat) ! saved_as "MASTER BINARY DATA FILE" || continue ;;
          cf.dat) ! saved_as "CALIBRATION BINARY DATA FILE" || continue ;;
        esac
        case "
$scratch_before
" in
          *"
$(file_state "$f")
"*) ;;
          *) rm -f -- "$f" ;;
        esac
      done
    fi
  fi
  drop_kept
  running=0
}
drop_one() { rm -f -- "$1.kvq-keep"; }
drop_kept() {  # the run has ended: the copies go, and so do the consoles
  kept_names drop_one
  rm -f -- "$STEM".console[123] "$STEM".status[123]
}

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
keep_all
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
drop_kept
