#!/bin/sh
# Lists the functions of the programs and libraries longer than a limit
# (100 lines unless given), longest first, one "LINES NAME FILE:LINE" a line:
#   scripts/function-lengths.sh [LIMIT]
# A function counts from the line of its name to its closing brace; a lambda
# counts with the function it stands in.  A function that only holds a data
# table is listed too: tell it apart by reading it.  It reads the sources
# with Universal Ctags (scripts/install-deps.sh installs it).
set -e
limit="${1:-100}"
cd "$(dirname "$0")/.."
if ! ctags --version 2>/dev/null | grep -q "Universal Ctags"; then
  echo "function-lengths.sh needs Universal Ctags: scripts/install-deps.sh installs it" >&2
  exit 1
fi
ctags -x --_xformat="%{end} %n %N %F" --kinds-c++=f --fields=+ne --languages=C++ -R -o - \
    phase frontend editor platform plotdata plotviewer |
  awk -v limit="$limit" '$3 !~ /^__anon/ && $1 - $2 + 1 > limit { print $1 - $2 + 1, $3, $4 ":" $2 }' |
  sort -k1,1nr -k3
