#!/bin/sh
# Builds the saver and starts it on the current display, from the folder
# that holds data.dat (this repository's top).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" run
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DWIREGLOBE_TESTS=OFF >/dev/null
cmake --build "$top/build" --target wireglobe -j"$(nproc)" >/dev/null
cd "$top"
exec "$top/build/wireglobe"
