#!/bin/sh
# The README's two commands one after the other on one copy of the tree, as
# on a fresh clone: scripts/run.sh, scripts/test.sh, run.sh again and
# test.sh again, so each runs first, runs after the other and runs twice.
# run.sh starts the saver, here on a private Xvfb: the test waits for its
# window and ends it. test.sh runs the unit tests only (its ctest arguments),
# as the whole suite would take this test many minutes.
#   tests/readme_commands_test.sh        WIREGLOBE_JOBS (default 4) cores to build with
set -eu
top=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd)
jobs=${WIREGLOBE_JOBS:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-commands-test.XXXXXX")
server=""
saver=""
cleanup() {
  if [ -n "$saver" ]; then kill "$saver" 2>/dev/null || true; wait "$saver" 2>/dev/null || true; fi
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $1; the last lines of $2:" >&2
  tail -n 40 "$work/$2" >&2
  exit 1
}

# What a clone holds: the tracked files, as the tree has them now (changes
# not yet committed included), and nothing of the build folders.
clone=$work/clone
mkdir "$clone"
git -C "$top" ls-files -z --cached --others --exclude-standard |
  tar -C "$top" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$clone" -xf -
[ -x "$clone/scripts/run.sh" ] && [ -x "$clone/scripts/test.sh" ] ||
  { echo "FAIL: the copy of $top lacks the scripts (is it a git checkout? git ls-files lists what to copy)" >&2; exit 1; }

Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
tries=0
until [ -s "$work/display" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 200 ] && kill -0 "$server" 2>/dev/null || fail "Xvfb did not start" xvfb.log
  sleep 0.05
done
display=:$(cat "$work/display")

# run.sh builds, then turns into the saver: it passes when the saver's
# window is up and the saver then ends on SIGTERM. $1 says when, $2 numbers the log.
run_saver() {
  log=run-$2.log
  DISPLAY=$display WIREGLOBE_JOBS=$jobs "$clone/scripts/run.sh" >"$work/$log" 2>&1 &
  saver=$!
  waited=0
  until DISPLAY=$display xwininfo -name Form1 >/dev/null 2>&1; do
    kill -0 "$saver" 2>/dev/null || { wait "$saver" || true; saver=""; fail "run.sh ($1) ended before the saver's window showed" "$log"; }
    waited=$((waited + 1))
    [ "$waited" -le 3000 ] || fail "run.sh ($1): no saver window after 600 s" "$log"
    sleep 0.2
  done
  kill -TERM "$saver"
  status=0
  wait "$saver" || status=$?
  saver=""
  [ "$status" -eq 0 ] || [ "$status" -eq 143 ] || fail "run.sh ($1): the saver ended with status $status on SIGTERM" "$log"
  grep -q "^run: building the saver" "$work/$log" || fail "run.sh ($1) does not say what it builds" "$log"
  grep -q "^run: starting the saver on the X display $display;" "$work/$log" ||
    fail "run.sh ($1) does not name the display it starts the saver on" "$log"
  echo "run.sh ($1): the saver showed its window on $display"
}

run_tests() {
  log=test-$2.log
  WIREGLOBE_JOBS=$jobs timeout 900 "$clone/scripts/test.sh" -L unit >"$work/$log" 2>&1 ||
    fail "test.sh -L unit ($1) failed" "$log"
  grep -q "100% tests passed" "$work/$log" || fail "test.sh -L unit ($1) ran no tests" "$log"
  echo "test.sh -L unit ($1): $(grep "tests passed" "$work/$log" | tail -n 1)"
}

run_saver "first, on the fresh copy" 1
run_tests "after run.sh" 1
run_saver "after test.sh" 2
run_tests "a second time" 2
