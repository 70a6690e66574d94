#!/bin/sh
# Takes a picture of the running saver on a private 1920x1080 Xvfb, for the
# README: scripts/screenshot.sh [output.png] (default docs/screenshot.png).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$top/docs/screenshot.png}
"$top/scripts/deps.sh" picture
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --target wireglobe -j"$(nproc)" >/dev/null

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
"$top/build/wireglobe" &
saver=$!
sleep "${WIREGLOBE_SHOT_DELAY:-2}"
kill -0 "$saver" 2>/dev/null || { echo "screenshot: the saver ended before the picture" >&2; exit 1; }
mkdir -p "$(dirname "$output")"
xwd -root -silent | convert xwd:- "$output"
echo "screenshot: wrote $output"
