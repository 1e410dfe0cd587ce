#!/bin/sh
# The documents name only what exists: every code name that README.md and
# docs/*.md cite in backticks is found in the code.
#   check.sh ROOT
# What counts as a code name (the whole text between the backticks):
# - a snake_case name, `newton_verdict` (a trailing "()" is dropped);
# - a constant, `kTotInfo`; a name of several capitalised parts,
#   `CalibSummary`;
# - a qualified name, `LockFile::take`, `kSearch.near_answer`,
#   `TwoRuns.ASecondRunIsRefused` (each part is looked for);
# - a path of the source tree, `phase/two/cycles.cpp`, `scripts/` (found
#   from the root, from tests/, from phase/ or from examples/, a `*`
#   matching as in the shell, or as the end of a path: `run/driver.cpp`),
#   and a source file's name, `cycles.cpp` (found anywhere in the tree).
# The code is every file below ROOT but the documents (*.md), this check's
# own folder and the build folders. Prints each name not found with its document and line;
# exits 1 when there is one.
set -eu
ROOT=$(cd "${1:?usage: check.sh ROOT}" && pwd)
cd "$ROOT"
self=tests/doc_names
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The code's files and the words they hold.
find . -path ./.git -prune -o -path "./$self" -prune -o -path './build*' -prune \
  -o -type f -print | sed 's,^\./,,' | LC_ALL=C sort > "$work/files"
grep -v '\.md$' "$work/files" | tr '\n' '\0' | xargs -0 cat 2>/dev/null |
  grep -aoE '[A-Za-z_][A-Za-z0-9_]*' | LC_ALL=C sort -u > "$work/words"

# Every backticked text of the documents: "document:line:text".
docs=$(ls README.md docs/*.md 2>/dev/null || true)
[ -n "$docs" ] || { echo "no documents below $ROOT"; exit 1; }
# shellcheck disable=SC2086
grep -no '`[^`]*`' $docs | sed 's/`//g' > "$work/cited" || true

# One pass: each cited text that looks like a code name is looked for among
# the words, the files (and their folders) and the files' names.
awk -v words="$work/words" -v files="$work/files" '
  BEGIN {
    while ((getline w < words) > 0) word[w] = 1
    while ((getline f < files) > 0) {
      file[f] = 1
      n = split(f, part, "/")
      base[part[n]] = 1
      d = part[1]
      for (i = 2; i <= n; i++) { folder[d] = 1; d = d "/" part[i] }
    }
    nbase = split(",tests/,phase/,examples/", bases, ",")
    checked = 0; missing = 0
  }
  function say(what) {
    print place ": `" name "` " what
    missing++
  }
  # A path found from the root, tests/, phase/ or examples/ ("*" matching).
  function has_path(p,    i, q, re, f) {
    sub(/^\.\//, "", p); sub(/\/$/, "", p)
    for (i = 1; i <= nbase; i++) {
      q = bases[i] p
      if (index(q, "*") == 0) {
        if ((q in file) || (q in folder)) return 1
        continue
      }
      re = q; gsub(/\./, "\\.", re); gsub(/\*/, "[^/]*", re); re = "^" re "$"
      for (f in file) if (f ~ re) return 1
      for (f in folder) if (f ~ re) return 1
    }
    # A path within a folder of the tree, as a page about that folder
    # writes it (`run/driver.cpp` in phase/three).
    q = "/" p
    for (f in file) if (length(f) > length(q) && substr(f, length(f) - length(q) + 1) == q) return 1
    for (f in folder) if (length(f) > length(q) && substr(f, length(f) - length(q) + 1) == q) return 1
    return 0
  }
  {
    # document:line:text
    c1 = index($0, ":"); rest = substr($0, c1 + 1); c2 = index(rest, ":")
    place = substr($0, 1, c1 + c2 - 1); name = substr(rest, c2 + 1)
    sub(/\(\)$/, "", name)
    if (name ~ /^(build[^\/]*|share|bin|lib)\//) next  # what a build or an install makes
    if (name ~ /^(\.\/)?[A-Za-z0-9_.*-]+(\/[A-Za-z0-9_.*-]+)*\/?$/ && index(name, "/") > 0) {
      checked++
      if (!has_path(name)) say("is no file or folder of the source tree")
    } else if (name ~ /^[A-Za-z0-9_-]+\.(cpp|h|cc|sh|cmake)$/) {
      checked++
      if (!(name in base)) say("is no file of the source tree")
    } else if (name ~ /^([a-z][a-z0-9]*(_[a-z0-9]+)+|k[A-Z][A-Za-z0-9]*|([A-Z][a-z0-9]+)([A-Z][a-z0-9]+)+[A-Za-z0-9]*)$/) {
      checked++
      if (!(name in word)) say("is not found in the code")
    } else if (name ~ /^[A-Za-z_][A-Za-z0-9_]*((::|\.)~?[A-Za-z_][A-Za-z0-9_]*)+$/ &&
               (name ~ /::/ || name ~ /^(k[A-Z]|[A-Z][a-z0-9]+[A-Z][a-z0-9])/)) {
      checked++
      n = split(name, part, /::|\./)
      for (i = 1; i <= n; i++) {
        w = part[i]; sub(/^~/, "", w)
        if (!(w in word)) { say("is not found in the code (" w ")"); break }
      }
    }
  }
  END {
    if (missing > 0) {
      print missing " of " checked " code names cited by the documents are not found in the code"
      exit 1
    }
    print "all " checked " code names cited by the documents are found in the code"
  }
' "$work/cited"
