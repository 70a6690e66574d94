#!/bin/sh
# A plain configure, as a packager types it, and one with -DBUILD_TESTING=OFF
# build the saver alone: no test is defined, none of the programs or
# libraries that only the tests and benchmarks use is looked for, and the
# only targets are the saver and the libraries it links. The unit tests'
# configure (-DBUILD_TESTING=ON -DWIREGLOBE_E2E=OFF, as scripts/test.sh -L
# unit makes it) defines the unit tests alone and looks for nothing of the
# other tests either: Google Test is all it adds to the saver's packages.
# A new install prefix changes the compile flags of one library, the one
# file that names the installed data folder, so it recompiles nothing else.
set -eu
top=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-plain-configure.XXXXXX")
trap 'rm -rf -- "$work"' EXIT INT TERM
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The programs the configure checks for the tests (FROM test).
test_programs=$(find "$top" -path "$top/build*" -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print |
  xargs sed -n 's/.*wireglobe_require(PROGRAM \([^ ]*\) PACKAGE [^ ]* FROM test).*/\1/p' | sort -u)
[ -n "$test_programs" ] || fail "found no wireglobe_require(PROGRAM ... FROM test) to check"
saver_targets="wireglobe wireglobe_core wireglobe_desktop wireglobe_installed_data_dir wireglobe_pixel_geometry wireglobe_platform_wayland wireglobe_platform_x11 wireglobe_raster"

for switch in "" -DBUILD_TESTING=OFF; do
  build=$work/build$switch
  what="cmake -S . -B build${switch:+ $switch}"
  # shellcheck disable=SC2086
  if ! cmake -S "$top" -B "$build" $switch >"$work/configure.log" 2>&1; then
    cat "$work/configure.log" >&2
    fail "$what failed"
    continue
  fi
  tests=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: *//p')
  [ "$tests" = 0 ] || fail "$what defines $tests tests"
  for program in $test_programs; do
    if grep -q "^WIREGLOBE_PROGRAM_$program:" "$build/CMakeCache.txt"; then
      fail "$what looks for $program, which only the tests run"
    fi
  done
  if grep -Eq '^(GTest|benchmark)_DIR:' "$build/CMakeCache.txt"; then
    fail "$what looks for Google Test or Google Benchmark"
  fi
  # The Makefile's targets, less CMake's own and the single object files.
  targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' |
    grep -Ev '^(all|clean|depend|edit_cache|rebuild_cache|install.*|uninstall|list_install_components)$|\.[ios]$' |
    sort | tr '\n' ' ')
  expected=$(echo "$saver_targets" | tr ' ' '\n' | sort | tr '\n' ' ')
  [ "$targets" = "$expected" ] || fail "$what defines the targets $targets, not only the saver's: $expected"
done

build=$work/build-unit
what="cmake -S . -B build-unit -DBUILD_TESTING=ON -DWIREGLOBE_E2E=OFF"
if cmake -S "$top" -B "$build" -DBUILD_TESTING=ON -DWIREGLOBE_E2E=OFF >"$work/configure.log" 2>&1; then
  # Before the build only gtest's placeholders stand for its tests: any
  # other test listed outside the unit label is one too many.
  others=$(ctest --test-dir "$build" -N -LE unit | sed -n 's/^ *Test *#[0-9]*: *//p' | grep -v '_NOT_BUILT$' || true)
  [ -z "$others" ] || fail "$what defines tests that are not unit tests: $(echo $others)"
  targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | grep -v '\.[ios]$')
  extra=$(echo "$targets" | grep -E 'e2e|bench|probe|harness|pointer|thin_line|installed_saver' || true)
  [ -z "$extra" ] || fail "$what builds what only the other tests use: $(echo $extra)"
  unit_programs=$(echo "$targets" | grep -c '_test$' || true)
  [ "$unit_programs" -ge 10 ] || fail "$what builds only $unit_programs test programs"
  for program in $test_programs; do
    if grep -q "^WIREGLOBE_PROGRAM_$program:" "$build/CMakeCache.txt"; then
      fail "$what looks for $program, which only the end-to-end tests run"
    fi
  done
  grep -Eq '^benchmark_DIR:' "$build/CMakeCache.txt" && fail "$what looks for Google Benchmark"
  grep -Eq '^GTest_DIR:' "$build/CMakeCache.txt" || fail "$what does not look for Google Test"
else
  cat "$work/configure.log" >&2
  fail "$what failed"
fi

build=$work/build
flags_before=$work/flags-before
mkdir "$flags_before"
(cd "$build" && find . -name flags.make -exec cp --parents {} "$flags_before" \;)
if cmake -S "$top" -B "$build" -DCMAKE_INSTALL_PREFIX="$work/elsewhere" >"$work/configure.log" 2>&1; then
  changed=$(cd "$build" && find . -name flags.make | while read -r flags; do
    cmp -s "$flags" "$flags_before/$flags" || echo "$flags"
  done)
  [ "$changed" = "./CMakeFiles/wireglobe_installed_data_dir.dir/flags.make" ] ||
    fail "a new install prefix changes the compile flags of: $(echo ${changed:-nothing})"
else
  cat "$work/configure.log" >&2
  fail "cmake -DCMAKE_INSTALL_PREFIX=... failed"
fi

[ "$failures" -eq 0 ] || exit 1
echo "plain configure: the saver alone, no tests, none of $(echo "$test_programs" | wc -l) test programs looked for;" \
  "the unit tests' configure: $unit_programs unit test programs and nothing else; a new prefix: one file's flags"
