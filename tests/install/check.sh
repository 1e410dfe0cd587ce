#!/bin/sh
# Installs the build into a staging prefix (a folder name with a blank) and
# runs what was installed from outside the build, as a user would: the phase
# programs by name from the PATH on a copy of the installed lsat7 example, and
# KVQWin (when built) far enough to draw its main window. Nothing of the build
# folder is on the PATH or the library path.
#   check.sh BUILD_DIR STAGE_DIR
set -eu
build=$1
stage=$2
fail() {
  echo "FAIL: $*"
  exit 1
}

rm -rf "$stage"
mkdir -p "$stage"

# An install from a build that has not made every program stops before it
# copies anything, and says what to run first: the build's own install
# script, copied with KVQ3 named where no file is. (The build's KVQ3 stays
# where it is: a program set aside for a moment fails the other tests and
# runs that start it meanwhile, from this ctest or from any other.)
sed "s|$build/bin/KVQ3;|$build/bin/KVQ3.not-built;|" "$build/cmake_install.cmake" > "$stage/partial_install.cmake"
grep -q "KVQ3.not-built" "$stage/partial_install.cmake" || fail "the install script names no KVQ3"
status=0
cmake -DCMAKE_INSTALL_PREFIX="$stage/partial" -P "$stage/partial_install.cmake" >"$stage/partial.log" 2>&1 || status=$?
[ $status -ne 0 ] || fail "an install without KVQ3 ended with success"
grep -q "Not built yet" "$stage/partial.log" && grep -q "bin/KVQ3" "$stage/partial.log" &&
  grep -q "Build first with ./run or ./test" "$stage/partial.log" ||
  { cat "$stage/partial.log"; fail "an install without KVQ3 did not say what to build"; }
[ -z "$(ls -A "$stage/partial" 2>/dev/null)" ] || fail "an install that stopped left $(ls -A "$stage/partial")"

prefix="$stage/kavro qx"
cmake --install "$build" --prefix "$prefix" >"$stage/install.log" || fail "cmake --install"
bin="$prefix/bin"
lib="$prefix/lib"
share="$prefix/share"

PATH="$bin:/usr/local/bin:/usr/bin:/bin"
export PATH
unset LD_LIBRARY_PATH

# The run paths are relative to the installed files and name no build folder.
runpath() { readelf -d "$1" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p'; }
for p in KVQ1 KVQ2 KVQ3; do
  [ -x "$bin/$p" ] || fail "$p is not installed in bin"
done
for p in "$bin"/*; do
  [ "$(runpath "$p")" = '$ORIGIN/../lib' ] || fail "$p has run path '$(runpath "$p")'"
done
for f in "$lib"/*.so; do
  [ "$(runpath "$f")" = '$ORIGIN' ] || fail "$f has run path '$(runpath "$f")'"
done
[ -f "$share/kavro-qx/README.md" ] || fail "the README is not installed"
for doc in commands.md calibration.md routines.md; do
  [ -f "$share/kavro-qx/docs/$doc" ] || fail "docs/$doc is not installed"
done

# The phase programs, found on the PATH, run the example to normal termination.
job="$stage/job"
cp -R "$share/kavro-qx/examples/lsat7" "$job"
cd "$job"
n=1
for p in KVQ1 KVQ2 KVQ3; do
  status=0
  "$p" lsat7 >"$p.out" 2>&1 || status=$?
  [ $status -eq 0 ] || { cat "$p.out"; fail "$p exited with status $status"; }
  tail -c 320 "lsat7.PH$n" | grep -q "BYTES OF CHARACTER WORKSPACE USED OF" ||
    fail "lsat7.PH$n does not end normally"
  n=$((n + 1))
done
[ -s lsat7.SCO ] || fail "KVQ3 wrote no score file"

[ -x "$bin/KVQWin" ] || exit 0

# The desktop pieces: five programs, the editor, platform and plot-data
# libraries, and a desktop entry that starts the installed KVQWin.
for p in KVQWin KVQWPlot; do
  [ -x "$bin/$p" ] || fail "$p is not installed in bin"
done
[ "$(ls "$lib"/*.so | wc -l)" -eq 11 ] || fail "$(ls "$lib") are not the 11 libraries"
ldd "$bin/KVQWin" | grep -qF "libQTMEdt_1.0_EMR.so => $prefix/" || fail "KVQWin does not load the installed editor library"
entry="$share/applications/kavro-qx.desktop"
grep -qx "Exec=\"$bin/KVQWin\" %f" "$entry" || fail "$entry does not start $bin/KVQWin"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$icon" ] || fail "the icon $icon of the desktop entry is not installed"

# KVQWin opens the job and draws its main window. Qt's minimal platform saves
# each drawing of a window as outputNNNN.png in the working folder. Where the
# program's folder cannot be written (as for a user who is not root), the
# settings file is in the user's configuration folder.
shots="$stage/shots"
mkdir "$shots"
cd "$shots"
if [ "$(id -u)" != 0 ]; then
  chmod a-w "$bin"
  settings="$stage/config/KVQWin/KVQWin.ini"
else
  settings="$bin/KVQWin.INI"
fi
XDG_CONFIG_HOME="$stage/config" QT_QPA_PLATFORM=minimal QT_DEBUG_BACKINGSTORE=1 \
  KVQWin "$job/lsat7.KVQ" >"$stage/KVQWin.out" 2>&1 &
pid=$!
size=
tries=0
while [ -z "$size" ] && [ $tries -lt 300 ] && kill -0 $pid 2>/dev/null; do
  sleep 0.1
  tries=$((tries + 1))
  # The width and height in the PNG header.
  [ -f output0000.png ] && size=$(od -An -tu1 -j16 -N8 output0000.png | awk 'NF == 8 {
    print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
done
kill $pid 2>/dev/null || { cat "$stage/KVQWin.out"; fail "KVQWin ended before drawing a window"; }
wait $pid || true
chmod u+w "$bin"
[ -f "$settings" ] || fail "KVQWin did not make its settings file $settings"
[ -n "$size" ] || fail "KVQWin drew no window"
set -- $size
[ "$1" -ge 400 ] && [ "$2" -ge 300 ] || fail "KVQWin drew a window of $1 x $2, not its main window"
echo "installed programs ran from $prefix; KVQWin drew its main window ($1 x $2)"
