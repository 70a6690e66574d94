#!/bin/sh
# Builds everything with warnings as errors and runs every test: the unit
# tests, the shipped data checks and the end-to-end tests under a private
# Xvfb; the Windows saver cross-built with mingw-w64, its unit tests and the
# end-to-end tests of wireglobe.scr, its installer and zip under wine; then
# the Linux suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a minute of fuzzing. CI runs this.
#   scripts/test.sh                 all of it
#   scripts/test.sh -L unit         the unit tests alone: only the saver's
#                                   packages and Google Test, only what they
#                                   build, in build-unit/
#   scripts/test.sh -LE slow        only the tests these ctest arguments pick
#                                   (-L e2e, -R Tilt, ...), without the
#                                   sanitizer and fuzzing runs
#   WIREGLOBE_JOBS=4 scripts/test.sh   builds and runs 4 at a time (default: all cores)
# The build folder is build-test/ (WIREGLOBE_TEST_BUILD names another; -L unit
# builds in build-unit/), the Windows one build-windows/ (WIREGLOBE_WINDOWS_TEST_BUILD;
# its wine prefix inside it, never ~/.wine), with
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
  windows_build=${WIREGLOBE_WINDOWS_TEST_BUILD:-$top/build-windows}
  "$top/scripts/deps.sh" test
  echo "test: cross-building the Windows saver and its unit tests in $windows_build (RelWithDebInfo, warnings as errors)" >&2
  cmake -S "$top" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIREGLOBE_WERROR=ON -DBUILD_TESTING=ON >/dev/null
  cmake --build "$windows_build" -j"$jobs"
  echo "test: building everything in $build (RelWithDebInfo, warnings as errors)" >&2
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIREGLOBE_WERROR=ON -DBUILD_TESTING=ON \
    -DWIREGLOBE_E2E=ON -DWIREGLOBE_BENCH=ON -DWIREGLOBE_WINDOWS_BUILD="$windows_build" >/dev/null
  # Without the cross build's folder the tests of what it made are not
  # defined at all, which no test run would notice.
  ctest --test-dir "$build" -N -R '^windows\.installer$' | grep -q '^Total Tests: 1$' ||
    { echo "test: $build defines no test of the Windows installer: WIREGLOBE_WINDOWS_BUILD is not the cross build" >&2; exit 1; }
fi
cmake --build "$build" -j"$jobs"
status=0
# The tests leave no process and no file behind; leaves_nothing.py fails the run when they do.
"$top/tests/leaves_nothing.py" ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" "$@" ||
  status=$?
if ! $unit_only; then
  # The same selection of the Windows unit tests, under wine; a selection
  # that names none of them (-L e2e, -R Tilt) runs none.
  echo "test: the Windows unit tests under wine, in $windows_build" >&2
  "$top/tests/leaves_nothing.py" "$top/scripts/wine-ctest.sh" "$windows_build" --output-on-failure --no-tests=ignore \
    -j"$jobs" "$@" || status=$?
fi
[ "$status" -eq 0 ] || exit "$status"
if [ $# -gt 0 ]; then
  exit 0
fi
WIREGLOBE_JOBS=$jobs "$top/scripts/test-sanitizers.sh"
"$top/scripts/fuzz.sh" 60
