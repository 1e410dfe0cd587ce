#!/bin/sh
# Installs, with apt-get, the Debian packages the build and the tests need,
# and only those that are missing.  With --programs only what the three phase
# programs need (the compiler, CMake and Ninja): ./run asks for no more.
set -e
PKGS="g++ cmake ninja-build"
if [ "$1" != "--programs" ]; then
  PKGS="$PKGS libgtest-dev libgmock-dev libbenchmark-dev gfortran"
  if [ -n "$KVQ_WITH_QT" ]; then
    PKGS="$PKGS qt6-base-dev qt6-charts-dev libqt6svg6-dev fonts-liberation"
  fi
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
