#!/bin/sh
# Takes a picture of the running saver on a private 1920x1080 Xvfb.
#   scripts/screenshot.sh                       writes build-screenshot/screenshot.png
#   scripts/screenshot.sh docs/screenshot.png   the README's picture
#   WIREGLOBE_SHOT_DELAY=5 scripts/screenshot.sh   waits 5 s before the picture (default 2)
# Installs what it needs (scripts/deps.sh picture) and builds the saver in
# build-screenshot/ (Release, no tests), so the other build folders stay as
# they are. The globe moves, so each run gives another frame.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-screenshot
jobs=${WIREGLOBE_JOBS:-$(nproc)}
output=${1:-$build/screenshot.png}
case "$output" in
  /*) ;;
  *) output=$(pwd)/$output ;;  # the saver runs from the top folder
esac

"$top/scripts/deps.sh" picture
echo "screenshot: building the saver in $build (Release)" >&2
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DWIREGLOBE_BENCH=OFF \
  -DWIREGLOBE_WERROR=OFF >/dev/null
cmake --build "$build" --target wireglobe -j"$jobs" >/dev/null

work=$(mktemp -d)
saver=""
server=""
cleanup() {
  [ -n "$saver" ] && kill "$saver" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# -displayfd picks a free display and says which once the server is ready.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
server=$!
i=0
while [ ! -s "$work/display" ]; do
  i=$((i + 1)); [ $i -le 100 ] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
export DISPLAY=":$(cat "$work/display")"

cd "$top"
"$build/wireglobe" &
saver=$!
sleep "${WIREGLOBE_SHOT_DELAY:-2}"
kill -0 "$saver" 2>/dev/null || { echo "screenshot: the saver ended before the picture" >&2; exit 1; }
mkdir -p "$(dirname "$output")"
xwd -root -silent | convert xwd:- "$output"
echo "screenshot: wrote $output"
