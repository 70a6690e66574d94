#!/bin/sh
# Builds everything a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test against that build: the unit
# tests, and the end-to-end tests, which then start the sanitized saver.
# Any sanitizer report fails the run, including one from a saver whose output
# no test reads: every report goes to a file in a log folder, and the run
# fails when that folder is not empty at the end.
#
#   scripts/test-sanitizers.sh            build folder build-asan in the tree
#   WIREGLOBE_ASAN_BUILD=/tmp/b scripts/test-sanitizers.sh
#   WIREGLOBE_JOBS=2 scripts/test-sanitizers.sh   as on a 2-core machine
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${WIREGLOBE_ASAN_BUILD:-$top/build-asan}
jobs=${WIREGLOBE_JOBS:-$(nproc)}
started=$(date +%s)

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DWIREGLOBE_BENCH=OFF \
  -DWIREGLOBE_WERROR=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j"$jobs"

logs="$build/sanitizer-reports"
rm -rf "$logs"
mkdir -p "$logs"
# A test may run the saver without root's power over permissions; it must
# still be able to write its report here.
chmod 1777 "$logs"

# halt_on_error with -fno-sanitize-recover: the first report ends the process.
# The exit status is one no part of the saver uses, so a test that checks it
# fails too, and the log folder catches the rest.
ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1:log_path=$logs/asan"
UBSAN_OPTIONS="halt_on_error=1:exitcode=86:print_stacktrace=1:log_path=$logs/ubsan"
export ASAN_OPTIONS UBSAN_OPTIONS

status=0
# Left out, as they run no code of this build: the node script that remakes
# data.dat, the Debian package, which is built from the sources afresh, and
# the checks of the scripts, which build copies of their own. Left out too:
# the Wayland saver started with `ulimit -n 5`: the sanitizers' runtime,
# short of descriptors itself, then reports an "invalid vptr" at the
# constructor every other Wayland test passes through cleanly (the run
# without sanitizers keeps the test).
"$top/tests/leaves_nothing.py" ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" \
  -E '^(data_file_is_reproducible|package\.deb|scripts\..*|e2e\.ScriptedCompositorTest\.TooFewOpenFiles.*)$' || status=$?

reports=$(find "$logs" -type f | sort)
if [ -n "$reports" ]; then
  echo "test-sanitizers: sanitizer reports:" >&2
  for report in $reports; do
    echo "--- $report" >&2
    cat "$report" >&2
  done
  status=1
fi
echo "test-sanitizers: $(($(date +%s) - started)) s with -j$jobs, $(echo "$reports" | grep -c . || true) reports"
exit "$status"
