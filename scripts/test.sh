#!/bin/sh
# Builds everything with warnings as errors and runs every test: unit tests,
# the shipped data checks and the end-to-end tests under a private Xvfb.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIREGLOBE_WERROR=ON >/dev/null
cmake --build "$top/build" -j"$(nproc)"
ctest --test-dir "$top/build" --output-on-failure --no-tests=error -j"$(nproc)"
"$top/scripts/test-sanitizers.sh"
"$top/scripts/fuzz.sh" 60
