#!/bin/sh
# Installs, with apt-get, the Debian packages the build and the tests need
# (and Universal Ctags, which scripts/function-lengths.sh reads the sources
# with), and only those that are missing.  With --programs only what the
# three phase programs need (the compiler, CMake and Ninja): ./run asks for
# no more.  With --desktop (or KVQ_WITH_QT set) also what the desktop pieces
# need: Qt 6 Widgets and SVG, the fonts their tests measure with, and the
# virtual X server that scripts/screens.sh can use.
set -e
PKGS="g++ cmake ninja-build"
if [ "$1" != "--programs" ]; then
  PKGS="$PKGS libgtest-dev libgmock-dev libbenchmark-dev gfortran universal-ctags"
fi
if [ "$1" = "--desktop" ] || [ -n "$KVQ_WITH_QT" ]; then
  PKGS="$PKGS qt6-base-dev qt6-svg-dev fonts-liberation xvfb xauth"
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
