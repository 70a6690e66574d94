#!/bin/sh
# Builds the saver and starts it on the current display, from the folder
# that holds data.dat (this repository's top).
#   scripts/run.sh
#   WIREGLOBE_JOBS=2 scripts/run.sh     compiles on 2 cores (default: all)
# The build folder build/ holds the saver alone (Release, no tests, no
# benchmarks), the build the README's install lines make; scripts/test.sh
# builds in build-test/, so neither undoes the other.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
jobs=${WIREGLOBE_JOBS:-$(nproc)}

"$top/scripts/deps.sh" run
echo "run: building the saver in $build (Release)" >&2
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DWIREGLOBE_BENCH=OFF \
  -DWIREGLOBE_WERROR=OFF >/dev/null
cmake --build "$build" --target wireglobe -j"$jobs"
# The saver takes the Wayland compositor when there is one, else the X server.
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  desktop="the Wayland display $WAYLAND_DISPLAY${DISPLAY:+ (else the X display $DISPLAY)}"
else
  desktop="the X display ${DISPLAY:-(none set)}"
fi
echo "run: starting the saver on $desktop; move the mouse or press a key to end it" >&2
cd "$top"
exec "$build/wireglobe"
