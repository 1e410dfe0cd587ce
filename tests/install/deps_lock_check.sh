#!/bin/sh
# scripts/install-deps.sh against a fake apt-get whose locks another package
# manager holds for a while: the script waits and installs, a failure that is
# not a lock ends it at once with apt-get's status, and a lock held past the
# wait ends it with apt-get's status and says why.
#   deps_lock_check.sh SOURCE_DIR WORK_DIR
set -eu
src=$1
work=$2
fail() {
  echo "FAIL: $*"
  exit 1
}
rm -rf "$work"
mkdir -p "$work/bin"
# Nothing is installed; sudo only passes the command on.
cat >"$work/bin/dpkg-query" <<'END'
#!/bin/sh
exit 1
END
cat >"$work/bin/sudo" <<'END'
#!/bin/sh
exec "$@"
END
# apt-get: "locked N" in the mode file makes its first N calls fail on the
# lock of the package lists; "broken" makes every call fail otherwise.
cat >"$work/bin/apt-get" <<'END'
#!/bin/sh
n=$(cat "$FAKE_APT/calls" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" >"$FAKE_APT/calls"
echo "$*" >>"$FAKE_APT/log"
set -- $(cat "$FAKE_APT/mode")
if [ "$1" = locked ] && [ "$n" -le "$2" ]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
  exit 100
fi
if [ "$1" = broken ]; then
  echo "E: Unable to locate package qt6-base-dev" >&2
  exit 100
fi
exit 0
END
chmod +x "$work/bin/"*
export FAKE_APT="$work" PATH="$work/bin:$PATH" KVQ_APT_LOCK_RETRY=0

run() {
  rm -f "$work/calls" "$work/log"
  echo "$1" >"$work/mode"
  status=0
  KVQ_APT_LOCK_WAIT=$2 sh "$src/scripts/install-deps.sh" --programs >"$work/out" 2>&1 || status=$?
}

run "locked 3" 600
[ "$status" -eq 0 ] || fail "a lock held for a while: status $status: $(cat "$work/out")"
[ "$(cat "$work/calls")" = 5 ] || fail "a lock held for a while: $(cat "$work/calls") calls"
tail -n 1 "$work/log" | grep -q -- "install -y -q --no-install-recommends  *g++ cmake ninja-build" ||
  fail "the install: $(tail -n 1 "$work/log")"
grep -q -- "-o DPkg::Lock::Timeout=[0-9]" "$work/log" || fail "no lock timeout given to apt-get"
grep -q "waiting" "$work/out" || fail "the wait is not told: $(cat "$work/out")"

run "broken" 600
[ "$status" -eq 100 ] || fail "a failure that is not a lock: status $status"
[ "$(cat "$work/calls")" = 1 ] || fail "a failure that is not a lock was tried again"
grep -q "Unable to locate package" "$work/out" || fail "apt-get's error is not shown"

run "locked 1000" 0
[ "$status" -eq 100 ] || fail "a lock never let go: status $status"
grep -q "still holds" "$work/out" || fail "a lock never let go is not told: $(cat "$work/out")"
echo ok
