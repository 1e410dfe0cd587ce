#!/bin/sh
# Installs, with apt-get, the Debian packages the build and the tests need
# (and Universal Ctags, which scripts/function-lengths.sh reads the sources
# with, and lld, which links in a third of the default linker's time), and
# only those that are missing.  With --programs only what the three phase
# programs need (the compiler, CMake and Ninja): ./run asks for no more.
# With --desktop (or KVQ_WITH_QT set) also what the desktop pieces need: Qt 6
# Widgets and SVG, the fonts their tests measure with, and the virtual X
# server that scripts/screens.sh can use.  With --walk also what a
# walk through the desktop as a user under the virtual X server takes: a
# window manager, a tool that types and clicks (xdotool) and one that takes
# pictures of the screen (xwd and netpbm, and ImageMagick's import, whose
# pictures show the open menus as drawn).  With --bench also Valgrind, whose
# instruction counts bench/run_kvq2_cycles.sh reports.
#
# Another package manager may hold apt's locks (a machine that has just
# booted runs its own updates): apt-get then waits for them, up to
# KVQ_APT_LOCK_WAIT seconds (default 900), instead of failing at once.
set -e
PKGS="g++ cmake ninja-build"
if [ "$1" != "--programs" ]; then
  PKGS="$PKGS lld libgtest-dev libgmock-dev libbenchmark-dev gfortran universal-ctags"
fi
if [ "$1" = "--desktop" ] || [ "$1" = "--walk" ] || [ -n "$KVQ_WITH_QT" ]; then
  PKGS="$PKGS qt6-base-dev qt6-svg-dev fonts-liberation xvfb xauth"
fi
if [ "$1" = "--walk" ]; then
  PKGS="$PKGS openbox xdotool x11-apps netpbm imagemagick"
fi
if [ "$1" = "--bench" ]; then
  PKGS="$PKGS valgrind"
fi
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive

wait_total=${KVQ_APT_LOCK_WAIT:-900}
retry_every=${KVQ_APT_LOCK_RETRY:-5}
deadline=$(( $(date +%s) + wait_total ))
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# apt-get with its arguments. dpkg's lock is waited for by apt-get itself;
# the lock of the package lists (apt-get update) and of the cache are not, so
# a run that fails on a lock held by another process is tried again until
# the deadline. Any other failure ends the script with apt-get's status.
apt() {
  told=""
  while :; do
    left=$(( deadline - $(date +%s) ))
    [ "$left" -lt 1 ] && left=1
    status=0
    $SUDO apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>"$errors" || status=$?
    if [ "$status" -eq 0 ]; then
      cat "$errors" >&2
      return 0
    fi
    if ! grep -q -e "Could not get lock" -e "Unable to lock" -e "Unable to acquire" "$errors"; then
      cat "$errors" >&2
      return "$status"
    fi
    if [ "$(date +%s)" -ge "$deadline" ]; then
      cat "$errors" >&2
      echo "install-deps: another package manager still holds apt's lock after $wait_total seconds" >&2
      return "$status"
    fi
    if [ -z "$told" ]; then
      echo "install-deps: another package manager holds apt's lock; waiting for it" >&2
      told=1
    fi
    sleep "$retry_every"
  done
}

apt update -q
apt install -y -q --no-install-recommends $missing
