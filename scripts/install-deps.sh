#!/bin/sh
# Installs, with apt-get, the Debian packages the build and the tests need
# (and Universal Ctags, which scripts/function-lengths.sh reads the sources
# with), and only those that are missing.  With --programs only what the
# three phase programs need (the compiler, CMake and Ninja): ./run asks for
# no more.  With --desktop (or KVQ_WITH_QT set) also what the desktop pieces
# need: Qt 6 Widgets and SVG, the fonts their tests measure with, and the
# virtual X server that scripts/screens.sh can use.  With --walk also what a
# walk through the desktop as a user under the virtual X server takes: a
# window manager, a tool that types and clicks (xdotool) and one that takes
# pictures of the screen (xwd, netpbm).
set -e
PKGS="g++ cmake ninja-build"
if [ "$1" != "--programs" ]; then
  PKGS="$PKGS libgtest-dev libgmock-dev libbenchmark-dev gfortran universal-ctags"
fi
if [ "$1" = "--desktop" ] || [ "$1" = "--walk" ] || [ -n "$KVQ_WITH_QT" ]; then
  PKGS="$PKGS qt6-base-dev qt6-svg-dev fonts-liberation xvfb xauth"
fi
if [ "$1" = "--walk" ]; then
  PKGS="$PKGS openbox xdotool x11-apps netpbm"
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
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
