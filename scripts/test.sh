#!/bin/sh
# Builds everything with warnings as errors and runs every test: the unit
# tests, the shipped data checks and the end-to-end tests under a private
# Xvfb; then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a minute of fuzzing. CI runs this.
#   scripts/test.sh                 all of it
#   scripts/test.sh -L unit         the unit tests alone: only the saver's
#                                   packages and Google Test, only what they
#                                   build, in build-unit/
#   scripts/test.sh -LE slow        only the tests these ctest arguments pick
#                                   (-L e2e, -R Tilt, ...), without the
#                                   sanitizer and fuzzing runs
#   WIREGLOBE_JOBS=4 scripts/test.sh   builds and runs 4 at a time (default: all cores)
# The build folder is build-test/ (WIREGLOBE_TEST_BUILD names another; -L unit
# builds in build-unit/), with
# every option given here, so scripts/run.sh and the install lines, which
# build in build/, never change what it holds.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${WIREGLOBE_JOBS:-$(nproc)}

# A selection of the unit label needs none of the desktops, hosts and tools
# the other tests run, nor their build.
unit_only=false
previous=""
for argument in "$@"; do
  if [ "$previous" = -L ] && [ "$argument" = unit ]; then unit_only=true; fi
  previous=$argument
done

if $unit_only; then
  build=$top/build-unit
  "$top/scripts/deps.sh" unit
  echo "test: building the unit tests in $build (RelWithDebInfo, warnings as errors)" >&2
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIREGLOBE_WERROR=ON -DBUILD_TESTING=ON \
    -DWIREGLOBE_E2E=OFF -DWIREGLOBE_BENCH=OFF >/dev/null
else
  build=${WIREGLOBE_TEST_BUILD:-$top/build-test}
  "$top/scripts/deps.sh" test
  echo "test: building everything in $build (RelWithDebInfo, warnings as errors)" >&2
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIREGLOBE_WERROR=ON -DBUILD_TESTING=ON \
    -DWIREGLOBE_E2E=ON -DWIREGLOBE_BENCH=ON >/dev/null
fi
cmake --build "$build" -j"$jobs"
# The tests leave no process and no file behind; leaves_nothing.py fails the run when they do.
"$top/tests/leaves_nothing.py" ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" "$@"
if [ $# -gt 0 ]; then
  exit 0
fi
WIREGLOBE_JOBS=$jobs "$top/scripts/test-sanitizers.sh"
"$top/scripts/fuzz.sh" 60
