#!/bin/sh
# Draws the desktop windows to pictures: builds everything, then runs every
# tour program (build/bin/kvq_screens_*), each of which shows its windows and
# writes them as PNG files into build/screens/. Each window is drawn as the
# user meets it: at the size it opens at, on a screen of 1280x1024. Runs on
# Qt's offscreen platform; with --x11 under a virtual X server (xvfb-run)
# instead.
#   scripts/screens.sh [--x11]
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KVQ_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/install-deps.sh" --desktop
"$ROOT/scripts/build.sh" -DKVQ_DESKTOP=ON -DKVQ_SCREENS=ON
KVQ_SCREENS_DIR="$BUILD/screens"
export KVQ_SCREENS_DIR
rm -rf "$KVQ_SCREENS_DIR"
mkdir -p "$KVQ_SCREENS_DIR"
# The offscreen platform's screen is as large as the virtual X server's, so a
# window opens at the size it would open at on a desktop.
SCREEN="$BUILD/screens-offscreen.json"
cat > "$SCREEN" <<'EOF'
{ "screens": [ { "name": "tour", "x": 0, "y": 0, "width": 1280, "height": 1024,
                 "logicalDpiX": 96, "logicalDpiY": 96, "dpr": 1 } ] }
EOF
status=0
for tour in "$BUILD"/bin/kvq_screens_*; do
  [ -x "$tour" ] || continue
  echo "== $(basename "$tour")"
  if [ "$1" = "--x11" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$tour" || status=1
  else
    QT_QPA_PLATFORM="offscreen:configfile=$SCREEN" "$tour" || status=1
  fi
done
ls "$KVQ_SCREENS_DIR"
exit $status
